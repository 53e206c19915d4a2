"""The window's top document is the service or a partner's sign-in host, and tokens enter the
window only from a sign-in, in one run of the program: a plain link to a partner domain's user
content opens in the system browser while the window stays; a partner's page still shows in a
frame; tokens brought by a link, by the service page's own script, by a partner frame setting
top.location and by a redirect of the service itself are all refused, and so is a redirect that
would take the top to user content; a mail address leaves without its attachment; an in-window
sign-in through the service's own Supabase project completes; and nothing the pages carried
(tokens, a code, signatures) reaches the program's output."""
import re
import threading

from harness import Response, scenario

BLOCKED = "[Velnor] Blocked navigation to: "
CONTENT = "https://storage.googleapis.com/anyones-bucket/x.html?X-Goog-Signature=sig-in-link-91"
PROJECT = "velnor.supabase.co"
SECRETS = {
    "link": "at-by-link-5e1",
    "script": "at-by-script-7c2",
    "frame": "at-by-frame-0a9",
    "redirect": "at-by-redirect-3d4",
    "in-window": "at-in-window-8b6",
    "code": "code-in-window-2f7",
    "refresh": "rt-in-window-6a1",
}
IN_WINDOW = f"#access_token={SECRETS['in-window']}&refresh_token={SECRETS['refresh']}&token_type=bearer"

W, H = 360, 64
TARGETS = [
    ("content", f'href="{CONTENT}"', "a partner's user content"),
    ("token-link", f'href="/app#access_token={SECRETS["link"]}&refresh_token=r"', "tokens by a link"),
    ("token-redirect", 'href="/go-tokens"', "tokens by the service's redirect"),
    ("content-redirect", 'href="/go-content"', "a redirect to user content"),
    ("mail", 'href="mailto:someone@example.com?subject=Map&attach=/etc/passwd" target="_blank"', "mail"),
    ("ping", 'href="#" onclick="reportDoc();return false"', "ping"),
    ("sign-in", f'href="https://{PROJECT}/auth/v1/authorize?provider=google"', "sign in here"),
]
POS = {ident: (40 + (i % 3) * 400, 30 + (i // 3) * 90) for i, (ident, _, _) in enumerate(TARGETS)}
FRAME_Y = 30 + ((len(TARGETS) + 2) // 3) * 90 + 10

# The home page's own script takes the window to tokens once the scenario lets it (no user's
# gesture: it waits for an answer of the service).
HOME_HEAD = """<script>
var DOC = Math.random().toString(36).slice(2);
addEventListener("load", () => harness.report("doc", {doc: DOC, top: window === window.top}));
function reportDoc() { harness.report("ping", {doc: DOC}); }
fetch("/let-script-go").then(() => { location = "/app#access_token=%s&refresh_token=r"; });
</script>""" % SECRETS["script"]

FRAME_BODY = """<p>a partner's document</p><script>
fetch("/let-frame-go").then(() => {
  try { top.location = "https://velnor.app/app#access_token=%s&refresh_token=r"; }
  catch (e) { harness.report("frame-refused", {error: String(e)}); }
});
</script>""" % SECRETS["frame"]


def _home_page():
    blocks = "".join(
        f'<a id="{ident}" {attrs} style="position:absolute;left:{POS[ident][0]}px;top:{POS[ident][1]}px;'
        f'width:{W}px;height:{H}px;background:#fff;color:#000;font-size:22px;display:flex;'
        f'align-items:center;justify-content:center">{label}</a>'
        for ident, attrs, label in TARGETS)
    return blocks + (f'<iframe src="https://docs.google.com/document/d/1/preview" style="position:absolute;'
                     f'left:40px;top:{FRAME_Y}px;width:700px;height:150px;border:0"></iframe>')


def _gate(h, event):
    def handler(_req):
        if not event.wait(h.timeout(120)):
            return Response(504, "never let go", "text/plain")
        return Response(200, "go", "text/plain")
    return handler


@scenario(timeout=240)
def top_document(h):
    """What the window's top shows and where tokens come from (see the module's text)."""
    script_go, frame_go = threading.Event(), threading.Event()
    h.service.page("/", _home_page(), host="velnor.app", head=HOME_HEAD)
    h.service.route("/let-script-go", _gate(h, script_go), host="velnor.app")
    h.service.page("/app", "<main>the application</main>", host="velnor.app",
                   head="<script>harness.report('app', {hash: location.hash})</script>")
    h.service.route("/go-tokens", Response.redirect(f"/app#access_token={SECRETS['redirect']}&refresh_token=r"),
                    host="velnor.app")
    h.service.route("/go-content", Response.redirect("https://storage.googleapis.com/b/redirected.html"),
                    host="velnor.app")
    h.service.page("/b/redirected.html", "<p>user content</p>", host="storage.googleapis.com")
    h.service.page("/document/d/1/preview", FRAME_BODY, host="docs.google.com", background="#345")
    h.service.route("/let-frame-go", _gate(h, frame_go), host="docs.google.com")
    # The service's own project: its sign-in ends by sending the window back with the tokens.
    h.service.route("/auth/v1/authorize", Response.redirect(f"/auth/v1/callback?code={SECRETS['code']}"),
                    host=PROJECT)
    h.service.route("/auth/v1/callback", Response.redirect("https://velnor.app/app" + IN_WINDOW), host=PROJECT)

    app = h.launch()
    win = h.main_window(app)
    home = h.service.wait_report("doc", lambda r: r["top"], timeout=h.timeout(30))
    h.check_equal(home["href"], "https://velnor.app/", "the page the window opened")
    try:
        framed = h.service.wait_report("load", lambda r: "docs.google.com" in r["href"], timeout=h.timeout(30))
        h.check_equal(framed["href"], "https://docs.google.com/document/d/1/preview", "the partner's page in the frame")
    except TimeoutError:
        h.check(False, "the partner's page did not load in its frame")

    def click(ident):
        x, y = POS[ident]
        h.step(f"click {ident}")
        win.click(x + W // 2, y + H // 2)

    def refused(shown, what, since):
        try:
            app.wait_line("^" + re.escape(BLOCKED + shown) + "$", "stdout", h.timeout(15), since=since)
            h.check(True, f"{what}: refused, logged as {shown}")
        except TimeoutError:
            h.check(False, f"{what}: no line {BLOCKED + shown!r}")

    click("content")
    opened = h.browser.wait_url(lambda u: "storage.googleapis.com" in u, timeout=h.timeout(15))
    h.check_equal(opened["url"], CONTENT, "the partner's user content went to the system browser")

    tokens_refused = BLOCKED + "https://velnor.app/app#<hidden>"
    since = len(app.lines)
    click("token-link")
    refused("https://velnor.app/app#<hidden>", "tokens by a link the user clicked", since)
    for what, gate in (("tokens by the service page's own script", script_go),
                       ("tokens by a partner frame's top.location", frame_go)):
        since = len(app.lines)
        h.step(what)
        gate.set()
        refused("https://velnor.app/app#<hidden>", what, since)
    since = len(app.lines)
    click("token-redirect")
    refused("https://velnor.app/app#<hidden>", "tokens by a redirect of the service", since)
    since = len(app.lines)
    click("content-redirect")
    refused("https://storage.googleapis.com/b/redirected.html", "a redirect taking the top to user content", since)
    h.check(any(r.host == "velnor.app" and r.path == "/go-content" for r in h.service.requests),
            "the redirect came from the service")

    click("mail")
    mail = h.browser.wait_url(lambda u: u.startswith("mailto:"), timeout=h.timeout(15))
    h.check_equal(mail["url"], "mailto:someone@example.com?subject=Map", "the mail address, without its attachment")

    since = len(h.service.reports)
    click("ping")
    ping = h.service.wait_report("ping", since=since, timeout=h.timeout(15))
    h.check_equal((ping["href"], ping["doc"]), ("https://velnor.app/", home["doc"]),
                  "after every refusal the window shows the document it opened")
    h.check_equal([r.data for r in h.service.reports if r.kind in ("app", "frame-refused")], [],
                  "the application's page never loaded with tokens, and the frame's script was not stopped")
    h.check_equal([t for _, _, t in app.lines if t == tokens_refused], [tokens_refused] * 4,
                  "the four refusals of tokens")

    h.step("an in-window sign-in through the service's own project")
    click("sign-in")
    try:
        landed = h.service.wait_report("app", timeout=h.timeout(20))
        h.check_equal((landed["href"], landed["hash"]), ("https://velnor.app/app" + IN_WINDOW, IN_WINDOW),
                      "the window signed in by the project's redirect")
    except TimeoutError:
        h.check(False, "the in-window sign-in did not reach the application")
    visited = [r.url.split("?")[0] for r in h.service.requests if r.host == PROJECT]
    h.check_equal(visited, [f"https://{PROJECT}/auth/v1/authorize", f"https://{PROJECT}/auth/v1/callback"],
                  "the window went through the project's sign-in")
    h.check_equal([u["url"] for u in h.browser.urls() if PROJECT in u["url"]], [],
                  "the project's sign-in stayed in the window")

    output = app.stdout + app.stderr
    for name, secret in list(SECRETS.items()) + [("signature", "sig-in-link-91")]:
        h.check(secret not in output, f"the program's output shows no {name} ({secret})")
    win.close()
    h.check_equal(app.wait_exit(h.timeout(15)), 0, "exit status after closing the window")
