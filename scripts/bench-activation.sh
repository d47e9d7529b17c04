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

# The figures from before, printed beside these: those of the review that found a large
# entitlement slow, and those of the 15-core machine the store's readers and batches were tuned on.
cat <<'BEFORE'
Before (for comparison), the review: 228 activations/s on SQLite and 170/s on PostgreSQL; a full
  entitlement of 50,000 seats with 4 customers asking: another customer's paste 3.8 s median (3 ms
  alone). The 15-core machine, before the readers and batches: SQLite 583/s one-seat, 554/s on 100,000
  seats, a paste during the 16-customer storm 16.6x its time alone; PostgreSQL 674/s, 370/s
  (1.82x), storm 10.1x.
Goals: at least 1,000/s on SQLite and 500/s on PostgreSQL; 100,000 seats within 1.5x of one
  seat; a paste during the storm within 2x of alone.
BEFORE
echo 'SQLite:'
"$bench" "$work/activations.sqlite" "$count"
psql "$PASTELINE_TEST_POSTGRES" -qc 'CREATE DATABASE bench_activation'
echo 'PostgreSQL:'
"$bench" "${PASTELINE_TEST_POSTGRES_BASE}bench_activation" "$count"
