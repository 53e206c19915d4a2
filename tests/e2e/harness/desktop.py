"""The desktop the program runs on: Xvfb with openbox as window manager, and helpers that act on
windows the way a user or the window manager would (resize, maximise, close, click, screenshot)."""
import dataclasses
import os
import pathlib
import re
import select
import subprocess
import time

from .procs import Helper
from .timeline import Timeline

SCREEN = (1920, 1080)


@dataclasses.dataclass(frozen=True)
class Geometry:
    x: int          # absolute position of the client area's top-left corner
    y: int
    width: int      # client area, without the window manager's frame
    height: int

    @property
    def size(self):
        return (self.width, self.height)


class Display:
    def __init__(self, timeline: Timeline, artifacts: pathlib.Path, env: dict, number: int = 99):
        self.timeline = timeline
        self.artifacts = artifacts
        self.name = f":{number}"
        self.env = {**env, "DISPLAY": self.name}
        self.own = False    # the user's own display (the demo), not a private Xvfb
        self._helpers = []

    def attach(self, name: str, xauthority: str | None, timeout: float):
        """Uses the user's display `name` instead of starting one; nothing of it is stopped."""
        self.name, self.own = name, True
        self.env = {**self.env, "DISPLAY": name}
        if xauthority:
            self.env["XAUTHORITY"] = xauthority
        _poll(lambda: "screen #0" in self.x("xdpyinfo", check=False), timeout,
              f"X display {name} to answer")
        self.timeline.log("desktop", f"the user's display {name}")

    def start(self, timeout: float):
        # The X socket directory is a private tmpfs (see run.py) and the net namespace has its own
        # abstract sockets, so a fixed display number and no lock file cannot clash with other runs.
        ready_r, ready_w = os.pipe()
        xvfb = Helper("xvfb", ["Xvfb", self.name, "-screen", "0", f"{SCREEN[0]}x{SCREEN[1]}x24",
                               "-nolisten", "tcp", "-nolock", "-noreset", "-displayfd", str(ready_w)],
                      self.env, self.artifacts / "xvfb.log", self.timeline, pass_fds=(ready_w,))
        self._helpers.append(xvfb)
        os.close(ready_w)
        if not _read_line(ready_r, timeout):
            raise RuntimeError(f"Xvfb did not come up within {timeout:.0f} s: see xvfb.log")
        os.close(ready_r)
        self._helpers.append(Helper("openbox", ["openbox", "--sm-disable"], self.env,
                                    self.artifacts / "openbox.log", self.timeline))
        _poll(lambda: "window id" in self.x("xprop", "-root", "_NET_SUPPORTING_WM_CHECK",
                                            check=False),
              timeout, "openbox to manage the screen")
        self.timeline.log("desktop", f"Xvfb {self.name} {SCREEN[0]}x{SCREEN[1]} with openbox ready")

    def stop(self):
        for h in reversed(self._helpers):
            h.stop()

    # ---- X tools --------------------------------------------------------------------------------
    def x(self, *argv, check=True, timeout: float = 15) -> str:
        """Runs an X client tool on this display and returns its standard output."""
        r = subprocess.run([str(a) for a in argv], env=self.env, capture_output=True, text=True,
                           timeout=timeout)
        if check and r.returncode != 0:
            raise RuntimeError(f"{' '.join(map(str, argv))} failed ({r.returncode}): "
                               f"{r.stderr.strip()}")
        return r.stdout

    def find_windows(self, name: str | None = None, pid: int | None = None) -> list["Window"]:
        """Visible top-level windows whose title matches the regular expression `name`."""
        argv = ["xdotool", "search", "--onlyvisible"]
        if pid is not None:
            argv += ["--pid", str(pid)]
        argv += ["--name", name if name is not None else "."]
        out = self.x(*argv, check=False)
        found = [Window(self, int(w)) for w in out.split()]
        if pid is None or name is None:
            return found
        # With --pid, xdotool takes a window that matches either condition, so the program's
        # main window would answer a search for its save dialog's title: the title decides.
        titled = []
        for w in found:
            try:
                if re.search(name, w.title()):
                    titled.append(w)
            except RuntimeError:
                pass  # gone while we looked
        return titled

    def wait_window(self, name: str | None = None, pid: int | None = None,
                    timeout: float = 30) -> "Window":
        found = _poll(lambda: self.find_windows(name, pid), timeout,
                      f"a visible window titled /{name}/" if name else "a visible window")
        if len(found) > 1:
            self.timeline.log("desktop", f"{len(found)} windows match /{name}/; using the first")
        w = found[0]
        self.timeline.log("desktop", f"window 0x{w.id:x} {w.title()!r} at {w.geometry()}")
        return w

    def screenshot(self, path: pathlib.Path, window: "Window | None" = None) -> pathlib.Path:
        self.x("import", "-window", f"0x{window.id:x}" if window else "root", path)
        self.timeline.log("desktop", f"screenshot {path.name}")
        return path

    def move_pointer(self, x: int, y: int):
        # Not `mousemove --sync`: it waits for motion, forever if the pointer is already there.
        self.x("xdotool", "mousemove", x, y)
        _poll(lambda: self.pointer() == (x, y), 5, f"the pointer at {x},{y}", interval=0.02)

    def pointer(self):
        out = self.x("xdotool", "getmouselocation", "--shell")
        vals = dict(line.split("=", 1) for line in out.split())
        return int(vals["X"]), int(vals["Y"])


class Window:
    def __init__(self, display: Display, wid: int):
        self.display = display
        self.id = wid

    def __repr__(self):
        return f"Window(0x{self.id:x})"

    @property
    def hex(self):
        return f"0x{self.id:x}"

    def _x(self, *argv, **kw):
        return self.display.x(*argv, **kw)

    # ---- reading --------------------------------------------------------------------------------
    def exists(self) -> bool:
        return "Map State" in self._x("xwininfo", "-id", self.hex, check=False)

    def title(self) -> str:
        """_NET_WM_NAME (or WM_NAME when there is none), as UTF-8."""
        return self._x("xdotool", "getwindowname", self.hex).removesuffix("\n")

    def prop(self, name: str) -> str:
        return self._x("xprop", "-id", self.hex, name, check=False).strip()

    def cardinals(self, name: str) -> list[int]:
        out = self._x("xprop", "-id", self.hex, "-notype", "32c", name, check=False)
        if "=" not in out:
            return []
        return [int(v) for v in out.split("=", 1)[1].replace(",", " ").split()]

    def geometry(self) -> Geometry:
        out = self._x("xwininfo", "-id", self.hex)
        val = {k: int(v) for k, v in re.findall(
            r"^\s*(Absolute upper-left X|Absolute upper-left Y|Width|Height):\s*(-?\d+)", out, re.M)}
        g = Geometry(val["Absolute upper-left X"], val["Absolute upper-left Y"],
                     val["Width"], val["Height"])
        # Client-side decorations draw shadows inside the X window; they are not client area.
        ext = self.cardinals("_GTK_FRAME_EXTENTS")
        if len(ext) == 4:
            left, right, top, bottom = ext
            g = Geometry(g.x + left, g.y + top, g.width - left - right, g.height - top - bottom)
        return g

    def frame_extents(self) -> tuple[int, int, int, int]:
        """(left, right, top, bottom) of the window manager's frame."""
        ext = self.cardinals("_NET_FRAME_EXTENTS")
        return tuple(ext) if len(ext) == 4 else (0, 0, 0, 0)

    def wm_state(self) -> set[str]:
        out = self.prop("_NET_WM_STATE")
        return set(re.findall(r"_NET_WM_STATE_\w+", out))

    def wait_wm_state(self, state: str, present: bool = True, timeout: float = 5) -> set[str]:
        """The _NET_WM_STATE once `state` is in it (with present=False: out of it), or as it is at
        the timeout. The window manager writes it after it has carried out the change, so a look
        right after a request (even one xdotool waited on) can come before it."""
        deadline = time.monotonic() + timeout
        while (state in (now := self.wm_state())) != present and time.monotonic() < deadline:
            time.sleep(0.05)
        return now

    def icons(self) -> list[tuple[int, int, list[int]]]:
        """The _NET_WM_ICON images: (width, height, ARGB pixels)."""
        vals, icons = self.cardinals("_NET_WM_ICON"), []
        while len(vals) >= 2:
            w, h = vals[0], vals[1]
            icons.append((w, h, vals[2:2 + w * h]))
            vals = vals[2 + w * h:]
        return icons

    def wait_size(self, timeout: float = 5, settle: float = 0.4) -> tuple[int, int]:
        """The client size once it has stopped changing for `settle` seconds."""
        deadline = time.monotonic() + timeout
        last, since = self.geometry().size, time.monotonic()
        while time.monotonic() < deadline:
            time.sleep(0.05)
            now = self.geometry().size
            if now != last:
                last, since = now, time.monotonic()
            elif time.monotonic() - since >= settle:
                break
        return last

    # ---- acting -------------------------------------------------------------------------------
    def resize(self, width: int, height: int, how: str = "xdotool"):
        """Asks for a client size the way different actors do:
        "xdotool" - the client-size ConfigureRequest any X client can send;
        "wmctrl"  - a _NET_MOVERESIZE_WINDOW request to the window manager;
        "drag"    - a real pointer drag of the frame's bottom-right corner."""
        self.display.timeline.log("desktop", f"{self.hex}: resize to {width}x{height} by {how}")
        if how == "xdotool":
            self._x("xdotool", "windowsize", self.hex, width, height)
        elif how == "wmctrl":
            self._x("wmctrl", "-i", "-r", self.hex, "-e", f"0,-1,-1,{width},{height}")
        elif how == "drag":
            self._drag_corner(width, height)
        else:
            raise ValueError(how)

    def _drag_corner(self, width, height):
        g = self.geometry()
        left, right, top, bottom = self.frame_extents()
        # The bottom-right grip of openbox's frame lies just outside the client area's corner.
        sx = g.x + g.width + max(right, 1) - 1
        sy = g.y + g.height + max(bottom, 1) - 1
        tx, ty = sx + width - g.width, sy + height - g.height
        self.display.move_pointer(sx, sy)
        self._x("xdotool", "mousedown", 1)
        try:
            steps = 8
            for i in range(1, steps + 1):
                self._x("xdotool", "mousemove", max(0, sx + (tx - sx) * i // steps),
                        max(0, sy + (ty - sy) * i // steps))
                time.sleep(0.03)
        finally:
            self._x("xdotool", "mouseup", 1)

    def maximize(self, on: bool = True):
        self._x("wmctrl", "-i", "-r", self.hex, "-b",
                f"{'add' if on else 'remove'},maximized_vert,maximized_horz")

    def activate(self, timeout: float = 10):
        """Makes this the active window and waits until it holds the keyboard focus and the
        window manager knows it does: keys sent before that go to whichever window had it, or to
        none, and a key the window manager acts on (Alt+F4) acts on the window it takes for the
        active one, which it learns only after the X server has moved the focus."""
        def focused():
            # Asked again while waiting: a window just mapped may not take the first request.
            self._x("xdotool", "windowactivate", self.hex, check=False)
            return (self._x("xdotool", "getwindowfocus", check=False).strip() == str(self.id)
                    and self._x("xdotool", "getactivewindow", check=False).strip() == str(self.id))
        _poll(focused, timeout, f"keyboard focus on window {self.hex}", interval=0.2)

    def close(self):
        """Closes the window as a user does: the window manager is asked (_NET_CLOSE_WINDOW) and
        sends the client WM_DELETE_WINDOW. (`xdotool windowclose` would destroy the X window.)"""
        self.display.timeline.log("desktop", f"{self.hex}: close request")
        self._x("wmctrl", "-i", "-c", self.hex)

    def close_by_keyboard(self):
        """Alt+F4 to the focused window: openbox's default binding for Close."""
        self.activate()
        self._x("xdotool", "key", "--clearmodifiers", "alt+F4")

    def click(self, x: int, y: int, button: int = 1, modifiers=()):
        """A real pointer click at (x, y) in client-area coordinates, with `modifiers` (xdotool
        key names such as "ctrl" or "shift") held down during the click."""
        g = self.geometry()
        self.display.move_pointer(g.x + x, g.y + y)
        if not modifiers:
            self._x("xdotool", "click", button)
            return
        self._x("xdotool", "keydown", *modifiers)
        try:
            self._x("xdotool", "click", button)
        finally:
            self._x("xdotool", "keyup", *modifiers)

    def key(self, *keys: str):
        self.activate()
        self._x("xdotool", "key", "--clearmodifiers", *keys)

    def type(self, text: str):
        self.activate()
        self._x("xdotool", "type", "--delay", "20", text)

    def screenshot(self, path: pathlib.Path) -> pathlib.Path:
        return self.display.screenshot(path, self)


def pixels(image: pathlib.Path, points) -> list[tuple[int, int, int]]:
    """The RGB colours at `points` [(x, y)...] of an image file (one convert call for all)."""
    fmt = " ".join(f"%[hex:u.p{{{x},{y}}}]" for x, y in points)
    out = subprocess.run(["convert", str(image), "-format", fmt, "info:"],
                         capture_output=True, text=True, timeout=15, check=True).stdout.split()
    if len(out) != len(points):
        raise RuntimeError(f"cannot read pixels {points} of {image}: {out!r}")
    return [(int(v[0:2], 16), int(v[2:4], 16), int(v[4:6], 16)) for v in out]


def pixel(image: pathlib.Path, x: int, y: int) -> tuple[int, int, int]:
    """The RGB colour at (x, y) of an image file."""
    return pixels(image, [(x, y)])[0]


def _poll(find, timeout, what, interval=0.1):
    deadline = time.monotonic() + timeout
    while True:
        found = find()
        if found:
            return found
        if time.monotonic() >= deadline:
            raise TimeoutError(f"no {what} within {timeout:.0f} s")
        time.sleep(interval)


def _read_line(fd, timeout) -> bytes:
    data, deadline = b"", time.monotonic() + timeout
    while b"\n" not in data:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            return b""
        chunk = os.read(fd, 64)
        if not chunk:
            return b""
        data += chunk
    return data
