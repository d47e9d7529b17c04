# shellcheck shell=bash
# The data box's text as `make run` prints it: its bytes read in the prefix's ANSI code page, in UTF-8.

test_code_page_bytes_become_the_characters_windows_shows() {
  # Expected from the code pages' published tables: '#', the euro sign, 0x81 (undefined in both: the
  # C1 control U+0081, as Windows converts it), then 0x9F 0xA5 0xB9: "Ÿ¥¹" in 1252, "źĄą" in 1250.
  expect_eq "$(ansi_hex_to_utf8 1252 2380819fa5b9 | hex_of)" 23e282acc281c5b8c2a5c2b9 "code page 1252"
  expect_eq "$(ansi_hex_to_utf8 1250 2380819fa5b9 | hex_of)" 23e282acc281c5bac484c485 "code page 1250"
  if ansi_hex_to_utf8 99999 41 >/dev/null 2>&1; then fail "code page 99999 was converted"; fi
}

test_data_box_in_utf8_is_the_text_the_box_holds() {
  start_machinedata Data
  local code_page ansi unicode
  code_page=$(ansi_code_page)
  ansi=$(control_field Data 1002 ansi)
  unicode=$(control_field Data 1002 unicode)
  [[ -n "$ansi" && -n "$unicode" ]] || fail "empty read of the data box"
  # shellcheck disable=SC2001  # "\x" before every byte: ${unicode//...} cannot refer to the match
  expect_eq "$(ansi_hex_to_utf8 "$code_page" "$ansi" | hex_of)" \
    "$(printf '%b' "$(sed 's/../\\x&/g' <<<"$unicode")" | iconv -f UTF-16LE -t UTF-8 | hex_of)" \
    "data box bytes in code page $code_page against the box's own text"
  driver click Data 2
  finish_machinedata
}
