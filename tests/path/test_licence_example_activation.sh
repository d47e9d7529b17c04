# shellcheck shell=bash
# licence_example.exe activating as a customer does it, in each prefix: a one-seat entitlement
# from the shop API, its key typed into the program and Activate clicked; started again, the
# program holds its licence; Give back frees the seat at once. The English prefix leaves the key
# behind, and the Polish one (another machine: its network adapter differs and the entitlement
# has no tolerance) then takes the seat the English one gave back. With the site unreachable, the
# program's paste loop activates it by hand. Screenshots in build/path.
source "$TEST_ROOT/tests/path/lib.sh"
# shellcheck source=tests/wine/activation_lib.sh
source "$TEST_ROOT/tests/wine/activation_lib.sh"

# The key the English prefix gave its seat back for, for the Polish prefix.
shared_key_file() {
  echo "$ARTIFACTS/work/licence-example-activation.key"
}

test_licence_example_activates_restarts_holding_it_and_gives_the_seat_back() {
  local title activated given_back key id entitlement answer
  title=$(licence_example_title)
  case $PAGE_LANGUAGE in
    pl)
      activated="Aktywowano. Licencja na $LICENCE_PRODUCT, bezterminowa"
      given_back="Miejsce zostało zwolnione."
      ;;
    *)
      activated="Activated. Licensed to $LICENCE_PRODUCT, with no expiry date"
      given_back="The seat is given back."
      ;;
  esac
  if [[ $PREFIX_NAME == english || ! -f "$(shared_key_file)" ]]; then
    entitlement=$(ENTITLEMENT_PRODUCT=$LICENCE_PRODUCT create_entitlement "$WEBSITE_URL" 1 0)
  else
    entitlement=$(cat "$(shared_key_file)")
  fi
  id=$(sed -n 1p <<<"$entitlement")
  key=$(sed -n 2p <<<"$entitlement")
  [[ "$key" == MDA-* ]] || fail "no activation key: [$entitlement]" || return 1
  export LICENCE_EXAMPLE_SITE=$WEBSITE_URL

  start_licence_example "$title" || return 1
  type_key_in_licence_example "$key" || return 1
  answer=$(click_in_licence_example_and_read_answer ACTIVATE_BUTTON)
  expect_eq "$answer" "$activated" "Activate" || return 1
  expect_eq "$(seats_in_use "$WEBSITE_URL" "$id")" 1 "the seat taken" || return 1
  save_licence_example_screenshot "$ARTIFACTS/$PREFIX_NAME-licence-example-activated.png"
  close_licence_example || return 1

  export KEEP_LICENCE_EXAMPLE_SETTINGS=1
  start_licence_example "$title" || return 1
  expect_eq "$(answer_shown_at_start)" "${activated#*. }" "started again, the licence kept" ||
    return 1
  answer=$(click_in_licence_example_and_read_answer GIVE_BACK_BUTTON)
  expect_eq "$answer" "$given_back" "Give back" || return 1
  expect_eq "$(seats_in_use "$WEBSITE_URL" "$id")" 0 "the seat free at once" || return 1
  save_licence_example_screenshot "$ARTIFACTS/$PREFIX_NAME-licence-example-given-back.png"
  close_licence_example || return 1
  [[ $PREFIX_NAME != english ]] || printf '%s\n' "$entitlement" >"$(shared_key_file)"
}

# A loopback port nothing listens on, for a site started on it later.
free_loopback_port() {
  /usr/bin/python3 -c '
import socket
with socket.socket() as s:
    s.bind(("127.0.0.1", 0))
    print(s.getsockname()[1])'
}

# The site unreachable, licence_example.exe offers the paste loop: its Copy, then (the site started
# on the address the program named) Chromium's /activate with the key, and the page's licence
# pasted back into the program by Ctrl+V, where it holds.
test_licence_example_offline_falls_back_to_the_paste_loop() {
  local title port site holds unreachable answer entitlement key pid line shown=""
  title=$(licence_example_title)
  case $PAGE_LANGUAGE in
    pl)
      holds="Licencja na $LICENCE_PRODUCT, bezterminowa"
      unreachable="Nie można połączyć się ze stroną dostawcy. Aktywuj ręcznie: na dowolnym komputerze otwórz"
      ;;
    *)
      holds="Licensed to $LICENCE_PRODUCT, with no expiry date"
      unreachable="The vendor's site cannot be reached. Activate by hand: on any computer open"
      ;;
  esac
  port=$(free_loopback_port)
  [[ "$port" =~ ^[0-9]+$ ]] || fail "no free loopback port: [$port]" || return 1
  site=http://127.0.0.1:$port
  export LICENCE_EXAMPLE_SITE=$site

  start_licence_example "$title" || return 1
  type_key_in_licence_example MDA-00000-00000-00000-00000 || return 1
  answer=$(click_in_licence_example_and_read_answer ACTIVATE_BUTTON)
  [[ "$answer" == "$unreachable $site/activate, "* ]] ||
    fail "Activate with the site unreachable: [$answer]" || return 1
  save_licence_example_screenshot "$ARTIFACTS/$PREFIX_NAME-licence-example-unreachable.png"
  click_in_dialog "$title" "$(example_control COPY_BUTTON)" || return 1

  ACTIVATION_VENDOR_KEY=$BUILD_DIR/licence-example/vendor SERVE_LISTEN=127.0.0.1:$port \
    start_activation_site "$ARTIFACTS/work/offline-site-$PREFIX_NAME" || return 1
  # shellcheck disable=SC2064  # the server of now
  trap "stop_site $SITE_PID" EXIT
  [[ "$SITE_URL" == "$site/" ]] || fail "the site serves $SITE_URL, not $site/" || return 1
  entitlement=$(ENTITLEMENT_PRODUCT=$LICENCE_PRODUCT create_entitlement "$SITE_URL" 1 0)
  key=$(sed -n 2p <<<"$entitlement")
  [[ "$key" == MDA-* ]] || fail "no activation key: [$entitlement]" || return 1

  # The program stays open, serving the clipboard, while the page pastes its text; the browser then
  # owns the clipboard, holding the licence, until the program has pasted it.
  coproc offline {
    timeout 180 /usr/bin/python3 "$TEST_ROOT/tests/path/licence_browser.py" activate "$SITE_URL" \
      "$key" "$PAGE_LANGUAGE" "$ARTIFACTS/$PREFIX_NAME-licence-example-offline-page.png"
  }
  # shellcheck disable=SC2154  # bash names the coproc's process offline_PID
  pid=$offline_PID
  while read -r -t 90 line <&"${offline[0]}"; do
    shown+="$line"$'\n'
    [[ "$line" == licence* ]] && break
  done
  echo "$shown"
  expect_eq "$(field_of outcome <<<"$shown")" activated "the page's activation" || return 1
  [[ "$(field_of licence <<<"$shown")" == MDL-* ]] || fail "no licence on the page" || return 1
  raise_wine_desktop || return 1
  paste_and_check_in_licence_example || return 1
  expect_eq "$PASTED_LICENCE" "$(field_of licence <<<"$shown")" "the licence pasted" || return 1
  expect_eq "$LICENCE_ANSWER" "$holds" "the pasted licence holds" || return 1
  save_licence_example_screenshot "$ARTIFACTS/$PREFIX_NAME-licence-example-offline-pasted.png"
  close_licence_example || return 1
  echo >&"${offline[1]}"
  wait "$pid" || fail "the customer's browser failed"
}
