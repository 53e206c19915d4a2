#!/usr/bin/python3
"""The round trip of a page's call to the host, in the real window, against its floor.

  bench/page_calls.py --binary build/src/main/velnor --floor build/bench/script_message_floor
                      --out build/bench [--rounds 3] [--latency-calls 2000] [--throughput-calls 5000]

Inside the end-to-end harness's hermetic world (see hermetic.py) the test service serves a bench
page at https://velnor.app/. Opened by Velnor, the page calls through the call primitive (the
same path the service's page scripts take: DOM event, relay in its isolated world, WebKit's
script message with reply, the bridge, the permission check, the command, back). Opened by
script_message_floor (a window made as Velnor's, whose page posts straight to a bare script
message handler that answers with what it was sent), the page times the same round trip with
none of our code in it: that is the floor.

Per program and round the page measures:
  latency     calls one after another, each timed alone: p50 and p99 (ms);
  throughput  calls per second with N calls kept in flight (N = 1, 8, 64);
for a cheap granted command (window.inner_size) and a refused one (window.set_title), and, in
Velnor, head of line: a slow granted command (image.from_bytes decoding a large PNG) is sent,
then cheap calls one after another while it runs; their latency is set beside the slow call's.
The programs take turns, one round each, after a warm-up round that is not counted.
Results go to OUT/calls/results.json; report.py turns them into docs/performance.md."""
import argparse
import base64
import json
import os
import pathlib
import statistics
import struct
import sys
import time
import zlib

sys.dont_write_bytecode = True
import hermetic  # noqa: E402  (puts the harness on the path)

from harness.procs import Program  # noqa: E402
from harness.service import Response, page  # noqa: E402

URL = "https://velnor.app/"
GRANTED = ["window.inner_size", {}]
REFUSED = ["window.set_title", {"title": "bench"}]
SLOW = "image.from_bytes"
SLOW_SIDE = 3000        # the slow call decodes a SLOW_SIDE x SLOW_SIDE PNG (36 MB of pixels)
INFLIGHT = [1, 8, 64]

# The bench page. `call` is the program's own way to the host: the call primitive in Velnor, the
# bare handler in the floor. Each call is timed with performance.now(); where the engine makes
# that clock coarse the page measures it and says so (`clock_ms`).
BENCH_JS = """
(async () => {
  const cfg = %s;
  await new Promise((r) => (document.readyState === 'complete' ? r() : addEventListener('load', r)));
  const internals = window.__VELNOR_INTERNALS__;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const floor = handlers && handlers.floor;
  const program = internals ? 'velnor' : floor ? 'floor' : 'none';
  if (program === 'none') {
    await harness.report('calls', { program, error: 'no way to the host' });
    return;
  }
  const call = internals
    ? (cmd, args) => internals.invoke(cmd, args)
    : (cmd, args) => floor.postMessage(JSON.stringify({ id: 1, cmd, args })).then(JSON.parse);
  const settle = (p) => p.then(() => true, () => false);
  const quantile = (xs, q) => {
    const s = xs.slice().sort((a, b) => a - b);
    return s[Math.min(s.length - 1, Math.floor(q * s.length))];
  };
  // The clock's step: the smallest non-zero difference seen between readings.
  let clock = Infinity;
  for (let i = 0, last = performance.now(); i < 20000 && clock > 0.001; i++) {
    const now = performance.now();
    if (now > last) clock = Math.min(clock, now - last);
    last = now;
  }
  const latency = async ([cmd, args], n) => {
    const times = [];
    let ok = 0;
    for (let i = 0; i < n; i++) {
      const t = performance.now();
      if (await settle(call(cmd, args))) ok++;
      times.push(performance.now() - t);
    }
    return { calls: n, answered: ok, p50_ms: quantile(times, 0.5), p99_ms: quantile(times, 0.99),
             mean_ms: times.reduce((a, b) => a + b, 0) / n };
  };
  const throughput = async ([cmd, args], inflight, total) => {
    let started = 0;
    let ok = 0;
    const worker = async () => {
      while (started < total) {
        started++;
        if (await settle(call(cmd, args))) ok++;
      }
    };
    const t0 = performance.now();
    await Promise.all(Array.from({ length: inflight }, worker));
    const ms = performance.now() - t0;
    return { inflight, calls: total, answered: ok, ms, per_s: (total / ms) * 1000 };
  };
  const kinds = { granted: cfg.granted };
  if (program === 'velnor') kinds.refused = cfg.refused;
  const out = { program, clock_ms: clock, isolated: !!window.crossOriginIsolated, results: {} };
  for (const [kind, command] of Object.entries(kinds)) {
    await latency(command, Math.min(200, cfg.latencyCalls));  // warm-up
    const r = { command: command[0], latency: await latency(command, cfg.latencyCalls), throughput: [] };
    for (const n of cfg.inflight) r.throughput.push(await throughput(command, n, cfg.throughputCalls));
    out.results[kind] = r;
  }
  if (program === 'velnor' && cfg.slowPng) {
    const slowCall = () => {
      const t = performance.now();
      return call(cfg.slow, { bytes: cfg.slowPng }).then(
        (rid) => ({ ms: performance.now() - t, rid }),
        (e) => ({ ms: performance.now() - t, error: String((e && e.message) || e) }));
    };
    const release = (s) => (s.rid !== undefined ? settle(call('resources.close', { rid: s.rid })) : null);
    const alone = await slowCall();
    await release(alone);
    const t0 = performance.now();
    const slow = slowCall();
    let slowDone = null;
    slow.then(() => { slowDone = performance.now() - t0; });
    const cheap = [];
    const cheapStarts = [];
    for (let i = 0; i < cfg.holCalls; i++) {
      const t = performance.now();
      cheapStarts.push(t - t0);
      await settle(call(cfg.granted[0], cfg.granted[1]));
      cheap.push(performance.now() - t);
    }
    const during = await slow;
    await release(during);
    out.head_of_line = { slow_command: cfg.slow, slow_alone_ms: alone.ms, slow_alone_error: alone.error || null,
                         slow_in_flight_ms: during.ms, slow_done_at_ms: slowDone,
                         cheap_first_ms: cheap[0], cheap_p50_ms: quantile(cheap, 0.5),
                         cheap_max_ms: Math.max(...cheap), cheap_calls: cheap.length,
                         cheap_done_before_slow: cheapStarts.filter((s, i) => s + cheap[i] < slowDone).length };
  }
  await harness.report('calls', out);
})();
"""


def parse(argv):
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    p.add_argument("--binary", type=pathlib.Path, required=True, help="the velnor binary")
    p.add_argument("--floor", type=pathlib.Path, required=True, help="script_message_floor")
    p.add_argument("--out", type=pathlib.Path, required=True, help="results directory")
    p.add_argument("--rounds", type=int, default=3)
    p.add_argument("--programs", nargs="+", default=["velnor", "floor"], choices=["velnor", "floor"])
    p.add_argument("--latency-calls", type=int, default=2000)
    p.add_argument("--throughput-calls", type=int, default=5000)
    p.add_argument("--hol-calls", type=int, default=20,
                   help="cheap calls sent one after another while the slow one runs")
    return p.parse_args(argv)


def solid_png(side: int) -> bytes:
    """A PNG of one colour: small to send, `side` squared pixels to decode."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    row = b"\x00" + b"\x1d\x6f\x5f\xff" * side
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(row * side, 9)) + chunk(b"IEND", b""))


def bench_body(config: dict) -> str:
    return f"<main><h1>page calls</h1></main><script>{BENCH_JS % json.dumps(config)}</script>"


def one_run(h, name: str, argv: list[str], tag: str) -> dict:
    seen = len(h.service.reports)
    program = Program(f"{name}-{tag}", argv, h.env(), h.timeline, h.artifact(f"{name}-{tag}.log"))
    h.programs.append(program)
    try:
        report = h.service.wait_report("calls", since=seen, timeout=h.timeout(600))
    finally:
        program.stop()
        h.programs.remove(program)
    data = {k: v for k, v in report.data.items() if k not in ("kind", "href", "at")}
    if data.get("program") != name:
        raise RuntimeError(f"{name}: the page reported {data.get('program')!r}: {data.get('error')}")
    g = data["results"]["granted"]
    h.step(f"{name} {tag}: granted p50 {g['latency']['p50_ms']:.3f} ms, p99 {g['latency']['p99_ms']:.3f} ms; "
           + ", ".join(f"N={t['inflight']}: {t['per_s']:.0f}/s" for t in g["throughput"]))
    return data


def benchmark(h, opts):
    """The page call's round trip in Velnor against a bare script message handler."""
    config = {"granted": GRANTED, "refused": REFUSED, "slow": SLOW, "inflight": INFLIGHT,
              "latencyCalls": opts.latency_calls, "throughputCalls": opts.throughput_calls,
              "holCalls": opts.hol_calls,
              "slowPng": base64.b64encode(solid_png(SLOW_SIDE)).decode() if opts.hol_calls else None}
    # The warm-up round runs a short page without the slow call; the counted rounds the full one.
    pages = {"warm": page(bench_body({**config, "latencyCalls": 200, "throughputCalls": 200, "slowPng": None})),
             "full": page(bench_body(config))}
    current = {"page": "warm"}
    # Cross-origin isolation is what lets the engine give the page a fine clock (performance.now()
    # is coarsened to a millisecond otherwise); the page loads nothing from elsewhere.
    isolated = {"Cross-Origin-Opener-Policy": "same-origin", "Cross-Origin-Embedder-Policy": "require-corp"}
    h.service.route("/", lambda req: Response(200, pages[current["page"]], headers=isolated),
                    methods=("GET",), host="velnor.app", port=443)
    programs = {"velnor": [str(h.binary)], "floor": [str(opts.floor.resolve()), URL]}
    programs = {name: programs[name] for name in opts.programs}
    load_at_start = os.getloadavg()[0]
    runs = {name: [] for name in programs}
    for name, argv in programs.items():   # warm-up: the page cache holds both alike
        one_run(h, name, argv, "warm-up")
    current["page"] = "full"
    for rnd in range(opts.rounds):
        for name, argv in programs.items():
            time.sleep(1.0)
            runs[name].append(one_run(h, name, argv, f"round{rnd + 1}"))
    results = {"url": URL, "rounds": opts.rounds, "config": {k: v for k, v in config.items() if k != "slowPng"},
               "slow_png_side": SLOW_SIDE, "load_before": load_at_start,
               "load_after": os.getloadavg()[0], "runs": runs}
    out = opts.out / "calls"
    out.mkdir(parents=True, exist_ok=True)
    (out / "results.json").write_text(json.dumps(results, indent=1) + "\n")
    print(summary(results), flush=True)


def summary(res) -> str:
    lines = []
    for name, runs in res["runs"].items():
        for kind in ("granted", "refused"):
            rs = [r["results"][kind] for r in runs if kind in r["results"]]
            if not rs:
                continue
            p50 = statistics.median(r["latency"]["p50_ms"] for r in rs)
            p99 = statistics.median(r["latency"]["p99_ms"] for r in rs)
            tp = [statistics.median(r["throughput"][i]["per_s"] for r in rs) for i in range(len(INFLIGHT))]
            lines.append(f"{name:7} {kind:8} p50 {p50:.3f} ms p99 {p99:.3f} ms; " +
                         ", ".join(f"N={n}: {t:.0f}/s" for n, t in zip(INFLIGHT, tp)))
    hol = [r["head_of_line"] for r in res["runs"].get("velnor", []) if r.get("head_of_line")]
    if hol:
        lines.append("head of line: slow alone {:.1f} ms, first cheap call during it {:.1f} ms, cheap p50 {:.3f} ms"
                     .format(statistics.median(x["slow_alone_ms"] for x in hol),
                             statistics.median(x["cheap_first_ms"] for x in hol),
                             statistics.median(x["cheap_p50_ms"] for x in hol)))
    return "\n".join(lines)


def main(argv):
    opts = parse(hermetic.strip_namespace_args(argv))
    timeout = 300 + opts.rounds * 2 * (60 + (opts.latency_calls + opts.throughput_calls * 3) / 200)
    return hermetic.run("page_calls", lambda h: benchmark(h, opts), opts.binary, opts.out / "artifacts",
                        timeout=timeout)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
