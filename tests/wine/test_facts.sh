# shellcheck shell=bash
# `pasteline facts` against what Windows itself reports in the test prefix, and its paste line
# against one made outside the program.
# Every check here ends its test itself (`|| return 1`), whether or not errexit is on.

facts_report() {
  "$WINE" "$BUILD_DIR/pasteline.exe" facts
}

# The value of one "name: value" line of a report.
report_line() {
  local report=$1 name=$2
  sed -n "s/^$name: //p" <<<"$report"
}

# Piece k (1 to 12) of a machine line.
piece() {
  local line=$1 k=$2
  awk -F'|' -v k="$k" '{ print $k }' <<<"$line"
}

# A Windows program's output without its carriage returns.
windows_output() {
  "$WINE" "$@" | tr -d '\r'
}

# The value of a "name . . . : value" line of ipconfig, for the first such line of a section.
ipconfig_value() {
  local section=$1 name=$2
  sed -n "s/^ *${name}[ .]*: *//p" <<<"$section" | head -n 1
}

signed_32() {
  local value=$1
  ((value >= 2147483648)) && value=$((value - 4294967296))
  echo "$value"
}

signed_16() {
  local value=$1
  ((value >= 32768)) && value=$((value - 65536))
  echo "$value"
}

# The machine line's version numbers of the prefix's Windows versions (winecfg /v names).
version_numbers="win7:601 win8:602 win81:603 win10:1000 vista:600"

# The first Ethernet adapter that ipconfig /all lists with a physical address: sets adapter_mac,
# adapter_ip and adapter_gateway (0.0.0.0 where ipconfig shows none, as GetAdaptersInfo does).
# ipconfig lists the loopback adapter too: it is the one without a physical address. Fails when
# there is no such adapter, or ipconfig's output is not understood: a test with nothing to compare
# would pass whatever the program reported.
read_adapter_from_ipconfig() {
  local ipconfig section="" block
  ipconfig=$(windows_output ipconfig /all) || fail "ipconfig failed" || return 1
  echo "$ipconfig"
  while IFS= read -r -d $'\x1e' block; do
    [[ "$block" == "Ethernet adapter "* ]] || continue
    [[ -n "$(ipconfig_value "$block" "Physical address")" ]] || continue
    section=$block
    break
  done < <(awk '/^[^ ]/ { printf "\x1e" } { print }' <<<"$ipconfig"; printf '\x1e')
  [[ -n "$section" ]] || fail "ipconfig shows no Ethernet adapter with a physical address" ||
    return 1
  adapter_mac=$(ipconfig_value "$section" "Physical address")
  adapter_ip=$(ipconfig_value "$section" "IPv4 address")
  adapter_gateway=$(sed -n 's/^ *Default gateway[ .]*: *//p; s/^ \{20,\}\([0-9.]*\)$/\1/p' \
    <<<"$section" | grep -E '^[0-9]+(\.[0-9]+){3}$' | head -n 1 || true)
  adapter_ip=${adapter_ip:-0.0.0.0}
  adapter_gateway=${adapter_gateway:-0.0.0.0}
  [[ "$adapter_mac" =~ ^([0-9A-F]{2}-){5}[0-9A-F]{2}$ ]] ||
    fail "ipconfig's physical address [$adapter_mac] is not six bytes" || return 1
}

# The whole machine line against one put together here from what Windows' own tools report: the
# twelve facts, in their order, and nothing else.
test_facts_machine_line_joins_twelve_slots() {
  local report line
  report=$(facts_report)
  line=$(report_line "$report" "machine line")
  echo "$report"
  expect_eq "$(tr -cd '|' <<<"$line" | wc -c)" 11 "separators" || return 1
  expect_eq "$(piece "$line" 8)" 1 "slot 8" || return 1
  expect_eq "$(piece "$line" 9)" 2 "slot 9, drive C a fixed disk" || return 1
  expect_eq "$(report_line "$report" "interface language")" "2 (English)" \
    "language of a fresh prefix" || return 1

  local architecture count level revision version pair serial
  read_adapter_from_ipconfig >/dev/null || return 1
  read -r architecture count level revision < <(windows_output cmd /c \
    'echo %PROCESSOR_ARCHITECTURE% %NUMBER_OF_PROCESSORS% %PROCESSOR_LEVEL% %PROCESSOR_REVISION%')
  expect_eq "$architecture" AMD64 "the build under test is the x86_64 one" || return 1
  version=$(windows_output winecfg /v)
  for pair in $version_numbers; do
    [[ "${pair%%:*}" == "$version" ]] && version=${pair##*:}
  done
  serial=$(windows_output cmd /c vol c: |
    sed -n 's/.*Serial Number is \([0-9A-Fa-f]\{4\}\)-\([0-9A-Fa-f]\{4\}\).*/\1\2/p')
  [[ -n "$serial" ]] || fail "no serial in vol's output" || return 1
  expect_eq "$line" "$adapter_mac|9|$count|8664|$level|$(signed_16 $((16#$revision)))|$version|1|2|$(
    signed_32 $((16#$serial)))|$adapter_ip|$adapter_gateway" "machine line" || return 1
}

test_facts_processor_slots_match_the_environment() {
  local line environment architecture count level revision
  line=$(report_line "$(facts_report)" "machine line")
  environment=$(windows_output cmd /c \
    'echo %PROCESSOR_ARCHITECTURE% %NUMBER_OF_PROCESSORS% %PROCESSOR_LEVEL% %PROCESSOR_REVISION%')
  echo "$environment"
  read -r architecture count level revision <<<"$environment"
  expect_eq "$architecture" AMD64 "the build under test is the x86_64 one" || return 1
  expect_eq "$(piece "$line" 2)" 9 "slot 2, PROCESSOR_ARCHITECTURE_AMD64" || return 1
  expect_eq "$(piece "$line" 3)" "$count" "slot 3" || return 1
  expect_eq "$(piece "$line" 4)" 8664 "slot 4, PROCESSOR_AMD_X8664" || return 1
  expect_eq "$(piece "$line" 5)" "$level" "slot 5" || return 1
  expect_eq "$(piece "$line" 6)" "$(signed_16 $((16#$revision)))" "slot 6" || return 1
}

# GetVersionExA answers 6.2 for Windows 8.1 and 10 (the program declares no later system), so those
# two are told apart by RtlGetVersion.
test_facts_version_follows_the_prefix_windows_version() {
  local before
  before=$(windows_output winecfg /v)
  # shellcheck disable=SC2064  # the version as it is now, quoted for the trap
  trap "\"\$WINE\" winecfg /v $(printf %q "$before")" EXIT
  local pair version expected
  for pair in $version_numbers; do
    version=${pair%%:*}
    expected=${pair##*:}
    "$WINE" winecfg /v "$version"
    expect_eq "$(piece "$(report_line "$(facts_report)" "machine line")" 7)" "$expected" \
      "$version" || return 1
  done
}

test_facts_drive_c_serial_matches_vol() {
  local vol hex line
  vol=$(windows_output cmd /c vol c:)
  echo "$vol"
  hex=$(sed -n 's/.*Serial Number is \([0-9A-Fa-f]\{4\}\)-\([0-9A-Fa-f]\{4\}\).*/\1\2/p' <<<"$vol")
  [[ -n "$hex" ]] || fail "no serial in vol's output" || return 1
  line=$(report_line "$(facts_report)" "machine line")
  expect_eq "$(piece "$line" 10)" "$(signed_32 $((16#$hex)))" "slot 10" || return 1
}

test_facts_drive_c_serial_is_read_as_signed() {
  local serial_file=$WINEPREFIX/drive_c/.windows-serial
  # shellcheck disable=SC2064  # the path as it is now, quoted for the trap
  trap "rm -f $(printf %q "$serial_file"); restart_prefix_server" EXIT
  local pair serial expected
  for pair in 80000000:-2147483648 ffffffff:-1; do
    serial=${pair%%:*}
    expected=${pair##*:}
    echo "$serial" >"$serial_file"
    restart_prefix_server
    expect_contains "$(windows_output cmd /c vol c:)" "${serial:0:4}-${serial:4:4}" "vol" ||
      return 1
    expect_eq "$(report_line "$(facts_report)" "slot 10")" "$expected" "serial $serial" || return 1
  done
}

# The probe takes GetAdaptersInfo's first Ethernet adapter; ipconfig lists the same adapters in the
# same order.
test_facts_adapter_slots_match_ipconfig() {
  read_adapter_from_ipconfig || return 1
  local report line
  report=$(facts_report)
  line=$(report_line "$report" "machine line")
  echo "$report"
  expect_eq "$(piece "$line" 1)" "$adapter_mac" "slot 1" || return 1
  expect_eq "$(piece "$line" 11)" "$adapter_ip" "slot 11" || return 1
  expect_eq "$(piece "$line" 12)" "$adapter_gateway" "slot 12" || return 1
  # Slot 11 holds the address field's 16 bytes: the address, its NUL, and what follows it.
  local slot11
  slot11=$(report_line "$report" "slot 11")
  expect_eq "$(printf '%b' "$slot11" | wc -c)" 16 "slot 11's bytes" || return 1
  expect_contains "$slot11" "$adapter_ip\\x00" "slot 11" || return 1
}

# The paste line of a machine line shown as the report shows it (\xNN and \\ for the bytes outside
# 20 to 7E), made outside the program: Python's zlib at level 6, the thirteen escapes written out
# here, and the frame. Printed as hex.
paste_line_made_here() {
  python3 - "$1" <<'PYTHON'
import re, sys, zlib
escapes = {3: "-", 7: "#", 8: "$", 9: "%", 10: "&", 12: "(", 13: ")", 14: "*", 26: "+", 28: ",",
           0: ".", 39: "@", 11: "?"}
line = re.sub(rb"\\(\\|x([0-9a-f]{2}))",
              lambda m: bytes.fromhex(m.group(2).decode()) if m.group(2) else b"\\",
              sys.argv[1].encode("ascii"))
text = b"#"
for byte in zlib.compress(line, 6):
    text += escapes[byte].encode() * 3 if byte in escapes else bytes([byte])
print((text + b"#").hex())
PYTHON
}

test_facts_raw_paste_line_encodes_the_machine_line() {
  local line expected raw encoded
  line=$(report_line "$(facts_report)" "machine line")
  expected=$(paste_line_made_here "$line") || return 1
  raw=$("$WINE" "$BUILD_DIR/pasteline.exe" facts --raw | od -An -v -tx1 | tr -d ' \n')
  encoded=$(printf '%b' "$line" | "$WINE" "$BUILD_DIR/pasteline.exe" encode | od -An -v -tx1 |
    tr -d ' \n')
  echo "line     $line"
  echo "expected $expected"
  echo "raw      $raw"
  echo "encoded  $encoded"
  expect_eq "$raw" "$expected" "facts --raw against the paste line made here" || return 1
  expect_eq "$encoded" "${expected}0a" "encode of the machine line against the one made here" ||
    return 1
}

# Polish exactly when InstallLanguage, stripped of blanks, is the text 0415.
# shellcheck disable=SC2154  # language_key is set by tests/wine/lib.sh
test_facts_install_language_follows_the_registry() {
  local before
  before=$(windows_output reg query "$language_key" /v InstallLanguage |
    sed -n 's/^ *InstallLanguage *REG_SZ *//p')
  echo "InstallLanguage before: [$before]"
  [[ -n "$before" ]] || fail "no InstallLanguage in a fresh prefix" || return 1
  # shellcheck disable=SC2064  # the value as it is now, quoted for the trap
  trap "\"\$WINE\" reg add \"\$language_key\" /v InstallLanguage /t REG_SZ \
    /d $(printf %q "$before") /f" EXIT

  local type data expected
  while IFS=: read -r type data expected; do
    "$WINE" reg add "$language_key" /v InstallLanguage /t "$type" /d "$data" /f >/dev/null
    expect_eq "$(report_line "$(facts_report)" "interface language")" "$expected" \
      "InstallLanguage $type [$data]" || return 1
  done <<'ROWS'
REG_SZ:0415:1 (Polish)
REG_SZ:0409:2 (English)
REG_SZ:  0415 :1 (Polish)
REG_SZ:00415:2 (English)
REG_SZ:415:2 (English)
REG_EXPAND_SZ:0415:1 (Polish)
REG_DWORD:1045:2 (English)
ROWS

  "$WINE" reg delete "$language_key" /v InstallLanguage /f >/dev/null
  expect_eq "$(report_line "$(facts_report)" "interface language")" "2 (English)" "no value" ||
    return 1
}
