"""The desktop's accessibility bus on the private session bus (at-spi-bus-launcher starts it and
its registry), and what a screen reader hears of the programs on it: each application's name and
the roles, names and texts of what its windows hold (a11y_reader.py). A program reaches it only
with NO_AT_BRIDGE unset (Harness.env(NO_AT_BRIDGE=None))."""
import json
import pathlib
import subprocess
import time

from .bus import SYSTEM_PYTHON
from .procs import Helper
from .timeline import Timeline

HERE = pathlib.Path(__file__).resolve().parent
LAUNCHER = "/usr/libexec/at-spi-bus-launcher"


class Accessibility:
    def __init__(self, timeline: Timeline, artifacts: pathlib.Path, env: dict):
        self.timeline = timeline
        self.artifacts = artifacts
        self.env = {k: v for k, v in env.items() if k != "NO_AT_BRIDGE"}
        self._helper = None

    def start(self, timeout: float):
        self._helper = Helper("a11y", [LAUNCHER, "--launch-immediately"], self.env, self.artifacts / "a11y.log",
                              self.timeline)
        deadline = time.monotonic() + timeout
        while not self._bus_address():
            if self._helper.proc.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("the accessibility bus did not start: see a11y.log")
            time.sleep(0.1)
        self.timeline.log("a11y", "accessibility bus ready")

    def _bus_address(self) -> str:
        done = subprocess.run(["dbus-send", "--session", "--print-reply=literal", "--dest=org.a11y.Bus",
                               "/org/a11y/bus", "org.a11y.Bus.GetAddress"], env=self.env, capture_output=True,
                              text=True, timeout=10)
        return done.stdout.strip() if done.returncode == 0 else ""

    def stop(self):
        if self._helper:
            self._helper.stop()

    def applications(self) -> list[dict]:
        """Each application on the bus: {"name", "nodes": [{"role", "name", "text", "showing"}]}."""
        done = subprocess.run([SYSTEM_PYTHON, HERE / "a11y_reader.py"], env=self.env, capture_output=True, text=True,
                              timeout=60)
        if done.returncode != 0:
            raise RuntimeError(f"reading the accessibility tree failed: {done.stderr.strip()}")
        return json.loads(done.stdout)

    def wait(self, found, timeout: float, what: str, interval: float = 0.3):
        """Reads the applications until `found(applications)` gives something; that, or TimeoutError
        naming `what` with the last reading kept as a11y-last.json."""
        deadline = time.monotonic() + timeout
        while True:
            apps = self.applications()
            result = found(apps)
            if result:
                return result
            if time.monotonic() > deadline:
                (self.artifacts / "a11y-last.json").write_text(json.dumps(apps, indent=1, ensure_ascii=False))
                raise TimeoutError(f"{what} not heard within {timeout:.0f} s (see a11y-last.json)")
            time.sleep(interval)
