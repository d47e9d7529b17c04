#!/usr/bin/env bash
# Runs the shipped 32-bit machinedata.exe end to end: the i386 Wine loader under qemu-i386, the
# prefix of scripts/x86-emulation.sh, one private Xvfb and one wineserver for the whole run.
# Usage: tests/x86/run.sh [PROGRAM.exe [PART-OF-A-TEST-NAME]]
# (the program is build/win32/machinedata.exe when none is given)
# Each tests/x86/test_*.sh defines functions named test_*; each is one test, run in a subshell.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
program=${1:-$root/build/win32/machinedata.exe}
[[ -f "$program" ]] || { echo "x86: no program $program"; echo "x86: 0 passed, 1 failed"; exit 1; }
export X86_PROGRAM
X86_PROGRAM=$(realpath "$program")

# One run at a time: runs share the prefix, and each would end the other's wineserver. The Wine
# processes are started without the lock's descriptor.
mkdir -p "$root/build/x86-wine"
exec 9>"$root/build/x86-wine/run.lock"
flock -n 9 || { echo "x86: waiting for another run to finish"; flock 9; }

"$root/scripts/x86-emulation.sh" 9>&- || { echo "x86: setting up the emulation failed"; exit 1; }
# shellcheck source=/dev/null  # written by scripts/x86-emulation.sh
source "$root/build/x86-wine/env.sh"
export BUILD_DIR=$root/build/win32
export TEST_ROOT=$root
export WORK_DIR=$root/build/x86-wine/work
source "$root/tests/wine/lib.sh"
source "$root/tests/support/run_suites.sh"
for needed in "$BUILD_DIR/pasteline.exe" "$DRIVER"; do
  [[ -f "$needed" ]] || { echo "x86: $needed is not built (cmake --preset win32)"; exit 1; }
done

# The program a test started, ended by its id when the test stopped half-way.
end_leftover_program() {
  local pid
  pid=$(cat "$WORK_DIR/program.pid" 2>/dev/null) || return 0
  rm -f "$WORK_DIR/program.pid"
  kill "$pid" 2>/dev/null || return 0
  for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null
  return 0
}

# The emulated processes of this checkout's loader, by id.
loader_processes() {
  local process
  for process in /proc/[0-9]*; do
    grep -qsF "$X86_LOADER" "$process/cmdline" && echo "${process#/proc/}"
  done
  return 0
}

# Ends every process of the prefix, the wineserver itself, and the Xvfb.
stop_everything() {
  end_leftover_program
  "$WINESERVER" -k >/dev/null 2>&1
  timeout 30 "$WINESERVER" -w >/dev/null 2>&1
  local pid
  for pid in $(loader_processes); do
    echo "x86: process $pid outlived the wineserver; ending it"
    kill -KILL "$pid" 2>/dev/null
  done
  stop_private_xvfb
}

# The first program of a session waits while Wine starts its services, one emulated process after
# another, and the adapters and drive C's serial are known only once theirs are up. Once two runs in
# a row see the same machine line, the session has settled. The services write to the first
# program's standard error: background.log.
warm_up() {
  local attempt line previous=""
  for attempt in 1 2 3 4 5 6; do
    line=$(timeout 180 "$WINE" "$BUILD_DIR/pasteline.exe" facts 2>>"$WORK_DIR/background.log" |
      machine_line_of_facts)
    echo "warm-up $attempt: $line"
    [[ -n "$line" && "$line" == "$previous" ]] && return 0
    previous=$line
    sleep 1
  done
  return 0
}

# Crashing background processes would otherwise leave qemu core files in the prefix.
ulimit -c 0
rm -rf "$WORK_DIR"
mkdir -p "$WORK_DIR"
trap stop_everything EXIT
trap 'exit 143' TERM INT HUP
start_private_xvfb 9>&- || { echo "x86: cannot start Xvfb"; exit 1; }
"$WINESERVER" -k >/dev/null 2>&1
"$WINESERVER" -p >/dev/null 2>&1 9>&-
start=$(date +%s%N)
warm_up >"$WORK_DIR/warm-up.log" 2>&1 9>&-
printf '%-4s %-60s %6d ms\n' "" \
  "warm-up, $(wc -l <"$WORK_DIR/warm-up.log") runs of pasteline facts" \
  "$((($(date +%s%N) - start) / 1000000))"
echo "     machine line: $(tail -n 1 "$WORK_DIR/warm-up.log" | sed 's/^[^:]*: //')"

# An emulated process may hang: each test gets five minutes.
run_suites "$here" "${2:-}" 300 end_leftover_program

crashes=$(grep -c 'uncaught target signal\|stack smashing' "$WORK_DIR/background.log")
echo "x86: background processes crashed $crashes times under qemu" \
  "(build/x86-wine/work/background.log)"
((failed == 0)) || echo "failed: ${failures[*]}"
echo "x86: $passed passed, $failed failed"
((failed == 0 && passed > 0))
