#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a time budget (seconds, default 20).
#   scripts/fuzz.sh            # CI: 20 s per target
#   scripts/fuzz.sh 600        # a longer run
#   scripts/fuzz.sh 60 url_fuzzer bridge_fuzzer
# Seeds come from fuzz/corpus/<target>/ and are never written to; what the fuzzers find is kept
# in <build>/fuzz-corpus/<target>/ between runs. A crash leaves its input in
# <build>/fuzz-artifacts/: fix the fault, then copy the input into fuzz/corpus/<target>/ so the
# corpus replay (ctest -L fuzz) keeps it fixed. Exits non-zero if any target found a fault.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-20}
[[ "$seconds" =~ ^[0-9]+$ ]] || { echo "usage: $0 [SECONDS [TARGET...]]" >&2; exit 2; }
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(url_fuzzer allow_list_fuzzer bridge_fuzzer auth_exchange_fuzzer auth_server_fuzzer languages_fuzzer)
build=${VELNOR_FUZZ_BUILD:-$root/build-fuzz}
jobs=${VELNOR_BUILD_JOBS:-2}

(cd "$root" && cmake --preset fuzz -B "$build" >/dev/null)
cmake --build "$build" -j "$jobs" --target "${targets[@]}"

# A leak is a fault too, but only in our code: the fuzzers run in one process for a long time.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

failed=()
mkdir -p "$build/fuzz-artifacts"
for target in "${targets[@]}"; do
  work="$build/fuzz-corpus/$target"
  mkdir -p "$work"
  log="$build/fuzz-artifacts/$target.log"
  started=$(date +%s)
  # New inputs go to the first directory only, so the committed seeds stay as they are.
  if "$build/fuzz/$target" -max_total_time="$seconds" -max_len=16384 -timeout=30 \
       -rss_limit_mb=3072 -print_final_stats=1 \
       -artifact_prefix="$build/fuzz-artifacts/$target-" "$work" "$root/fuzz/corpus/$target" \
       >"$log" 2>&1; then
    status=ok
  else
    status=FAULT
    failed+=("$target")
  fi
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo "?")
  corpus=$(ls "$work" | wc -l)
  echo "$target: $status, $runs executions in $(( $(date +%s) - started )) s, $corpus inputs found so far (log: $log)"
done

if [ ${#failed[@]} -gt 0 ]; then
  for target in "${failed[@]}"; do
    echo "== $target found a fault:"
    grep -E 'ERROR|SUMMARY|==[0-9]+==|runtime error|Test unit written' "$build/fuzz-artifacts/$target.log" | head -20
  done
  exit 1
fi
