"""Velnor as a desktop program people keep open: one copy per session, its own identity on the
desktop, and the window's size and state kept between runs."""
import json
import os
import signal
import statistics
import time

from harness import scenario

STATE_FILE = ("com.velnor.app", "window.json")
DEFAULT_SIZE = (1200, 800)


def _state_path(h):
    return h.home / ".local/state" / STATE_FILE[0] / STATE_FILE[1]


def _velnor_windows(h):
    return h.display.find_windows("^Velnor$")


@scenario(timeout=240, wayland=True)
def single_instance(h):
    """A second launch hands over to the running copy, which comes forward, and ends with 0
    having started nothing; a copy that was killed does not block the next; without a session
    bus the program runs alone and says so. (On Wayland the window is neither minimised nor seen
    to come forward: that needs input, or the X11 window manager's word.)"""
    first = h.launch()
    win = h.main_window(first)
    first.wait_line(r"listening on port 19543$", "stdout", h.timeout(20))
    h.service.wait_report("load", timeout=h.timeout(30))

    handovers = []
    x11 = h.on_x11("minimising the window before each later launch, and its coming forward")
    for i in range(5):
        if x11:
            h.display.x("xdotool", "windowminimize", "--sync", win.hex)
            h.check("_NET_WM_STATE_HIDDEN" in win.wait_wm_state("_NET_WM_STATE_HIDDEN", timeout=h.timeout(5)),
                    f"launch {i + 2}: the window is minimised first")
        requests = len(h.service.requests)
        second = h.launch()
        status = second.wait_exit(h.timeout(20))
        handovers.append(time.monotonic() - second.started)
        h.check_equal(status, 0, f"launch {i + 2}: exit status of the later launch")
        h.check_equal([t for _, _, t in second.lines if t.strip()], [],
                      f"launch {i + 2}: what the later launch printed (no callback server)")
        if x11:
            try:
                h.display.x("xdotool", "search", "--sync", "--limit", "1", "--name", "^Velnor$")
                state = win.wait_wm_state("_NET_WM_STATE_HIDDEN", present=False, timeout=h.timeout(10))
                h.check("_NET_WM_STATE_HIDDEN" not in state,
                        f"launch {i + 2}: the first window is no longer minimised ({state})")
                active = h.display.x("xdotool", "getactivewindow", check=False).strip()
                h.check_equal(active, str(win.id), f"launch {i + 2}: the active window is the first one")
            except TimeoutError as e:
                h.check(False, f"launch {i + 2}: {e}")
        h.check_equal(len(_velnor_windows(h)), 1, f"launch {i + 2}: Velnor windows on the screen")
        h.check_equal(len([r for r in h.service.requests[requests:] if r.path == "/"]), 0,
                      f"launch {i + 2}: pages loaded for it")
    h.figure("second_launch_hand_over_ms", round(statistics.median(handovers) * 1000), "ms (median of 5)")

    h.step("the first copy is killed; the next launch runs as the first")
    os.kill(first.pid, signal.SIGKILL)
    first.wait_exit(h.timeout(10))
    again = h.launch()
    h.main_window(again)
    h.check(again.running, "a launch after a killed copy runs")
    again.wait_line(r"listening on port 19543$", "stdout", h.timeout(20))
    h.close_window(again, h.display.find_windows("^Velnor$")[0], "its exit status after closing its window")

    h.step("no session bus")
    alone = h.launch(env=h.env(DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent"))
    line = alone.wait_line(r"^\[Velnor\] No session bus, so no check for another running copy: .+$",
                           "stderr", h.timeout(20))
    h.check(line is not None, "the program says it runs without the one-copy check")
    win = h.main_window(alone)
    h.close_window(alone, win, "exit status without a session bus")


@scenario(timeout=240)
def window_state(h):
    """The window comes back at the size it was closed at, and maximised if it was; the first start
    (no state file yet) says nothing; a corrupt or unwritable state file gives the default window
    and one line, never a crash."""
    def run(what, action=None, env=None):
        h.step(what)
        app = h.launch(env=env)
        win = h.main_window(app)
        size = win.wait_size()
        state = win.wm_state()
        if action:
            action(win)
        win.close()
        h.check_equal(app.wait_exit(h.timeout(15)), 0, f"{what}: exit status")
        return app, size, state

    first, size, _ = run("first start: no state yet", lambda w: (w.resize(1000, 700), w.wait_size()))
    h.check_equal(size, DEFAULT_SIZE, "the first window's size")
    # No state file yet is the normal first start: nothing to say of it.
    h.check(not any("Window state" in t for _, _, t in first.lines), "the first start says nothing of a state")
    saved = json.loads(_state_path(h).read_text())
    h.check_equal((saved["width"], saved["height"], saved["maximized"], saved["zoom"]), (1000, 700, False, 1.0),
                  "what the state file holds after a resize")

    def maximise(w):
        w.maximize()
        w.wait_wm_state("_NET_WM_STATE_MAXIMIZED_VERT", timeout=h.timeout(5))

    _, size, _ = run("second start: the size it was closed at", maximise)
    h.check_equal(size, (1000, 700), "the window's size when it comes back")
    app, _, state = run("third start: closed maximised, it comes back maximised",
                        lambda w: w.maximize(False))
    h.check("_NET_WM_STATE_MAXIMIZED_VERT" in state, f"the window is maximised again ({state})")
    h.check(not any("Window state" in t for _, _, t in app.lines), "no state line when all is well")

    _state_path(h).write_text('{"width": 1000, "hei')
    app, size, _ = run("a corrupt state file")
    h.check_equal(size, DEFAULT_SIZE, "the window's size with a corrupt state file")
    lines = [t for _, _, t in app.lines if "Window state" in t]
    h.check(len(lines) == 1 and "not JSON" in lines[0], f"one line says why ({lines})")
    h.check_equal(json.loads(_state_path(h).read_text())["width"], DEFAULT_SIZE[0],
                  "a good state file replaced the corrupt one")

    blocked = h.scratch / "blocked"
    blocked.write_text("a file where the state folder should be")
    app, size, _ = run("an unwritable state folder", lambda w: (w.resize(900, 650), w.wait_size()),
                       env=h.env(XDG_STATE_HOME=blocked))
    h.check_equal(size, DEFAULT_SIZE, "the window's size when its state cannot be read")
    h.check(any("Window state not saved" in t for _, _, t in app.lines),
            "the program says the state could not be saved")


@scenario(timeout=120, wayland=True)
def notification_click(h):
    """A click on a desktop notification brings the window forward and reaches the page's
    onclick; notifications carry the launcher's desktop entry. (On Wayland the window is neither
    minimised nor seen to come forward: that needs input, or the X11 window manager's word.)"""
    h.service.page("/", "<main>notifications</main><script>"
                   "addEventListener('load', () => {"
                   "  const n = new Notification('Velnor', {body: 'Review the roadmap'});"
                   "  n.onclick = (e) => harness.report('clicked', {title: e.target.title});"
                   "});</script>")
    app = h.launch()
    win = h.main_window(app)
    shown = h.notifications.wait(lambda c: c.get("summary") == "Velnor", timeout=h.timeout(30))
    h.check_equal(shown["hints"].get("desktop-entry"), "com.velnor.app", "the desktop-entry hint")
    h.check("default" in shown["actions"][::2], f"the notification has a default action ({shown['actions']})")

    x11 = h.on_x11("minimising the window before the click, and its coming forward after it")
    if x11:
        h.display.x("xdotool", "windowminimize", "--sync", win.hex)
        h.require("_NET_WM_STATE_HIDDEN" in win.wait_wm_state("_NET_WM_STATE_HIDDEN", timeout=h.timeout(5)),
                  "the window is minimised before the click")
    h.notifications.click(shown["id"], h.env())
    clicked = h.service.wait_report("clicked", timeout=h.timeout(15))
    h.check_equal(clicked["title"], "Velnor", "the notification whose onclick ran")
    if x11:
        state = win.wait_wm_state("_NET_WM_STATE_HIDDEN", present=False, timeout=h.timeout(10))
        h.check("_NET_WM_STATE_HIDDEN" not in state, f"the window came forward ({state})")
        h.check_equal(h.display.x("xdotool", "getactivewindow", check=False).strip(), str(win.id),
                      "the active window")
    h.check_equal(len([r for r in h.service.reports if r.kind == "clicked"]), 1, "onclick calls")
    h.close_window(app, win, "exit status")
