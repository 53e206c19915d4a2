#!/usr/bin/env bash
# Builds Velnor with its benchmarks, runs them and rewrites docs/performance.md: start-up and
# memory against surf, Chromium and GNOME Web (bench/peers.py), the page call's round trip
# against a bare script message handler (bench/page_calls.py), a day-long session's memory
# (bench/session.py), where start-up time goes (bench/startup_phases.py), the auth callback
# server under load against nginx (bench/callback_load.py), and the micro-benchmarks.
# Needs root (the benchmarks run in namespaces of their own). Not part of the tests.
#   VELNOR_BENCH_ROUNDS    rounds of the peers comparison (default 7)
#   VELNOR_BENCH_PARTS     which parts to run (default: micro callback peers calls session startup);
#                          the results of parts not run this time are kept from the last run
#   VELNOR_BENCH_SESSION   arguments of the session, for a quick run (e.g. "--reloads 50
#                          --navigations 50 --calls 5000 --events 500 --signins 5"); default: the
#                          full day (1,000 reloads and navigations, 100,000 calls, 10,000 events,
#                          100 sign-ins)
#   VELNOR_BENCH_CALLS     arguments of the page call benchmark (e.g. "--rounds 1")
#   VELNOR_BENCH_STARTUP   arguments of the start-up phases (e.g. "--rounds 3")
#   VELNOR_BENCH_BUILD     build directory (default build-bench)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -eq 0 ] || { echo "usage: $0   (no arguments; see the VELNOR_BENCH_* settings above)" >&2; exit 2; }
"$root/scripts/install-packages.sh" "$root/scripts/packages-build.txt" \
  "$root/scripts/packages-test.txt" "$root/scripts/packages-bench.txt"
build="${VELNOR_BENCH_BUILD:-$root/build-bench}"
(cd "$root" && cmake --preset bench -B "$build" >/dev/null)
cmake --build "$build" --target velnor auth_server_bench_host url_bench permission_bench \
  script_message_floor

parts=" ${VELNOR_BENCH_PARTS:-micro callback peers calls session startup} "
out="$build/bench-results"
mkdir -p "$out"
run() { [[ "$parts" == *" $1 "* ]] && rm -rf "${out:?}/$1"; [[ "$parts" == *" $1 "* ]]; }
velnor="$build/src/main/velnor"

if run micro; then
  mkdir -p "$out/micro"
  for b in url_bench permission_bench; do
    "$build/bench/$b" --benchmark_out="$out/micro/$b.json" --benchmark_out_format=json
  done
fi
if run callback; then
  /usr/bin/python3 "$root/bench/callback_load.py" \
    --server "$build/src/signin/auth_server_bench_host" --out "$out"
fi
if run peers; then
  /usr/bin/python3 "$root/bench/peers.py" --binary "$velnor" --out "$out" \
    --rounds "${VELNOR_BENCH_ROUNDS:-7}"
fi
if run calls; then
  # shellcheck disable=SC2086  # word splitting of the arguments is meant
  /usr/bin/python3 "$root/bench/page_calls.py" --binary "$velnor" \
    --floor "$build/bench/script_message_floor" --out "$out" ${VELNOR_BENCH_CALLS:-}
fi
if run session; then
  # shellcheck disable=SC2086
  /usr/bin/python3 "$root/bench/session.py" --binary "$velnor" --out "$out" ${VELNOR_BENCH_SESSION:-}
fi
if run startup; then
  # shellcheck disable=SC2086
  /usr/bin/python3 "$root/bench/startup_phases.py" --binary "$velnor" --out "$out" \
    ${VELNOR_BENCH_STARTUP:-}
fi
/usr/bin/python3 "$root/bench/report.py" --results "$out" --doc "$root/docs/performance.md"
