#!/usr/bin/env bash
# Runs the whole end-to-end suite again and again, to find scenarios that fail only now and then:
#   scripts/flake-hunt.sh [RUNS] [ASAN_RUNS]      # default 10 runs on the normal build, 3 on ASan+UBSan
# Builds what it needs (build/, build-asan/), runs `ctest -L e2e` RUNS times in a row, then the
# ASan+UBSan scenarios ASAN_RUNS times (through scripts/sanitize.sh, with its report check), and
# prints how often each scenario failed. The artifacts of every failed scenario are kept in
# flake-hunt/<build>-<run>/. Exits non-zero if anything failed even once. Best run on a fresh clone.
#   VELNOR_FLAKE_HUNT_ONLY   a ctest -R pattern: hunt in those scenarios alone, e.g.
#                            VELNOR_FLAKE_HUNT_ONLY='^e2e_downloads$' scripts/flake-hunt.sh 0 50
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-10}
asan_runs=${2:-3}
[[ $# -le 2 && "$runs" =~ ^[0-9]+$ && "$asan_runs" =~ ^[0-9]+$ ]] ||
  { echo "usage: $0 [RUNS [ASAN_RUNS]]" >&2; exit 2; }
jobs=${VELNOR_BUILD_JOBS:-2}
"$root/scripts/install-packages.sh" "$root/scripts/packages-build.txt" "$root/scripts/packages-test.txt"
keep="$root/flake-hunt"
rm -rf "$keep"
mkdir -p "$keep"
declare -A failures=()
failed_runs=0

# one_pass NAME N BUILD COMMAND...: runs one whole pass and tallies the scenarios that failed.
one_pass() {
  local name=$1 n=$2 build=$3 started status=0 bad t
  shift 3
  started=$(date +%s)
  local list="$build/Testing/Temporary/LastTestsFailed.log"
  rm -f "$list"
  "$@" >"$keep/$name-$n.log" 2>&1 || status=$?
  if [ $status -eq 0 ]; then
    echo "[flake-hunt] $name run $n: passed ($(( $(date +%s) - started )) s)"
    return
  fi
  failed_runs=$((failed_runs + 1))
  # A sanitizer report fails the pass even where every scenario passed.
  bad=$([ -f "$list" ] && cut -d: -f2 "$list" | tr '\n' ' ' || true)
  for t in ${bad:-other}; do
    failures[$name $t]=$(( ${failures[$name $t]:-0} + 1 ))
    mkdir -p "$keep/$name-$n"
    cp -r "$build/tests/e2e/artifacts/${t#e2e_}" "$keep/$name-$n/" 2>/dev/null || true
  done
  echo "[flake-hunt] $name run $n: FAILED ${bad:-(see $keep/$name-$n.log)}($(( $(date +%s) - started )) s)"
}

configure() {  # configure BUILD [cmake args...]
  local build=$1
  shift
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELNOR_TESTS=ON "$@" >/dev/null
  cmake --build "$build" -j "$jobs"
}

if [ "$runs" -gt 0 ]; then
  configure "$root/build"
  for n in $(seq "$runs"); do
    one_pass normal "$n" "$root/build" ctest --test-dir "$root/build" -L e2e --output-on-failure \
      ${VELNOR_FLAKE_HUNT_ONLY:+-R "$VELNOR_FLAKE_HUNT_ONLY"}
  done
fi
if [ "$asan_runs" -gt 0 ]; then
  configure "$root/build-asan" -DVELNOR_SANITIZE=ON
  for n in $(seq "$asan_runs"); do
    one_pass asan "$n" "$root/build-asan" env VELNOR_ASAN_BUILD="$root/build-asan" \
      VELNOR_SANITIZE_E2E="${VELNOR_FLAKE_HUNT_ONLY:-${VELNOR_SANITIZE_E2E:-}}" \
      VELNOR_SANITIZE_E2E_SKIP="${VELNOR_SANITIZE_E2E_SKIP:-^e2e_load_}" "$root/scripts/sanitize.sh" asan-e2e
  done
fi

echo "[flake-hunt] $runs normal and $asan_runs ASan+UBSan passes; passes with a failure: $failed_runs"
for key in "${!failures[@]}"; do
  echo "[flake-hunt]   $key: failed ${failures[$key]} time(s)"
done | sort
[ "$failed_runs" -eq 0 ]
