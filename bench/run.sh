#!/usr/bin/env bash
# Runs every benchmark under bench/ and prints its figures as "name: value unit".
# A benchmark is an executable script bench/*.sh or a TypeScript file bench/*.bench.ts.
# One that fails does not stop the others: the failures and their causes are listed
# at the end, and the run then exits non-zero.
#
# SORBEL_BENCH_QUICK=1 runs each at small sizes, several at a time, only to show that
# every benchmark still runs: the figures printed must then be those of bench/figures.txt.
# SORBEL_BUILD names the build folder of the native programs (default build);
# SORBEL_BENCH_REPORT, a file for the test run's summary.
set -uo pipefail
cd "$(dirname "$0")/.."
export SORBEL_BUILD=${SORBEL_BUILD:-build}
# The sync benchmarks talk to the relay of that build.
export SORBEL_RELAY=${SORBEL_RELAY:-$PWD/$SORBEL_BUILD/relay/sorbel-relay}
# Each interface is built once per run (bench/browser.ts).
export SORBEL_BENCH_RUN="$$-$(date +%s%N)"
quick=${SORBEL_BENCH_QUICK:-0}
# Figures are measured one benchmark at a time; a quick run only waits on most of its benchmarks.
jobs=1; [ "$quick" = 1 ] && jobs=${SORBEL_BENCH_JOBS:-3}
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

benches=()
shopt -s nullglob
for b in bench/*.sh; do [ "$b" = bench/run.sh ] || benches+=("$b"); done
benches+=(bench/*.bench.ts)

# Runs one benchmark with its figures (standard output) in $logs/<name>.log, its other
# output in .err and its exit status in .status,
# in a session of its own, so that whatever it leaves running (a relay, after a failure)
# ends with it.
run_one() {
  local b=$1 log=$logs/$(basename "$1").log started=$SECONDS
  local command=(bash "$b")
  # The loader resolves the bundler's `?url` imports that the store's modules use.
  [[ $b == *.bench.ts ]] && command=(web/node_modules/.bin/tsx --tsconfig web/tsconfig.json --import ./bench/url-imports.mjs "$b")
  if [ "$jobs" = 1 ]; then
    setsid "${command[@]}" > >(tee "$log") 2> >(tee "$log.err" >&2) &
  else
    setsid "${command[@]}" >"$log" 2>"$log.err" &
  fi
  local pid=$!
  wait "$pid"
  local status=$?
  kill -- -"$pid" 2>/dev/null
  echo "$status" >"$log.status"
  [ "$jobs" = 1 ] || cat "$log" "$log.err"
  echo "bench: $b took $((SECONDS - started)) s"
}

for b in "${benches[@]}"; do
  if [ "$jobs" = 1 ]; then
    run_one "$b"
  else
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n; done
    run_one "$b" &
  fi
done
wait

failed=()
for b in "${benches[@]}"; do
  [ "$(cat "$logs/$(basename "$b").log.status" 2>/dev/null)" = 0 ] || failed+=("$b")
done
status=0
if ((${#failed[@]})); then
  echo
  echo "bench: ${#failed[@]} benchmark(s) failed:"
  for b in "${failed[@]}"; do
    echo "--- $b (exit $(cat "$logs/$(basename "$b").log.status" 2>/dev/null))"
    # The cause is usually at the end: an exception's message without its frames.
    cat "$logs/$(basename "$b").log" "$logs/$(basename "$b").log.err" | grep -v '^\s*at ' | tail -n 8
  done
  status=1
fi
checked=0
if [ "$quick" = 1 ]; then
  checked=1
  cat "$logs"/*.log | node bench/check-figures.mjs bench/figures.txt || status=1
fi
if [ -n "${SORBEL_BENCH_REPORT:-}" ]; then
  # Each benchmark counts as a test, and the list of figures as one more.
  bad=${#failed[@]}
  [ "$checked" = 1 ] && [ "$status" != 0 ] && [ "$bad" = 0 ] && bad=1
  printf '{"numPassedTests":%d,"numFailedTests":%d,"numPendingTests":0,"testResults":[]}\n' \
    $((${#benches[@]} + checked - bad)) "$bad" >"$SORBEL_BENCH_REPORT"
fi
[ "$status" = 0 ] && echo && echo "bench: every benchmark ran"
exit $status
