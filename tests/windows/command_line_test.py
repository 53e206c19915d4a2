#!/usr/bin/python3
"""The Windows program's command line under Wine, without a display: --version and --help print
to the console that started it and end with status 0, in the user's UI language (Wine takes it
from the locale settings), and anything else is refused with status 2.

usage: command_line_test.py VELNOR.EXE WINE-RUN PREFIX VERSION"""
import os
import subprocess
import sys


def run(wine_run, exe, prefix, *args, lang=None):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env["WINEPREFIX"] = prefix
    for name in ("LANG", "LC_ALL", "LC_MESSAGES", "LANGUAGE"):
        env.pop(name, None)
    if lang:
        env["LC_ALL"] = lang
    r = subprocess.run([wine_run, exe, *args], env=env, capture_output=True, timeout=120)
    return r.returncode, r.stdout.decode("utf-8", "replace").replace("\r\n", "\n"), \
        r.stderr.decode("utf-8", "replace").replace("\r\n", "\n")


def main(argv) -> int:
    exe, wine_run, prefix, version = argv[1:5]
    failures = []

    def check(ok, what):
        print(("ok    " if ok else "FAIL  ") + what)
        if not ok:
            failures.append(what)

    status, out, _ = run(wine_run, exe, prefix, "--version")
    check(status == 0, f"--version ends with status 0 ({status})")
    check(out == f"Velnor {version}\n", f"--version prints the version ({out!r})")

    status, out, _ = run(wine_run, exe, prefix, "--help")
    check(status == 0, f"--help ends with status 0 ({status})")
    check(out.startswith("Usage: velnor [OPTION]\n") and "  -h, --help     show this help and exit" in out,
          f"--help prints the usage in English ({out!r})")

    status, out, _ = run(wine_run, exe, prefix, "--help", lang="es_ES.UTF-8")
    check(status == 0 and out.startswith("Uso: velnor [OPCIÓN]\n")
          and "  -h, --help     muestra esta ayuda y termina" in out,
          f"--help in Spanish for a Spanish user ({status}, {out!r})")

    status, out, err = run(wine_run, exe, prefix, "--bogus")
    check(status == 2, f"an unknown option ends with status 2 ({status})")
    check(out == "" and err == "velnor: unrecognized option '--bogus'\nTry 'velnor --help' for more information.\n",
          f"an unknown option is named on standard error ({out!r}, {err!r})")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
