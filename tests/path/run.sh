#!/usr/bin/env bash
# The path suite: the dialog's Copy, the clipboard, a real browser and the website, on an English
# and a Polish Windows. One private Xvfb and one website for the run (issuing licences with the
# development key the build made for licence_example.exe); one fresh Wine prefix for each
# system, one after the other: English (code page 1252, InstallLanguage 0409) and Polish (Wine
# started with LANG=pl_PL.UTF-8, code page 1250, InstallLanguage 0415). Each tests/path/test_*.sh
# defines functions named test_*, run in each prefix. Screenshots go to build/path.
# run.sh [FILTER] [PREFIX]: only the tests whose name contains FILTER, only the prefix PREFIX.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
export BUILD_DIR=${BUILD_DIR:-$root/build/win64}
export TEST_ROOT=$root
export PASTELINE=${PASTELINE:-$root/build/linux/pasteline}
export ARTIFACTS=$root/build/path
work=$ARTIFACTS/work

source "$root/tests/wine/lib.sh"
source "$root/tests/support/run_suites.sh"
source "$root/tests/path/lib.sh"

rm -rf "$ARTIFACTS"
mkdir -p "$work"
start_private_xvfb || { echo "path: cannot start Xvfb"; exit 1; }

trap 'stop_wine; kill ${WEBSITE_PID:-} 2>/dev/null; wait ${WEBSITE_PID:-} 2>/dev/null; stop_private_xvfb' \
  EXIT
export WEBSITE_STORE=$work/received.sqlite
start_website "$WEBSITE_STORE" "$work/website.log" || { echo "path: the website did not start"; exit 1; }

total_passed=0
total_failed=0
all_failures=()
for system in english polish; do
  [[ -z "${2:-}" || "$2" == "$system" ]] || continue
  export PREFIX_NAME=$system WINEPREFIX=$work/$system-prefix WORK_DIR=$work/$system
  if [[ $system == polish ]]; then
    export LANG=pl_PL.UTF-8 CODE_PAGE=1250 LOCALE_ID=0415 DIALOG_TITLE=Dane PAGE_LANGUAGE=pl
  else
    export LANG=C.UTF-8 CODE_PAGE=1252 LOCALE_ID=0409 DIALOG_TITLE=Data PAGE_LANGUAGE=en
  fi
  unset LC_ALL LC_CTYPE LC_MESSAGES
  mkdir -p "$WORK_DIR"
  ensure_prefix
  [[ $system == polish ]] && "$WINE" reg add 'HKLM\SYSTEM\CurrentControlSet\Control\Nls\Language' \
    /v InstallLanguage /t REG_SZ /d 0415 /f >/dev/null 2>&1
  use_virtual_desktop
  "$WINESERVER" -p >/dev/null 2>&1
  wait_for_adapters
  echo "path: the $system prefix"
  run_suites "$here" "${1:-}" 300 close_leftovers_of_the_test
  total_passed=$((total_passed + passed))
  total_failed=$((total_failed + failed))
  all_failures+=("${failures[@]/#/$system/}")
  stop_wine
done

((total_failed == 0)) || echo "failed: ${all_failures[*]}"
echo "path: $total_passed passed, $total_failed failed"
((total_failed == 0 && total_passed > 0))
