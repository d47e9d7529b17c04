#!/usr/bin/env bash
# Builds the release files again from a copy of the sources at another path, from clean, and checks
# that they are byte for byte the files in dist/; a signed file with its signature removed. The
# licence SDK's zip likewise: the same bytes when its DLLs are unsigned, else the same files, its
# DLLs without their signatures.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
[[ -f "$root/dist/SHA256SUMS" ]] || { echo "reproducible: no dist/SHA256SUMS; run make release" >&2; exit 1; }

work=$(mktemp -d /tmp/machinedata-rebuild.XXXXXX)
trap 'rm -rf "$work"' EXIT
copy=$work/another/source/path
mkdir -p "$copy"
(cd "$root" && git ls-files -z --cached --others --exclude-standard |
  xargs -0 tar -cf - --ignore-failed-read 2>/dev/null) | tar -xf - -C "$copy"

sdk_targets=(machinedata_licence_dll machinedata_licence_static)
(cd "$copy" && cmake --preset win32 >/dev/null && cmake --build build/win32 -j"${JOBS:-2}" \
  --target machinedata pasteline "${sdk_targets[@]}" >/dev/null)
(cd "$copy" && cmake --preset win64 -DBUILD_TESTING=OFF >/dev/null &&
  cmake --build build/win64 -j"${JOBS:-2}" --target "${sdk_targets[@]}" >/dev/null)
mkdir "$work/sdk"
env -u SIGN_PKCS12 -u SIGN_PASSWORD_FILE "$copy/scripts/package-sdk.sh" "$work/sdk" >/dev/null

# The file as built: a signed one (a certificate table, data directory entry 4, of nonzero size)
# without its signature. unsigned_of FILE [FROM]: $work/unsigned/FILE from FROM/FILE (dist/).
mkdir "$work/unsigned"
unsigned_of() {
  local from=${2:-$root/dist} size
  mkdir -p "$(dirname "$work/unsigned/$1")"
  size=$(x86_64-w64-mingw32-objdump -p "$from/$1" | awk '$1 == "Entry" && $2 == "4" { print $4 }')
  [[ -n "$size" ]] || { echo "reproducible: $1 has no certificate table entry" >&2; return 1; }
  if ((16#$size == 0)); then
    cp "$from/$1" "$work/unsigned/$1"
  else
    osslsigncode remove-signature -in "$from/$1" -out "$work/unsigned/$1" >/dev/null
    echo "reproducible: $1 is signed; compared without its signature"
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
# The SDK: its zip's files, the DLLs without their signatures; and, when nothing was removed, the
# zip's own bytes.
sdk_zip=$(cd "$work/sdk" && ls machinedata-licence-sdk-*.zip)
[[ -f "$root/dist/$sdk_zip" ]] || { echo "reproducible: no dist/$sdk_zip" >&2; exit 1; }
mkdir "$work/dist-sdk" "$work/rebuilt-sdk"
unzip -q "$root/dist/$sdk_zip" -d "$work/dist-sdk"
unzip -q "$work/sdk/$sdk_zip" -d "$work/rebuilt-sdk"
signed=0
while IFS= read -r file; do
  if [[ "$file" == *.dll ]]; then
    [[ -z "$(unsigned_of "$file" "$work/dist-sdk")" ]] || signed=1
    expected=$(cd "$work/unsigned" && sha256sum "$file")
  else
    expected=$(cd "$work/dist-sdk" && sha256sum "$file")
  fi
  rebuilt=$(cd "$work/rebuilt-sdk" && sha256sum "$file" 2>/dev/null) || rebuilt="none"
  if [[ "$expected" != "$rebuilt" ]]; then
    echo "reproducible: $sdk_zip: $file differs: dist has [$expected], a clean build gives [$rebuilt]" >&2
    status=1
  fi
done < <(cd "$work/dist-sdk" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
[[ "$(cd "$work/dist-sdk" && find . -type f | LC_ALL=C sort)" == \
  "$(cd "$work/rebuilt-sdk" && find . -type f | LC_ALL=C sort)" ]] ||
  { echo "reproducible: $sdk_zip: a clean build gives other files" >&2; status=1; }
if ((signed)); then
  echo "reproducible: $sdk_zip: its files the same, the DLLs without their signatures"
elif cmp -s "$root/dist/$sdk_zip" "$work/sdk/$sdk_zip"; then
  echo "reproducible: $(cd "$root/dist" && sha256sum "$sdk_zip")"
else
  echo "reproducible: $sdk_zip differs from the one a clean build at another path gives" >&2
  status=1
fi
exit $status
