#!/usr/bin/env bash
# Checks that every C++ file of the tree is formatted as .clang-format says (clang-format-14), then
# runs clang-tidy (the checks in .clang-tidy) over the project's own sources in src/ that a build
# compiles (default: build/), two files at a time, against its compile commands. Any difference or
# warning fails.
#   scripts/lint.sh [build-dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -le 1 ] || { echo "usage: $0 [build-dir]" >&2; exit 2; }
build=${1:-$root/build}
[ -f "$build/compile_commands.json" ] || { echo "lint: no $build/compile_commands.json (configure the build first)" >&2; exit 2; }
start=$(date +%s)
status=0
mapfile -t formatted < <(cd "$root" && git ls-files '*.cpp' '*.hpp' | sed "s#^#$root/#")
if ! clang-format-14 --dry-run --Werror "${formatted[@]}"; then
  echo "lint: the files above differ from .clang-format (clang-format-14 -i FILE...)" >&2
  status=1
fi
# The sources this build compiles: a Linux build checks no Windows file, whose headers it lacks.
mapfile -t sources < <(cd "$root" && git ls-files 'src/*.cpp' | sed "s#^#$root/#" |
  grep -Fxf <(/usr/bin/python3 -c 'import json,sys; [print(e["file"]) for e in json.load(open(sys.argv[1]))]' \
    "$build/compile_commands.json"))
log=$(mktemp)
trap 'rm -f "$log"' EXIT
printf '%s\0' "${sources[@]}" |
  xargs -0 -n 1 -P 2 clang-tidy-14 -p "$build" --quiet >"$log" 2>&1 || status=$?
# clang-tidy's own chatter ("N warnings generated") is not a finding; its diagnostics are.
if grep -E ': (warning|error): ' "$log"; then status=1; fi
echo "lint: ${#formatted[@]} files formatted, ${#sources[@]} checked in $(( $(date +%s) - start )) s" >&2
exit "$status"
