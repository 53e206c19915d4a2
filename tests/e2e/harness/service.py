"""The test service: plays the hosted web application on 127.0.0.1 (https on 443 and 8443, plain
http on 80 by default). Scenarios register pages and handlers; every request is recorded with its
arrival time, and pages report what they see by POSTing JSON to /__report."""
import http.server
import json
import pathlib
import socket
import socketserver
import ssl
import threading
import time
import urllib.parse
from dataclasses import dataclass, field

from .timeline import Timeline

REPORT_PATH = "/__report"
HARNESS_SCRIPT_PATH = "/__harness.js"
PAGES = pathlib.Path(__file__).resolve().parent / "pages"
HARNESS_JS = (PAGES / "harness.js").read_text()

# The stand-in application's background: scenarios look for it in screenshots.
APP_BACKGROUND = (0x1D, 0x6F, 0x5F)


def page(body: str, *, title: str = "Velnor test service", head: str = "",
         background: str = "#%02x%02x%02x" % APP_BACKGROUND) -> str:
    """A complete HTML page with the reporting script inlined (no extra request before load)."""
    return (f"<!doctype html><html><head><meta charset=\"utf-8\"><title>{title}</title>"
            f"<style>html,body{{margin:0;height:100%;background:{background};color:#fff;"
            f"font:32px sans-serif}}main{{padding:40px}}</style>"
            f"<script>{HARNESS_JS}</script>{head}</head><body>{body}</body></html>")


APP_PAGE = page("<main><h1>Velnor test service</h1><p id=\"where\"></p></main>"
                "<script>document.getElementById('where').textContent = location.href</script>")


@dataclass
class Request:
    seq: int
    time: float            # time.monotonic() when the request line arrived
    port: int
    scheme: str
    method: str
    target: str            # the raw request-target, exactly as sent
    version: str
    headers: list          # [(name, value)] in the order sent
    body: bytes = b""

    @property
    def path(self) -> str:
        return urllib.parse.urlsplit(self.target).path

    @property
    def query(self) -> str:
        return urllib.parse.urlsplit(self.target).query

    def header(self, name: str, default=None):
        name = name.lower()
        for k, v in self.headers:
            if k.lower() == name:
                return v
        return default

    @property
    def host(self) -> str:
        return self.header("host", "")

    @property
    def url(self) -> str:
        return f"{self.scheme}://{self.host}{self.target}"

    def to_json(self) -> dict:
        return {"seq": self.seq, "time": self.time, "port": self.port, "scheme": self.scheme,
                "method": self.method, "target": self.target, "version": self.version,
                "headers": self.headers, "body": self.body.decode("utf-8", "replace")}

    def summary(self) -> str:
        extra = [f"{h}: {self.header(h)}" for h in ("origin", "referer", "sec-fetch-site")
                 if self.header(h) is not None]
        return f"{self.method} {self.url}" + (f"  ({'; '.join(extra)})" if extra else "")


@dataclass
class Report:
    time: float            # arrival time of the POST
    request: Request
    data: dict             # what the page sent; always has "kind"

    @property
    def kind(self) -> str:
        return self.data.get("kind", "")

    def __getitem__(self, key):
        return self.data[key]

    def get(self, key, default=None):
        return self.data.get(key, default)


@dataclass
class Streamed:
    """A body sent piece by piece: `length` is announced as its Content-Length and `chunks` (an
    iterable of bytes) is written as it yields. When it yields fewer bytes than announced, the
    connection is closed there, as a connection lost in the middle of a transfer."""
    length: int
    chunks: object


@dataclass
class Response:
    status: int = 200
    body: object = b""                     # bytes or str
    content_type: str = "text/html; charset=utf-8"
    headers: dict = field(default_factory=dict)

    @staticmethod
    def redirect(location: str, status: int = 302) -> "Response":
        return Response(status, b"", headers={"Location": location})


@dataclass
class _Route:
    path: str
    handler: object        # Response, str, bytes or callable(Request) -> one of those
    methods: tuple
    host: str | None
    port: int | None

    def matches(self, req: Request) -> bool:
        if self.path != req.path:
            return False
        if self.methods and req.method not in self.methods:
            return False
        if self.host is not None and req.host.split(":")[0] != self.host:
            return False
        return self.port is None or self.port == req.port


class TestService:
    def __init__(self, timeline: Timeline, cert: pathlib.Path, key: pathlib.Path):
        self._timeline = timeline
        self._tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self._tls.load_cert_chain(cert, key)
        self._tls.set_alpn_protocols(["http/1.1"])
        self._lock = threading.Condition()
        self._routes: list[_Route] = []
        self._servers = []
        self.requests: list[Request] = []
        self.reports: list[Report] = []
        self.route("/", APP_PAGE, methods=("GET", "HEAD"))

    # ---- set-up -------------------------------------------------------------------------------
    def listen(self, port: int, tls: bool = True):
        server = _Server(("127.0.0.1", port), _Handler)
        server.service, server.port, server.tls = self, port, (self._tls if tls else None)
        threading.Thread(target=server.serve_forever, name=f"service:{port}", daemon=True).start()
        self._servers.append(server)
        self._timeline.log("service", f"listening on 127.0.0.1:{port} ({'https' if tls else 'http'})")

    def route(self, path: str, handler, *, methods=(), host: str | None = None,
              port: int | None = None):
        """Serves `handler` at `path` (exact, query ignored). The latest matching route wins.
        handler: a Response, an HTML string, bytes, or callable(Request) returning one of those."""
        with self._lock:
            self._routes.append(_Route(path, handler, tuple(methods), host, port))

    def page(self, path: str, body: str, *, host: str | None = None, port: int | None = None,
             **page_args):
        """Serves a reporting page (see `page()`) built from `body` at `path` for GET."""
        self.route(path, page(body, **page_args), methods=("GET", "HEAD"), host=host, port=port)

    def close(self):
        """Stops listening and ends every open connection: a browser's kept-alive connection
        would otherwise go on reaching a service that is gone."""
        for s in self._servers:
            s.shutdown()
            s.server_close()
            s.drop_connections()
        self._servers = []

    # ---- what happened ------------------------------------------------------------------------
    def wait_request(self, predicate=lambda r: True, timeout: float = 10, since: int = 0,
                     what="a matching request") -> Request:
        """The first request (from index `since` on, e.g. len(service.requests) before an action)
        satisfying `predicate`."""
        return self._wait(lambda: next((r for r in self.requests[since:] if predicate(r)), None),
                          timeout, what)

    def wait_report(self, kind: str | None = None, predicate=lambda r: True, timeout: float = 10,
                    since: int = 0) -> Report:
        """The first report (from index `since` on) of `kind` satisfying `predicate`."""
        def find():
            return next((r for r in self.reports[since:]
                         if (kind is None or r.kind == kind) and predicate(r)), None)
        return self._wait(find, timeout, f"{kind or 'any'} report")

    def _wait(self, find, timeout, what):
        deadline = time.monotonic() + timeout
        with self._lock:
            while (found := find()) is None:
                left = deadline - time.monotonic()
                if left <= 0:
                    raise TimeoutError(f"the test service got no {what} within {timeout:.0f} s")
                self._lock.wait(left)
            return found

    def request_log(self) -> str:
        with self._lock:
            if not self.requests:
                return "(the test service received no request)"
            t0 = self._timeline.start
            return "\n".join(f"  #{r.seq} +{r.time - t0:7.3f}s :{r.port} {r.summary()}"
                             for r in self.requests)

    def save(self, directory: pathlib.Path):
        with self._lock:
            with open(directory / "requests.jsonl", "w") as f:
                for r in self.requests:
                    f.write(json.dumps(r.to_json()) + "\n")
            with open(directory / "reports.jsonl", "w") as f:
                for r in self.reports:
                    f.write(json.dumps({"time": r.time, "seq": r.request.seq, "data": r.data}) + "\n")

    # ---- serving ------------------------------------------------------------------------------
    def _handle(self, req: Request) -> Response:
        with self._lock:
            req.seq = len(self.requests) + 1
            self.requests.append(req)
            self._lock.notify_all()
        self._timeline.log("service", f"#{req.seq} {req.summary()}", when=req.time)
        if req.path == REPORT_PATH and req.method == "POST":
            return self._report(req)
        if req.path == HARNESS_SCRIPT_PATH and req.method == "GET":
            return Response(200, HARNESS_JS, "text/javascript; charset=utf-8")
        with self._lock:
            route = next((r for r in reversed(self._routes) if r.matches(req)), None)
        if route is None:
            return Response(404, page(f"<main><h1>Not found</h1><p>{req.path}</p></main>",
                                      title="Not found", background="#6f1d1d"))
        handler = route.handler
        if callable(handler):
            handler = handler(req)
        if isinstance(handler, Response):
            return handler
        return Response(200, handler)

    def _report(self, req: Request) -> Response:
        try:
            data = json.loads(req.body.decode("utf-8"))
            if not isinstance(data, dict):
                data = {"kind": "", "value": data}
        except ValueError:
            data = {"kind": "", "unparsed": req.body.decode("utf-8", "replace")}
        with self._lock:
            self.reports.append(Report(req.time, req, data))
            self._lock.notify_all()
        self._timeline.log("report", json.dumps(data)[:500], when=req.time)
        return Response(204, b"", headers={"Access-Control-Allow-Origin": "*"})


class _Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, *args, **kw):
        super().__init__(*args, **kw)
        self.connections = set()  # open connections, so that closing the service ends them too
        self.connections_lock = threading.Lock()

    def drop_connections(self):
        with self.connections_lock:
            for connection in self.connections:
                try:
                    connection.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass

    def finish_request(self, request, client_address):
        # The TLS handshake happens on the connection's own thread, so a slow or silent client
        # cannot hold up the accept loop.
        if self.tls is not None:
            try:
                request.settimeout(30)
                request = self.tls.wrap_socket(request, server_side=True)
            except (ssl.SSLError, OSError) as e:
                self.service._timeline.log("service", f":{self.port} TLS handshake failed: {e}")
                return
        # The socket that carries the requests (a TLS wrapper takes the plain one's place).
        with self.connections_lock:
            self.connections.add(request)
        try:
            super().finish_request(request, client_address)
        finally:
            with self.connections_lock:
                self.connections.discard(request)

    def handle_error(self, request, client_address):
        pass  # a client that hangs up mid-request is not the service's concern


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    timeout = 30

    def parse_request(self):
        self._arrival = time.monotonic()
        return super().parse_request()

    def log_message(self, *args):
        pass

    def _body(self) -> bytes:
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            chunks = []
            while True:
                size = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                        pass
                    return b"".join(chunks)
                chunks.append(self.rfile.read(size))
                self.rfile.readline()
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def _dispatch(self):
        server = self.server
        req = Request(0, self._arrival, server.port, "https" if server.tls else "http",
                      self.command, self.path, self.request_version, list(self.headers.items()),
                      self._body())
        try:
            resp = server.service._handle(req)
        except Exception as e:  # a scenario's handler failed: say so in the page and the log
            server.service._timeline.log("service", f"handler for {req.path} raised {e!r}")
            resp = Response(500, f"handler raised {e!r}", "text/plain; charset=utf-8")
        if isinstance(resp.body, Streamed):
            self._stream(resp)
            return
        body = resp.body.encode() if isinstance(resp.body, str) else resp.body
        self.send_response(resp.status)
        headers = {"Content-Type": resp.content_type, "Cache-Control": "no-store", **resp.headers}
        for k, v in headers.items():
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def _stream(self, resp):
        self.send_response(resp.status)
        headers = {"Content-Type": resp.content_type, "Cache-Control": "no-store", **resp.headers}
        for k, v in headers.items():
            self.send_header(k, v)
        self.send_header("Content-Length", str(resp.body.length))
        self.end_headers()
        sent = 0
        if self.command != "HEAD":
            for chunk in resp.body.chunks:
                self.wfile.write(chunk)
                self.wfile.flush()
                sent += len(chunk)
        if sent < resp.body.length:
            self.close_connection = True

    do_GET = do_POST = do_HEAD = do_PUT = do_DELETE = do_PATCH = do_OPTIONS = _dispatch
