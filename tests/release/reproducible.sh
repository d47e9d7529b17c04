#!/usr/bin/env bash
# Builds the release files again from a copy of the sources at another path, from clean, and checks
# that they are byte for byte the files in dist/; a signed file with its signature removed.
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

# The file as built: a signed one (a certificate table, data directory entry 4, of nonzero size)
# without its signature.
mkdir "$work/unsigned"
unsigned_of() {
  local size
  size=$(i686-w64-mingw32-objdump -p "$root/dist/$1" | awk '$1 == "Entry" && $2 == "4" { print $4 }')
  [[ -n "$size" ]] || { echo "reproducible: dist/$1 has no certificate table entry" >&2; return 1; }
  if ((16#$size == 0)); then
    cp "$root/dist/$1" "$work/unsigned/$1"
  else
    osslsigncode remove-signature -in "$root/dist/$1" -out "$work/unsigned/$1" >/dev/null
    echo "reproducible: dist/$1 is signed; compared without its signature"
  fi
}

status=0
for file in machinedata.exe pasteline.exe; do
  unsigned_of "$file"
  expected=$(cd "$work/unsigned" && sha256sum "$file")
  rebuilt=$(cd "$copy/build/win32" && sha256sum "$file")
  if [[ "$expected" == "$rebuilt" ]]; then
    echo "reproducible: $expected"
  else
    echo "reproducible: $file differs: dist has [$expected], a clean build at another path gives [$rebuilt]" >&2
    status=1
  fi
done
exit $status
