# shellcheck shell=bash
# Self-service activation through the website: the shop makes a one-seat entitlement with the
# vendor's API; the customer pastes the dialog's Copy and the key into /activate in Chromium and
# licence_example.exe holds the licence from the page's Copy; with drive C:'s serial changed the
# same key gives the same seat; with Windows changed too the machine is another one, is shown the
# seat list and moves the seat, and that licence holds.
source "$TEST_ROOT/tests/path/lib.sh"

# A one-seat entitlement for licence_example.exe's product; prints its id and key, a line each.
create_entitlement() {
  curl -sS --fail-with-body -u "vendor:$PASTELINE_VENDOR_PASSWORD" \
    -H 'Content-Type: application/json' \
    --data "{\"product\": \"$LICENCE_PRODUCT\", \"seats\": 1, \"tolerance\": 1, \"moves\": 2, \"reference\": \"SHOP-$PREFIX_NAME\"}" \
    "${WEBSITE_URL}api/vendor/entitlements" |
    /usr/bin/python3 -c 'import json, sys; e = json.load(sys.stdin); print(e["id"]); print(e["key"])'
}

# The entitlement's activations as "released_by" a line each ("held" while it holds its seat).
activations_of() {
  curl -sS --fail-with-body -u "vendor:$PASTELINE_VENDOR_PASSWORD" \
    "${WEBSITE_URL}api/vendor/entitlements/$1" |
    /usr/bin/python3 -c '
import json, sys
for activation in json.load(sys.stdin)["activations"]:
    print(activation["released_by"] or "held")'
}

# The dialog's Copy, pasted with the key into /activate; licence_example.exe pastes the licence the
# page copied. Sets ACTIVATED (the browser's lines) and LICENCE_ANSWER.
activate_this_machine() {
  local key=$1 name=$2 pid
  start_machinedata "$DIALOG_TITLE"
  copy_with_the_button
  # The dialog stays open, serving the clipboard, until the page has pasted it.
  coproc activation {
    timeout 180 /usr/bin/python3 "$TEST_ROOT/tests/path/licence_browser.py" activate "$WEBSITE_URL" \
      "$key" "$PAGE_LANGUAGE" "$ARTIFACTS/$PREFIX_NAME-$name.png"
  }
  # shellcheck disable=SC2154  # bash names the coproc's process activation_PID
  pid=$activation_PID
  ACTIVATED=""
  local line
  while read -r -t 90 line <&"${activation[0]}"; do
    ACTIVATED+="$line"$'\n'
    [[ "$line" == licence* ]] && break
  done
  echo "$ACTIVATED"
  [[ "$(field_of licence <<<"$ACTIVATED")" == MDL-* ]] || fail "no licence on the page" || return 1
  # The page has pasted the dialog's text: the dialog may go. The browser stays open, owning the
  # clipboard, until licence_example.exe has pasted; its window is put behind Wine's desktop.
  driver click "$DIALOG_TITLE" 2
  finish_machinedata
  raise_wine_desktop || return 1
  check_clipboard_in_licence_example
  save_licence_example_screenshot "$ARTIFACTS/$PREFIX_NAME-$name-licence-example.png"
  close_licence_example
  echo >&"${activation[1]}"
  wait "$pid" || fail "the customer's browser failed"
}

test_self_service_activation_seat_by_seat() {
  local holds drive_changed entitlement id key first
  case $PAGE_LANGUAGE in
    pl)
      holds="Licencja na $LICENCE_PRODUCT, bezterminowa"
      drive_changed="$holds (zmiany: dysk C:)"
      ;;
    *)
      holds="Licensed to $LICENCE_PRODUCT, with no expiry date"
      drive_changed="$holds (changed: drive C:)"
      ;;
  esac
  entitlement=$(create_entitlement) || fail "the shop could not create an entitlement" || return 1
  id=$(sed -n 1p <<<"$entitlement")
  key=$(sed -n 2p <<<"$entitlement")
  [[ "$key" == MDA-* ]] || fail "no activation key: [$entitlement]" || return 1

  activate_this_machine "$key" activation-first || return 1
  expect_eq "$(field_of outcome <<<"$ACTIVATED")" activated "the first activation"
  expect_eq "$LICENCE_ANSWER" "$holds" "licence_example.exe's answer"
  first=$(field_of licence <<<"$ACTIVATED")

  change_drive_c_serial
  activate_this_machine "$key" activation-same-seat || return 1
  expect_eq "$(field_of outcome <<<"$ACTIVATED")" activated "drive C: changed"
  expect_eq "$(field_of licence <<<"$ACTIVATED")" "$first" "the seat's licence again"
  expect_eq "$LICENCE_ANSWER" "$drive_changed" "licence_example.exe's answer with drive C: changed"
  expect_eq "$(activations_of "$id")" held "activations after drive C: changed"

  change_windows_version
  activate_this_machine "$key" activation-moved || return 1
  expect_eq "$(field_of seats <<<"$ACTIVATED")" 1 "seats listed to another machine"
  expect_eq "$(field_of outcome <<<"$ACTIVATED")" moved "another machine"
  expect_eq "$LICENCE_ANSWER" "$holds" "licence_example.exe's answer on the other machine"
  expect_eq "$(activations_of "$id" | sort | paste -sd ' ')" "held move" "activations after the move"
}
