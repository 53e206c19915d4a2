#!/bin/bash
# Runs a Windows program under Wine in a prefix of the build's own (build-windows/wine), headless
# unless DISPLAY is set, with Wine's menu builder off so that nothing is written outside it.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: scripts/wine-run.sh PROGRAM.exe [ARGS...]" >&2; exit 2; }
here=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$here/build-windows/wine}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
export WINEARCH=win64
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  # One prefix for many tests started at once: the first makes it, the rest wait.
  exec 9>"$WINEPREFIX.lock"
  flock 9
  [ -f "$WINEPREFIX/system.reg" ] || { wine wineboot --init >/dev/null 2>&1; wineserver -w; }
  flock -u 9
fi
# Wine's server ends a moment after the prefix's last program does, and a program that starts in
# that moment finds it going ("recvmsg: Connection reset by peer"): the headless tests, which share
# one prefix and start and end at any time, would meet it now and then. There the server stays a
# while (VELNOR_WINE_LINGER seconds, 60 unless set; 0 for a caller that waits for it to end) after
# the last program, with the prefix's own processes started on no output of the caller's, which
# they would otherwise hold open as long as they live. A test with a display has a prefix of its
# own and a server that ends with it, so that nothing outlives its display.
linger=${VELNOR_WINE_LINGER:-60}
if [ -z "${DISPLAY:-}" ] && [ "$linger" != 0 ]; then
  # One caller starts the server and its processes; the others wait until they are up.
  exec 8>"$WINEPREFIX.server.lock"
  flock 8
  if wineserver "-p$linger" >/dev/null 2>&1 8>&-; then wine cmd /c exit </dev/null >/dev/null 2>&1 8>&- || true; fi
  exec 8>&-
fi
exec wine "$@"
