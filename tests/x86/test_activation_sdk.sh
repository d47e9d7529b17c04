# shellcheck shell=bash
# The 32-bit machinedata_licence.dll activating under emulation: activation_probe.c built by clang
# for Microsoft's i686 target and linked by lld-link, against `pasteline serve` on loopback (the
# native pasteline of build/linux). A new seat, seat 1 of its entitlement, whose licence holds on
# the machine line the 32-bit pasteline.exe prints here; then the seat given back, free at once.

# shellcheck source=tests/wine/activation_lib.sh
source "$TEST_ROOT/tests/wine/activation_lib.sh"

test_the_32_bit_dll_activates_and_gives_the_seat_back() {
  local folder=$WORK_DIR/activation-site entitlement id key output licence line
  local pasteline=${PASTELINE:-$TEST_ROOT/build/linux/pasteline}
  [[ -x "$pasteline" ]] || fail "no native pasteline at $pasteline (cmake --preset linux)" ||
    return 1
  start_activation_site "$folder" || return 1
  # shellcheck disable=SC2064  # the server of now
  trap "stop_site $SITE_PID" EXIT
  entitlement=$(create_entitlement "$SITE_URL" 1 0)
  id=$(sed -n 1p <<<"$entitlement")
  key=$(sed -n 2p <<<"$entitlement")
  [[ "$key" == MDA-* ]] || fail "no activation key: [$entitlement]" || return 1

  output=$(activation_probe msvc activate "$SITE_URL" "$key" "$SITE_KEY" "Acme Tools" 60000)
  echo "a new seat: $output"
  expect_eq "$(outcome_of "$output")" \
    "outcome 0 reason 0 code [] status 201 seat 1 used 0 total 0 wait 0" "a new seat" || return 1
  expect_contains "$output" "holds 1 licence_reason 0 product [Acme Tools]" "the DLL's check" ||
    return 1
  licence=$(licence_of "$output")
  line=$(timeout 180 "$WINE" "$BUILD_DIR/pasteline.exe" facts | machine_line_of_facts)
  [[ -n "$line" ]] || fail "pasteline.exe facts printed no machine line" || return 1
  "$pasteline" licence check --public-key "$folder/vendor.pub" --product "Acme Tools" \
    --line "$line" "$licence" || fail "pasteline licence check refused the licence" || return 1
  expect_eq "$(seats_in_use "$SITE_URL" "$id")" 1 "the seat taken" || return 1

  output=$(activation_probe msvc deactivate "$SITE_URL" "$key" "$licence" 60000)
  echo "given back: $output"
  expect_eq "$(outcome_of "$output")" \
    "outcome 10 reason 0 code [] status 200 seat 1 used 0 total 0 wait 0" "given back" || return 1
  expect_eq "$(seats_in_use "$SITE_URL" "$id")" 0 "the seat free at once" || return 1
}
