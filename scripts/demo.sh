#!/usr/bin/env bash
# Shows what Velnor does without the real service: builds Velnor as scripts/run.sh does (no build
# setting changed) and starts it in the end-to-end tests' private world (a network where the
# service's names lead to a local stand-in over real https, a session bus with a notification
# server, a system browser that signs in at a stand-in provider), on a small demo page.
#   ./scripts/demo.sh                       # on your display: try it; close the window or Ctrl+C to end
#   ./scripts/demo.sh --screenshots DIR     # on a virtual display: the tour by itself, screenshots in DIR
#   --binary PATH                           # run this velnor instead of building one
# Without a display it takes the tour on a virtual one and leaves its screenshots in demo-screenshots/.
# Needs root, as the tests do (the world is made of namespaces); nothing of it outlives the demo.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
shots=""
binary=""
usage() { echo "usage: $0 [--screenshots DIR] [--binary PATH]" >&2; exit 2; }
while [ $# -gt 0 ]; do
  case $1 in
    --screenshots) [ $# -ge 2 ] || usage; shots=$(realpath -m "$2"); shift 2 ;;
    --binary) [ $# -ge 2 ] || usage; binary=$(realpath "$2"); shift 2 ;;
    *) usage ;;
  esac
done
if [ "$(id -u)" -ne 0 ]; then
  echo "demo.sh needs root (the demo's world is built from namespaces, as the tests' is)" >&2
  exit 1
fi
"$root/scripts/install-packages.sh" "$root/scripts/packages-test.txt"
if [ -z "$binary" ]; then
  "$root/scripts/run.sh" --build-only
  binary="$root/build/src/main/velnor"
fi
display=()
if [ -z "$shots" ] && [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  display=(--display "$DISPLAY")
elif [ -z "$shots" ]; then
  shots="$root/demo-screenshots"
  echo "[demo] no display to show Velnor on: taking the tour on a virtual one; screenshots go to $shots"
fi
artifacts=$(mktemp -d /tmp/velnor-demo.XXXXXX)
status=0
/usr/bin/python3 "$root/tests/e2e/run.py" demo --binary "$binary" --artifacts "$artifacts" \
  "${display[@]}" -- ${shots:+--screenshots "$shots"} || status=$?
if [ $status -eq 0 ]; then
  rm -rf "$artifacts"
  echo "[demo] ended; everything it started has ended with it"
else
  echo "[demo] did not end well (status $status); what it saw is in $artifacts" >&2
fi
exit $status
