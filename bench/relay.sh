#!/usr/bin/env bash
# The relay's request rate with and without sockets, its answer to differing
# fingerprints and its index load over 10^6 timestamps; built by `make bench` into build/.
set -euo pipefail
cd "$(dirname "$0")/.."
./build/relay/relay_bench
