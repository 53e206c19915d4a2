"""The default-browser handler: what the program opens "in the browser" is recorded, and can be
handed to headless Chromium, which trusts the test CA through the scratch HOME's NSS database.
Chromium runs until the harness has seen what it waits for: the harness reads its page over the
DevTools protocol and ends it by its process id, never after a time budget of its own."""
import errno
import json
import os
import pathlib
import signal
import subprocess
import time
import urllib.request

import websocket

from .timeline import Timeline

HERE = pathlib.Path(__file__).resolve().parent
SYSTEM_PYTHON = "/usr/bin/python3"
CHROMIUM = "/usr/lib/chromium/chromium"   # the /usr/bin wrapper prints a harmless shell error
DESKTOP_ID = "velnor-test-browser.desktop"
SCHEMES = ("https", "http", "mailto", "tel")
NO_PROXY = urllib.request.build_opener(urllib.request.ProxyHandler({}))  # DevTools is on loopback


class DefaultBrowser:
    def __init__(self, timeline: Timeline, artifacts: pathlib.Path, names, ca_cert: pathlib.Path):
        self.timeline = timeline
        self.state = artifacts / "browser"
        self.names = list(names)
        self.ca_cert = ca_cert
        self._seen = 0

    def install(self, home: pathlib.Path, data_home: pathlib.Path, config_home: pathlib.Path):
        self.state.mkdir(parents=True, exist_ok=True)
        (self.state / "urls.jsonl").write_text("")
        launcher = self.state / "open-url"
        launcher.write_text(f"#!/bin/sh\nexec {SYSTEM_PYTHON} {HERE / 'browser_handler.py'} "
                            f"'{self.state}' \"$@\"\n")
        launcher.chmod(0o755)
        apps = data_home / "applications"
        apps.mkdir(parents=True, exist_ok=True)
        (apps / DESKTOP_ID).write_text(
            "[Desktop Entry]\nType=Application\nName=Velnor test browser\n"
            f"Exec=\"{launcher}\" %u\nTerminal=false\nNoDisplay=true\n"
            f"MimeType={';'.join('x-scheme-handler/' + s for s in SCHEMES)};\n")
        config_home.mkdir(parents=True, exist_ok=True)
        (config_home / "mimeapps.list").write_text(
            "[Default Applications]\n" + "".join(f"x-scheme-handler/{s}={DESKTOP_ID}\n"
                                                 for s in SCHEMES))
        self._trust_ca(home)
        self.use_chromium(False)

    def _trust_ca(self, home: pathlib.Path):
        # Chromium ignores the system bundle on Linux; it trusts what ~/.pki/nssdb says.
        db = home / ".pki" / "nssdb"
        db.mkdir(parents=True, exist_ok=True)
        for argv in (["certutil", "-d", f"sql:{db}", "-N", "--empty-password"],
                     ["certutil", "-d", f"sql:{db}", "-A", "-t", "C,,", "-n",
                      "velnor-e2e-test-ca", "-i", str(self.ca_cert)]):
            subprocess.run(argv, check=True, capture_output=True, timeout=30)

    def use_chromium(self, on: bool = True, languages: str | None = None):
        """From now on, also open each http(s) URL in headless Chromium (or stop doing so).
        Each Chromium keeps running until `chromium(n).close()` or the end of the scenario.
        `languages` is what its Accept-Language asks for ("es-ES,es"); by default Chromium's own
        (en-US)."""
        rules = ", ".join([f"MAP {n} 127.0.0.1" for n in self.names]
                          + ["MAP * ~NOTFOUND", "EXCLUDE localhost", "EXCLUDE 127.0.0.1"])
        flags = ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                 "--no-default-browser-check", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--disable-default-apps",
                 "--disable-extensions", "--disable-breakpad", f"--host-resolver-rules={rules}",
                 "--remote-debugging-port=0"]
        if languages:
            flags.append(f"--accept-lang={languages}")
        (self.state / "config.json").write_text(json.dumps(
            {"chromium": on, "chromium_binary": CHROMIUM, "chromium_flags": flags}))

    def urls(self) -> list[dict]:
        """Every URL handed to the browser so far, oldest first: {"url", "time", "pid"}."""
        text = (self.state / "urls.jsonl").read_text()
        opened = [json.loads(line) for line in text.splitlines() if line]
        for o in opened[self._seen:]:
            self.timeline.log("browser", f"opened {o['url']}", when=o["time"])
        self._seen = max(self._seen, len(opened))
        return opened

    def wait_url(self, predicate=lambda url: True, timeout: float = 10, since: int = 0) -> dict:
        """The first URL (from index `since` on) the browser was given satisfying `predicate`."""
        deadline = time.monotonic() + timeout
        while True:
            found = next((o for o in self.urls()[since:] if predicate(o["url"])), None)
            if found:
                return found
            if time.monotonic() > deadline:
                raise TimeoutError(f"the browser was given no matching URL within {timeout:.0f} s")
            time.sleep(0.05)

    def chromium(self, n: int, timeout: float = 10) -> "Chromium":
        """The headless Chromium started for the n-th URL (1-based), once it is running."""
        pid_file = self.state / f"chromium-{n}.pid"
        deadline = time.monotonic() + timeout
        while not pid_file.exists():
            if time.monotonic() > deadline:
                raise TimeoutError(f"no Chromium was started for URL {n} within {timeout:.0f} s")
            time.sleep(0.05)
        return Chromium(n, int(pid_file.read_text()), self.state, self.timeline)

    def close_all(self, timeout: float = 10):
        """Ends every Chromium still running (at the end of a scenario)."""
        for pid_file in sorted(self.state.glob("chromium-*.pid")):
            n = int(pid_file.stem.split("-")[1])
            c = Chromium(n, int(pid_file.read_text()), self.state, self.timeline)
            if c.running:
                c.close(timeout)


class Chromium:
    """One headless Chromium the default browser started: its page is read over the DevTools
    protocol, and it is closed by the harness, so it never leaves before the harness has seen what
    it waits for."""

    def __init__(self, n: int, pid: int, state: pathlib.Path, timeline: Timeline):
        self.n, self.pid, self.state, self.timeline = n, pid, state, timeline
        self.profile = state / f"chromium-{n}.profile"
        self.netlog_path = state / f"chromium-{n}.netlog.json"

    @property
    def running(self) -> bool:
        # Chromium was started by a launcher that has returned, so it is an orphan and its
        # parent is this PID namespace's first process, which may be the harness itself: reap it
        # where we can, and count a zombie as ended where we cannot.
        try:
            if os.waitpid(self.pid, os.WNOHANG)[0] == self.pid:
                return False
        except ChildProcessError:
            pass
        try:
            stat = pathlib.Path(f"/proc/{self.pid}/stat").read_text()
        except OSError:
            return False
        return stat.rsplit(")", 1)[1].split()[0] != "Z"

    def _devtools(self, timeout: float) -> tuple[int, str]:
        """The DevTools port and the browser's endpoint path, once Chromium has written them."""
        active = self.profile / "DevToolsActivePort"
        deadline = time.monotonic() + timeout
        while True:
            lines = active.read_text().split() if active.exists() else []
            if len(lines) == 2:
                return int(lines[0]), lines[1]
            if not self.running:
                raise RuntimeError(f"Chromium {self.n} ended before it opened its DevTools port; "
                                   f"see {self.state / f'chromium-{self.n}.log'}")
            if time.monotonic() > deadline:
                raise TimeoutError(f"Chromium {self.n} opened no DevTools port within {timeout:.0f} s")
            time.sleep(0.05)

    def _call(self, ws_url: str, method: str, params: dict | None = None, timeout: float = 10):
        ws = websocket.create_connection(ws_url, timeout=timeout, suppress_origin=True)
        try:
            ws.send(json.dumps({"id": 1, "method": method, "params": params or {}}))
            while True:
                answer = json.loads(ws.recv())
                if answer.get("id") == 1:
                    if "error" in answer:
                        raise RuntimeError(f"Chromium {self.n}: {method}: {answer['error']}")
                    return answer["result"]
        finally:
            ws.close()

    def evaluate(self, expression: str, timeout: float = 10):
        """The value of `expression` in the page Chromium shows now."""
        result = self._call(self._page_socket(timeout), "Runtime.evaluate",
                            {"expression": expression, "returnByValue": True}, timeout)
        return result["result"].get("value")

    def _page_socket(self, timeout: float) -> str:
        port, _ = self._devtools(timeout)
        with NO_PROXY.open(f"http://127.0.0.1:{port}/json/list", timeout=timeout) as r:
            pages = [t for t in json.load(r) if t.get("type") == "page"]
        if not pages:
            raise RuntimeError(f"Chromium {self.n} shows no page")
        return pages[0]["webSocketDebuggerUrl"]

    def _session(self, calls: list, timeout: float) -> tuple[list, list]:
        """Sends `calls` ([(method, params)]) in one DevTools session, in order; returns their
        results and the events that came before the last answer."""
        ws = websocket.create_connection(self._page_socket(timeout), timeout=timeout, suppress_origin=True)
        results, events = [], []
        try:
            for n, (method, params) in enumerate(calls, start=1):
                ws.send(json.dumps({"id": n, "method": method, "params": params}))
                while True:
                    message = json.loads(ws.recv())
                    if message.get("id") == n:
                        if "error" in message:
                            raise RuntimeError(f"Chromium {self.n}: {method}: {message['error']}")
                        results.append(message["result"])
                        break
                    events.append(message)
        finally:
            ws.close()
        return results, events

    def console_messages(self, timeout: float = 10) -> list[str]:
        """Everything the page's console and the browser's log said of the page so far (a
        refused script or style under its Content-Security-Policy among them)."""
        _, events = self._session([("Log.enable", {})], timeout)
        return [e["params"]["entry"].get("text", "") for e in events if e.get("method") == "Log.entryAdded"]

    def evaluate_with_media(self, expression: str, features: dict, timeout: float = 10):
        """The value of `expression` with the page's media features emulated, as
        {"prefers-color-scheme": "dark"}, for that evaluation only."""
        media = {"features": [{"name": k, "value": v} for k, v in features.items()]}
        results, _ = self._session([("Emulation.setEmulatedMedia", media),
                                    ("Runtime.evaluate", {"expression": expression, "returnByValue": True})],
                                   timeout)
        return results[1]["result"].get("value")

    def dom(self, timeout: float = 10) -> str:
        """The page's DOM as Chromium has it now."""
        return self.evaluate("document.documentElement.outerHTML", timeout)

    def wait_dom(self, predicate, timeout: float, what: str) -> str:
        """The page's DOM once `predicate` holds for it; TimeoutError naming `what` otherwise."""
        deadline = time.monotonic() + timeout
        dom = ""
        while True:
            try:
                dom = self.dom(timeout=max(1.0, deadline - time.monotonic()))
            except (OSError, RuntimeError, websocket.WebSocketException):
                pass  # between two pages, or not listening yet: ask again
            if dom and predicate(dom):
                return dom
            if time.monotonic() > deadline:
                (self.state / f"chromium-{self.n}.html").write_text(dom or "")
                raise TimeoutError(f"Chromium {self.n}'s page did not show {what} within "
                                   f"{timeout:.0f} s (its DOM is in chromium-{self.n}.html)")
            time.sleep(0.1)

    def close(self, timeout: float = 10) -> dict:
        """Closes Chromium (asked over DevTools, so it writes its network log whole), waits for its
        process to end and returns the network log. A Chromium that does not end in time is
        killed by its process id, and its log is read as far as it got."""
        if self.running:
            try:
                (self.state / f"chromium-{self.n}.html").write_text(self.dom(timeout) or "")
                port, path = self._devtools(timeout)
                self._call(f"ws://127.0.0.1:{port}{path}", "Browser.close", timeout=timeout)
            except (OSError, RuntimeError, TimeoutError, websocket.WebSocketException) as e:
                self.timeline.log("browser", f"Chromium {self.n} did not take Browser.close: {e!r}")
        deadline = time.monotonic() + timeout
        while self.running and time.monotonic() < deadline:
            time.sleep(0.05)
        if self.running:
            self.timeline.log("browser", f"Chromium {self.n} still running; killing pid {self.pid}")
            try:
                os.kill(self.pid, signal.SIGKILL)
            except OSError as e:
                if e.errno != errno.ESRCH:
                    raise
        self.timeline.log("browser", f"Chromium {self.n} (pid {self.pid}) ended")
        return read_netlog(self.netlog_path)


def read_netlog(path: pathlib.Path) -> dict:
    """Chromium's network log; one cut short (a killed browser) is read up to its last whole
    event, as Chromium's own viewer does."""
    text = path.read_text(errors="replace") if path.exists() else ""
    try:
        return json.loads(text)
    except ValueError:
        head, _, events = text.partition('"events": [')
        whole = [line.rstrip(",") for line in events.splitlines() if line.rstrip().endswith("},")
                 or line.rstrip().endswith("}")]
        try:
            return json.loads(head + '"events": [' + ",".join(whole) + "]}")
        except ValueError:
            return {"events": []}
