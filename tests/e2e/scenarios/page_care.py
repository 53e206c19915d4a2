"""What the window does around its page: a web process that dies, the keys of a desktop window.
(The unreachable service is faults.service_unreachable; links to the outside are in navigation.)"""
import os
import pathlib
import re
import signal
import subprocess
import time

from harness import sandbox, scenario

CRASH_RELOAD = r"^\[Velnor\] The page's web process crashed; loading https://velnor\.app/ again$"
STOPPED = r"^\[Velnor\] The page's web process crashed again; showing the page-stopped page for https://velnor\.app/$"


def kill_web_processes(h, app) -> list[int]:
    pids = list(sandbox.web_processes(app.pid))
    h.require(pids, "the program has a web process to kill")
    for p in pids:
        os.kill(p, signal.SIGKILL)
    h.step(f"killed web process(es) {pids}")
    return pids


@scenario(timeout=180)
def web_process_killed(h):
    """Killing the web process brings the service page back by itself, three times in a minute;
    the fourth time the program's own "page stopped" page shows, and its Reload button loads the
    service page again."""
    h.service.page("/", "<p>the service page</p>")
    app = h.launch()
    win = h.main_window(app)
    h.service.wait_report("load", timeout=h.timeout(30))

    for n in range(3):
        since = len(h.service.reports)
        lines = sum(1 for _, _, t in app.lines if re.match(CRASH_RELOAD, t))
        kill_web_processes(h, app)
        load = h.service.wait_report("load", since=since, timeout=h.timeout(30))
        h.check_equal(load["href"], "https://velnor.app/", f"after kill {n + 1}: the page loaded again")
        h.check_equal(app.wait_count(re.compile(CRASH_RELOAD), lines + 1, h.timeout(10)), lines + 1,
                      f"after kill {n + 1}: one console line")

    since = len(h.service.reports)
    kill_web_processes(h, app)
    app.wait_line(STOPPED, "stdout", timeout=h.timeout(20))
    time.sleep(h.timeout(2))  # the page is local: let it paint before the screenshot
    win.screenshot(h.artifact("page-stopped.png"))
    h.check_equal(len(h.service.reports[since:]), 0, "the fourth time, the service page was not loaded")

    h.step("the user presses Reload (the button has the focus)")
    win.key("Return")
    load = h.service.wait_report("load", since=since, timeout=h.timeout(30))
    h.check_equal(load["href"], "https://velnor.app/", "Reload loaded the service page")
    h.require(app.running, "the program runs on")
    win.close()
    h.check_equal(app.wait_exit(h.timeout(15)), 0, "exit status after closing the window")


# The page reports its layout width on every resize (a page zoom changes it) and the zoom keys it
# sees; it keeps Ctrl+minus for itself.
ZOOM_PAGE = """<p>zoom</p><script>
addEventListener("resize", () => harness.report("width", {w: innerWidth}));
addEventListener("keydown", (e) => {
  if (!e.ctrlKey) return;
  harness.report("key", {key: e.key});
  if (e.key === "-") e.preventDefault();
});
</script>"""


@scenario(timeout=150)
def zoom_keys(h):
    """Ctrl+plus zooms in and Ctrl+0 back to 100%; a page that prevents Ctrl+minus keeps the key
    and the zoom stays."""
    h.service.page("/", ZOOM_PAGE)
    app = h.launch()
    win = h.main_window(app)
    h.service.wait_report("load", timeout=h.timeout(30))

    def press(key):
        since = len(h.service.reports)
        win.key(key)
        return since

    def width_after(key, what):
        since = press(key)
        r = h.service.wait_report("width", since=since, timeout=h.timeout(15))
        h.step(f"{what}: layout width {r['w']}")
        return r["w"]

    w_in = width_after("ctrl+plus", "Ctrl+plus")
    w_reset = width_after("ctrl+0", "Ctrl+0")
    h.check(w_in < w_reset, f"Ctrl+plus made the layout narrower ({w_in} < {w_reset})")
    h.check(abs(w_reset / w_in - 1.1) < 0.02, f"one zoom step is 110% ({w_reset}/{w_in})")

    since = press("ctrl+minus")
    h.service.wait_report("key", lambda r: r["key"] == "-", since=since, timeout=h.timeout(15))
    w_after = width_after("ctrl+plus", "Ctrl+plus after the page kept Ctrl+minus")
    h.check_equal(w_after, w_in, "Ctrl+minus kept by the page did not zoom (Ctrl+plus is again 110%)")
    h.check(not any(r.kind == "width" and r["w"] > w_reset for r in h.service.reports),
            "the page was never zoomed out")
    win.close()
    h.check_equal(app.wait_exit(h.timeout(15)), 0, "exit status after closing the window")


@scenario(timeout=180)
def page_not_answering(h):
    """A page that stops answering for 10 s gets the window's own question, wait or reload, with
    one console line; Reload stops its web process and loads the page again."""
    h.service.page("/", '<a id="hang" href="#" onclick="for (;;) {}" style="position:absolute;left:40px;'
                        'top:30px;width:340px;height:64px;background:#fff;color:#000">hang</a>')
    app = h.launch()
    win = h.main_window(app)
    h.service.wait_report("load", timeout=h.timeout(30))
    h.step("the page hangs")
    since = len(h.service.reports)
    win.click(200, 60)
    app.wait_line(r"^\[Velnor\] The page has not answered for 10 s; asking to wait or reload$", "stdout",
                  timeout=h.timeout(60))
    time.sleep(0.5)
    win.screenshot(h.artifact("page-not-responding.png"))
    h.step("the user presses Reload, the right-hand button of the question")
    win.click(win.geometry().width - 40, 22)
    app.wait_line(r"^\[Velnor\] The page's web process was stopped to reload it; loading https://velnor\.app/ again$",
                  "stdout", timeout=h.timeout(20))
    load = h.service.wait_report("load", since=since, timeout=h.timeout(30))
    h.check_equal(load["href"], "https://velnor.app/", "the page loaded again")
    h.check_equal(sum(1 for _, _, t in app.lines if "has not answered" in t), 1, "one console line")
    win.close()
    h.check_equal(app.wait_exit(h.timeout(15)), 0, "exit status after closing the window")


CLIP_LINK = """
<a id="clip" href="#" style="position:absolute;left:40px;top:30px;width:340px;height:64px;background:#fff;color:#000"
   onclick="navigator.clipboard.readText().then(t => harness.report('clip', {text: t}),
            e => harness.report('clip', {error: String(e)})); return false">read the clipboard</a>"""

PERMISSION_PAGE = CLIP_LINK + """
<a id="geo" href="#" style="position:absolute;left:420px;top:30px;width:340px;height:64px;background:#fff;color:#000"
   onclick="navigator.geolocation.getCurrentPosition(p => harness.report('geo', {allowed: true}),
            e => harness.report('geo', {error: e.code})); return false">where am I</a>
<a id="partner" href="https://accounts.google.com/" style="position:absolute;left:40px;top:120px;width:340px;
   height:64px;background:#fff;color:#000">partner page</a>
<a id="framed" href="/framed" style="position:absolute;left:420px;top:120px;width:340px;
   height:64px;background:#fff;color:#000">a page with a partner's frame</a>
"""

# A service page showing a partner's frame; both may try to read the clipboard.
FRAME_TOP = 220
FRAMED_PAGE = CLIP_LINK + f"""
<a id="home" href="/" style="position:absolute;left:420px;top:30px;width:340px;height:64px;background:#fff;color:#000">
   back home</a>
<iframe src="https://accounts.google.com/frame" style="position:absolute;left:0;top:{FRAME_TOP}px;width:800px;
   height:120px;border:0"></iframe>
"""

# Owns the X clipboard with a text of its own, as another program would.
CLIPBOARD_OWNER = """
import sys, gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk, Gdk
Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).set_text(sys.argv[1], -1)
print("owned", flush=True)
Gtk.main()
"""


@scenario(timeout=150)
def permission_requests(h):
    """The service's page reads the clipboard after a click without a prompt; its request for the
    location is refused without a prompt, with a console line. A partner's frame in a service page
    may not read the clipboard after a click in it, and while it is there neither may the page
    around it (the request does not say which frame made it); a partner's page may not either."""
    h.service.page("/", PERMISSION_PAGE)
    h.service.page("/", PERMISSION_PAGE, host="accounts.google.com")
    h.service.page("/framed", FRAMED_PAGE)
    h.service.page("/frame", CLIP_LINK, host="accounts.google.com")
    owner = subprocess.Popen(["/usr/bin/python3", "-c", CLIPBOARD_OWNER, "copied elsewhere"], env=h.env(),
                             stdout=subprocess.PIPE, text=True)
    try:
        h.require(owner.stdout.readline().strip() == "owned", "the clipboard holds the other program's text")
        app = h.launch()
        win = h.main_window(app)
        h.service.wait_report("load", timeout=h.timeout(30))
        win.click(200, 60)
        clip = h.service.wait_report("clip", timeout=h.timeout(15))
        h.check_equal(clip.get("text"), "copied elsewhere", "the clipboard read by the service's page")
        win.click(590, 60)
        geo = h.service.wait_report("geo", timeout=h.timeout(15))
        h.check_equal(geo.get("error"), 1, "the location request was denied (PERMISSION_DENIED)")
        app.wait_line(r"^\[Velnor\] Refused a permission request \(location\) from https://velnor\.app/$", "stdout",
                      timeout=h.timeout(10))
        h.check_equal(len(h.display.find_windows(None, app.pid)), 1, "no other window (no prompt) opened")

        h.step("a partner's frame in a service page may not read the clipboard, nor the page around it")
        since = len(h.service.reports)
        win.click(590, 150)
        h.service.wait_report("load", lambda r: r["href"] == "https://accounts.google.com/frame", since=since,
                              timeout=h.timeout(15))
        h.service.wait_report("load", lambda r: r["href"] == "https://velnor.app/framed", since=since,
                              timeout=h.timeout(15))
        refused = (r"^\[Velnor\] Refused a permission request \(clipboard\) from https://velnor\.app/framed: the page "
                   r"shows a frame of https://accounts\.google\.com, so the frame that asked cannot be told$")
        for where, (x, y) in (("https://accounts.google.com/frame", (200, FRAME_TOP + 60)),
                              ("https://velnor.app/framed", (200, 60))):
            lines = app.wait_count(re.compile(refused), 0)
            win.click(x, y)
            clip = h.service.wait_report("clip", lambda r, where=where: r["href"] == where, since=since,
                                         timeout=h.timeout(15))
            h.check("text" not in clip.data, f"{where} read nothing: {clip.data}")
            h.check_equal(app.wait_count(re.compile(refused), lines + 1, timeout=h.timeout(10)), lines + 1,
                          f"one console line for the read in {where}")
        h.step("back on a page without other frames, the service's page reads the clipboard again")
        since = len(h.service.reports)
        win.click(590, 60)
        h.service.wait_report("load", lambda r: r["href"] == "https://velnor.app/", since=since, timeout=h.timeout(15))
        win.click(200, 60)
        clip = h.service.wait_report("clip", since=since, timeout=h.timeout(15))
        h.check_equal(clip.get("text"), "copied elsewhere", "the clipboard read by the service's page again")

        h.step("the same page on a partner's site may not read the clipboard")
        since = len(h.service.reports)
        win.click(200, 150)
        load = h.service.wait_report("load", since=since, timeout=h.timeout(15))
        h.check_equal(load["href"], "https://accounts.google.com/", "the partner's page loaded")
        win.click(200, 60)
        clip = h.service.wait_report("clip", since=since, timeout=h.timeout(15))
        h.check("text" not in clip.data, f"the partner's page read nothing: {clip.data}")
        app.wait_line(r"^\[Velnor\] Refused a permission request \(clipboard\) from https://accounts\.google\.com/$",
                      "stdout", timeout=h.timeout(10))
        win.close()
        h.check_equal(app.wait_exit(h.timeout(15)), 0, "exit status after closing the window")
    finally:
        owner.kill()
        owner.wait()


SCHEME_PAGE = """<p>colours</p><script>
const dark = matchMedia("(prefers-color-scheme: dark)");
addEventListener("load", () => harness.report("scheme", {dark: dark.matches}));
dark.addEventListener("change", () => harness.report("scheme", {dark: dark.matches}));
</script>"""


@scenario(timeout=150, wayland=True)
def colour_scheme(h):
    """The page's prefers-color-scheme follows the desktop's appearance setting (the settings
    portal): dark when the program starts, light as soon as the desktop changes to light."""
    h.service.page("/", SCHEME_PAGE)
    portal = subprocess.Popen(["/usr/bin/python3", str(pathlib.Path(__file__).parent.parent / "harness" /
                                                       "settings_portal.py"), "1"],
                              env=h.env(), stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        h.require(portal.stdout.readline().strip() == "ready", "the settings portal is on the bus")
        app = h.launch()
        win = h.main_window(app)
        first = h.service.wait_report("scheme", timeout=h.timeout(30))
        if not first["dark"]:  # the portal's answer may arrive just after the first paint
            first = h.service.wait_report("scheme", lambda r: r["dark"], timeout=h.timeout(10))
        h.check(first["dark"], "dark at start, as the desktop prefers")
        since = len(h.service.reports)
        portal.stdin.write("2\n")
        portal.stdin.flush()
        h.require(portal.stdout.readline().strip() == "changed 2", "the desktop changed to light")
        light = h.service.wait_report("scheme", since=since, timeout=h.timeout(15))
        h.check_equal(light["dark"], False, "light after the desktop changed, without a reload")
        h.check_equal(len([r for r in h.service.reports if r.kind == "load"]), 1, "the page was not reloaded")
        h.close_window(app, win)
    finally:
        portal.kill()
        portal.wait()


@scenario(timeout=150)
def window_keys(h):
    """F5 and Ctrl+R reload the page, F11 toggles full screen. (Ctrl+P is not checked here: under
    the harness WebKit's print dialog answers "cancel" at once without showing itself.)"""
    h.service.page("/", "<p>keys</p>")
    app = h.launch()
    win = h.main_window(app)
    h.service.wait_report("load", timeout=h.timeout(30))
    for key in ("F5", "ctrl+r"):
        since = len(h.service.reports)
        win.key(key)
        load = h.service.wait_report("load", since=since, timeout=h.timeout(15))
        h.check_equal(load["href"], "https://velnor.app/", f"{key} reloaded the page")

    def wait_state(full):
        deadline = time.monotonic() + h.timeout(10)
        while ("_NET_WM_STATE_FULLSCREEN" in win.wm_state()) != full:
            if time.monotonic() > deadline:
                return False
            time.sleep(0.1)
        return True

    win.key("F11")
    h.check(wait_state(True), "F11: full screen")
    win.key("F11")
    h.check(wait_state(False), "F11 again: back from full screen")

    h.require(app.running, "the program runs on")
    win.close()
    h.check_equal(app.wait_exit(h.timeout(15)), 0, "exit status after closing the window")


# The page reports its layout width once loaded, the keys it sees and what is selected in it; it
# keeps the first Ctrl+W and the first Ctrl+Q for itself, as a page with a use for them would.
HABITS_PAGE = """<p>Find the word habits here, and habits once more.</p><script>
addEventListener("load", () => harness.report("width", {w: innerWidth}));
const kept = new Set();
addEventListener("keydown", (e) => {
  harness.report("key", {key: e.key.toLowerCase(), ctrl: e.ctrlKey});
  const k = e.key.toLowerCase();
  if (e.ctrlKey && (k === "w" || k === "q") && !kept.has(k)) { kept.add(k); e.preventDefault(); }
});
document.addEventListener("selectionchange",
  () => harness.report("selection", {text: String(document.getSelection())}));
</script>"""


@scenario(timeout=240)
def window_habits(h):
    """Ctrl+F opens the find bar: what is typed goes to it, not the page, and the page's match is
    found and selected; Escape closes it and gives the page the keyboard back. Ctrl+Shift+A shows
    the About window, Escape closes it. A zoom is kept with the window to the next start. Ctrl+W
    and Ctrl+Q go to a page that keeps them; else Ctrl+W closes the window and Ctrl+Q quits, each
    with status 0."""
    h.service.page("/", HABITS_PAGE)
    app = h.launch()
    win = h.main_window(app)
    width = h.service.wait_report("width", timeout=h.timeout(30))["w"]

    h.step("Ctrl+F, then the words to find")
    since = len(h.service.reports)
    win.key("ctrl+f")
    win.type("habits")
    try:
        h.service.wait_report("selection", lambda r: r["text"].lower() == "habits", since=since,
                              timeout=h.timeout(15))
    except TimeoutError:
        h.check(False, "the find bar found the page's word")
    win.screenshot(h.artifact("find-bar.png"))
    typed = [r["key"] for r in h.service.reports[since:] if r.kind == "key" and not r["ctrl"]]
    h.check_equal(typed, [], "keys the page saw while the find bar had them")
    since = len(h.service.reports)
    win.key("Escape")
    win.type("z")
    try:
        h.service.wait_report("key", lambda r: r["key"] == "z", since=since, timeout=h.timeout(15))
    except TimeoutError:
        h.check(False, "after Escape the page has the keyboard again")

    h.step("Ctrl+Shift+A")
    win.key("ctrl+shift+a")
    about = h.display.wait_window("^About Velnor$", pid=app.pid, timeout=h.timeout(15))
    about.screenshot(h.artifact("about.png"))
    about.key("Escape")
    deadline = time.monotonic() + h.timeout(10)
    while about.exists() and time.monotonic() < deadline:
        time.sleep(0.1)
    h.check(not about.exists(), "Escape closed the About window")

    h.step("Ctrl+plus, kept by the page's width; Ctrl+W kept by the page, then closing the window")
    since = len(h.service.reports)
    win.key("ctrl+plus")
    win.key("ctrl+w")
    h.service.wait_report("key", lambda r: r["key"] == "w" and r["ctrl"], since=since, timeout=h.timeout(15))
    h.check(app.running and win.exists(), "a page that keeps Ctrl+W keeps the window")
    win.key("ctrl+w")
    h.check_equal(app.wait_exit(h.timeout(15)), 0, "exit status after Ctrl+W")

    h.step("the next start: its zoom, and Ctrl+Q")
    since = len(h.service.reports)
    app = h.launch()
    win = h.main_window(app)
    zoomed = h.service.wait_report("width", since=since, timeout=h.timeout(30))["w"]
    h.check(abs(width / zoomed - 1.1) < 0.02, f"the page opens zoomed as it was left ({width} / {zoomed})")
    since = len(h.service.reports)
    win.key("ctrl+q")
    h.service.wait_report("key", lambda r: r["key"] == "q" and r["ctrl"], since=since, timeout=h.timeout(15))
    h.check(app.running, "a page that keeps Ctrl+Q keeps the program")
    win.key("ctrl+q")
    h.check_equal(app.wait_exit(h.timeout(15)), 0, "exit status after Ctrl+Q")
