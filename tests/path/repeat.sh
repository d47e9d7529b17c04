#!/usr/bin/env bash
# The path suite N times in a row (default 10), stopping at the first run that fails: how steady the
# suite is. Each run's output goes to build/path-runs/run-K.log; prints a line a run and the total.
# repeat.sh [N] [FILTER] [PREFIX]: FILTER and PREFIX as run.sh takes them.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
runs=${1:-10}
logs=$root/build/path-runs
rm -rf "$logs"
mkdir -p "$logs"
for run in $(seq "$runs"); do
  start=$(date +%s)
  status=0
  "$here/run.sh" "${2:-}" "${3:-}" >"$logs/run-$run.log" 2>&1 || status=$?
  summary=$(grep '^path: [0-9]* passed' "$logs/run-$run.log" || echo "path: no summary")
  echo "run $run: $summary in $(($(date +%s) - start)) s"
  if ((status != 0)); then
    grep -A40 '^FAIL' "$logs/run-$run.log" | head -80
    echo "repeat: run $run of $runs failed (log: build/path-runs/run-$run.log)"
    exit 1
  fi
done
echo "repeat: $runs runs in a row passed"
