"""The page-to-host command bridge seen from pages: what the service's own pages may call, what
every other page (and frame) is refused, the scopes of the opener and shell services, and what
link clicks do."""
import collections
import json

from harness import Response, scenario

SERVICE = "https://velnor.app"
PAGE = "/deep/page?x"                # the service's page under test: not the root, with a query

# Runs the calls of its configuration one after another once the page has loaded, then
# `new Notification(...)` if asked, reports everything as one "probe" report and, if the
# configuration names one, goes on to the next address (or tries the web's own window calls). A call that gets no answer at all
# (no call primitive, no relay) is reported as such instead of hanging the probe.
PROBE_JS = """
(async () => {
  const cfg = %s;
  const settle = (promise) => new Promise((resolve) => {
    const timer = setTimeout(() => resolve({ ok: false, error: 'no answer within 5 s' }), 5000);
    promise.then((value) => { clearTimeout(timer); resolve({ ok: true, value }); },
                 (e) => { clearTimeout(timer); resolve({ ok: false, error: String((e && e.message) || e) }); });
  });
  await new Promise((r) => (document.readyState === 'complete' ? r() : addEventListener('load', r)));
  const results = [];
  for (const [cmd, args] of cfg.calls) {
    let call;
    try {
      call = window.__VELNOR_INTERNALS__.invoke(cmd, args);
    } catch (e) {
      call = Promise.reject(new Error('no call primitive: ' + e));
    }
    results.push(Object.assign({ cmd, args }, await settle(call)));
  }
  let notification = null;
  if (cfg.notification) {
    notification = await new Promise((resolve) => {
      const timer = setTimeout(() => resolve('no event within 5 s'), 5000);
      try {
        const n = new Notification(cfg.notification.title, { body: cfg.notification.body });
        n.onshow = () => { clearTimeout(timer); resolve('show'); };
        n.onerror = () => { clearTimeout(timer); resolve('error'); };
      } catch (e) {
        clearTimeout(timer);
        resolve('threw ' + e);
      }
    });
  }
  await harness.report('probe', { name: cfg.name, results, notification });
  if (cfg.webWindowCalls) {
    // The web's own ways to the window, which a page must not have either.
    window.resizeTo(640, 480);
    window.moveTo(0, 0);
    window.close();
  }
  if (cfg.next) location.href = cfg.next;
})();
"""


def probe_page(name: str, calls, notification=None, next_url=None, extra: str = "",
               web_window_calls: bool = False) -> str:
    config = {"name": name, "calls": calls, "notification": notification, "next": next_url,
              "webWindowCalls": web_window_calls}
    return (f"<main><h1>{name}</h1>{extra}</main>"
            f"<script>{PROBE_JS % json.dumps(config)}</script>")


def probes(h, names, since=0, timeout=30) -> dict:
    """The probe reports of `names`, by name, waiting for each."""
    found = {}
    for name in names:
        try:
            found[name] = h.service.wait_report("probe", lambda r, n=name: r["name"] == n,
                                                since=since, timeout=h.timeout(timeout))
        except TimeoutError:
            h.check(False, f"the probe {name!r} reported its calls")
    return found


def check_outcomes(h, report, expected: dict):
    """`expected`: command -> True (answered) or False (refused as not allowed), in call order."""
    name = report["name"]
    seen = [(r["cmd"], r["ok"]) for r in report["results"]]
    h.check_equal(seen, list(expected.items()), f"{name}: calls answered (True) or refused (False)")
    for r in report["results"]:
        if not r["ok"] and not expected.get(r["cmd"], True):
            h.check_equal(r["error"], f"command {r['cmd']} not allowed", f"{name}: refusal of {r['cmd']}")


def client_size(h, win, page: str) -> tuple[int, int]:
    """The window's client area once its size has settled. The X server knows it; a Wayland
    compositor knows the window with GTK's title bar on top, so there the height is the one the
    page at `page` found for its viewport, and the window must be that and a title bar tall."""
    width, height = win.wait_size()
    if not h.wayland:
        return width, height
    load = h.service.wait_report("load", lambda r: r["href"] == page, timeout=h.timeout(30))
    h.check(load["height"] < height < load["height"] + 100,
            f"the window ({height} tall) is the page's viewport ({load['height']}) and a title bar")
    return width, load["height"]


def notify_calls(h, since=0):
    return [c for c in h.notifications.calls()[since:] if c["method"] == "Notify"]


def browser_urls(h, since=0):
    return [o["url"] for o in h.browser.urls()[since:]]


def settle_browser(h, marker: str, since: int):
    """Waits for `marker`, opened after everything else, to reach the browser. Each address is
    a launch of its own: the earlier ones were started before it, so a stray one would normally
    be recorded by then too (not guaranteed; a late one still shows in the artifacts)."""
    try:
        h.browser.wait_url(lambda u: u == marker, since=since, timeout=h.timeout(15))
    except TimeoutError:
        h.check(False, f"the browser was given the closing marker {marker}")


# Calls the service's own page may make, and what each answers.
GRANTED = [
    ("window.inner_size", {}),
    ("window.title", {}),
    ("notification.notify", {"title": "Velnor says", "body": "from the service page"}),
    ("opener.open_url", {"url": "https://velnor.app/opened/by-opener?from=deep"}),
    ("shell.open", {"path": "https://velnor.app/opened/by-shell"}),
]
# Calls outside the grant, with the arguments they would need if they were granted.
NOT_GRANTED = [
    ("window.set_title", {"title": "Hijacked"}),
    ("window.set_size", {"width": 640, "height": 480}),
    ("window.close", {}),
    ("window.create", {"label": "second", "url": "https://velnor.app/second-window"}),
    ("webview.create", {"label": "second", "url": "https://velnor.app/second-webview"}),
    ("shell.execute", {"program": "sh", "args": ["-c", "echo ran > \"$HOME/executed\""]}),
    ("opener.open_path", {"path": "/etc/passwd"}),
]
# (address, opened by opener.open_url, opened by shell.open)
SCOPE_EDGES = [
    ("https://", True, False),
    ("https://ab", True, True),
    ("https://a", True, False),
    ("http://ab", True, True),
    ("mailto:a", True, False),
    ("tel:12", True, True),
    ("file:///etc/passwd", False, False),
    ("javascript:alert(1)", False, False),
    ("velnor-evil://x", False, False),
]
# Notifications whose icon names something, and the icon the notification server is handed:
# the theme's icons and the page's own site's images pass, anything else is left out and the
# notification shown without it.
ICON_CALLS = [
    ("Theme icon", "dialog-information", "dialog-information"),
    ("Own image", "https://velnor.app/icons/due.png", "https://velnor.app/icons/due.png"),
    ("Local file", "file:///etc/passwd", ""),
    ("Local path", "/home/user/.ssh/id_rsa", ""),
    ("Other site", "https://evil.example/track.png", ""),
]
FRAME_CALLS = [
    ("window.inner_size", {}),
    ("notification.notify", {"title": "FRAME", "body": "from a frame"}),
    ("opener.open_url", {"url": "https://velnor.app/opened/by-frame-opener"}),
    ("shell.open", {"path": "https://velnor.app/opened/by-frame-shell"}),
]


@scenario(timeout=150, wayland=True)
def bridge_grant(h):
    """What a service page may call, what it may not, frames of either origin, and the scopes.

    A service page (any path) may read the window, notify and open links; it may not retitle,
    resize or close the window, create windows or web views, run programs or open paths. A frame
    of another origin is refused, a frame of the service's own origin is not, unless it is
    sandboxed (its origin is then opaque, whatever its address). The opener's URL
    scope and the shell's open pattern decide at their edges what reaches the browser."""
    own_frame = "https://velnor.app/frames/own"
    other_frame = "https://accounts.google.com/frame"
    sandboxed_frame = "https://velnor.app/frames/sandboxed"
    scope_calls = [c for address, _, _ in SCOPE_EDGES
                   for c in (("opener.open_url", {"url": address}), ("shell.open", {"path": address}))]
    marker = "https://velnor.app/opened/last"
    calls = [list(c) for c in GRANTED + NOT_GRANTED + scope_calls
             + [("opener.open_url", {"url": marker})]
             + [("notification.notify", {"title": title, "body": "icon", "icon": icon})
                for title, icon, _ in ICON_CALLS]]
    frames = (f"<iframe src='{own_frame}' width=300 height=120></iframe>"
              f"<iframe src='{other_frame}' width=300 height=120></iframe>"
              f"<iframe src='{sandboxed_frame}' sandbox='allow-scripts' width=300 height=120></iframe>")
    h.service.route("/", Response.redirect(PAGE), host="velnor.app", port=443)
    h.service.page("/deep/page", probe_page(
        "service page", calls, {"title": "Web notification", "body": "via new Notification"},
        extra=frames, web_window_calls=True), host="velnor.app", port=443)
    h.service.page("/frames/own", probe_page("own frame", FRAME_CALLS), host="velnor.app")
    h.service.page("/frame", probe_page("other frame", FRAME_CALLS), host="accounts.google.com")
    h.service.page("/frames/sandboxed", probe_page("sandboxed frame", FRAME_CALLS), host="velnor.app")

    app = h.launch()
    win = h.main_window(app)
    found = probes(h, ["service page", "own frame", "other frame", "sandboxed frame"])
    settle_browser(h, marker, 0)
    h.require("service page" in found, "the service page ran its probe")
    page = found["service page"]
    h.check_equal(page["href"], SERVICE + PAGE, "address of the page under test")
    results = page["results"]

    # What the page was allowed to do, and that it happened.
    expected = {cmd: True for cmd, _ in GRANTED} | {cmd: False for cmd, _ in NOT_GRANTED}
    check_outcomes(h, {"name": "service page", "results": results[:len(expected)]}, expected)
    by_cmd = {r["cmd"]: r for r in results[:len(expected)]}
    size = client_size(h, win, SERVICE + PAGE)
    h.check_equal(by_cmd["window.inner_size"].get("value"), {"width": size[0], "height": size[1]},
                  "window.inner_size against the window's client area")
    h.check_equal(by_cmd["window.title"].get("value"), "Velnor", "window.title")
    h.check_equal(page["notification"], "show", "new Notification(...) fired show")

    shown = [(c["app_name"], c["summary"], c["body"]) for c in notify_calls(h)]
    h.check_equal(collections.Counter(shown), collections.Counter([
        ("Velnor", "Velnor says", "from the service page"),
        ("Velnor", "Web notification", "via new Notification"),
        ("Velnor", "FRAME", "from a frame"),            # the own-origin frame's; not the other's
    ] + [("Velnor", title, "icon") for title, _, _ in ICON_CALLS]),
        "notifications received by the notification server")
    icons = {c["summary"]: c["app_icon"] for c in notify_calls(h)}
    for title, icon, handed in ICON_CALLS:
        h.check_equal(icons.get(title), handed, f"icon handed to the notification server for {icon}")

    # The refused calls changed nothing, nor did the page's window.resizeTo() and window.close().
    h.check_equal(win.title(), "Velnor", "window title after window.set_title was refused")
    h.check_equal(client_size(h, win, SERVICE + PAGE), (1200, 800), "client size after window.set_size was "
                  "refused and window.resizeTo() was called")
    h.check(app.running and win.exists(), "the program and its window are still there after "
            "window.close was refused and window.close() was called")
    windows = h.display.find_windows(pid=app.pid)
    h.check_equal(len(windows), 1, "visible windows of the program after window.create and "
                  "webview.create were refused")
    h.check(not (h.home / "executed").exists(), "shell.execute ran nothing")
    asked = [r.path for r in h.service.requests if r.path.startswith("/second-")]
    h.check_equal(asked, [], "pages requested for refused windows or web views")

    # The opener's scope and the shell's open pattern at their edges.
    edge_results = results[len(expected):len(expected) + len(scope_calls)]
    for (address, by_opener, by_shell), (o, s) in zip(SCOPE_EDGES, zip(edge_results[::2], edge_results[1::2])):
        h.check_equal((o["ok"], s["ok"]), (by_opener, by_shell),
                      f"{address!r} opened by (opener.open_url, shell.open)")
        for r in (o, s):
            if not r["ok"]:
                h.check(r["error"] != f"command {r['cmd']} not allowed",
                        f"{r['cmd']}({address!r}) was refused by its scope, not the grant: {r['error']}")
    h.check_equal(results[-1]["ok"], True, "the closing marker was opened")

    # Everything the browser was given: the page's own, the own frame's, the scope edges' and the
    # marker; nothing from the other frame, from refused calls or from out-of-scope addresses.
    opened = [a["url"] for _, a in GRANTED if "url" in a] + [a["path"] for c, a in GRANTED if c == "shell.open"]
    opened += ["https://velnor.app/opened/by-frame-opener", "https://velnor.app/opened/by-frame-shell"]
    opened += [address for address, o, _ in SCOPE_EDGES if o] + [address for address, _, s in SCOPE_EDGES if s]
    opened.append(marker)
    h.check_equal(collections.Counter(browser_urls(h)), collections.Counter(opened),
                  "URLs given to the default browser")

    # Frames: each is judged by its own address.
    if "own frame" in found:
        check_outcomes(h, found["own frame"], {cmd: True for cmd, _ in FRAME_CALLS})
    if "other frame" in found:
        h.check_equal(found["other frame"]["href"], other_frame, "address of the other origin's frame")
        check_outcomes(h, found["other frame"], {cmd: False for cmd, _ in FRAME_CALLS})
    if "sandboxed frame" in found:
        h.check_equal(found["sandboxed frame"]["href"], sandboxed_frame, "address of the sandboxed frame")
        check_outcomes(h, found["sandboxed frame"], {cmd: False for cmd, _ in FRAME_CALLS})

    h.check(not any("Blocked navigation" in line for _, _, line in app.lines),
            "no navigation was blocked")
    h.close_window(app, win, "exit status")


# Pages that are not the application's own: the sign-in partner, a subdomain, the service domain
# over http and on another port. Each is loaded in the main window in turn.
REMOTE_PAGES = [
    ("accounts.google.com", None, "https://accounts.google.com/signin/v2?flow=x"),
    ("sub.velnor.app", None, "https://sub.velnor.app/"),
    ("velnor.app", 80, "http://velnor.app/"),
    ("velnor.app", 8443, "https://velnor.app:8443/"),
]
REMOTE_CALLS = [
    ("window.inner_size", {}),
    ("window.title", {}),
    ("notification.notify", {"title": "REMOTE", "body": "must not show"}),
    ("notification.is_permission_granted", {}),
    ("opener.open_url", {"url": "https://velnor.app/opened/by-remote"}),
    ("shell.open", {"path": "https://velnor.app/opened/by-remote-shell"}),
    ("window.set_title", {"title": "Hijacked"}),
]


@scenario(timeout=150)
def bridge_remote_pages(h):
    """Pages of other origins in the main window: every call is refused.

    The sign-in host, a subdomain, the service domain over http and on another port: every call
    is refused, notifications and opener included; the service's own page after them is answered."""
    chain = [address for _, _, address in REMOTE_PAGES] + [SERVICE + "/back/home"]
    h.service.route("/", Response.redirect(chain[0]), host="velnor.app", port=443)
    for (host, port, address), next_url in zip(REMOTE_PAGES, chain[1:]):
        path = "/" + address.split("/", 3)[3].split("?")[0]
        h.service.page(path, probe_page(address, [list(c) for c in REMOTE_CALLS],
                                        {"title": "REMOTE", "body": "new Notification"}, next_url),
                       host=host, port=port)
    control = [("notification.notify", {"title": "Back home", "body": "own page"}),
               ("opener.open_url", {"url": "https://velnor.app/opened/from-home"})]
    h.service.page("/back/home", probe_page("home", [list(c) for c in control]),
                   host="velnor.app", port=443)

    app = h.launch()
    win = h.main_window(app)
    found = probes(h, [address for _, _, address in REMOTE_PAGES] + ["home"], timeout=45)
    for _, _, address in REMOTE_PAGES:
        if address not in found:
            continue
        report = found[address]
        h.check_equal(report["href"], address, "address of the remote page")
        check_outcomes(h, report, {cmd: False for cmd, _ in REMOTE_CALLS})
        h.check_equal(report["notification"], "error", f"{address}: new Notification(...) fired error")
    if "home" in found:
        check_outcomes(h, found["home"], {cmd: True for cmd, _ in control})
    settle_browser(h, "https://velnor.app/opened/from-home", 0)
    h.check_equal([c["summary"] for c in notify_calls(h)], ["Back home"],
                  "notifications received (only the service page's)")
    h.check_equal(browser_urls(h), ["https://velnor.app/opened/from-home"],
                  "URLs given to the default browser (only the service page's)")
    h.check_equal(win.title(), "Velnor", "window title")
    h.check(not any("Blocked navigation" in line for _, _, line in app.lines),
            "no navigation was blocked on the way")
    win.close()
    h.check_equal(app.wait_exit(h.timeout(15)), 0, "exit status")


# Links on a service page, clicked through the X server: (id, attributes, modifiers,
# what the browser is given or None, whether a page script cancels the click).
LINKS = [
    # The shell's handler takes it and its pattern refuses it: it opens nowhere, and the
    # opener's handler, whose scope would admit it, does not step in. Clicked first, so that a
    # wrongly opened address shows up in place of the next link's.
    ("blank-mailto-short", "target=_blank href='mailto:a'", (), None, True),
    ("blank-https", "target=_blank href='https://www.google.com/search?q=velnor'", (),
     "https://www.google.com/search?q=velnor", True),
    ("ctrl-https", "href='https://velnor.app/ordinary/target'", ("ctrl",),
     "https://velnor.app/ordinary/target", True),
    ("blank-ftp", "target=_blank href='ftp://evil.example/file.txt'", (), None, False),
]

CLICKS_JS = """
addEventListener('click', (event) => {
  const link = event.target.closest && event.target.closest('a');
  harness.report('click', { id: link ? link.id : null, cancelled: event.defaultPrevented,
                            ctrl: event.ctrlKey, button: event.button });
});
addEventListener('load', () => {
  const rects = {};
  for (const a of document.querySelectorAll('a')) {
    const r = a.getBoundingClientRect();
    rects[a.id] = { x: r.left + r.width / 2, y: r.top + r.height / 2 };
  }
  harness.report('rects', { rects });
});
"""


@scenario(timeout=150)
def bridge_link_clicks(h):
    """Real clicks on links: which go to the default browser, which stay with the web view.

    A "_blank" https link goes to the shell service, a Ctrl-click on an ordinary one to the opener,
    a "_blank" mailto link the shell's pattern refuses opens nowhere, and a "_blank" ftp link is
    left to the web view, whose allow-list blocks it. The page stays where it is."""
    links = "".join(f"<p><a id='{i}' {attrs}>{i}</a></p>" for i, attrs, *_ in LINKS)
    h.service.route("/", Response.redirect("/links/page"), host="velnor.app", port=443)
    h.service.page("/links/page", f"<main>{links}</main><script>{CLICKS_JS}</script>",
                   host="velnor.app", port=443)
    app = h.launch()
    win = h.main_window(app)
    rects = h.service.wait_report("rects", timeout=h.timeout(30))["rects"]
    h.service.wait_report("load", timeout=h.timeout(10))  # sent alongside, may arrive after
    loads = len([r for r in h.service.reports if r.kind == "load"])

    for link_id, _, modifiers, opened, cancelled in LINKS:
        what = f"click on {link_id}" + (f" with {'+'.join(modifiers)}" if modifiers else "")
        h.step(what)
        reports, urls = len(h.service.reports), len(h.browser.urls())
        win.click(round(rects[link_id]["x"]), round(rects[link_id]["y"]), modifiers=modifiers)
        try:
            click = h.service.wait_report("click", since=reports, timeout=h.timeout(10))
        except TimeoutError:
            h.check(False, f"{what}: the page saw the click")
            continue
        h.check_equal((click["id"], click["cancelled"], click["ctrl"]),
                      (link_id, cancelled, bool(modifiers)),
                      f"{what}: (link, cancelled by a page script, Ctrl held)")
        if opened is not None:
            try:
                got = h.browser.wait_url(since=urls, timeout=h.timeout(10))["url"]
            except TimeoutError:
                got = None
            h.check_equal(got, opened, f"{what}: URL given to the default browser")
        elif link_id == "blank-ftp":
            try:
                app.wait_line(r"^\[Velnor\] Blocked navigation to: ftp://evil\.example/file\.txt$",
                              "stdout", timeout=h.timeout(10))
            except TimeoutError as e:
                h.check(False, f"{what}: {e}")
        else:
            # Nothing to wait for: a later click's URL would show up behind it, checked below.
            pass

    # Everything the browser got, in the end: exactly the two links that should open.
    h.check_equal(browser_urls(h), [opened for *_, opened, _ in LINKS if opened],
                  "URLs given to the default browser by all clicks")
    h.check_equal([r.path for r in h.service.requests if r.path.startswith("/ordinary/")], [],
                  "the web view did not follow the Ctrl-clicked link")
    h.check_equal(len([r for r in h.service.reports if r.kind == "load"]), loads,
                  "no page loaded in the main window after the clicks")
    h.check_equal(win.title(), "Velnor", "window title")
    win.close()
    h.check_equal(app.wait_exit(h.timeout(15)), 0, "exit status")
