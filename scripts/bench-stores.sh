#!/usr/bin/env bash
# Receipts stored per second with wrk on loopback: one pasteline serve on a SQLite file, one on
# PostgreSQL, and two on one PostgreSQL database (as behind a load balancer), with the ratios.
# PostgreSQL is a fresh server of the bench's own (tests/support/with_postgres.sh), stopped at the
# end. Printed figures, not timed tests.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
if [[ "${1:-}" != --beside-postgres ]]; then
  exec "$root/tests/support/with_postgres.sh" "$0" --beside-postgres
fi

pasteline=$root/build/linux/pasteline
seconds=${BENCH_SECONDS:-10}
work=$(mktemp -d)
server_pids=()
cleanup() {
  local pid
  for pid in "${server_pids[@]}"; do
    kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT

# shellcheck source=scripts/serve-lib.sh
. "$root/scripts/serve-lib.sh"

# Starts pasteline serve on a free port with the store; appends its address to urls.
urls=()
start_server() {
  local store=$1 log=$work/serve-${#server_pids[@]} started=0
  start_pasteline_serve "$pasteline" "$log.out" "$log.err" --store "$store" \
    --max-receipts-per-minute 0 || started=$?
  server_pids+=("$SERVE_PID")
  urls+=("$SERVE_URL")
  return "$started"
}

stop_servers() {
  local pid
  for pid in "${server_pids[@]}"; do
    kill "$pid"
    wait "$pid"
  done
  server_pids=()
  urls=()
}

# wrk against each address at once, the connections shared out; prints the receipts
# acknowledged in all, after checking that none was refused.
post_receipts() {
  local connections=$((16 / ${#urls[@]})) url index=0 total=0 count
  for url in "${urls[@]}"; do
    PASTE_PATH=/api/received wrk -t2 -c"$connections" -d"${seconds}s" \
      -s "$root/bench/website_post.lua" "$url" >"$work/wrk-$index.out" &
    index=$((index + 1))
  done
  wait
  for ((index = 0; index < ${#urls[@]}; index++)); do
    grep -q ' 0 refused, 0 socket errors' "$work/wrk-$index.out" ||
      { cat "$work/wrk-$index.out" >&2; echo "bench: receipts were refused" >&2; return 1; }
    count=$(sed -n 's/^answers: \([0-9]*\) acknowledged.*/\1/p' "$work/wrk-$index.out")
    [[ -n "$count" ]] || { echo "bench: no count" >&2; return 1; }
    total=$((total + count))
  done
  echo "$total"
}

# A real text, as a Western Windows pastes it.
printf '%s' '00-1A-2B-3C-4D-5E|0|2|586|6|10|601|1|2|-817|192.168.1.10|192.168.1.1' |
  "$pasteline" encode | head -c -1 | iconv -f CP1252 -t UTF-8 >"$work/text"
[[ -s "$work/text" ]] || { echo "bench: no text to send" >&2; exit 1; }
export PASTE_TEXT_FILE=$work/text

database_rows() {
  psql "${PASTELINE_TEST_POSTGRES/\/postgres\?//$1?}" -Atc 'SELECT count(*) FROM receipt'
}

start_server "$work/received.sqlite"
sqlite=$(post_receipts)
stop_servers
sqlite_rows=$(sqlite3 "$work/received.sqlite" 'SELECT count(*) FROM receipt')

psql "$PASTELINE_TEST_POSTGRES" -qc 'CREATE DATABASE bench_one' -c 'CREATE DATABASE bench_two'
start_server "${PASTELINE_TEST_POSTGRES_BASE}bench_one"
one=$(post_receipts)
stop_servers
one_rows=$(database_rows bench_one)

start_server "${PASTELINE_TEST_POSTGRES_BASE}bench_two"
start_server "${PASTELINE_TEST_POSTGRES_BASE}bench_two"
two=$(post_receipts)
stop_servers
two_rows=$(database_rows bench_two)

for pair in "$sqlite:$sqlite_rows" "$one:$one_rows" "$two:$two_rows"; do
  if ((${pair#*:} < ${pair%:*})); then
    echo "bench: a store holds fewer rows (${pair#*:}) than receipts acknowledged (${pair%:*})" >&2
    exit 1
  fi
done
awk -v s="$sqlite" -v o="$one" -v t="$two" -v d="$seconds" 'BEGIN {
  printf "stores: one server on SQLite %.0f receipts/s, one on PostgreSQL %.0f receipts/s (%.2f of SQLite), two on one PostgreSQL %.0f receipts/s (%.2f of one), 16 connections each run, %d s\n", s / d, o / d, o / s, t / d, t / o, d }'
