"""The web-view shell's own command areas from the service's page in the real window: window and
web-view queries against what the X server says, events between the page and the host, a menu
bar that a real click opens, maximising from the title-bar area, images, paths and a tray icon
on the session bus."""
import argparse
import base64
import json
import re
import struct
import subprocess
import zlib

from harness import scenario

POINTER = (333, 222)  # where the pointer rests while the page asks for it


def png_2x1() -> str:
    """A 2x1 RGBA PNG of an opaque red and a half-transparent blue pixel, base64."""
    def chunk(kind: bytes, data: bytes) -> bytes:
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"\0" + bytes([255, 0, 0, 255, 0, 0, 255, 128])
    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 2, 1, 8, 6, 0, 0, 0))
           + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
    return base64.b64encode(png).decode()


# Runs once the page has loaded. Reports "areas" with every answer, then waits for the menu
# item the harness clicks, and after it maximises and restores the window from the title-bar
# command, reporting "maximize" with the state seen after each.
AREAS_JS = r"""
(async () => {
  await new Promise((r) => (document.readyState === 'complete' ? r() : addEventListener('load', r)));
  const invoke = (cmd, args = {}) => window.__VELNOR_INTERNALS__.invoke(cmd, args);
  const attempt = (cmd, args) => invoke(cmd, args).then((value) => ({ ok: true, value }),
                                                      (e) => ({ ok: false, error: String(e.message || e) }));
  const events = window.__VELNOR_EVENTS__;
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const out = {};
  for (const cmd of ['list', 'scale_factor', 'inner_position', 'outer_position', 'inner_size',
                     'outer_size', 'is_fullscreen', 'is_minimized', 'is_maximized', 'is_focused',
                     'is_decorated', 'is_resizable', 'is_maximizable', 'is_minimizable',
                     'is_closable', 'is_visible', 'is_enabled', 'is_always_on_top', 'title',
                     'theme', 'current_monitor', 'primary_monitor', 'available_monitors',
                     'cursor_position']) {
    out['window.' + cmd] = await attempt('window.' + cmd);
  }
  out['window.monitor_from_point'] = await attempt('window.monitor_from_point', { x: 5, y: 5 });
  out['window.monitor_from_point outside'] = await attempt('window.monitor_from_point', { x: -9000, y: 5 });
  for (const cmd of ['list', 'position', 'size']) out['webview.' + cmd] = await attempt('webview.' + cmd);
  for (const cmd of ['name', 'version', 'shell_version', 'identifier', 'package_kind']) {
    out['app.' + cmd] = await attempt('app.' + cmd);
  }

  // Events from the page back to its own listeners, through the host.
  const got = [];
  const off = await events.listen('e2e:ping', (m) => got.push(m.payload));
  await events.emit('e2e:ping', { n: 1 });
  await events.emitTo('main', 'e2e:ping', { n: 2 });
  await events.emitTo('elsewhere', 'e2e:ping', { n: 3 });
  for (let i = 0; i < 50 && got.length < 2; ++i) await sleep(100);
  await sleep(300);
  await off();
  await events.emit('e2e:ping', { n: 4 });
  await sleep(300);
  out.events = got;

  const image = await invoke('image.from_rgba', { width: 2, height: 1, rgba: [255, 0, 0, 255, 0, 0, 255, 128] });
  out['image.size'] = await attempt('image.size', { rid: image });
  out['image.rgba'] = await attempt('image.rgba', { rid: image });
  // Decoding runs off the event loop and is answered from there, as is its error.
  const decoded = await attempt('image.from_bytes', { bytes: '__PNG__' });
  out['image.from_bytes'] = decoded.ok ? await attempt('image.rgba', { rid: decoded.value }) : decoded;
  out['image.from_bytes not an image'] = await attempt('image.from_bytes', { bytes: [1, 2, 3] });
  out['path.appData'] = await attempt('path.resolve_directory', { directory: 'appData', path: 'state.json' });
  out['path.join'] = await attempt('path.join', { paths: ['/a', 'b', '../c.txt'] });

  const trayMenu = await invoke('menu.new', { kind: 'menu', options: { items: [{ id: 'tray-open', text: 'Open Velnor' }] } });
  out['tray.new'] = await attempt('tray.new', { options: { id: 'e2e-tray', tooltip: 'Velnor tasks',
                                                         title: '2 due', icon: image, menu: trayMenu[0] } });

  // A menu bar with one submenu; the harness clicks its item.
  const menuEvents = [];
  await events.listen('velnor://menu-event', (m) => menuEvents.push(m.payload));
  const bar = await invoke('menu.new', { kind: 'menu', options: { items: [
    { kind: 'submenu', text: '&Tasks', items: [{ id: 'new-task', text: 'New task' }] }] } });
  out['menu.set_as_window_menu'] = await attempt('menu.set_as_window_menu', { rid: bar[0] });
  await sleep(500);
  out['webview.position with menu'] = await attempt('webview.position');
  out['webview.size with menu'] = await attempt('webview.size');
  await harness.report('areas', out);

  for (let i = 0; i < 300 && !menuEvents.length; ++i) await sleep(100);
  await harness.report('menu', { events: menuEvents });

  const states = [];
  for (let i = 0; i < 2; ++i) {
    await invoke('window.title_bar_toggle_maximize');
    let now;
    for (let j = 0; j < 50; ++j) {
      await sleep(100);
      now = await invoke('window.is_maximized');
      if (now === (i === 0)) break;
    }
    states.push(now);
  }
  await harness.report('maximize', { states });

  // A pop-up menu at a point of the page; the harness clicks its item.
  const popup = await invoke('menu.new', { kind: 'menu', options: { items: [{ id: 'popup-item', text: 'Snooze' }] } });
  const shown = await attempt('menu.popup', { rid: popup[0], at: { x: 200, y: 150 } });
  await harness.report('popup-shown', shown);
  for (let i = 0; i < 300 && menuEvents.length < 2; ++i) await sleep(100);
  await harness.report('popup', { events: menuEvents.slice(1) });
})();
"""


def tray_items(h) -> list[dict]:
    """StatusNotifierItem properties of every tray item exported on the session bus."""
    env = h.env()

    def gdbus(*args):
        return subprocess.run(["gdbus", "call", "--session", *args], env=env, text=True,
                              capture_output=True, timeout=10).stdout

    names = re.findall(r"':\d+\.\d+'", gdbus("--dest", "org.freedesktop.DBus", "--object-path",
                                             "/org/freedesktop/DBus", "--method",
                                             "org.freedesktop.DBus.ListNames"))
    items = []
    for name in (n.strip("'") for n in names):
        root = "/org/ayatana/NotificationItem"
        xml = gdbus("--dest", name, "--object-path", root, "--method",
                    "org.freedesktop.DBus.Introspectable.Introspect")
        for node in re.findall(r'node name=\\"([^\\"]+)\\"', xml) + re.findall(r'node name="([^"]+)"', xml):
            item = {}
            for prop in ("Title", "Status", "IconName", "IconThemePath", "XAyatanaLabel"):
                value = gdbus("--dest", name, "--object-path", f"{root}/{node}", "--method",
                              "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", prop)
                m = re.search(r"<'(.*)'>", value)
                item[prop] = m.group(1) if m else None
            items.append(item)
    return items


@scenario(timeout=180)
def builtin_areas(h):
    """The shell's own command areas from the service page: window and web-view queries match the
    X server, events come back, a real click on a page-made menu bar reaches the page, the title-bar
    command maximises and restores, images and paths answer, a tray icon appears on the bus."""
    p = argparse.ArgumentParser(prog="builtin_areas")
    p.add_argument("--version", required=True, help="the version the build was given")
    version = p.parse_args(h.args).version
    page_js = AREAS_JS.replace("__PNG__", png_2x1())
    h.service.page("/", f"<main><h1>Areas</h1></main><script>{page_js}</script>",
                   host="velnor.app", port=443)
    h.display.move_pointer(*POINTER)
    app = h.launch()
    win = h.main_window(app)
    areas = h.service.wait_report("areas", timeout=h.timeout(60)).data

    def value(key):
        answer = areas.get(key, {})
        ok = bool(answer.get("ok"))
        h.check(ok, f"{key} answered" + ("" if ok else f": {answer.get('error')}"))
        return answer.get("value")

    g = win.geometry()
    left, right, top, bottom = win.frame_extents()
    h.check_equal(value("window.list"), ["main"], "window.list")
    h.check_equal(value("window.scale_factor"), 1, "window.scale_factor")
    h.check_equal(value("window.inner_size"), {"width": 1200, "height": 800}, "window.inner_size")
    h.check_equal(value("window.inner_position"), {"x": g.x, "y": g.y},
                  "window.inner_position against the X server")
    h.check_equal(value("window.outer_position"), {"x": g.x - left, "y": g.y - top},
                  "window.outer_position: the client's corner less the frame")
    h.check_equal(value("window.outer_size"),
                  {"width": 1200 + left + right, "height": 800 + top + bottom},
                  "window.outer_size: the client area plus the frame")
    for key, expected in [("is_fullscreen", False), ("is_minimized", False), ("is_maximized", False),
                          ("is_decorated", True), ("is_resizable", True), ("is_maximizable", True),
                          ("is_minimizable", True), ("is_closable", True), ("is_visible", True),
                          ("is_enabled", True), ("is_always_on_top", False), ("title", "Velnor")]:
        h.check_equal(value("window." + key), expected, "window." + key)
    h.check(value("window.theme") in ("light", "dark"), "window.theme is light or dark")
    screen = {"position": {"x": 0, "y": 0}, "size": {"width": 1920, "height": 1080}}
    for key in ("window.current_monitor", "window.primary_monitor", "window.monitor_from_point"):
        monitor = value(key) or {}
        h.check_equal({k: monitor.get(k) for k in screen}, screen, f"{key}: the Xvfb screen")
    h.check_equal(len(value("window.available_monitors") or []), 1, "window.available_monitors")
    h.check_equal(value("window.monitor_from_point outside"), None, "no monitor far off screen")
    h.check_equal(value("window.cursor_position"), {"x": POINTER[0], "y": POINTER[1]},
                  "window.cursor_position where the harness put the pointer")
    h.check_equal(value("webview.list"), [{"label": "main", "windowLabel": "main"}], "webview.list")
    h.check_equal(value("webview.position"), {"x": 0, "y": 0}, "webview.position without a menu")
    h.check_equal(value("webview.size"), {"width": 1200, "height": 800}, "webview.size without a menu")
    h.check_equal([value("app.name"), value("app.version"), value("app.identifier")],
                  ["Velnor", version, "com.velnor.app"], "app name, version and identifier")

    h.check_equal(areas.get("events"), [{"n": 1}, {"n": 2}],
                  "events: emit and emit_to the page's own window came back; emit_to elsewhere and "
                  "after unlisten did not")
    h.check_equal(value("image.size"), {"width": 2, "height": 1}, "image.size")
    h.check_equal(value("image.rgba"), [255, 0, 0, 255, 0, 0, 255, 128], "image.rgba")
    h.check_equal(value("image.from_bytes"), [255, 0, 0, 255, 0, 0, 255, 128],
                  "image.from_bytes decoded a PNG, read back as RGBA")
    h.check_equal(areas.get("image.from_bytes not an image"),
                  {"ok": False, "error": "unsupported image format: PNG, JPEG, GIF and BMP can be decoded"},
                  "image.from_bytes refused bytes that are no image")
    h.check_equal(value("path.appData"),
                  f"{h.env()['XDG_DATA_HOME']}/com.velnor.app/state.json", "path.resolve_directory")
    h.check_equal(value("path.join"), "/a/c.txt", "path.join")

    tray = value("tray.new")
    h.check_equal(tray and tray[1], "e2e-tray", "tray.new answers the tray's id")
    items = tray_items(h)
    h.check_equal([(i["Title"], i["XAyatanaLabel"], i["Status"]) for i in items],
                  [("Velnor tasks", "2 due", "Active")],
                  "the tray item on the session bus: tooltip as its title, the label, active")
    if items:
        icon = f"{items[0]['IconThemePath']}/{items[0]['IconName']}.png"
        h.check(icon.startswith(f"{h.env()['XDG_RUNTIME_DIR']}/com.velnor.app/tray-icons/"),
                f"the tray icon {icon} is in the runtime dir's tray-icon folder")

    # The menu bar sits above the web view, which gives up the bar's height.
    position = value("webview.position with menu") or {}
    size = value("webview.size with menu") or {}
    bar_height = position.get("y", 0)
    h.check(bar_height > 10, f"the web view moved down by the menu bar ({bar_height} px)")
    h.check_equal(size.get("height"), 800 - bar_height, "the web view's height less the menu bar")
    win.screenshot(h.artifact("menubar.png"))
    win.click(20, bar_height // 2)           # "Tasks"
    h.display.screenshot(h.artifact("menu-open.png"))
    win.click(40, bar_height + 14)           # "New task", the submenu's first item
    menu = h.service.wait_report("menu", timeout=h.timeout(40)).data
    h.check_equal(menu.get("events"), ["new-task"], "the clicked item's id reached the page")

    maximize = h.service.wait_report("maximize", timeout=h.timeout(30)).data
    h.check_equal(maximize.get("states"), [True, False],
                  "window.is_maximized after title_bar_toggle_maximize twice")
    h.check("_NET_WM_STATE_MAXIMIZED_VERT" not in win.wait_wm_state("_NET_WM_STATE_MAXIMIZED_VERT", present=False,
                                                                     timeout=h.timeout(5)),
            "the window manager has it restored")
    h.check_equal(win.wait_size(), (1200, 800), "client size after restoring")

    shown = h.service.wait_report("popup-shown", timeout=h.timeout(20)).data
    h.check(shown.get("ok"), f"menu.popup answered ({shown.get('error')})")
    h.display.screenshot(h.artifact("popup-open.png"))
    win.click(200 + 30, 150 + 12)    # the pop-up's item: its corner is at (200, 150) of the client area
    popup = h.service.wait_report("popup", timeout=h.timeout(40)).data
    h.check_equal(popup.get("events"), ["popup-item"], "the pop-up item's id reached the page")
    win.close()
    h.check_equal(app.wait_exit(h.timeout(15)), 0, "exit status")
