"""The harness a scenario receives: builds the hermetic environment (network, test service,
desktop, session bus, notifications, default browser), launches the program under test, offers
checks, and on failure prints everything that helps to see why. Scenarios register themselves
with @scenario (see scenarios/ and README.md)."""
import dataclasses
import json
import os
import pathlib
import signal
import statistics
import subprocess
import sys
import time
import traceback

from . import net
from .browser import DefaultBrowser
from .bus import Notifications, SessionBus
from .desktop import Display, Window, pixels
from .procs import Program
from .service import TestService
from .timeline import Timeline
from .wayland import Compositor

# Environment variables the harness lets through to the program (sanitizer and GLib debugging).
PASS_ENV = ("PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS",
            "G_MESSAGES_DEBUG", "G_DEBUG", "WEBKIT_DEBUG")
TIMEOUT_SCALE = float(os.environ.get("VELNOR_E2E_TIMEOUT_SCALE", "1"))


@dataclasses.dataclass
class ScenarioInfo:
    name: str
    func: object
    doc: str
    timeout: float          # whole scenario, set-up included (seconds, before scaling)
    hosts: tuple            # names mapped to loopback beyond net.DEFAULT_NAMES
    desktop: bool           # start Xvfb, openbox, the bus, notifications and the browser
    wayland: bool = False   # may also run on the Wayland desktop (run.py --wayland)


SCENARIOS: dict[str, ScenarioInfo] = {}


def scenario(name: str | None = None, *, timeout: float = 120, hosts=(), desktop: bool = True,
             wayland: bool = False):
    """Registers a scenario: a function taking a Harness. It passes when it returns without
    an exception and every h.check held. With wayland=True it may also run on the Wayland
    desktop, where it leaves out (through h.on_x11) the steps that need input or X11."""
    def register(func):
        n = name or func.__name__
        if n in SCENARIOS:
            raise ValueError(f"two scenarios named {n}")
        SCENARIOS[n] = ScenarioInfo(n, func, (func.__doc__ or "").strip(), timeout, tuple(hosts),
                                    desktop, wayland)
        return func
    return register


class ScenarioFailed(Exception):
    pass


class Harness:
    def __init__(self, info: ScenarioInfo, binary: pathlib.Path, artifacts: pathlib.Path,
                 scratch: pathlib.Path, args: list[str], own_display: str | None = None,
                 wayland: bool = False):
        self.info = info
        self.own_display = own_display       # the user's X display, instead of a private Xvfb
        self.wayland = wayland               # weston's headless compositor instead of Xvfb
        self.binary = binary
        self.artifacts = artifacts
        self.scratch = scratch
        self.args = args                     # what followed "--" on run.py's command line
        self.timeline = Timeline(artifacts / "timeline.log")
        self.failures: list[str] = []
        self.programs: list[Program] = []
        self.names = tuple(dict.fromkeys(net.DEFAULT_NAMES + info.hosts))
        self.service: TestService | None = None
        self.display: Display | Compositor | None = None
        self.bus: SessionBus | None = None
        self.notifications: Notifications | None = None
        self.browser: DefaultBrowser | None = None
        self._base_env: dict = {}

    # ---- the environment ------------------------------------------------------------------------
    def set_up(self):
        self.step("setting up the hermetic environment")
        pki = self.scratch / "pki"
        pki.mkdir()
        ca, cert, key = net.make_certificates(pki, self.names)
        net.isolate_network(self.scratch, self.names, ca)
        self.timeline.log("net", f"loopback only; {len(self.names)} names -> 127.0.0.1; test CA trusted")

        home = self.scratch / "home"
        dirs = {"HOME": home, "XDG_CONFIG_HOME": home / ".config", "XDG_DATA_HOME": home / ".local/share",
                "XDG_CACHE_HOME": home / ".cache", "XDG_STATE_HOME": home / ".local/state",
                "XDG_RUNTIME_DIR": self.scratch / "runtime"}
        for d in dirs.values():
            d.mkdir(parents=True, exist_ok=True)
        dirs["XDG_RUNTIME_DIR"].chmod(0o700)
        self.home = home
        self._base_env = {**{k: os.environ[k] for k in PASS_ENV if k in os.environ},
                          **{k: str(v) for k, v in dirs.items()},
                          "LANG": "C.UTF-8", "NO_AT_BRIDGE": "1"}

        self.service = TestService(self.timeline, cert, key)
        self.service.listen(443)
        self.service.listen(8443)
        self.service.listen(80, tls=False)

        # The bus address is in the environment before anything starts, so nothing (the
        # accessibility launcher, say) starts a stray bus of its own.
        self.bus = SessionBus(self.timeline, self.artifacts, dirs["XDG_RUNTIME_DIR"])
        self._base_env["DBUS_SESSION_BUS_ADDRESS"] = self.bus.address
        self.bus.start(self._base_env, self.timeout(10))
        self.notifications = Notifications(self.timeline, self.artifacts, self.scratch)
        self.notifications.start(self._base_env, self.timeout(15))
        self.browser = DefaultBrowser(self.timeline, self.artifacts, self.names, ca)
        self.browser.install(home, dirs["XDG_DATA_HOME"], dirs["XDG_CONFIG_HOME"])
        if self.info.desktop and self.wayland:
            self.display = Compositor(self.timeline, self.artifacts, self._base_env)
            self.display.start(self.timeout(15))
        elif self.info.desktop:
            self.display = Display(self.timeline, self.artifacts, self._base_env)
            if self.own_display:
                xauthority = os.environ.get("XAUTHORITY")
                if xauthority:
                    self._base_env["XAUTHORITY"] = xauthority
                self.display.attach(self.own_display, xauthority, self.timeout(15))
            else:
                self.display.start(self.timeout(15))
        self.step("environment ready")

    def tear_down(self):
        for p in self.programs:
            p.stop()
        if self.browser is not None:
            try:
                self.browser.close_all(self.timeout(10))
            except Exception as e:  # keep tearing down the rest
                self.timeline.log("harness", f"closing Chromium: {e!r}")
        for part in (self.display, self.notifications, self.bus):
            if part is not None:
                try:
                    part.stop()
                except Exception as e:  # keep tearing down the rest
                    self.timeline.log("harness", f"stopping {type(part).__name__}: {e!r}")
        if self.service is not None:
            self.service.save(self.artifacts)
            self.service.close()
        if self.notifications is not None:
            self.notifications.calls()
        if self.browser is not None:
            self.browser.urls()
        self.timeline.close()

    def env(self, display: bool = True, **overrides) -> dict:
        """The program's environment: scratch HOME and XDG dirs, the private bus, the display
        (unless display=False), plus `overrides` (a value of None removes the variable). On
        Wayland the display is the compositor's socket, GTK is told to use it, and there is no
        DISPLAY at all: a program falling back to X11 finds none."""
        env = dict(self._base_env)
        if display and self.wayland and self.display is not None:
            env["WAYLAND_DISPLAY"] = self.display.name
            env["GDK_BACKEND"] = "wayland"
        elif display and self.display is not None:
            env["DISPLAY"] = self.display.name
        for k, v in overrides.items():
            if v is None:
                env.pop(k, None)
            else:
                env[k] = str(v)
        return env

    # ---- the program ----------------------------------------------------------------------------
    def locale(self, name: str) -> dict:
        """Environment settings for the user's locale `name` ("es_ES.UTF-8"): the machine has
        only C.UTF-8, so other locales are compiled into the scratch area (LOCPATH) on first use."""
        if name.startswith("C.") or name in ("C", "POSIX"):
            return {"LANG": name}
        folder = self.scratch / "locales"
        if not (folder / name).is_dir():
            language, _, charset = name.partition(".")
            folder.mkdir(exist_ok=True)
            subprocess.run(["localedef", "-i", language, "-f", charset or "UTF-8", str(folder / name)],
                           check=True, capture_output=True, timeout=120)
            self.timeline.log("harness", f"locale {name} compiled into {folder}")
        return {"LANG": name, "LOCPATH": str(folder)}

    def launch(self, *args, display: bool = True, env: dict | None = None,
               command: list | None = None) -> Program:
        """Starts the program under test (the real binary) with `args`; `command` replaces the
        whole command line (a launcher's, looked up on the environment's PATH)."""
        n = len(self.programs) + 1
        program = Program(f"velnor#{n}" if n > 1 else "velnor", command or [self.binary, *args],
                          env if env is not None else self.env(display), self.timeline,
                          self.artifacts / (f"program-{n}.log"))
        self.programs.append(program)
        return program

    def main_window(self, program: Program, timeout: float = 30) -> Window:
        """The program's visible window titled exactly "Velnor"."""
        try:
            return self.display.wait_window("^Velnor$", pid=program.pid,
                                            timeout=self.timeout(timeout))
        except TimeoutError:
            if not program.running:
                raise ScenarioFailed(f"the program ended (status {program.proc.returncode}) "
                                     "before showing its window") from None
            raise

    def on_x11(self, what: str) -> bool:
        """Whether the steps `what` can run: they need input or X11's window manager, which the
        Wayland desktop has not (harness/wayland.py). There they are left out, and said so."""
        if self.wayland:
            self.step(f"left out on Wayland (needs input or X11): {what}")
        return not self.wayland

    def close_window(self, program: Program, window: Window, what: str = "exit status after closing the window"):
        """Closes `window` as a user does and checks that `program` ends with status 0. On
        Wayland nothing can close it as a user would (no input): the program is stopped."""
        if not self.on_x11("closing the window, and the exit status it gives"):
            self.display.screenshot(self.artifact(f"{program.name.replace('#', '-')}-at-end.png"))
            program.stop()
            return
        window.close()
        self.check_equal(program.wait_exit(self.timeout(15)), 0, what)

    def wait_page_shown(self, window: Window, colour, timeout: float = 15, name="page.png", tolerance=12):
        """Screenshots `window` until its client area shows `colour` near the bottom-right corner
        (where the test pages have only background), keeping the last screenshot as `name`. A
        smaller `tolerance` tells a light page from the engine's white before it has painted."""
        path = self.artifact(name)
        deadline = time.monotonic() + self.timeout(timeout)
        while True:
            window.screenshot(path)
            w, h = window.geometry().size
            seen = pixels(path, [(w - 12, h - 12), (w // 2, h - 12), (12, h - 12)])
            if all(_close_to(p, colour, tolerance) for p in seen):
                return path
            if time.monotonic() > deadline:
                raise ScenarioFailed(f"the window did not show the page (colour {colour}) within "
                                     f"{timeout:.0f} s; it shows {seen}; see {path}")
            time.sleep(0.2)

    # ---- checks and reporting -------------------------------------------------------------------
    def check(self, ok: bool, message: str) -> bool:
        """Records a failure (and carries on) unless `ok`."""
        self.timeline.log("check", ("ok: " if ok else "FAILED: ") + message)
        if not ok:
            self.failures.append(message)
            print(f"[e2e] FAILED: {message}", flush=True)
        return ok

    def check_equal(self, actual, expected, what: str) -> bool:
        return self.check(actual == expected,
                          f"{what}: expected {expected!r}, got {actual!r}" if actual != expected
                          else f"{what} is {actual!r}")

    def require(self, ok: bool, message: str):
        """Like check, but stops the scenario: later steps would only fail for the same reason."""
        if not self.check(ok, message):
            raise ScenarioFailed(message)

    def step(self, message: str):
        self.timeline.log("step", message)
        print(f"[e2e] {message}", flush=True)

    def figure(self, name: str, value, unit: str = ""):
        """A measured figure: printed, and kept in figures.json beside the artifacts."""
        path = self.artifacts / "figures.json"
        figures = json.loads(path.read_text()) if path.exists() else {}
        figures[name] = {"value": value, "unit": unit}
        path.write_text(json.dumps(figures, indent=2) + "\n")
        self.step(f"figure: {name} = {value} {unit}")

    def timeout(self, seconds: float) -> float:
        """`seconds` scaled by VELNOR_E2E_TIMEOUT_SCALE (for slow builds, e.g. with sanitizers)."""
        return seconds * TIMEOUT_SCALE

    def artifact(self, name: str) -> pathlib.Path:
        return self.artifacts / name

    def diagnostics(self) -> str:
        parts = []
        for p in self.programs:
            status = "running" if p.running else f"exited with {p.proc.returncode}"
            parts.append(f"--- output of {p.name} ({status}):\n{p.output()}")
        if self.service is not None:
            parts.append(f"--- requests received by the test service:\n{self.service.request_log()}")
            if self.service.reports:
                parts.append("--- reports from pages:\n" + "\n".join(
                    f"  {json.dumps(r.data)[:400]}" for r in self.service.reports))
        if self.notifications is not None and self.notifications.record.exists():
            calls = self.notifications.calls()
            parts.append("--- notifications: " + (
                "\n" + "\n".join(f"  {json.dumps(c)[:300]}" for c in calls) if calls else "none"))
        if self.browser is not None:
            urls = self.browser.urls()
            parts.append("--- URLs given to the default browser: " + (
                "\n" + "\n".join(f"  {o['url']}" for o in urls) if urls else "none"))
        parts.append(f"--- timeline (last lines; all of it in {self.artifacts}/timeline.log):\n"
                     + self.timeline.tail(80))
        return "\n".join(parts)


def median(values):
    return statistics.median(values)


def _close_to(a, b, tolerance=12):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


def run_scenario(info: ScenarioInfo, binary: pathlib.Path, artifacts: pathlib.Path,
                 scratch: pathlib.Path, args: list[str], own_display: str | None = None,
                 wayland: bool = False) -> int:
    h = Harness(info, binary, artifacts, scratch, args, own_display, wayland)
    h.step(f"scenario {info.name}{' on Wayland' if wayland else ''}: "
           f"{info.doc.splitlines()[0] if info.doc else ''}")
    error = None
    try:
        h.set_up()
        info.func(h)
    except ScenarioFailed as e:
        error = str(e)
    except KeyboardInterrupt:
        error = "interrupted (Ctrl+C)"
    except Exception as e:
        error = "".join(traceback.format_exception_only(e)).strip()
        h.timeline.log("harness", traceback.format_exc())
    signal.alarm(0)  # the time limit covers the scenario, not the reporting and tear-down
    if error or h.failures:
        if error and error not in h.failures:
            h.failures.append(error)
        if h.display is not None:
            try:
                h.display.screenshot(h.artifact("failure-screen.png"))
            except Exception:
                pass
        print("\n[e2e] diagnostics:\n" + h.diagnostics(), flush=True)
    h.tear_down()
    if h.failures:
        print(f"\n[e2e] {info.name} FAILED ({len(h.failures)}):", flush=True)
        for f in h.failures:
            print(f"  - {f}", flush=True)
        print(f"[e2e] artifacts: {artifacts}", flush=True)
        return 1
    print(f"[e2e] {info.name} passed (artifacts: {artifacts})", flush=True)
    return 0
