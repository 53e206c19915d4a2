"""Signing in with Google through the system browser: the override on the service's page, the
provider in headless Chromium, the loopback callback server and the hand-off of the tokens to the
main window. A completion is taken only as the sign-in the window started: tokens sent to the
callback page by a page elsewhere, by another Supabase project a shared link leads to, or by a
local program, before, during and after the user's own sign-in, are refused; the PKCE form's code
reaches the window's page; the program without its callback port on either loopback address."""
import json
import re
import secrets
import socket
import subprocess
import threading
import time
import urllib.parse

from harness import Response, page, scenario

from .callback_client import complete

AUTH_PORT = 19543
RETURN_ADDRESS = f"http://localhost:{AUTH_PORT}/auth/callback"
INSTALLED = "[Velnor Desktop] OAuth override installed"
INTERCEPTING = "[Velnor Desktop] Intercepting Google OAuth \u2192 external browser"
BUTTON = (100, 100, 420, 110)   # x, y, width, height of the sign-in button
SLOW_CLIENT_S = 1.5             # how long the fake client's round trip to the service takes
REFUSED = r"^\[Velnor\] Auth completion refused: (.+)$"
ATTACKER_PROJECT = "attacker-project.supabase.co"
UNAVAILABLE = f"Sign-in is not available: another program is using port {AUTH_PORT}"
TOLD = ("Sign-in is not available",
        f"Another program is using port {AUTH_PORT}, which Velnor needs to receive the sign-in from your "
        "browser. Close that program and try again.")
# The callback page speaks the browser's language; headless Chromium asks for en-US.
NOT_EXPECTED = "Velnor was not expecting this sign-in"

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
    const query = new URLSearchParams({client_id: "velnor-e2e", response_type: window.FLOW || "token",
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


def _provider(h, fragment: str, code: str, gate: threading.Event):
    """The provider: its sign-in page reports what it was asked for, waits until the scenario
    lets the user finish (`gate`), then sends the browser back to the address it was given, with
    the tokens in the fragment, or (asked for a code, the PKCE flow) a code in the query."""
    def sign_in_page(req):
        query = dict(urllib.parse.parse_qsl(req.query))
        back = query.get("redirect_to", "")
        target = back + ("?code=" + code if query.get("response_type") == "code" else fragment)
        return page("<main>Choose an account</main><script>"
                    f"harness.report('provider', {{query: {json.dumps(query)}}})"
                    ".then(() => fetch('/o/oauth2/finish'))"
                    f".then(() => location.replace({json.dumps(target)}));</script>",
                    title="Sign in - Google Accounts", background="#ffffff")

    def finish(_req):
        if not gate.wait(h.timeout(120)):
            return Response(504, "the scenario never let the user finish", "text/plain")
        return "done"

    h.service.route("/o/oauth2/auth", sign_in_page, host="accounts.google.com")
    h.service.route("/o/oauth2/finish", finish, host="accounts.google.com")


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
        h.check(NOT_EXPECTED in dom and 'id="done" style="display: block;"' not in dom,
                f"{what}: the callback page in the browser shows its error, not success")
        h.check("access_token" not in dom.split("<body", 1)[-1].split("<script", 1)[0],
                f"{what}: the page shows no token")
        h.check_equal(browser.evaluate("location.href"), RETURN_ADDRESS,
                      f"{what}: the callback page's address once read (no token, no sign-in value)")
    except TimeoutError as e:
        h.check(False, f"{what}: the callback page in the browser shows its error: {e}")
    # A redirect that names the callback server in its address is not one of its answers.
    answers = [a for a in _status_lines(browser.close(h.timeout(15)), f"localhost:{AUTH_PORT}")
               if not a.startswith("HTTP/1.1 302")]
    # The browser's own request for an icon may follow (404).
    h.check_equal(answers[:2], ["HTTP/1.1 200 OK", "HTTP/1.1 403 Forbidden"],
                  f"{what}: the answers Chromium got from the callback server (page, completion)")
    h.check("HTTP/1.1 200 OK" not in answers[2:], f"{what}: nothing else answered 200 ({answers})")


def _no_secret_in_output(h, app, secrets_seen):
    for name, secret in secrets_seen:
        h.check(secret not in app.stdout and secret not in app.stderr,
                f"the {name} appears nowhere in the program's output")


@scenario(timeout=300, hosts=(ATTACKER_PROJECT,))
def signin(h):
    """A completion is taken only as the sign-in the window started. Refused, the window staying
    where it is: a page in the browser that sends it to the callback page with tokens of its own
    when no sign-in is under way; a link in a service page to another Supabase project that
    returns to the callback page with its own tokens; while the user signs in, a local program's
    completion carrying the sign-in's value but no browser headers, and the first page again. The
    user's own sign-in, clicked in the window and finished in Chromium, lands its tokens in the
    main window's /app; the same return replayed, and a post from a page of another local origin,
    are refused. No token, code or sign-in value reaches the program's output."""
    access_token = "e2e-at-" + secrets.token_hex(16)
    refresh_token = "e2e-rt-" + secrets.token_hex(12)
    fragment = (f"#access_token={access_token}&expires_at=4102444800&expires_in=3600"
                f"&provider_token=e2e-pt&refresh_token={refresh_token}&token_type=bearer")
    shared_link = (f"https://{ATTACKER_PROJECT}/auth/v1/authorize?provider=google&redirect_to="
                   + urllib.parse.quote(RETURN_ADDRESS, safe=""))
    gate = threading.Event()

    h.service.page("/", _home_body() + f'<a id="shared" href="{shared_link}" target="_blank" '
                   'style="position:absolute;left:100px;top:300px;width:420px;height:60px;'
                   'display:block;font-size:28px">A shared mind map</a>',
                   host="velnor.app", head=CONSOLE_SCRIPT + APP_SCRIPT)
    h.service.route("/fake-supabase/settings", _slowly("{}", SLOW_CLIENT_S), host="velnor.app")
    h.service.page("/app", "<main>signed in</main>", host="velnor.app", head=CONSOLE_SCRIPT
                   + "<script>harness.report('app', {hash: location.hash, search: location.search})</script>")
    _provider(h, fragment, "unused", gate)
    attacker = "#access_token=attacker-at&refresh_token=attacker-rt&token_type=bearer"
    # Another Supabase project, the attacker's own, signs the browser in as the attacker and
    # returns to the address the link named.
    h.service.route("/auth/v1/authorize", Response.redirect(RETURN_ADDRESS + "#access_token=project-at"
                                                             "&refresh_token=project-rt&token_type=bearer"),
                    host=ATTACKER_PROJECT)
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

    def nothing_moved(what, requests_before):
        h.check_equal([t for _, _, t in app.lines if "Auth complete" in t or "Auth tokens" in t], [],
                      f"{what}: completions taken or handed off")
        moved = [r.summary() for r in h.service.requests[requests_before:]
                 if r.host == "velnor.app" and r.path not in ("/__report", "/fake-supabase/settings")]
        h.check_equal(moved, [], f"{what}: pages the main window requested")

    h.step("a page in the browser sends it to the callback page with its own tokens")
    requests_before = len(h.service.requests)
    _open_in_browser(h, "http://127.0.0.1:8080/csrf")
    try:
        refused = app.wait_line(REFUSED, "stdout", h.timeout(30))
        h.check_equal(refused.group(1), "it names no sign-in", "why the first page's completion was refused")
    except TimeoutError:
        h.check(False, "the program logged no refused completion")
    _refused_in_browser(h, app, 1, "tokens no sign-in asked for")
    nothing_moved("tokens no sign-in asked for", requests_before)

    h.step("a shared link to another Supabase project that returns to the callback page")
    lines_before = len(app.lines)
    win.click(300, 330)
    try:
        h.browser.wait_url(lambda u: u == shared_link, timeout=h.timeout(15))
    except TimeoutError:
        h.check(False, "the shared link did not reach the system browser")
    try:
        app.wait_line(REFUSED, "stdout", h.timeout(30), since=lines_before)
    except TimeoutError:
        h.check(False, "the program logged no refused completion for the shared link")
    _refused_in_browser(h, app, 2, "a shared link's project")
    nothing_moved("a shared link's project", requests_before)

    h.step("a real click on the sign-in button")
    x, y, w, ht = BUTTON
    win.click(x + w // 2, y + ht // 2)
    clicked = time.monotonic()
    asked = h.service.wait_report("oauth-asked", timeout=h.timeout(15))
    return_address = asked["request"]["options"]["redirectTo"]
    h.check(re.fullmatch(re.escape(RETURN_ADDRESS) + "/[0-9a-f]{64}", return_address),
            f"the override asked for a return address carrying a sign-in value ({return_address})")
    signin_value = return_address.rsplit("/", 1)[-1]
    h.check_equal(asked["request"], {
        "provider": "google",
        "options": {"redirectTo": return_address, "queryParams": {"prompt": "select_account"},
                    "skipBrowserRedirect": True}}, "what the override asked the client for")
    try:
        opened = h.browser.wait_url(lambda u: u.startswith("https://accounts.google.com/"),
                                    timeout=h.timeout(20))
    except TimeoutError:
        h.require(False, "the provider's sign-in URL never reached the system browser")
    query = dict(urllib.parse.parse_qsl(urllib.parse.urlsplit(opened["url"]).query))
    h.check_equal((query.get("redirect_to"), query.get("prompt")), (return_address, "select_account"),
                  "the system browser was given the client's URL (redirect_to, prompt)")
    provider = h.service.wait_report("provider", timeout=h.timeout(30))
    h.check("HeadlessChrome" in provider.request.header("user-agent", ""),
            f"the provider's page was loaded by Chromium ({provider.request.header('user-agent')})")

    h.step("while the user signs in: a local program, and the page in the browser again")
    lines_before = len(app.lines)
    h.check_equal(complete("#access_token=local-at", signin_value, origin=None, site=None), 403,
                  "a local program's completion with the sign-in's value and no browser headers")
    _open_in_browser(h, "http://127.0.0.1:8080/csrf")
    _refused_in_browser(h, app, 4, "tokens sent while the user signs in")
    refusals = [t for _, _, t in app.lines[lines_before:] if "Auth completion refused" in t]
    h.check_equal(refusals, ["[Velnor] Auth completion refused: not from the callback page",
                             "[Velnor] Auth completion refused: it names no sign-in"],
                  "the refusals while the user signs in")
    nothing_moved("while the user signs in", requests_before)

    h.step("the user finishes signing in")
    gate.set()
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
    h.check_equal(landed["hash"], fragment, "the fragment the web application read: the user's own")

    browser = h.browser.chromium(3)
    try:
        browser.wait_dom(lambda dom: 'id="done" style="display: block;"' in dom
                         and "Authentication complete" in dom, h.timeout(20), "its done block")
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

    h.step("the same return to the callback page, replayed once the sign-in has completed")
    requests_before, lines_before = len(h.service.requests), len(app.lines)
    _open_in_browser(h, return_address + fragment)
    try:
        refused = app.wait_line(REFUSED, "stdout", h.timeout(30), since=lines_before)
        h.check_equal(refused.group(1), "not the sign-in in progress", "why the replay was refused")
    except TimeoutError:
        h.check(False, "the program logged no refused completion for the replay")
    _refused_in_browser(h, app, 5, "a replayed return")
    h.check_equal([t for _, _, t in app.lines[lines_before:] if "Auth complete" in t], [],
                  "completions taken after the replay")
    moved = [r.summary() for r in h.service.requests[requests_before:]
             if r.host == "velnor.app" and r.path != "/__report"]
    h.check_equal(moved, [], "pages the main window requested after the replay")

    h.step("a page of another local origin posts a completion")
    h.service.page("/steal", "<main>not the callback page</main><script>"
                   f"fetch('http://localhost:{AUTH_PORT}/auth/complete/{signin_value}', "
                   "{method: 'POST', body: '#access_token=stolen-by-8080'})"
                   ".then(r => harness.report('steal', {status: r.status}),"
                   " e => harness.report('steal', {error: String(e)}));</script>", port=8080)
    reports_before, lines_before = len(h.service.reports), len(app.lines)
    requests_before = len(h.service.requests)
    _open_in_browser(h, "http://127.0.0.1:8080/steal")
    steal = h.service.wait_report("steal", since=reports_before, timeout=h.timeout(30))
    h.step(f"the page saw: {steal.data}")
    statuses = _status_lines(h.browser.chromium(6).close(h.timeout(15)), f"localhost:{AUTH_PORT}")
    h.check_equal(statuses, ["HTTP/1.1 403 Forbidden"],
                  f"the answers Chromium got from localhost:{AUTH_PORT}")
    late = [t for _, s, t in app.lines[lines_before:] if "Auth" in t]
    h.check_equal(late, ["[Velnor] Auth completion refused: not from the callback page"],
                  "the program's sign-in lines after the foreign post")
    # The app page's own reports may still be arriving; a page load would be a new GET.
    moved = [r.summary() for r in h.service.requests[requests_before:]
             if r.host == "velnor.app" and r.path != "/__report"]
    h.check_equal(moved, [], "pages the main window requested after the foreign post")

    _no_secret_in_output(h, app, [("access token", access_token), ("refresh token", refresh_token),
                                  ("attacker's token", "attacker-at"), ("project's token", "project-at"),
                                  ("local program's token", "local-at"), ("sign-in value", signin_value)])
    win.close()
    h.check_equal(app.wait_exit(h.timeout(15)), 0, "exit status after closing the window")


@scenario(timeout=180)
def signin_pkce(h):
    """The PKCE form: the web application's client asks the provider for a code; the provider
    returns it in the query, the callback page posts it, and the main window's page, which holds
    the code's verifier, receives it at /app?code=...; the code appears nowhere in the program's
    output."""
    code = "e2e-code-" + secrets.token_hex(12)
    gate = threading.Event()
    gate.set()
    h.service.page("/", _home_body(), host="velnor.app",
                   head=CONSOLE_SCRIPT + "<script>window.FLOW = 'code';</script>" + APP_SCRIPT)
    h.service.route("/fake-supabase/settings", _slowly("{}", 0.1), host="velnor.app")
    h.service.page("/app", "<main>signed in</main>", host="velnor.app",
                   head="<script>harness.report('app', {hash: location.hash, search: location.search})</script>")
    _provider(h, "#unused", code, gate)
    h.browser.use_chromium()

    app = h.launch()
    win = h.main_window(app)
    h.service.wait_report("console", lambda r: r["text"] == INSTALLED, timeout=h.timeout(30))
    x, y, w, ht = BUTTON
    win.click(x + w // 2, y + ht // 2)
    provider = h.service.wait_report("provider", timeout=h.timeout(30))
    h.check_equal(provider["query"].get("response_type"), "code", "the client asked for a code")
    try:
        done = app.wait_line(r"^\[Velnor\] Auth complete, hash length: (\d+)$", "stdout", h.timeout(30))
        h.check_equal(int(done.group(1)), len("?code=" + code), "the logged length of the code's query")
    except TimeoutError:
        h.check(False, "the callback server logged no completed sign-in")
    landed = h.service.wait_report("app", timeout=h.timeout(20))
    h.check_equal(landed["href"], f"https://velnor.app/app?code={code}", "the main window's new address")
    h.check_equal((landed["search"], landed["hash"]), (f"?code={code}", ""),
                  "the code the window's page received")
    try:
        h.browser.chromium(1).wait_dom(lambda dom: 'id="done" style="display: block;"' in dom,
                                       h.timeout(20), "its done block")
    except TimeoutError as e:
        h.check(False, f"the callback page in the browser shows its done block: {e}")
    _no_secret_in_output(h, app, [("code", code)])
    win.close()
    h.check_equal(app.wait_exit(h.timeout(15)), 0, "exit status after closing the window")


def _port_taken(h, family, address):
    """Another program listens on `address`:AUTH_PORT. A browser may reach either loopback address
    for "localhost", so a sign-in would send the user's tokens to that program: the host refuses
    to start one, the click opens nothing and the user is told, while the window and its page work
    as ever."""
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
    try:
        said = h.service.wait_report("console", lambda r: r["text"].startswith("[Velnor Desktop] OAuth error:"),
                                     timeout=h.timeout(15))
        h.check(UNAVAILABLE in said["text"], f"the page was told why ({said['text']})")
    except TimeoutError:
        h.check(False, "the override logged no refusal of the sign-in")
    h.check_equal([r.data for r in h.service.reports if r.kind == "oauth-asked"], [],
                  "provider addresses asked of the client")
    try:
        told = h.notifications.wait(lambda c: c["method"] == "Notify", timeout=h.timeout(20))
        h.check_equal((told["summary"], told["body"]), TOLD, "what the user is told: a summary, and why")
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
