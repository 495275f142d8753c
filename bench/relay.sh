#!/usr/bin/env bash
# The relay's request rate with and without sockets, its answer to differing
# fingerprints, its index load over 10^6 timestamps, ordinary round trips under
# hostile load, the refusal of an oversized range part and its memory after 10^5
# owners; then the same over PostgreSQL with two relay processes. Built by
# `make bench` into build/.
set -euo pipefail
cd "$(dirname "$0")/.."
"./${SORBEL_BUILD:-build}/relay/relay_bench"
# Two relay processes on one PostgreSQL against one on SQLite; skipped without PostgreSQL.
"./${SORBEL_BUILD:-build}/relay/relay_scale_bench"
