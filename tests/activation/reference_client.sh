#!/bin/bash
# tools/activation_client.py against a real pasteline serve on loopback: a one-seat entitlement
# made with the vendor's API; machine 1 activates (its licence holds for it), again (the same
# seat); machine 2 finds the seat held and cannot give back a seat it does not hold; machine 1
# gives its seat back (the vendor's JSON says "machine") and machine 2 takes it at once; a mistyped
# key is refused, plain http:// to another machine is refused before anything is sent, and a
# stopped site is unreachable.
# Usage: reference_client.sh PASTELINE
set -euo pipefail

pasteline=${1:?usage: reference_client.sh PASTELINE}
root=$(cd "$(dirname "$0")/../.." && pwd)
client=$root/tools/activation_client.py
# shellcheck source=scripts/serve-lib.sh
source "$root/scripts/serve-lib.sh"

work=$(mktemp -d)
server=""
stop_server() {
  [[ -n "$server" ]] || return 0
  kill "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  server=""
}
trap 'stop_server; rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The machine's line, and its text as a Western Windows' clipboard gives it (UTF-8).
line_of() {
  printf '00-1A-2B-00-00-0%d|0|2|586|6|10|601|1|2|100%d|10.0.0.1|10.0.0.254' "$1" "$1"
}
text_of() {
  line_of "$1" | "$pasteline" encode | /usr/bin/python3 -c '
import sys
text = ""
for byte in sys.stdin.buffer.read().rstrip(b"\n"):
    try:
        text += bytes([byte]).decode("cp1252")
    except UnicodeDecodeError:  # the five bytes code page 1252 leaves out stand for themselves
        text += chr(byte)
sys.stdout.write(text)'
}

# run_client EXPECTED-STATUS ARGUMENT...: the client's output; fails on another exit status.
run_client() {
  local expected=$1 status=0 output
  shift
  output=$(/usr/bin/python3 "$client" "$@" 2>&1) || status=$?
  ((status == expected)) || fail "activation_client.py $1: exit $status, not $expected: $output"
  [[ -n "$output" ]] || fail "activation_client.py $1 printed nothing"
  printf '%s\n' "$output"
}

expect_line() {
  local output=$1 line=$2
  grep -qxF -- "$line" <<<"$output" || fail "no line [$line] in: $output"
}

"$pasteline" licence keygen --out "$work/vendor" >/dev/null
export PASTELINE_VENDOR_PASSWORD=reference-client-password
start_pasteline_serve "$pasteline" "$work/serve.log" "$work/serve.log" --store "$work/store.sqlite" \
  --licence-key "$work/vendor.pem" || fail "the website did not start"
server=$SERVE_PID
site=$SERVE_URL
for machine in 1 2; do text_of "$machine" >"$work/text$machine"; done
[[ -s "$work/text1" && -s "$work/text2" ]] || fail "no machine texts"

made=$(curl -sS --fail-with-body -u "vendor:$PASTELINE_VENDOR_PASSWORD" \
  -H 'Content-Type: application/json' \
  --data '{"product": "Acme", "seats": 1, "tolerance": 1, "moves": 1}' \
  "${site}api/vendor/entitlements")
key=$(/usr/bin/python3 -c 'import json, sys; print(json.load(sys.stdin)["key"])' <<<"$made")
[[ "$key" == MDA-* ]] || fail "no key in: $made"

first=$(run_client 0 activate "$site" "$key" "$work/text1")
[[ "$(head -n 1 <<<"$first")" == activated ]] || fail "first activation: $first"
licence=$(sed -n 's/^licence //p' <<<"$first")
[[ "$licence" == MDL-* ]] || fail "no licence in: $first"
"$pasteline" licence check --public-key "$work/vendor.pub" --product Acme --line "$(line_of 1)" \
  "$licence" >/dev/null || fail "the licence does not hold for machine 1"

again=$(run_client 0 activate "$site" "$key" - <"$work/text1")
[[ "$(head -n 1 <<<"$again")" == "same seat" ]] || fail "second activation: $again"

held=$(run_client 1 activate "$site" "$key" "$work/text2")
expect_line "$held" "refused: seats_used (HTTP 409): Every seat of this activation key is held by another machine."
grep -qx 'seat 1 activated .*, differs in: network_adapter, drive_c' <<<"$held" ||
  fail "no seat listed in: $held"
expect_line "$held" "moves left: 1"

not_here=$(run_client 1 deactivate "$site" "$key" "$work/text2")
expect_line "$not_here" "refused: no_seat_here (HTTP 409): no seat of this entitlement is held by this machine"

given=$(run_client 0 deactivate "$site" "$key" "$work/text1")
expect_line "$given" "given back: seat 1"
taken=$(run_client 0 activate "$site" "$key" "$work/text2")
[[ "$(head -n 1 <<<"$taken")" == activated ]] || fail "the freed seat was not taken: $taken"
releases=$(curl -sS --fail-with-body -u "vendor:$PASTELINE_VENDOR_PASSWORD" \
  "${site}api/vendor/entitlements/1" | /usr/bin/python3 -c '
import json, sys
for activation in json.load(sys.stdin)["activations"]:
    print(activation["released_by"] or "held")')
[[ "$releases" == $'machine\nheld' ]] || fail "the seats' releases: [$releases]"

mistyped=$(run_client 1 deactivate "$site" "${key:0:4}U${key:5}" "$work/text2")
expect_line "$mistyped" "refused: key_mistyped (HTTP 422): The activation key is missing or mistyped. Check it letter by letter: it begins with MDA- and has five groups of five letters and digits."

in_clear=$(run_client 2 deactivate "http://192.0.2.1/" "$key" "$work/text2")
grep -q 'sends the key in clear' <<<"$in_clear" || fail "plain http:// not refused: $in_clear"

stop_server
gone=$(run_client 3 deactivate "$site" "$key" "$work/text2")
grep -q '^site: the site could not be reached' <<<"$gone" || fail "a stopped site: $gone"
echo "activation_client.py: every answer as the site gave it"
