#!/usr/bin/python3
"""Start-up and memory of Velnor against its peers, in one run, on the same page and display.

  bench/peers.py --binary build/src/main/velnor --out build/bench [--rounds 7] [--programs ...]

Inside the end-to-end harness's hermetic world (see hermetic.py) each program opens the test
service's https://velnor.app/ (a small page that reports its load event to the service) under the
same Xvfb and openbox: Velnor, surf (Debian's minimal WebKitGTK browser), Chromium in app mode and,
where it runs, GNOME Web in web-app mode. They take turns, A B C A B C, after one warm-up round
that is not counted (it fills the page cache with each program's libraries alike).

Per run it records:
  load_ms  process start to the arrival of the page's "load" report at the test service (the
           service stamps arrivals on the clock the launch was stamped on);
  pss_mb   total PSS of the program's whole process tree (smaps_rollup) 2 s after that;
  hwm_mb   peak RSS (VmHWM) of the largest process of the tree, read at the same moment.
Results go to OUT/peers/results.json; report.py turns them into docs/performance.md."""
import argparse
import json
import os
import pathlib
import platform
import signal
import statistics
import subprocess
import sys
import time

sys.dont_write_bytecode = True
import hermetic  # noqa: E402  (puts the harness on the path)

from harness import sandbox  # noqa: E402
from harness.procs import Program  # noqa: E402

URL = "https://velnor.app/"
WIDTH, HEIGHT = 1200, 800
SETTLE_S = 2.0        # memory is read this long after the load report arrives
GAP_S = 1.0           # pause between runs, so one program's teardown does not tax the next
CHROMIUM = "/usr/lib/chromium/chromium"  # the /usr/bin wrapper adds a shell of its own


def parse(argv):
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    p.add_argument("--binary", type=pathlib.Path, required=True, help="the velnor binary")
    p.add_argument("--out", type=pathlib.Path, required=True, help="results directory")
    p.add_argument("--rounds", type=int, default=7)
    p.add_argument("--programs", nargs="+", default=["velnor", "surf", "chromium", "epiphany"])
    p.add_argument("--label", default="", help="a note kept with the results (e.g. a variant)")
    p.add_argument("--variant", action="append", default=[], metavar="NAME[=BINARY][:VAR=VALUE,...]",
                   help="an extra Velnor to compare in the same run: another binary and/or "
                        "environment (e.g. a build before a change); add NAME to --programs")
    return p.parse_args(argv)


# ---- the programs ---------------------------------------------------------------------------------

class Peer:
    """How to start one program; `prepare` runs once in the hermetic world and may say why the
    program cannot take part (its reason is reported)."""
    name = ""
    title = ""

    def prepare(self, h) -> str | None:
        return None

    def argv(self, h) -> list[str]:
        raise NotImplementedError

    def env(self, h) -> dict:
        return h.env()


class Velnor(Peer):
    name, title = "velnor", "Velnor"

    def __init__(self, name="velnor", binary=None, env=None):
        self.name = name
        self.title = "Velnor" if name == "velnor" else name
        self.binary = binary
        self.extra_env = env or {}

    def argv(self, h):
        return [str(self.binary or h.binary)]

    def env(self, h):
        return h.env(**self.extra_env)


class Surf(Peer):
    name, title = "surf", "surf"

    def prepare(self, h):
        return None if _which("surf") else "surf is not installed (apt-get install surf)"

    def argv(self, h):
        # surf has no size option: it opens at its own default (800x600).
        return ["surf", URL]


class Chromium(Peer):
    name, title = "chromium", "Chromium --app"

    def prepare(self, h):
        if not os.access(CHROMIUM, os.X_OK):
            return "Chromium is not installed"
        # The harness has already put the test CA into ~/.pki/nssdb with certutil: Chromium
        # ignores the system bundle and trusts that database.
        self.profile = h.scratch / "chromium-profile"
        self.profile.mkdir(exist_ok=True)
        return None

    def argv(self, h):
        rules = ", ".join([f"MAP {n} 127.0.0.1" for n in h.names] + ["MAP * ~NOTFOUND"])
        return [CHROMIUM, f"--app={URL}", f"--window-size={WIDTH},{HEIGHT}",
                f"--user-data-dir={self.profile}",
                # root cannot use Chromium's sandbox
                "--no-sandbox",
                # nothing in the background: no updates, sync, metrics, safe browsing, prefetch
                "--no-first-run", "--no-default-browser-check", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", "--disable-default-apps",
                "--disable-extensions", "--disable-breakpad", "--metrics-recording-only",
                "--disable-domain-reliability", "--disable-client-side-phishing-detection",
                "--password-store=basic", "--use-mock-keychain",
                f"--host-resolver-rules={rules}"]


class Epiphany(Peer):
    """GNOME Web in web-app mode: a profile directory named as Web names its web apps, holding
    the app's desktop file, is what `--application-mode --profile` expects."""
    name, title = "epiphany", "GNOME Web app"
    APP_ID = "org.gnome.Epiphany.WebApp_velnorbench"

    def prepare(self, h):
        if not _which("epiphany-browser") and not _which("epiphany"):
            return "GNOME Web is not installed (apt-get install epiphany-browser)"
        data = pathlib.Path(h.env()["XDG_DATA_HOME"])
        self.profile = data / self.APP_ID
        self.profile.mkdir(parents=True, exist_ok=True)
        (self.profile / ".app").mkdir(exist_ok=True)  # how older versions mark a web-app profile
        desktop = (f"[Desktop Entry]\nName=Velnor\nExec=epiphany --application-mode "
                   f"--profile={self.profile} {URL}\nStartupNotify=true\nTerminal=false\n"
                   f"Type=Application\nStartupWMClass={self.APP_ID}\n")
        (self.profile / f"{self.APP_ID}.desktop").write_text(desktop)
        apps = data / "applications"
        apps.mkdir(parents=True, exist_ok=True)
        (apps / f"{self.APP_ID}.desktop").write_text(desktop)
        return None

    def argv(self, h):
        exe = "epiphany-browser" if _which("epiphany-browser") else "epiphany"
        return [exe, "--application-mode", f"--profile={self.profile}", URL]


PEERS = {p.name: p for p in (Velnor(), Surf(), Chromium(), Epiphany())}


def _which(name):
    return any(os.access(pathlib.Path(d) / name, os.X_OK)
               for d in os.environ.get("PATH", "/usr/bin:/bin").split(":"))


# ---- process trees --------------------------------------------------------------------------------

def _proc_table():
    """pid -> (ppid, session id, name, state) for every process visible here."""
    table = {}
    for d in pathlib.Path("/proc").iterdir():
        if not d.name.isdigit():
            continue
        try:
            stat = (d / "stat").read_text()
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        fields = stat[stat.rindex(")") + 2:].split()
        table[int(d.name)] = (int(fields[1]), int(fields[3]), name, fields[0])
    return table


def reap_orphans(keep=()):
    """This script is the namespace's first process, so the orphans of a program's process tree
    end up as its children: collect those that have ended (not the ones subprocess owns)."""
    me = os.getpid()
    for pid, (ppid, _, _, state) in _proc_table().items():
        if ppid == me and state == "Z" and pid not in keep:
            try:
                os.waitpid(pid, os.WNOHANG)
            except ChildProcessError:
                pass


def process_tree(root: int) -> dict[int, str]:
    """The root and every descendant (by parent links), plus anything left in its session:
    the sandbox launchers of a web engine re-parent nothing, but be safe."""
    table = _proc_table()
    tree = {root} if root in table else set()
    changed = True
    while changed:
        changed = False
        for pid, (ppid, sid, _, state) in table.items():
            if pid not in tree and state != "Z" and (ppid in tree or sid == root):
                tree.add(pid)
                changed = True
    return {pid: table[pid][2] for pid in sorted(tree)}


def _kb(path: pathlib.Path, field: str) -> int:
    try:
        for line in path.read_text().splitlines():
            if line.startswith(field + ":"):
                return int(line.split()[1])
    except OSError:
        pass
    return 0


def measure_memory(root: int) -> dict:
    procs = []
    for pid, name in process_tree(root).items():
        d = pathlib.Path(f"/proc/{pid}")
        pss = _kb(d / "smaps_rollup", "Pss")
        procs.append({"pid": pid, "name": name, "pss_kb": pss,
                      "pss_anon_kb": _kb(d / "smaps_rollup", "Pss_Anon"),
                      "hwm_kb": _kb(d / "status", "VmHWM"), "rss_kb": _kb(d / "status", "VmRSS")})
    # File-backed pages (the engine's libraries above all) are shared with every process on the
    # machine that maps them, other programs' web engines included, so their share of PSS moves
    # with what else runs; anonymous memory is the program's own.
    return {"pss_mb": round(sum(p["pss_kb"] for p in procs) / 1024, 1),
            "pss_anon_mb": round(sum(p["pss_anon_kb"] for p in procs) / 1024, 1),
            "hwm_mb": round(max((p["hwm_kb"] for p in procs), default=0) / 1024, 1),
            "procs": procs}


def web_sandbox(root: int) -> bool | None:
    """Whether every WebKit web process below `root` runs under a seccomp filter, as WebKit's
    sandbox puts it (see tests/e2e/harness/sandbox.py for why this is checked, not assumed);
    None for an engine without such processes."""
    modes = sandbox.web_processes(root).values()
    return all(mode == 2 for mode in modes) if modes else None


def stop_tree(h, program: Program, timeout: float = 10):
    """Ends the program and everything it started, and waits until all of it is gone."""
    tree = process_tree(program.pid)
    program.stop()
    owned = {p.proc.pid for p in h.programs} | {program.pid}
    deadline = time.monotonic() + timeout
    while True:
        reap_orphans(owned)
        table = _proc_table()
        alive = [pid for pid, name in tree.items()
                 if pid in table and table[pid][2] == name and table[pid][3] != "Z"]
        if not alive:
            return
        if time.monotonic() > deadline:
            for pid in alive:
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            deadline = time.monotonic() + timeout
        time.sleep(0.05)


# ---- one run --------------------------------------------------------------------------------------

def one_run(h, peer: Peer, tag: str) -> dict:
    seen, seen_requests = len(h.service.reports), len(h.service.requests)
    program = Program(f"{peer.name}-{tag}", peer.argv(h), peer.env(h), h.timeline,
                      h.artifact(f"{peer.name}-{tag}.log"))
    h.programs.append(program)
    try:
        load = h.service.wait_report("load", since=seen, timeout=h.timeout(30))
        load_ms = round((load.time - program.started) * 1000)
        first = h.service.requests[seen_requests]
        first_request_ms = round((first.time - program.started) * 1000)
        time.sleep(max(0.0, load.time + SETTLE_S - time.monotonic()))
        mem = measure_memory(program.pid)
        run = {"load_ms": load_ms, "first_request_ms": first_request_ms, **mem,
               "web_sandbox": web_sandbox(program.pid),
               "viewport": [load.get("width"), load.get("height")],
               "user_agent": load.get("userAgent", "")}
    finally:
        stop_tree(h, program)
        h.programs.remove(program)
    h.step(f"{peer.name} {tag}: first request after {run['first_request_ms']} ms, "
           f"loaded after {run['load_ms']} ms; PSS {run['pss_mb']} MB in "
           f"{len(run['procs'])} processes; largest peak RSS {run['hwm_mb']} MB")
    return run


def benchmark(h, opts):
    """Velnor against surf, Chromium in app mode and GNOME Web: start-up and memory."""
    peers, skipped = [], {}
    load_at_start = os.getloadavg()[0]
    for name in opts.programs:
        peer = PEERS[name]
        reason = peer.prepare(h)
        if reason is None:
            # A program that cannot load the page within the limit is left out, with its reason.
            try:
                one_run(h, peer, "probe")
            except Exception as e:  # noqa: BLE001 - any failure means "cannot take part"
                reason = f"did not load the page: {e}"
        if reason:
            skipped[name] = reason
            h.step(f"{name} left out: {reason}")
        else:
            peers.append(peer)
    runs = {p.name: [] for p in peers}
    for rnd in range(opts.rounds):
        for peer in peers:
            time.sleep(GAP_S)
            runs[peer.name].append(one_run(h, peer, f"round{rnd + 1}"))
    results = {"url": URL, "rounds": opts.rounds, "order": [p.name for p in peers],
               "titles": {p.name: p.title for p in peers}, "skipped": skipped,
               "label": opts.label, "machine": machine(load_at_start), "runs": runs,
               "argv": {p.name: p.argv(h) for p in peers}}
    out = opts.out / "peers"
    out.mkdir(parents=True, exist_ok=True)
    (out / "results.json").write_text(json.dumps(results, indent=1) + "\n")
    print(summary(results), flush=True)


# ---- summary --------------------------------------------------------------------------------------

def machine(load_at_start: float) -> dict:
    cpu = next((line.split(":", 1)[1].strip() for line in open("/proc/cpuinfo")
                if line.startswith("model name")), platform.processor())
    mem_kb = _kb(pathlib.Path("/proc/meminfo"), "MemTotal")
    webkit = _dpkg_version("libwebkit2gtk-4.1-0")
    return {"cpu": cpu, "cores": os.cpu_count(), "memory_gb": round(mem_kb / 1024 / 1024, 1),
            "kernel": platform.release(), "os": _os_name(), "load_before": load_at_start,
            "webkitgtk": webkit, "chromium": _dpkg_version("chromium"),
            "surf": _dpkg_version("surf"), "epiphany": _dpkg_version("epiphany-browser"),
            "display": "Xvfb 1920x1080x24 with openbox, software rendering (no GPU)"}


def _dpkg_version(pkg):
    r = subprocess.run(["dpkg-query", "-W", "-f=${Version}", pkg], capture_output=True, text=True)
    return r.stdout.strip() if r.returncode == 0 else None


def _os_name():
    try:
        for line in open("/etc/os-release"):
            if line.startswith("PRETTY_NAME="):
                return line.split("=", 1)[1].strip().strip('"')
    except OSError:
        pass
    return platform.system()


def stats(values):
    return {"median": statistics.median(values), "min": min(values), "max": max(values)}


def pair_ratios(results, a, b, key):
    """Round by round: a's value over b's from the same round, then the median of those."""
    pairs = [x[key] / y[key] for x, y in zip(results["runs"][a], results["runs"][b]) if y[key]]
    return stats(pairs) if pairs else None


def summary(results) -> str:
    lines = [f"{'program':16} {'load ms med (min-max)':>24} {'PSS MB med (min-max)':>24} "
             f"{'anon PSS MB':>20} {'peak RSS MB med (min-max)':>28}"]
    for name in results["order"]:
        runs = results["runs"][name]
        cells = []
        for key in ("load_ms", "pss_mb", "pss_anon_mb", "hwm_mb"):
            s = stats([r[key] for r in runs])
            cells.append(f"{s['median']:.0f} ({s['min']:.0f}-{s['max']:.0f})")
        lines.append(f"{results['titles'][name]:16} {cells[0]:>24} {cells[1]:>24} {cells[2]:>20} "
                     f"{cells[3]:>28}")
    for other in results["order"]:
        if other == "velnor":
            continue
        for key in ("load_ms", "pss_mb", "pss_anon_mb", "hwm_mb"):
            r = pair_ratios(results, "velnor", other, key)
            if r:
                lines.append(f"Velnor/{results['titles'][other]} {key}: median {r['median']:.2f} "
                             f"(pairs {r['min']:.2f}-{r['max']:.2f})")
    for name in results["order"]:
        if line := sandbox_line(results["titles"][name], results["runs"][name]):
            lines.append(line)
    for name, why in results["skipped"].items():
        lines.append(f"{name}: left out: {why}")
    return "\n".join(lines)


def sandbox_line(title: str, runs: list[dict]) -> str | None:
    """How many runs had their web processes in WebKit's sandbox (None for other engines)."""
    states = [r.get("web_sandbox") for r in runs if r.get("web_sandbox") is not None]
    if not states:
        return None
    return f"{title}: web-process sandbox in force in {sum(states)} of {len(states)} runs"


def main(argv):
    opts = parse(hermetic.strip_namespace_args(argv))
    for v in opts.variant:
        head, _, env_text = v.partition(":")
        name, _, binary = head.partition("=")
        env = dict(kv.split("=", 1) for kv in env_text.split(",") if kv)
        PEERS[name] = Velnor(name, pathlib.Path(binary).resolve() if binary else None, env)
    unknown = [p for p in opts.programs if p not in PEERS]
    if unknown:
        print(f"unknown programs: {unknown}; known: {list(PEERS)}")
        return 2
    timeout = 120 + opts.rounds * len(opts.programs) * 40
    return hermetic.run("peers", lambda h: benchmark(h, opts), opts.binary, opts.out / "artifacts",
                        timeout=timeout)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
