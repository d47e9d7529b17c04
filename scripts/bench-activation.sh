#!/usr/bin/env bash
# Activations per second and the race on the last seat (bench/activation_bench.cpp) on a SQLite
# file and on PostgreSQL, a fresh server of the bench's own (tests/support/with_postgres.sh),
# stopped at the end. Printed figures, not timed tests.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
if [[ "${1:-}" != --beside-postgres ]]; then
  exec "$root/tests/support/with_postgres.sh" "$0" --beside-postgres
fi

bench=$root/build/linux/bench/activation_bench
count=${BENCH_ACTIVATIONS:-500}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo 'SQLite:'
"$bench" "$work/activations.sqlite" "$count"
psql "$PASTELINE_TEST_POSTGRES" -qc 'CREATE DATABASE bench_activation'
echo 'PostgreSQL:'
"$bench" "${PASTELINE_TEST_POSTGRES_BASE}bench_activation" "$count"
