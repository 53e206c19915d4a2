"""The Debian package, as a user's machine would take it: lintian finds no error or warning in it
(nor a missing hardening); unpacked (no system-wide install), it carries its manual page,
copyright, changelog and translations, its desktop entry and AppStream metadata are valid and
speak Spanish too, its declared dependencies cover every library the program links, and the
program started from it finds its translations and starts the way its launcher says."""
import argparse
import pathlib
import re
import shlex
import subprocess

from harness import scenario

ICON_SIZES = ("16x16", "24x24", "32x32", "48x48", "64x64", "128x128", "256x256")


def _run(argv, **kw) -> subprocess.CompletedProcess:
    return subprocess.run([str(a) for a in argv], capture_output=True, text=True, timeout=60, **kw)


def _exec_argv(desktop_entry: str) -> list[str]:
    """The launcher's command line: its Exec key, field codes (%u, %F...) left out."""
    line = re.search(r"^Exec=(.*)$", desktop_entry, re.M).group(1)
    return [a for a in shlex.split(line) if not re.fullmatch(r"%[a-zA-Z]", a)]


def _library_packages(binary: pathlib.Path) -> dict[str, str]:
    """Every shared library `binary` names (NEEDED), with the Debian package that ships it here."""
    needed = re.findall(r"^\s*NEEDED\s+(\S+)$", _run(["objdump", "-p", binary]).stdout, re.M)
    cache = _run(["ldconfig", "-p"]).stdout
    found = {}
    for lib in needed:
        path = re.search(rf"^\s*{re.escape(lib)} \(libc6,x86-64[^)]*\) => (\S+)$", cache, re.M)
        found[lib] = ""
        # dpkg knows the path a package ships, which may be the symlink or what it leads to.
        for candidate in ((path.group(1), pathlib.Path(path.group(1)).resolve()) if path else ()):
            owner = _run(["dpkg", "-S", candidate])
            if owner.returncode == 0:
                found[lib] = owner.stdout.split(":")[0]
                break
    return found


@scenario(timeout=180)
def package(h):
    """The .deb unpacks to a valid, complete install whose launcher starts the program."""
    p = argparse.ArgumentParser(prog="package")
    p.add_argument("--package-dir", type=pathlib.Path, required=True)
    opts = p.parse_args(h.args)
    debs = sorted(opts.package_dir.glob("velnor_*.deb"))
    h.require(len(debs) == 1, f"one package in {opts.package_dir} ({[d.name for d in debs]})")
    deb = debs[0]
    root = h.scratch / "unpacked"
    h.require(_run(["dpkg-deb", "-x", deb, root]).returncode == 0, f"{deb.name} unpacks")
    h.figure("package_kib", deb.stat().st_size // 1024, "KiB")

    # Lintian, Debian's own check of a package: no error or warning, and of the hardening Debian
    # gives its programs (PIE, read-only relocations bound at start, checked C calls, the stack
    # protector) nothing missing, though lintian reports that only as information.
    r = _run(["lintian", "--display-level", ">=info", "--no-override", deb])
    said = [line for line in r.stdout.splitlines() if re.match(r"^[EWI]: ", line)]
    h.step("lintian: " + ("; ".join(said) or "nothing to say"))
    h.check_equal([line for line in said if line.startswith(("E:", "W:"))], [], "lintian's errors and warnings")
    # A sanitizer's build (the test command runs the scenarios on one too) leaves the checked C
    # calls out on purpose: _FORTIFY_SOURCE and AddressSanitizer do not go together.
    needed = _run(["readelf", "-d", root / "usr/bin/velnor"]).stdout
    sanitized = re.search(r"\[lib(asan|ubsan|tsan)\.so", needed) is not None
    unexpected = [line for line in said if "hardening" in line
                  and not (sanitized and "hardening-no-fortify-functions" in line)]
    h.check_equal(unexpected, [], "lintian's findings on the hardening")

    share = root / "usr/share"
    desktop = share / "applications/com.velnor.app.desktop"
    metainfo = share / "metainfo/com.velnor.app.metainfo.xml"
    expected = [root / "usr/bin/velnor", desktop, metainfo,
                share / "icons/hicolor/scalable/apps/com.velnor.app.svg",
                *(share / f"icons/hicolor/{s}/apps/com.velnor.app.png" for s in ICON_SIZES),
                share / "man/man1/velnor.1.gz", share / "doc/velnor/copyright", share / "doc/velnor/changelog.gz",
                *(share / f"locale/{lang}/LC_MESSAGES/velnor.mo" for lang in ("en", "es"))]
    missing = [str(f.relative_to(root)) for f in expected if not f.is_file()]
    h.require(missing == [], f"files the package must carry; missing: {missing}")

    for what, argv in (("desktop entry", ["desktop-file-validate", desktop]),
                       ("AppStream metadata", ["appstreamcli", "validate", "--no-net", metainfo])):
        r = _run(argv)
        h.check(r.returncode == 0, f"the {what} is valid: {(r.stdout + r.stderr).strip()[-400:]}")

    entry = desktop.read_text()
    for key in ("Name[es]=Velnor", "GenericName[es]=Gestor de tareas en mapas mentales",
                "Comment[es]=Planifica tus tareas como mapas mentales"):
        h.check(f"\n{key}\n" in entry, f"the desktop entry carries {key}")
    info = metainfo.read_text()
    for element in ('<name xml:lang="es">Velnor</name>',
                    '<summary xml:lang="es">Gestor de tareas en mapas mentales</summary>',
                    '<p xml:lang="es">Velnor organiza las tareas como mapas mentales.'):
        h.check(element in info, f"the AppStream metadata carries {element}")
    manual = _run(["man", "--warnings", "-l", share / "man/man1/velnor.1.gz"], env={**h.env(), "MANWIDTH": "80"})
    h.check(manual.returncode == 0 and manual.stderr == "" and "--version" in manual.stdout,
            f"the manual page reads without a warning ({manual.stderr.strip()[-300:]})")
    h.check_equal(_run(["dpkg-deb", "-f", deb, "Suggests"]).stdout.strip(), "hunspell-es, hunspell-en-us",
                  "the spelling dictionaries it suggests")

    # The unpacked program finds its translations under its own prefix (../share/locale).
    spanish = _run([root / "usr/bin/velnor", "--help"], env=h.env(display=False, **h.locale("es_ES.UTF-8")))
    h.check(spanish.returncode == 0 and spanish.stdout.startswith("Uso: velnor [OPCI\u00d3N]\n"),
            f"the packaged program speaks Spanish under es_ES ({spanish.stdout[:80]!r})")

    control = _run(["dpkg-deb", "-f", deb, "Depends"]).stdout
    declared = {d.strip().split()[0] for d in control.replace("|", ",").split(",") if d.strip()}
    h.step(f"declared dependencies: {control.strip()}")
    libraries = _library_packages(root / "usr/bin/velnor")
    h.require(libraries != {}, "the program links shared libraries")
    for lib, owner in sorted(libraries.items()):
        h.check(owner in declared, f"{lib} (from {owner or 'no package'}) is a declared dependency")

    # As the launcher starts it: its Exec line, looked up on a PATH that leads to the package.
    argv = _exec_argv(desktop.read_text())
    h.check_equal(argv, ["velnor"], "the launcher's command")
    env = h.env(PATH=f"{root / 'usr/bin'}:/usr/bin:/bin")
    app = h.launch(command=argv, env=env)
    win = h.main_window(app)
    h.service.wait_report("load", timeout=h.timeout(30))
    h.check_equal(win.title(), "Velnor", "the window's title")
    win.close()
    h.check_equal(app.wait_exit(h.timeout(15)), 0, "exit status after closing the window")
