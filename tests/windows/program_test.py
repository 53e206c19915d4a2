#!/usr/bin/env python3
"""velnor.exe as Windows sees it, under Wine on a virtual display: the file (64-bit, a GUI program,
system libraries only, its icon, version and manifest, and the SDK's WebView2Loader.dll beside it),
then the program running: the window it shows without the WebView2 Runtime, its auth callback
server against raw clients, the port held by another Windows program, one copy per session, and
its exit status; the window's words in the user's language (Spanish, English, and English for a
German user), its console lines in English; then what the real loader answers when the runtime is
recorded but gone, too old or damaged, and when the loader itself is missing (in each of those
languages) or damaged (the window, or a message box that says why, never a silent exit).

usage: program_test.py VELNOR_EXE HOLDER_EXE WINE_RUN PREFIX ARTIFACTS VERSION READER_EXE FAKE_RUNTIMES
  READER_EXE     message_box_reader.exe, which reads and closes the program's message box
  FAKE_RUNTIMES  a folder with one runtime folder per version whose only file is an
                 EmbeddedBrowserWebView.dll carrying that version (fake_webview2_runtime.c)
(run under a display with a window manager: see tests/windows/CMakeLists.txt)"""
import json
import os
import shutil
import pathlib
import re
import signal
import socket
import struct
import subprocess
import sys
import time

PORT = 19543
MINIMUM_RUNTIME = "111.0.1661.34"
RUNTIME_CLIENT = "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"  # the WebView2 Runtime's EdgeUpdate entry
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
        self.exports_rva = struct.unpack_from("<I", data, directories)[0]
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

    def exported_names(self) -> set[str]:
        if not self.exports_rva:
            return set()
        directory = self.at(self.exports_rva)
        count, names = struct.unpack_from("<I", self.data, directory + 24)[0], struct.unpack_from("<I", self.data, directory + 32)[0]
        return {self.cstring(struct.unpack_from("<I", self.data, self.at(names) + 4 * i)[0]) for i in range(count)}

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
    # The loader is loaded when the window is made, not by Windows before the program runs.
    check("webview2loader.dll" not in dlls, "velnor.exe does not import WebView2Loader.dll: it loads it itself")
    loader_path = exe.parent / "WebView2Loader.dll"
    if check(loader_path.is_file(), "WebView2Loader.dll lies beside velnor.exe"):
        loader = PeFile(loader_path.read_bytes())
        wanted = {"CreateCoreWebView2EnvironmentWithOptions", "GetAvailableCoreWebView2BrowserVersionString",
                  "CompareBrowserVersions"}
        check(loader.machine == 0x8664 and wanted <= loader.exported_names(),
              "... a 64-bit DLL with the loader's functions, as the SDK ships it")
    check((exe.parent / "WebView2Loader-LICENSE.txt").is_file(), "... and the licence it comes under beside it")


# --- The running program ----------------------------------------------------------------------

def user_locale(lang: str | None, debug: str | None = None) -> dict[str, str]:
    """The environment of a user whose locale is `lang` ("es_ES.UTF-8"), which Wine makes the user's
    preferred UI language (the machine need not have the locale itself); the test's own otherwise.
    `debug`: Wine's debug channels to have on standard error (WINEDEBUG)."""
    env = dict(os.environ)
    if debug:
        env["WINEDEBUG"] = debug
    if lang:
        for name in ("LANG", "LC_ALL", "LC_MESSAGES", "LANGUAGE"):
            env.pop(name, None)
        env["LC_ALL"] = lang
    return env


class Program:
    def __init__(self, wine_run: str, exe: pathlib.Path, artifacts: pathlib.Path, name: str, lang: str | None = None,
                 debug: str | None = None):
        self.out = open(artifacts / f"{name}.out", "wb+")
        self.err = open(artifacts / f"{name}.err", "wb+")
        self.proc = subprocess.Popen([wine_run, str(exe)], stdout=self.out, stderr=self.err,
                                     env=user_locale(lang, debug))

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

    def exit_code(self, timeout: float) -> int | None:
        """Its exit status once it has ended, or None if it still runs after `timeout` seconds."""
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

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


def windows_path(path: pathlib.Path) -> str:
    """A Linux path as Wine's programs name it (drive Z: is the root)."""
    return "Z:" + str(path.resolve()).replace("/", "\\")


def set_registry(wine_run: str, artifacts: pathlib.Path, name: str, lines: list[str]):
    """Writes (or, with [-KEY] lines, deletes) registry keys in one go, as a .reg file."""
    reg = artifacts / f"{name}.reg"
    reg.write_text("Windows Registry Editor Version 5.00\r\n\r\n" + "\r\n".join(lines) + "\r\n", encoding="utf-16")
    subprocess.run([wine_run, "regedit", "/S", windows_path(reg)], capture_output=True, timeout=60)


class MessageBox:
    """The program's message box, read through its own controls by a Windows program."""

    def __init__(self, wine_run: str, reader: pathlib.Path):
        self.wine_run, self.reader = wine_run, reader

    def wait(self, timeout: int = 40) -> dict[str, str] | None:
        run = subprocess.run([self.wine_run, str(self.reader), "wait", str(timeout)], capture_output=True,
                             timeout=timeout + 30)
        if run.returncode != 0:
            return None
        text = run.stdout.decode("utf-8", "replace").replace("\r\n", "\n")
        return dict(line.split(": ", 1) for line in text.splitlines() if ": " in line)

    def close(self) -> bool:
        return subprocess.run([self.wine_run, str(self.reader), "close"], capture_output=True, timeout=60).returncode == 0

    def window(self) -> list[str]:
        """The words of the program's main window, one control a line ("Static: ...", "Button: ...")."""
        run = subprocess.run([self.wine_run, str(self.reader), "window"], capture_output=True, timeout=60)
        return run.stdout.decode("utf-8", "replace").replace("\r\n", "\n").splitlines() if run.returncode == 0 else []


def ends_with_window(wine_run: str, exe: pathlib.Path, artifacts: pathlib.Path, name: str, said: str,
                     shot: str | None = None):
    """The program shows its window saying `said` on standard error, and ends with 0 once it is closed."""
    program = Program(wine_run, exe, artifacts, name)
    try:
        check(program.wait_for(program.err, said), f"{name}: the program says so: {said}")
        window = window_id()
        if check(window is not None and program.proc.poll() is None, f"{name}: its window is shown"):
            if shot:
                subprocess.run(["import", "-window", "root", str(artifacts / shot)], capture_output=True)
            close(window)
        code = program.exit_code(20)
        check(code == 0, f"{name}: closing the window ends it with status 0 ({code})")
    finally:
        program.stop()


def ends_with_message_box(wine_run: str, exe: pathlib.Path, artifacts: pathlib.Path, box: MessageBox, name: str,
                          says: list[str], shot: str, logged: list[str], lang: str | None = None):
    """The program shows a message box whose text holds each of `says` (in the user's language),
    writes a line holding each of `logged` to standard error (in English, whatever the language),
    and ends with status 101 once the box is closed."""
    program = Program(wine_run, exe, artifacts, name, lang)
    try:
        shown = box.wait()
        if check(shown is not None, f"{name}: a message box is shown"):
            subprocess.run(["import", "-window", "root", str(artifacts / shot)], capture_output=True)
            text = shown.get("text", "")
            check(all(part in text for part in says), f"{name}: ... saying: {text} (owner: {shown.get('owner')})")
            check(box.close(), f"{name}: ... and its button closes it")
        code = program.exit_code(30)
        check(code == 101, f"{name}: the program then ends with status 101 ({code})")
        line = next((l for l in program.text(program.err).splitlines() if l.startswith("Failed to setup app: ")), "")
        check(all(part in line for part in logged), f"{name}: standard error says it in English: {line}")
    finally:
        program.stop()


# The runtime-missing window's words and the loader's message box for users of three languages:
# Spanish, English, and German, which the program has no catalogue for (English then, never a mix).
LANGUAGES = {
    "es_ES.UTF-8": {
        "heading": "Velnor necesita Microsoft Edge WebView2 Runtime",
        "text": "Velnor muestra sus páginas con WebView2 Runtime, que no está instalado en este equipo.",
        "button": "Obtener WebView2 Runtime",
        "box": ["Falta WebView2Loader.dll en C:\\velnor-loader-test.", "vuelve a instalar Velnor"],
    },
    "en_US.UTF-8": {
        "heading": "Velnor needs the Microsoft Edge WebView2 Runtime",
        "text": "Velnor shows its pages with the WebView2 Runtime, which is not installed on this computer.",
        "button": "Get the WebView2 Runtime",
        "box": ["WebView2Loader.dll is missing from C:\\velnor-loader-test.", "reinstall Velnor"],
    },
}
LANGUAGES["de_DE.UTF-8"] = LANGUAGES["en_US.UTF-8"]


def check_languages(wine_run: str, exe: pathlib.Path, artifacts: pathlib.Path, box: MessageBox):
    """Without the runtime, the window's heading, text and button in the user's language; the
    console lines in English. The first run also has Wine say (its "fixme" stub for the call) the
    AppUserModelID the program gives its process for the taskbar, before its window exists."""
    for lang, words in LANGUAGES.items():
        name = f"runtime missing, {lang}"
        first = lang == next(iter(LANGUAGES))
        program = Program(wine_run, exe, artifacts, f"runtime-missing-{lang}", lang, "fixme+shcore" if first else None)
        try:
            window = window_id()
            if check(window is not None, f"{name}: its window is shown"):
                shown = box.window()
                if lang.startswith("es"):
                    subprocess.run(["import", "-window", "root", str(artifacts / "runtime-missing-es.png")],
                                   capture_output=True)
                check(len(shown) == 3 and shown[0] == f"Static: {words['heading']}"
                      and shown[1].startswith(f"Static: {words['text']}") and shown[2] == f"Button: {words['button']}",
                      f"{name}: ... saying {shown}")
                check(program.wait_for(program.err, r"\[Velnor\] The WebView2 Runtime is not installed: the window"),
                      f"{name}: standard error says it in English")
                if first:
                    said = program.text(program.err)
                    at = said.find('SetCurrentProcessExplicitAppUserModelID L"com.velnor.app"')
                    check(0 <= at < said.find("[Velnor] The WebView2 Runtime is not installed"),
                          f"{name}: the process takes the AppUserModelID com.velnor.app at start")
                close(window)
            check(program.exit_code(20) == 0, f"{name}: closing the window ends it")
        finally:
            program.stop()


def check_runtime_cases(wine_run: str, exe: pathlib.Path, artifacts: pathlib.Path, box: MessageBox,
                        fake_runtimes: pathlib.Path):
    """What the real loader finds when a runtime is recorded but is not what it should be."""
    # The runtime's entries, per machine and per user, as its installer writes them, naming a
    # folder that is gone: the loader finds no runtime.
    entries = []
    for root in (r"HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node", r"HKEY_CURRENT_USER\Software"):
        entries += [rf"[{root}\Microsoft\EdgeUpdate\Clients\{RUNTIME_CLIENT}]", '"pv"="120.0.2210.91"', "",
                    rf"[{root}\Microsoft\EdgeUpdate\ClientState\{RUNTIME_CLIENT}]",
                    r'"EBWebView"="C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application"', ""]
    set_registry(wine_run, artifacts, "runtime-recorded", entries)
    try:
        ends_with_window(wine_run, exe, artifacts, "runtime recorded, files gone",
                         r"\[Velnor\] The WebView2 Runtime is not installed")
    finally:
        set_registry(wine_run, artifacts, "runtime-recorded-undone",
                     [line.replace("[", "[-", 1) for line in entries if line.startswith("[")])

    # The runtime the policy names (BrowserExecutableFolder for velnor.exe, which the loader honours
    # before anything else), with only its version left of it: too old, then recent but damaged.
    policy = r"HKEY_LOCAL_MACHINE\Software\Policies\Microsoft\Edge\WebView2\BrowserExecutableFolder"
    versions = sorted(p.name for p in fake_runtimes.iterdir())
    old = next(v for v in versions if int(v.split(".")[0]) < int(MINIMUM_RUNTIME.split(".")[0]))
    recent = next(v for v in versions if int(v.split(".")[0]) > int(MINIMUM_RUNTIME.split(".")[0]))
    try:
        for version in (old, recent):
            folder = windows_path(fake_runtimes / version).replace("\\", "\\\\")
            set_registry(wine_run, artifacts, f"runtime-{version}", [f"[{policy}]", f'"velnor.exe"="{folder}"'])
            if version == old:
                ends_with_window(wine_run, exe, artifacts, "runtime too old",
                                 rf"The WebView2 Runtime {re.escape(version)} is older than {re.escape(MINIMUM_RUNTIME)}",
                                 "runtime-too-old.png")
            else:
                ends_with_message_box(wine_run, exe, artifacts, box, "runtime damaged",
                                      ["could not show Velnor's pages (", "0x8007007f ("], "runtime-damaged.png",
                                      ["the WebView2 environment could not be created: 0x8007007f ("])
    finally:
        set_registry(wine_run, artifacts, "runtime-policy-undone", [f"[-{policy}]"])


def check_loader_cases(wine_run: str, exe: pathlib.Path, artifacts: pathlib.Path, box: MessageBox, prefix: str):
    """velnor.exe in a folder without its WebView2Loader.dll, then with a damaged one: a message box
    that names it and says to reinstall."""
    folder = pathlib.Path(prefix, "drive_c", "velnor-loader-test")
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    moved = folder / "velnor.exe"
    shutil.copyfile(exe, moved)
    try:
        missing = "WebView2Loader.dll is missing from C:\\velnor-loader-test. Velnor needs it"
        for lang, words in LANGUAGES.items():
            ends_with_message_box(wine_run, moved, artifacts, box, f"loader missing, {lang}", words["box"],
                                  f"loader-missing-{lang[:2]}.png", [missing], lang)
        (folder / "WebView2Loader.dll").write_bytes(b"MZ but nothing of a DLL after it" * 64)
        ends_with_message_box(wine_run, moved, artifacts, box, "loader damaged",
                              ["WebView2Loader.dll in C:\\velnor-loader-test is damaged", "Reinstall Velnor"],
                              "loader-damaged.png", ["WebView2Loader.dll in C:\\velnor-loader-test is damaged"])
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def end_wine_session():
    """Ends the prefix's Wine server and every program of it. Wine makes a program's sockets in its
    server, so a server left by an earlier run (in another network namespace) must not serve this one."""
    subprocess.run(["wineserver", "-k"], capture_output=True)
    subprocess.run(["wineserver", "-w"], capture_output=True, timeout=60)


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
    if len(argv) != 9:
        print(__doc__, file=sys.stderr)
        return 2
    exe, holder_exe, wine_run, prefix, artifacts, version, reader, fake_runtimes = argv[1:9]
    exe, holder_exe, artifacts = pathlib.Path(exe), pathlib.Path(holder_exe), pathlib.Path(artifacts)
    artifacts.mkdir(parents=True, exist_ok=True)
    os.environ["WINEPREFIX"] = prefix
    end_wine_session()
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
        end_wine_session()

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
            code = program.exit_code(20)
            check(code == 0, f"closing the window ends the program with status 0 ({code})")
            check_window_state(wine_run, exe, artifacts, prefix)
        box = MessageBox(wine_run, pathlib.Path(reader))
        check_languages(wine_run, exe, artifacts, box)
        check_runtime_cases(wine_run, exe, artifacts, box, pathlib.Path(fake_runtimes))
        check_loader_cases(wine_run, exe, artifacts, box, prefix)
    finally:
        for p in programs:
            p.stop()
        end_wine_session()
    print(f"{len(failures)} failed" if failures else "all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
