"""WebKit's web-process sandbox, as the tests see it.

WebKit runs each web process under bubblewrap with a seccomp filter, unless it believes it runs
inside Flatpak, where the sandbox is Flatpak's: a file named /.flatpak-info is all it looks for,
and it then leaves its own sandbox out without a word. Run as root, as these tests run the
program, the launcher of WebKit's D-Bus proxy makes that very file at the machine's root (an
empty mount point, left behind). From then on every program on the machine would start its web
processes unsandboxed. So each scenario leaves the root as it found it, and the first-page
scenario checks that the sandbox is in force instead of assuming it."""
import contextlib
import pathlib

FLATPAK_INFO = pathlib.Path("/.flatpak-info")


@contextlib.contextmanager
def root_left_as_found(tag: str = "e2e"):
    """Removes an empty /.flatpak-info that was not there when the block began."""
    there_before = FLATPAK_INFO.exists()
    try:
        yield
    finally:
        try:
            left = not there_before and FLATPAK_INFO.stat().st_size == 0
        except FileNotFoundError:
            left = False
        if left:
            FLATPAK_INFO.unlink()
            print(f"[{tag}] removed the empty {FLATPAK_INFO} that WebKit's sandbox launcher left at the root")


def _descendants(pid: int) -> dict[int, str]:
    """pid -> command name of every process below `pid`, by parent links read from /proc."""
    parents = {}
    for entry in pathlib.Path("/proc").iterdir():
        if entry.name.isdigit():
            try:
                stat = (entry / "stat").read_text()
            except OSError:
                continue  # ended while we looked
            name = stat[stat.index("(") + 1:stat.rindex(")")]
            parents[int(entry.name)] = (int(stat[stat.rindex(")") + 2:].split()[1]), name)
    found, todo = {}, [pid]
    while todo:
        parent = todo.pop()
        for child, (ppid, name) in parents.items():
            if ppid == parent and child not in found:
                found[child] = name
                todo.append(child)
    return found


def seccomp_mode(pid: int) -> int | None:
    try:
        for line in pathlib.Path(f"/proc/{pid}/status").read_text().splitlines():
            if line.startswith("Seccomp:"):
                return int(line.split()[1])
    except OSError:
        pass
    return None


def web_processes(pid: int) -> dict[int, int | None]:
    """Each WebKit web process below `pid`, with its seccomp mode (2: filtered)."""
    return {child: seccomp_mode(child) for child, name in _descendants(pid).items()
            if name == "WebKitWebProces"}


def launched_by_bubblewrap(pid: int) -> bool:
    return "bwrap" in _descendants(pid).values()
