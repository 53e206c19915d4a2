"""A raw client of the auth callback server for the fault, load and attack scenarios: every byte
sent is the scenario's choice, and answers are read back as the bytes the server wrote."""
import re
import socket
import time

from .signing_in import SIGN_IN_BUTTON

PORT = 19543
ORIGIN = f"http://localhost:{PORT}"
HOST = f"localhost:{PORT}"


def completion(fragment: str, signin: str, *, host: str | None = HOST, origin: str | None = ORIGIN,
               site: str | None = "same-origin", keep_alive: bool = False) -> bytes:
    """The completion the callback page posts from a browser (fetch, text/plain) for the sign-in
    whose value is `signin`."""
    body = fragment.encode()
    head = [f"POST /auth/complete/{signin} HTTP/1.1"]
    head += [f"Host: {host}"] if host is not None else []
    head += [f"Origin: {origin}"] if origin is not None else []
    head += [f"Sec-Fetch-Site: {site}"] if site is not None else []
    head += ["Content-Type: text/plain;charset=UTF-8", f"Content-Length: {len(body)}",
             f"Connection: {'keep-alive' if keep_alive else 'close'}"]
    return ("\r\n".join(head) + "\r\n\r\n").encode() + body


def connect(timeout: float = 10) -> socket.socket:
    s = socket.create_connection(("127.0.0.1", PORT), timeout=timeout)
    s.settimeout(timeout)
    return s


def exchange(data: bytes, timeout: float = 10) -> bytes:
    """Sends `data`, says it is done (half-close), and reads until the server closes."""
    with connect(timeout) as s:
        s.sendall(data)
        s.shutdown(socket.SHUT_WR)
        return read_all(s, timeout)


def read_all(s: socket.socket, timeout: float = 10) -> bytes:
    out = bytearray()
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            chunk = s.recv(65536)
        except socket.timeout:
            break
        except ConnectionResetError:
            break
        if not chunk:
            break
        out += chunk
    return bytes(out)


def responses(raw: bytes, head_only=()) -> list[tuple[int, dict, bytes]]:
    """Splits the server's bytes into (status, headers, body); raises ValueError on anything that
    is not a well-formed HTTP/1.x response. Answers at the indexes in `head_only` (to HEAD
    requests) carry no body."""
    out = []
    rest = raw
    while rest:
        head, sep, rest = rest.partition(b"\r\n\r\n")
        if not sep:
            raise ValueError(f"incomplete response head: {head[:200]!r}")
        lines = head.decode("latin-1").split("\r\n")
        m = re.fullmatch(r"HTTP/1\.[01] (\d{3}) [^\r\n]*", lines[0])
        if not m:
            raise ValueError(f"bad status line: {lines[0]!r}")
        headers = {}
        for line in lines[1:]:
            name, colon, value = line.partition(":")
            if not colon:
                raise ValueError(f"bad header line: {line!r}")
            headers[name.strip().lower()] = value.strip()
        status = int(m.group(1))
        length = 0 if status < 200 or len(out) in head_only else int(headers.get("content-length", "0"))
        if len(rest) < length:
            raise ValueError(f"body shorter than its length ({len(rest)} < {length})")
        out.append((status, headers, rest[:length]))
        rest = rest[length:]
    return out


def complete(fragment: str, signin: str, timeout: float = 10, **kw) -> int:
    """Posts one completion as the callback page would; the status it got (0: no answer)."""
    answers = responses(exchange(completion(fragment, signin, **kw), timeout))
    return answers[0][0] if answers else 0


# A stand-in for the application's /app page: reports its hash when it loads and whenever a
# hand-off changes only the fragment (no new request then). Its sign-in button starts the next
# sign-in.
HASH_PAGE_BODY = (SIGN_IN_BUTTON + "<main><h1>app</h1></main><script>"
                  "harness.report('hash', {hash: location.hash});"
                  "addEventListener('hashchange', () => harness.report('hash', {hash: location.hash}));"
                  "</script>")
