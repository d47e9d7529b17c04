#!/usr/bin/env bash
# The website's benchmarks with wrk on loopback, against one pasteline serve: decoding against the
# health check, stored receipts per second, the server's peak memory after 100,000 requests
# against after 1,000; nginx answering a fixed 16-byte body as the anchor for the health check and
# decoding; and the health check with 1,000 idle connections open against none. Printed figures
# with their goals, not timed tests.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
pasteline=$root/build/linux/pasteline
seconds=${BENCH_SECONDS:-10}
work=$(mktemp -d)
server_pid=""
nginx_pid=""
idle_pid=""
cleanup() {
  local pid
  for pid in "$server_pid" "$nginx_pid" "$idle_pid"; do
    [[ -n "$pid" ]] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT

# shellcheck source=scripts/serve-lib.sh
. "$root/scripts/serve-lib.sh"

# Starts pasteline serve on a free port with a fresh store and any further options; sets url and
# server_pid.
start_server() {
  local store=$1 started=0
  shift
  start_pasteline_serve "$pasteline" "$work/serve.out" "$work/serve.err" --store "$store" \
    --max-receipts-per-minute 0 "$@" || started=$?
  server_pid=$SERVE_PID
  url=$SERVE_URL
  return "$started"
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

memory_kb() {
  sed -n "s/^VmRSS:[[:space:]]*\([0-9]*\) kB/\1/p" "/proc/$server_pid/status"
}

free_port() {
  /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# nginx with a configuration of its own on a free loopback port, answering every request with the
# same 16 bytes; sets nginx_url and nginx_pid.
start_nginx() {
  local port
  port=$(free_port)
  mkdir -p "$work/nginx"
  cat >"$work/nginx/nginx.conf" <<CONF
worker_processes auto;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  scgi_temp_path $work/nginx/scgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  server {
    listen 127.0.0.1:$port;
    location / { default_type text/plain; return 200 "0123456789abcdef"; }
  }
}
CONF
  /usr/sbin/nginx -p "$work/nginx" -e "$work/nginx/error.log" -c "$work/nginx/nginx.conf" &
  nginx_pid=$!
  nginx_url=http://127.0.0.1:$port/
  for _ in $(seq 100); do
    curl -fsS -o /dev/null "$nginx_url" 2>/dev/null && return 0
    sleep 0.05
  done
  echo "bench: nginx did not start" >&2
  cat "$work/nginx/error.log" >&2
  return 1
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

start_nginx
nginx_get=$(wrk -t2 -c16 -d"${seconds}s" "$nginx_url")
nginx_post=$(PASTE_PATH=/ wrk -t2 -c16 -d"${seconds}s" -s "$root/bench/website_post.lua" "$nginx_url")
kill "$nginx_pid"
wait "$nginx_pid" || true
nginx_pid=""
awk -v h="$(requests_per_second "$health")" -v d="$(requests_per_second "$decode")" \
  -v nh="$(requests_per_second "$nginx_get")" -v nd="$(requests_per_second "$nginx_post")" 'BEGIN {
  printf "website against nginx (16-byte body): GET /healthz %.0f against %.0f requests/s, %.2fx (goal: at least 0.8)\n", h, nh, h / nh
  printf "website against nginx (16-byte body): POST /api/decode %.0f against POST %.0f requests/s, %.2fx (goal: at least 0.8)\n", d, nd, d / nd }'

# The health check with 1,000 idle connections held open by another process, against none.
start_server "$work/idle.sqlite" --max-connections 2000 --max-connections-per-address 2000 \
  --request-timeout 600
quiet=$(wrk -t2 -c16 -d"${seconds}s" "${url}healthz")
port=${url##*:}
port=${port%/}
/usr/bin/python3 -c '
import socket, sys, time
held = [socket.create_connection(("127.0.0.1", int(sys.argv[1]))) for _ in range(1000)]
print("open", flush=True)
time.sleep(3600)' "$port" >"$work/idle.out" &
idle_pid=$!
until grep -q open "$work/idle.out"; do
  kill -0 "$idle_pid" || { echo "bench: the idle connections could not be opened" >&2; exit 1; }
  sleep 0.1
done
busy=$(wrk -t2 -c16 -d"${seconds}s" "${url}healthz")
idle_memory=$(memory_kb)
kill "$idle_pid"
wait "$idle_pid" || true
idle_pid=""
stop_server
awk -v q="$(requests_per_second "$quiet")" -v b="$(requests_per_second "$busy")" -v m="$idle_memory" 'BEGIN {
  printf "website: GET /healthz %.0f requests/s with 1,000 idle connections open, %.0f with none, ratio %.2f (goal: at least 0.9); server RSS %d kB with them open\n", b, q, b / q, m }'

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
