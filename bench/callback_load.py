#!/usr/bin/python3
"""The auth callback server under load, against nginx serving the same callback page.

  bench/callback_load.py --server build/src/signin/auth_server_bench_host --out build/bench

In a network namespace of its own (the end-to-end harness's, see hermetic.py, without a display):
  - the server runs alone in its own process (auth_server_bench_host: run_auth_server and a
    hand-off end that only drains the channel), on 127.0.0.1:19543 (and [::1]:19543); having no
    window and so no sign-in button, the host takes every completion as if a sign-in were under
    way;
  - nginx with one worker serves the callback page the server serves a browser that names no
    language (callback_page.es.html, built beside the server) at /auth/callback on 127.0.0.1:19544;
  - wrk measures requests per second and p50/p99 latency on /auth/callback at 1, 10 and 100
    connections, the two servers taking turns, each figure the median of --repeats runs;
  - one genuine completion (a POST to /auth/complete with the headers the callback page's fetch
    carries, on a fresh connection) is timed --samples times: alone, while 200 idle connections
    are held open (beyond the server's cap of 128, so each completion takes the place of one of
    them), and while another client trickles a request one byte every 100 ms.
The servers are pinned to CPU 0 and the load generators to CPU 1 (when there are two), so both
servers meet the same conditions. Results go to OUT/callback/results.json."""
import argparse
import grp
import http.client
import json
import os
import pathlib
import pwd
import re
import socket
import statistics
import subprocess
import sys
import threading
import time

sys.dont_write_bytecode = True
import hermetic  # noqa: E402

from harness.procs import Helper, Program  # noqa: E402

# The built page (src/signin/CMakeLists.txt), set from --server's folder.
PAGE = pathlib.Path()
VELNOR_PORT = 19543
NGINX_PORT = 19544
CONNECTIONS = (1, 10, 100)
IDLE_CONNECTIONS = 200
TRICKLE_INTERVAL_S = 0.1


def parse(argv):
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    p.add_argument("--server", type=pathlib.Path, required=True,
                   help="the auth_server_bench_host binary")
    p.add_argument("--out", type=pathlib.Path, required=True, help="results directory")
    p.add_argument("--duration", type=int, default=5, help="seconds per wrk run")
    p.add_argument("--repeats", type=int, default=3, help="wrk runs per server and level")
    p.add_argument("--samples", type=int, default=300, help="completions timed per condition")
    p.add_argument("--label", default="")
    return p.parse_args(argv)


def pinned(cpu: int, argv: list) -> list:
    return (["taskset", "-c", str(cpu)] if (os.cpu_count() or 1) >= 2 else []) + [str(a) for a in argv]


# ---- the servers ----------------------------------------------------------------------------------

def start_velnor(h, server: pathlib.Path) -> Program:
    program = Program("auth-server", pinned(0, [server]), h.env(display=False), h.timeline,
                      h.artifact("auth-server.log"))
    h.programs.append(program)
    program.wait_line(r"listening on port", "stdout", timeout=h.timeout(10))
    return program


def start_nginx(h) -> Helper:
    d = h.scratch / "nginx"
    d.mkdir(exist_ok=True)
    temp = "".join(f"  {kind}_temp_path {d / kind};\n"
                   for kind in ("client_body", "proxy", "fastcgi", "uwsgi", "scgi"))
    # The worker runs as whoever runs the benchmark, not nginx's unprivileged default: the page is
    # read from the clone, which may sit in a folder only its owner may enter.
    user = pwd.getpwuid(os.getuid()).pw_name
    group = grp.getgrgid(os.getgid()).gr_name
    (d / "nginx.conf").write_text(f"""
user {user} {group};
worker_processes 1;
daemon off;
master_process on;
pid {d / 'nginx.pid'};
error_log {d / 'error.log'} warn;
events {{ worker_connections 4096; }}
http {{
  access_log off;
  keepalive_requests 100000000;
  keepalive_timeout 30s;
{temp}  server {{
    listen 127.0.0.1:{NGINX_PORT};
    location /auth/callback {{
      default_type "text/html; charset=utf-8";
      alias {PAGE};
    }}
  }}
}}
""")
    nginx = Helper("nginx", pinned(0, ["nginx", "-e", d / "error.log", "-c", d / "nginx.conf"]),
                   h.env(display=False), h.artifact("nginx.log"), h.timeline)
    _wait_port(NGINX_PORT, h.timeout(10))
    return nginx


def _get(port: int, path: str) -> tuple[int, bytes]:
    """The status and body a server on 127.0.0.1 answers for GET `path`."""
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    try:
        conn.request("GET", path)
        answer = conn.getresponse()
        return answer.status, answer.read()
    finally:
        conn.close()


def _wait_port(port, timeout):
    deadline = time.monotonic() + timeout
    while True:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return
        except OSError:
            if time.monotonic() > deadline:
                raise TimeoutError(f"nothing listens on port {port}")
            time.sleep(0.05)


# ---- wrk ------------------------------------------------------------------------------------------

def wrk(port: int, connections: int, duration: int) -> dict:
    argv = pinned(1, ["wrk", "-t1", f"-c{connections}", f"-d{duration}s", "--latency",
                      f"http://127.0.0.1:{port}/auth/callback"])
    out = subprocess.run(argv, capture_output=True, text=True, timeout=duration + 30).stdout
    rps = float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1))
    lat = {p: _ms(v, u) for p, v, u in re.findall(r"^\s+(50|99)%\s+([\d.]+)(us|ms|s)\s*$", out,
                                                  re.M)}
    errors = re.search(r"Socket errors: (.*)", out)
    non2xx = re.search(r"Non-2xx or 3xx responses: (\d+)", out)
    return {"rps": rps, "p50_ms": lat.get("50"), "p99_ms": lat.get("99"),
            "errors": errors.group(1) if errors else "", "non2xx": int(non2xx.group(1)) if non2xx else 0}


def _ms(value, unit):
    return float(value) * {"us": 1e-3, "ms": 1.0, "s": 1e3}[unit]


def load_table(h, opts) -> dict:
    runs = {name: {c: [] for c in CONNECTIONS} for name in ("velnor", "nginx")}
    for rep in range(opts.repeats):
        for c in CONNECTIONS:
            for name, port in (("velnor", VELNOR_PORT), ("nginx", NGINX_PORT)):
                r = wrk(port, c, opts.duration)
                runs[name][c].append(r)
                h.step(f"wrk {name} c={c} #{rep + 1}: {r['rps']:.0f} req/s, p50 {r['p50_ms']} ms, "
                       f"p99 {r['p99_ms']} ms {r['errors']}")
    table = {}
    for name, levels in runs.items():
        table[name] = {}
        for c, rs in levels.items():
            table[name][str(c)] = {
                "rps": statistics.median(r["rps"] for r in rs),
                "p50_ms": statistics.median(r["p50_ms"] for r in rs),
                "p99_ms": statistics.median(r["p99_ms"] for r in rs),
                "runs": rs}
    return table


# ---- completions ----------------------------------------------------------------------------------

FRAGMENT = ("#access_token=" + "a" * 1100 + "&expires_at=1900000000&expires_in=3600"
            "&provider_token=" + "p" * 200 + "&refresh_token=rrrrrrrr&token_type=bearer").encode()


def completion_request() -> bytes:
    # What the callback page's fetch sends from http://localhost:19543/auth/callback.
    host = f"localhost:{VELNOR_PORT}"
    # The bench host takes any well-formed sign-in value as the one under way.
    return (f"POST /auth/complete/{'5' * 64} HTTP/1.1\r\nHost: {host}\r\nOrigin: http://{host}\r\n"
            f"Referer: http://{host}/auth/callback\r\nSec-Fetch-Site: same-origin\r\n"
            f"Sec-Fetch-Mode: cors\r\nContent-Type: text/plain;charset=UTF-8\r\n"
            f"Content-Length: {len(FRAGMENT)}\r\nConnection: close\r\n\r\n").encode() + FRAGMENT


def one_completion(request: bytes) -> float:
    """Seconds from connecting to having the whole answer (the server closes after it)."""
    t0 = time.perf_counter()
    with socket.create_connection(("127.0.0.1", VELNOR_PORT), timeout=10) as s:
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        s.sendall(request)
        answer = b""
        while chunk := s.recv(65536):
            answer += chunk
    elapsed = time.perf_counter() - t0
    if not answer.startswith(b"HTTP/1.1 200"):
        raise RuntimeError(f"completion answered {answer[:60]!r}")
    return elapsed


def time_completions(n: int) -> dict:
    request = completion_request()
    one_completion(request)  # warm
    samples = sorted(one_completion(request) * 1000 for _ in range(n))
    return {"p50_ms": round(statistics.median(samples), 3),
            "p99_ms": round(samples[min(len(samples) - 1, int(len(samples) * 0.99))], 3),
            "mean_ms": round(statistics.fmean(samples), 3), "n": n}


class Trickler(threading.Thread):
    """Sends a request one byte every 100 ms, for as long as it runs."""

    def __init__(self):
        super().__init__(daemon=True)
        self.stop = threading.Event()
        self.sent = 0

    def run(self):
        body = completion_request()
        while not self.stop.is_set():
            with socket.create_connection(("127.0.0.1", VELNOR_PORT), timeout=10) as s:
                for byte in body:
                    if self.stop.is_set():
                        return
                    try:
                        s.send(bytes([byte]))
                    except OSError:
                        break  # the server gave up on us: start again
                    self.sent += 1
                    self.stop.wait(TRICKLE_INTERVAL_S)


def completion_table(h, opts) -> dict:
    out = {"alone": time_completions(opts.samples)}
    h.step(f"completion alone: {out['alone']}")

    idle = [socket.create_connection(("127.0.0.1", VELNOR_PORT)) for _ in range(IDLE_CONNECTIONS)]
    time.sleep(0.3)
    out["idle_200"] = time_completions(opts.samples)
    h.step(f"completion with {IDLE_CONNECTIONS} idle connections: {out['idle_200']}")

    trickler = Trickler()
    trickler.start()
    time.sleep(0.5)
    out["idle_200_trickle"] = time_completions(opts.samples)
    h.step(f"completion with idle connections and a trickling client: {out['idle_200_trickle']}")
    for s in idle:
        s.close()
    time.sleep(0.3)
    out["trickle"] = time_completions(opts.samples)
    trickler.stop.set()
    h.step(f"completion with a trickling client: {out['trickle']} "
           f"({trickler.sent} bytes trickled in all)")
    out["alone_after"] = time_completions(opts.samples)
    h.step(f"completion alone again: {out['alone_after']}")
    return out


def benchmark(h, opts):
    """The auth callback server against nginx: throughput, latency, and completions under idle
    and trickling clients."""
    global PAGE
    PAGE = opts.server.parent / "callback_page.es.html"
    velnor = start_velnor(h, opts.server)
    nginx = start_nginx(h)
    # Both serve the same bytes.
    for port in (VELNOR_PORT, NGINX_PORT):
        status, got = _get(port, "/auth/callback")
        h.require(status == 200 and got == PAGE.read_bytes(),
                  f"port {port} serves the callback page (it answered {status} with "
                  f"{len(got)} bytes: {got[:120]!r})")
    results = {"label": opts.label, "duration_s": opts.duration, "repeats": opts.repeats,
               "nginx": _version(["nginx", "-v"]), "wrk": _version(["wrk", "-v"]),
               "page_bytes": PAGE.stat().st_size, "load": load_table(h, opts),
               "completion": completion_table(h, opts)}
    velnor_rss = _kb(velnor.pid, "VmHWM")
    results["server_peak_rss_kb"] = velnor_rss
    nginx.stop()
    out = opts.out / "callback"
    out.mkdir(parents=True, exist_ok=True)
    (out / "results.json").write_text(json.dumps(results, indent=1) + "\n")
    print(summary(results), flush=True)


def _kb(pid, field):
    for line in open(f"/proc/{pid}/status"):
        if line.startswith(field + ":"):
            return int(line.split()[1])
    return 0


def _version(argv):
    r = subprocess.run(argv, capture_output=True, text=True)
    return (r.stdout + r.stderr).strip().splitlines()[0] if (r.stdout + r.stderr).strip() else ""


def summary(results) -> str:
    lines = [f"{'connections':>11} {'velnor req/s':>13} {'nginx req/s':>12} {'ratio':>6} "
             f"{'velnor p50/p99 ms':>18} {'nginx p50/p99 ms':>17}"]
    for c in CONNECTIONS:
        v, n = results["load"]["velnor"][str(c)], results["load"]["nginx"][str(c)]
        lines.append(f"{c:>11} {v['rps']:>13.0f} {n['rps']:>12.0f} {v['rps'] / n['rps']:>6.2f} "
                     f"{v['p50_ms']:>8.3f}/{v['p99_ms']:<9.3f} {n['p50_ms']:>7.3f}/{n['p99_ms']:.3f}")
    comp = results["completion"]
    for k, v in comp.items():
        lines.append(f"completion {k:18} p50 {v['p50_ms']:.3f} ms  p99 {v['p99_ms']:.3f} ms  "
                     f"(x{v['p50_ms'] / comp['alone']['p50_ms']:.2f} of alone)")
    return "\n".join(lines)


def main(argv):
    opts = parse(hermetic.strip_namespace_args(argv))
    timeout = 120 + opts.repeats * len(CONNECTIONS) * 2 * (opts.duration + 5) + 60
    return hermetic.run("callback", lambda h: benchmark(h, opts), pathlib.Path("/bin/true"),
                        opts.out / "artifacts", timeout=timeout, desktop=False)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
