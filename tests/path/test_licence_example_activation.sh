# shellcheck shell=bash
# licence_example.exe activating as a customer does it, in each prefix: a one-seat entitlement
# from the shop API, its key typed into the program and Activate clicked; started again, the
# program holds its licence; Give back frees the seat at once. The English prefix leaves the key
# behind, and the Polish one (another machine: its network adapter differs and the entitlement
# has no tolerance) then takes the seat the English one gave back. Screenshots in build/path.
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
