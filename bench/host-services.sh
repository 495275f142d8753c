#!/usr/bin/env bash
# The bridge's round trip for a small command and the HTTP client's download
# speed beside curl; built by `make bench` into build/.
set -euo pipefail
cd "$(dirname "$0")/.."
"./${SORBEL_BUILD:-build}/host/tests/services/sorbel_services_bench"
