#!/usr/bin/env bash
# The Windows build, from Linux: installs what it needs, builds libidn2 for Windows once (from
# Debian's own sources), then the program and its tests into build-windows/. With "test", also
# runs the Windows tests under Wine.
set -euo pipefail
usage() { echo "usage: scripts/windows.sh [build|test]" >&2; exit 2; }
mode=${1:-build}
case $mode in build | test) ;; *) usage ;; esac
[ $# -le 1 ] || usage
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
./scripts/install-packages.sh "$here/scripts/packages-windows.txt"

deps=$here/build-windows/deps
export VELNOR_WINDOWS_DEPS=$deps/prefix
if [ ! -f "$deps/prefix/lib/libidn2.a" ]; then
  # The same IDNA library as on Linux, so that both give the same hosts. apt checks the sources
  # against the archive's signed index before they are built.
  if ! grep -rqs "deb-src" /etc/apt/sources.list /etc/apt/sources.list.d/; then
    cat >/etc/apt/sources.list.d/velnor-deb-src.sources <<'SOURCES'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
    apt-get update -qq
  fi
  rm -rf "$deps/src" && mkdir -p "$deps/src"
  (cd "$deps/src" && apt-get source -qq --download-only libunistring libidn2 2>&1 | grep -v "unsandboxed" || true)
  ./scripts/windows-deps.sh "$deps/src" "$deps/prefix"
fi

cmake --preset windows
cmake --build --preset windows
# The installer, build-windows/Velnor-<version>-win64-setup.exe (its test installs it under Wine).
cmake --build --preset windows --target installer
if [ "$mode" = test ]; then
  ctest --preset windows
fi
