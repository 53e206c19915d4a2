"""A private session bus and a notification server on it that records what it is sent."""
import json
import os
import pathlib
import select
import subprocess
import time

from .procs import Helper
from .timeline import Timeline

HERE = pathlib.Path(__file__).resolve().parent
SYSTEM_PYTHON = "/usr/bin/python3"   # the one with gi

BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


class SessionBus:
    """No service activation: only what the harness starts is on this bus."""

    def __init__(self, timeline: Timeline, artifacts: pathlib.Path, runtime_dir: pathlib.Path):
        self.timeline = timeline
        self.artifacts = artifacts
        self.socket = runtime_dir / "bus"
        self.address = f"unix:path={self.socket}"
        self.config = runtime_dir / "session-bus.conf"
        self._helper = None

    def start(self, env: dict, timeout: float):
        self.config.write_text(BUS_CONFIG.format(socket=self.socket))
        r, w = os.pipe()
        self._helper = Helper("dbus", ["dbus-daemon", f"--config-file={self.config}", "--nofork",
                                       "--nopidfile", f"--print-address={w}"],
                              env, self.artifacts / "dbus.log", self.timeline, pass_fds=(w,))
        os.close(w)
        ready = select.select([r], [], [], timeout)[0] and os.read(r, 4096)
        os.close(r)
        if not ready:
            raise RuntimeError(f"dbus-daemon did not start within {timeout:.0f} s: see dbus.log")
        self.timeline.log("dbus", f"session bus at {self.address}")

    def stop(self):
        if self._helper:
            self._helper.stop()


class Notifications:
    def __init__(self, timeline: Timeline, artifacts: pathlib.Path, scratch: pathlib.Path):
        self.timeline = timeline
        self.artifacts = artifacts
        self.record = artifacts / "notifications.jsonl"
        self._ready = scratch / "notifications.ready"
        self._helper = None
        self._seen = 0

    def start(self, env: dict, timeout: float):
        self.record.write_text("")
        self._helper = Helper("notifications",
                              [SYSTEM_PYTHON, HERE / "notifications_service.py", self.record,
                               self._ready], env, self.artifacts / "notifications.log",
                              self.timeline)
        deadline = time.monotonic() + timeout
        while not self._ready.exists():
            if self._helper.proc.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("the notification server did not start: see notifications.log")
            time.sleep(0.05)

    def stop(self):
        if self._helper:
            self._helper.stop()

    def calls(self) -> list[dict]:
        """Every call received so far, oldest first."""
        calls = [json.loads(line) for line in self.record.read_text().splitlines() if line]
        for c in calls[self._seen:]:
            self.timeline.log("notifications", json.dumps(c)[:300], when=c["time"])
        self._seen = max(self._seen, len(calls))
        return calls

    def click(self, notification_id: int, env: dict, action: str = "default"):
        """Does what a user's click on the notification does: the server invokes its action
        (ActionInvoked) and closes it."""
        subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.Notifications",
                        "/org/freedesktop/Notifications", "app.velnor.Test.Notifications.InvokeAction",
                        f"uint32:{notification_id}", f"string:{action}"],
                       env=env, check=True, capture_output=True, timeout=10)

    def wait(self, predicate=lambda c: c["method"] == "Notify", timeout: float = 10,
             since: int = 0) -> dict:
        """The first call (from index `since` on) satisfying `predicate`."""
        deadline = time.monotonic() + timeout
        while True:
            found = next((c for c in self.calls()[since:] if predicate(c)), None)
            if found:
                return found
            if time.monotonic() > deadline:
                raise TimeoutError(f"no matching notification within {timeout:.0f} s")
            time.sleep(0.05)
