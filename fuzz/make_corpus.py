#!/usr/bin/env python3
"""Writes the starting corpora under fuzz/corpus/: the web-platform-tests URL inputs (for the URL
parser and the allow-list), real requests as browsers and tools send them to the auth callback
server and as its answer reads them, and command calls as the service's pages make them. Files are named by their SHA-1, as
libFuzzer names what it finds, so running this again adds nothing twice and keeps what the
fuzzers added."""
import hashlib
import json
import pathlib
import sys

HERE = pathlib.Path(__file__).resolve().parent
WPT = HERE.parent / "tests" / "data" / "wpt-url" / "urltestdata.json"
PORT = 19543


def write(target, data):
    folder = HERE / "corpus" / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / hashlib.sha1(data).hexdigest()).write_bytes(data)


def url_seeds():
    cases = [c for c in json.loads(WPT.read_text(encoding="utf-8")) if isinstance(c, dict)]
    for case in cases:
        text = case["input"].encode("utf-8", "surrogatepass")
        base = (case.get("base") or "").encode("utf-8", "surrogatepass")
        if len(base) > 255:
            continue
        write("url_fuzzer", bytes([len(base)]) + base + text)
        if not case.get("base") and not case.get("failure"):
            write("allow_list_fuzzer", text)


ALLOW_LIST_SEEDS = [
    b"https://velnor.app/app", b"https://sub.velnor.app/", b"https://xvelnor.app/",
    b"https://velnor.app.evil.example/", b"https://velnor.app./", b"https://VELNOR.APP/",
    b"foo://VELNOR.app/", b"https://velnor.app@evil.example/", b"https://evil.example\\@velnor.app/",
    b"https://evil.example\\.velnor.app/", b"https://vel\tnor.app/", b"https://velnor%2eapp/",
    b"https://xn--velnr-dua.app/", b"https://v\xc3\xa9lnor.app/", b"https://velnor\xe3\x80\x82app/",
    b"http://0x7f.1/", b"http://2130706433/", b"http://127.1/", b"http://[::1]/", b"http://localhost./",
    b"http://localhost:19543/auth/callback", b"https://accounts.google.com/o/oauth2",
    b"https://google.com/", b"https://mail.google.com/", b"https://abc.supabase.co/",
    b"about:blank", b"data:text/html,x", b"file:///etc/passwd", b"javascript:alert(1)",
    b"\x01velnor.app", b"\x01a.velnor.app", b"\x01velnor.app.", b"\x01VeLnOr.ApP", b"\x01xn--80ak6aa92e.com",
]


def request(method, target, headers=(), body=b"", version=b"HTTP/1.1"):
    lines = [method + b" " + target + b" " + version]
    lines += [name + b": " + value for name, value in headers]
    return b"\r\n".join(lines) + b"\r\n\r\n" + body


# The completion address of the run's sign-in: auth_server_fuzzer puts the value in place of the mark.
COMPLETE = b"/auth/complete/{value}"
OUR_PAGE = [(b"Host", b"localhost:%d" % PORT), (b"Origin", b"http://localhost:%d" % PORT)]


def browser_completion(body, host=b"localhost:%d" % PORT, origin=b"http://localhost:%d" % PORT,
                       site=b"same-origin", target=COMPLETE):
    # What Chromium sends when the callback page posts its fragment with fetch.
    return request(b"POST", target, [
        (b"Host", host), (b"Connection", b"keep-alive"), (b"Content-Length", str(len(body)).encode()),
        (b"Origin", origin), (b"Content-Type", b"text/plain;charset=UTF-8"), (b"Accept", b"*/*"),
        (b"Sec-Fetch-Site", site), (b"Sec-Fetch-Mode", b"cors"), (b"Sec-Fetch-Dest", b"empty"),
        (b"Referer", b"http://localhost:%d/auth/callback/{value}" % PORT)], body)


FRAGMENT = b"#access_token=eyJhbGciOiJIUzI1NiJ9.e30.sig&expires_in=3600&refresh_token=r1&token_type=bearer"

AUTH_SERVER_SEEDS = [
    request(b"GET", b"/auth/callback/{value}", [(b"Host", b"localhost:%d" % PORT), (b"Accept", b"text/html"),
                                                (b"Sec-Fetch-Site", b"cross-site"), (b"Sec-Fetch-Mode", b"navigate")]),
    browser_completion(FRAGMENT),
    browser_completion(b"?code=6e1d3c9a-2b4f-4a5e-9c1d-0f7e8a9b0c1d"),
    browser_completion(b""),
    browser_completion(FRAGMENT, host=b"127.0.0.1:%d" % PORT, origin=b"http://127.0.0.1:%d" % PORT),
    browser_completion(FRAGMENT, origin=b"http://evil.example", site=b"cross-site"),
    browser_completion(FRAGMENT, host=b"rebound.evil.example:%d" % PORT, origin=b"http://rebound.evil.example:%d" % PORT),
    browser_completion(FRAGMENT, site=b"none"),
    browser_completion(FRAGMENT, target=b"/auth/complete/" + b"0" * 64),
    browser_completion(FRAGMENT, target=b"/auth/complete"),
    browser_completion(FRAGMENT, target=COMPLETE + b"?x=1"),
    browser_completion("#access_token=\u00e9\u2192".encode()),
    browser_completion(b"#\xff\xfe"),
    browser_completion(b"/../account?x=1"),
    browser_completion(b"?code=a&next=/x"),
    # A local program: no Origin, or only a Host.
    request(b"POST", COMPLETE, [(b"Host", b"127.0.0.1:%d" % PORT), (b"Content-Length", b"3")], b"#ab"),
    request(b"POST", COMPLETE, [(b"Content-Length", b"3")], b"#ab"),
    # Bodies framed every way, on a completion that gets its body read.
    request(b"POST", COMPLETE, OUR_PAGE + [(b"Transfer-Encoding", b"chunked")], b"4\r\n#a=b\r\n0\r\n\r\n"),
    request(b"POST", COMPLETE, OUR_PAGE + [(b"Transfer-Encoding", b"chunked")], b"zz\r\n#a\r\n0\r\n\r\n"),
    request(b"POST", COMPLETE, OUR_PAGE + [(b"Expect", b"100-continue"), (b"Content-Length", b"4")], b"#a=b"),
    request(b"POST", COMPLETE, OUR_PAGE + [(b"Content-Length", b"100")], b"#short"),
    # Read and then refused: carrying the value tells nothing when the body is not a completion's.
    request(b"POST", COMPLETE, OUR_PAGE + [(b"Expect", b"100-continue"), (b"Content-Length", b"5")], b"/../x"),
    request(b"POST", COMPLETE, OUR_PAGE + [(b"Transfer-Encoding", b"chunked")], b"5\r\n/../x\r\n0\r\n\r\n"),
    request(b"POST", COMPLETE, OUR_PAGE + [(b"Content-Length", b"99999999")], b"#a"),
    request(b"POST", COMPLETE, OUR_PAGE + [(b"Content-Length", b"5000")], b"#" + b"a" * 4999),
    request(b"GET", COMPLETE, OUR_PAGE, b"", b"HTTP/1.0"),
    request(b"HEAD", COMPLETE, OUR_PAGE),
    request(b"OPTIONS", COMPLETE, OUR_PAGE + [(b"Access-Control-Request-Method", b"POST")]),
    request(b"GET", b"http://localhost:19543/auth/callback", [(b"Host", b"localhost:%d" % PORT)]),
    request(b"GET", b"/auth/callbackx?x=1") + request(b"GET", b"/Auth/Callback") + request(b"GET", b"/"),
    # One sign-in, one hand-off: the second completion is refused and ends the connection.
    browser_completion(b"#first") + browser_completion(b"#second") + request(b"GET", b"/auth/callback"),
    request(b"GET", b"/auth/callback", [(b"Connection", b"close")]) + browser_completion(b"#after-close"),
    request(b"GET", b"/auth/callback/{value}") + browser_completion(b"#after-the-page"),
    request(b"POST", COMPLETE, [(b"Host", b"localhost:%d" % PORT), (b"Host", b"evil.example")] + OUR_PAGE[1:], b""),
    request(b"POST", COMPLETE, OUR_PAGE + [(b"Origin", b"http://evil.example")], b"#a"),
    request(b"GET", b"/auth/callback", [(b"X-Big", b"a" * 5000)]),
    b"GET /auth/callback HTTP/1.1\r\nHost: localhost\r\n",
    b"GARBAGE\r\n\r\n",
    b"GET  /auth/callback HTTP/1.1\r\n\r\n",
    b"GET /auth/callback HTTP/9.9\r\n\r\n",
    b"GET /auth/callback\r\n\r\n",
    b"POST /auth/complete/{value} HTTP/1.1\r\nHost: localhost:19543\r\nOrigin: http://localhost:19543\r\n"
    b"Content-Length: 4\r\nContent-Length: 5\r\n\r\n#abcd",
    b"POST /auth/complete/{value} HTTP/1.1\r\nHost: localhost:19543\r\nOrigin: http://localhost:19543\r\n"
    b"Transfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\n3\r\n#ab\r\n0\r\n\r\n",
    b"POST /auth/complete/{value} HTTP/1.1\r\nHost : localhost:19543\r\nOrigin: http://localhost:19543\r\n"
    b"Content-Length: 1\r\n\r\n#",
    b"POST /auth/complete/{value} HTTP/1.1\nHost: localhost:19543\nOrigin: http://localhost:19543\n"
    b"Content-Length: 2\n\n#x",
    # Only a completion's body is read: a request hidden in another's body is never served.
    request(b"POST", b"/auth/callback", [(b"Content-Length", b"%d" % len(browser_completion(b"#hidden")))],
            browser_completion(b"#hidden")),
    request(b"POST", b"/", [(b"Transfer-Encoding", b"chunked")], b"5\r\n#a=bc\r\n0\r\n\r\n")
    + browser_completion(b"#after-chunks"),
]

# Requests as the callback server's answer reads them, in auth_exchange_fuzzer's input format (its
# opening comment says it field by field): the genuine completions, and each way one may differ.
EXCHANGE_VALUES = ["pending", "changed", "text", "none"]
EXCHANGE_BEFORE = ["/auth/complete/", "/auth/complete", "/auth/callback/", "text"]
EXCHANGE_BODY_STARTS = [b"", b"#", b"?code=", b"#access_token="]
EXCHANGE_NONE = ["never", "cancelled", "completed", "expired"]
# The lengths of the header lists in the fuzzer: a choice past the end is text of the input.
EXCHANGE_MENUS = {"host": 7, "origin": 8, "site": 5}


def text_field(data):
    assert len(data) < 256
    return bytes([len(data)]) + data


def exchange(value="pending", before="/auth/complete/", body_start=b"", none="never", since=0, port=0,
             change=b"", value_text=b"", before_text=b"", after=b"", hosts=(0,), origins=(0,), sites=(0,),
             body=b""):
    shape = (EXCHANGE_VALUES.index(value) | EXCHANGE_BEFORE.index(before) << 2
             | EXCHANGE_BODY_STARTS.index(body_start) << 4 | EXCHANGE_NONE.index(none) << 6)
    out = bytes([shape, since, port >> 8, port & 0xFF])
    if value == "changed":
        out += change
    if value == "text":
        out += text_field(value_text)
    if before == "text":
        out += text_field(before_text)
    out += text_field(after)
    for menu, choices in (("host", hosts), ("origin", origins), ("site", sites)):
        out += bytes([(len(choices) - 1) % 4])
        for choice in choices:
            out += bytes([choice]) if isinstance(choice, int) else bytes([EXCHANGE_MENUS[menu]]) + text_field(choice)
    return out + body


TOKENS = b"eyJhbGciOiJIUzI1NiJ9.e30.sig&expires_in=3600&refresh_token=r1&token_type=bearer"

AUTH_EXCHANGE_SEEDS = [
    exchange(body_start=b"#access_token=", body=TOKENS),
    exchange(body_start=b"?code=", body=b"6e1d3c9a-2b4f-4a5e-9c1d-0f7e8a9b0c1d"),
    exchange(body_start=b"?code=", body=b"4%2F0AbC-_.~"),
    exchange(body_start=b"#", body="access_token=\u00e9\u2192".encode()),
    exchange(hosts=(1,), origins=(1,), sites=(), body_start=b"#access_token=", body=b"a"),
    exchange(hosts=(2,), origins=(2,), sites=(1,), body_start=b"#", body=b"a"),
    # The sign-in's lifetime: one tick short of it, exactly it, one tick past, long past.
    exchange(since=1, body_start=b"#access_token=", body=b"a"),
    exchange(since=2, body_start=b"#access_token=", body=b"a"),
    exchange(since=3, body_start=b"#access_token=", body=b"a"),
    exchange(since=200, body_start=b"?code=", body=b"abc"),
    # A value close to the pending one, and one nobody started.
    exchange(value="changed", change=bytes([0, 10, 1]), body_start=b"#", body=b"a"),
    exchange(value="changed", change=bytes([1, 63]), body_start=b"#", body=b"a"),
    exchange(value="changed", change=bytes([2]) + text_field(b"0"), body_start=b"#", body=b"a"),
    exchange(value="changed", change=bytes([3]), body_start=b"#", body=b"a"),
    exchange(value="text", value_text=b"0" * 64, body_start=b"#", body=b"a"),
    exchange(value="text", value_text=b"../callback", body_start=b"#", body=b"a"),
    exchange(value="none", before="/auth/complete", body_start=b"#", body=b"a"),
    exchange(value="none", body_start=b"#", body=b"a"),
    exchange(after=b"?x", body_start=b"#", body=b"a"),
    exchange(after=b"/", body_start=b"#", body=b"a"),
    # Other routes.
    exchange(before="/auth/callback/", after=b"#access_token=a"),
    exchange(before="text", before_text=b"/auth/callback?code=", value="none"),
    exchange(before="text", before_text=b"/auth/completed/", body_start=b"#", body=b"a"),
    exchange(before="text", before_text=b"http://127.0.0.1:19543/auth/complete/", body_start=b"#", body=b"a"),
    exchange(before="text", before_text=b"/", value="none"),
    # Heads that do not name the callback page.
    exchange(origins=(), body_start=b"#", body=b"a"),
    exchange(hosts=(), origins=(), sites=(), body_start=b"#", body=b"a"),
    exchange(hosts=(0, 6), body_start=b"#", body=b"a"),
    exchange(origins=(0, 6), body_start=b"#", body=b"a"),
    exchange(sites=(0, 0), body_start=b"#", body=b"a"),
    exchange(hosts=(6,), origins=(6,), body_start=b"#", body=b"a"),
    exchange(hosts=(3,), origins=(4,), body_start=b"#", body=b"a"),
    exchange(origins=(3,), body_start=b"#", body=b"a"),
    exchange(origins=(5,), body_start=b"#", body=b"a"),
    exchange(origins=(7,), body_start=b"#", body=b"a"),
    exchange(hosts=(4,), origins=(b"http://localhost",), body_start=b"#", body=b"a"),
    exchange(hosts=(5,), origins=(b"http://[::1]:19543",), body_start=b"#", body=b"a"),
    exchange(sites=(2,), body_start=b"#", body=b"a"),
    exchange(sites=(3,), body_start=b"#", body=b"a"),
    exchange(sites=(4,), body_start=b"#", body=b"a"),
    exchange(sites=(b"same-origin ",), body_start=b"#", body=b"a"),
    exchange(port=80, body_start=b"#", body=b"a"),
    exchange(port=0xFFFF, hosts=(3,), origins=(4,), body_start=b"#", body=b"a"),
    # Bodies that are neither a fragment nor a code.
    exchange(body=b"/../account?x=1"),
    exchange(body=b"?next=/x"),
    exchange(body_start=b"?code=", body=b"a&next=/x"),
    exchange(body_start=b"?code="),
    exchange(body_start=b"#", body=b"\xff\xfe"),
    exchange(body_start=b"#", body=b"\xed\xa0\x80"),
    exchange(body=b" #a"),
    exchange(body_start=b"#", body=b"a b/c?d#e"),
    exchange(body=b""),
    # None pending, however it came about.
    exchange(none="cancelled", body_start=b"#", body=b"a"),
    exchange(none="completed", body_start=b"#", body=b"a"),
    exchange(none="expired", since=200, body_start=b"#", body=b"a"),
]

# Command calls as the page scripts make them; the first byte picks the caller.
BRIDGE_CALLS = [
    b'{"cmd": "window.inner_size", "args": {"label": "main"}}',
    b'{"cmd": "window.set_title", "args": {"title": "x"}}',
    b'{"cmd": "window.inner_size", "args": {"w": "wide"}}',
    b'{"id": 7, "cmd": "notification.notify", "args": {"title": "Due", "body": "Ship it"}}',
    b'{"cmd": "notification.batch", "args": {"notifications": [{"title": "a"}, {"body": "b"}]}}',
    b'{"cmd": "opener.open_url", "args": {"url": "https://example.com/"}}',
    b'{"cmd": "opener.open_url", "args": {"url": "file:///etc/passwd"}}',
    b'{"cmd": "opener.open_url", "args": {"url": "javascript:alert(1)", "with": "sh"}}',
    b'{"cmd": "opener.open_path", "args": {"path": "/etc/passwd"}}',
    b'{"cmd": "opener.reveal_item_in_dir", "args": {"paths": ["/tmp", "relative"]}}',
    b'{"cmd": "shell.open", "args": {"path": "mailto:a@b"}}',
    b'{"cmd": "shell.open", "args": {"path": "https://a"}}',
    b'{"cmd": "shell.execute", "args": {"program": "sh", "args": ["-c", "id"]}}',
    b'{"cmd": "event.listen", "args": {"event": "velnor://menu-event", "handler": 3}}',
    b'{"cmd": "app.version"}',
    b'{"cmd": "webview.create_webview_window", "args": {}}',
    b'{"cmd": "notification.show", "args": {"title": "\\ud800"}}',
    b'{"cmd": "menu.new", "args": {"items": [[[[[[[]]]]]]]}}',
    b'{"cmd": "opener.open_url", "args": {"url": "https://example.com/"}, "cmd": "shell.execute"}',
    b'{"cmd": "window..inner_size"}', b'{"cmd": ".", "args": {}}', b'{"cmd": ""}',
    # At the nesting limit, one past it, and past the size the fuzzer's bridge takes.
    b'{"cmd": "window.set_title", "args": {"title": ' + b"[" * 62 + b"1" + b"]" * 62 + b"}}",
    b'{"cmd": "window.set_title", "args": {"title": ' + b"[" * 63 + b"1" + b"]" * 63 + b"}}",
    b'{"cmd": "window.set_title", "args": {"title": "' + b"x" * 4100 + b'"}}',
    b'{"cmd": "notification.notify", "args": {"title": "t", "icon": "file:///etc/passwd"}}',
    b'{"cmd": "notification.notify", "args": {"title": "t", "icon": "https://velnor.app/i.png"}}',
    b'{"cmd": "notification.notify", "args": {"title": "t", "icon": "data:image/png;base64,iVBORw0K"}}',
    b"not json", b"", b"[]", b'{"cmd": 1}', b'{"cmd": "window.inner_size", "args": []}', b"\xff\xfe{}",
]


def main():
    url_seeds()
    for seed in ALLOW_LIST_SEEDS:
        write("allow_list_fuzzer", seed)
    for seed in AUTH_SERVER_SEEDS:
        write("auth_server_fuzzer", seed)
    for seed in AUTH_EXCHANGE_SEEDS:
        write("auth_exchange_fuzzer", seed)
    for caller in (0, 1, 5, 8):
        for call in BRIDGE_CALLS:
            write("bridge_fuzzer", bytes([caller]) + call)
    for page in (b"https://velnor.app/x", b"https://velnor.app:443/", b"HTTPS://VELNOR.APP/", b"https://velnor.app./"):
        write("bridge_fuzzer", b"\xff" + page + b"\n" + BRIDGE_CALLS[5])
    return 0


if __name__ == "__main__":
    sys.exit(main())
