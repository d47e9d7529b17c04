#!/bin/bash
# The systemd unit's sandbox: systemd-analyze's offline security rating of the shipped unit is at
# most 2.0 (0 is the safest, 10 the most exposed). Usage: unit_exposure.sh UNIT-FILE
set -euo pipefail

unit=${1:?usage: unit_exposure.sh UNIT-FILE}
limit=2.0
report=$(systemd-analyze security --offline=true "$unit" 2>&1)
figure=$(sed -n 's/.*Overall exposure level for [^:]*: \([0-9][0-9.]*\).*/\1/p' <<<"$report")
if [[ -z "$figure" ]]; then
  echo "no rating in systemd-analyze's report:" >&2
  echo "$report" >&2
  exit 1
fi
if awk -v figure="$figure" -v limit="$limit" 'BEGIN { exit !(figure > limit) }'; then
  echo "exposure $figure, above $limit; what counts against it:" >&2
  grep '✗' <<<"$report" >&2 || true
  exit 1
fi
echo "exposure $figure (at most $limit)"
