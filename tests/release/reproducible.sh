#!/usr/bin/env bash
# Builds the release files again from a copy of the sources at another path, from clean, and checks
# that they are byte for byte the files in dist/.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
[[ -f "$root/dist/SHA256SUMS" ]] || { echo "reproducible: no dist/SHA256SUMS; run make release" >&2; exit 1; }

work=$(mktemp -d /tmp/machinedata-rebuild.XXXXXX)
trap 'rm -rf "$work"' EXIT
copy=$work/another/source/path
mkdir -p "$copy"
(cd "$root" && git ls-files -z --cached --others --exclude-standard |
  xargs -0 tar -cf - --ignore-failed-read 2>/dev/null) | tar -xf - -C "$copy"

(cd "$copy" && cmake --preset win32 >/dev/null && cmake --build build/win32 -j"${JOBS:-2}" \
  --target machinedata pasteline >/dev/null)

status=0
for file in machinedata.exe pasteline.exe; do
  expected=$(cd "$root/dist" && sha256sum "$file")
  rebuilt=$(cd "$copy/build/win32" && sha256sum "$file")
  if [[ "$expected" == "$rebuilt" ]]; then
    echo "reproducible: $expected"
  else
    echo "reproducible: $file differs: dist has [$expected], a clean build at another path gives [$rebuilt]" >&2
    status=1
  fi
done
exit $status
