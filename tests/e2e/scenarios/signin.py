"""Signing in with Google through the system browser: the override on the service's page, the
provider in headless Chromium, the loopback callback server and the hand-off of the tokens to the
main window; the callback page sent tokens that no sign-in asked for, before and after the real
one, refused; pages of other local origins refused; the program without its callback port on
either loopback address."""
import json
import re
import secrets
import socket
import subprocess
import time
import urllib.parse

from harness import page, scenario

AUTH_PORT = 19543
RETURN_ADDRESS = f"http://localhost:{AUTH_PORT}/auth/callback"
INSTALLED = "[Velnor Desktop] OAuth override installed"
INTERCEPTING = "[Velnor Desktop] Intercepting Google OAuth \u2192 external browser"
BUTTON = (100, 100, 420, 110)   # x, y, width, height of the sign-in button
SLOW_CLIENT_S = 1.5             # how long the fake client's round trip to the service takes
REFUSED = r"^\[Velnor\] Auth completion refused: no sign-in in progress$"
UNAVAILABLE = f"Sign-in is not available: another program is using port {AUTH_PORT}"
NOT_EXPECTED = "Velnor no esperaba este inicio de sesi\u00f3n"

# The page reports every console message, so what the override writes can be counted.
CONSOLE_SCRIPT = """<script>
for (const level of ["log", "error"]) {
  const original = console[level].bind(console);
  console[level] = function (...args) {
    const text = args.map(a => a && a.message ? a.message : String(a)).join(" ");
    harness.report("console", {level: level, text: text});
    original(...args);
  };
}
</script>"""

# The stand-in for the web application's sign-in: a Supabase-like client that appears only after
# the page has loaded (as a module would), held in a top-level `let`, and the page's own
# signInWithGoogle, which must not run in the desktop program. The fake client takes a slow round
# trip to the service before answering, so the answer comes well after the click's own event has
# ended.
APP_SCRIPT = """<script>
let supabaseClient;
function signInWithGoogle() { harness.report("original-signin", {}); }
setTimeout(function () {
  supabaseClient = { auth: { signInWithOAuth: async function (request) {
    harness.report("oauth-asked", {request: request});
    await fetch("/fake-supabase/settings").then(r => r.text());
    const query = new URLSearchParams({client_id: "velnor-e2e", response_type: "token",
                                       redirect_to: request.options.redirectTo,
                                       prompt: request.options.queryParams.prompt});
    return {data: {provider: request.provider,
                   url: "https://accounts.google.com/o/oauth2/auth?" + query}, error: null};
  } } };
}, 700);
</script>"""


def _home_body():
    x, y, w, ht = BUTTON
    return (f'<button id="google" onclick="signInWithGoogle()" style="position:absolute;left:{x}px;'
            f'top:{y}px;width:{w}px;height:{ht}px;font-size:28px">Sign in with Google</button>')


def _slowly(answer, seconds):
    def handler(_req):
        time.sleep(seconds)
        return answer
    return handler


def _provider_page(fragment):
    """The provider's sign-in page: it reports what it was asked for, then sends the browser
    back to the address it was given, with the tokens in the fragment."""
    def handler(req):
        query = dict(urllib.parse.parse_qsl(req.query))
        target = query.get("redirect_to", "") + fragment
        return page("<main>Choose an account</main><script>"
                    f"harness.report('provider', {{query: {json.dumps(query)}}})"
                    f".then(() => location.replace({json.dumps(target)}));</script>",
                    title="Sign in - Google Accounts", background="#ffffff")
    return handler


def _open_in_browser(h, url):
    """Hands `url` to the desktop's default browser, as any program would."""
    subprocess.run([str(h.browser.state / "open-url"), url], env=h.env(), check=True,
                   timeout=h.timeout(20))


def _status_lines(netlog, host_port):
    """The status lines of the answers Chromium read from `host_port` (e.g. "localhost:19543")."""
    sources = {e["source"]["id"] for e in netlog.get("events", [])
               if host_port in json.dumps(e.get("params", {}))}
    found = []
    for e in netlog.get("events", []):
        headers = e.get("params", {}).get("headers")
        if e["source"]["id"] in sources and isinstance(headers, list) and headers \
                and str(headers[0]).startswith("HTTP/"):
            found.append(headers[0])
    return found


def _refused_in_browser(h, app, n, what):
    """The n-th page Chromium opened reached the callback page, whose completion was refused:
    the page shows its error, has taken the tokens out of its address, and the program logged
    the refusal; then Chromium is closed."""
    browser = h.browser.chromium(n)
    try:
        dom = browser.wait_dom(lambda d: 'id="error" style="display: block;"' in d,
                               h.timeout(20), "its error block")
        h.check(NOT_EXPECTED in dom and 'id="done" style="display:none"' in dom,
                f"{what}: the callback page in the browser shows its error, not success")
        h.check("access_token" not in dom.split("<body", 1)[-1].split("<script", 1)[0],
                f"{what}: the page shows no token")
        h.check_equal(browser.evaluate("location.href"), RETURN_ADDRESS,
                      f"{what}: the callback page's address once read")
    except TimeoutError as e:
        h.check(False, f"{what}: the callback page in the browser shows its error: {e}")
    answers = _status_lines(browser.close(h.timeout(15)), f"localhost:{AUTH_PORT}")
    # The browser's own request for an icon may follow (404).
    h.check_equal(answers[:2], ["HTTP/1.1 200 OK", "HTTP/1.1 403 Forbidden"],
                  f"{what}: the answers Chromium got from the callback server (page, completion)")
    h.check("HTTP/1.1 200 OK" not in answers[2:], f"{what}: nothing else answered 200 ({answers})")


@scenario(timeout=300)
def signin(h):
    """A page in the browser that sends it to the callback page with tokens of its own, no
    sign-in started, gets 403: the callback page shows its error and the window stays. A real
    click on "Sign in with Google" opens the provider in the system browser; its return to the
    loopback server lands the same tokens in the main window's /app; the same return replayed
    afterwards is refused; a page on another local port gets 403 and moves nothing."""
    access_token = "e2e-at-" + secrets.token_hex(16)
    refresh_token = "e2e-rt-" + secrets.token_hex(12)
    fragment = (f"#access_token={access_token}&expires_at=4102444800&expires_in=3600"
                f"&provider_token=e2e-pt&refresh_token={refresh_token}&token_type=bearer")

    h.service.page("/", _home_body(), host="velnor.app", head=CONSOLE_SCRIPT + APP_SCRIPT)
    h.service.route("/fake-supabase/settings", _slowly("{}", SLOW_CLIENT_S), host="velnor.app")
    h.service.page("/app", "<main>signed in</main>", host="velnor.app", head=CONSOLE_SCRIPT
                   + "<script>harness.report('app', {hash: location.hash})</script>")
    h.service.route("/o/oauth2/auth", _provider_page(fragment), host="accounts.google.com")
    attacker = "#access_token=attacker-at&refresh_token=attacker-rt&token_type=bearer"
    h.service.listen(8080, tls=False)
    h.service.page("/csrf", "<main>a page elsewhere</main><script>"
                   f"location.replace({json.dumps(RETURN_ADDRESS + attacker)})</script>", port=8080)
    h.browser.use_chromium()

    app = h.launch()
    win = h.main_window(app)
    app.wait_line(rf"^\[Velnor\] Auth callback server listening on port {AUTH_PORT}$", "stdout",
                  h.timeout(30))
    h.service.wait_report("load", timeout=h.timeout(30))
    h.service.wait_report("console", lambda r: r["text"] == INSTALLED, timeout=h.timeout(20))

    h.step("a page in the browser sends it to the callback page with its own tokens")
    requests_before = len(h.service.requests)
    _open_in_browser(h, "http://127.0.0.1:8080/csrf")
    try:
        app.wait_line(REFUSED, "stdout", h.timeout(30))
    except TimeoutError:
        h.check(False, "the program logged no refused completion")
    _refused_in_browser(h, app, 1, "tokens no sign-in asked for")
    h.check_equal([t for _, _, t in app.lines if "Auth complete" in t or "Auth tokens" in t], [],
                  "completions taken or handed off")
    moved = [r.summary() for r in h.service.requests[requests_before:]
             if r.host == "velnor.app" and r.path != "/__report"]
    h.check_equal(moved, [], "pages the main window requested")

    h.step("a real click on the sign-in button")
    x, y, w, ht = BUTTON
    win.click(x + w // 2, y + ht // 2)
    clicked = time.monotonic()
    asked = h.service.wait_report("oauth-asked", timeout=h.timeout(15))
    h.check_equal(asked["request"], {
        "provider": "google",
        "options": {"redirectTo": RETURN_ADDRESS, "queryParams": {"prompt": "select_account"},
                    "skipBrowserRedirect": True}}, "what the override asked the client for")

    try:
        opened = h.browser.wait_url(lambda u: u.startswith("https://accounts.google.com/"),
                                    timeout=h.timeout(20))
    except TimeoutError:
        h.require(False, "the provider's sign-in URL never reached the system browser")
    query = dict(urllib.parse.parse_qsl(urllib.parse.urlsplit(opened["url"]).query))
    h.check_equal((query.get("redirect_to"), query.get("prompt")), (RETURN_ADDRESS, "select_account"),
                  "the system browser was given the client's URL (redirect_to, prompt)")

    provider = h.service.wait_report("provider", timeout=h.timeout(30))
    h.check("HeadlessChrome" in provider.request.header("user-agent", ""),
            f"the provider's page was loaded by Chromium ({provider.request.header('user-agent')})")

    try:
        done = app.wait_line(r"^\[Velnor\] Auth complete, hash length: (\d+)$", "stdout", h.timeout(30))
        h.check_equal(int(done.group(1)), len(fragment.encode()), "the logged length of the fragment")
    except TimeoutError:
        h.check(False, "the callback server logged no completed sign-in")
    try:
        app.wait_line(r"^\[Velnor\] Auth tokens received, injecting into WebView$", "stdout",
                      h.timeout(15))
    except TimeoutError:
        h.check(False, "the hand-off logged nothing")
    landed = h.service.wait_report("app", timeout=h.timeout(20))
    h.figure("click_to_tokens_in_app_ms", round((landed.time - clicked) * 1000), "ms")
    h.check_equal(landed["href"], "https://velnor.app/app" + fragment, "the main window's new address")
    h.check_equal(landed["hash"], fragment, "the fragment the web application read")

    browser = h.browser.chromium(2)
    try:
        browser.wait_dom(lambda dom: 'id="done" style="display: block;"' in dom
                         and "Autenticación completada" in dom, h.timeout(20), "its done block")
        h.check_equal(browser.evaluate("location.href"), RETURN_ADDRESS,
                      "the callback page's address once the tokens are read")
    except TimeoutError as e:
        h.check(False, f"the callback page in the browser shows its done block: {e}")
    answers = _status_lines(browser.close(h.timeout(15)), f"localhost:{AUTH_PORT}")
    h.check(answers.count("HTTP/1.1 200 OK") >= 2,
            f"the browser got the callback page and the completion's answer ({answers})")

    consoles = [r["text"] for r in h.service.reports
                if r.kind == "console" and r["href"] == "https://velnor.app/"]
    h.check_equal(consoles.count(INSTALLED), 1, "override installed messages in the page")
    h.check_equal(consoles.count(INTERCEPTING), 1, "interception messages in the page")
    h.check_equal([r.data for r in h.service.reports if r.kind == "original-signin"], [],
                  "calls of the page's own signInWithGoogle")
    for name, token in (("access", access_token), ("refresh", refresh_token)):
        h.check(token not in app.stdout and token not in app.stderr,
                f"the {name} token appears nowhere in the program's output")

    h.step("the same return to the callback page, replayed once the sign-in has completed")
    requests_before, lines_before = len(h.service.requests), len(app.lines)
    _open_in_browser(h, RETURN_ADDRESS + fragment)
    try:
        app.wait_line(REFUSED, "stdout", h.timeout(30))
    except TimeoutError:
        h.check(False, "the program logged no refused completion for the replay")
    _refused_in_browser(h, app, 3, "a replayed return")
    h.check_equal([t for _, _, t in app.lines[lines_before:] if "Auth complete" in t], [],
                  "completions taken after the replay")
    moved = [r.summary() for r in h.service.requests[requests_before:]
             if r.host == "velnor.app" and r.path != "/__report"]
    h.check_equal(moved, [], "pages the main window requested after the replay")

    h.step("a page of another local origin posts a completion")
    h.service.page("/steal", "<main>not the callback page</main><script>"
                   f"fetch('http://localhost:{AUTH_PORT}/auth/complete', "
                   "{method: 'POST', body: '#access_token=stolen-by-8080'})"
                   ".then(r => harness.report('steal', {status: r.status}),"
                   " e => harness.report('steal', {error: String(e)}));</script>", port=8080)
    reports_before, lines_before = len(h.service.reports), len(app.lines)
    requests_before = len(h.service.requests)
    _open_in_browser(h, "http://127.0.0.1:8080/steal")
    steal = h.service.wait_report("steal", since=reports_before, timeout=h.timeout(30))
    h.step(f"the page saw: {steal.data}")
    statuses = _status_lines(h.browser.chromium(4).close(h.timeout(15)), f"localhost:{AUTH_PORT}")
    h.check_equal(statuses, ["HTTP/1.1 403 Forbidden"],
                  f"the answers Chromium got from localhost:{AUTH_PORT}")
    late = [t for _, s, t in app.lines[lines_before:] if "Auth" in t]
    h.check_equal(late, [], "the program's sign-in lines after the foreign post")
    # The app page's own reports may still be arriving; a page load would be a new GET.
    moved = [r.summary() for r in h.service.requests[requests_before:]
             if r.host == "velnor.app" and r.path != "/__report"]
    h.check_equal(moved, [], "pages the main window requested after the foreign post")

    win.close()
    h.check_equal(app.wait_exit(h.timeout(15)), 0, "exit status after closing the window")


def _port_taken(h, family, address):
    """Another program listens on `address`:AUTH_PORT. A browser may reach either loopback address
    for "localhost", so a sign-in would send the user's tokens to that program: the click opens
    nothing and the user is told, while the window and its page work as ever."""
    holder = socket.socket(family, socket.SOCK_STREAM)
    holder.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    holder.bind((address, AUTH_PORT))
    holder.listen()
    help_link = ('<a href="https://velnor.app/help" target="_blank" style="position:absolute;'
                 'left:100px;top:300px;width:300px;height:60px;display:block;font-size:28px">'
                 'Help</a>')
    h.service.page("/", _home_body() + help_link, host="velnor.app",
                   head=CONSOLE_SCRIPT + APP_SCRIPT)

    app = h.launch()
    failed = app.wait_line(r"^\[Velnor\] Failed to start auth server: (.*)$", "stderr", h.timeout(30))
    where = f"[{address}]" if family == socket.AF_INET6 else address
    h.check(failed.group(1).startswith(f"{where}:{AUTH_PORT}: ") and
            len(failed.group(1)) > len(f"{where}:{AUTH_PORT}: "),
            f"the failure names the address and says why ({failed.group(1)!r})")
    win = h.main_window(app)
    load = h.service.wait_report("load", timeout=h.timeout(30))
    h.check_equal(load["href"], "https://velnor.app/", "the page the window loaded")
    h.service.wait_report("console", lambda r: r["text"] == INSTALLED, timeout=h.timeout(20))
    h.check(not any("listening" in t for _, _, t in app.lines),
            "no listening message from the callback server")

    h.step("a click on the sign-in button")
    x, y, w, ht = BUTTON
    win.click(x + w // 2, y + ht // 2)
    h.service.wait_report("oauth-asked", timeout=h.timeout(15))
    try:
        told = h.notifications.wait(lambda c: c["method"] == "Notify", timeout=h.timeout(20))
        h.check_equal(told["summary"], UNAVAILABLE, "what the user is told")
    except TimeoutError:
        h.check(False, "the user was told nothing")
    time.sleep(h.timeout(2))  # the provider's address, were it given, would be there by now
    h.check_equal([u["url"] for u in h.browser.urls()], [], "addresses given to the browser")

    # The rest of the window works: another address still opens in the browser.
    win.click(250, 330)
    try:
        h.browser.wait_url(lambda u: u == "https://velnor.app/help", timeout=h.timeout(15))
    except TimeoutError:
        h.check(False, "a link to the service's help page opened nothing in the browser")
    win.close()
    h.check_equal(app.wait_exit(h.timeout(15)), 0, "exit status after closing the window")
    holder.close()


@scenario(timeout=120)
def signin_port_taken(h):
    """Another program holds 127.0.0.1:19543: the failure is logged on standard error, the
    sign-in click opens nothing and tells the user why, the window and its page work all the
    same, and closing it ends the program with status 0."""
    _port_taken(h, socket.AF_INET, "127.0.0.1")


@scenario(timeout=120)
def signin_port_taken_ipv6(h):
    """Another program listens on [::1]:19543 (127.0.0.1:19543 free): as with 127.0.0.1 taken."""
    _port_taken(h, socket.AF_INET6, "::1")
