#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds Velnor with its tests and runs them all
# (unit and end-to-end on Linux; the Windows build's tests under Wine).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-packages.sh" "$root/scripts/packages-build.txt" "$root/scripts/packages-test.txt"
[ $# -eq 0 ] || { echo "usage: $0   (builds and runs every test; no arguments)" >&2; exit 2; }
build="$root/build"
cd "$root"
cmake --preset dev >/dev/null
cmake --build --preset dev
ctest --preset dev
# The Windows build (MinGW-w64) and its tests under Wine, in build-windows/.
"$root/scripts/windows.sh" test
# The checks of .clang-tidy on our own sources, the Windows build's too: a new warning fails the
# run like a failing test.
"$root/scripts/lint.sh" "$build" "$root/build-windows"
# The same tests where faults show: each fuzzer for 20 s, then the unit suite and the scenarios
# (but the load runs) on an ASan+UBSan build, and the threaded parts on a TSan build
# (scripts/fuzz.sh and scripts/sanitize.sh say more).
"$root/scripts/fuzz.sh" 20
VELNOR_SANITIZE_E2E_SKIP=${VELNOR_SANITIZE_E2E_SKIP:-'^e2e_load_'} "$root/scripts/sanitize.sh"
