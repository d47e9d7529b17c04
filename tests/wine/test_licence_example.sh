# shellcheck shell=bash
# licence_example.exe as the customer uses it: a licence issued natively (pasteline licence issue,
# the build's development key) for the machine line pasteline.exe facts prints here is put on the
# clipboard, pasted into the program's box by a real Ctrl+V, and a real click on Check answers
# whose licence it is and until when; one issued for this machine with its Windows version and
# drive C: serial changed is refused, naming both groups. In English and in Polish.

test_licence_example_answers_for_this_machine_and_another_in_both_languages() {
  # Not local: the trap reads it after the function has returned.
  original_language=$(install_language_now)
  trap 'set_install_language "$original_language"' EXIT
  local pasteline=${PASTELINE:-$TEST_ROOT/build/linux/pasteline}
  local key=$BUILD_DIR/licence-example/vendor.pem product line other_line
  [[ -f "$key" ]] ||
    fail "no development key $key: the build was given LICENCE_EXAMPLE_PUBLIC_KEY" || return 1
  product=$(sed -n 's/^LICENCE_EXAMPLE_PRODUCT:STRING=//p' "$BUILD_DIR/CMakeCache.txt")
  [[ -n "$product" ]] || fail "no LICENCE_EXAMPLE_PRODUCT in the build's cache" || return 1
  line=$("$WINE" "$BUILD_DIR/pasteline.exe" facts | machine_line_of_facts)
  [[ -n "$line" ]] || fail "pasteline.exe facts printed no machine line" || return 1
  # Slot 7 is the Windows version, slot 10 drive C:'s serial.
  other_line=$(awk -F'|' -v OFS='|' '{ $7 = $7 "1"; $10 = $10 "7"; print }' <<<"$line")
  echo "line:       $line"
  echo "other line: $other_line"
  local here elsewhere
  here=$("$pasteline" licence issue --key "$key" --product "$product" --expires 2031-06-30 \
    --line "$line")
  elsewhere=$("$pasteline" licence issue --key "$key" --product "$product" --line "$other_line")
  [[ "$here" == MDL-* && "$elsewhere" == MDL-* ]] || fail "no licences issued" || return 1

  local language title which licence expected
  while IFS='	' read -r language title which expected; do
    set_install_language "$language"
    # As a mail would carry it: lines of 72 characters, ended by CR LF.
    licence=$(fold -w 72 <<<"${!which}")
    expected=${expected//@PRODUCT@/$product}
    driver set-clipboard "${licence//$'\n'/$'\r\n'}"
    check_clipboard_in_licence_example "$title" || return 1
    expect_eq "${PASTED_LICENCE//$'\r'/}" "$licence" "$title: the pasted licence"
    expect_eq "$LICENCE_ANSWER" "$expected" "$title: the answer"
    save_licence_example_screenshot "$WORK_DIR/licence-example-$language-$which.png"
    close_licence_example || return 1
  done <<'ROWS'
0409	Licence check	here	Licensed to @PRODUCT@ until 2031-06-30
0409	Licence check	elsewhere	Not licensed: the licence is for another machine. Groups that differ: Windows, drive C:.
0415	Sprawdzanie licencji	here	Licencja na @PRODUCT@ ważna do 2031-06-30
0415	Sprawdzanie licencji	elsewhere	Brak licencji: licencja jest na inny komputer. Różnice: Windows, dysk C:.
ROWS
}

# Above the licence box, this machine's data from machinedata_licence.dll: the text the dialog's data
# box holds, and a real click on Copy puts it on the clipboard as Unicode text. The program calls
# the DLL, not a copy of its code.
test_licence_example_shows_this_machines_data_and_copies_it() {
  local imports box language title shown copied
  # Not local: the trap reads it after the function has returned.
  original_language=$(install_language_now)
  trap 'set_install_language "$original_language"' EXIT
  imports=$(x86_64-w64-mingw32-objdump -p "$BUILD_DIR/licence_example.exe" |
    awk '/DLL Name:/ { dll = $3; next } dll == "machinedata_licence.dll" && NF == 3 { print $3 }' |
    sort | paste -sd ' ')
  expect_eq "$imports" "machinedata_activate machinedata_check_licence machinedata_deactivate machinedata_paste_text" \
    "what licence_example.exe imports from machinedata_licence.dll" || return 1
  title=$(data_dialog_title)
  start_machinedata "$title" || return 1
  box=$(control_field "$title" 1002 unicode)
  driver click "$title" 2
  finish_machinedata || return 1
  while IFS='	' read -r language title; do
    set_install_language "$language"
    start_licence_example "$title" || return 1
    shown=$(control_field "$title" "$(example_control MACHINE_DATA)" unicode)
    expect_eq "$shown" "$box" "$title: the machine data box" || return 1
    driver set-clipboard "something else"
    click_in_dialog "$title" "$(example_control COPY_BUTTON)"
    copied=""
    for _ in $(seq 50); do
      copied=$(clipboard_field unicode)
      [[ "$copied" == "$box" ]] && break
      sleep 0.1
    done
    expect_eq "$copied" "$box" "$title: the clipboard after Copy" || return 1
    save_licence_example_screenshot "$WORK_DIR/licence-example-machine-data-$language.png"
    close_licence_example || return 1
  done <<'ROWS'
0409	Licence check
0415	Sprawdzanie licencji
ROWS
}

# The Polish letters as licence_example.exe draws them, in the Wine suite's prefix of the Western
# code page 1252 (where a bitmap face has none of them) and in the path suite's Polish one (1250),
# read from the screen as the caption test reads its caption: in the answer line, "ą" and "ę" reach
# below the line where "a" and "e" end (the ogonek) and "ż" and "ź" above where "z" begins (the dot
# and the accent). A face without them draws other glyphs, or the plain letters, and fails.
test_licence_example_draws_polish_letters_whatever_the_code_page() {
  # Not local: the trap reads it after the function has returned.
  original_language=$(install_language_now)
  trap 'set_install_language "$original_language"' EXIT
  local title="Sprawdzanie licencji" answer pair letter plain where
  echo "the prefix's code page: $(ansi_code_page)"
  set_install_language 0415
  start_licence_example "$title" || return 1
  answer=$(example_control ANSWER)
  # Black ink of one letter in the answer line: its top and bottom, in pixels from the line's top.
  letter_ink() {
    driver set-text "$title" "$answer" "$(utf16_hex "$1")" || return
    driver ink "$title" "$answer" 0 0 0 | field_of ink | awk '{ print $2, $4 }'
  }
  for pair in "ą a below" "ę e below" "ż z above" "ź z above"; do
    read -r letter plain where <<<"$pair"
    local polish_top polish_bottom plain_top plain_bottom
    read -r polish_top polish_bottom < <(letter_ink "$letter")
    read -r plain_top plain_bottom < <(letter_ink "$plain")
    echo "$letter: ink rows $polish_top to $polish_bottom; $plain: $plain_top to $plain_bottom"
    [[ -n "$polish_bottom" && -n "$plain_bottom" ]] || fail "no ink of '$letter' or '$plain'" ||
      return 1
    if [[ "$where" == below ]]; then
      ((polish_bottom > plain_bottom && polish_top == plain_top)) ||
        fail "'$letter' is not drawn as '$plain' with a mark below it" || return 1
    else
      ((polish_top < plain_top && polish_bottom == plain_bottom)) ||
        fail "'$letter' is not drawn as '$plain' with a mark above it" || return 1
    fi
  done
  save_licence_example_screenshot "$WORK_DIR/licence-example-polish-letters.png"
  close_licence_example
}
