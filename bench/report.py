#!/usr/bin/python3
"""Writes docs/performance.md (and its chart) from the results the benchmark scripts left.

  bench/report.py --results build/bench [--changes FILE] [--doc docs/performance.md]

Reads RESULTS/peers/results.json (peers.py), RESULTS/calls/results.json (page_calls.py),
RESULTS/session/results.json (session.py), RESULTS/startup/results.json (startup_phases.py),
RESULTS/callback/results.json (callback_load.py) and RESULTS/micro/*.json (Google Benchmark's
JSON output), docs/performance-changes.json: a peers.py result in which builds from before and
after changes took turns with the peers, and docs/performance-notes.md, the hand-written note on
the latest round of changes, put in as it is."""
import argparse
import datetime
import json
import pathlib
import statistics
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent

# The targets, as ratios within one run.
TARGETS = {
    ("load_ms", "surf"): 0.9, ("load_ms", "chromium"): 0.9,
    ("pss_mb", "surf"): 0.95, ("pss_mb", "chromium"): 0.7,
}
THROUGHPUT_TARGET = 0.8     # Velnor / nginx requests per second at 10 connections
IDLE_LATENCY_TARGET = 2.0   # completion p50 with 200 idle connections / alone


def parse(argv):
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    p.add_argument("--results", type=pathlib.Path, required=True)
    p.add_argument("--changes", type=pathlib.Path, default=ROOT / "docs" / "performance-changes.json",
                   help="a peers.py result with builds before and after changes (--variant)")
    p.add_argument("--doc", type=pathlib.Path, default=ROOT / "docs" / "performance.md")
    p.add_argument("--command", default="scripts/bench.sh",
                   help="the command that reproduces the results (quoted in the report)")
    return p.parse_args(argv)


def load(path: pathlib.Path):
    return json.loads(path.read_text()) if path.exists() else None


def med(values):
    return statistics.median(values)


def fmt(v, digits=0):
    return f"{v:.{digits}f}"


# ---- start-up and memory ----------------------------------------------------------------------

def pair(results, a, b, key):
    ratios = [x.get(key, 0) / y[key] for x, y in zip(results["runs"][a], results["runs"][b])
              if y.get(key)]
    return (med(ratios), min(ratios), max(ratios)) if ratios else None


def sandbox_sentence(runs_by_program: dict[str, list[dict]]) -> str:
    """Whether WebKit's web-process sandbox was in force, as each run found it (see
    peers.web_sandbox); older results without the check say so."""
    parts = []
    for name, runs in runs_by_program.items():
        states = [r["web_sandbox"] for r in runs if r.get("web_sandbox") is not None]
        if states:
            parts.append(f"{name} {sum(states)} of {len(states)}")
    if not parts:
        return "Whether the web-process sandbox was in force was not checked in this run."
    return ("Runs whose WebKit web processes ran in the sandbox (bubblewrap, seccomp filter), "
            "checked in each run: " + ", ".join(parts) + ".")


def peers_section(res) -> list[str]:
    out = ["## Start-up and memory against peers", ""]
    m = res["machine"]
    out += [f"{res['rounds']} rounds, programs taking turns ({' '.join(res['order'])}), after one "
            f"warm-up round that is not counted. Each opens {res['url']} from the test service, "
            "under the same Xvfb and openbox, in the end-to-end harness's hermetic network.", "",
            "- **start to load**: process start to the arrival of the page's load report at the "
            "test service (the same page and the same detection for every program);",
            "- **PSS**: total proportional set size of the whole process tree, 2 s after load "
            "(`/proc/*/smaps_rollup`);",
            "- **anon PSS**: the anonymous part of that PSS. File-backed pages (the engine's "
            "libraries) are shared with every process on the machine mapping them, other "
            "programs' web engines included, so the total moves with what else runs; the "
            "anonymous part is each program's own;",
            "- **peak RSS**: the largest `VmHWM` of any one process of the tree, read then.", "",
            "| program | start to load, ms: median (min-max) | PSS, MB: median (min-max) | "
            "anon PSS, MB | peak RSS of largest process, MB | processes |",
            "|---|---|---|---|---|---|"]
    for name in res["order"]:
        runs = res["runs"][name]
        cells = []
        for key in ("load_ms", "pss_mb", "pss_anon_mb", "hwm_mb"):
            vals = [r.get(key, 0) for r in runs]
            cells.append(f"{fmt(med(vals))} ({fmt(min(vals))}-{fmt(max(vals))})")
        procs = med([len(r["procs"]) for r in runs])
        out.append(f"| {res['titles'][name]} | {' | '.join(cells)} | {procs:.0f} |")
    out += ["", "Ratios, pair by pair (each Velnor run over the other program's run of the same "
            "round; median, and the range over the rounds):", "",
            "| ratio | start to load | PSS | anon PSS | peak RSS | target | met |",
            "|---|---|---|---|---|---|---|"]
    for other in res["order"]:
        if other == "velnor":
            continue
        cells, verdicts = [], []
        for key in ("load_ms", "pss_mb", "pss_anon_mb", "hwm_mb"):
            r = pair(res, "velnor", other, key)
            cells.append(f"{r[0]:.2f} ({r[1]:.2f}-{r[2]:.2f})" if r else "-")
            target = TARGETS.get((key, other))
            if target is not None and r:
                verdicts.append((key, target, r[0] <= target, r[1] <= target < r[2]))
        target_text = ", ".join(f"{'start' if k == 'load_ms' else 'PSS'} ≤ {t}"
                                for k, t, _, _ in verdicts)
        # A median on one side with rounds on both is a close call on a noisy machine: say so.
        met = ", ".join(f"{'start' if k == 'load_ms' else 'PSS'}: {'yes' if ok else 'no'}"
                        + (" (rounds on both sides)" if straddles else "")
                        for k, _, ok, straddles in verdicts)
        out.append(f"| Velnor / {res['titles'][other]} | {' | '.join(cells)} | "
                   f"{target_text or '-'} | {met or '-'} |")
    out += ["", sandbox_sentence({res["titles"][n]: res["runs"][n] for n in res["order"]})
            + (" Chromium runs with `--no-sandbox`: as root it cannot use its own." if "chromium" in res["order"] else "")]
    if res.get("skipped"):
        out += ["", "Left out:"] + [f"- {name}: {why}" for name, why in res["skipped"].items()]
    out += ["", "Where the memory is (median PSS per process name, MB):", "",
            "| program | processes |", "|---|---|"]
    for name in res["order"]:
        by_name: dict[str, list[float]] = {}
        for r in res["runs"][name]:
            totals: dict[str, float] = {}
            for p in r["procs"]:
                totals[p["name"]] = totals.get(p["name"], 0) + p["pss_kb"] / 1024
            for k, v in totals.items():
                by_name.setdefault(k, []).append(v)
        parts = sorted(((med(v), k) for k, v in by_name.items()), reverse=True)
        out.append(f"| {res['titles'][name]} | "
                   + ", ".join(f"{k} {v:.0f}" for v, k in parts if v >= 0.5) + " |")
    out += ["", "Viewports the pages reported: " + ", ".join(
        f"{res['titles'][n]} {res['runs'][n][0]['viewport'][0]}x{res['runs'][n][0]['viewport'][1]}"
        for n in res["order"]) + " (surf has no size option and opens at its own default).", ""]
    return out


def changes_section(ab) -> list[str]:
    """Builds of Velnor before and after changes, measured side by side in one run with the
    peers (peers.py --variant NAME=BINARY), each with its ratios to the peers of that run."""
    names = [n for n in ab["order"] if n not in ("surf", "chromium", "epiphany")]
    out = ["## Changes, measured side by side", "",
           f"One run of {ab['rounds']} rounds in which builds of Velnor from before and after a "
           f"change took turns with the peers ({ab.get('label') or 'see the commit log'}). The "
           "absolute times of a shared machine move from run to run; what compares is within "
           "the run.", "",
           "| build | start to load, ms | PSS, MB | anon PSS, MB | peak RSS, MB | start / surf | "
           "start / Chromium | PSS / surf | PSS / Chromium |",
           "|---|---|---|---|---|---|---|---|---|"]
    for name in names:
        runs = ab["runs"][name]
        cells = [fmt(med([r.get(k, 0) for r in runs])) for k in ("load_ms", "pss_mb", "pss_anon_mb",
                                                                  "hwm_mb")]
        for key in ("load_ms", "pss_mb"):
            for other in ("surf", "chromium"):
                r = pair(ab, name, other, key) if other in ab["runs"] else None
                cells.append(f"{r[0]:.2f}" if r else "-")
        out.append(f"| {ab['titles'].get(name, name)} | {' | '.join(cells)} |")
    out.append("")
    return out


def chart(res, path: pathlib.Path) -> bool:
    """Two panels: start to load and PSS per program, median bars with min-max whiskers."""
    data = path.with_suffix(".dat")
    rows = []
    for i, name in enumerate(res["order"]):
        runs = res["runs"][name]
        row = [str(i), f'"{res["titles"][name]}"']
        for key in ("load_ms", "pss_mb"):
            vals = [r[key] for r in runs]
            row += [f"{med(vals):.1f}", f"{min(vals):.1f}", f"{max(vals):.1f}"]
        rows.append(" ".join(row))
    data.write_text("\n".join(rows) + "\n")
    script = f"""
set terminal pngcairo size 1200,460 font "DejaVu Sans,11"
set xtics font ",9"
set output "{path}"
set multiplot layout 1,2 title "Velnor and peers: median of {res['rounds']} rounds, whiskers min-max"
set style fill solid 0.6 border -1
set boxwidth 0.6
set grid ytics
set yrange [0:*]
set xrange [-0.6:{len(res['order']) - 0.4}]
unset key
set title "start to page loaded (ms)"
plot "{data}" using 1:3:xtic(2) with boxes lc rgb "#1d6f5f", "" using 1:3:4:5 with yerrorbars lc rgb "black" pt 0
set title "total PSS of the process tree (MB)"
plot "{data}" using 1:6:xtic(2) with boxes lc rgb "#6366f1", "" using 1:6:7:8 with yerrorbars lc rgb "black" pt 0
unset multiplot
"""
    try:
        subprocess.run(["gnuplot"], input=script, text=True, check=True, capture_output=True,
                       timeout=60)
    except (OSError, subprocess.SubprocessError) as e:
        print(f"[report] no chart: {e}", file=sys.stderr)
        return False
    finally:
        data.unlink(missing_ok=True)
    return True


# ---- the callback server ----------------------------------------------------------------------

def callback_section(res) -> list[str]:
    out = ["## The auth callback server under load", "",
           f"The server alone in its own process (`auth_server_bench_host`: `run_auth_server` with a "
           f"hand-off end that drains the channel) against {res['nginx']} with one worker serving "
           f"the same callback page ({res['page_bytes']} bytes) from loopback. Servers on CPU 0, "
           f"load generators on CPU 1; `wrk -t1 -cN -d{res['duration_s']}s --latency` on "
           f"`/auth/callback`, each figure the median of {res['repeats']} runs, the servers taking "
           "turns.", "",
           "| connections | Velnor req/s | nginx req/s | Velnor / nginx | Velnor p50 / p99, ms | "
           "nginx p50 / p99, ms |", "|---|---|---|---|---|---|"]
    for c, v in res["load"]["velnor"].items():
        n = res["load"]["nginx"][c]
        out.append(f"| {c} | {v['rps']:.0f} | {n['rps']:.0f} | {v['rps'] / n['rps']:.2f} | "
                   f"{v['p50_ms']:.3f} / {v['p99_ms']:.3f} | {n['p50_ms']:.3f} / {n['p99_ms']:.3f} |")
    ratio10 = res["load"]["velnor"]["10"]["rps"] / res["load"]["nginx"]["10"]["rps"]
    comp = res["completion"]
    alone = comp["alone"]["p50_ms"]
    names = {"alone": "alone", "idle_200": "200 idle connections held open",
             "idle_200_trickle": "200 idle connections and a client trickling a byte every 100 ms",
             "trickle": "a client trickling a byte every 100 ms",
             "alone_after": "alone again, afterwards"}
    out += ["", f"One genuine completion (POST `/auth/complete/<value>` with the callback page's headers and "
            f"a 1.4 kB fragment, on a fresh connection, answer read to the end), "
            f"{comp['alone']['n']} times per condition:", "",
            "| condition | p50, ms | p99, ms | p50 / alone |", "|---|---|---|---|"]
    for k, v in comp.items():
        out.append(f"| {names.get(k, k)} | {v['p50_ms']:.3f} | {v['p99_ms']:.3f} | "
                   f"{v['p50_ms'] / alone:.2f} |")
    idle_ratio = comp["idle_200"]["p50_ms"] / alone
    out += ["", f"Targets: throughput at 10 connections ≥ {THROUGHPUT_TARGET}x nginx: "
            f"**{ratio10:.2f}x, {'met' if ratio10 >= THROUGHPUT_TARGET else 'missed'}**; "
            f"completion latency with 200 idle connections ≤ {IDLE_LATENCY_TARGET}x alone: "
            f"**{idle_ratio:.2f}x, {'met' if idle_ratio <= IDLE_LATENCY_TARGET else 'missed'}**. "
            f"Server peak RSS over the whole run: {res['server_peak_rss_kb'] / 1024:.1f} MB.", ""]
    return out


# ---- the page call's round trip ---------------------------------------------------------------

CALL_FLOOR_TARGET = 1.5     # Velnor's p50 over the bare handler's


def calls_section(res) -> list[str]:
    runs = res["runs"]
    cfg = res["config"]
    inflight = cfg["inflight"]

    def row(program, kind):
        rs = [r["results"][kind] for r in runs.get(program, []) if kind in r["results"]]
        if not rs:
            return None
        return {"command": rs[0]["command"],
                "p50": med([r["latency"]["p50_ms"] for r in rs]),
                "p99": med([r["latency"]["p99_ms"] for r in rs]),
                "tp": [med([r["throughput"][i]["per_s"] for r in rs]) for i in range(len(inflight))]}

    rows = [("Velnor", "granted", row("velnor", "granted")), ("Velnor", "refused", row("velnor", "refused")),
            ("bare handler (floor)", "echo", row("floor", "granted"))]
    clock = max((r.get("clock_ms", 0) for rr in runs.values() for r in rr), default=0)
    out = ["## The page call's round trip", "",
           f"{res['rounds']} rounds, Velnor and the floor taking turns, after a warm-up round that is "
           "not counted; each figure the median over the rounds. The page is the test service's "
           f"{res['url']}, cross-origin isolated so the engine gives it a fine clock (step "
           f"{clock * 1000:.0f} µs). Velnor's page calls through its call primitive: DOM event, "
           "relay in its isolated world, WebKit's script message with reply, the bridge, the "
           "permission check, the command and back. The floor (`bench/script_message_floor.c`) is "
           "a window made as Velnor's (sandboxed web process, same settings and size) whose page "
           "posts straight to a bare script message handler answering with what it was sent: "
           "none of our code in the path.", "",
           f"- **latency**: {cfg['latencyCalls']} calls one after another, each timed alone;",
           f"- **throughput**: {cfg['throughputCalls']} calls with N kept in flight.", "",
           "| program | command | p50, ms | p99, ms | "
           + " | ".join(f"calls/s, N = {n}" for n in inflight) + " |",
           "|---|---|---|---|" + "---|" * len(inflight)]
    for title, kind, r in rows:
        if r:
            command = f"{r['command']} ({kind})" if kind != "echo" else "the same message, echoed"
            out.append(f"| {title} | {command} | {r['p50']:.3f} | {r['p99']:.3f} | "
                       + " | ".join(f"{t:.0f}" for t in r["tp"]) + " |")
    floor = rows[2][2]
    if floor:
        out += ["", "| Velnor over the floor | p50 | p99 | "
                + " | ".join(f"throughput, N = {n}" for n in inflight) + " | goal: p50 ≤ "
                f"{CALL_FLOOR_TARGET}x |", "|---|---|---|" + "---|" * len(inflight) + "---|"]
        for title, kind, r in rows[:2]:
            if r:
                ratio = r["p50"] / floor["p50"]
                out.append(f"| {kind} | {ratio:.2f} | {r['p99'] / floor['p99']:.2f} | "
                           + " | ".join(f"{a / b:.2f}" for a, b in zip(r["tp"], floor["tp"]))
                           + f" | {'met' if ratio <= CALL_FLOOR_TARGET else 'missed'} |")
    hol = [r["head_of_line"] for r in runs.get("velnor", []) if r.get("head_of_line")]
    if hol:
        side = res.get("slow_png_side", 0)
        out += ["", f"Head of line: a slow granted call (`{hol[0]['slow_command']}` decoding a "
                f"{side}x{side} PNG) is sent, then {hol[0]['cheap_calls']} cheap calls one after "
                "another while it runs (medians over the rounds):", "",
                "| slow call alone, ms | slow call with cheap ones behind it, ms | first cheap call, ms | "
                "cheap calls' p50, ms | cheap calls answered before the slow one |", "|---|---|---|---|---|",
                f"| {med([x['slow_alone_ms'] for x in hol]):.1f} | {med([x['slow_in_flight_ms'] for x in hol]):.1f} | "
                f"{med([x['cheap_first_ms'] for x in hol]):.1f} | {med([x['cheap_p50_ms'] for x in hol]):.3f} | "
                f"{med([x['cheap_done_before_slow'] for x in hol]):.0f} of {hol[0]['cheap_calls']} |"]
    out += ["", f"Load average {res['load_before']:.1f} when this part began, {res['load_after']:.1f} when it ended.", ""]
    return out


# ---- the long session -------------------------------------------------------------------------

SESSION_FLAT_TARGET = 0.05  # growth after the first block, as a share of the memory then


def session_section(res) -> list[str]:
    rows = res["rows"]
    counts = dict(res["blocks"])
    out = ["## A day-long session", "",
           "One Velnor, in the real window on the test service, through blocks of use one after "
           "another (counts below); after the page has loaded and after each block the page waits "
           f"{res.get('settle_s', 0):g} s idle, then asks the test service to measure, and "
           "waits, so nothing runs meanwhile. PSS and its "
           "anonymous part per process (`smaps_rollup`); the program's heap is the allocator's "
           "own figure (`mallinfo2`, written on SIGUSR2 when `VELNOR_HEAP_REPORT` is set).", "",
           "| after | count | seconds | program PSS / anon, MB | web process PSS / anon, MB | "
           "network process PSS / anon, MB | program heap in use, MB |", "|---|---|---|---|---|---|---|"]
    for r in rows:
        cells = []
        for g in ("program", "web", "network"):
            v = r["groups"].get(g)
            cells.append(f"{v['pss_kb'] / 1024:.1f} / {v['anon_kb'] / 1024:.1f}"
                         + (f" ({v['count']} processes)" if v and v["count"] > 1 else "") if v else "-")
        heap = f"{r['heap']['in_use'] / 2**20:.2f}" if r.get("heap") else "-"
        out.append(f"| {r['block']} | {counts.get(r['block'], '')} | {r['seconds']} | "
                   + " | ".join(cells) + f" | {heap} |")
    if len(rows) >= 3:
        first, last = rows[1], rows[-1]
        growth = []
        for g, title in (("program", "program"), ("web", "web process"), ("network", "network process")):
            a, b = first["groups"].get(g), last["groups"].get(g)
            if a and b and a["anon_kb"]:
                change = (b["anon_kb"] - a["anon_kb"]) / a["anon_kb"]
                growth.append(f"{title} anon {change * 100:+.1f}% "
                              f"({'flat' if abs(change) <= SESSION_FLAT_TARGET else 'not flat'})")
        if first.get("heap") and last.get("heap"):
            d = (last["heap"]["in_use"] - first["heap"]["in_use"]) / 2**20
            growth.append(f"program heap in use {d:+.2f} MB")
        out += ["", f"From the end of the first block ({first['block']}) to the end: " + "; ".join(growth)
                + f". Goal: flat within {SESSION_FLAT_TARGET * 100:.0f}% after the first block, and the "
                "heap not growing with the count."]
    out += ["", f"Load average {res['load_before']:.1f} when this part began, {res['load_after']:.1f} when it ended.", ""]
    return out


# ---- where start-up goes ----------------------------------------------------------------------

def startup_section(res) -> list[str]:
    runs = res["runs"]
    names = list(runs)

    def medians(rs):
        keys = {k for r in rs for k in r if k != "web_sandbox"}
        return sorted(((k, med([r[k] for r in rs if k in r])) for k in keys), key=lambda kv: kv[1])

    base = medians(runs[names[0]])
    out = ["## Where the start-up time goes", "",
           f"{res['rounds']} rounds" + (f", {' and '.join(names)} taking turns" if len(names) > 1 else "")
           + ", after a warm-up round that is not counted; each milestone the median over the "
           "rounds, in ms from the process's start. The program's own milestones are written by "
           "the program (`VELNOR_STARTUP_TRACE`); the processes' starts are read from /proc (10 ms "
           "steps); the load's own milestones are the engine's Navigation and Paint Timing, "
           "reported by the page and put on the same clock. "
           + sandbox_sentence({n: runs[n] for n in names}) + " "
           "WebKitGTK gives connection start, TLS start and TLS done the value of fetch start (its "
           "network layer reports no separate marks): the connection and its TLS handshake with "
           "the test service on loopback fall between fetch start and the request's arrival at "
           "the service.", "",
           "| milestone | ms from start | step, ms |" + "".join(f" {n}, ms |" for n in names[1:]),
           "|---|---|---|" + "---|" * (len(names) - 1)]
    others = [dict(medians(runs[n])) for n in names[1:]]
    last = 0.0
    for k, v in base:
        out.append(f"| {k} | {v:.0f} | +{v - last:.0f} |" + "".join(
            f" {o[k]:.0f} |" if k in o else " - |" for o in others))
        last = v
    if res.get("variants"):
        out += ["", "Variants: " + "; ".join(f"`{v}`" for v in res["variants"]) + "."]
    out += ["", f"Load average {res['load_before']:.1f} when this part began, {res['load_after']:.1f} when it ended.", ""]
    return out


# ---- micro-benchmarks -------------------------------------------------------------------------

def micro_section(directory: pathlib.Path) -> list[str]:
    files = sorted(directory.glob("*.json")) if directory.exists() else []
    if not files:
        return []
    out = ["## Micro-benchmarks", "",
           "Google Benchmark, one repetition each. CPU time is the figure to read: wall time on a "
           "shared machine includes waiting for a core. Items are URLs or checks.", "",
           "| benchmark | CPU time per iteration (wall) | items per second (CPU time) | notes |", "|---|---|---|---|"]
    for f in files:
        data = json.loads(f.read_text())
        for b in data.get("benchmarks", []):
            name = b["name"]
            if b.get("run_type") == "aggregate":
                # Long-run families are shown by their fitted complexity, not size by size.
                if b.get("aggregate_name") == "BigO":
                    out.append(f"| {name.removesuffix('_BigO')} | | | fitted "
                               f"{b.get('big_o', '')}, {b.get('cpu_coefficient', 0):.1f} ns "
                               "per byte (CPU time) |")
                continue
            if "/" in name:
                continue
            t = f"{b['cpu_time']:.1f} {b['time_unit']} ({b['real_time']:.1f} wall)"
            ips = b.get("items_per_second")
            extra = b.get("error_message", "")
            out.append(f"| {name} | {t} | {f'{ips / 1e6:.2f} M' if ips else ''} | {extra} |")
    out.append("")
    return out


def machine_section(peers) -> list[str]:
    out = ["## The machine", ""]
    if peers:
        m = peers["machine"]
        out += [f"- CPU: {m['cpu']}, {m['cores']} cores (shared with other work: load average "
                f"{m['load_before']:.1f} when the run began), {m['memory_gb']} GB memory",
                f"- {m['os']}, Linux {m['kernel']}",
                f"- WebKitGTK {m['webkitgtk']}, Chromium {m['chromium']}, surf {m['surf']}, "
                f"GNOME Web {m['epiphany']}",
                f"- {m['display']}", ""]
    return out


def main(argv):
    opts = parse(argv)
    peers = load(opts.results / "peers" / "results.json")
    callback = load(opts.results / "callback" / "results.json")
    changes = load(opts.changes) if opts.changes else None
    doc = opts.doc
    doc.parent.mkdir(parents=True, exist_ok=True)
    png = doc.with_name("performance-peers.png")
    lines = ["# Performance", "",
             "Written by `bench/report.py` from the benchmark scripts' results; do not edit by hand. "
             "Figures are medians of one run on a shared, noisy machine: compare ratios within the "
             "run, not absolute numbers across runs.", "",
             f"Reproduce: `{opts.command}` (as root; it installs `scripts/packages-bench.txt`, builds "
             "with `-DVELNOR_BENCH=ON`, runs everything below and rewrites this file).", "",
             f"Measured {datetime.datetime.now(datetime.timezone.utc):%Y-%m-%d %H:%M} UTC.", ""]
    lines += machine_section(peers)
    if peers:
        lines += peers_section(peers)
        if chart(peers, png):
            lines += [f"![start-up and memory per program]({png.name})", ""]
    if changes:
        lines += changes_section(changes)
    notes = opts.doc.with_name("performance-notes.md")
    if notes.exists():
        lines += notes.read_text().rstrip().splitlines() + [""]
    for part, section in (("calls", calls_section), ("session", session_section),
                          ("startup", startup_section)):
        found = load(opts.results / part / "results.json")
        if found:
            lines += section(found)
    if callback:
        lines += callback_section(callback)
    lines += micro_section(opts.results / "micro")
    doc.write_text("\n".join(lines).rstrip() + "\n")
    print(f"[report] wrote {doc}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
