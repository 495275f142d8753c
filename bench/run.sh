#!/usr/bin/env bash
# Runs every benchmark under bench/ and prints its figures as "name: value unit".
# A benchmark is an executable script bench/*.sh or a TypeScript file bench/*.bench.ts.
set -euo pipefail
cd "$(dirname "$0")/.."
# The sync benchmarks talk to the optimised relay that `make bench` builds.
export SORBEL_RELAY=${SORBEL_RELAY:-$PWD/build/relay/sorbel-relay}
shopt -s nullglob
for b in bench/*.sh; do
  [ "$b" = bench/run.sh ] && continue
  bash "$b"
done
for b in bench/*.bench.ts; do
  web/node_modules/.bin/tsx --tsconfig web/tsconfig.json "$b"
done
