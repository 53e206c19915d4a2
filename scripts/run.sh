#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds Velnor and starts it.
#   ./scripts/run.sh                 # build and start
#   ./scripts/run.sh --build-only    # build only: build/src/main/velnor (scripts/demo.sh runs it too)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
case "${1:-}|$#" in
  "|0" | "--build-only|1") ;;
  *) echo "usage: $0 [--build-only]" >&2; exit 2 ;;
esac
"$root/scripts/install-packages.sh" "$root/scripts/packages-build.txt"
cd "$root"
cmake --preset app >/dev/null
cmake --build --preset app
[ "${1:-}" = "--build-only" ] && exit 0
exec "$root/build/src/main/velnor"
