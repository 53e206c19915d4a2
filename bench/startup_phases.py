#!/usr/bin/python3
"""Where Velnor's start-up time goes, from process start to the page's load event.

  bench/startup_phases.py --binary build/src/main/velnor --out build/bench [--rounds 7]
                          [--variant NAME[=BINARY][:VAR=VALUE,...]]

Inside the end-to-end harness's hermetic world (see hermetic.py) Velnor opens the test service's
https://velnor.app/, a small page that reports, from its load event, the engine's own timeline of
its load (Navigation Timing: navigation start, connection, TLS, request, response, DOM, load
event; Paint Timing: first paint and first contentful paint). The program runs with
VELNOR_STARTUP_TRACE set and writes its own milestones (main, GTK, context, web context, the
first load asked for, the window shown, the load committed and finished) on the monotonic clock;
the start times of its processes (network process, sandbox launcher, web process) are read from
/proc. Everything is put on one clock, counted from the process's start.

Variants (another binary and/or environment) take turns with the plain build, round by round,
after a warm-up round that is not counted. Results go to OUT/startup/results.json."""
import argparse
import json
import os
import pathlib
import re
import statistics
import sys
import time

sys.dont_write_bytecode = True
import hermetic  # noqa: E402  (puts the harness on the path)
import peers  # noqa: E402  (process trees)

from harness.procs import Program  # noqa: E402

URL = "https://velnor.app/"
TRACE = re.compile(r"^\[Velnor\] startup: (.+) at (\d+)$")
TICK = os.sysconf("SC_CLK_TCK")
PROCESS_NAMES = {"WebKitNetworkPr": "network process started", "bwrap": "sandbox launcher started",
                 "WebKitWebProces": "web process started"}

# The page's report of the engine's timeline, taken once the load event has ended.
TIMING_JS = """
addEventListener('load', () => {
  let sent = false;
  const send = () => {
    if (sent) return;
    sent = true;
    const nav = performance.getEntriesByType('navigation')[0];
    const paints = {};
    for (const p of performance.getEntriesByType('paint')) paints[p.name] = p.startTime;
    harness.report('timing', { timeOrigin: performance.timeOrigin, nav: nav ? nav.toJSON() : null, paints });
  };
  // The first contentful paint may come after the load event: wait for it, a while.
  if (performance.getEntriesByName('first-contentful-paint').length) return setTimeout(send, 0);
  try {
    new PerformanceObserver((list) => {
      if (list.getEntries().some((e) => e.name === 'first-contentful-paint')) setTimeout(send, 0);
    }).observe({ type: 'paint', buffered: true });
  } catch (e) { /* no Paint Timing: the timeout sends */ }
  setTimeout(send, 3000);
});
"""

# Navigation Timing's marks, in the order a load passes them, with what the table calls them.
NAV_MARKS = [("startTime", "navigation start (web process)"), ("fetchStart", "fetch start"),
             ("connectStart", "connection start"), ("secureConnectionStart", "TLS start"),
             ("connectEnd", "TLS done"), ("requestStart", "request sent"),
             ("responseStart", "first byte"), ("responseEnd", "response read"),
             ("domInteractive", "DOM interactive"), ("domContentLoadedEventStart", "DOMContentLoaded"),
             ("loadEventStart", "load event")]


def parse(argv):
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    p.add_argument("--binary", type=pathlib.Path, required=True, help="the velnor binary")
    p.add_argument("--out", type=pathlib.Path, required=True, help="results directory")
    p.add_argument("--rounds", type=int, default=7)
    p.add_argument("--variant", action="append", default=[], metavar="NAME[=BINARY][:VAR=VALUE,...]",
                   help="another Velnor to take turns with the plain one")
    return p.parse_args(argv)


def boot_to_monotonic(ticks: int) -> float:
    """A process start time (clock ticks since boot) on the monotonic clock."""
    offset = time.clock_gettime(time.CLOCK_BOOTTIME) - time.monotonic()
    return ticks / TICK - offset


def process_starts(root: int) -> dict:
    starts = {}
    for pid, name in peers.process_tree(root).items():
        try:
            stat = pathlib.Path(f"/proc/{pid}/stat").read_text()
        except OSError:
            continue
        ticks = int(stat[stat.rindex(")") + 2:].split()[19])
        label = PROCESS_NAMES.get(name)
        if label and label not in starts:
            starts[label] = boot_to_monotonic(ticks)
    return starts


def one_run(h, name: str, argv: list[str], env: dict, tag: str) -> dict:
    seen, seen_requests = len(h.service.reports), len(h.service.requests)
    wall_minus_mono = time.time() - time.monotonic()
    program = Program(f"{name}-{tag}", argv, env, h.timeline, h.artifact(f"{name}-{tag}.log"))
    h.programs.append(program)
    try:
        report = h.service.wait_report("timing", since=seen, timeout=h.timeout(60))
        starts = process_starts(program.pid)
        sandbox = peers.web_sandbox(program.pid)
        program.wait_count("[Velnor] startup: first load finished", 1, timeout=h.timeout(10))
    finally:
        peers.stop_tree(h, program)
        h.programs.remove(program)
    t0 = program.started
    ms = lambda t: round((t - t0) * 1000, 1)  # noqa: E731
    marks = {}
    for when, stream, text in program.lines:
        if m := TRACE.match(text):
            marks[m[1]] = ms(int(m[2]) / 1e9)
    for label, t in starts.items():
        marks[label] = ms(t)
    origin = report["timeOrigin"] / 1000 - wall_minus_mono   # the page's time origin, monotonic
    nav = report.get("nav") or {}
    for key, label in NAV_MARKS:
        if isinstance(nav.get(key), (int, float)) and (nav[key] or key == "startTime"):
            marks[label] = ms(origin + nav[key] / 1000)
    for key, label in (("first-paint", "first paint"), ("first-contentful-paint", "first contentful paint")):
        if key in (report.get("paints") or {}):
            marks[label] = ms(origin + report["paints"][key] / 1000)
    first = next((r for r in h.service.requests[seen_requests:] if r.path == "/"), None)
    if first:
        marks["request at the service"] = ms(first.time)
    h.step(f"{name} {tag}: " + ", ".join(f"{k} {v}" for k, v in sorted(marks.items(), key=lambda kv: kv[1]))
           + f"; web-process sandbox {'on' if sandbox else 'OFF'}")
    return {**marks, "web_sandbox": sandbox}


def benchmark(h, opts):
    """Start-up phases of Velnor (and variants, taking turns)."""
    h.service.page("/", "<main><h1>Velnor test service</h1></main>", host="velnor.app", port=443,
                   head=f"<script>{TIMING_JS}</script>")
    programs = {"velnor": ([str(h.binary)], h.env(VELNOR_STARTUP_TRACE=1))}
    for v in opts.variant:
        head, _, env_text = v.partition(":")
        name, _, binary = head.partition("=")
        extra = dict(kv.split("=", 1) for kv in env_text.split(",") if kv)
        programs[name] = ([str(pathlib.Path(binary).resolve()) if binary else str(h.binary)],
                          h.env(VELNOR_STARTUP_TRACE=1, **extra))
    load_before = os.getloadavg()[0]
    for name, (argv, env) in programs.items():
        one_run(h, name, argv, env, "warm-up")
    runs = {name: [] for name in programs}
    for rnd in range(opts.rounds):
        for name, (argv, env) in programs.items():
            time.sleep(1.0)
            runs[name].append(one_run(h, name, argv, env, f"round{rnd + 1}"))
    results = {"url": URL, "rounds": opts.rounds, "variants": opts.variant, "load_before": load_before,
               "load_after": os.getloadavg()[0], "runs": runs}
    out = opts.out / "startup"
    out.mkdir(parents=True, exist_ok=True)
    (out / "results.json").write_text(json.dumps(results, indent=1) + "\n")
    print(summary(results), flush=True)


def medians(runs: list[dict]) -> list[tuple[str, float]]:
    """Each milestone's median over the runs that have it, in time order."""
    names = {k for r in runs for k in r if k != "web_sandbox"}
    table = [(k, statistics.median(r[k] for r in runs if k in r)) for k in names]
    return sorted(table, key=lambda kv: kv[1])


def summary(res) -> str:
    lines = []
    for name, runs in res["runs"].items():
        lines.append(f"{name} (median of {len(runs)} runs, ms from process start):")
        lines.append("  " + (peers.sandbox_line(name, runs) or "no WebKit web process seen"))
        last = 0.0
        for k, v in medians(runs):
            lines.append(f"  {v:8.1f}  (+{v - last:6.1f})  {k}")
            last = v
    return "\n".join(lines)


def main(argv):
    opts = parse(hermetic.strip_namespace_args(argv))
    timeout = 120 + (opts.rounds + 1) * (1 + len(opts.variant)) * 40
    return hermetic.run("startup", lambda h: benchmark(h, opts), opts.binary, opts.out / "artifacts",
                        timeout=timeout)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
