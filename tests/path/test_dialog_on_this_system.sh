# shellcheck shell=bash
# The dialog on the system the prefix stands for: its language, and what Copy puts on the clipboard.
source "$TEST_ROOT/tests/path/lib.sh"

test_prefix_is_the_system_it_stands_for() {
  local code_page language
  code_page=$("$WINE" reg query 'HKLM\SYSTEM\CurrentControlSet\Control\Nls\CodePage' /v ACP |
    tr -d '\r' | sed -n 's/^ *ACP *REG_SZ *//p')
  expect_eq "$code_page" "$CODE_PAGE" "ANSI code page"
  language=$("$WINE" reg query 'HKLM\SYSTEM\CurrentControlSet\Control\Nls\Language' \
    /v InstallLanguage | tr -d '\r' | sed -n 's/^ *InstallLanguage *REG_SZ *//p')
  expect_eq "$language" "$LOCALE_ID" "InstallLanguage"
}

test_dialog_speaks_the_language_of_the_system() {
  local copy_text close_text
  case $LOCALE_ID in
    0415) copy_text='Kopiuj zawartość okienka' close_text=Zamknij ;;
    *) copy_text='Copy window contents' close_text=Close ;;
  esac
  start_machinedata "$DIALOG_TITLE"
  sleep 0.5
  save_dialog_screenshot "$ARTIFACTS/$PREFIX_NAME-dialog.png"
  expect_eq "$(control_field "$DIALOG_TITLE" 1016 unicode)" "$(utf16_hex "$copy_text")" "copy button"
  expect_eq "$(control_field "$DIALOG_TITLE" 2 unicode)" "$(utf16_hex "$close_text")" "close button"
  expect_eq "$(control_field "$DIALOG_TITLE" 1002 ansi)" \
    "$("$WINE" "$BUILD_DIR/pasteline.exe" facts --raw | hex_of)" "data box against pasteline facts"
  click_control 2
  finish_machinedata
}

test_copy_carries_the_system_locale_and_its_code_page() {
  start_machinedata "$DIALOG_TITLE"
  driver set-clipboard "before"
  local shown clipboard
  shown=$(control_field "$DIALOG_TITLE" 1002 ansi)
  copy_with_the_button
  clipboard=$(driver clipboard)
  expect_eq "$(field_of text <<<"$clipboard")" "$shown" "CF_TEXT"
  expect_eq "$(field_of locale <<<"$clipboard")" "$LOCALE_ID" "CF_LOCALE"
  expect_eq "$(field_of unicode <<<"$clipboard")" "$(shown_as "$shown" UTF-16LE)" \
    "CF_UNICODETEXT against the data box read in code page $CODE_PAGE"
  click_control 2
  finish_machinedata
}
