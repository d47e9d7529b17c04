#!/usr/bin/env bash
# Writes DIR/machinedata-licence-sdk-VERSION.zip (make release), what a vendor links the licence
# check with: the header; for x86 (the win32 build) and x64 (the win64 build) machinedata_licence.dll,
# signed like the programs when a key is given (scripts/sign-release.sh), its .def, its import
# libraries for Microsoft's linker and for mingw, and the static library; the C example; its own
# README (packaging/sdk/README.md: enough alone, the link commands a test runs from it), the
# licence format (docs/licence-format.md, which names only files in the zip) and tools/verifiers/
# when the sources have it. The
# zip is reproducible: its files in one order, one time stamp (2000-01-01 00:00 UTC), fixed modes,
# no extra fields.
# Usage: scripts/package-sdk.sh DIR
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
dist=$(realpath "${1:?usage: scripts/package-sdk.sh DIR}")
version=$(sed -n 's/^project(machinedata VERSION \([0-9.]*\) .*/\1/p' "$root/CMakeLists.txt")
[[ -n "$version" ]] || { echo "sdk: no version in CMakeLists.txt" >&2; exit 1; }
name=machinedata-licence-sdk-$version
library_files=(machinedata_licence.dll machinedata_licence.def machinedata_licence.lib
  libmachinedata_licence.dll.a libmachinedata_licence.a)
documents=(docs/licence-format.md)

work=$(mktemp -d /tmp/machinedata-sdk.XXXXXX)
trap 'rm -rf "$work"' EXIT
sdk=$work/$name
mkdir -p "$sdk/include" "$sdk/example"
cp "$root/src/licence/machinedata_licence.h" "$sdk/include/"
cp "$root/packaging/sdk/README.md" "$sdk/"
cp "$root/tests/licence/windows/check_licence_example.c" "$sdk/example/"
for folder_and_preset in x86:win32 x64:win64; do
  folder=${folder_and_preset%%:*}
  mkdir -p "$sdk/$folder"
  for file in "${library_files[@]}"; do
    [[ -f "$root/build/${folder_and_preset#*:}/$file" ]] ||
      { echo "sdk: no build/${folder_and_preset#*:}/$file" >&2; exit 1; }
    cp "$root/build/${folder_and_preset#*:}/$file" "$sdk/$folder/"
  done
done
mkdir -p "$sdk/docs"
for document in "${documents[@]}"; do
  [[ -f "$root/$document" ]] || { echo "sdk: no $document" >&2; exit 1; }
  cp "$root/$document" "$sdk/docs/"
done
[[ ! -d "$root/tools/verifiers" ]] ||
  { mkdir -p "$sdk/tools/verifiers" && cp -R "$root/tools/verifiers/." "$sdk/tools/verifiers/"; }

"$root/scripts/sign-release.sh" "$sdk" x86/machinedata_licence.dll x64/machinedata_licence.dll

find "$sdk" -type d -exec chmod 755 {} +
find "$sdk" -type f -exec chmod 644 {} +
find "$sdk" -exec touch -h -d '2000-01-01 00:00:00 UTC' {} +
rm -f "$dist/$name.zip"
(cd "$work" && find "$name" -type f | LC_ALL=C sort |
  TZ=UTC0 zip -X -D -q -@ "$dist/$name.zip")
echo "sdk: $dist/$name.zip, $(stat -c %s "$dist/$name.zip") bytes"
