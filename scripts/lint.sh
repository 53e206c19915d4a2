#!/usr/bin/env bash
# Checks that every C++ file of the tree is formatted as .clang-format says (clang-format-14), then
# runs clang-tidy (the checks in .clang-tidy) over the project's own sources in src/ that a build
# compiles (default: build/), two files at a time, against its compile commands; given a Windows
# build too, also the sources only that build compiles, as MinGW-w64 compiles them. Any difference
# or warning fails.
#   scripts/lint.sh [build-dir [windows-build-dir]]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -le 2 ] || { echo "usage: $0 [build-dir [windows-build-dir]]" >&2; exit 2; }
build=${1:-$root/build}
windows=${2:-}
for dir in "$build" ${windows:+"$windows"}; do
  [ -f "$dir/compile_commands.json" ] || { echo "lint: no $dir/compile_commands.json (configure the build first)" >&2; exit 2; }
done
start=$(date +%s)
status=0
mapfile -t formatted < <(cd "$root" && git ls-files '*.cpp' '*.hpp' | sed "s#^#$root/#")
if ! clang-format-14 --dry-run --Werror "${formatted[@]}"; then
  echo "lint: the files above differ from .clang-format (clang-format-14 -i FILE...)" >&2
  status=1
fi
# The project's sources a build compiles.
compiled() {
  (cd "$root" && git ls-files 'src/*.cpp' | sed "s#^#$root/#" |
    grep -Fxf <(/usr/bin/python3 -c 'import json,sys; [print(e["file"]) for e in json.load(open(sys.argv[1]))]' \
      "$1/compile_commands.json"))
}
# A Linux build checks no Windows file, whose headers it lacks.
mapfile -t sources < <(compiled "$build")
log=$(mktemp)
trap 'rm -f "$log"' EXIT
printf '%s\0' "${sources[@]}" |
  xargs -0 -n 1 -P 2 clang-tidy-14 -p "$build" --quiet >"$log" 2>&1 || status=$?
windows_sources=()
if [ -n "$windows" ]; then
  # The Windows build's own files, read for MinGW-w64's target with its C++ library and the
  # system's headers (clang brings its own compiler headers).
  mapfile -t windows_sources < <(compiled "$windows" | grep -Fxv -f <(printf '%s\n' "${sources[@]}"))
  mingw_args=(--extra-arg=--target=x86_64-w64-mingw32)
  while read -r dir; do mingw_args+=("--extra-arg=-isystem$dir"); done < <(
    x86_64-w64-mingw32-g++-posix -E -x c++ - -v </dev/null 2>&1 |
      sed -n '/#include <...> search starts here/,/End of search list/p' | sed -n 's/^ \(\/.*\)/\1/p' |
      grep -E '/c\+\+|mingw32/include$')
  printf '%s\0' "${windows_sources[@]}" |
    xargs -0 -n 1 -P 2 clang-tidy-14 -p "$windows" --quiet "${mingw_args[@]}" >>"$log" 2>&1 || status=$?
fi
# clang-tidy's own chatter ("N warnings generated") is not a finding; its diagnostics are.
if grep -E ': (warning|error): ' "$log"; then status=1; fi
echo "lint: ${#formatted[@]} files formatted, ${#sources[@]} checked (and ${#windows_sources[@]} of the Windows build) in $(( $(date +%s) - start )) s" >&2
exit "$status"
