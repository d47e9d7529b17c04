# shellcheck shell=bash
# The test loop of the Windows runners (tests/wine/run.sh, tests/x86/run.sh), sourced by them.
# run_suites DIR FILTER TIME_LIMIT AFTER_EACH: every function test_* of DIR/test_*.sh whose name
# contains FILTER is one test. It runs in a fresh bash with tests/wine/lib.sh and its suite sourced,
# with errexit and pipefail, for at most TIME_LIMIT seconds. The command AFTER_EACH runs after each
# test. A suite that bash cannot read counts as a failed test: sourcing it would define only the
# tests before the fault. Prints a line per test, and the log of a failed one. Sets passed, failed
# and failures.
run_suites() {
  local dir=$1 filter=$2 time_limit=$3 after_each=$4
  local suite tests name log start status elapsed_ms
  passed=0
  failed=0
  failures=()
  for suite in "$dir"/test_*.sh; do
    if ! log=$(bash -n "$suite" 2>&1); then
      failed=$((failed + 1))
      failures+=("$(basename "$suite")")
      printf '%-4s %-60s\n' FAIL "$(basename "$suite" .sh): bash cannot read the suite"
      # shellcheck disable=SC2001  # a prefix on every line, which ${log//...} cannot do
      sed 's/^/    | /' <<<"$log"
      continue
    fi
    tests=$(bash -c "source '$suite'; declare -F" | awk '{print $3}' | grep '^test_' || true)
    for name in $tests; do
      [[ -z "$filter" || "$name" == *"$filter"* ]] || continue
      log="$WORK_DIR/$name.log"
      start=$(date +%s%N)
      # The test is a bash of its own, so that errexit holds inside it: in a function called from a
      # condition here it would be ignored and a failed check would not stop the test.
      # Descriptor 9 is a runner's lock, which the programs a test starts must not hold.
      status=PASS
      # shellcheck disable=SC2016  # the script expands its own arguments
      timeout "$time_limit" bash -c 'source "$1"; source "$2"; set -eo pipefail
        [[ -z "${TRACE_TESTS:-}" ]] || set -x; "$3"' test "$TEST_ROOT/tests/wine/lib.sh" "$suite" \
        "$name" >"$log" 2>&1 9>&- || status=FAIL
      if [[ $status == PASS ]]; then
        passed=$((passed + 1))
      else
        failed=$((failed + 1))
        failures+=("$name")
      fi
      $after_each
      elapsed_ms=$((($(date +%s%N) - start) / 1000000))
      printf '%-4s %-60s %6d ms\n' "$status" "$(basename "$suite" .sh)/$name" "$elapsed_ms"
      [[ $status == PASS ]] || sed 's/^/    | /' "$log" | tail -40
    done
  done
}
