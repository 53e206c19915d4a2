"""Runs a benchmark inside the end-to-end harness's hermetic world (tests/e2e): its own network,
mount and PID namespaces, the test CA and https test service, Xvfb with openbox, a private bus.

A benchmark script calls `run(name, func, ...)`. Outside the namespace that re-runs the same
script under `unshare`; inside, it builds the harness and calls func(h), where `h` is the
harness's own Harness (h.launch, h.service, h.display, h.figure...). The kernel ends every process
of the namespace when the benchmark ends, as it does for a scenario."""
import ctypes
import os
import pathlib
import shutil
import signal
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
E2E = ROOT / "tests" / "e2e"
sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, str(E2E))

from harness import core, net, sandbox  # noqa: E402

IN_NAMESPACE = "--in-namespace"


def _die_with_parent():
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


def run(name: str, func, binary: pathlib.Path, artifacts: pathlib.Path, *, timeout: float,
        desktop: bool = True, hosts=()) -> int:
    """Runs func(h) in the hermetic world; its logs go to artifacts/<name>/. Returns an exit
    status (0: func returned and every h.check held)."""
    info = core.ScenarioInfo(name, func, (func.__doc__ or "").strip(), timeout, tuple(hosts),
                             desktop)
    artifacts = artifacts.resolve()
    if IN_NAMESPACE in sys.argv:
        scratch = pathlib.Path(sys.argv[sys.argv.index(IN_NAMESPACE) + 1])
        net.private_tmpfs(scratch)
        net.private_tmpfs(pathlib.Path("/tmp/.X11-unix"))

        def expire(*_):
            raise core.ScenarioFailed(f"{name} ran out of time ({timeout} s)")
        signal.signal(signal.SIGALRM, expire)
        signal.alarm(int(timeout))
        return core.run_scenario(info, binary.resolve(), artifacts / name, scratch, [])

    if os.geteuid() != 0:
        print(f"[bench] {name} needs root (for network and mount namespaces)")
        return 1
    out = artifacts / name
    if out.exists():
        shutil.rmtree(out)
    out.mkdir(parents=True)
    scratch = pathlib.Path(tempfile.mkdtemp(prefix=f"velnor-bench-{name}-"))
    cmd = ["unshare", "--mount", "--net", "--pid", "--fork", "--mount-proc", "--kill-child",
           sys.executable, sys.argv[0], *sys.argv[1:], IN_NAMESPACE, str(scratch)]
    try:
        with sandbox.root_left_as_found("bench"):
            proc = subprocess.Popen(cmd, preexec_fn=_die_with_parent)
            try:
                return proc.wait(timeout + 60)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
                print(f"[bench] {name} did not finish within {timeout + 60:.0f} s; see {out}/timeline.log")
                return 1
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def strip_namespace_args(argv: list[str]) -> list[str]:
    """The script's own arguments, without the marker `run` adds inside the namespace."""
    if IN_NAMESPACE in argv:
        i = argv.index(IN_NAMESPACE)
        return argv[:i] + argv[i + 2:]
    return argv
