#!/usr/bin/env python3
"""The Windows installer under Wine, from setup to uninstall and back to a clean profile.

Three round trips in a Wine prefix of the test's own:
  1. setup /S into the default folder: the program with the WebView2 loader beside it (and the
     loader's licence), the uninstaller, the Start-menu shortcut (given the program's
     AppUserModelID) and the entry under installed apps with its values; then the entry's
     QuietUninstallString run as Windows runs it: when it returns the program, its loader, the
     shortcut and the entry are gone; once its relocated copy has ended, the folder too, and the
     program's state folder is still there.
  2. setup /S /D= into a folder with spaces, then setup again without /D=, which must update that
     install rather than start another; with the program's file in use (a Windows process holds it
     open), setup and the uninstaller refuse, exit 2 and leave everything as it was.
  3. the uninstaller started bare (Uninstall.exe /S, which relocates itself): the same end state,
     and a file the user put into the folder keeps the folder.

usage: installer_test.py SETUP_EXE PROGRAM_EXE LOADER_DLL WINE_RUN PREFIX VERSION MAKENSIS
  SETUP_EXE    the installer
  PROGRAM_EXE  velnor.exe as the installer carries it
  LOADER_DLL   the SDK's WebView2Loader.dll, which goes beside it
  WINE_RUN     scripts/wine-run.sh
  PREFIX       the Wine prefix to use (made if missing)
  VERSION      the version the installer must register
  MAKENSIS     makensis, to build the small Windows program that holds a file open"""
import os
import pathlib
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time

UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Velnor"
SPACED_PARENT = r"C:\Velnor Apps"
SPACED_DIR = SPACED_PARENT + r"\Velnor"
WORK_DIR = r"C:\velnor-installer-test"
LOADER_FILES = ("WebView2Loader.dll", "WebView2Loader-LICENSE.txt")
# The program's identifier, which it gives Windows as its AppUserModelID and its shortcut carries.
APP_USER_MODEL_ID = "com.velnor.app"
failures: list[str] = []


def check(ok: bool, what: str) -> bool:
    print(("ok    " if ok else "FAIL  ") + what, flush=True)
    if not ok:
        failures.append(what)
    return ok


class Wine:
    def __init__(self, wine_run: str, prefix: pathlib.Path):
        self.wine_run = wine_run
        self.prefix = prefix
        # wait_idle waits for the prefix's server to end: it must not linger after the programs.
        self.env = dict(os.environ, WINEPREFIX=str(prefix), VELNOR_WINE_LINGER="0")

    def run(self, *args: str, timeout: int = 120, debug: str | None = None) -> subprocess.CompletedProcess:
        """`debug`: Wine's debug channels to have on standard error (WINEDEBUG)."""
        # Output goes to files, not pipes: the Wine server a call starts inherits them and outlives
        # the call, and reading a pipe to its end would wait for the server too.
        env = dict(self.env, WINEDEBUG=debug) if debug else self.env
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            result = subprocess.run([self.wine_run, *args], env=env, stdout=out, stderr=err,
                                    timeout=timeout)
            out.seek(0)
            err.seek(0)
            return subprocess.CompletedProcess(result.args, result.returncode, out.read(), err.read())

    def command_line(self, line: str) -> int:
        """Runs a command line exactly as written, as Windows runs an entry's UninstallString:
        from a batch file (`wine PROGRAM ARGS` would quote an argument with spaces, and NSIS reads
        /D= and _?= unquoted to the line's end). cmd waits for the program and passes its status on."""
        self.unix(WORK_DIR).mkdir(parents=True, exist_ok=True)
        self.unix(WORK_DIR + r"\run.bat").write_bytes(("@" + line + "\r\n").encode("ascii"))
        return self.run("cmd", "/c", WORK_DIR + r"\run.bat").returncode

    def wait_idle(self):
        """Until every Windows process of the prefix has ended (the server ends after them)."""
        subprocess.run(["wineserver", "-w"], env=self.env, timeout=180)

    def unix(self, windows_path: str) -> pathlib.Path:
        drive, _, rest = windows_path.partition(":")
        root = (self.prefix / "dosdevices" / (drive.lower() + ":")).resolve()
        return root.joinpath(*[part for part in rest.split("\\") if part])

    def environment(self) -> dict[str, str]:
        result = self.run("cmd", "/c", "set")
        lines = result.stdout.decode("utf-8", "replace").splitlines()
        env = dict(line.split("=", 1) for line in lines if "=" in line)
        if result.returncode != 0 or "LOCALAPPDATA" not in env or "APPDATA" not in env:
            error = result.stderr.decode("utf-8", "replace")
            raise RuntimeError(f"Wine in {self.prefix} gave no profile folders: {error}")
        return env

    def reg_values(self, key: str) -> dict[str, tuple[str, str]] | None:
        """The key's values as {name: (type, data)}, or None where there is no such key."""
        result = self.run("reg", "query", key)
        if result.returncode != 0:
            return None
        values = {}
        for line in result.stdout.decode("utf-8", "replace").splitlines():
            m = re.match(r"^ {4}(.+?) {4}(REG_\w+) {4}(.*)$", line.rstrip("\r"))
            if m:
                values[m.group(1)] = (m.group(2), m.group(3))
        return values


def shortcut_target(lnk: bytes) -> str | None:
    """The target path of a shell link (MS-SHLLINK): LinkInfo's local base path and suffix."""
    if len(lnk) < 0x4C or struct.unpack_from("<I", lnk, 0)[0] != 0x4C:
        return None
    flags = struct.unpack_from("<I", lnk, 0x14)[0]
    pos = 0x4C
    if flags & 0x1:  # HasLinkTargetIDList
        pos += 2 + struct.unpack_from("<H", lnk, pos)[0]
    if not flags & 0x2:  # HasLinkInfo
        return None
    info = lnk[pos:pos + struct.unpack_from("<I", lnk, pos)[0]]
    header_size, info_flags = struct.unpack_from("<II", info, 4)
    if not info_flags & 0x1:  # VolumeIDAndLocalBasePath
        return None
    if header_size >= 0x24:
        base_at, suffix_at = struct.unpack_from("<II", info, 0x1C)
        text = lambda at: info[at:].decode("utf-16-le", "replace").split("\0", 1)[0]
    else:
        base_at, suffix_at = (struct.unpack_from("<I", info, at)[0] for at in (0x10, 0x18))
        text = lambda at: info[at:].split(b"\0", 1)[0].decode("cp1252")
    return text(base_at) + text(suffix_at)


def same_path(a: str | None, b: str) -> bool:
    return a is not None and a.rstrip("\\").lower() == b.rstrip("\\").lower()


class FileHolder:
    """A Windows program that opens a file for reading (sharing reading alone, as NSIS opens
    files) and keeps it open until released, as a running program keeps its own file."""

    def __init__(self, wine: Wine, makensis: str, target: str):
        self.wine = wine
        self.held = WORK_DIR + r"\held"
        self.release = WORK_DIR + r"\hold"
        self.exe = wine.unix(WORK_DIR + r"\holder.exe")
        with tempfile.TemporaryDirectory() as tmp:
            script = pathlib.Path(tmp) / "holder.nsi"
            script.write_text(f"""Unicode true
Target amd64-unicode
RequestExecutionLevel user
SilentInstall silent
OutFile "{self.exe}"
Section
  FileOpen $0 "{target}" r
  IfErrors 0 +2
    Abort
  FileOpen $1 "{self.held}" w
  FileClose $1
  StrCpy $2 0
  loop:
    Sleep 50
    IntOp $2 $2 + 1
    IntCmp $2 2400 done
    IfFileExists "{self.release}" loop
  done:
  FileClose $0
SectionEnd
""")
            subprocess.run([makensis, "-V2", str(script)], check=True, timeout=60)
        self.process = None

    def __enter__(self):
        self.wine.unix(self.held).unlink(missing_ok=True)
        self.wine.unix(self.release).write_text("")
        self.process = subprocess.Popen([self.wine.wine_run, str(self.exe)], env=self.wine.env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(600):
            if self.wine.unix(self.held).exists() or self.process.poll() is not None:
                break
            time.sleep(0.1)
        if not self.wine.unix(self.held).exists():
            raise RuntimeError("the holder program did not open the file")
        return self

    def __exit__(self, *exc):
        self.wine.unix(self.release).unlink(missing_ok=True)
        self.process.wait(timeout=180)


class Profile:
    """Where Wine's profile keeps what the installer writes."""

    def __init__(self, wine: Wine):
        env = wine.environment()
        self.local = env["LOCALAPPDATA"]
        self.default_dir = self.local + r"\Programs\Velnor"
        self.shortcut = env["APPDATA"] + r"\Microsoft\Windows\Start Menu\Programs\Velnor.lnk"
        self.state = self.local + r"\Velnor\window.json"


def clean(wine: Wine, profile: Profile):
    """Removes what an earlier, failed run may have left."""
    wine.wait_idle()
    for path in (profile.default_dir, SPACED_PARENT, WORK_DIR, profile.local + r"\Velnor"):
        shutil.rmtree(wine.unix(path), ignore_errors=True)
    wine.unix(profile.shortcut).unlink(missing_ok=True)
    wine.run("reg", "delete", UNINSTALL_KEY, "/f")


def check_installed(wine: Wine, profile: Profile, folder: str, program: bytes, loader: bytes, version: str,
                    label: str) -> dict[str, tuple[str, str]]:
    exe = wine.unix(folder + r"\velnor.exe")
    uninstaller = wine.unix(folder + r"\Uninstall.exe")
    beside = [wine.unix(folder + "\\" + name) for name in LOADER_FILES]
    check(exe.is_file() and exe.read_bytes() == program,
          f"{label}: velnor.exe in {folder}, the program as built")
    check(beside[0].is_file() and beside[0].read_bytes() == loader,
          f"{label}: WebView2Loader.dll beside it, the SDK's as it ships")
    check(beside[1].is_file() and b"Microsoft" in beside[1].read_bytes(), f"{label}: ... with its licence")
    check(uninstaller.is_file() and uninstaller.read_bytes()[:2] == b"MZ",
          f"{label}: Uninstall.exe beside it")
    lnk = wine.unix(profile.shortcut)
    target = shortcut_target(lnk.read_bytes()) if lnk.is_file() else None
    check(same_path(target, folder + r"\velnor.exe"),
          f"{label}: Start-menu shortcut Velnor to the program (target {target})")

    values = wine.reg_values(UNINSTALL_KEY)
    if not check(values is not None, f"{label}: entry {UNINSTALL_KEY}"):
        return {}
    uninstaller_path = folder + r"\Uninstall.exe"
    expected = {
        "DisplayName": ("REG_SZ", "Velnor"),
        "DisplayVersion": ("REG_SZ", version),
        "Publisher": ("REG_SZ", "Velnor"),
        "DisplayIcon": ("REG_SZ", folder + r"\velnor.exe"),
        "InstallLocation": ("REG_SZ", folder),
        "UninstallString": ("REG_SZ", f'"{uninstaller_path}" _?={folder}'),
        "QuietUninstallString": ("REG_SZ", f'"{uninstaller_path}" /S _?={folder}'),
        "NoModify": ("REG_DWORD", "0x1"),
        "NoRepair": ("REG_DWORD", "0x1"),
    }
    for name, want in expected.items():
        got = values.get(name)
        check(got is not None and got[0] == want[0] and got[1].lower() == want[1].lower(),
              f"{label}: {name} = {want[1]} (got {got[1] if got else 'nothing'})")
    size = values.get("EstimatedSize")
    on_disk = sum(f.stat().st_size for f in (exe, uninstaller, *beside) if f.is_file()) // 1024
    check(size is not None and size[0] == "REG_DWORD" and abs(int(size[1], 16) - on_disk) <= 2,
          f"{label}: EstimatedSize in KiB as on disk ({on_disk}; got {size[1] if size else 'nothing'})")
    return values


def check_removed(wine: Wine, profile: Profile, folder: str, label: str):
    check(not wine.unix(folder + r"\velnor.exe").exists(), f"{label}: velnor.exe removed")
    left = [name for name in LOADER_FILES if wine.unix(folder + "\\" + name).exists()]
    check(not left, f"{label}: the loader and its licence removed (left: {left})")
    check(not wine.unix(profile.shortcut).exists(), f"{label}: shortcut removed")
    check(wine.reg_values(UNINSTALL_KEY) is None, f"{label}: entry removed")


def quiet_uninstall(values: dict[str, tuple[str, str]]) -> str:
    return values.get("QuietUninstallString", ("", ""))[1]


def write_state(wine: Wine, profile: Profile) -> bytes:
    state = wine.unix(profile.state)
    state.parent.mkdir(parents=True, exist_ok=True)
    content = b'{"x": 120, "y": 80, "width": 1024, "height": 700, "maximized": false}\n'
    state.write_bytes(content)
    return content


def main(argv) -> int:
    if len(argv) != 8:
        print(__doc__, file=sys.stderr)
        return 2
    setup, program_exe, loader_dll, wine_run, prefix, version, makensis = argv[1:8]
    for path in (setup, program_exe, loader_dll):
        if not os.path.isfile(path):
            print(f"{path}: no such file (cmake --build --preset windows --target installer builds it)",
                  file=sys.stderr)
            return 2
    for path in (wine_run, makensis):
        if not os.access(path, os.X_OK):
            print(f"{path}: no such program", file=sys.stderr)
            return 2
    data = open(setup, "rb").read()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    check(data[pe:pe + 4] == b"PE\0\0" and struct.unpack_from("<H", data, pe + 4)[0] == 0x8664,
          "the installer is an x86-64 Windows program")
    program = open(program_exe, "rb").read()
    loader = open(loader_dll, "rb").read()

    wine = Wine(os.path.abspath(wine_run), pathlib.Path(prefix).absolute())
    profile = Profile(wine)
    clean(wine, profile)
    wine.unix(WORK_DIR).mkdir(parents=True)
    shutil.copyfile(setup, wine.unix(WORK_DIR + r"\setup.exe"))
    setup_win = WORK_DIR + r"\setup.exe"

    # 1. The default folder; the registered quiet uninstall returns once it has done its work.
    # The shortcut's AppUserModelID goes through the shell link's property store, which Wine keeps
    # as a stub that says when it is called (its "fixme" lines): the setting and its commit are seen
    # there, after the shortcut was loaded; what a real Windows then writes into the file is not.
    label = "default folder"
    installed = wine.run(setup_win, "/S", debug="fixme+shell")
    check(installed.returncode == 0, f"{label}: setup /S exits 0")
    said = installed.stderr.decode("utf-8", "replace")
    check("propertystore_SetValue" in said and "propertystore_Commit" in said,
          f"{label}: setup gives the shortcut the program's AppUserModelID and commits it")
    check(APP_USER_MODEL_ID.encode() in program, f"{label}: ... the one the program takes ({APP_USER_MODEL_ID})")
    values = check_installed(wine, profile, profile.default_dir, program, loader, version, label)
    state = write_state(wine, profile)
    check(wine.command_line(quiet_uninstall(values)) == 0, f"{label}: QuietUninstallString exits 0")
    check_removed(wine, profile, profile.default_dir, label)
    wine.wait_idle()
    check(not wine.unix(profile.default_dir).exists(),
          f"{label}: once all has ended, Uninstall.exe and the install folder removed")
    check(wine.unix(profile.state).is_file() and wine.unix(profile.state).read_bytes() == state,
          f"{label}: the program's state ({profile.state}) kept")

    # 2. A folder with spaces, updated in place by a second setup; a file in use stops both.
    label = "folder with spaces"
    check(wine.command_line(f'"{setup_win}" /S /D={SPACED_DIR}') == 0, f"{label}: setup /S /D= exits 0")
    check_installed(wine, profile, SPACED_DIR, program, loader, version, label)
    check(wine.run(setup_win, "/S").returncode == 0, f"{label}: setup /S again exits 0")
    check(not wine.unix(profile.default_dir).exists(), f"{label}: the second setup updates that install")
    values = check_installed(wine, profile, SPACED_DIR, program, loader, version, label + ", updated")
    with FileHolder(wine, makensis, SPACED_DIR + r"\velnor.exe"):
        check(wine.run(setup_win, "/S").returncode == 2, f"{label}, program in use: setup exits 2")
        check(wine.command_line(quiet_uninstall(values)) == 2,
              f"{label}, program in use: the uninstaller exits 2")
    wine.wait_idle()
    check_installed(wine, profile, SPACED_DIR, program, loader, version, label + ", program in use")
    check(wine.command_line(quiet_uninstall(values)) == 0, f"{label}: QuietUninstallString exits 0")
    check_removed(wine, profile, SPACED_DIR, label)
    wine.wait_idle()
    check(not wine.unix(SPACED_DIR).exists(),
          f"{label}: once all has ended, Uninstall.exe and the install folder removed")

    # 3. The uninstaller as a user starts it from the folder, without _?=: NSIS relocates it.
    label = "bare Uninstall.exe /S"
    check(wine.run(setup_win, "/S").returncode == 0, f"{label}: setup /S exits 0")
    mine = wine.unix(profile.default_dir + r"\notes.txt")
    mine.write_text("the user's own\n")
    check(wine.run(profile.default_dir + r"\Uninstall.exe", "/S").returncode == 0, f"{label}: exits 0")
    wine.wait_idle()
    check_removed(wine, profile, profile.default_dir, label)
    left = sorted(p.name for p in mine.parent.iterdir()) if mine.parent.is_dir() else []
    check(left == ["notes.txt"], f"{label}: the folder stays with the user's file alone (left: {left})")
    check(wine.unix(profile.state).is_file(), f"{label}: the program's state kept")

    if not failures:
        clean(wine, profile)  # what failed stays for a look
    print(f"{len(failures)} failed" if failures else "all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv))
    except (RuntimeError, OSError, subprocess.SubprocessError) as e:
        print(f"FAIL  {e}", file=sys.stderr)
        sys.exit(1)
