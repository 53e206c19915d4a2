"""One time-ordered log of everything a scenario saw: harness steps, the program's output, the
service's requests and the pages' reports. Written as it happens to timeline.log, so a hung run
still leaves its story behind."""
import pathlib
import threading
import time


class Timeline:
    def __init__(self, path: pathlib.Path):
        self.start = time.monotonic()
        self._lock = threading.Lock()
        self._lines: list[str] = []
        self._file = open(path, "w", buffering=1)
        self._echoed: set[str] = set()

    def echo(self, source: str):
        """From now on, also print what `source` logs to the terminal (the demo does)."""
        self._echoed.add(source)

    def log(self, source: str, message: str, when: float | None = None):
        t = (when if when is not None else time.monotonic()) - self.start
        lines = [f"+{t:8.3f}s [{source}] {part}" for part in message.splitlines() or [""]]
        with self._lock:
            self._lines.extend(lines)
            if not self._file.closed:
                self._file.write("\n".join(lines) + "\n")
            if source in self._echoed:
                print("\n".join(lines), flush=True)

    def tail(self, n: int = 150) -> str:
        with self._lock:
            return "\n".join(self._lines[-n:])

    def close(self):
        with self._lock:
            self._file.close()
