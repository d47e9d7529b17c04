# shellcheck shell=bash
# Licences in this prefix. A licence issued natively (pasteline licence issue) for the machine line
# that pasteline.exe facts prints, checked there by pasteline.exe licence check (CNG and the dialog's
# facts): it holds; with the Windows version changed it still holds and names the Windows group;
# with drive C:'s serial changed as well it does not, and names both. And the whole loop through
# the website: the dialog's Copy pasted in Chromium, the vendor issuing in the browser, the customer
# collecting from the private link, licence_example.exe checking it after a real Ctrl+V.
source "$TEST_ROOT/tests/path/lib.sh"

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
  local line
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

  change_windows_version
  check_in_prefix
  expect_eq "$check_status" 0 "exit status with Windows changed" || return 1
  expect_contains "$check_output" "holds: yes" || return 1
  grep -qx "differing groups: Windows" <<<"$check_output" ||
    fail "the Windows group alone should differ" || return 1

  change_drive_c_serial
  check_in_prefix --json
  expect_eq "$check_status" 1 "exit status with Windows and drive C: changed" || return 1
  expect_contains "$check_output" '"reason": "machine_differs"' || return 1
  expect_contains "$check_output" '"differing_groups": ["windows", "drive_c"]' || return 1
}

test_whole_loop_from_the_dialog_to_the_licensed_program() {
  local expected link vendor_answer licence customer_pid holds moved
  case $PAGE_LANGUAGE in
    pl)
      holds="Licencja na $LICENCE_PRODUCT ważna do 2099-12-31"
      moved="Brak licencji: licencja jest na inny komputer. Różnice: Windows, dysk C:."
      ;;
    *)
      holds="Licensed to $LICENCE_PRODUCT until 2099-12-31"
      moved="Not licensed: the licence is for another machine. Groups that differ: Windows, drive C:."
      ;;
  esac
  expected=$(facts_machine_line)
  start_machinedata "$DIALOG_TITLE"
  copy_with_the_button
  paste_in_chromium_and_check "$PREFIX_NAME-loop" "$ARTIFACTS/$PREFIX_NAME-loop-paste.png" "$expected"
  click_control 2
  finish_machinedata
  link=$(field_of link <<<"$ANSWER")
  [[ "$link" == "${WEBSITE_URL}r/"* ]] || fail "no private link on the receipt page: [$link]"

  vendor_answer=$(timeout 120 /usr/bin/python3 "$TEST_ROOT/tests/path/licence_browser.py" vendor \
    "$WEBSITE_URL" "$RECEIPT_ID" "$PAGE_LANGUAGE" "$ARTIFACTS/$PREFIX_NAME-vendor-issued.png")
  echo "$vendor_answer"
  licence=$(field_of second <<<"$vendor_answer")
  [[ "$licence" == MDL-* ]] || fail "the vendor's page showed no licence: [$licence]"
  [[ "$(field_of first <<<"$vendor_answer")" != "$licence" ]] ||
    fail "the confirmed second issue showed the first licence again"

  # The customer's browser stays open, holding the clipboard, until the program has pasted.
  coproc customer {
    timeout 180 /usr/bin/python3 "$TEST_ROOT/tests/path/licence_browser.py" customer "$link" \
      "$PAGE_LANGUAGE" "$ARTIFACTS/$PREFIX_NAME-customer-copied.png"
  }
  # shellcheck disable=SC2154  # bash names the coproc's process customer_PID
  customer_pid=$customer_PID
  local copied=""
  read -r -t 90 copied <&"${customer[0]}" || true
  expect_eq "$copied" "licence $licence" "licence on the customer's page"
  check_clipboard_in_licence_example
  save_licence_example_screenshot "$ARTIFACTS/$PREFIX_NAME-licence-example.png"
  close_licence_example
  echo >&"${customer[1]}"
  wait "$customer_pid" || fail "the customer's browser failed"
  expect_eq "$PASTED_LICENCE" "$licence" "licence pasted into licence_example.exe"
  expect_eq "$LICENCE_ANSWER" "$holds" "licence_example.exe's answer"

  change_windows_version
  change_drive_c_serial
  driver set-clipboard "$licence"
  check_clipboard_in_licence_example
  save_licence_example_screenshot "$ARTIFACTS/$PREFIX_NAME-licence-example-moved.png"
  close_licence_example
  expect_eq "$LICENCE_ANSWER" "$moved" "licence_example.exe's answer with Windows and drive C: changed"
}
