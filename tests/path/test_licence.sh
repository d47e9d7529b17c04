# shellcheck shell=bash
# A licence issued natively (pasteline licence issue) for the machine line that pasteline.exe facts
# prints in this prefix, checked there by pasteline.exe licence check (CNG and the dialog's facts):
# it holds; with the Windows version changed it still holds and names the Windows group; with
# drive C:'s serial changed as well it does not, and names both.

# Wine reads drive C's serial from drive_c/.windows-serial when the prefix's server starts.
restart_prefix_server() {
  "$WINESERVER" -k >/dev/null 2>&1
  "$WINESERVER" -w >/dev/null 2>&1
  "$WINESERVER" -p >/dev/null 2>&1
  wait_for_adapters
}

# pasteline.exe licence check in this prefix; prints its output and sets check_status.
check_in_prefix() {
  check_status=0
  check_output=$("$WINE" "$BUILD_DIR/pasteline.exe" licence check --public-key "Z:$keys/vendor.pub" \
    --product "Path Licence" "$@" "$licence" | tr -d '\r') || check_status=$?
  echo "$check_output"
}

test_licence_holds_through_one_changed_group_not_two() {
  keys=$WORK_DIR/licence-keys
  rm -rf "$keys"
  mkdir -p "$keys"
  "$PASTELINE" licence keygen --out "$keys/vendor" >/dev/null
  local line version_before other_version serial_file=$WINEPREFIX/drive_c/.windows-serial
  line=$("$WINE" "$BUILD_DIR/pasteline.exe" facts | machine_line_of_facts)
  [[ -n "$line" ]] || fail "pasteline.exe facts printed no machine line" || return 1
  licence=$("$PASTELINE" licence issue --key "$keys/vendor.pem" --product "Path Licence" \
    --features 3 --line "$line")
  [[ "$licence" == MDL-* ]] || fail "no licence issued: [$licence]" || return 1
  echo "line: $line"
  echo "licence: $licence"

  check_in_prefix
  expect_eq "$check_status" 0 "exit status on the licensed machine" || return 1
  expect_contains "$check_output" "holds: yes" || return 1
  expect_contains "$check_output" "differing groups: none" || return 1
  expect_contains "$check_output" "features: 3" || return 1

  version_before=$("$WINE" winecfg /v | tr -d '\r')
  [[ -n "$version_before" ]] || fail "winecfg /v names no Windows version" || return 1
  other_version=win10
  [[ "$version_before" == win10 ]] && other_version=win7
  # The values of now are put back when the test ends, so they are expanded now.
  # shellcheck disable=SC2064
  trap "\"\$WINE\" winecfg /v $(printf %q "$version_before"); rm -f $(printf %q "$serial_file");
    restart_prefix_server" EXIT
  "$WINE" winecfg /v "$other_version"
  check_in_prefix
  expect_eq "$check_status" 0 "exit status with Windows changed to $other_version" || return 1
  expect_contains "$check_output" "holds: yes" || return 1
  grep -qx "differing groups: Windows" <<<"$check_output" ||
    fail "the Windows group alone should differ" || return 1

  # A serial unlike the prefix's own (Wine makes one up when the file is absent).
  local serial=13572468
  [[ "$(cat "$serial_file" 2>/dev/null || true)" == "$serial" ]] && serial=24681357
  echo "$serial" >"$serial_file"
  restart_prefix_server
  check_in_prefix --json
  expect_eq "$check_status" 1 "exit status with Windows and drive C: changed" || return 1
  expect_contains "$check_output" '"reason": "machine_differs"' || return 1
  expect_contains "$check_output" '"differing_groups": ["windows", "drive_c"]' || return 1
}
