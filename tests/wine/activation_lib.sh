# shellcheck shell=bash
# Helpers of the activation suite (tests/wine/test_activation_sdk.sh), for any suite that activates:
# a website on loopback with a vendor key of its own, entitlements made through its vendor API, and
# activation_probe.c's answers. Sourced after tests/wine/lib.sh.

# shellcheck source=scripts/serve-lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/serve-lib.sh"

activation_probe() {
  local variant=$1 output status=0
  shift
  output=$(timeout 120 "$WINE" "$BUILD_DIR/activation_probe_$variant.exe" "$@" 2>&1) || status=$?
  printf '%s\n' "${output//$'\r'/}"
  ((status == 0)) || fail "activation_probe_$variant.exe $1 ended with status $status"
}

# The vendor's public key as the DLL takes it: X and Y, the last 64 bytes of its DER form, in hex.
public_key_hex() {
  openssl pkey -pubin -in "$1" -outform DER | tail -c 64 | hex_of
}

# A website on loopback signing with a new vendor key in folder $1 (or the key pair
# $ACTIVATION_VENDOR_KEY.pem and .pub), with the further options given; sets SITE_URL, SITE_PID, SITE_KEY (the public key in hex) and PASTELINE_VENDOR_PASSWORD.
# The caller stops it.
start_activation_site() {
  local folder=$1 pasteline=${PASTELINE:-$TEST_ROOT/build/linux/pasteline}
  shift
  rm -rf "$folder"
  mkdir -p "$folder"
  if [[ -n "${ACTIVATION_VENDOR_KEY:-}" ]]; then
    cp "$ACTIVATION_VENDOR_KEY.pem" "$folder/vendor.pem"
    cp "$ACTIVATION_VENDOR_KEY.pub" "$folder/vendor.pub"
  else
    "$pasteline" licence keygen --out "$folder/vendor" >/dev/null
  fi
  # shellcheck disable=SC2034  # SITE_KEY, SITE_PID and SITE_URL are the callers'
  SITE_KEY=$(public_key_hex "$folder/vendor.pub")
  PASTELINE_VENDOR_PASSWORD=$(head -c 12 /dev/urandom | hex_of)
  export PASTELINE_VENDOR_PASSWORD
  start_pasteline_serve "$pasteline" "$folder/site.log" "$folder/site.log" \
    --store "$folder/store.sqlite" --licence-key "$folder/vendor.pem" "$@" || return
  # shellcheck disable=SC2034
  SITE_PID=$SERVE_PID
  # shellcheck disable=SC2034
  SITE_URL=$SERVE_URL
}

stop_site() {
  [[ -n "${1:-}" ]] || return 0
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

# A new entitlement of product "Acme Tools" (or $ENTITLEMENT_PRODUCT) on the site $1: seats $2, tolerance $3, one move a
# year (so that a full entitlement lists its seats); prints its id and key, a line each. An HTTPS
# site's authority is ACTIVATION_AUTHORITY.
create_entitlement() {
  curl -sS --fail-with-body ${ACTIVATION_AUTHORITY:+--cacert "$ACTIVATION_AUTHORITY"} -u "vendor:$PASTELINE_VENDOR_PASSWORD" -H 'Content-Type: application/json' \
    --data "{\"product\": \"${ENTITLEMENT_PRODUCT:-Acme Tools}\", \"seats\": $2, \"tolerance\": $3, \"moves\": 1}" \
    "${1}api/vendor/entitlements" |
    /usr/bin/python3 -c 'import json, sys; e = json.load(sys.stdin); print(e["id"]); print(e["key"])'
}

# The seats the entitlement $2 of site $1 has in use.
seats_in_use() {
  curl -sS --fail-with-body -u "vendor:$PASTELINE_VENDOR_PASSWORD" \
    "${1}api/vendor/entitlements/$2" |
    /usr/bin/python3 -c 'import json, sys; print(json.load(sys.stdin)["seats_used"])'
}

# The first line of an answer up to its licence check: "outcome ... wait N".
outcome_of() {
  sed -n 's/^\(outcome .* wait [0-9-]*\) holds .*/\1/p' <<<"$1"
}

licence_of() {
  sed -n 's/^licence //p' <<<"$1"
}

# In the started licence_example.exe: a click on $1 (a control's name); prints the answer once it
# is shown.
click_in_licence_example_and_read_answer() {
  # shellcheck disable=SC2153  # start_licence_example sets it
  local title=$LICENCE_EXAMPLE_TITLE answer_field answer=""
  answer_field=$(example_control ANSWER)
  click_in_dialog "$title" "$(example_control "$1")"
  answer=$(control_text_once_shown "$title" "$answer_field" 300)
  [[ -n "$answer" ]] || fail "licence_example.exe showed no answer after $1" || return
  printf '%s\n' "$answer"
}

# The key $1 typed into its key box with the X keyboard.
type_key_in_licence_example() {
  click_in_dialog "$LICENCE_EXAMPLE_TITLE" "$(example_control KEY_BOX)"
  xdotool type --delay 20 "$1"
  expect_eq "$(control_text "$LICENCE_EXAMPLE_TITLE" "$(example_control KEY_BOX)")" "$1" \
    "the key box"
}

# The answer the started licence_example.exe shows by itself (the licence it kept, checked at
# start); empty when it shows none within ten seconds.
answer_shown_at_start() {
  printf '%s\n' "$(control_text_once_shown "$LICENCE_EXAMPLE_TITLE" "$(example_control ANSWER)" 100)"
}
