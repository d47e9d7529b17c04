#!/usr/bin/env bash
# The release budgets: the shipped file's size against a floor program built the same way, and the
# time from launch to a dialog that shows its text, against the same floor, under Wine.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
runs=${BENCH_RUNS:-21}
export BUILD_DIR=$root/build/win64
export WINEPREFIX=$root/build/bench-prefix
source "$root/tests/wine/lib.sh"

program_size=$(stat -c %s "$root/build/win32/machinedata.exe")
floor_size=$(stat -c %s "$root/build/win32/size_floor.exe")
awk -v p="$program_size" -v f="$floor_size" 'BEGIN {
  printf "size: machinedata.exe %d bytes, floor %d bytes, ratio %.2f (budget: at most 102400 bytes)\n", p, f, p / f }'

ensure_prefix
start_private_xvfb || { echo "cannot start Xvfb" >&2; exit 1; }
trap 'stop_wine; stop_private_xvfb' EXIT
# In Wine's own desktop, as the Wine tests run: without a window manager on the Xvfb, every closed
# top-level window waits 2 s for a withdrawal no one confirms, and the times scatter twice as wide.
use_virtual_desktop
"$WINESERVER" -p >/dev/null 2>&1
# One warm-up run each, so that neither pays for the prefix's first start.
"$WINE" "$BUILD_DIR/launch_timer.exe" 1 "$BUILD_DIR/machinedata.exe" "$BUILD_DIR/size_floor.exe" >/dev/null

# The median and the quartiles of program INDEX's times in FILE: "median first third", each
# interpolated between the two nearest runs.
quartiles() {
  awk -v which="$1" '$1 == which { print $2 }' "$2" | sort -n | awk '
    function at(q,  i, low) {
      i = 1 + q * (NR - 1); low = int(i)
      return v[low] + (i - low) * (v[low + 1] - v[low])
    }
    { v[NR] = $1 } END { print at(0.5), at(0.25), at(0.75) }'
}

# Times PROGRAM and REFERENCE, taking turns, $runs runs each, into FILE ("index milliseconds" lines,
# the program's index 0 and the reference's 1); sets program_ms and reference_ms to their medians.
time_pair() {
  "$WINE" "$BUILD_DIR/launch_timer.exe" "$runs" "$BUILD_DIR/$1" "$BUILD_DIR/$2" |
    tr -d '\r' >"$3"
  read -r program_ms _ <<<"$(quartiles 0 "$3")"
  read -r reference_ms _ <<<"$(quartiles 1 "$3")"
}

time_pair machinedata.exe size_floor.exe "$root/build/bench-startup.txt"
read -r _ program_q1 program_q3 <<<"$(quartiles 0 "$root/build/bench-startup.txt")"
read -r _ floor_q1 floor_q3 <<<"$(quartiles 1 "$root/build/bench-startup.txt")"
printf 'start-up runs: machinedata.exe quartiles %.1f-%.1f ms, floor %.1f-%.1f ms\n' \
  "$program_q1" "$program_q3" "$floor_q1" "$floor_q3"
awk -v p="$program_ms" -v f="$reference_ms" -v n="$runs" 'BEGIN {
  printf "start-up: machinedata.exe %.1f ms, floor %.1f ms (medians of %d runs under Wine), ratio %.3f (budget: at most 1.05)\n", p, f, n, p / f }'

# What the program costs beyond the work it must do: against the floor with all of its start-up
# stages (the adapter probe, the facts, the owner window, the styled and decorated dialog).
time_pair machinedata.exe floor_with_required_work.exe "$root/build/bench-work.txt"
awk -v p="$program_ms" -v w="$reference_ms" 'BEGIN {
  printf "start-up against the same work: machinedata.exe %.1f ms, floor with the required work %.1f ms, ratio %.3f\n",
    p, w, p / w }'

# BENCH_STAGES=1: what the stages of the program's start-up cost, each added to the floor and timed
# against it, a pair at a time.
[[ -n "${BENCH_STAGES:-}" ]] || exit 0
for stage in common_controls adapter_probe owner_window dialog_work facts required_work; do
  time_pair "floor_with_$stage.exe" size_floor.exe "$root/build/bench-stage.txt"
  awk -v s="$program_ms" -v f="$reference_ms" -v name="$stage" 'BEGIN {
    printf "start-up stage %s: floor with it %.1f ms, floor %.1f ms, ratio %.3f\n",
      name, s, f, s / f }'
done
