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

source "$here/lib.sh"

rm -rf "$WINEPREFIX" "$WORK_DIR"
mkdir -p "$WORK_DIR"
start_private_xvfb || { echo "wine: cannot start Xvfb"; exit 1; }
trap 'stop_wine; stop_private_xvfb' EXIT
ensure_prefix
use_virtual_desktop
"$WINESERVER" -p >/dev/null 2>&1
wait_for_adapters

passed=0
failed=0
failures=()
filter=${1:-}
for suite in "$here"/test_*.sh; do
  tests=$(bash -c "source '$suite'; declare -F" | awk '{print $3}' | grep '^test_' || true)
  for name in $tests; do
    [[ -z "$filter" || "$name" == *"$filter"* ]] || continue
    log="$WORK_DIR/$name.log"
    start=$(date +%s%N)
    # Not inside an `if`: there errexit would be ignored and a failed assertion would not stop it.
    (source "$here/lib.sh"; source "$suite"; set -e; [[ -z "${TRACE_TESTS:-}" ]] || set -x; "$name") \
      >"$log" 2>&1
    if (($? == 0)); then
      status=PASS
      passed=$((passed + 1))
    else
      status=FAIL
      failed=$((failed + 1))
      failures+=("$name")
    fi
    close_leftover_programs
    elapsed_ms=$((($(date +%s%N) - start) / 1000000))
    printf '%-4s %-60s %6d ms\n' "$status" "$(basename "$suite" .sh)/$name" "$elapsed_ms"
    [[ $status == PASS ]] || sed 's/^/    | /' "$log" | tail -40
  done
done

((failed == 0)) || echo "failed: ${failures[*]}"
echo "wine: $passed passed, $failed failed"
((failed == 0 && passed > 0))
