# shellcheck shell=bash
# machinedata_licence.dll's C interface as vendors call it, through each way of linking it
# (licence_sdk_probe.c): built by clang for Microsoft's target and linked by lld-link against
# machinedata_licence.lib, the same loading the DLL with LoadLibrary, built by mingw against
# libmachinedata_licence.dll.a, and by mingw with the static library. Each must give the
# project's version, this machine's paste text as `pasteline.exe facts --raw` prints it and as the
# dialog's data box holds it (in the prefix's code page 1252, and in a Polish prefix's 1250), the
# size it needs when the buffer is short, and the checks' answers of check_licence_example.exe.

sdk_probes=(msvc loaded mingw static)

# Days since 2000-01-01 of a date YYYY-MM-DD.
day_number() {
  echo $((($(date -u -d "$1" +%s) - $(date -u -d 2000-01-01 +%s)) / 86400))
}

# The data box's text as UTF-16 in hex, read from the dialog machinedata.exe shows in this prefix.
dialog_box_unicode() {
  local title
  title=$(data_dialog_title)
  start_machinedata "$title" >/dev/null || return
  control_field "$title" 1002 unicode || return
  driver click "$title" 2 >/dev/null || return
  finish_machinedata
}

test_every_way_of_linking_gives_the_version_and_this_machines_paste_text() {
  local expected raw box variant
  expected=$(project_version_number)
  raw=$("$WINE" "$BUILD_DIR/pasteline.exe" facts --raw | hex_of)
  [[ -n "$raw" ]] || fail "pasteline.exe facts --raw printed nothing" || return 1
  box=$(dialog_box_unicode)
  echo "raw $raw"
  echo "box $box"
  for variant in "${sdk_probes[@]}"; do
    expect_eq "$(sdk_probe "$variant" version)" "$expected" "$variant: the version" || return 1
    expect_paste_text "$variant" "$raw" "$box" "$(ansi_code_page)" || return 1
  done
}

test_the_paste_text_in_a_polish_code_page() {
  local raw box
  export WINEPREFIX=$WORK_DIR/polish-prefix
  rm -rf "$WINEPREFIX"
  # Not local: the trap reads it after the function has returned.
  trap '"$WINESERVER" -k >/dev/null 2>&1' EXIT
  LANG=pl_PL.UTF-8 ensure_prefix
  export LANG=pl_PL.UTF-8
  expect_eq "$(ansi_code_page)" 1250 "the Polish prefix's code page" || return 1
  wait_for_adapters
  raw=$("$WINE" "$BUILD_DIR/pasteline.exe" facts --raw | hex_of)
  box=$(dialog_box_unicode)
  echo "raw $raw"
  echo "box $box"
  expect_paste_text msvc "$raw" "$box" 1250 || return 1
  expect_paste_text static "$raw" "$box" 1250
}

test_every_way_of_linking_checks_as_the_mingw_example() {
  local fixture=$TEST_ROOT/tests/licence/fixture licence line expires serial product features
  local example variant output expected
  licence=$(<"$fixture/licence.txt")
  line=$(sed -n 's/^line //p' "$fixture/expected.txt")
  expires=$(day_number "$(sed -n 's/^expires //p' "$fixture/expected.txt")")
  serial=$(sed -n 's/^serial //p' "$fixture/expected.txt")
  product=$(sed -n 's/^product //p' "$fixture/expected.txt")
  # Features 0 and 5.
  features=0x21
  example=$("$WINE" "$BUILD_DIR/tests/licence/windows/check_licence_example.exe" "$licence" |
    tr -d '\r') || true
  echo "check_licence_example: $example"
  [[ "$example" == "no licence for this machine (reason 6, groups differing 0x"* ]] ||
    fail "the fixture's licence held on this machine" || return 1
  for variant in "${sdk_probes[@]}"; do
    output=$(sdk_probe "$variant" check fixture "$product" "$licence") || true
    expect_eq "$(tail -n 1 <<<"$output")" "$example" "$variant: this machine" || return 1
    expect_contains "$output" "features $features expires 1" "$variant: this machine" || return 1

    # On the fixture's own machine: its last day, the day after, and another product.
    expected="holds 1 reason 0 groups 0 features $features expires 1 days_left 10 serial $serial"
    output=$(sdk_probe "$variant" check-for-machine fixture "$product" "$licence" "$line" \
      $((expires - 10)))
    expect_eq "$output" "$expected product $product"$'\n'"licensed, features $features" \
      "$variant: ten days before the last" || return 1
    expected="holds 0 reason 5 groups 0 features $features expires 1 days_left -1 serial $serial"
    output=$(sdk_probe "$variant" check-for-machine fixture "$product" "$licence" "$line" \
      $((expires + 1))) || true
    expect_eq "$(head -n 1 <<<"$output")" "$expected product $product" \
      "$variant: the day after the last" || return 1
    output=$(sdk_probe "$variant" check-for-machine fixture "Other" "$licence" "$line" 9000) || true
    expect_eq "$(tail -n 1 <<<"$output")" "no licence for this machine (reason 4, groups differing 0)" \
      "$variant: another product" || return 1
    # An empty product matches none, on the licence's own machine and days: NULL alone is any.
    output=$(sdk_probe "$variant" check-for-machine fixture "" "$licence" "$line" \
      $((expires - 10))) || true
    expect_eq "$(tail -n 1 <<<"$output")" "no licence for this machine (reason 4, groups differing 0)" \
      "$variant: the empty product" || return 1
  done
}

test_every_way_of_linking_checks_a_licence_issued_for_this_machine() {
  local pasteline=${PASTELINE:-$TEST_ROOT/build/linux/pasteline} keys=$WORK_DIR/sdk-keys
  local line key licence other variant output today
  # Today in days since 2000-01-01, the licence's own count: the issue day, so the clock is sound.
  today=$(($(date -u +%s) / 86400 - 10957))
  rm -rf "$keys"
  mkdir -p "$keys"
  "$pasteline" licence keygen --out "$keys/vendor" >/dev/null
  # X and Y: the last 64 bytes of the key's DER form.
  key=$(openssl pkey -pubin -in "$keys/vendor.pub" -outform DER | tail -c 64 | hex_of)
  line=$("$WINE" "$BUILD_DIR/pasteline.exe" facts | machine_line_of_facts)
  [[ -n "$line" ]] || fail "pasteline.exe facts printed no machine line" || return 1
  licence=$("$pasteline" licence issue --key "$keys/vendor.pem" --product "Acme Tools" \
    --features 1,31 --line "$line")
  # Slot 7 is the Windows version, slot 2 the processor's architecture.
  other=$(awk -F'|' -v OFS='|' '{ $7 = $7 "1"; $2 = $2 "9"; print }' <<<"$line")
  for variant in "${sdk_probes[@]}"; do
    output=$(sdk_probe "$variant" check "$key" "Acme Tools" "$licence")
    echo "$variant: $output"
    expect_eq "$(tail -n 1 <<<"$output")" "licensed, features 0x80000002" "$variant: this machine" ||
      return 1
    expect_contains "$output" "holds 1 reason 0 groups 0 features 0x80000002 expires 0 days_left 0" \
      "$variant: this machine" || return 1
    output=$(sdk_probe "$variant" check-for-machine "$key" "Acme Tools" "$licence" "$other" "$today") ||
      true
    expect_eq "$(tail -n 1 <<<"$output")" "no licence for this machine (reason 6, groups differing 0x6)" \
      "$variant: this machine with its processor and Windows changed" || return 1
  done
}

# docs/licence-format.md's reading table through the DLL: every pasted text of its
# licence-reading blocks that a command line carries (no quote, no line break), checked as the
# document's first check, gets the document's verdict (holds: reason 0; bad_text: reason 1).
test_the_dll_reads_the_format_documents_pasted_texts_by_its_rule() {
  local document=$TEST_ROOT/docs/licence-format.md key line day rows text verdict output
  local expected count=0
  key=$(awk '/^```public-key doc$/ { inside = 1; next } inside && /^```/ { exit } inside' \
    "$document" | openssl pkey -pubin -outform DER | tail -c 64 | hex_of)
  [[ ${#key} == 128 ]] || fail "no public key doc in the document" || return 1
  line=$(awk '/^```licence-check$/ { inside = 1 } inside && /^line: / { print substr($0, 7); exit }' \
    "$document")
  day=$(day_number 2027-01-10)
  # shellcheck disable=SC2016  # the fences' backquotes are Python's
  rows=$(/usr/bin/python3 -c '
import json, re, sys
for block in re.findall(r"```licence-reading\n(.*?)```", open(sys.argv[1]).read(), re.S):
    f = dict(row.split(": ", 1) for row in block.strip().split("\n"))
    text = json.loads(f["text"])
    if not any(c in text for c in "\"\r\n"):
        print(text + "\t" + f["verdict"])' "$document")
  [[ -n "$rows" && -n "$line" ]] || fail "no reading table or machine line in the document" ||
    return 1
  while IFS=$'\t' read -r text verdict; do
    expected="reason 1 "
    [[ "$verdict" == holds ]] && expected="holds 1 reason 0 "
    output=$(sdk_probe msvc check-for-machine "$key" "Acme Drawing Pro" "$text" "$line" "$day") ||
      true
    expect_contains "$(head -n 1 <<<"$output")" "$expected" "the DLL's reading of [$text]" ||
      return 1
    count=$((count + 1))
  done <<<"$rows"
  echo "$count texts of the document's reading table read by the DLL as the document says"
  ((count >= 8)) || fail "only $count texts of the reading table"
}
