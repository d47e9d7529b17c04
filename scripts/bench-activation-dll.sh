#!/usr/bin/env bash
# machinedata_activate under Wine (activation_probe_msvc.exe, one process making the calls in a
# row, so that Wine's start is paid once) against the same request made by curl from Linux (one
# curl making them in a row), both to `pasteline serve` on loopback, and the DLL's sizes with
# WinHTTP. Printed figures, not timed tests; goal: the DLL within 1.5 times curl's time.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
count=${BENCH_ACTIVATE_CALLS:-50}
pasteline=$root/build/linux/pasteline
export BUILD_DIR=$root/build/win64
export WINEPREFIX=$root/build/activation-bench-prefix
work=$(mktemp -d)
# shellcheck source=tests/wine/lib.sh
source "$root/tests/wine/lib.sh"
# shellcheck source=scripts/serve-lib.sh
source "$root/scripts/serve-lib.sh"
SERVE_PID=""
finish() {
  [[ -z "$SERVE_PID" ]] || kill "$SERVE_PID" 2>/dev/null || true
  stop_wine
  rm -rf "$work"
}
trap finish EXIT
ensure_prefix >/dev/null
wait_for_adapters

"$pasteline" licence keygen --out "$work/vendor" >/dev/null
public_key=$(openssl pkey -pubin -in "$work/vendor.pub" -outform DER | tail -c 64 | hex_of)
PASTELINE_VENDOR_PASSWORD=$(head -c 12 /dev/urandom | hex_of)
export PASTELINE_VENDOR_PASSWORD
# No per-address budget of pasted texts: every call below is the same seat again, not a 429.
start_pasteline_serve "$pasteline" "$work/site.log" "$work/site.log" --store "$work/store.sqlite" \
  --licence-key "$work/vendor.pem" --max-receipts-per-minute 0
key=$(curl -sS --fail-with-body -u "vendor:$PASTELINE_VENDOR_PASSWORD" \
  -H 'Content-Type: application/json' --data '{"product": "Bench", "seats": 1}' \
  "${SERVE_URL}api/vendor/entitlements" | /usr/bin/python3 -c 'import json, sys; print(json.load(sys.stdin)["key"])')

# The first activation takes the seat; the rest, by the DLL and by curl, are the same seat again.
probe=$BUILD_DIR/activation_probe_msvc.exe
"$WINE" "$probe" activate "$SERVE_URL" "$key" "$public_key" Bench | tr -d '\r' | head -n 1
start=$(date +%s%N)
last=$("$WINE" "$probe" repeat "$count" "$SERVE_URL" "$key" "$public_key" Bench | tr -d '\r' |
  head -n 1)
dll_ns=$(($(date +%s%N) - start))
echo "$last"
[[ "$last" == "outcome 1 "* ]] || { echo "activate: the DLL's last call was not the same seat"; exit 1; }
start=$(date +%s%N)
"$WINE" "$probe" repeat 0 "$SERVE_URL" "$key" "$public_key" Bench >/dev/null
wine_start_ns=$(($(date +%s%N) - start))

# The same body: the key and this machine's text as the DLL sends it (the paste text in UTF-8).
text=$("$WINE" "$BUILD_DIR/pasteline.exe" facts --raw | iconv -f CP1252 -t UTF-8)
/usr/bin/python3 -c 'import json, sys; print(json.dumps({"key": sys.argv[1], "text": sys.argv[2]}))' \
  "$key" "$text" >"$work/body.json"
arguments=()
for ((i = 0; i < count; i++)); do
  ((i == 0)) || arguments+=(--next)
  arguments+=(-s -o /dev/null -w '%{http_code}\n' -H 'Content-Type: application/json'
    --data-binary "@$work/body.json" "${SERVE_URL}api/activate")
done
start=$(date +%s%N)
statuses=$(curl "${arguments[@]}" | sort | uniq -c | paste -sd ' ')
curl_ns=$(($(date +%s%N) - start))
[[ "$statuses" =~ ^\ *$count\ 200$ ]] || { echo "activate: curl's answers were $statuses"; exit 1; }

per_call() { echo "$(($1 / count / 1000)) us"; }
ratio=$(((dll_ns - wine_start_ns) * 100 / curl_ns))
echo "activate: $count calls, curl's statuses: $statuses"
echo "activate: machinedata_activate under Wine $(per_call $((dll_ns - wine_start_ns))) a call" \
  "(Wine's start of $((wine_start_ns / 1000000)) ms taken off), curl $(per_call "$curl_ns") a call;" \
  "ratio $(printf '%d.%02d' $((ratio / 100)) $((ratio % 100))) (goal: at most 1.5)"
echo "size: machinedata_licence.dll with WinHTTP $(stat -c %s "$root/build/win64/machinedata_licence.dll") bytes (x86_64)" \
  "$([[ -f $root/build/win32/machinedata_licence.dll ]] && echo ", $(stat -c %s "$root/build/win32/machinedata_licence.dll") bytes (i686)"); goal: at most 102400"
