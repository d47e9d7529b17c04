# shellcheck shell=bash
# The data dialog end to end: what the user sees, copies and presses, read from a second program.

expected_paste_line_hex() {
  "$WINE" "$BUILD_DIR/pasteline.exe" facts --raw | hex_of
}

test_dialog_shows_its_texts_and_the_paste_line() {
  start_machinedata Data
  expect_eq "$(control_field Data 1001 unicode)" "$(utf16_hex 'Data for pasting on the website:')" caption
  expect_eq "$(control_field Data 1016 unicode)" "$(utf16_hex 'Copy window contents')" "copy button"
  expect_eq "$(control_field Data 2 unicode)" "$(utf16_hex 'Close')" "close button"
  local shown
  shown=$(control_field Data 1002 ansi)
  expect_eq "${shown:0:6}" "23789c" "start of the data box"
  expect_eq "${shown: -2}" "23" "end of the data box"
  expect_eq "$shown" "$(expected_paste_line_hex)" "data box against pasteline facts"
  expect_eq "$(window_field Data focus)" 1016 "focus"
  driver click Data 2
  finish_machinedata
}

test_caption_is_drawn_blue_and_buttons_are_not() {
  start_machinedata Data
  sleep 0.5
  local blue_in_caption blue_in_button
  blue_in_caption=$(driver colour Data 1001 0 0 255)
  blue_in_button=$(driver colour Data 1016 0 0 255)
  ((blue_in_caption > 50)) || fail "caption has only $blue_in_caption blue pixels"
  expect_eq "$blue_in_button" 0 "blue pixels in the copy button"
  driver click Data 2
  finish_machinedata
}

test_copy_puts_exactly_the_paste_line_with_the_system_locale() {
  start_machinedata Data
  driver set-clipboard "before"
  local before shown
  before=$(window_field Data handle)
  shown=$(control_field Data 1002 ansi)
  driver click Data 1016
  wait_for_new_dialog Data "$before"
  local clipboard
  clipboard=$(driver clipboard)
  expect_eq "$(awk '$1 == "text" { print $2 }' <<<"$clipboard")" "$shown" "CF_TEXT"
  expect_eq "$(awk '$1 == "locale" { print $2 }' <<<"$clipboard")" \
    "$(awk '$1 == "system-locale" { print $2 }' <<<"$clipboard")" "CF_LOCALE"
  expect_eq "$(awk '$1 == "unicode" { print $2 }' <<<"$clipboard")" \
    "$(awk '$1 == "ansi-as-unicode" { print $2 }' <<<"$clipboard")" "CF_UNICODETEXT"
  driver click Data 2
  finish_machinedata
}

test_typed_text_is_not_copied_and_is_replaced() {
  start_machinedata Data
  local shown before
  shown=$(control_field Data 1002 ansi)
  read -r x y < <(control_centre Data 1002)
  xdotool mousemove "$x" "$y" click 1
  sleep 0.3
  xdotool key ctrl+a type --delay 20 "typed by hand"
  sleep 0.3
  expect_eq "$(control_field Data 1002 ansi)" "$(printf 'typed by hand' | hex_of)" "edited data box"
  before=$(window_field Data handle)
  read -r x y < <(control_centre Data 1016)
  xdotool mousemove "$x" "$y" click 1
  wait_for_new_dialog Data "$before"
  expect_eq "$(clipboard_field text)" "$shown" "clipboard after the edit"
  expect_eq "$(control_field Data 1002 ansi)" "$shown" "data box after the copy"
  driver click Data 2
  finish_machinedata
}

test_enter_and_f1_show_the_dialog_anew_and_nothing_else() {
  start_machinedata Data
  driver set-clipboard "untouched"
  local shown before x y
  shown=$(control_field Data 1002 ansi)
  for key in Return F1; do
    before=$(window_field Data handle)
    read -r x y < <(control_centre Data 1002)
    xdotool mousemove "$x" "$y" click 1
    sleep 0.3
    xdotool key "$key"
    wait_for_new_dialog Data "$before"
    expect_eq "$(window_field Data focus)" 1016 "focus after $key"
    expect_eq "$(control_field Data 1002 ansi)" "$shown" "data box after $key"
  done
  expect_eq "$(clipboard_field text)" "$(printf untouched | hex_of)" "clipboard"
  kill -0 "$MACHINEDATA_PID" || fail "the program ended"
  driver click Data 2
  finish_machinedata
}

test_escape_key_ends_the_program() {
  start_machinedata Data
  read -r x y < <(control_centre Data 1016)
  xdotool mousemove "$x" "$y"
  sleep 0.2
  xdotool key Escape
  finish_machinedata
}

test_close_box_ends_the_program() {
  start_machinedata Data
  read -r x y < <(window_field Data closebox)
  xdotool mousemove "$x" "$y" click 1
  finish_machinedata
}

test_close_button_ends_the_program() {
  start_machinedata Data
  read -r x y < <(control_centre Data 2)
  xdotool mousemove "$x" "$y" click 1
  finish_machinedata
}

test_copy_while_another_program_holds_the_clipboard() {
  start_machinedata Data
  driver set-clipboard "held elsewhere"
  local shown before
  shown=$(control_field Data 1002 ansi)
  coproc HOLDER { "$WINE" "$DRIVER" hold-clipboard 3000; }
  read -r line <&"${HOLDER[0]}"
  [[ "$line" == held* ]] || fail "the clipboard was not held"
  before=$(window_field Data handle)
  driver click Data 1016
  wait_for_new_dialog Data "$before"
  wait "$HOLDER_PID"
  expect_eq "$(clipboard_field text)" "$(printf 'held elsewhere' | hex_of)" "clipboard while held"
  kill -0 "$MACHINEDATA_PID" || fail "the program ended"
  before=$(window_field Data handle)
  driver click Data 1016
  wait_for_new_dialog Data "$before"
  expect_eq "$(clipboard_field text)" "$shown" "clipboard after the holder let go"
  driver click Data 2
  finish_machinedata
}

test_tab_cycles_copy_close_and_data_box() {
  start_machinedata Data
  read -r x y < <(control_centre Data 1001)
  xdotool mousemove "$x" "$y"
  local focus expected
  for expected in 2 1002 1016; do
    xdotool key Tab
    sleep 0.2
    focus=$(window_field Data focus)
    expect_eq "$focus" "$expected" "focus after Tab"
  done
  driver click Data 2
  finish_machinedata
}

test_dialog_language_follows_the_installation_language() {
  # Nothing when the value is absent: the trap then deletes it again.
  original_install_language=$(install_language_now)
  trap 'set_install_language "$original_install_language"' EXIT
  local language title copy_text
  while IFS=: read -r language title copy_text; do
    set_install_language "$language"
    start_machinedata "$title"
    expect_eq "$(control_field "$title" 1016 unicode)" "$(utf16_hex "$copy_text")" \
      "copy button for InstallLanguage [$language]"
    driver click "$title" 2
    finish_machinedata
  done <<'ROWS'
0415:Dane:Kopiuj zawartość okienka
0409:Data:Copy window contents
:Data:Copy window contents
ROWS
  local polish_close
  set_install_language 0415
  start_machinedata Dane
  polish_close=$(control_field Dane 2 unicode)
  expect_eq "$polish_close" "$(utf16_hex Zamknij)" "close button"
  expect_eq "$(control_field Dane 1002 ansi)" "$("$WINE" "$BUILD_DIR/pasteline.exe" facts --raw | hex_of)" \
    "Polish data box"
  driver click Dane 2
  finish_machinedata
}
