#!/usr/bin/env bash
# Starts machinedata.exe under Wine. With a display it is shown as usual; without one it runs on a
# private Xvfb, prints the text of its data box, saves a screenshot and closes the dialog.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
export BUILD_DIR=$root/build/win64
export WINE=/usr/lib/wine/wine64
export WINESERVER=/usr/lib/wine/wineserver64
export WINEPREFIX=$root/build/run-prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
source "$root/tests/wine/lib.sh"

if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
  echo "creating the Wine prefix $WINEPREFIX" >&2
  "$WINE" wineboot -i >/dev/null 2>&1
  "$WINESERVER" -w
fi

if [[ -n "${DISPLAY:-}" ]]; then
  exec "$WINE" "$BUILD_DIR/machinedata.exe"
fi

output_dir=$root/build/run
mkdir -p "$output_dir"
start_private_xvfb || { echo "cannot start Xvfb" >&2; exit 1; }
trap 'stop_wine; stop_private_xvfb' EXIT
# Wine's virtual desktop draws the dialog's frame, as a window manager would.
"$WINE" reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
"$WINE" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1280x1024 /f >/dev/null 2>&1
"$WINESERVER" -k >/dev/null 2>&1 || true
"$WINESERVER" -w

start_machinedata Data
sleep 0.5
shown_hex=$(control_field Data 1002 ansi)
printf '%s\n' "$shown_hex" | sed 's/../\\x&/g' | xargs -0 printf '%b'
read -r left top right bottom < <(window_field Data frame)
import -window root -crop "$((right - left))x$((bottom - top))+$left+$top" +repage \
  "$output_dir/dialog.png"
echo "screenshot: build/run/dialog.png" >&2
driver click Data 2
finish_machinedata
