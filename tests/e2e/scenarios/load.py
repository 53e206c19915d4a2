"""Load on the auth callback server: thousands of completions from concurrent clients behind one
sign-in, of which exactly one is taken and the rest are refused and logged; and a crowd of idle
and trickling connections, far beyond the server's cap, that does not keep a genuine sign-in
out."""
import os
import threading
import time

from harness import scenario

from .callback_client import HASH_PAGE_BODY, complete, completion, connect
from .signing_in import SIGN_IN_BUTTON, start_sign_in

def rss_kib(pid: int) -> int:
    for line in open(f"/proc/{pid}/status"):
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    return 0


def open_sockets(pid: int) -> int:
    count = 0
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            count += os.readlink(f"/proc/{pid}/fd/{fd}").startswith("socket:")
        except OSError:
            pass
    return count


@scenario(timeout=900)
def load_completions(h):
    """10,000 completions from 40 concurrent clients, kept alive while the server keeps them,
    all posted behind one sign-in and carrying its value: exactly one is answered 200, logged and handed off, every other
    is answered 403 and logged as refused, and a completion of the next sign-in reaches the
    window last; the program's memory after the run is measured against its base."""
    clients, each = 40, 250
    # The page reports only its load: a report on each new fragment would make the web view wait
    # on requests of its own.
    h.service.page("/", SIGN_IN_BUTTON)
    h.service.page("/app", SIGN_IN_BUTTON + "<main><h1>app</h1></main>")
    app = h.launch()
    app.wait_line(r"listening on port 19543$", "stdout", timeout=h.timeout(20))
    win = h.main_window(app)
    h.service.wait_report("load", timeout=h.timeout(30))
    # The first hand-off loads /app; the rest only change its fragment.
    signin = start_sign_in(h, win)
    h.check_equal(complete("#start", signin), 200, "first completion")
    h.service.wait_report("load", lambda r: r["href"] == "https://velnor.app/app#start",
                          timeout=h.timeout(30))
    time.sleep(1)
    base = rss_kib(app.pid)
    signin = start_sign_in(h, win, "the sign-in the crowd races for")

    statuses = [[] for _ in range(clients)]
    errors = []

    def client(n: int):
        s = reader = None
        try:
            for i in range(each):
                if s is None:
                    s = connect(h.timeout(60))
                    reader = s.makefile("rb")
                s.sendall(completion(f"#c{n}-{i}", signin, keep_alive=True))
                status_line = reader.readline()
                length, closing = 0, False
                while (line := reader.readline()) not in (b"\r\n", b""):
                    if line.lower().startswith(b"content-length:"):
                        length = int(line.split(b":")[1])
                    closing |= line.lower().replace(b" ", b"") == b"connection:close\r\n"
                reader.read(length)
                statuses[n].append(int(status_line.split()[1]) if status_line else 0)
                if closing or not status_line:  # a refusal ends its connection
                    reader.close()
                    s.close()
                    s = None
        except Exception as e:  # reported below, with the others
            errors.append(f"client {n}: {e!r}")
        finally:
            if s is not None:
                s.close()

    started = time.monotonic()
    threads = [threading.Thread(target=client, args=(n,)) for n in range(clients)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    elapsed = time.monotonic() - started
    total = clients * each
    h.figure("completions_per_second", round(total / elapsed), "1/s")
    h.check(not errors, f"every client finished: {errors[:5]}")
    answered = sum(s.count(200) for s in statuses)
    refused = sum(s.count(403) for s in statuses)
    h.check_equal(answered, 1, "completions taken (answered 200): one for the one sign-in")
    h.check_equal(refused, total - 1, "completions refused (answered 403)")

    # A code becomes the query: a real load of /app, seen by the service, once the hand-off has
    # carried every completion before it to the window.
    signin = start_sign_in(h, win, "the last sign-in")
    h.check_equal(complete("?code=done", signin), 200, "last completion")
    h.service.wait_report("load", lambda r: r["href"] == "https://velnor.app/app?code=done",
                          timeout=h.timeout(300))
    logged = app.wait_count("[Velnor] Auth complete, hash length: ", 3, h.timeout(10))
    handed = app.wait_count("[Velnor] Auth tokens received, injecting into WebView", 3, h.timeout(10))
    refusals = app.wait_count("[Velnor] Auth completion refused: not the sign-in in progress", total - 1,
                              h.timeout(30))
    h.check_equal(logged, 3, "completions logged (the first, the crowd's one and the last)")
    h.check_equal(handed, 3, "hand-offs (the first, the crowd's one and the last)")
    h.check_equal(refusals, total - 1, "refusals logged, one line each")

    time.sleep(2)
    after = rss_kib(app.pid)
    h.figure("rss_base", base // 1024, "MiB")
    h.figure("rss_after", after // 1024, "MiB")
    h.figure("rss_growth", (after - base) // 1024, "MiB")
    app_window = h.main_window(app)
    app_window.close()
    h.check_equal(app.wait_exit(h.timeout(15)), 0, "exit status")


@scenario(timeout=600)
def load_idle_connections(h):
    """1,000 connections that send nothing or trickle a byte at a time, far beyond the server's
    cap of open connections, do not keep a genuine sign-in from completing, and the program
    holds no more than the cap of them open."""
    cap = 128
    h.service.page("/", SIGN_IN_BUTTON)
    h.service.page("/app", HASH_PAGE_BODY)
    app = h.launch()
    app.wait_line(r"listening on port 19543$", "stdout", timeout=h.timeout(20))
    win = h.main_window(app)
    h.service.wait_report("load", timeout=h.timeout(30))
    signin = start_sign_in(h, win)
    time.sleep(1)
    sockets_before = open_sockets(app.pid)
    crowd = []
    for n in range(1000):
        crowd.append(connect(h.timeout(30)))
    trickling = crowd[::2]
    stop = threading.Event()
    request = b"GET /auth/callback HTTP/1.1\r\nHost: localhost:19543\r\n\r\n"

    def trickle():
        k = 0
        while not stop.is_set() and k < len(request) - 1:
            for s in trickling:
                try:
                    s.send(request[k:k + 1])
                except OSError:
                    pass
            k += 1
            stop.wait(0.5)

    t = threading.Thread(target=trickle)
    t.start()
    time.sleep(2)
    held = open_sockets(app.pid) - sockets_before
    h.figure("crowd_connections_held", held, "")
    h.check(held <= cap, f"connections the program holds open for the crowd: {held}, cap {cap}")
    fragment = "#access_token=through-the-crowd&token_type=bearer"
    started = time.monotonic()
    h.check_equal(complete(fragment, signin, timeout=h.timeout(30)), 200, "genuine completion")
    h.service.wait_report("hash", lambda r: r["hash"] == fragment, timeout=h.timeout(30))
    h.figure("sign_in_with_crowd", round((time.monotonic() - started) * 1000), "ms")
    h.check(app.running, "the program still runs")
    stop.set()
    t.join()
    for s in crowd:
        s.close()
    # And the server still answers once the crowd is gone.
    signin = start_sign_in(h, win, "the sign-in after the crowd")
    h.check_equal(complete("#access_token=after-the-crowd", signin), 200, "completion after the crowd")
