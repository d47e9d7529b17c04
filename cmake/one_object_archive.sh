#!/usr/bin/env bash
# Writes the static library libmachinedata_licence.a as one object: the C interface's objects,
# those they need from the project's libraries and zlib, and the few C++ runtime pieces they call
# (no_exceptions_win32.cpp: operator new and delete, the library's throw helpers, all ending the
# program), linked together by `ld -r`. Every symbol but the exports is then made local, so a
# program linked from C needs Windows' libraries alone, and a C++ program's own runtime, zlib or
# operator new never meets ours. Symbols still undefined in the object (Windows' functions, the C
# library's, and inline functions whose copies `ld -r` merged) stay global for the final link.
# Usage: one_object_archive.sh LD NM OBJCOPY AR OUTPUT EXPORTS RUNTIME_OBJECT LIBRARY...
set -euo pipefail

ld=$1 nm=$2 objcopy=$3 ar=$4 output=$5 exports=$6 runtime_object=$7
shift 7
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

undefined_options=()
for symbol in $exports; do undefined_options+=(-u "$symbol"); done
"$ld" -r -o "$work/linked.o" "${undefined_options[@]}" "$runtime_object" \
  --start-group "$@" --end-group
{
  tr ' ' '\n' <<<"$exports"
  "$nm" "$work/linked.o" | awk '$1 == "U" { print $2 }'
} | sort -u >"$work/global-symbols"
"$objcopy" --keep-global-symbols="$work/global-symbols" "$work/linked.o" \
  "$work/machinedata_licence.o"
rm -f "$output"
"$ar" rcsD "$output" "$work/machinedata_licence.o"
