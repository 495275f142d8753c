#!/usr/bin/env bash
# Builds the relay's codec fuzzer with clang into build-fuzz/ and runs it,
# seeded with the shared vectors. Usage: scripts/fuzz.sh RUNS [JUNIT_REPORT]
set -uo pipefail
cd "$(dirname "$0")/.."
runs=${1:-1000000}
report=${2:-}
cmake -S relay -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSORBEL_RELAY_FUZZ=ON >/dev/null &&
  cmake --build build-fuzz --target relay_codec_fuzz || exit 1
corpus=build-fuzz/corpus
mkdir -p "$corpus"
node -e '
  const v = require("./vectors/sync-v1.json"), fs = require("fs"), dir = process.argv[1];
  const seeds = [...v.message, ...v.randomMessage].map((x) => x.expected)
    .concat(v.malformedMessage.map((x) => x.input.bytes), v.responder.flatMap((x) => [x.input.request, x.expected ?? ""]));
  seeds.forEach((hex, i) => hex && fs.writeFileSync(`${dir}/seed-${i}`, Buffer.from(hex, "hex")));
' "$corpus"
start=$(date +%s)
./build-fuzz/relay_codec_fuzz -runs="$runs" -max_len=4096 -print_final_stats=0 "$corpus" >build-fuzz/fuzz.log 2>&1
status=$?
elapsed=$(($(date +%s) - start))
tail -3 build-fuzz/fuzz.log
if [ -n "$report" ]; then
  failures=$((status == 0 ? 0 : 1))
  printf '<testsuite name="relay codec fuzz" tests="1" failures="%d" time="%d"><testcase name="%d inputs"/></testsuite>\n' \
    "$failures" "$elapsed" "$runs" >"$report"
fi
exit $status
