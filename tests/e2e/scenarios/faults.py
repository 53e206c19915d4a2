"""Faults the program survives, one scenario per kind: the service unreachable, the window closed
in the middle of a sign-in, and clients of the auth callback server that break off or send
malformed HTTP. (Its port already held is the sign-in scenarios' signin_port_taken.)"""
import re
import socket
import struct
import time

from harness import APP_BACKGROUND, scenario

from .callback_client import (HASH_PAGE_BODY, complete, completion, connect, exchange,
                              read_all, responses)
from .signing_in import SIGN_IN_BUTTON, start_sign_in


def wait_hash(h, fragment: str, since: int = 0):
    """The application page reporting `fragment` as its hash: the hand-off reached the window."""
    return h.service.wait_report("hash", lambda r: r["hash"] == fragment,
                                 timeout=h.timeout(30), since=since)


def reset(s: socket.socket):
    """Drops the connection the rude way (a TCP reset), as a crashed client does."""
    s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    s.close()


@scenario(timeout=180, wayland=True)
def service_unreachable(h):
    """Nothing answers on the service's https port: the window shows the program's own page saying
    it cannot reach the service and why, and tries again by itself with growing pauses. Once the
    service listens again the real page loads without a click. A completion nobody asked for is
    still refused on it. A sign-in whose hand-off finds the service gone again is tried again
    with its tokens, and no line shows them. (On Wayland no sign-in is started: that takes a click.)"""
    h.service.close()
    h.service.page("/", "<p>the service is back</p>" + SIGN_IN_BUTTON)
    h.service.page("/app", HASH_PAGE_BODY)
    app = h.launch()
    app.wait_line(r"^\[Velnor\] Auth callback server listening on port 19543$", "stdout",
                  timeout=h.timeout(20))
    win = h.main_window(app)
    app.wait_line(r"^\[Velnor\] Cannot reach https://velnor\.app/ \(.*\); trying again in 2 s$",
                  "stdout", timeout=h.timeout(20))
    app.wait_line(r"^\[Velnor\] Cannot reach https://velnor\.app/ \(.*\); trying again in 4 s$",
                  "stdout", timeout=h.timeout(20))
    h.wait_page_shown(win, (0xf4, 0xf4, 0xf6), name="unreachable-page.png")
    h.require(app.running, "the program runs on after the failed loads")
    h.check_equal(len(h.service.requests), 0, "no request reached the (closed) service")
    pauses = [int(m.group(1)) for _, s, t in app.lines
              if s == "stdout" and (m := re.search(r"trying again in (\d+) s$", t))]
    h.check(pauses == sorted(pauses) and len(set(pauses)) == len(pauses),
            f"the pauses grow: {pauses}")

    h.step("the service listens again")
    h.service.listen(443)
    load = h.service.wait_report("load", timeout=h.timeout(60))
    h.check_equal(load["href"], "https://velnor.app/", "the service page came back without a click")
    h.wait_page_shown(win, APP_BACKGROUND, name="service-back.png")

    fragment = "#access_token=back-again&token_type=bearer"
    h.check_equal(complete(fragment, "a" * 64), 403, "completion status")
    app.wait_line(r"^\[Velnor\] Auth completion refused: not the sign-in in progress$", "stdout",
                  timeout=h.timeout(10))
    h.check(not any("Auth tokens received" in t for _, _, t in app.lines), "nothing handed off")
    h.require(app.running, "the program runs on")

    if not h.on_x11("a sign-in (its button takes a click) whose hand-off finds the service gone"):
        h.close_window(app, win)
        return
    h.step("a sign-in whose hand-off finds the service gone")
    signin = start_sign_in(h, win)
    h.service.close()
    fragment = "#access_token=e2e-offline-at&refresh_token=e2e-offline-rt&token_type=bearer"
    since = len(h.service.reports)
    h.check_equal(complete(fragment, signin), 200, "the completion while the service is down")
    app.wait_line(r"^\[Velnor\] Cannot reach https://velnor\.app/app#<hidden> \(.*\); trying again in \d+ s$",
                  "stdout", timeout=h.timeout(20))
    h.service.listen(443)
    wait_hash(h, fragment, since)
    for secret in ("e2e-offline-at", "e2e-offline-rt", signin):
        h.check(secret not in app.stdout and secret not in app.stderr,
                f"{secret[:16]}...: in none of the program's lines")
    win.close()
    h.check_equal(app.wait_exit(h.timeout(15)), 0, "exit status after closing the window")


@scenario(timeout=120)
def window_closed_during_sign_in(h):
    """The user closes the window while the browser is between the callback page and its
    completion: the program ends with status 0."""
    h.service.page("/", SIGN_IN_BUTTON)
    app = h.launch()
    app.wait_line(r"listening on port 19543$", "stdout", timeout=h.timeout(20))
    win = h.main_window(app)
    h.service.wait_report("load", timeout=h.timeout(30))
    signin = start_sign_in(h, win)
    page = responses(exchange(b"GET /auth/callback/%s HTTP/1.1\r\nHost: localhost:19543\r\n"
                              b"Connection: close\r\n\r\n" % signin.encode()))
    h.check_equal([status for status, _, _ in page], [200], "the callback page is served")
    # The completion is under way: its head and half its body have been sent.
    posting = connect()
    whole = completion("#access_token=half-way&token_type=bearer", signin)
    posting.sendall(whole[:-10])
    win.close()
    h.check_equal(app.wait_exit(h.timeout(15)), 0, "exit status after closing mid sign-in")
    posting.close()


MANY_HEADERS = b"".join(b"X-Header-%04d: v\r\n" % i for i in range(3000))


def malformed(signin: str):
    """(what the client does wrong, bytes it sends, statuses allowed for each answer in order), for
    the sign-in whose value is `signin`. The completions among them name the callback page and the
    sign-in, so what they meet is the server's reading of their bytes. The answers must be
    well-formed, and only an acknowledged completion (the JSON answer) is handed off; after each
    case a genuine completion is answered and handed off."""
    post = (b"POST /auth/complete/%s HTTP/1.1\r\nHost: localhost:19543\r\n"
            b"Origin: http://localhost:19543\r\n" % signin.encode())
    hidden = completion("#access_token=hidden", signin)
    return [
        ("a request line that is not HTTP", b"GARBAGE\r\n\r\n", [{400}]),
        ("two spaces in the request line", b"GET  /auth/callback HTTP/1.1\r\n\r\n", [{400}]),
        ("an HTTP version that does not exist", b"GET /auth/callback HTTP/7.1\r\n\r\n", [{400}]),
        ("a header of 70 KB", b"GET /auth/callback HTTP/1.1\r\nX-Big: " + b"a" * 70_000 + b"\r\n\r\n",
         [{431}]),
        ("3000 headers", b"GET /auth/callback HTTP/1.1\r\n" + MANY_HEADERS + b"\r\n", [{200}]),
        ("headers beyond the limit in number", b"GET /auth/callback HTTP/1.1\r\n" + MANY_HEADERS * 2
         + b"\r\n", [{431}]),
        ("chunked framing with a size that is not hex",
         post + b"Transfer-Encoding: chunked\r\n\r\nzz\r\n#a=b\r\n0\r\n\r\n", [{400}]),
        ("chunked framing cut short", post + b"Transfer-Encoding: chunked\r\n\r\n40\r\n#a=b", [{400}]),
        ("a body shorter than its length", post + b"Content-Length: 40\r\n\r\n#access_token=short", [{400}]),
        ("both a length and chunked framing",
         post + b"Content-Length: 4\r\nTransfer-Encoding: chunked\r\n\r\n4\r\n#a=b\r\n0\r\n\r\n", [{400}]),
        ("three pipelined requests",
         b"GET /auth/callback HTTP/1.1\r\nHost: localhost:19543\r\n\r\n"
         + completion("#access_token=piped", signin, keep_alive=True)
         + b"GET /elsewhere HTTP/1.1\r\n\r\n", [{200}, {200}, {404}]),
        ("HTTP/1.0", b"GET /auth/callback HTTP/1.0\r\n\r\n", [{200}]),
        ("an absolute-form target", b"GET http://localhost:19543/auth/callback HTTP/1.1\r\n"
         b"Host: localhost:19543\r\n\r\n", [{404}]),
        ("a body longer than the completion limit", post + b"Content-Length: 99999999999\r\n\r\n#a", [{413}]),
        ("a length of 100 GB declared to the callback page",
         b"GET /auth/callback HTTP/1.1\r\nContent-Length: 99999999999\r\n\r\n#a", [{200}]),
        # Only a completion's body is read: the page is answered and the connection closed, so what
        # the body holds is never taken for a request.
        ("a completion in the body of a request for the page",
         b"POST /auth/callback HTTP/1.1\r\nContent-Length: %d\r\n\r\n" % len(hidden) + hidden, [{200}]),
    ]


@scenario(timeout=300)
def callback_server_bad_clients(h):
    """Clients that break off in the middle of a request or before reading the answer, and
    malformed HTTP of every kind: each gets a well-formed answer or a clean close, and the next
    sign-in completes. Each case runs while a sign-in is under way, so a completion among them
    meets the server's reading of it, not only the refusal of completions nobody asked for."""
    h.service.page("/", SIGN_IN_BUTTON)
    h.service.page("/app", HASH_PAGE_BODY)
    app = h.launch()
    app.wait_line(r"listening on port 19543$", "stdout", timeout=h.timeout(20))
    win = h.main_window(app)
    h.service.wait_report("load", timeout=h.timeout(30))
    served = 0

    def completions_logged():
        return sum("Auth complete" in text for _, _, text in app.lines)

    def next_sign_in_completes(after: str):
        nonlocal served
        served += 1
        signin = start_sign_in(h, win, f"the sign-in after {after}")
        fragment = f"#access_token=after-{served}&token_type=bearer"
        status = complete(fragment, signin, timeout=h.timeout(10))
        h.check_equal(status, 200, f"a genuine completion after {after}")
        if status == 200:
            wait_hash(h, fragment)

    h.step("a client that leaves in the middle of its request")
    signin = start_sign_in(h, win)
    logged = completions_logged()
    for cut in (60, -10):  # in the head, in the body
        s = connect()
        s.sendall(completion("#access_token=cut-off", signin)[:cut])
        reset(s)
    next_sign_in_completes("a client left mid-request")
    app.wait_count("Auth complete", logged + 1, h.timeout(10))
    h.check_equal(completions_logged() - logged, 1,
                  "completions logged: the genuine one, none of the cut-off ones")

    h.step("a client that leaves before reading its answer")
    signin = start_sign_in(h, win)
    s = connect()
    s.sendall(completion("#access_token=never-read", signin))
    reset(s)
    next_sign_in_completes("a client left before reading its answer")

    h.step("a client that idles, and one that trickles its request, while others are served")
    idle = connect()
    trickle = connect()
    trickle.sendall(b"GET /auth/call")
    next_sign_in_completes("an idle and a trickling client connected")
    trickle.sendall(b"back HTTP/1.1\r\nConnection: close\r\n\r\n")
    trickle.shutdown(socket.SHUT_WR)
    answers = responses(read_all(trickle, h.timeout(10)))
    h.check_equal([a[0] for a in answers], [200], "the trickled request is answered")
    idle.close()
    trickle.close()

    h.step("Expect: 100-continue")
    signin = start_sign_in(h, win)
    s = connect()
    fragment = "#access_token=continued&token_type=bearer"
    s.sendall(b"POST /auth/complete/%s HTTP/1.1\r\nHost: localhost:19543\r\n"
              b"Origin: http://localhost:19543\r\nExpect: 100-continue\r\n"
              b"Content-Length: %d\r\nConnection: close\r\n\r\n" % (signin.encode(), len(fragment)))
    interim = s.recv(4096)
    h.check(interim.startswith(b"HTTP/1.1 100 Continue\r\n"), f"interim answer: {interim[:40]!r}")
    s.sendall(fragment.encode())
    s.shutdown(socket.SHUT_WR)
    answers = responses(read_all(s, h.timeout(10)))
    s.close()
    h.check_equal([a[0] for a in answers], [200], "statuses after the body")
    wait_hash(h, fragment)

    for index in range(len(malformed("0" * 64))):
        signin = start_sign_in(h, win, f"case {index}")
        what, data, allowed = malformed(signin)[index]
        h.step(what)
        logged = completions_logged()
        try:
            answers = responses(exchange(data, h.timeout(10)))
        except ValueError as e:
            h.check(False, f"{what}: the answer is not well-formed HTTP: {e}")
            continue
        statuses = [a[0] for a in answers]
        acknowledged = sum(a[1].get("content-type") == "application/json" for a in answers)
        h.check(len(statuses) == len(allowed) and all(s in ok for s, ok in zip(statuses, allowed)),
                f"{what}: statuses {statuses}, allowed {allowed}")
        if what == "HTTP/1.0":
            h.check(exchange(data).startswith(b"HTTP/1.0 200"), "an HTTP/1.0 request gets an HTTP/1.0 answer")
        refused = sum("Auth completion refused" in t for _, _, t in app.lines)
        h.check_equal(refused, 0, f"{what}: completions refused (none names another sign-in or page)")
        next_sign_in_completes(what)
        # Logged in order, so the genuine one's line comes after any this case caused.
        app.wait_count("Auth complete", logged + acknowledged + 1, h.timeout(10))
        h.check_equal(completions_logged() - logged, acknowledged + 1,
                      f"{what}: completions logged, against those acknowledged and the genuine one")

    h.check(app.running, "the program still runs")
    h.check("Failed" not in app.stderr, "nothing on standard error")
