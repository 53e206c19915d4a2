#!/usr/bin/env bash
# Builds libunistring and libidn2 for 64-bit Windows, static, from Debian's source packages in
# SRC, into PREFIX.
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: scripts/windows-deps.sh SRC PREFIX" >&2; exit 2; }
src=$1
prefix=$2
host=x86_64-w64-mingw32
cd "$src"
for tarball in libunistring_*.orig.tar.[gx]z libidn2_*.orig.tar.[gx]z; do
  [ -f "$tarball" ] || { echo "windows-deps: no source tarball in $src" >&2; exit 1; }
  tar xf "$tarball"
done
build() {
  (cd "$1" && ./configure -q --host=$host --prefix="$prefix" --enable-static --disable-shared \
    CC=$host-gcc-posix "${@:2}" >/dev/null && make -s -j"$(nproc)" >/dev/null 2>&1 && make -s install >/dev/null 2>&1)
}
build libunistring-*/
build libidn2-*/ --disable-doc --disable-nls --with-libunistring-prefix="$prefix"
