#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds Velnor and starts it.
#   ./scripts/run.sh                 # build and start
#   ./scripts/run.sh --build-only    # build only: build/src/main/velnor (scripts/demo.sh runs it too)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-packages.sh" "$root/scripts/packages-build.txt"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELNOR_TESTS=OFF >/dev/null
cmake --build "$root/build" --target velnor
[ "${1:-}" = "--build-only" ] && exit 0
exec "$root/build/src/main/velnor"
