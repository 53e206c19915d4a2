"""The main window stays on the service, its partners and the local machine: what the web view
refuses (links, redirects, frames, new windows) and what it lets through, with the refusals the
program logs, all in one run of the program."""
import re

from harness import Response, scenario

BLOCKED = "[Velnor] Blocked navigation to: "


def shown(url: str) -> str:
    """`url` as a line of the program shows it: never its fragment, which may carry tokens."""
    return url.split("#", 1)[0] + ("#<hidden>" if "#" in url else "")

# Targets on the page, each a block at a fixed place in the client area: (id, x, y).
W, H = 340, 64


def _grid(ids):
    return {ident: (40 + (i % 3) * 380, 30 + (i // 3) * 90) for i, ident in enumerate(ids)}


# (id, tag attributes, label). Hrefs are written as a page author would; what the program logs is
# the address as the web view parsed it.
TARGETS = [
    ("outside", 'href="https://evil.example/path/to/page?q=1&r=two#frag"', "outside link"),
    ("redirect", 'href="/redirect-out"', "redirected outside"),
    ("upper", 'href="https://EVIL.EXAMPLE/Upper/Case?Q=A#Frag"', "upper-case outsider"),
    ("hex", 'href="http://0x7f.2/hex?x=1"', "hexadecimal 127.0.0.2"),
    ("frame-out", 'href="https://evil.example/in-frame?f=1" target="inner"', "frame to outside"),
    ("blank-out", 'href="https://evil.example/blank?b=1" target="_blank"', "_blank outside"),
    ("open-out", 'href="#" onclick="window.open(\'https://evil.example/popup?w=1\', \'_blank\');'
                 'return false"', "window.open outside"),
    ("open-partner", 'href="#" onclick="window.open(\'https://accounts.google.com/new-window?n=1\', '
                     '\'_blank\');return false"', "window.open partner"),
    ("ping", 'href="#" onclick="reportDoc();return false"', "ping"),
    ("frame-upper", 'href="https://VELNOR.APP/frame-upper?Z=1" target="inner"', "frame VELNOR.APP"),
    ("partner", 'href="https://accounts.google.com/partner?p=1"', "partner page"),
]
POS = _grid([t[0] for t in TARGETS])
FRAME_Y = 30 + ((len(TARGETS) + 2) // 3) * 90 + 10

# Each document reports an id of its own when it loads and when pinged: the same id later means
# the same document, i.e. the refused navigation left the page where it was.
DOC_SCRIPT = """<script>
var DOC = Math.random().toString(36).slice(2);
addEventListener("load", () => harness.report("doc", {doc: DOC, top: window === window.top}));
function reportDoc() {
  let frameDoc = null;
  try { frameDoc = frames.inner.DOC; } catch (e) { frameDoc = "unreadable: " + e; }
  harness.report("ping", {doc: DOC, frameDoc: frameDoc});
}
</script>"""


def _home_page():
    blocks = "".join(
        f'<a id="{ident}" {attrs} style="position:absolute;left:{POS[ident][0]}px;'
        f'top:{POS[ident][1]}px;width:{W}px;height:{H}px;background:#fff;color:#000;'
        f'font-size:22px;display:flex;align-items:center;justify-content:center">{label}</a>'
        for ident, attrs, label in TARGETS)
    frame = (f'<iframe name="inner" src="/frame" style="position:absolute;left:40px;'
             f'top:{FRAME_Y}px;width:700px;height:150px;border:0"></iframe>')
    # Loopback in hexadecimal, a host the window's top may not show, in a frame the page loads.
    hex_frame = (f'<iframe src="https://0x7f.1:8443/frame-hex" style="position:absolute;left:760px;'
                 f'top:{FRAME_Y}px;width:400px;height:150px;border:0"></iframe>')
    return blocks + frame + hex_frame


def _click(win, ident):
    x, y = POS[ident]
    win.click(x + W // 2, y + H // 2)


@scenario(timeout=240)
def navigation(h):
    """Links, a redirect, a frame and new windows aimed outside the allow-list stay put and are
    logged in full as the web view parsed them; partner hosts, upper-case and hexadecimal forms of
    allowed hosts load (a partner's sign-in host in the window, loopback in a frame); a click from
    there to a host the window's top may not show opens in the system browser."""
    h.service.page("/", _home_page(), host="velnor.app", head=DOC_SCRIPT)
    h.service.page("/frame", "<p>inner frame</p>", head=DOC_SCRIPT, background="#334")
    h.service.route("/redirect-out", Response.redirect("https://evil.example/redirected?from=velnor"))
    for path in ("/frame-upper", "/frame-hex", "/loopback"):
        h.service.page(path, f"<p>{path}</p>", head=DOC_SCRIPT)
    x, y = POS["outside"]
    px, py = POS["ping"]
    h.service.page("/partner", f'<a href="http://0x7f.1/loopback?l=1" style="position:absolute;'
                   f'left:{x}px;top:{y}px;width:{W}px;height:{H}px;background:#fff">loopback</a>'
                   f'<a href="#" onclick="reportDoc();return false" style="position:absolute;'
                   f'left:{px}px;top:{py}px;width:{W}px;height:{H}px;background:#fff">ping</a>',
                   host="accounts.google.com", head=DOC_SCRIPT)

    app = h.launch()
    win = h.main_window(app)
    top = h.service.wait_report("doc", lambda r: r["top"], timeout=h.timeout(30))
    frame = h.service.wait_report("doc", lambda r: not r["top"] and "velnor.app" in r["href"], timeout=h.timeout(30))
    h.check_equal(top["href"], "https://velnor.app/", "the page the window opened")
    h.check_equal(frame["href"], "https://velnor.app/frame", "the page in the inner frame")
    try:
        hex_frame = h.service.wait_report("doc", lambda r: not r["top"] and "frame-hex" in r["href"],
                                          timeout=h.timeout(30))
        h.check_equal(hex_frame["href"], "https://127.0.0.1:8443/frame-hex", "the frame on loopback in hexadecimal")
    except TimeoutError:
        h.check(False, "the frame on loopback in hexadecimal loaded nothing")

    def blocked(ident, url, what):
        """Clicks `ident` and waits for the refusal of `url`, logged whole but for its fragment."""
        h.step(f"{what}: click {ident}")
        _click(win, ident)
        try:
            app.wait_line("^" + re.escape(BLOCKED + shown(url)) + "$", "stdout", h.timeout(15))
            h.check(True, f"{what}: logged as refused: {shown(url)}")
        except TimeoutError:
            h.check(False, f"{what}: no line {BLOCKED + shown(url)!r} on standard output")

    blocked("outside", "https://evil.example/path/to/page?q=1&r=two#frag", "a link to an outside host")
    blocked("redirect", "https://evil.example/redirected?from=velnor",
            "a redirect of the service to an outside host")
    h.check(any(r.path == "/redirect-out" for r in h.service.requests),
            "the service was asked for /redirect-out (the redirect came from the server)")
    blocked("upper", "https://evil.example/Upper/Case?Q=A#Frag",
            "an upper-case outsider (the host is lowered before the check)")
    blocked("hex", "http://127.0.0.2/hex?x=1",
            "a hexadecimal loopback form of 127.0.0.2 (normalised before the check)")
    blocked("frame-out", "https://evil.example/in-frame?f=1", "a navigation inside the frame")
    blocked("open-out", "https://evil.example/popup?w=1", "window.open to an outside host")

    # A link the user clicked opens in the system browser once refused (the one aimed at the inner
    # frame too: it is the user's click); what the user did not start (the redirect after the
    # click, window.open to an outsider) opens nothing.
    # The control: window.open to a partner goes to the system browser.
    h.step("window.open to a partner: click open-partner")
    _click(win, "open-partner")
    opened = h.browser.wait_url(lambda u: "new-window" in u, timeout=h.timeout(15))
    h.check_equal(opened["url"], "https://accounts.google.com/new-window?n=1",
                  "window.open to a partner went to the system browser")

    # A plain click on a "_blank" link is the page's link handling, not a navigation of the web
    # view: the address goes to the system browser whatever its host, and the web view stays.
    h.step("a _blank link to an outside host: click blank-out")
    _click(win, "blank-out")
    opened = h.browser.wait_url(lambda u: "blank" in u, timeout=h.timeout(15))
    # Each address starts a browser process of its own, and two started close together may
    # record in either order: what was given, and how often, is the check.
    h.check_equal(sorted(o["url"] for o in h.browser.urls()),
                  sorted(["https://evil.example/path/to/page?q=1&r=two#frag",
                          "https://evil.example/Upper/Case?Q=A#Frag",
                          "http://127.0.0.2/hex?x=1",
                          "https://evil.example/in-frame?f=1",
                          "https://accounts.google.com/new-window?n=1", "https://evil.example/blank?b=1"]),
                  "every URL the system browser was given")

    since = len(h.service.reports)
    _click(win, "ping")
    ping = h.service.wait_report("ping", since=since, timeout=h.timeout(15))
    h.check_equal((ping["href"], ping["doc"], ping["frameDoc"]),
                  ("https://velnor.app/", top["doc"], frame["doc"]),
                  "after the refusals: (address, document, frame's document) are those it loaded")

    h.step("the service in upper case loads in the frame")
    for ident, expected in (("frame-upper", "https://velnor.app/frame-upper?Z=1"),):
        since = len(h.service.reports)
        _click(win, ident)
        try:
            load = h.service.wait_report("load", since=since, timeout=h.timeout(15))
            h.check_equal(load["href"], expected, f"{ident}: the frame's new page")
        except TimeoutError:
            h.check(False, f"{ident}: the frame loaded nothing")

    h.step("a partner page loads in the main window")
    since = len(h.service.reports)
    _click(win, "partner")
    try:
        load = h.service.wait_report("doc", lambda r: r["top"], since=since, timeout=h.timeout(15))
        h.check_equal(load["href"], "https://accounts.google.com/partner?p=1", "the main window's page")
    except TimeoutError:
        h.check(False, "the partner page did not load in the main window")

    h.step("from there, a click to loopback in hexadecimal opens in the system browser")
    _click(win, "outside")
    opened = h.browser.wait_url(lambda u: "loopback" in u, timeout=h.timeout(15))
    h.check_equal(opened["url"], "http://127.0.0.1/loopback?l=1", "the address the system browser was given")
    since = len(h.service.reports)
    _click(win, "ping")  # the partner page has its own at the same place
    try:
        ping = h.service.wait_report("ping", since=since, timeout=h.timeout(15))
        h.check_equal((ping["href"], ping["doc"]), ("https://accounts.google.com/partner?p=1", load["doc"]),
                      "the window stays on the partner's page")
    except TimeoutError:
        h.check(False, "the partner's page did not answer")
    h.check(not any(r.path == "/loopback" for r in h.service.requests), "the window never asked for the loopback page")

    outsiders = [r.summary() for r in h.service.requests
                 if r.host.split(":")[0] in ("evil.example",)]
    h.check_equal(outsiders, [], "requests that reached an outside host")
    logged = [text[len(BLOCKED):] for _, s, text in app.lines if s == "stdout" and text.startswith(BLOCKED)]
    h.check_equal(logged, ["https://evil.example/path/to/page?q=1&r=two#<hidden>",
                           "https://evil.example/redirected?from=velnor",
                           "https://evil.example/Upper/Case?Q=A#<hidden>",
                           "http://127.0.0.2/hex?x=1",
                           "https://evil.example/in-frame?f=1",
                           "https://evil.example/popup?w=1"],
                  "every refusal the program logged, in order")
    win.screenshot(h.artifact("partner.png"))
    win.close()
    h.check_equal(app.wait_exit(h.timeout(15)), 0, "exit status after closing the window")
