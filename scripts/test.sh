#!/usr/bin/env bash
# Builds everything and runs every test suite: GoogleTest (under ASan/UBSan),
# a short libFuzzer run of the relay's codec, Vitest unit tests, and the browser
# suite. Ends with one summary line.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
reports=$root/build-san/reports
rm -rf "$reports"; mkdir -p "$reports"
status=0
step() { echo; echo "==> $*"; }
fail() { echo "FAILED: $*"; status=1; }

step "import rules (store layers, folder cycles)"
(cd web && npx depcruise --config .dependency-cruiser.cjs --output-type json --output-to "$reports/dependencies.json" . \
  && npx depcruise-fmt --exit-code --output-type err "$reports/dependencies.json") || fail "import rules"

step "type check"
(cd web && npx tsc --noEmit) || fail "type check"

step "web builds"
(cd web && npx vite build --logLevel warn && npx vite build --mode test --outDir dist-test --logLevel warn) || fail "web build"

step "host and relay build (AddressSanitizer + UndefinedBehaviorSanitizer)"
if cmake -S . -B build-san -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSORBEL_SANITIZE=ON -DSORBEL_BENCHMARKS=ON >/dev/null && cmake --build build-san; then
  step "ctest"
  (cd build-san && ctest --output-on-failure -j"$(nproc)" --output-junit "$reports/ctest.xml") || fail "ctest"
else
  fail "host build"
fi

step "relay codec fuzzing (libFuzzer, clang)"
bash scripts/fuzz.sh 20000 "$reports/fuzz.xml" || fail "relay fuzzing"

step "vitest (unit)"
(cd web && SORBEL_RELAY="$root/build-san/relay/sorbel-relay" npx vitest run --reporter=default --reporter=json --outputFile.json="$reports/vitest-unit.json") || fail "vitest unit"

step "benchmarks, quick (each still runs and prints its figures)"
# Small sizes on the sanitizer build: the figures mean nothing here, only that they print.
SORBEL_BENCH_QUICK=1 SORBEL_BENCH_PREBUILT=1 SORBEL_BUILD=build-san SORBEL_HOST="$root/build-san/host/sorbel" \
  SORBEL_UPDATE_TEST_HOST="$root/build-san/host/tests/services/sorbel_update_test_host" \
  SORBEL_BENCH_REPORT="$reports/bench-quick.json" bash bench/run.sh >"$reports/bench-quick.log" 2>&1 \
  || { grep -E '^bench:|^--- ' -A8 "$reports/bench-quick.log" | tail -n 80; fail "quick benchmarks"; }

step "vitest (browser)"
# The host's end-to-end tests drive the sanitizer build of the host.
(cd web && SORBEL_HOST="$root/build-san/host/sorbel" npx vitest run --config vitest.e2e.config.ts --reporter=default --reporter=json --outputFile.json="$reports/vitest-e2e.json") || fail "vitest browser"

echo
node scripts/summary.mjs "$reports" || status=1
exit $status
