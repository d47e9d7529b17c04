#!/usr/bin/env bash
# The website's benchmarks with wrk on loopback, against one pasteline serve: decoding against the
# health check, stored receipts per second, and the server's peak memory after 100,000 requests
# against after 1,000. Printed figures with their goals, not timed tests.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
pasteline=$root/build/linux/pasteline
seconds=${BENCH_SECONDS:-10}
work=$(mktemp -d)
server_pid=""
cleanup() {
  [[ -n "$server_pid" ]] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# Starts pasteline serve on a free port with a fresh store; sets url and server_pid.
start_server() {
  local store=$1
  "$pasteline" serve --listen 127.0.0.1:0 --store "$store" --max-receipts-per-minute 0 \
    >"$work/serve.out" 2>"$work/serve.err" &
  server_pid=$!
  for _ in $(seq 100); do
    url=$(sed -n 's/.*serving \(http:[^ ]*\) .*/\1/p' "$work/serve.out")
    [[ -n "$url" ]] && return 0
    sleep 0.05
  done
  echo "bench: pasteline serve did not start" >&2
  cat "$work/serve.err" >&2
  return 1
}

stop_server() {
  kill "$server_pid"
  wait "$server_pid"
  server_pid=""
}

requests_per_second() {
  sed -n 's/^Requests\/sec: *\([0-9.]*\).*/\1/p' <<<"$1"
}

peak_memory_kb() {
  sed -n "s/^VmHWM:[[:space:]]*\([0-9]*\) kB/\1/p" "/proc/$server_pid/status"
}

# A real text, as a Western Windows pastes it.
printf '%s' '00-1A-2B-3C-4D-5E|0|2|586|6|10|601|1|2|-817|192.168.1.10|192.168.1.1' |
  "$pasteline" encode | head -c -1 | iconv -f CP1252 -t UTF-8 >"$work/text"
[[ -s "$work/text" ]] || { echo "bench: no text to send" >&2; exit 1; }
export PASTE_TEXT_FILE=$work/text

start_server "$work/decode.sqlite"
health=$(wrk -t2 -c16 -d"${seconds}s" "${url}healthz")
decode=$(PASTE_PATH=/api/decode wrk -t2 -c16 -d"${seconds}s" -s "$root/bench/website_post.lua" "$url")
grep -q ' 0 refused, 0 socket errors' <<<"$decode" || { echo "$decode"; echo "bench: decode requests failed" >&2; exit 1; }
stop_server
awk -v d="$(requests_per_second "$decode")" -v h="$(requests_per_second "$health")" 'BEGIN {
  printf "website: POST /api/decode %.0f requests/s, GET /healthz %.0f requests/s, ratio %.2f (goal: at least 0.8)\n", d, h, d / h }'

start_server "$work/received.sqlite"
received=$(PASTE_PATH=/api/received wrk -t2 -c16 -d"${seconds}s" -s "$root/bench/website_post.lua" "$url")
stop_server
acknowledged=$(sed -n 's/^answers: \([0-9]*\) acknowledged.*/\1/p' <<<"$received")
errors=$(sed -n 's/.* acknowledged, \([0-9]*\) refused, \([0-9]*\) socket errors/\1 \2/p' <<<"$received")
rows=$(sqlite3 "$work/received.sqlite" 'SELECT count(*) FROM receipt')
[[ -n "$acknowledged" && -n "$rows" ]] || { echo "$received"; echo "bench: no count" >&2; exit 1; }
awk -v r="$(requests_per_second "$received")" -v a="$acknowledged" -v n="$rows" -v e="$errors" 'BEGIN {
  split(e, f, " ")
  printf "website: POST /api/received %.0f receipts/s stored (goal: at least 1000), %d acknowledged, %d rows in the store, %d refused, %d socket errors\n", r, a, n, f[1], f[2] }'
if ((rows < acknowledged)); then
  echo "bench: the store holds fewer rows than receipts acknowledged" >&2
  exit 1
fi

# wrk waits out its whole duration even when every thread has stopped at its limit: it is ended
# once the store holds the rows asked for.
post_until_rows() {
  local rows=$1 per_thread=$2
  PASTE_PATH=/api/received PASTE_LIMIT=$per_thread wrk -t2 -c4 -d600s \
    -s "$root/bench/website_post.lua" "$url" >"$work/wrk.out" &
  local wrk_pid=$!
  until (($(sqlite3 "$work/memory.sqlite" 'SELECT count(*) FROM receipt' 2>/dev/null || echo 0) >= rows)); do
    kill -0 "$wrk_pid" 2>/dev/null || break
    sleep 0.2
  done
  kill -INT "$wrk_pid" 2>/dev/null || true
  wait "$wrk_pid" || true
}

start_server "$work/memory.sqlite"
post_until_rows 1000 500
after_first=$(peak_memory_kb)
post_until_rows 100000 49500
after_all=$(peak_memory_kb)
total=$(sqlite3 "$work/memory.sqlite" 'SELECT count(*) FROM receipt')
stop_server
[[ -n "$after_first" && -n "$after_all" ]] || { echo "bench: no peak memory read" >&2; exit 1; }
awk -v a="$after_first" -v b="$after_all" -v n="$total" 'BEGIN {
  printf "website: peak memory %d kB after 1,000 requests, %d kB after %d, ratio %.2f (goal: at most 1.5)\n", a, b, n, b / a }'
