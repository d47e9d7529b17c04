#!/usr/bin/env bash
# Starts machinedata.exe under Wine. With a display it is shown as usual; without one it runs on a
# private Xvfb, prints the text of its data box (in UTF-8, converted from the prefix's ANSI code page;
# the raw bytes come from `pasteline.exe facts --raw`), saves a screenshot and closes the dialog.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
export BUILD_DIR=$root/build/win64
export WINEPREFIX=$root/build/run-prefix
source "$root/tests/wine/lib.sh"

[[ -f "$WINEPREFIX/system.reg" ]] || echo "creating the Wine prefix $WINEPREFIX" >&2
ensure_prefix

if [[ -n "${DISPLAY:-}" ]]; then
  exec "$WINE" "$BUILD_DIR/machinedata.exe"
fi

output_dir=$root/build/run
mkdir -p "$output_dir"
start_private_xvfb || { echo "cannot start Xvfb" >&2; exit 1; }
trap 'stop_wine; stop_private_xvfb' EXIT
use_virtual_desktop

start_machinedata Data
sleep 0.5
shown_hex=$(control_field Data 1002 ansi)
code_page=$(ansi_code_page)
ansi_hex_to_utf8 "$code_page" "$shown_hex"
echo
save_window_screenshot Data "$output_dir/dialog.png"
echo "screenshot: build/run/dialog.png" >&2
driver click Data 2
finish_machinedata
