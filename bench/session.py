#!/usr/bin/python3
"""A day-long session in a few minutes: does Velnor's memory stay flat?

  bench/session.py --binary build/src/main/velnor --out build/bench
                   [--reloads 1000] [--navigations 1000] [--calls 100000] [--events 10000]
                   [--signins 100]

Inside the end-to-end harness's hermetic world (see hermetic.py) one Velnor runs through blocks
of use, in the real window on the test service, one after another:
  reloads      the service page reloads itself;
  navigations  the window goes back and forth between two of the service's pages;
  calls        granted page calls (window.inner_size), 8 in flight;
  events       events emitted through the host to a listener of the same page, 8 in flight;
  signins      sign-in completions: the page starts a sign-in (signin.begin, then opener.open_url
               with the provider's address naming the return address it got), the harness posts
               the completion for that sign-in to the callback server as the callback page would,
               the program hands the tokens to the window.
After the page has loaded, and after each block, the page waits a few idle seconds (--settle),
then asks the test service to measure and waits for the answer, so nothing runs meanwhile: PSS and its anonymous part of the program, its
web process(es) and its network process (smaps_rollup), and the program's own heap (the
allocator's figures, which the program writes when VELNOR_HEAP_REPORT is set and it is sent
SIGUSR2). Results go to OUT/session/results.json; report.py puts the table in
docs/performance.md. Smaller counts give a quick run; the defaults are the full session."""
import argparse
import json
import os
import pathlib
import re
import signal
import socket
import sys
import time
import urllib.parse

sys.dont_write_bytecode = True
import hermetic  # noqa: E402  (puts the harness on the path)
import peers  # noqa: E402  (process trees and their memory)

from harness.service import Response  # noqa: E402

PAGE_A, PAGE_B = "/session/a", "/session/b"
AUTH_PORT = 19543
CALLBACK = f"http://localhost:{AUTH_PORT}/auth/callback/"
SIGNIN_URL = "https://accounts.google.com/o/oauth2/auth?client_id=velnor-bench&response_type=token&redirect_to="
HEAP_LINE = re.compile(r"^\[Velnor\] heap: in use (\d+) bytes, free (\d+) bytes, mapped (\d+) bytes$")
TOKENS_LINE = "[Velnor] Auth tokens received"
GROUPS = {"WebKitWebProces": "web", "WebKitNetworkPr": "network"}  # the program itself: by its pid

# The session's driver. Its place in the session lives in sessionStorage, so a reload or a
# navigation carries it on; the page asks the service to measure after each block.
SESSION_JS = """
(async () => {
  const cfg = %s;
  await new Promise((r) => (document.readyState === 'complete' ? r() : addEventListener('load', r)));
  const KEY = 'velnor-bench-session';
  const st = JSON.parse(sessionStorage.getItem(KEY) || '{"block": -1, "i": 0}');
  const save = () => sessionStorage.setItem(KEY, JSON.stringify(st));
  const invoke = (cmd, args) => window.__VELNOR_INTERNALS__.invoke(cmd, args);
  const measure = async (name) => {
    // Engines free memory lazily (collectors on timers, caches on idle): the figures are read
    // once the window has been idle a while.
    await new Promise((r) => setTimeout(r, cfg.settleMs));
    const r = await fetch('/__measure?block=' + encodeURIComponent(name), { method: 'POST' });
    if (!r.ok) throw new Error('measuring after ' + name + ': ' + r.status);
  };
  const pool = async (total, inflight, one) => {
    let started = 0;
    const worker = async () => { while (started < total) await one(started++); };
    await Promise.all(Array.from({ length: inflight }, worker));
  };
  try {
    if (st.block === -1) {
      await measure('start');
      Object.assign(st, { block: 0, i: 0 });
      save();
    }
    while (st.block < cfg.blocks.length) {
      const [name, count] = cfg.blocks[st.block];
      if (name === 'reloads' && st.i < count) {
        st.i++;
        save();
        location.reload();
        return;
      }
      if (name === 'navigations' && st.i < count) {
        st.i++;
        save();
        location.href = location.pathname === cfg.pageA ? cfg.pageB : cfg.pageA;
        return;
      }
      if (name === 'calls') {
        await pool(count, 8, () => invoke('window.inner_size', {}));
      }
      if (name === 'events') {
        let seen = 0;
        let allSeen;
        const done = new Promise((r) => { allSeen = r; });
        const unlisten = await window.__VELNOR_EVENTS__.listen('bench-tick', () => {
          if (++seen === count) allSeen();
        });
        if (count === 0) allSeen();
        await pool(count, 8, (n) => window.__VELNOR_EVENTS__.emit('bench-tick', { n }));
        await done;
        await unlisten();
      }
      if (name === 'signins') {
        const cameBack = (n) => {
          if (!location.hash.includes('state=' + n)) throw new Error('sign-in ' + n + ' came back as ' + location.hash);
        };
        // A new page that a sign-in's tokens brought the window to carries on here.
        if (st.i > 0 && !st.back) {
          cameBack(st.i);
          st.back = true;
          save();
        }
        while (st.i < count) {
          const n = ++st.i;
          st.back = false;
          save();
          // The tokens come back as a navigation to the service's address with them in the
          // fragment: a new fragment here, or a new page, which carries on from the saved place.
          // That navigation can cut the request that asked the harness for the completion: the
          // request is not waited for, only its error answer counts.
          const arrived = new Promise((r) => addEventListener('hashchange', r, { once: true }));
          const asked = (async () => {
            const back = await invoke('signin.begin', {});
            await invoke('opener.open_url', { url: cfg.signinUrl + encodeURIComponent(back) + '&state=' + n });
            const r = await fetch('/__complete-signin?n=' + n, { method: 'POST' }).catch(() => null);
            if (r && !r.ok) throw new Error('sign-in ' + n + ': ' + r.status + ' ' + (await r.text().catch(() => '')));
            await new Promise(() => {});  // the navigation decides
          })();
          await Promise.race([arrived, asked]);
          cameBack(n);
          st.back = true;
          save();
        }
      }
      await measure(name);
      Object.assign(st, { block: st.block + 1, i: 0 });
      save();
    }
    await harness.report('session', { done: true });
  } catch (e) {
    await harness.report('session', { done: false, error: String((e && e.message) || e) });
  }
})();
"""


def parse(argv):
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    p.add_argument("--binary", type=pathlib.Path, required=True, help="the velnor binary")
    p.add_argument("--out", type=pathlib.Path, required=True, help="results directory")
    p.add_argument("--reloads", type=int, default=1000)
    p.add_argument("--navigations", type=int, default=1000)
    p.add_argument("--calls", type=int, default=100000)
    p.add_argument("--events", type=int, default=10000)
    p.add_argument("--signins", type=int, default=100)
    p.add_argument("--no-heap", action="store_true",
                   help="do not ask for heap figures (a program without the report, which SIGUSR2 would end)")
    p.add_argument("--settle", type=float, default=5.0, help="idle seconds before each measurement")
    return p.parse_args(argv)


class Session:
    def __init__(self, h, program, no_heap=False):
        self.no_heap = no_heap
        self.h = h
        self.program = program
        self.rows = []
        self.block_started = time.monotonic()
        self.failure = None   # the first sign-in completion that failed, in the harness's words

    def heap(self) -> dict | None:
        """The program's allocator figures, asked for now."""
        if self.no_heap:
            return None
        pattern = re.compile(r"^\[Velnor\] heap: ")
        before = self.program.wait_count(pattern, 0, timeout=0)
        os.kill(self.program.pid, signal.SIGUSR2)
        if self.program.wait_count(pattern, before + 1, timeout=self.h.timeout(10)) <= before:
            return None
        line = [t for _, _, t in self.program.lines if pattern.search(t)][-1]
        m = HEAP_LINE.match(line)
        return {"in_use": int(m[1]), "free": int(m[2]), "mapped": int(m[3])} if m else None

    def measure(self, req):
        block = urllib.parse.parse_qs(req.query).get("block", ["?"])[0]
        mem = peers.measure_memory(self.program.pid)
        groups = {}
        for p in mem["procs"]:
            group = "program" if p["pid"] == self.program.pid else GROUPS.get(p["name"], "other")
            g = groups.setdefault(group, {"pss_kb": 0, "anon_kb": 0, "count": 0})
            g["pss_kb"] += p["pss_kb"]
            g["anon_kb"] += p["pss_anon_kb"]
            g["count"] += 1
        now = time.monotonic()
        row = {"block": block, "seconds": round(now - self.block_started, 1), "groups": groups,
               "heap": self.heap(), "pss_mb": mem["pss_mb"], "anon_mb": mem["pss_anon_mb"]}
        self.rows.append(row)
        self.block_started = time.monotonic()
        heap = row["heap"]["in_use"] / 2**20 if row["heap"] else float("nan")
        self.h.step(f"after {block} ({row['seconds']} s): " + ", ".join(
            f"{g} {v['pss_kb'] / 1024:.1f} MB (anon {v['anon_kb'] / 1024:.1f})" for g, v in groups.items())
            + f"; heap in use {heap:.2f} MB")
        return Response(204, b"")

    def wait_end(self, timeout: float):
        """The page's report of the session's end, or the first failed sign-in completion: its
        answer may never reach the page, whose request the hand-off's navigation can cut."""
        deadline = time.monotonic() + timeout
        while self.failure is None:
            try:
                return self.h.service.wait_report("session", timeout=min(1.0, max(0.0, deadline - time.monotonic())))
            except TimeoutError:
                if time.monotonic() >= deadline:
                    raise
        return {"done": False, "error": self.failure}

    def complete_signin(self, req):
        """The user's browser brings the sign-in back: the callback page posts the tokens."""
        answer = self._complete_signin(req)
        if answer.status >= 400 and self.failure is None:
            self.failure = f"sign-in completion {req.query}: {answer.status} {answer.body}"
        return answer

    def _complete_signin(self, req):
        n = int(urllib.parse.parse_qs(req.query)["n"][0])
        try:
            opened = self.h.browser.wait_url(lambda u: u.endswith(f"&state={n}"), timeout=self.h.timeout(30))
            query = dict(urllib.parse.parse_qsl(urllib.parse.urlsplit(opened["url"]).query))
            signin = query["redirect_to"].removeprefix(CALLBACK)
            fragment = f"#access_token=bench-{n}&expires_in=3600&token_type=bearer&state={n}".encode()
            host = f"localhost:{AUTH_PORT}"
            request = (f"POST /auth/complete/{signin} HTTP/1.1\r\nHost: {host}\r\nOrigin: http://{host}\r\n"
                       f"Referer: http://{host}/auth/callback\r\nSec-Fetch-Site: same-origin\r\n"
                       f"Sec-Fetch-Mode: cors\r\nContent-Type: text/plain;charset=UTF-8\r\n"
                       f"Content-Length: {len(fragment)}\r\nConnection: close\r\n\r\n").encode() + fragment
            with socket.create_connection(("127.0.0.1", AUTH_PORT), timeout=10) as s:
                s.sendall(request)
                answer = b""
                while chunk := s.recv(65536):
                    answer += chunk
            if not answer.startswith(b"HTTP/1.1 200"):
                return Response(502, f"the callback server answered {answer[:40]!r}", "text/plain")
            if self.program.wait_count(TOKENS_LINE, n, timeout=self.h.timeout(10)) < n:
                return Response(504, "the program did not take the tokens", "text/plain")
            return Response(204, b"")
        except TimeoutError as e:
            return Response(504, str(e), "text/plain")


def benchmark(h, opts):
    """One Velnor through reloads, navigations, calls, events and sign-ins; memory after each."""
    blocks = [["reloads", opts.reloads], ["navigations", opts.navigations], ["calls", opts.calls],
              ["events", opts.events], ["signins", opts.signins]]
    config = {"blocks": blocks, "pageA": PAGE_A, "pageB": PAGE_B, "signinUrl": SIGNIN_URL,
              "settleMs": round(opts.settle * 1000)}
    body = f"<main><h1>session</h1></main><script>{SESSION_JS % json.dumps(config)}</script>"
    # The tokens come back to the application's address, /app: the session carries on there.
    for path in ("/", PAGE_A, PAGE_B, "/app"):
        h.service.page(path, body, host="velnor.app", port=443)
    load_before = os.getloadavg()[0]
    program = h.launch(env=h.env(VELNOR_HEAP_REPORT=1))
    session = Session(h, program, opts.no_heap)
    h.service.route("/__measure", session.measure, methods=("POST",), host="velnor.app")
    h.service.route("/__complete-signin", session.complete_signin, methods=("POST",), host="velnor.app")
    budget = 300 + (opts.reloads + opts.navigations) * 1.0 + opts.calls / 100 + opts.events / 50 + opts.signins * 5
    end = session.wait_end(h.timeout(budget))
    h.require(end.get("done"), f"the session ran to its end: {session.failure or end.get('error')}")
    results = {"blocks": blocks, "settle_s": opts.settle, "load_before": load_before, "load_after": os.getloadavg()[0],
               "rows": session.rows}
    out = opts.out / "session"
    out.mkdir(parents=True, exist_ok=True)
    (out / "results.json").write_text(json.dumps(results, indent=1) + "\n")
    print(table(results), flush=True)


def table(res) -> str:
    lines = [f"{'after':12} {'s':>6} {'program PSS/anon MB':>20} {'web PSS/anon MB':>18} "
             f"{'network PSS/anon MB':>20} {'heap in use MB':>15}"]
    for r in res["rows"]:
        cells = []
        for g in ("program", "web", "network"):
            v = r["groups"].get(g)
            cells.append(f"{v['pss_kb'] / 1024:.1f} / {v['anon_kb'] / 1024:.1f}" if v else "-")
        heap = f"{r['heap']['in_use'] / 2**20:.2f}" if r["heap"] else "-"
        lines.append(f"{r['block']:12} {r['seconds']:>6} {cells[0]:>20} {cells[1]:>18} {cells[2]:>20} {heap:>15}")
    return "\n".join(lines)


def main(argv):
    opts = parse(hermetic.strip_namespace_args(argv))
    timeout = 600 + (opts.reloads + opts.navigations) * 1.0 + opts.calls / 100 + opts.events / 50 + opts.signins * 5
    return hermetic.run("session", lambda h: benchmark(h, opts), opts.binary, opts.out / "artifacts",
                        timeout=timeout)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
