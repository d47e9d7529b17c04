# shellcheck shell=bash
# Helpers of the path suite, sourced by its suites after tests/wine/lib.sh. tests/path/run.sh exports
# what describes the prefix under test: PREFIX_NAME, DIALOG_TITLE, CODE_PAGE, LOCALE_ID,
# PAGE_LANGUAGE; and the website: WEBSITE_URL, WEBSITE_STORE, PASTELINE, ARTIFACTS.

# shellcheck source=scripts/serve-lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/serve-lib.sh"

# The machine line that pasteline.exe facts prints in this prefix: the form the website shows.
facts_machine_line() {
  local line
  line=$("$WINE" "$BUILD_DIR/pasteline.exe" facts | machine_line_of_facts)
  [[ -n "$line" ]] || fail "pasteline.exe facts printed no machine line" || return
  printf '%s\n' "$line"
}

# The data box's bytes (hex) read in this system's code page, as UTF-16LE or UTF-8 hex. Windows
# reads the few bytes a code page leaves unassigned as the control character of the same number,
# where Python's codecs (and iconv) refuse them.
shown_as() {
  local hex=$1 encoding=$2
  [[ -n "$hex" ]] || fail "no bytes to read in code page $CODE_PAGE" || return
  /usr/bin/python3 -c '
import sys
def read(byte):
    try:
        return bytes([byte]).decode(sys.argv[2])
    except UnicodeDecodeError:
        return chr(byte)
print("".join(read(b) for b in bytes.fromhex(sys.argv[1])).encode(sys.argv[3]).hex())' \
    "$hex" "cp$CODE_PAGE" "$encoding"
}

# A real click with the X mouse in the middle of a control of the dialog.
click_control() {
  click_in_dialog "$DIALOG_TITLE" "$1"
}

save_dialog_screenshot() {
  save_window_screenshot "$DIALOG_TITLE" "$1"
}

# The id, the line and the reference the store holds for the receipt of a code (what the customer's
# page shows), read through the vendor's JSON API
# (which gives each byte of the line as the character of that number); fails when there is no such
# receipt. The line is printed as pasteline facts and the page show it: "\" doubled, and bytes
# outside printable ASCII as \xNN.
shown_line_python='
def shown(line):
    return "".join("\\\\" if c == "\\" else c if " " <= c <= "~" else "\\x%02x" % ord(c)
                   for c in line)
'
stored_receipt() {
  curl -fsS --max-time 10 -u "vendor:$PASTELINE_VENDOR_PASSWORD" "${WEBSITE_URL}api/vendor/received" |
    /usr/bin/python3 -c "$shown_line_python"'
import json, sys
wanted = sys.argv[1]
for receipt in json.load(sys.stdin)["receipts"]:
    if receipt["receipt_code"] == wanted:
        print("id", receipt["id"])
        print("line", shown(receipt["line"]))
        print("reference", receipt["reference"])
        sys.exit(0)
sys.exit("no receipt " + wanted + " in the store")' "$1"
}

# The receipt with the reference, the newest when several carry it.
stored_receipt_by_reference() {
  curl -fsS --max-time 10 -u "vendor:$PASTELINE_VENDOR_PASSWORD" "${WEBSITE_URL}api/vendor/received" |
    /usr/bin/python3 -c "$shown_line_python"'
import json, sys
found = [r for r in json.load(sys.stdin)["receipts"] if r["reference"] == sys.argv[1]]
if not found:
    sys.exit("no receipt with the reference " + sys.argv[1])
newest = max(found, key=lambda r: r["id"])
print("id", newest["id"])
print("line", shown(newest["line"]))' "$1"
}

# Copy with a real click on the dialog's button: the dialog is then shown anew.
copy_with_the_button() {
  local before
  before=$(window_field "$DIALOG_TITLE" handle)
  click_control 1016
  wait_for_new_dialog "$DIALOG_TITLE" "$before"
}

# Pastes into the website in Chromium, and checks the answered page and the stored receipt against
# this prefix's facts.
paste_in_chromium_and_check() {
  local reference=$1 screenshot=$2 expected=$3 answer receipt
  answer=$(timeout 120 /usr/bin/python3 "$TEST_ROOT/tests/path/browser.py" "$WEBSITE_URL" "$reference" \
    "$PAGE_LANGUAGE" "$screenshot")
  echo "$answer"
  expect_eq "$(field_of lang <<<"$answer")" "$PAGE_LANGUAGE" "language of the page"
  expect_eq "$(field_of line <<<"$answer")" "$expected" "line the page shows"
  receipt=$(field_of receipt <<<"$answer")
  [[ "$receipt" =~ ^R-[0-9A-Z]{8}$ ]] || fail "no receipt code on the page: [$receipt]"
  local stored
  stored=$(stored_receipt "$receipt")
  receipt=$(field_of id <<<"$stored")
  expect_eq "$(field_of line <<<"$stored")" "$expected" "line in the store"
  expect_eq "$(field_of reference <<<"$stored")" "$reference" "reference in the store"
  # shellcheck disable=SC2034  # the suites read them after the call
  PASTED_HEX=$(field_of pasted <<<"$answer") RECEIPT_ID=$receipt ANSWER=$answer
}

# Starts the website (pasteline serve, $PASTELINE) on a free loopback port with the store $1, its log
# in $2, issuing licences with the development key that the build $BUILD_DIR made for
# licence_example.exe, for the product that program checks. Exports WEBSITE_URL, LICENCE_PRODUCT
# and a new PASTELINE_VENDOR_PASSWORD; sets WEBSITE_PID, which the caller stops.
start_website() {
  local store=$1 log=$2
  LICENCE_PRODUCT=$(sed -n 's/^LICENCE_EXAMPLE_PRODUCT:STRING=//p' "$BUILD_DIR/CMakeCache.txt")
  [[ -n "$LICENCE_PRODUCT" ]] || fail "the build $BUILD_DIR names no LICENCE_EXAMPLE_PRODUCT" ||
    return
  PASTELINE_VENDOR_PASSWORD=$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')
  export PASTELINE_VENDOR_PASSWORD LICENCE_PRODUCT
  local started=0
  # shellcheck disable=SC2153  # run.sh and demo.sh export it
  start_pasteline_serve "$PASTELINE" "$log" "$log" --store "$store" \
    --licence-key "$BUILD_DIR/licence-example/vendor.pem" --licence-product "$LICENCE_PRODUCT" ||
    started=$?
  # shellcheck disable=SC2034  # the caller stops it
  WEBSITE_PID=$SERVE_PID
  WEBSITE_URL=$SERVE_URL
  ((started == 0)) || { fail "the website did not start"; return; }
  export WEBSITE_URL
}

# Another Windows version for the prefix; the version it had is put back when the test ends, and
# drive C:'s own serial with it.
change_windows_version() {
  local version_before other_version=win10
  version_before=$("$WINE" winecfg /v | tr -d '\r')
  [[ -n "$version_before" ]] || fail "winecfg /v names no Windows version" || return 1
  [[ "$version_before" == win10 ]] && other_version=win7
  # The values of now are put back when the test ends, so they are expanded now.
  # shellcheck disable=SC2064
  trap "\"\$WINE\" winecfg /v $(printf %q "$version_before");
    rm -f $(printf %q "$WINEPREFIX/drive_c/.windows-serial"); restart_prefix_server" EXIT
  "$WINE" winecfg /v "$other_version"
  echo "Windows version: $version_before, now $other_version"
}

# A serial of drive C: unlike the prefix's own (Wine makes one up when the file is absent); the
# prefix's own is put back when the test ends.
change_drive_c_serial() {
  local serial=13572468 serial_file=$WINEPREFIX/drive_c/.windows-serial
  [[ "$(cat "$serial_file" 2>/dev/null || true)" == "$serial" ]] && serial=24681357
  # shellcheck disable=SC2064  # the file of now
  trap "rm -f $(printf %q "$serial_file"); restart_prefix_server" EXIT
  echo "$serial" >"$serial_file"
  restart_prefix_server
}

# After each test: the programs it left in the prefix, and the browsers (with their drivers and the
# scripts that drove them) it left on this display, which would lie over the next test's dialogs.
close_leftovers_of_the_test() {
  close_leftover_programs
  local browsers='chromium|chromedriver|firefox|geckodriver|tests/path/[a-z_]*\.py'
  kill_processes_of_this_run "$browsers" DISPLAY
}

# Puts Wine's desktop window above the others on the display (a browser's, say), where the clicks
# and keys of the next steps are to land.
raise_wine_desktop() {
  local desktop
  desktop=$(xdotool search --onlyvisible --name ' - Wine desktop$' | head -n 1)
  [[ -n "$desktop" ]] || fail "no Wine desktop window on the display" || return 1
  xdotool windowraise "$desktop"
}
