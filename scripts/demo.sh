#!/usr/bin/env bash
# The path end to end without a display: the dialog under Wine on a private Xvfb, its Copy button
# clicked, Chromium pasting into a website started here with a fresh store; then the licence: the
# vendor issues it on the receipt's page, the customer copies it from the private link, and
# licence_example.exe checks it after Ctrl+V. Prints the machine line the website received and the
# program's answer; saves build/run/dialog.png, website.png, vendor.png, customer.png and
# licence_example.png.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
export BUILD_DIR=$root/build/win64
export WINEPREFIX=$root/build/run-prefix
export TEST_ROOT=$root
source "$root/tests/wine/lib.sh"
source "$root/tests/path/lib.sh"
export DIALOG_TITLE=Data PAGE_LANGUAGE=en

output_dir=$root/build/run
mkdir -p "$output_dir"
work=$(mktemp -d)
unset DISPLAY
start_private_xvfb || { echo "cannot start Xvfb" >&2; exit 1; }

export PASTELINE=$root/build/linux/pasteline
trap 'stop_wine; kill ${WEBSITE_PID:-} 2>/dev/null; wait ${WEBSITE_PID:-} 2>/dev/null; stop_private_xvfb
  rm -rf "$work"' EXIT
start_website "$work/received.sqlite" "$work/website.log"
echo "website: $WEBSITE_URL" >&2

[[ -f "$WINEPREFIX/system.reg" ]] || echo "creating the Wine prefix $WINEPREFIX" >&2
ensure_prefix
use_virtual_desktop
wait_for_adapters

start_machinedata Data
sleep 0.5
save_dialog_screenshot "$output_dir/dialog.png"
echo "screenshot: build/run/dialog.png" >&2
copy_with_the_button
answer=$(/usr/bin/python3 "$root/tests/path/browser.py" "$WEBSITE_URL" demo en "$output_dir/website.png")
echo "screenshot: build/run/website.png" >&2
receipt=$(field_of receipt <<<"$answer")
stored=$(stored_receipt "$receipt")
echo "receipt $receipt; the website received the machine line:" >&2
field_of line <<<"$stored"
click_control 2
finish_machinedata

link=$(field_of link <<<"$answer")
vendor_answer=$(/usr/bin/python3 "$root/tests/path/licence_browser.py" vendor "$WEBSITE_URL" \
  "$receipt" en "$output_dir/vendor.png" once)
echo "screenshot: build/run/vendor.png" >&2
echo "the vendor issued: $(field_of first <<<"$vendor_answer")" >&2
coproc customer {
  /usr/bin/python3 "$root/tests/path/licence_browser.py" customer "$link" en "$output_dir/customer.png"
}
read -r -t 90 copied <&"${customer[0]}" || { echo "the customer's page copied nothing" >&2; exit 1; }
echo "screenshot: build/run/customer.png; the customer copied: ${copied#licence }" >&2
# shellcheck disable=SC2154  # bash names the coproc's process customer_PID
customer_pid=$customer_PID
check_clipboard_in_licence_example "Licence check" >/dev/null
save_licence_example_screenshot "$output_dir/licence_example.png"
close_licence_example
echo >&"${customer[1]}"
wait "$customer_pid"
echo "screenshot: build/run/licence_example.png" >&2
echo "licence_example.exe: $LICENCE_ANSWER"
