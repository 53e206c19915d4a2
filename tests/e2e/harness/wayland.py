"""The Wayland desktop: weston's headless backend with its desktop shell, rendering on the CPU
(pixman), in the scenario's own XDG_RUNTIME_DIR. The harness reads what the compositor knows of
each window (its client's process, its title and application id, where it is) from weston's debug
protocol ("scene-graph" stream) and takes screenshots through weston's screenshooter; neither
trusts the program's word.

Debian's weston has no input to give: the headless backend offers no seat, and weston's test
module, which can inject pointer and key events, is not in the package. So nothing on this
desktop can click, type or close a window as a user does; the scenarios that need that are
X11-only (see README.md)."""
import dataclasses
import pathlib
import re
import shutil
import subprocess
import tempfile

from .desktop import SCREEN, Geometry, Window, _poll
from .procs import Helper
from .timeline import Timeline

SOCKET = "wayland-velnor"


class NoInput(RuntimeError):
    """What a scenario asked for needs input, which the headless compositor cannot give."""


@dataclasses.dataclass(frozen=True)
class View:
    """One surface of the compositor's scene graph, as weston's debug stream describes it."""
    role: str               # "xdg_toplevel", "xdg_popup", ... ("(null)" for the shell's own)
    pid: int                # the client's process, as the compositor knows it
    surface: int            # the surface's id, stable while it lives
    label: str              # e.g. "top-level window 'Velnor' of com.velnor.app"
    box: Geometry           # the surface with its shadows
    opaque: Geometry | None  # its opaque part (for a GTK window: the window without shadows)

    @property
    def title(self) -> str | None:
        m = _TOPLEVEL.match(self.label)
        return m.group(1) if m else None

    @property
    def app_id(self) -> str | None:
        m = _TOPLEVEL.match(self.label)
        return m.group(2) if m else None


_VIEW = re.compile(r"^\tView \d+ \(role (\S+), PID (\d+), surface ID (\d+), (.*), 0x[0-9a-f]+\):$")
_BOX = re.compile(r"\((-?\d+), (-?\d+)\) -> \((-?\d+), (-?\d+)\)")
_TOPLEVEL = re.compile(r"^top-level window(?: '(.*)')?(?: of (\S+))?$")


def _box(text: str) -> Geometry | None:
    m = _BOX.search(text)
    if not m:
        return None
    x1, y1, x2, y2 = map(int, m.groups())
    return Geometry(x1, y1, x2 - x1, y2 - y1)


def parse_scene(text: str) -> list[View]:
    views, current = [], None
    for line in text.splitlines():
        if m := _VIEW.match(line):
            current = {"role": m[1], "pid": int(m[2]), "surface": int(m[3]), "label": m[4],
                       "box": None, "opaque": None}
            views.append(current)
        elif current is not None and line.startswith("\t\tposition:"):
            current["box"] = _box(line)
        elif current is not None and line.startswith("\t\t[opaque:"):
            current["opaque"] = _box(line)
    return [View(**v) for v in views if v["box"] is not None]


class Compositor:
    """Started and ended by the harness, like Xvfb. `name` is the socket's name, which clients
    find in XDG_RUNTIME_DIR (WAYLAND_DISPLAY)."""

    def __init__(self, timeline: Timeline, artifacts: pathlib.Path, env: dict):
        self.timeline = timeline
        self.artifacts = artifacts
        self.name = SOCKET
        self.runtime = pathlib.Path(env["XDG_RUNTIME_DIR"])
        # Nothing of X11 reaches the compositor or the tools that talk to it.
        self.env = {k: v for k, v in env.items() if k not in ("DISPLAY", "XAUTHORITY")}
        self.env["WAYLAND_DISPLAY"] = self.name
        self._helpers = []

    def start(self, timeout: float):
        argv = ["weston", "--backend=headless-backend.so", "--use-pixman", f"--width={SCREEN[0]}",
                f"--height={SCREEN[1]}", f"--socket={self.name}", "--no-config", "--idle-time=0",
                # The debug protocol: the scene graph the harness reads windows from, and the
                # screenshooter. Never on a user's desktop; here the compositor is the test's own.
                "--debug"]
        env = {k: v for k, v in self.env.items() if k != "WAYLAND_DISPLAY"}  # not a nested one
        self._helpers.append(Helper("weston", argv, env, self.artifacts / "weston.log", self.timeline))
        weston = self._helpers[0].proc

        def shell_ready():
            if weston.poll() is not None:
                raise RuntimeError(f"weston ended with status {weston.returncode}: see weston.log")
            if not (self.runtime / self.name).exists():
                return False
            # The desktop shell's own client draws the background; windows opened before it is
            # there would be placed, and screenshots taken, on a bare output.
            return any("background for output" in v.label for v in self.scene(check=False))
        _poll(shell_ready, timeout, "weston's desktop shell on the headless output")
        self.timeline.log("desktop", f"weston (headless, pixman) {SCREEN[0]}x{SCREEN[1]} at "
                                     f"$XDG_RUNTIME_DIR/{self.name} with its desktop shell ready")

    def stop(self):
        for h in reversed(self._helpers):
            h.stop()

    def _tool(self, *argv, cwd=None, timeout: float = 15, check=True) -> str:
        r = subprocess.run([str(a) for a in argv], env=self.env, cwd=cwd, capture_output=True,
                           text=True, timeout=timeout)
        if check and r.returncode != 0:
            raise RuntimeError(f"{' '.join(map(str, argv))} failed ({r.returncode}): {r.stderr.strip()}")
        return r.stdout

    # ---- what the compositor knows ------------------------------------------------------------
    def scene(self, check=True) -> list[View]:
        """The scene graph now: every mapped surface, with its client's pid."""
        try:
            return parse_scene(self._tool("weston-debug", "scene-graph", check=check))
        except subprocess.TimeoutExpired:
            if check:
                raise
            return []

    def find_windows(self, name: str | None = None, pid: int | None = None) -> list["WaylandWindow"]:
        """Mapped top-level windows whose title matches the regular expression `name` (and whose
        client is `pid`)."""
        return [WaylandWindow(self, v.surface, v.pid) for v in self.scene()
                if v.role == "xdg_toplevel" and (pid is None or v.pid == pid)
                and (name is None or re.search(name, v.title or ""))]

    def wait_window(self, name: str | None = None, pid: int | None = None,
                    timeout: float = 30) -> "WaylandWindow":
        found = _poll(lambda: self.find_windows(name, pid), timeout,
                      f"a mapped top-level window titled /{name}/" if name else "a mapped top-level window")
        if len(found) > 1:
            self.timeline.log("desktop", f"{len(found)} windows match /{name}/; using the first")
        w = found[0]
        v = w.view()
        self.timeline.log("desktop", f"surface {w.surface} of pid {v.pid}: {v.label} at {w.geometry()}")
        return w

    def screenshot(self, path: pathlib.Path, window: "WaylandWindow | None" = None) -> pathlib.Path:
        """The output as the compositor shows it (weston's screenshooter), or the part of it
        `window` covers."""
        with tempfile.TemporaryDirectory(dir=self.runtime, prefix="shot-") as d:
            self._tool("weston-screenshooter", cwd=d)
            shots = list(pathlib.Path(d).glob("*.png"))
            if len(shots) != 1:
                raise RuntimeError(f"weston-screenshooter left {[s.name for s in shots]}")
            if window is None:
                shutil.move(shots[0], path)
            else:
                g = window.geometry()
                subprocess.run(["convert", str(shots[0]), "-crop", f"{g.width}x{g.height}+{g.x}+{g.y}",
                                "+repage", str(path)], check=True, capture_output=True, timeout=15)
        self.timeline.log("desktop", f"screenshot {path.name}")
        return path


class WaylandWindow:
    """A top-level window as the compositor sees it. Its geometry is the window's own (GTK's
    title bar included, its shadows not); anything that needs input raises NoInput."""

    def __init__(self, compositor: Compositor, surface: int, pid: int):
        self.display = compositor
        self.surface = surface
        self.pid = pid

    def __repr__(self):
        return f"WaylandWindow(surface {self.surface}, pid {self.pid})"

    def view(self) -> View:
        for v in self.display.scene():
            if v.surface == self.surface and v.pid == self.pid:
                return v
        raise RuntimeError(f"surface {self.surface} of pid {self.pid} is no longer mapped")

    def exists(self) -> bool:
        return any(v.surface == self.surface and v.pid == self.pid for v in self.display.scene())

    def title(self) -> str:
        return self.view().title or ""

    def app_id(self) -> str:
        return self.view().app_id or ""

    def geometry(self) -> Geometry:
        v = self.view()
        return v.opaque or v.box

    # The same wait as on X11, on the compositor's geometry.
    wait_size = Window.wait_size

    def screenshot(self, path: pathlib.Path) -> pathlib.Path:
        return self.display.screenshot(path, self)

    def _no_input(self, what):
        raise NoInput(f"{what} needs input, and the headless compositor has none: X11 only")

    def click(self, *args, **kw):
        self._no_input("a click")

    def key(self, *keys):
        self._no_input("a key press")

    def type(self, text):
        self._no_input("typing")

    def close(self):
        self._no_input("closing a window as a user does")

    def close_by_keyboard(self):
        self._no_input("Alt+F4")
