#!/bin/bash
# Runs a command on a virtual display of its own with a window manager, as a Windows program
# expects a desktop: windows can be minimised, raised and closed there.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: with_desktop.sh COMMAND [ARGS...]" >&2; exit 2; }
exec xvfb-run -a -s "-screen 0 1280x1024x24" bash -c 'openbox >/dev/null 2>&1 & trap "kill $! 2>/dev/null" EXIT; "$@"' desktop "$@"
