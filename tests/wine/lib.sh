# shellcheck shell=bash
# Shared helpers for the Wine test suites: Xvfb, the prefix, and small assertions.

# The 64-bit Wine that runs the Windows builds, quiet, and without the Mono and Gecko installers; the
# caller chooses the prefix (WINEPREFIX) and may choose another Wine.
export WINE=${WINE:-/usr/lib/wine/wine64}
export WINESERVER=${WINESERVER:-/usr/lib/wine/wineserver64}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}

# Creates the prefix unless it exists, and gives it (made now or before) the dialogs' faces.
ensure_prefix() {
  if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
    "$WINE" wineboot -i >/dev/null 2>&1
    "$WINESERVER" -w
  fi
  "$(dirname "${BASH_SOURCE[0]}")/../../scripts/prefix-fonts.sh"
}

# Wine's own virtual desktop draws window frames (there is no window manager under Xvfb), so that
# caption bars and close boxes exist to be seen and clicked. Restarts the prefix's server.
use_virtual_desktop() {
  "$WINE" reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
  "$WINE" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1280x1024 /f >/dev/null 2>&1
  "$WINESERVER" -k >/dev/null 2>&1
  "$WINESERVER" -w >/dev/null 2>&1
  return 0
}

# A new server for the prefix, kept running, with the network adapters up again. Wine reads drive
# C's serial from the file .windows-serial at the drive's root when the server starts.
restart_prefix_server() {
  "$WINESERVER" -k >/dev/null 2>&1
  "$WINESERVER" -w >/dev/null 2>&1
  "$WINESERVER" -p >/dev/null 2>&1
  wait_for_adapters
}

start_private_xvfb() {
  local display
  for display in $(seq 91 120); do
    [[ -e /tmp/.X11-unix/X$display || -e /tmp/.X$display-lock ]] && continue
    Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    XVFB_PID=$!
    export DISPLAY=":$display"
    for _ in $(seq 50); do
      [[ -e /tmp/.X11-unix/X$display ]] && return 0
      kill -0 "$XVFB_PID" 2>/dev/null || break
      sleep 0.1
    done
  done
  return 1
}

stop_private_xvfb() {
  [[ -n "${XVFB_PID:-}" ]] && kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null
  return 0
}

# Safe in an EXIT trap under set -e (scripts/bench-licence.sh): wineserver -k fails when no server
# runs, and a failed command there would end the script with status 1.
stop_wine() {
  "$WINESERVER" -k >/dev/null 2>&1 || true
}

# Ends the processes whose command line matches the pattern $1 and whose environment holds the
# variable $2 as it is set here: those of this run only, so that another run on the machine keeps
# its own.
kill_processes_of_this_run() {
  local pid
  for pid in $(pgrep -f "$1"); do
    { tr '\0' '\n' <"/proc/$pid/environ"; } 2>/dev/null | grep -qxF "$2=${!2}" &&
      kill "$pid" 2>/dev/null
  done
  return 0
}

# Windows programs a test started and left running in this run's prefix are ended before the next
# test.
close_leftover_programs() {
  kill_processes_of_this_run 'machinedata\.exe|test_driver\.exe|licence_example\.exe' WINEPREFIX
}

language_key='HKLM\SYSTEM\CurrentControlSet\Control\Nls\Language'

# Sets the prefix's InstallLanguage, or removes the value for an empty argument.
set_install_language() {
  if [[ -n "$1" ]]; then
    "$WINE" reg add "$language_key" /v InstallLanguage /t REG_SZ /d "$1" /f >/dev/null 2>&1
  else
    "$WINE" reg delete "$language_key" /v InstallLanguage /f >/dev/null 2>&1
  fi
}

# The prefix's InstallLanguage; nothing when the value is absent.
install_language_now() {
  "$WINE" reg query "$language_key" /v InstallLanguage 2>/dev/null | tr -d '\r' |
    sed -n 's/^ *InstallLanguage *REG_SZ *//p' || true
}

# The network driver process of a fresh prefix may still be starting: give GetAdaptersInfo a moment.
wait_for_adapters() {
  "$WINE" ipconfig >/dev/null 2>&1
  return 0
}

fail() {
  echo "FAILED: $*" >&2
  return 1
}

# Two empty sides are two failed reads, not a match.
expect_eq() {
  local actual=$1 expected=$2 what=${3:-value}
  [[ -n "$actual$expected" ]] || fail "$what: both sides are empty (a failed read?)" || return
  [[ "$actual" == "$expected" ]] || fail "$what: expected [$expected], got [$actual]"
}

# Runs a GoogleTest program under Wine with an optional --gtest_filter; fails unless it passes and
# every pattern of the filter ran at least one test (GoogleTest passes a filter that matches none).
run_gtest() {
  local program=$1 filter=${2:-} output status=0 pattern name found
  local -a ran patterns
  if [[ -n "$filter" ]]; then
    output=$("$WINE" "$program" --gtest_filter="$filter" 2>&1) || status=$?
  else
    output=$("$WINE" "$program" 2>&1) || status=$?
  fi
  output=${output//$'\r'/}
  echo "$output"
  ((status == 0)) || fail "$(basename "$program") failed with status $status" || return
  mapfile -t ran < <(sed -n 's/^\[       OK \] \([^ ]*\) (.*/\1/p' <<<"$output")
  ((${#ran[@]} > 0)) || fail "$(basename "$program") ran no test" || return
  # The patterns before a "-", as GoogleTest reads them; its "*" and "?" are the shell's.
  IFS=: read -ra patterns <<<"${filter%%-*}"
  for pattern in "${patterns[@]}"; do
    found=0
    for name in "${ran[@]}"; do
      # shellcheck disable=SC2053  # the pattern is matched as a glob on purpose
      [[ "$name" == $pattern ]] && found=1 && break
    done
    ((found)) || fail "the filter's pattern [$pattern] matched no test" || return
  done
}

expect_contains() {
  local haystack=$1 needle=$2 what=${3:-text}
  [[ "$haystack" == *"$needle"* ]] || fail "$what: [$haystack] does not contain [$needle]"
}

DRIVER="$BUILD_DIR/tests/windows/test_driver.exe"

driver() {
  "$WINE" "$DRIVER" "$@" | tr -d '\r'
}

hex_of() {
  od -An -tx1 -v | tr -d ' \n'
}

# Starts machinedata.exe in the background and waits for its dialog. The exit status is collected
# by finish_machinedata.
start_machinedata() {
  local title=${1:-Data}
  "$WINE" "$BUILD_DIR/machinedata.exe" &
  MACHINEDATA_PID=$!
  driver wait "$title" 20000 || fail "no dialog '$title' appeared"
}

# Waits for the program to end; fails unless it ended with status 0 within the time.
finish_machinedata() {
  local waited=0
  while kill -0 "$MACHINEDATA_PID" 2>/dev/null; do
    ((waited++ < 100)) || fail "machinedata.exe still running"
    sleep 0.1
  done
  wait "$MACHINEDATA_PID"
  local status=$?
  expect_eq "$status" 0 "exit status of machinedata.exe"
}

# One line of `test_driver window` or `control`, without its label; fails when the driver does or
# prints no such line.
window_field() {
  driver window "$1" | field_of "$2"
}

field_of() {
  awk -v key="$1" '$1 == key { $1 = ""; sub(/^ /, ""); print; found = 1 }
    END { if (!found) { print "no line \"" key "\"" > "/dev/stderr"; exit 1 } }'
}

# The machine line in what `pasteline facts` printed on standard input.
machine_line_of_facts() {
  tr -d '\r' | sed -n 's/^machine line: //p'
}

control_field() {
  driver control "$1" "$2" | field_of "$3"
}

clipboard_field() {
  driver clipboard | field_of "$1"
}

# The middle of a control, in screen (and X) coordinates.
control_centre() {
  control_field "$1" "$2" rect | awk '{ print int(($1 + $3) / 2), int(($2 + $4) / 2) }'
}

utf16_hex() {
  printf '%s' "$1" | iconv -f UTF-8 -t UTF-16LE | hex_of
}

# Waits until the dialog is a new window, created anew after an event. While it is being created
# anew there may be no dialog to read: a failed read here is a wait, not a failure.
wait_for_new_dialog() {
  local title=$1 previous=$2
  [[ -n "$previous" ]] || fail "no handle of the dialog before the event" || return
  for _ in $(seq 50); do
    local current
    current=$(window_field "$title" handle 2>/dev/null) || current=""
    [[ -n "$current" && "$current" != "$previous" ]] && return 0
    sleep 0.1
  done
  fail "the dialog was not shown anew"
}

# The prefix's ANSI code page, as a number (1252, 1250, ...); fails when the registry gives none.
ansi_code_page() {
  local acp
  acp=$("$WINE" reg query 'HKLM\SYSTEM\CurrentControlSet\Control\Nls\CodePage' /v ACP 2>/dev/null |
    tr -d '\r' | sed -n 's/^ *ACP *REG_SZ *\([0-9][0-9]*\) *$/\1/p')
  [[ -n "$acp" ]] || { echo "the prefix names no ANSI code page" >&2; return 1; }
  echo "$acp"
}

# Prints the bytes given in hex as argument 2 as UTF-8, read in the Windows code page of argument 1.
# A byte that the code page leaves undefined becomes the C1 control of the same value, as Windows'
# own tables convert it; fails for a code page it does not know.
ansi_hex_to_utf8() {
  python3 -c '
import codecs, sys
codecs.register_error("same_value", lambda e: ("".join(map(chr, e.object[e.start:e.end])), e.end))
try:
    codec = codecs.lookup("cp" + sys.argv[1])
except LookupError:
    sys.exit("no converter for code page " + sys.argv[1])
sys.stdout.buffer.write(codec.decode(bytes.fromhex(sys.argv[2]), "same_value")[0].encode("utf-8"))
' "$1" "$2"
}

# A control's text as UTF-8, read by WM_GETTEXT from outside; nothing when it is empty.
control_text() {
  local hex
  hex=$(control_field "$1" "$2" unicode) || return
  /usr/bin/python3 -c 'import sys; sys.stdout.write(bytes.fromhex(sys.argv[1]).decode("utf-16-le"))' \
    "$hex"
}

# The control's text once it shows one, asked again every tenth of a second up to $3 times;
# nothing when it still shows none.
control_text_once_shown() {
  local text=""
  for _ in $(seq "$3"); do
    text=$(control_text "$1" "$2")
    [[ -n "$text" ]] && break
    sleep 0.1
  done
  printf '%s' "$text"
}

# licence_example.exe: the number of one of its controls (LICENCE_BOX, CHECK_BUTTON, ANSWER), as
# src/example/licence_example_controls.h defines it.
example_control() {
  local header id
  header=$(dirname "${BASH_SOURCE[0]}")/../../src/example/licence_example_controls.h
  id=$(sed -n "s/^#define LICENCE_EXAMPLE_$1 \([0-9][0-9]*\).*/\1/p" "$header")
  [[ -n "$id" ]] || fail "no control $1 in $header" || return
  echo "$id"
}

# Its dialog's title in this prefix: Polish when InstallLanguage is 0415, as the program decides.
licence_example_title() {
  if [[ "$(install_language_now | tr -d ' ')" == 0415 ]]; then
    echo "Sprawdzanie licencji"
  else
    echo "Licence check"
  fi
}

# The data dialog's title in this prefix, by the same rule.
data_dialog_title() {
  if [[ "$(install_language_now | tr -d ' ')" == 0415 ]]; then
    echo Dane
  else
    echo Data
  fi
}

# A real click with the X mouse in the middle of a control of the dialog titled $1.
click_in_dialog() {
  local x y
  read -r x y < <(control_centre "$1" "$2")
  [[ -n "$x" && -n "$y" ]] || fail "no place for control $2 of '$1'" || return
  xdotool mousemove "$x" "$y" click 1
}

# Starts licence_example.exe (build $BUILD_DIR) and waits for its dialog, titled $1 or as the
# prefix's language has it, to be shown with its licence box; ended by close_licence_example. A
# dialog of that title still closing from before is waited out first, so that the one found is
# this program's, and whole. The licence and key it keeps for the user are forgotten first, unless
# KEEP_LICENCE_EXAMPLE_SETTINGS is 1: a test restarting it sets it.
start_licence_example() {
  LICENCE_EXAMPLE_TITLE=${1:-$(licence_example_title)}
  driver gone "$LICENCE_EXAMPLE_TITLE" 20000 ||
    fail "a dialog '$LICENCE_EXAMPLE_TITLE' from before is still there" || return
  if [[ "${KEEP_LICENCE_EXAMPLE_SETTINGS:-}" != 1 ]]; then
    "$WINE" reg delete 'HKCU\Software\machinedata\licence_example' /f >/dev/null 2>&1 || true
  fi
  "$WINE" "$BUILD_DIR/licence_example.exe" &
  LICENCE_EXAMPLE_PID=$!
  driver wait "$LICENCE_EXAMPLE_TITLE" 20000 ||
    fail "no dialog '$LICENCE_EXAMPLE_TITLE' of licence_example.exe appeared" || return
  driver control "$LICENCE_EXAMPLE_TITLE" "$(example_control LICENCE_BOX)" >/dev/null ||
    fail "the dialog '$LICENCE_EXAMPLE_TITLE' shows no licence box"
}

# In the started licence_example.exe: a click into the licence box, a real Ctrl+V of whatever the
# clipboard holds, a click on Check; prints the answer line (UTF-8) once it is shown and leaves it
# in LICENCE_ANSWER, the text the box holds in PASTED_LICENCE (call it without $(...) to read them).
paste_and_check_in_licence_example() {
  local title=$LICENCE_EXAMPLE_TITLE box check answer_field answer=""
  box=$(example_control LICENCE_BOX)
  check=$(example_control CHECK_BUTTON)
  answer_field=$(example_control ANSWER)
  click_in_dialog "$title" "$box"
  xdotool key ctrl+v
  PASTED_LICENCE=$(control_text_once_shown "$title" "$box" 50)
  [[ -n "$PASTED_LICENCE" ]] || fail "Ctrl+V put nothing into the licence box" || return
  click_in_dialog "$title" "$check"
  answer=$(control_text_once_shown "$title" "$answer_field" 100)
  [[ -n "$answer" ]] || fail "licence_example.exe showed no answer after Check" || return
  # shellcheck disable=SC2034  # read by the caller
  LICENCE_ANSWER=$answer
  printf '%s\n' "$answer"
}

# The whole of it: starts licence_example.exe, pastes the clipboard by Ctrl+V, clicks Check and
# prints the answer; the program stays open (save_licence_example_screenshot, close_licence_example).
check_clipboard_in_licence_example() {
  start_licence_example "${1:-}" || return
  paste_and_check_in_licence_example
}

# A screenshot of the window titled $1, its frame included, saved as $2.
save_window_screenshot() {
  local left top right bottom
  read -r left top right bottom < <(window_field "$1" frame)
  [[ -n "$bottom" ]] || fail "no frame of the window '$1'" || return
  import -window root -crop "$((right - left))x$((bottom - top))+$left+$top" +repage "$2"
}

save_licence_example_screenshot() {
  save_window_screenshot "$LICENCE_EXAMPLE_TITLE" "$1"
}

# Closes it with its Close button; fails unless it ends with status 0.
close_licence_example() {
  driver click "$LICENCE_EXAMPLE_TITLE" 2
  local waited=0
  while kill -0 "$LICENCE_EXAMPLE_PID" 2>/dev/null; do
    ((waited++ < 100)) || fail "licence_example.exe still running" || return
    sleep 0.1
  done
  local status=0
  wait "$LICENCE_EXAMPLE_PID" || status=$?
  expect_eq "$status" 0 "exit status of licence_example.exe" || return
  driver gone "$LICENCE_EXAMPLE_TITLE" 10000 ||
    fail "the dialog '$LICENCE_EXAMPLE_TITLE' is still there after its program ended"
}

# machinedata_licence.dll through licence_sdk_probe.c, built $1 (msvc, loaded, mingw, static), in
# $BUILD_DIR; the Wine suite and the 32-bit run call it.
sdk_probe() {
  local variant=$1
  shift
  timeout 120 "$WINE" "$BUILD_DIR/licence_sdk_probe_$variant.exe" "$@" | tr -d '\r'
}

# The version the header and the DLL must give: the project's, as (major << 16) | (minor << 8) |
# patch in C's "%#x".
project_version_number() {
  local major minor patch
  IFS=. read -r major minor patch < <(sed -n 's/^project(machinedata VERSION \([0-9.]*\) .*/\1/p' \
    "$TEST_ROOT/CMakeLists.txt")
  [[ -n "$patch" ]] || fail "no version in CMakeLists.txt" || return
  printf '%#x\n' $((major << 16 | minor << 8 | patch))
}

# Checks one probe's paste lines against the raw bytes and the data box's UTF-16, both in hex, and
# the UTF-16 against the bytes read in code page $4. Every check returns by itself: called from a
# condition, errexit would not stop it.
expect_paste_text() {
  local variant=$1 raw=$2 box=$3 code_page=$4 output needed
  output=$(sdk_probe "$variant" paste) || fail "$variant paste failed" || return 1
  echo "$variant: $output"
  needed=$((${#raw} / 2 + 1))
  expect_eq "$(sed -n 's/^bytes needed //p' <<<"$output")" "$needed short $needed emptied" \
    "$variant: the bytes' size, and a buffer one byte short" || return 1
  expect_eq "$(sed -n "s/^bytes $needed //p" <<<"$output")" "$raw" "$variant: the bytes" || return 1
  needed=$((${#box} / 4 + 1))
  expect_eq "$(sed -n 's/^unicode needed //p' <<<"$output")" "$needed short $needed emptied" \
    "$variant: the UTF-16 size, and a buffer one unit short" || return 1
  expect_eq "$(sed -n "s/^unicode $needed //p" <<<"$output")" "$box" "$variant: the UTF-16 text" ||
    return 1
  expect_eq "$box" "$(ansi_hex_to_utf8 "$code_page" "$raw" | iconv -f UTF-8 -t UTF-16LE | hex_of)" \
    "the data box against the bytes read in code page $code_page"
}
