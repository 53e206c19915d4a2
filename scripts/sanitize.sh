#!/usr/bin/env bash
# Runs the tests on instrumented builds:
# - AddressSanitizer + UndefinedBehaviorSanitizer (build-asan): the whole unit suite, then the
#   end-to-end scenarios with the instrumented program (WebKit's web process is WebKit's own and
#   not instrumented; everything in our process is);
# - ThreadSanitizer (build-tsan): the tests of the threaded parts: the callback server, the
#   channel, the token hand-off, the application handle and the event loop's task queue.
#   scripts/sanitize.sh                 # all three
#   scripts/sanitize.sh asan-unit asan-e2e tsan
# VELNOR_SANITIZE_E2E / VELNOR_SANITIZE_E2E_SKIP: ctest -R / -E patterns choosing the scenarios
# (default: all of label e2e).
# Any sanitizer report fails the run, including one that a scenario's own checks did not notice.
# Leak checking is on; tests/sanitizers/lsan.supp names the only third-party libraries whose
# process-long caches are let go (the GTK tests under Xvfb). The unit suite
# ends without a leak report. The program itself ends with _Exit, so scenarios check no leaks.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
parts=("$@")
[ ${#parts[@]} -gt 0 ] || parts=(asan-unit asan-e2e tsan)
jobs=${VELNOR_BUILD_JOBS:-2}
asan_build=${VELNOR_ASAN_BUILD:-$root/build-asan}
tsan_build=${VELNOR_TSAN_BUILD:-$root/build-tsan}

symbolizer=/usr/lib/llvm-14/bin/llvm-symbolizer
[ -x "$symbolizer" ] && export ASAN_SYMBOLIZER_PATH=$symbolizer
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$root/tests/sanitizers/ubsan.supp"
export LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan.supp"
export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"

timed() {
  local what=$1 started status=0
  shift
  started=$(date +%s)
  "$@" || status=$?
  echo "[sanitize] $what: $(( $(date +%s) - started )) s"
  return $status
}

configure_asan() {
  (cd "$root" && cmake --preset asan -B "$asan_build" >/dev/null)
  timed "ASan+UBSan build" cmake --build "$asan_build" -j "$jobs"
}

for part in "${parts[@]}"; do
  case $part in
    asan-unit)
      configure_asan
      # Whole allocation stacks (slower, but the unit suite is short): a leak report then shows
      # where it came from, and tests/sanitizers/lsan.supp can tell a library's constructor.
      ASAN_OPTIONS="$ASAN_OPTIONS:fast_unwind_on_malloc=0" \
        timed "ASan+UBSan unit tests" ctest --test-dir "$asan_build" -L unit --output-on-failure
      ;;
    asan-e2e)
      [ -x "$asan_build/src/main/velnor" ] || configure_asan
      artifacts="$asan_build/tests/e2e/artifacts"
      rm -rf "$artifacts"
      status=0
      VELNOR_E2E_TIMEOUT_SCALE=${VELNOR_E2E_TIMEOUT_SCALE:-3} \
        timed "ASan+UBSan end-to-end scenarios" \
        ctest --test-dir "$asan_build" -L e2e ${VELNOR_SANITIZE_E2E:+-R "$VELNOR_SANITIZE_E2E"} \
              ${VELNOR_SANITIZE_E2E_SKIP:+-E "$VELNOR_SANITIZE_E2E_SKIP"} \
              --output-on-failure || status=$?
      # A report in the program's output is a failure even where the scenario went on fine.
      if grep -rlE --include='program-*.log' 'ERROR: (Address|Leak)Sanitizer|runtime error:' "$artifacts" 2>/dev/null; then
        echo "[sanitize] sanitizer reports in the program output above"
        status=1
      fi
      [ $status -eq 0 ] || exit $status
      ;;
    tsan)
      (cd "$root" && cmake --preset tsan -B "$tsan_build" >/dev/null)
      timed "TSan build" cmake --build "$tsan_build" -j "$jobs" --target shell_test signin_test loop_queue_test worker_pool_test
      timed "TSan tests" ctest --test-dir "$tsan_build" -R '^(shell_test|signin_test|loop_queue_test|worker_pool_test)$' --output-on-failure
      ;;
    *)
      echo "unknown part: $part (asan-unit, asan-e2e, tsan)" >&2
      exit 2
      ;;
  esac
done
