#!/usr/bin/env bash
# Runs the Windows test suites under Wine: one fresh prefix and one private Xvfb for the whole run.
# Each tests/wine/test_*.sh defines functions named test_*; each function is one test, run in a
# subshell, passing when it returns 0.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
export BUILD_DIR=${BUILD_DIR:-$root/build/win64}
export TEST_ROOT=$root
export WINEPREFIX=${WINEPREFIX:-$BUILD_DIR/wine-test-prefix}
export WORK_DIR=${WORK_DIR:-$BUILD_DIR/wine-test-work}

# shellcheck source=tests/wine/lib.sh
source "$here/lib.sh"
source "$root/tests/support/run_suites.sh"

rm -rf "$WINEPREFIX" "$WORK_DIR"
mkdir -p "$WORK_DIR"
start_private_xvfb || { echo "wine: cannot start Xvfb"; exit 1; }
trap 'stop_wine; stop_private_xvfb' EXIT
ensure_prefix
use_virtual_desktop
"$WINESERVER" -p >/dev/null 2>&1
wait_for_adapters

# A test that hangs is ended after ten minutes.
run_suites "$here" "${1:-}" 600 close_leftover_programs

((failed == 0)) || echo "failed: ${failures[*]}"
echo "wine: $passed passed, $failed failed"
((failed == 0 && passed > 0))
