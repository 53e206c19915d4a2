#!/usr/bin/python3
"""Runs one end-to-end scenario against the real velnor binary, in a namespace of its own.

  run.py --list
  run.py SCENARIO --binary PATH --artifacts DIR [--wayland] [-- SCENARIO ARGS...]

Needs root (it creates mount, network and PID namespaces). The outer process only starts
`unshare` and enforces the time limit; the scenario runs inside, where the kernel ends every
process the moment the scenario's process ends, and a tmpfs holds all scratch files."""
import argparse
import ctypes
import importlib
import os
import pathlib
import shutil
import signal
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, str(HERE))

from harness import core, net, sandbox  # noqa: E402

MARGIN = 30  # seconds the outer process allows beyond the scenario's own limit


def load_scenarios():
    for path in sorted((HERE / "scenarios").glob("*.py")):
        if path.stem != "__init__":
            importlib.import_module(f"scenarios.{path.stem}")
    return core.SCENARIOS


def parse(argv):
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    p.add_argument("scenario", nargs="?")
    p.add_argument("--list", action="store_true", help="list the scenarios and exit")
    p.add_argument("--binary", type=pathlib.Path, help="the velnor binary to test")
    p.add_argument("--artifacts", type=pathlib.Path, help="where logs and screenshots go; "
                   "the scenario's own subdirectory is emptied first")
    p.add_argument("--display", help="run on this X display (the user's own screen) instead of "
                   "a private Xvfb; for the demo")
    p.add_argument("--wayland", action="store_true", help="run on a Wayland desktop (weston's "
                   "headless compositor) instead of Xvfb; artifacts go to DIR/wayland_SCENARIO")
    p.add_argument("--in-namespace", type=pathlib.Path, help=argparse.SUPPRESS)
    if "--" in argv:
        i = argv.index("--")
        args, extra = p.parse_args(argv[:i]), argv[i + 1:]
    else:
        args, extra = p.parse_args(argv), []
    return p, args, extra


def ignore_interrupts_and_die_with_parent():
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


def _children(pid: int) -> list[int]:
    found = []
    for task in pathlib.Path(f"/proc/{pid}/task").glob("*"):
        found += [int(c) for c in (task / "children").read_text().split()]
    return found


def artifact_dir(args, info) -> str:
    return f"wayland_{info.name}" if args.wayland else info.name


def outer(args, info, argv) -> int:
    if os.geteuid() != 0:
        print("[e2e] the end-to-end tests need root (for network and mount namespaces)")
        return 1
    if not os.access(args.binary, os.X_OK):
        print(f"[e2e] no executable at {args.binary}")
        return 1
    artifacts = (args.artifacts / artifact_dir(args, info)).resolve()
    if artifacts.exists():
        shutil.rmtree(artifacts)
    artifacts.mkdir(parents=True)
    scratch = pathlib.Path(tempfile.mkdtemp(prefix=f"velnor-e2e-{info.name}-"))
    limit = info.timeout * core.TIMEOUT_SCALE
    cmd = ["unshare", "--mount", "--net", "--pid", "--fork", "--mount-proc", "--kill-child",
           sys.executable, str(HERE / "run.py"), "--in-namespace", str(scratch), *argv]
    try:
        with sandbox.root_left_as_found():
            return run_namespace(cmd, info, artifacts, limit)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def run_namespace(cmd, info, artifacts: pathlib.Path, limit: float) -> int:
    # Ctrl+C is for the scenario, which ends its world in order (see inner); `unshare` must not
    # die of it first, which would take the namespace down without a word.
    proc = subprocess.Popen(cmd, preexec_fn=ignore_interrupts_and_die_with_parent)
    try:
        try:
            return proc.wait(limit + MARGIN)
        except KeyboardInterrupt:
            for child in _children(proc.pid):
                os.kill(child, signal.SIGINT)
            return proc.wait(limit + MARGIN)
    except subprocess.TimeoutExpired:
        proc.kill()   # --kill-child takes the namespace's first process, and so all of it, along
        proc.wait()
        print(f"[e2e] {info.name} did not finish within {limit + MARGIN:.0f} s; killed. "
              f"The story so far is in {artifacts}/timeline.log:")
        timeline = artifacts / "timeline.log"
        if timeline.exists():
            print("\n".join(timeline.read_text(errors="replace").splitlines()[-60:]))
        return 1


def inner(args, info, extra) -> int:
    # Ctrl+C reaches the scenario as KeyboardInterrupt, once: from the terminal and again from
    # the outer process, the second must not cut the scenario's tear-down short.
    def interrupt(*_):
        signal.signal(signal.SIGINT, signal.SIG_IGN)
        raise KeyboardInterrupt
    signal.signal(signal.SIGINT, interrupt)
    # The scenario's own time limit: raised in the main thread, so the failure is reported with
    # diagnostics and everything is torn down in order.
    def expire(*_):
        raise core.ScenarioFailed(f"the scenario ran out of time ({info.timeout} s)")
    signal.signal(signal.SIGALRM, expire)
    signal.alarm(int(info.timeout * core.TIMEOUT_SCALE))
    scratch = args.in_namespace
    net.private_tmpfs(scratch)
    if not args.display:
        # The machine's own X servers are out of reach (on Wayland too: there is none to fall
        # back to).
        net.private_tmpfs(pathlib.Path("/tmp/.X11-unix"))
    return core.run_scenario(info, args.binary.resolve(), (args.artifacts / artifact_dir(args, info)).resolve(),
                             scratch, extra, own_display=args.display, wayland=args.wayland)


def main(argv) -> int:
    p, args, extra = parse(argv)
    scenarios = load_scenarios()
    if args.list:
        for name, info in sorted(scenarios.items()):
            print(f"{name:24} {'(also Wayland) ' if info.wayland else ''}"
                  f"{info.doc.splitlines()[0] if info.doc else ''}")
        return 0
    if args.scenario not in scenarios:
        p.error(f"unknown scenario {args.scenario!r}; known: {', '.join(sorted(scenarios))}")
    if args.binary is None or args.artifacts is None:
        p.error("--binary and --artifacts are required")
    info = scenarios[args.scenario]
    if args.wayland and not (info.wayland and info.desktop):
        p.error(f"{args.scenario} does not run on Wayland (its @scenario has no wayland=True)")
    if args.wayland and args.display:
        p.error("--wayland and --display exclude each other")
    if args.in_namespace:
        return inner(args, info, extra)
    return outer(args, info, argv)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
