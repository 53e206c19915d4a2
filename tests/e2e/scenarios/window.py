"""The shell stands up: the main window, its first page, closing it, and starting with no display."""
import pathlib
import re

from harness import APP_BACKGROUND, sandbox, scenario

ICON_16 = pathlib.Path(__file__).resolve().parents[3] / "icons" / "16x16.rgba"
SCREEN_W, SCREEN_H = 1920, 1080


@scenario(timeout=120, wayland=True)
def window(h):
    """The main window: title, initial client size, the minimum it holds, larger sizes, maximising,
    and its icon. On Wayland: its title, application id, size and least size as the compositor
    knows them."""
    # On Wayland the program's protocol messages (on its standard error) say the least size it asks.
    app = h.launch(env=h.env(WAYLAND_DEBUG="client") if h.wayland else None)
    win = h.main_window(app)
    h.check_equal(win.title(), "Velnor", "window title")
    if h.wayland:
        _wayland_window(h, app, win)
        return
    h.check_equal(win.wait_size(), (1200, 800), "client size at start")

    # Each way a size can be asked for: by the client's own request, through the window manager,
    # and by a user dragging the frame's corner. The window manager enforces the minimum.
    for how in ("xdotool", "wmctrl", "drag"):
        win.resize(400, 300, how)
        h.check_equal(win.wait_size(), (800, 600), f"client size after shrinking to 400x300 by {how}")
        win.resize(1500, 950, how)
        h.check_equal(win.wait_size(), (1500, 950), f"client size after growing to 1500x950 by {how}")

    win.maximize()
    # The frame is read once the window manager has carried the change out: a maximised window
    # loses its side borders, and a look any sooner can still find them.
    state = win.wait_wm_state("_NET_WM_STATE_MAXIMIZED_VERT", timeout=h.timeout(5))
    size = win.wait_size()
    left, right, top, bottom = win.frame_extents()
    h.check("_NET_WM_STATE_MAXIMIZED_HORZ" in state and "_NET_WM_STATE_MAXIMIZED_VERT" in state,
            f"the window manager reports the window maximised ({sorted(state)})")
    h.check_equal(size[0], SCREEN_W - left - right, "maximised client width (screen less frame)")
    h.check(size[1] > 950, f"maximised client height {size[1]} is above 950")
    win.screenshot(h.artifact("maximised.png"))
    win.maximize(False)
    h.check_equal(win.wait_size(), (1500, 950), "client size after restoring from maximised")

    icons = {(w, ht): px for w, ht, px in win.icons()}
    h.require((16, 16) in icons, f"the window has a 16x16 icon (has {sorted(icons)})")
    rgba = ICON_16.read_bytes()
    expected = [rgba[i + 3] << 24 | rgba[i] << 16 | rgba[i + 1] << 8 | rgba[i + 2]
                for i in range(0, len(rgba), 4)]
    h.check(icons[(16, 16)] == expected, "the window's 16x16 icon is icons/16x16.rgba, pixel for pixel")
    h.check_equal([size for *size, _ in win.icons()],
                  [[16, 16], [32, 32], [48, 48], [64, 64], [128, 128], [256, 256]],
                  "the icon sizes the window offers, in order")
    h.check_equal(win.prop("WM_CLASS"), 'WM_CLASS(STRING) = "com.velnor.app", "com.velnor.app"',
                  "the window's class, as the desktop entry's StartupWMClass says")

    win.close()
    h.check_equal(app.wait_exit(h.timeout(15)), 0, "exit status after closing the window")


def _wayland_window(h, app, win):
    """The window as a Wayland compositor sees it: a client of its own (no X11 anywhere in the
    program's environment), its application id, which ties it to its desktop entry and icon, and
    its size: the web view's 1200x800 under GTK's own title bar."""
    environ = dict(e.decode().split("=", 1) for e in pathlib.Path(f"/proc/{app.pid}/environ").read_bytes().split(b"\0")
                   if b"=" in e)
    h.check("DISPLAY" not in environ and environ.get("GDK_BACKEND") == "wayland",
            "the program runs with GDK_BACKEND=wayland and no DISPLAY")
    h.check_equal(win.app_id(), "com.velnor.app", "the application id the compositor was given")
    load = h.service.wait_report("load", timeout=h.timeout(60))
    h.check_equal((load["width"], load["height"]), (1200, 800), "the page's viewport")
    width, height = win.wait_size()
    h.check_equal(width, 1200, "the window's width, as the compositor knows it")
    h.check(800 < height < 900, f"the window's height as the compositor knows it ({height}) is the "
            "web view's 800 and a title bar")
    # The least window size the program asks of the compositor: the client area's 800x600 and,
    # under the title bar GTK draws itself, more.
    asked = [tuple(map(int, m.groups())) for _, stream, text in app.lines
             if stream == "stderr" and (m := re.search(r"xdg_toplevel@\d+\.set_min_size\((\d+), (\d+)\)", text))]
    h.require(asked, "the program told the compositor a least size")
    h.check(asked[-1][0] >= 800 and asked[-1][1] > 600,
            f"the least size told to the compositor ({asked[-1]}) holds a client area of 800x600")
    h.wait_page_shown(win, APP_BACKGROUND, name="window.png")
    h.display.screenshot(h.artifact("screen.png"))
    h.on_x11("resizing, maximising, the window's icons and WM_CLASS")
    h.close_window(app, win)


@scenario(timeout=90, wayland=True)
def first_page(h):
    """The first request is GET / on the service; the page loads as a secure context and shows."""
    app = h.launch()
    load = h.service.wait_report("load", timeout=h.timeout(60))
    first = h.service.requests[0]
    h.check_equal((first.method, first.target, first.host, first.port),
                  ("GET", "/", "velnor.app", 443), "first request (method, target, host, port)")
    h.check_equal(load["href"], "https://velnor.app/", "address of the loaded page")
    h.check_equal(load["secure"], True, "the page is a secure context")
    h.check_equal((load["width"], load["height"]), (1200, 800), "the page's viewport")

    win = h.main_window(app)
    shot = h.wait_page_shown(win, APP_BACKGROUND, name="window.png")
    h.display.screenshot(h.artifact("screen.png"))
    h.step(f"the window shows the test service's page: {shot}")

    # The page runs in a web process inside WebKit's sandbox, which WebKit can leave out without
    # a word (harness/sandbox.py says when): checked, not assumed.
    web = sandbox.web_processes(app.pid)
    h.require(web, "a web process runs below the program")
    why = (f" ({sandbox.FLATPAK_INFO} exists: WebKit takes it for Flatpak and leaves its sandbox "
           "out; remove that file)") if sandbox.FLATPAK_INFO.exists() else ""
    h.check(sandbox.launched_by_bubblewrap(app.pid), "the web process was started through bubblewrap" + why)
    h.check_equal(sorted(set(web.values())), [2], "the web processes' seccomp mode (2: filtered)" + why)

    # Without a GPU the page is drawn by the CPU from the start, through shared memory: the
    # engine reads that from the environment its processes start with.
    if not any(node.name.startswith("renderD") for node in pathlib.Path("/dev/dri").glob("*")):
        for pid in web:
            told = sorted(e.decode() for e in pathlib.Path(f"/proc/{pid}/environ").read_bytes().split(b"\0")
                          if e.startswith((b"WEBKIT_DISABLE_DMABUF_RENDERER=", b"WEBKIT_SKIA_ENABLE_CPU_RENDERING=")))
            h.check_equal(told, ["WEBKIT_DISABLE_DMABUF_RENDERER=1", "WEBKIT_SKIA_ENABLE_CPU_RENDERING=1"],
                          f"how web process {pid} was told to draw (no GPU here)")
    h.close_window(app, win)


@scenario(timeout=150)
def close(h):
    """Closing the window like a user ends the process with status 0, whether the page has
    loaded or not."""
    cases = [  # (how the user closes it, wait for the page to load first)
        ("close request from the window manager", True),
        ("close request from the window manager", False),
        ("Alt+F4", True),
        ("Alt+F4", False),
    ]
    for how, after_load in cases:
        what = f"{how}, {'after' if after_load else 'before'} the page loaded"
        h.step(what)
        reports_before = len(h.service.reports)
        app = h.launch()
        win = h.main_window(app)
        if after_load:
            h.service.wait_report("load", since=reports_before, timeout=h.timeout(60))
        if how == "Alt+F4":
            win.close_by_keyboard()
        else:
            win.close()
        try:
            status = app.wait_exit(h.timeout(15))
        except TimeoutError as e:
            h.check(False, f"{what}: {e}")
            app.stop()
            continue
        h.check_equal(status, 0, f"exit status ({what})")


@scenario(timeout=60, desktop=False)
def no_display(h):
    """With no display the program ends with status 101 and one message on standard error."""
    app = h.launch(display=False)
    status = app.wait_exit(h.timeout(30))
    h.check_equal(status, 101, "exit status with no display")
    err = app.stderr
    h.check(err.startswith("error while running Velnor: "),
            f"standard error begins with \"error while running Velnor: \" (it is {err!r})")
    h.check(len(err.rstrip("\n").splitlines()) == 1 and len(err.strip()) > len(
        "error while running Velnor:"), f"standard error is one message with a description ({err!r})")
    h.check_equal(h.service.requests, [], "requests to the service")
