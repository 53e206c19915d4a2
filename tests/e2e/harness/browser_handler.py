#!/usr/bin/python3
"""The desktop's default browser during tests (registered for http, https, mailto and tel).
Appends each URL it is given to STATE/urls.jsonl; when STATE/config.json says so, also opens it in
headless Chromium, which runs the page's scripts and requests until the harness ends it (see
browser.Chromium): its process id goes to STATE/chromium-N.pid, its DevTools port to its profile,
and its network log (every request and answer, status lines included; Chromium's NetLog JSON) to
STATE/chromium-N.netlog.json as it closes. Returns at once, as a browser launcher does.

usage: browser_handler.py STATE URL..."""
import json
import os
import pathlib
import subprocess
import sys
import time

state = pathlib.Path(sys.argv[1])
config = json.loads((state / "config.json").read_text())

for url in sys.argv[2:]:
    line = json.dumps({"url": url, "time": time.monotonic(), "pid": os.getpid()}) + "\n"
    fd = os.open(state / "urls.jsonl", os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o644)
    os.write(fd, line.encode())  # one write on an O_APPEND file: concurrent handlers cannot interleave
    os.close(fd)
    if not config.get("chromium") or not url.startswith(("http://", "https://")):
        continue
    n = sum(1 for _ in open(state / "urls.jsonl"))
    profile = state / f"chromium-{n}.profile"
    with open(state / f"chromium-{n}.log", "wb") as log:
        chromium = subprocess.Popen([config["chromium_binary"], *config["chromium_flags"],
                                     f"--user-data-dir={profile}",
                                     f"--log-net-log={state / f'chromium-{n}.netlog.json'}", url],
                                    stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                    start_new_session=True)
    # Written whole under a temporary name, so a reader never sees half a number.
    pid_file = state / f"chromium-{n}.pid"
    pid_file.with_suffix(".tmp").write_text(f"{chromium.pid}\n")
    pid_file.with_suffix(".tmp").rename(pid_file)
