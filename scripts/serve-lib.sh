#!/usr/bin/env bash
# Starting `pasteline serve` on a free loopback port and reading the address it serves, for the
# benches, the demo, the path suite and the activation reference client's test. Source it; it
# changes no shell option.

# start_pasteline_serve PASTELINE OUT ERR [OPTION...]
# Starts PASTELINE serve --listen 127.0.0.1:0 with the options in the background, its standard
# output to OUT and standard error to ERR (they may be one file). Sets SERVE_PID and, once it
# serves, SERVE_URL (http://127.0.0.1:PORT/ or https://...). Returns 1, with the server's words on
# standard error, when it stops or does not serve within ten seconds; the caller stops a started
# server by its SERVE_PID.
start_pasteline_serve() {
  local pasteline=$1 out=$2 err=$3
  shift 3
  : >"$out"
  if [[ "$err" == "$out" ]]; then
    "$pasteline" serve --listen 127.0.0.1:0 "$@" >"$out" 2>&1 &
  else
    "$pasteline" serve --listen 127.0.0.1:0 "$@" >"$out" 2>"$err" &
  fi
  SERVE_PID=$!
  SERVE_URL=""
  local _
  for _ in $(seq 200); do
    SERVE_URL=$(sed -n 's|^pasteline serve: serving \(https*://127\.0\.0\.1:[0-9]*/\) .*|\1|p' "$out")
    [[ -n "$SERVE_URL" ]] && return 0
    kill -0 "$SERVE_PID" 2>/dev/null || break
    sleep 0.05
  done
  echo "pasteline serve did not start:" >&2
  cat "$err" >&2
  [[ "$err" == "$out" ]] || cat "$out" >&2
  return 1
}
