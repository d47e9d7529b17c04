#!/bin/bash
# The systemd unit's sandbox: systemd-analyze's offline security rating of the shipped unit is at
# most 2.0 (0 is the safest, 10 the most exposed). With a drop-in, the unit is rated with the
# drop-in applied, the drop-in must allow the address of the database its store names, and the
# document that tells the operator about it (docs/operations.md) must show the drop-in as it is.
# Usage: unit_exposure.sh UNIT-FILE [DROP-IN DOCUMENT]
set -euo pipefail

unit=${1:?usage: unit_exposure.sh UNIT-FILE [DROP-IN DOCUMENT]}
drop_in=${2:-}
document=${3:-}
limit=2.0

if [[ -n "$drop_in" ]]; then
  [[ -f "$document" ]] || { echo "no document that shows the drop-in: [$document]" >&2; exit 1; }
  root=$(mktemp -d)
  trap 'rm -rf "$root"' EXIT
  name=$(basename "$unit")
  mkdir -p "$root/etc/systemd/system/$name.d"
  cp "$unit" "$root/etc/systemd/system/$name"
  cp "$drop_in" "$root/etc/systemd/system/$name.d/$(basename "$drop_in")"
  report=$(systemd-analyze security --offline=true --root="$root" "$name" 2>&1)

  store_host=$(sed -n 's|^ExecStart=.*--store postgresql://[^@]*@\([^:/?]*\).*|\1|p' "$drop_in")
  [[ -n "$store_host" ]] || { echo "the drop-in's ExecStart names no postgresql:// store" >&2; exit 1; }
  allowed=$(sed -n 's/^IPAddressAllow=//p' "$drop_in" | tr ' ' '\n')
  if ! grep -qxF "$store_host" <<<"$allowed"; then
    echo "the drop-in's store is on $store_host, which its IPAddressAllow= lines do not allow" >&2
    exit 1
  fi
  while IFS= read -r line; do
    indented="    $line"
    [[ -z "$line" ]] && continue
    grep -qxF -- "$indented" "$document" || { echo "$document does not show: $line" >&2; exit 1; }
  done <"$drop_in"
else
  report=$(systemd-analyze security --offline=true "$unit" 2>&1)
fi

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
