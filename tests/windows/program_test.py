#!/usr/bin/env python3
"""velnor.exe as Windows sees it, under Wine on a virtual display: the file (64-bit, a GUI program,
system libraries only, its icon, version and manifest), then the program running: the window it
shows without the WebView2 Runtime, its auth callback server against raw clients, the port held by
another Windows program, one copy per session, and its exit status.

usage: program_test.py VELNOR_EXE HOLDER_EXE WINE_RUN PREFIX ARTIFACTS VERSION
(run under a display with a window manager: see tests/windows/CMakeLists.txt)"""
import json
import os
import pathlib
import re
import signal
import socket
import struct
import subprocess
import sys
import time

PORT = 19543
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll", "shell32.dll", "ole32.dll",
               "ws2_32.dll", "mswsock.dll", "bcrypt.dll", "msvcrt.dll", "comctl32.dll", "shlwapi.dll",
               "dwmapi.dll", "shcore.dll", "windowscodecs.dll"}
failures: list[str] = []


def check(ok: bool, what: str) -> bool:
    print(("ok    " if ok else "FAIL  ") + what, flush=True)
    if not ok:
        failures.append(what)
    return ok


# --- The file -------------------------------------------------------------------------------

class PeFile:
    """Just enough of the PE format to read what Windows reads before it runs a program."""

    def __init__(self, data: bytes):
        self.data = data
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("not a PE file")
        self.machine, sections, _, _, _, optional_size, _ = struct.unpack_from("<HHIIIHH", data, pe + 4)
        opt = pe + 24
        self.magic = struct.unpack_from("<H", data, opt)[0]
        self.subsystem = struct.unpack_from("<H", data, opt + 68)[0]
        directories = opt + 112  # PE32+
        self.imports_rva = struct.unpack_from("<I", data, directories + 8)[0]
        self.resources_rva = struct.unpack_from("<I", data, directories + 16)[0]
        self.sections = []
        table = opt + optional_size
        for i in range(sections):
            _, vsize, vaddr, raw_size, raw_ptr = struct.unpack_from("<8sIIII", data, table + 40 * i)
            self.sections.append((vaddr, max(vsize, raw_size), raw_ptr))

    def at(self, rva: int) -> int:
        for vaddr, size, raw in self.sections:
            if vaddr <= rva < vaddr + size:
                return raw + rva - vaddr
        raise ValueError(f"address {rva:#x} is in no section")

    def cstring(self, rva: int) -> str:
        start = self.at(rva)
        return self.data[start:self.data.index(b"\0", start)].decode("ascii")

    def imported_dlls(self) -> set[str]:
        names, entry = set(), self.at(self.imports_rva)
        while True:
            fields = struct.unpack_from("<IIIII", self.data, entry)
            if not any(fields):
                return names
            names.add(self.cstring(fields[3]).lower())
            entry += 20

    def resources(self) -> dict[int, list[bytes]]:
        """Type id -> the data of each resource of that type (every name and language)."""
        root = self.at(self.resources_rva)

        def entries(offset):
            named, ids = struct.unpack_from("<HH", self.data, root + offset + 12)
            for i in range(named + ids):
                ident, target = struct.unpack_from("<II", self.data, root + offset + 16 + 8 * i)
                yield ident, target

        def leaves(target):
            if target & 0x80000000:
                for _, below in entries(target & 0x7FFFFFFF):
                    yield from leaves(below)
            else:
                rva, size = struct.unpack_from("<II", self.data, root + target)
                yield self.data[self.at(rva):self.at(rva) + size]

        return {ident: list(leaves(target)) for ident, target in entries(0) if not ident & 0x80000000}


def check_file(exe: pathlib.Path, version: str):
    pe = PeFile(exe.read_bytes())
    check(pe.machine == 0x8664 and pe.magic == 0x20B, "velnor.exe is a 64-bit (x86-64, PE32+) program")
    check(pe.subsystem == 2, "velnor.exe is a GUI program: Windows opens no console window for it")
    dlls = pe.imported_dlls()
    check(dlls <= SYSTEM_DLLS, f"velnor.exe needs only Windows' own libraries: {sorted(dlls)}")
    res = pe.resources()
    check(14 in res and 3 in res, "velnor.exe carries its icon group and icons")
    version_block = b"".join(res.get(16, [])).decode("utf-16-le", "replace")
    check("ProductVersion" in version_block and version in version_block,
          f"velnor.exe carries a version resource naming {version}")
    manifest = b"".join(res.get(24, [])).decode("utf-8", "replace")
    check("PerMonitorV2" in manifest, "its manifest declares per-monitor DPI awareness")
    check("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}" in manifest, "its manifest says it supports Windows 10 and 11")


# --- The running program ----------------------------------------------------------------------

class Program:
    def __init__(self, wine_run: str, exe: pathlib.Path, artifacts: pathlib.Path, name: str):
        self.out = open(artifacts / f"{name}.out", "wb+")
        self.err = open(artifacts / f"{name}.err", "wb+")
        self.proc = subprocess.Popen([wine_run, str(exe)], stdout=self.out, stderr=self.err)

    def text(self, stream) -> str:
        stream.flush()
        return pathlib.Path(stream.name).read_text(errors="replace")

    def wait_for(self, stream, pattern: str, timeout: float = 40) -> bool:
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if re.search(pattern, self.text(stream)):
                return True
            if self.proc.poll() is not None:
                return bool(re.search(pattern, self.text(stream)))
            time.sleep(0.2)
        return False

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()


def exchange(data: bytes, timeout: float = 10) -> bytes:
    with socket.create_connection(("127.0.0.1", PORT), timeout=timeout) as s:
        s.settimeout(timeout)
        s.sendall(data)
        s.shutdown(socket.SHUT_WR)
        chunks = []
        while chunk := s.recv(65536):
            chunks.append(chunk)
        return b"".join(chunks)


def status(reply: bytes) -> int:
    match = re.match(rb"HTTP/1\.1 (\d{3}) ", reply)
    return int(match.group(1)) if match else 0


def completion(signin: str, *, origin: str | None = f"http://localhost:{PORT}", body: bytes = b"#access_token=x") -> bytes:
    head = [f"POST /auth/complete/{signin} HTTP/1.1", f"Host: localhost:{PORT}"]
    head += [f"Origin: {origin}"] if origin else []
    head += ["Content-Type: text/plain;charset=UTF-8", f"Content-Length: {len(body)}", "Connection: close"]
    return ("\r\n".join(head) + "\r\n\r\n").encode() + body


def check_callback_server(program: Program):
    value = "ab" * 32
    # No sign-in can be under way (there is no web view to start one): every completion is
    # refused alike, whoever sends it.
    cases = [
        ("a completion naming no sign-in under way", completion(value)),
        ("a local program sending no Origin", completion(value, origin=None)),
        ("a page of another site", completion(value, origin="https://evil.example")),
        ("a completion with a malformed value", completion("not-hex")),
    ]
    for what, request in cases:
        check(status(exchange(request)) == 403, f"the callback server refuses {what} (403)")
    check(status(exchange(b"GET /auth/callback/" + value.encode() + b" HTTP/1.1\r\nHost: localhost:19543\r\n"
                          b"Connection: close\r\n\r\n")) == 200, "the callback page is served (200)")
    # Bad clients: garbage, a header without end, a body larger than allowed, a client that
    # goes away mid-request. None of them takes the server down.
    for what, data in [("bytes that are not HTTP", b"\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03" * 50),
                       ("a request line of 100 kB", b"GET /" + b"a" * 100_000 + b" HTTP/1.1\r\n\r\n"),
                       ("a body far over the cap", completion(value, body=b"#" + b"a" * 2_000_000))]:
        try:
            reply = exchange(data)
            check(status(reply) in (400, 403, 413, 431, 0), f"the callback server answers {what} with an error")
        except OSError as e:  # a reset is also a refusal
            check(True, f"the callback server drops {what} ({e.__class__.__name__})")
    with socket.create_connection(("127.0.0.1", PORT), timeout=5) as s:
        s.sendall(b"POST /auth/complete/" + value.encode() + b" HTTP/1.1\r\nHost: localhost:19543\r\nContent-Len")
    # Load: many clients at once, every one answered.
    started = time.monotonic()
    answered = 0
    sockets = [socket.create_connection(("127.0.0.1", PORT), timeout=20) for _ in range(100)]
    for s in sockets:
        s.sendall(completion(value))
    for s in sockets:
        with s:
            try:
                answered += status(s.recv(4096)) == 403
            except OSError:
                pass
    check(answered == 100, f"100 clients at once are all answered ({answered}, {time.monotonic() - started:.1f} s)")
    check(status(exchange(completion(value))) == 403 and program.proc.poll() is None,
          "after the bad clients and the load the server still answers and the program runs")
    check("hash length" not in program.text(program.out), "no refused completion was taken as a sign-in")


def close(window: str):
    subprocess.run(["xdotool", "windowactivate", "--sync", window, "key", "alt+F4"], capture_output=True)


def state_file(prefix: str) -> pathlib.Path | None:
    found = sorted(pathlib.Path(prefix, "drive_c", "users").glob("*/AppData/Local/Velnor/window.json"))
    return found[0] if found else None


def check_window_state(wine_run: str, exe: pathlib.Path, artifacts: pathlib.Path, prefix: str):
    """The window's size and place are kept in %LOCALAPPDATA%\\Velnor\\window.json and come back."""
    saved = state_file(prefix)
    if not check(saved is not None, "closing the window saved its state in %LOCALAPPDATA%\\Velnor\\window.json"):
        return
    state = json.loads(saved.read_text())
    check(state.get("width", 0) > 0 and state.get("height", 0) > 0, f"... with its size ({saved.read_text().strip()})")
    saved.write_text(json.dumps({"width": 900, "height": 640, "x": 60, "y": 50, "maximized": False}))
    again = Program(wine_run, exe, artifacts, "restored")
    try:
        window = window_id()
        if check(window is not None, "the program starts again"):
            time.sleep(1)
            geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], capture_output=True,
                                      text=True).stdout
            size = dict(line.split("=", 1) for line in geometry.split())
            check((size.get("WIDTH"), size.get("HEIGHT")) == ("900", "640"),
                  f"its window opens at the saved size ({size.get('WIDTH')}x{size.get('HEIGHT')})")
            close(window)
            again.proc.wait(20)
    finally:
        again.stop()


def check_runtime_present(wine_run: str, exe: pathlib.Path):
    """With the runtime recorded as installed (per user, as its installer does without elevation),
    a build made without the WebView2 SDK (against the program's declaration layer, which cannot
    load the runtime) stops at start-up as any failed set-up does, saying why."""
    key = r"HKCU\Software\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
    subprocess.run([wine_run, "reg", "add", key, "/v", "pv", "/t", "REG_SZ", "/d", "120.0.2210.91", "/f"],
                   capture_output=True, timeout=60)
    try:
        run = subprocess.run([wine_run, str(exe)], capture_output=True, text=True, timeout=60)
        check(run.returncode == 101, f"with the runtime installed, this build ends with status 101 ({run.returncode})")
        check("Failed to setup app: the WebView2 Runtime 120.0.2210.91 is installed, but this build was made "
              "without the WebView2 SDK and cannot load it" in run.stderr, "... saying why: " + run.stderr.strip().splitlines()[-1:][0]
              if run.stderr.strip() else "... saying why (nothing said)")
    finally:
        subprocess.run([wine_run, "reg", "delete", key, "/f"], capture_output=True, timeout=60)


def window_id(timeout: float = 40) -> str | None:
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = subprocess.run(["xdotool", "search", "--name", "^Velnor$"], capture_output=True, text=True).stdout.split()
        if found:
            return found[0]
        time.sleep(0.3)
    return None


def window_state(window: str) -> str:
    return subprocess.run(["xprop", "-id", window, "WM_STATE"], capture_output=True, text=True).stdout


def main(argv) -> int:
    exe, holder_exe, wine_run, prefix, artifacts, version = argv[1:7]
    exe, holder_exe, artifacts = pathlib.Path(exe), pathlib.Path(holder_exe), pathlib.Path(artifacts)
    artifacts.mkdir(parents=True, exist_ok=True)
    os.environ["WINEPREFIX"] = prefix
    check_file(exe, version)

    # Another Windows program holds the callback port first: the program says so and runs on.
    holder = Program(wine_run, holder_exe, artifacts, "holder")
    programs = [holder]
    try:
        check(holder.wait_for(holder.out, r"listening on port 19543", 90), "another Windows program holds the port")
        first = Program(wine_run, exe, artifacts, "held")
        programs.append(first)
        check(first.wait_for(first.err, r"\[Velnor\] Failed to start auth server: 127\.0\.0\.1:19543: \S"),
              "with the port held elsewhere, the program says the callback server could not start")
        check(window_id() is not None and first.proc.poll() is None, "... and runs on, its window shown")
        first.stop()
        holder.stop()
        subprocess.run([wine_run, "wineserver", "-k"], capture_output=True)
        time.sleep(1)

        program = Program(wine_run, exe, artifacts, "velnor")
        programs.append(program)
        check(program.wait_for(program.out, r"\[Velnor\] Auth callback server listening on port 19543"),
              "the program starts its callback server")
        check(program.wait_for(program.err, r"\[Velnor\] The WebView2 Runtime is not installed"),
              "it says the WebView2 Runtime is missing")
        window = window_id()
        if check(window is not None, "its window is shown"):
            subprocess.run(["import", "-window", "root", str(artifacts / "runtime-missing.png")], capture_output=True)
        check_callback_server(program)

        if window:
            # A second launch ends at once with status 0 and brings the first forward.
            subprocess.run(["xdotool", "windowminimize", "--sync", window], capture_output=True, timeout=20)
            check("Iconic" in window_state(window), "the first window is minimised")
            second = subprocess.run([wine_run, str(exe)], capture_output=True, timeout=60)
            check(second.returncode == 0, f"a second launch ends with status 0 ({second.returncode})")
            deadline = time.monotonic() + 10
            while "Normal" not in window_state(window) and time.monotonic() < deadline:
                time.sleep(0.2)
            check("Normal" in window_state(window), "and the first window comes forward")
            # Closing the window ends the program with status 0, its place saved.
            close(window)
            try:
                code = program.proc.wait(20)
            except subprocess.TimeoutExpired:
                code = None
            check(code == 0, f"closing the window ends the program with status 0 ({code})")
            check_window_state(wine_run, exe, artifacts, prefix)
        check_runtime_present(wine_run, exe)
    finally:
        for p in programs:
            p.stop()
        subprocess.run([wine_run, "wineserver", "-k"], capture_output=True)
    print(f"{len(failures)} failed" if failures else "all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
