# shellcheck shell=bash
# machinedata_activate and machinedata_deactivate as a vendor's program calls them
# (activation_probe.c, built by clang for Microsoft's target with lld-link against
# machinedata_licence.lib and by mingw), against `pasteline serve` on loopback: a new seat whose
# licence holds, the same seat again, another drive C: finding the seat full, the seat given back
# and taken by the changed machine; a wrong key; a site that signs with another key (nothing
# written); and sites that are stopped, silent, answer 500, send 1 MB with and without a length,
# or redirect. None of the failures answers activated.

activation_probes=(msvc mingw)

# shellcheck source=tests/wine/activation_lib.sh
source "$TEST_ROOT/tests/wine/activation_lib.sh"

# A drive C: serial unlike the prefix's own (the test puts its own back when it ends, with
# use_this_drive_c in its exit trap).
use_another_drive_c() {
  echo "$1" >"$WINEPREFIX/drive_c/.windows-serial"
  restart_prefix_server
}

use_this_drive_c() {
  rm -f "$WINEPREFIX/drive_c/.windows-serial"
  restart_prefix_server
}

# Checks the licence $2 against this prefix's machine line with the vendor's public key file $1,
# by pasteline's own verifier on Linux.
expect_licence_holds_here() {
  local pasteline=${PASTELINE:-$TEST_ROOT/build/linux/pasteline} line
  line=$("$WINE" "$BUILD_DIR/pasteline.exe" facts | machine_line_of_facts)
  [[ -n "$line" ]] || fail "pasteline.exe facts printed no machine line" || return 1
  "$pasteline" licence check --public-key "$1" --product "Acme Tools" --line "$line" "$2" ||
    fail "pasteline licence check refused the licence written" || return 1
}

test_activation_takes_renews_gives_back_and_moves_a_seat() {
  local folder=$WORK_DIR/activation-site entitlement id key output licence first_seat variant
  start_activation_site "$folder" || return 1
  trap 'stop_site "$SITE_PID"; use_this_drive_c' EXIT
  for variant in "${activation_probes[@]}"; do
    use_this_drive_c
    entitlement=$(create_entitlement "$SITE_URL" 1 0)
    id=$(sed -n 1p <<<"$entitlement")
    key=$(sed -n 2p <<<"$entitlement")
    [[ "$key" == MDA-* ]] || fail "no activation key: [$entitlement]" || return 1

    output=$(activation_probe "$variant" activate "$SITE_URL" "$key" "$SITE_KEY" "Acme Tools")
    echo "$variant, a new seat: $output"
    expect_eq "$(outcome_of "$output")" \
      "outcome 0 reason 0 code [] status 201 seat 1 used 0 total 0 wait 0" "$variant: a new seat" ||
      return 1
    expect_contains "$output" "holds 1 licence_reason 0 product [Acme Tools]" "$variant" || return 1
    licence=$(licence_of "$output")
    expect_licence_holds_here "$folder/vendor.pub" "$licence" || return 1

    output=$(activation_probe "$variant" activate "$SITE_URL" "$key" "$SITE_KEY" "Acme Tools")
    echo "$variant, again: $output"
    expect_eq "$(outcome_of "$output")" \
      "outcome 1 reason 0 code [] status 200 seat 1 used 0 total 0 wait 0" "$variant: same seat" ||
      return 1
    [[ "$(licence_of "$output")" == MDL-* ]] || fail "$variant: no renewed licence" || return 1

    use_another_drive_c 13572468
    output=$(activation_probe "$variant" activate "$SITE_URL" "$key" "$SITE_KEY" "Acme Tools")
    echo "$variant, drive C: changed: $output"
    expect_eq "$(outcome_of "$output")" \
      "outcome 2 reason 8 code [seats_used] status 409 seat 0 used 1 total 1 wait 0" \
      "$variant: seats full" || return 1
    expect_eq "$(licence_of "$output")" untouched "$variant: nothing written" || return 1

    use_this_drive_c
    output=$(activation_probe "$variant" deactivate "$SITE_URL" "$key" "$licence")
    echo "$variant, given back: $output"
    first_seat=$(sed -n 's/.* seat \([0-9]*\) used.*/\1/p' <<<"$output")
    expect_eq "$(outcome_of "$output")" \
      "outcome 10 reason 0 code [] status 200 seat $first_seat used 0 total 0 wait 0" \
      "$variant: given back" || return 1
    ((first_seat > 0)) || fail "$variant: no seat number given back" || return 1
    expect_eq "$(seats_in_use "$SITE_URL" "$id")" 0 "$variant: the seat is free at once" || return 1

    use_another_drive_c 13572468
    output=$(activation_probe "$variant" activate "$SITE_URL" "$key" "$SITE_KEY" "Acme Tools")
    echo "$variant, the changed machine: $output"
    expect_eq "$(outcome_of "$output")" \
      "outcome 0 reason 0 code [] status 201 seat 1 used 0 total 0 wait 0" \
      "$variant: the changed machine takes the seat" || return 1
    expect_licence_holds_here "$folder/vendor.pub" "$(licence_of "$output")" || return 1
  done
}

test_activation_refuses_wrong_keys_and_licences_signed_with_another_key() {
  local folder=$WORK_DIR/activation-keys other=$WORK_DIR/activation-other-key
  local key mistyped output variant right_key other_password
  start_activation_site "$other" || return 1
  local other_pid=$SITE_PID other_url=$SITE_URL
  other_password=$PASTELINE_VENDOR_PASSWORD
  start_activation_site "$folder" || { stop_site "$other_pid"; return 1; }
  # shellcheck disable=SC2064  # the two servers of now
  trap "stop_site $SITE_PID; stop_site $other_pid" EXIT
  right_key=$SITE_KEY
  for variant in "${activation_probes[@]}"; do
    key=$(PASTELINE_VENDOR_PASSWORD=$other_password create_entitlement "$other_url" 1 1 | sed -n 2p)
    [[ "$key" == MDA-* ]] || fail "no activation key from the other site" || return 1
    # The key's last character changed: its check character no longer fits.
    mistyped=${key:0:${#key}-1}$([[ "${key: -1}" == 0 ]] && echo 1 || echo 0)
    output=$(activation_probe "$variant" activate "$other_url" "$key" "$right_key" "Acme Tools")
    echo "$variant, signed with another key: $output"
    expect_eq "$(outcome_of "$output")" \
      "outcome 9 reason 0 code [] status 201 seat 1 used 0 total 0 wait 0" \
      "$variant: another key's licence" || return 1
    expect_contains "$output" "holds 0 licence_reason 2 " "$variant: the check says another key" ||
      return 1
    expect_eq "$(licence_of "$output")" untouched "$variant: nothing written" || return 1

    output=$(activation_probe "$variant" activate "$SITE_URL" "$mistyped" "$right_key" "Acme Tools")
    echo "$variant, a mistyped key: $output"
    expect_eq "$(outcome_of "$output")" \
      "outcome 3 reason 1 code [key_mistyped] status 422 seat 0 used 0 total 0 wait 0" \
      "$variant: a mistyped key" || return 1
    expect_eq "$(licence_of "$output")" untouched "$variant: nothing written" || return 1
  done
}

test_activation_fails_against_stopped_silent_and_broken_sites() {
  local folder=$WORK_DIR/activation-broken broken_pid broken_url case fault expected output variant
  start_activation_site "$folder" || return 1
  coproc broken { exec /usr/bin/python3 "$TEST_ROOT/tests/wine/broken_site.py" "$SITE_URL"; }
  # shellcheck disable=SC2154  # bash names the coproc's process broken_PID
  broken_pid=$broken_PID
  # shellcheck disable=SC2064  # the servers of now
  trap "stop_site $SITE_PID; stop_site $broken_pid" EXIT
  read -r -t 20 broken_url <&"${broken[0]}"
  [[ "$broken_url" == http://127.0.0.1:* ]] || fail "the broken site did not start" || return 1
  local stopped_url=$SITE_URL
  stop_site "$SITE_PID"
  local -a cases=(
    "$stopped_url|outcome 7 reason 0 code [] status 0 seat 0 used 0 total 0 wait 0"
    "$broken_url/silent|outcome 7 reason 0 code [] status 0 seat 0 used 0 total 0 wait 0"
    "$broken_url/error|outcome 8 reason 0 code [store_unavailable] status 500 seat 0 used 0 total 0 wait 0"
    "$broken_url/large|outcome 8 reason 0 code [] status 201 seat 0 used 0 total 0 wait 0"
    "$broken_url/stream|outcome 8 reason 0 code [] status 201 seat 0 used 0 total 0 wait 0"
    "$broken_url/redirect|outcome 8 reason 0 code [] status 307 seat 0 used 0 total 0 wait 0"
    "http://192.0.2.1/|outcome 11 reason 0 code [plain_http] status 0 seat 0 used 0 total 0 wait 0"
  )
  for variant in "${activation_probes[@]}"; do
    for case in "${cases[@]}"; do
      fault=${case%%|*}
      expected=${case#*|}
      # A timeout of two seconds a step, for the silent site.
      output=$(activation_probe "$variant" activate "$fault" MDA-00000 "$SITE_KEY" "Acme Tools" 2000)
      echo "$variant, $fault: $output"
      expect_eq "$(outcome_of "$output")" "$expected" "$variant: $fault" || return 1
      expect_eq "$(licence_of "$output")" untouched "$variant: $fault: nothing written" || return 1
    done
  done
}

# A test authority in folder $1 and a certificate it signs for 127.0.0.1 and localhost ($1/site.pem,
# $1/site.key); a second, self-signed certificate for the same names ($1/stranger.*). The address
# is named twice: Windows matches an address against the IP name, Wine against the DNS names only.
make_test_certificates() {
  local folder=$1 names="subjectAltName=IP:127.0.0.1,DNS:127.0.0.1,DNS:localhost"
  mkdir -p "$folder"
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=machinedata test authority" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign" \
    -keyout "$folder/authority.key" -out "$folder/authority.pem" 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" -keyout "$folder/site.key" \
    -out "$folder/site.csr" 2>/dev/null
  openssl x509 -req -in "$folder/site.csr" -CA "$folder/authority.pem" -CAkey "$folder/authority.key" \
    -CAcreateserial -days 2 -extfile <(echo "$names") -out "$folder/site.pem" 2>/dev/null
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=127.0.0.1" -addext "$names" \
    -keyout "$folder/stranger.key" -out "$folder/stranger.pem" 2>/dev/null
}

# Puts the certificate $1 into the prefix's trusted roots, the registry store Windows keeps them
# in: a key named by its SHA-1, holding its DER form as the store's property 32.
trust_in_prefix() {
  local der sha1 blob
  der=$(openssl x509 -in "$1" -outform DER | hex_of)
  sha1=$(openssl x509 -in "$1" -noout -fingerprint -sha1 | sed 's/.*=//; s/://g')
  blob=$(/usr/bin/python3 -c 'import struct, sys; d = bytes.fromhex(sys.argv[1]); print((struct.pack("<III", 32, 1, len(d)) + d).hex())' "$der")
  "$WINE" reg add "HKLM\\Software\\Microsoft\\SystemCertificates\\Root\\Certificates\\$sha1" \
    /v Blob /t REG_BINARY /d "$blob" /f >/dev/null 2>&1
}

test_activation_over_https_trusts_the_prefixs_authorities_only() {
  local folder=$WORK_DIR/activation-https certificates=$WORK_DIR/activation-certificates
  local key output variant stranger_pid
  make_test_certificates "$certificates"
  trust_in_prefix "$certificates/authority.pem"
  start_activation_site "$folder" --tls-cert "$certificates/site.pem" \
    --tls-key "$certificates/site.key" || return 1
  local site_pid=$SITE_PID site_url=$SITE_URL site_password=$PASTELINE_VENDOR_PASSWORD
  start_activation_site "$folder-stranger" --tls-cert "$certificates/stranger.pem" \
    --tls-key "$certificates/stranger.key" || { stop_site "$site_pid"; return 1; }
  stranger_pid=$SITE_PID
  # shellcheck disable=SC2064  # the two servers of now
  trap "stop_site $site_pid; stop_site $stranger_pid" EXIT
  [[ "$site_url" == https://127.0.0.1:* ]] || fail "the site does not speak TLS: $site_url" || return 1
  for variant in "${activation_probes[@]}"; do
    output=$(activation_probe "$variant" activate "$SITE_URL" MDA-00000 "$SITE_KEY" "Acme Tools" 5000)
    echo "$variant, a certificate the prefix does not trust: $output"
    expect_eq "$(outcome_of "$output")" \
      "outcome 7 reason 0 code [] status 0 seat 0 used 0 total 0 wait 0" "$variant: refused" ||
      return 1
  done
  SITE_KEY=$(public_key_hex "$folder/vendor.pub")
  key=$(PASTELINE_VENDOR_PASSWORD=$site_password ACTIVATION_AUTHORITY=$certificates/authority.pem \
    create_entitlement "$site_url" 2 1 | sed -n 2p)
  [[ "$key" == MDA-* ]] || fail "no activation key over HTTPS" || return 1
  for variant in "${activation_probes[@]}"; do
    output=$(activation_probe "$variant" activate "$site_url" "$key" "$SITE_KEY" "Acme Tools")
    echo "$variant, the test authority's certificate: $output"
    [[ "$(outcome_of "$output")" == "outcome "[01]" reason 0 code [] status 20"[01]" seat 1 used 0 total 0 wait 0" ]] ||
      fail "$variant: no activation over HTTPS" || return 1
    expect_contains "$output" "holds 1 licence_reason 0 product [Acme Tools]" "$variant" || return 1
  done
}

test_licence_example_activates_keeps_its_licence_and_gives_the_seat_back() {
  local folder=$WORK_DIR/activation-example product key answer licence id
  product=$(sed -n 's/^LICENCE_EXAMPLE_PRODUCT:STRING=//p' "$BUILD_DIR/CMakeCache.txt")
  [[ -n "$product" ]] || fail "no LICENCE_EXAMPLE_PRODUCT in the build's cache" || return 1
  ACTIVATION_VENDOR_KEY=$BUILD_DIR/licence-example/vendor start_activation_site "$folder" || return 1
  trap 'stop_site "$SITE_PID"' EXIT
  local entitlement
  entitlement=$(ENTITLEMENT_PRODUCT=$product create_entitlement "$SITE_URL" 1 1)
  id=$(sed -n 1p <<<"$entitlement")
  key=$(sed -n 2p <<<"$entitlement")
  [[ "$key" == MDA-* ]] || fail "no activation key: [$entitlement]" || return 1
  export LICENCE_EXAMPLE_SITE=$SITE_URL

  start_licence_example "Licence check" || return 1
  type_key_in_licence_example "$key" || return 1
  answer=$(click_in_licence_example_and_read_answer ACTIVATE_BUTTON)
  expect_eq "$answer" "Activated. Licensed to $product, with no expiry date" "Activate" || return 1
  licence=$(control_text "$LICENCE_EXAMPLE_TITLE" "$(example_control LICENCE_BOX)")
  [[ "$licence" == MDL-* ]] || fail "no licence in the box after Activate" || return 1
  save_licence_example_screenshot "$WORK_DIR/licence-example-activated.png"
  close_licence_example || return 1

  # Started again, it holds the licence it kept, and the key.
  export KEEP_LICENCE_EXAMPLE_SETTINGS=1
  start_licence_example "Licence check" || return 1
  expect_eq "$(answer_shown_at_start)" "Licensed to $product, with no expiry date" \
    "the licence kept" || return 1
  expect_eq "$(control_text "$LICENCE_EXAMPLE_TITLE" "$(example_control KEY_BOX)")" "$key" \
    "the key kept" || return 1
  answer=$(click_in_licence_example_and_read_answer GIVE_BACK_BUTTON)
  expect_eq "$answer" "The seat is given back." "Give back" || return 1
  expect_eq "$(seats_in_use "$SITE_URL" "$id")" 0 "the seat is free at once" || return 1
  close_licence_example || return 1
  start_licence_example "Licence check" || return 1
  expect_eq "$(control_text "$LICENCE_EXAMPLE_TITLE" "$(example_control LICENCE_BOX)")x" x \
    "no licence kept after giving back" || return 1
  close_licence_example || return 1

  # The site stopped: the way by hand, its /activate page.
  stop_site "$SITE_PID"
  unset KEEP_LICENCE_EXAMPLE_SETTINGS
  start_licence_example "Licence check" || return 1
  type_key_in_licence_example "$key" || return 1
  answer=$(click_in_licence_example_and_read_answer ACTIVATE_BUTTON)
  expect_contains "$answer" "cannot be reached. Activate by hand: on any computer open ${SITE_URL}activate," \
    "Activate with the site stopped" || return 1
  save_licence_example_screenshot "$WORK_DIR/licence-example-unreachable.png"
  close_licence_example
}
