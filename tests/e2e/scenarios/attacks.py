"""Attacks refused, in one run of the program: completions posted by pages of other sites
(another port, a DNS-rebinding host name, a sandboxed frame) and by a local program that sends no
browser headers, one of them from a real browser, all while the user's own sign-in is under way
and carrying its value, which they neither take nor end; a guessed value; a completion replayed
after the sign-in has taken its own;
and host names made to look like the service's, each either refused or normalised exactly as
the web view itself reads the address; and window.open of addresses the system must never be
handed, right after a real click."""
import json
import re
import subprocess

from harness import scenario

from .callback_client import complete
from .signing_in import SIGN_IN_BUTTON, start_sign_in

REBIND = "rebind.example"
PORT = 19543

# (what the page is, headers its browser sends with the completion). Each must get 403, even
# with the value of the sign-in under way.
FOREIGN_COMPLETIONS = [
    ("a local program that sends no browser headers", dict(origin=None, site=None)),
    ("a local program that names only the host", dict(host="localhost:19543", origin=None, site=None)),
    ("a page on another local port", dict(origin="http://localhost:8080", site="same-site")),
    ("a DNS-rebinding page that now resolves to loopback",
     dict(host=f"{REBIND}:{PORT}", origin=f"http://{REBIND}:{PORT}", site="same-origin")),
    ("a rebinding page whose browser sends no Origin", dict(host=f"{REBIND}:{PORT}", origin=None)),
    ("a sandboxed frame", dict(origin="null", site="cross-site")),
    ("a cross-site page naming our host", dict(origin="https://evil.example", site="cross-site")),
]

# (address a page on the service gives its frame, allowed?). The web view's own reading of the
# address decides: a refusal must be logged with exactly that reading, an admitted one must load
# from the service. The marker path /tN finds each case's request or log line.
TRICKS = [
    ("https://xvelnor.app/t{}", False),               # ends with the service's text
    ("https://velnor.app.evil.example/t{}", False),   # the service's name as a label
    ("https://velnor.app./t{}", False),               # the fully qualified form
    ("https://velnor.app@evil.example/t{}", False),   # the service's name as user name
    ("https://velnor.app:443@evil.example/t{}", False),
    ("https://evil.example\\@velnor.app/t{}", False),  # a backslash ends the host
    ("https://velnor.app%2eevil.example/t{}", False),  # an encoded dot
    ("https://v\u0435lnor.app/t{}", False),            # a Cyrillic look-alike letter
    ("http://[::1]:19543/t{}", False),                # loopback, but not a listed form
    ("https://velnor%2Eapp/t{}", True),                # encoded, decodes to the service
    ("https://\uff56\uff45\uff4c\uff4e\uff4f\uff52.app/t{}", True),  # full-width letters
    ("https://velnor\u3002app/t{}", True),             # an ideographic full stop
    ("https://vel\tnor.app/t{}", True),                # a tab is dropped
    ("https://VELNOR.APP/t{}", True),
    ("https://velnor.app\\t{}", True),                 # a backslash is a slash
]

# What a page of the service may try to open in a new window, right after a real click, and
# whether the default browser is given it. The last, allowed one shows that the click counted.
POPUPS = [
    ("file:///etc/passwd", False),
    ("javascript:harness.report('ran', {})", False),
    ("velnor-evil://payload", False),
    ("data:text/html;base64,PHNjcmlwdD5hbGVydCgxKTwvc2NyaXB0Pg==", False),
    ("https://velnor.app/opened/by-window-open", True),
]

POPUPS_JS = """
document.body.addEventListener('click', () => {
  const results = %s.map((url) => {
    try { return window.open(url, '_blank') === null ? 'null' : 'window'; }
    catch (e) { return String(e); }
  });
  harness.report('popups', {results});
});
harness.report('popup-page', {});
"""

TRICKS_JS = """
(async () => {
  const cases = %s;
  const frame = document.getElementById('f');
  for (const [i, raw] of cases) {
    let href = null;
    try { href = new URL(raw).href; } catch (e) {}
    await harness.report('case', {i, href});
    frame.src = raw;
    await new Promise((r) => setTimeout(r, 700));
  }
  await harness.report('cases-done', {});
})();
"""


def foreign_page(fragment: str, signin: str) -> str:
    return (f"<main>rebinding</main><script>fetch('http://{REBIND}:{PORT}/auth/complete/{signin}', "
            f"{{method: 'POST', body: {json.dumps(fragment)}}}).then((r) => "
            f"harness.report('posted', {{status: r.status}}), (e) => "
            f"harness.report('posted', {{error: String(e)}}));</script>")


@scenario(timeout=300, hosts=(REBIND,))
def attacks(h):
    """Completions from other sites get 403 and move nothing, even while a sign-in is under way;
    look-alike hosts are refused, and addresses the web view normalises onto the service load
    from it; window.open hands the system nothing but an allowed web address; a completion after
    the last sign-in has taken its own is refused."""
    h.service.page("/", SIGN_IN_BUTTON)
    app = h.launch()
    app.wait_line(r"listening on port 19543$", "stdout", timeout=h.timeout(20))
    win = h.main_window(app)
    h.service.wait_report("load", timeout=h.timeout(30))
    # The user signs in: the pages below try to get in first.
    signin = start_sign_in(h, win)

    for what, headers in FOREIGN_COMPLETIONS:
        h.check_equal(complete("#access_token=stolen", signin, **headers), 403, what)
    h.check_equal(complete("#access_token=stolen", "0" * 64), 403, "the callback page's headers, a guessed value")

    h.step("a page on the rebinding host posts from a real browser")
    h.browser.use_chromium()
    h.service.page("/", foreign_page("#access_token=stolen-by-browser", signin), host=REBIND, port=80)
    subprocess.run([str(h.browser.state / "open-url"), f"http://{REBIND}/"], env=h.env(),
                   check=True, timeout=h.timeout(20))
    # The answer carries no CORS header for that origin, so the page's fetch fails either way;
    # what counts is that the program took nothing.
    posted = h.service.wait_report("posted", timeout=h.timeout(30))
    h.step(f"the browser's post ended: {posted.get('status', posted.get('error'))}")
    h.check(not any(text.startswith(("[Velnor] Auth complete", "[Velnor] Auth tokens"))
                    for _, _, text in app.lines),
            "no completion from another site was taken, nor counted against the sign-in")
    h.browser.use_chromium(False)
    h.browser.close_all(h.timeout(15))

    h.step("look-alike hosts in a frame of the service's page")
    cases = [[i, raw.format(i)] for i, (raw, _) in enumerate(TRICKS)]
    h.service.page("/tricks", SIGN_IN_BUTTON + "<iframe id=f width=400 height=200></iframe>"
                   f"<script>{TRICKS_JS % json.dumps(cases)}</script>")
    # The hand-off goes to /app?tricks; from there the page moves to the test page itself. Served
    # before the completion is sent: the window can be there before this line would run.
    h.service.page("/app", "<script>location.href = '/tricks'</script>")
    since = len(h.service.reports)
    # The sign-in started before the foreign posts is still there for its own completion.
    h.check_equal(complete("?code=tricks", signin), 200, "the hand-off to the test page")
    h.service.wait_report("cases-done", timeout=h.timeout(120), since=since)
    seen = {r["i"]: r["href"] for r in h.service.reports[since:] if r.kind == "case"}
    for i, (raw, allowed) in enumerate(TRICKS):
        href = seen.get(i)
        if href is None:
            h.check(False, f"{raw.format(i)!r}: the web view does not read it as an address")
            continue
        marker = f"/t{i}"
        if allowed:
            try:
                req = h.service.wait_request(lambda r: r.path == marker, timeout=h.timeout(10))
                h.check_equal(req.host, "velnor.app", f"{raw.format(i)!r} loads from the service")
            except TimeoutError:
                h.check(False, f"{raw.format(i)!r} ({href}) did not load from the service")
        else:
            try:
                # The line leaves out credentials before the host, as it does any secret.
                shown = re.sub(r"^([a-z]+://)[^/?#]*@", r"\1<hidden>@", href)
                app.wait_line("^" + re.escape("[Velnor] Blocked navigation to: " + shown) + "$",
                              "stdout", timeout=h.timeout(10))
            except TimeoutError:
                h.check(False, f"{raw.format(i)!r}: no refusal logged as {shown!r}")
            h.check(not any(r.path == marker for r in h.service.requests),
                    f"{raw.format(i)!r} reached no server")

    h.step("window.open of local, script, custom-scheme and data addresses after a click")
    h.service.page("/popups", SIGN_IN_BUTTON + "<main style='min-height:100vh'>click anywhere</main>"
                   f"<script>{POPUPS_JS % json.dumps([url for url, _ in POPUPS])}</script>")
    h.service.page("/app", "<script>location.href = '/popups'</script>")
    since = len(h.service.reports)
    signin = start_sign_in(h, win, "the sign-in on the tricks page")
    h.check_equal(complete("?code=popups", signin), 200, "the hand-off to the pop-up page")
    h.service.wait_report("popup-page", timeout=h.timeout(30), since=since)
    urls = len(h.browser.urls())
    win.click(300, 300)
    popups = h.service.wait_report("popups", timeout=h.timeout(10), since=since)
    h.check_equal(popups["results"], ["null"] * len(POPUPS),
                  "window.open never gives the page a window")
    marker = next(url for url, opened in POPUPS if opened)
    try:
        h.browser.wait_url(lambda u: u == marker, since=urls, timeout=h.timeout(15))
    except TimeoutError:
        h.check(False, "the allowed address, opened last, reached the default browser")
    h.check_equal([u["url"] for u in h.browser.urls()[urls:]],
                  [url for url, opened in POPUPS if opened], "addresses given to the system")
    for url, opened in POPUPS:
        if not opened:
            h.check(("stdout", "[Velnor] Blocked navigation to: " + url)
                    in [(stream, text) for _, stream, text in app.lines], f"{url}: refusal logged")
    h.check(not any(r.kind == "ran" for r in h.service.reports[since:]),
            "the javascript: address ran nowhere")

    signin = start_sign_in(h, win, "the sign-in on the pop-up page")
    h.check_equal(complete("#access_token=genuine", signin), 200, "a genuine completion afterwards")
    app.wait_line(r"Auth complete, hash length: 21$", "stdout", timeout=h.timeout(10))

    h.step("the same completion again, once the sign-in has taken its own")
    h.check_equal(complete("#access_token=genuine", signin), 403, "a replayed completion")
    app.wait_line(r"^\[Velnor\] Auth completion refused: not the sign-in in progress$", "stdout",
                  timeout=h.timeout(10))
    # The hand-off writes its line on a thread of its own, not before the refusal's.
    h.check_equal(app.wait_count("Auth tokens received", 3, h.timeout(10)), 3,
                  "hand-offs: the tricks page, the pop-up page and the genuine sign-in")
