# shellcheck shell=bash
# The 32-bit machinedata_licence.dll under emulation, called by a program that clang built for
# Microsoft's i686 target and lld-link linked against machinedata_licence.lib (__stdcall, plain
# export names): the project's version, the paste text the 32-bit pasteline.exe prints here (its
# UTF-16 as this prefix's code page reads the bytes), a short buffer answered with the size
# needed, and the fixture's licence checked on its own machine.

test_the_32_bit_dll_through_microsofts_linker() {
  local raw code_page box fixture=$TEST_ROOT/tests/licence/fixture licence line product output
  expect_eq "$(sdk_probe msvc version)" "$(project_version_number)" "the version" || return 1
  raw=$(timeout 120 "$WINE" "$BUILD_DIR/pasteline.exe" facts --raw | hex_of)
  [[ -n "$raw" ]] || fail "pasteline.exe facts --raw printed nothing" || return 1
  code_page=$(ansi_code_page)
  box=$(ansi_hex_to_utf8 "$code_page" "$raw" | iconv -f UTF-8 -t UTF-16LE | hex_of)
  expect_paste_text msvc "$raw" "$box" "$code_page" || return 1

  licence=$(<"$fixture/licence.txt")
  line=$(sed -n 's/^line //p' "$fixture/expected.txt")
  product=$(sed -n 's/^product //p' "$fixture/expected.txt")
  # The fixture's licence on its own machine on 2027-01-01 (day 9862), its last day 2027-12-31.
  output=$(sdk_probe msvc check-for-machine fixture "$product" "$licence" "$line" 9862)
  echo "$output"
  expect_eq "$(head -n 1 <<<"$output")" \
    "holds 1 reason 0 groups 0 features 0x21 expires 1 days_left 364 serial 3141592653 product $product" \
    "the fixture's licence on its machine"
}
