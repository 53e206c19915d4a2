"""Processes the harness starts: helpers that log to a file (Xvfb, openbox, the bus...) and the
program under test, whose output is captured line by line with arrival times. Each runs in its own
process group, so stopping it also stops whatever it started."""
import os
import pathlib
import re
import signal
import subprocess
import threading
import time

from .timeline import Timeline


def _stop_group(proc: subprocess.Popen, grace: float = 3.0):
    if proc.poll() is None:
        try:
            os.killpg(proc.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            proc.wait(grace)
        except subprocess.TimeoutExpired:
            pass
    # Whatever the process left behind in its group goes too.
    try:
        os.killpg(proc.pid, signal.SIGKILL)
    except (ProcessLookupError, PermissionError):
        pass
    try:
        proc.wait(grace)
    except subprocess.TimeoutExpired:
        pass


class Helper:
    """A background process of the test environment, its output in `log`."""

    def __init__(self, name, argv, env, log: pathlib.Path, timeline: Timeline, pass_fds=()):
        self.name = name
        self._log = open(log, "ab")
        self.proc = subprocess.Popen([str(a) for a in argv], env=env, stdin=subprocess.DEVNULL,
                                     stdout=self._log, stderr=subprocess.STDOUT,
                                     start_new_session=True, pass_fds=pass_fds)
        timeline.log(name, f"started (pid {self.proc.pid}): {' '.join(map(str, argv))}")

    def stop(self):
        _stop_group(self.proc)
        self._log.close()


class Program:
    """The program under test. stdout and stderr are kept whole (bytes) and as timed lines."""

    def __init__(self, name, argv, env, timeline: Timeline, log: pathlib.Path):
        self.name = name
        self.argv = [str(a) for a in argv]
        self._timeline = timeline
        self._log = open(log, "w", buffering=1)
        self._cond = threading.Condition()
        self.lines: list[tuple[float, str, str]] = []   # (time, "stdout"|"stderr", text)
        self._raw = {"stdout": bytearray(), "stderr": bytearray()}
        self.started = time.monotonic()
        self.proc = subprocess.Popen(self.argv, env=env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     start_new_session=True)
        self.pid = self.proc.pid
        timeline.log(name, f"started (pid {self.pid}): {' '.join(self.argv)}", when=self.started)
        self._log.write(f"# {' '.join(self.argv)}\n")
        self._readers = [threading.Thread(target=self._read, args=(s, getattr(self.proc, s)),
                                          daemon=True) for s in ("stdout", "stderr")]
        for t in self._readers:
            t.start()

    def _read(self, stream, pipe):
        pending = b""
        while chunk := pipe.read1(65536):
            now = time.monotonic()
            with self._cond:
                self._raw[stream] += chunk
            pending += chunk
            *complete, pending = pending.split(b"\n")
            for line in complete:
                self._add(now, stream, line)
        if pending:
            self._add(time.monotonic(), stream, pending)

    def _add(self, now, stream, raw):
        text = raw.decode("utf-8", "replace")
        with self._cond:
            self.lines.append((now, stream, text))
            self._cond.notify_all()
        self._log.write(f"+{now - self.started:8.3f}s {stream}: {text}\n")
        self._timeline.log(f"{self.name} {stream}", text, when=now)

    # ---- waiting ------------------------------------------------------------------------------
    def wait_line(self, pattern: str, stream: str | None = None, timeout: float = 10,
                  since: int = 0):
        """The first output line (from line `since` on) matching the regular expression `pattern`."""
        rx = re.compile(pattern)
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                for when, s, text in self.lines[since:]:
                    if (stream is None or s == stream) and (m := rx.search(text)):
                        return m
                left = deadline - time.monotonic()
                if left <= 0:
                    raise TimeoutError(f"{self.name} printed no line matching /{pattern}/ "
                                       f"within {timeout:.0f} s")
                self._cond.wait(min(left, 0.2))

    def wait_count(self, text: "str | re.Pattern", at_least: int, timeout: float = 10) -> int:
        """How many output lines contain `text` (or match the pattern), once at least `at_least`
        do (or the time is up).
        The program's output is read on threads of its own, so a line the program wrote before an
        event the harness saw (a page's report, an answer) may not have been read yet; counting
        after this wait is exact."""
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                count = sum(bool(text.search(t)) if isinstance(text, re.Pattern) else text in t
                            for _, _, t in self.lines)
                left = deadline - time.monotonic()
                if count >= at_least or left <= 0:
                    return count
                self._cond.wait(min(left, 0.2))

    def wait_exit(self, timeout: float = 10) -> int:
        """The exit status (negative: killed by that signal) once the process has ended."""
        try:
            code = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise TimeoutError(f"{self.name} (pid {self.pid}) was still running after "
                               f"{timeout:.0f} s") from None
        # Children that inherited the pipes may keep them open a moment longer.
        for t in self._readers:
            t.join(2)
        self._timeline.log(self.name, f"exited with status {code}")
        return code

    @property
    def running(self) -> bool:
        return self.proc.poll() is None

    @property
    def stdout(self) -> str:
        with self._cond:
            return self._raw["stdout"].decode("utf-8", "replace")

    @property
    def stderr(self) -> str:
        with self._cond:
            return self._raw["stderr"].decode("utf-8", "replace")

    def output(self) -> str:
        with self._cond:
            if not self.lines:
                return f"  ({self.name} printed nothing)"
            return "\n".join(f"  +{t - self.started:7.3f}s {s}: {text}"
                             for t, s, text in self.lines)

    def stop(self):
        if self.running:
            self._timeline.log(self.name, "still running: stopping it")
        _stop_group(self.proc)
        for t in self._readers:
            t.join(2)
        self._log.close()
