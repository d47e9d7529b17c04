#!/usr/bin/env bash
# The release checks that make release runs on the files it ships, signed or not: each program is
# PE32 with the right subsystem, no time stamp and imports from Windows' own DLLs only;
# machinedata.exe is at most 100 KB, signature included, and carries its resources (read from the
# file under Wine by the Windows test program, build/win64 kit_tests); SHA256SUMS lists the files as
# they are. With SIGN_PKCS12 given the programs must be signed, and with SIGN_CA_FILE given their
# signatures must verify against that CA; without a key they must be unsigned. The licence SDK's zip
# holds exactly its files, its header and README as in the sources; its DLLs import Windows' own
# DLLs only, export the C interface's plain names and are signed or not as the programs are; its
# libraries define those functions, and the static library needs no C++ library.
# Usage: scripts/check-release.sh DIR
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
dist=${1:?usage: scripts/check-release.sh DIR}
size_limit=102400
resource_tests=(DialogTemplates StylingResources IconResource ManifestResource VersionResource)
kit_tests=$root/build/win64/tests/windows/kit_tests.exe

problems=()
problem() {
  problems+=("$1: $2")
}

# The checks that read the file's headers. Prints what was found; records what is wrong.
# check_program NAME SUBSYSTEM IMPORTS [FORMAT [DIR]]: the file DIR/NAME (DIR: the release folder)
# of the objdump FORMAT (pei-i386, PE32, unless given).
check_program() {
  local name=$1 subsystem=$2 imports=$3 format=${4:-pei-i386} file=${5:-$dist}/$1 dump found
  local signature
  [[ -f "$file" ]] || { problem "$name" "missing"; return 0; }
  # The objdump of the format's own toolchain: i686's reads no PE32+ file. It shows the time stamp
  # in local time.
  local objdump=i686-w64-mingw32-objdump
  [[ "$format" != pei-x86-64 ]] || objdump=x86_64-w64-mingw32-objdump
  dump=$(TZ=UTC0 "$objdump" -p "$file" 2>&1) || { problem "$name" "not a PE file"; return 0; }

  found=$(sed -n 's/.*file format //p' <<<"$dump")
  [[ "$found" == "$format" ]] || problem "$name" "file format [$found], not $format"
  found=$(sed -n 's/^Subsystem[[:space:]]*[0-9a-f]*[[:space:]]*(\(.*\))$/\1/p' <<<"$dump")
  [[ "$found" == "$subsystem" ]] || problem "$name" "subsystem [$found], not $subsystem"
  # The file header's; a DLL's export table has a "Time/Date stamp" of its own.
  found=$(sed -n 's/^Time\/Date[[:space:]]*\([A-Z]\)/\1/p' <<<"$dump")
  [[ "$found" == "Thu Jan  1 00:00:00 1970" ]] || problem "$name" "time stamp [$found], not none"
  found=$(awk '/DLL Name:/ { print toupper($3) }' <<<"$dump" | sort | paste -sd ' ')
  [[ "$found" == "$imports" ]] || problem "$name" "imports [$found], not [$imports]"

  # The certificate table is data directory entry 4: its size is 0 in an unsigned file.
  signature=$(awk '$1 == "Entry" && $2 == "4" { print $4 }' <<<"$dump")
  [[ -n "$signature" ]] || { problem "$name" "no certificate table entry"; return 0; }
  if ((16#$signature > 0)); then
    echo "release check: $name: $(stat -c %s "$file") bytes, a signature of $((16#$signature)) bytes"
  else
    echo "release check: $name: $(stat -c %s "$file") bytes, unsigned"
  fi
  if [[ -n "${SIGN_PKCS12:-}" ]]; then
    ((16#$signature > 0)) || problem "$name" "unsigned, although SIGN_PKCS12 is given"
    [[ -z "${SIGN_CA_FILE:-}" ]] || verify_signature "$name" "$file"
  else
    ((16#$signature == 0)) || problem "$name" "signed, although no SIGN_PKCS12 is given"
  fi
}

# verify_signature NAME FILE
verify_signature() {
  local log
  log=$(osslsigncode verify -CAfile "$SIGN_CA_FILE" -in "$2" 2>&1) || {
    tail -n 20 <<<"$log" | sed 's/^/    | /' >&2
    problem "$1" "the signature does not verify against $SIGN_CA_FILE"
    return 0
  }
  echo "release check: $1: the signature verifies against $SIGN_CA_FILE"
}

check_size() {
  local size
  size=$(stat -c %s "$dist/$1") || return 0
  ((size <= size_limit)) || problem "$1" "$size bytes, more than $size_limit"
}

# The resource tests of kit_tests, on the release file loaded as data, in a prefix of their own; one
# check at a time, since they share it. Every test group must have run and passed.
check_resources() {
  local name=$1 log group status=0 windows_path
  [[ -f "$dist/$name" ]] || return 0
  [[ -f "$kit_tests" ]] ||
    { problem "$name" "resources unchecked: no $kit_tests (cmake --build build/win64 --target kit_tests)"; return 0; }
  mkdir -p "$root/build/release-check"
  exec 8>"$root/build/release-check/lock"
  flock 8
  export WINEPREFIX=$root/build/release-check/prefix BUILD_DIR=$root/build/win64
  source "$root/tests/wine/lib.sh"
  ensure_prefix 8>&-
  windows_path=$(realpath "$dist/$name")
  windows_path=Z:${windows_path//\//\\}
  log=$(MACHINEDATA_RESOURCE_FILE=$windows_path \
    MACHINEDATA_MANIFEST_ARCHITECTURE=x86 timeout 300 "$WINE" "$kit_tests" \
    --gtest_filter="$(printf '%s.*:' "${resource_tests[@]}")" 2>&1 8>&-) || status=$?
  stop_wine || true
  exec 8>&-
  for group in "${resource_tests[@]}"; do
    grep -q "^\[ RUN      \] $group\." <<<"$log" || status=1
  done
  if ((status != 0)); then
    grep -v '^\[ *\(RUN\|OK\) *\]' <<<"$log" | tail -30 | sed 's/^/    | /' >&2
    problem "$name" "its resources are not as built (kit_tests: ${resource_tests[*]})"
    return 0
  fi
  echo "release check: $name: resources read from the file: ${resource_tests[*]}"
}

# SHA256SUMS lists both programs, the SDK and every Debian package in the folder (make release
# writes one; a release made without it has none), and matches them.
check_checksums() {
  local listed package
  listed=$(awk '{ print $2 }' "$dist/SHA256SUMS" 2>/dev/null | sort | paste -sd ' ') || true
  [[ " $listed " == *" machinedata.exe "* && " $listed " == *" pasteline.exe "* &&
    " $listed " == *" $sdk_name.zip "* ]] ||
    { problem SHA256SUMS "lists [$listed], not both programs and the SDK"; return 0; }
  for package in "$dist"/*.deb; do
    if [[ -f "$package" && " $listed " != *" ${package##*/} "* ]]; then
      problem SHA256SUMS "does not list ${package##*/}"
    fi
  done
  (cd "$dist" && sha256sum --check --strict --quiet SHA256SUMS) >&2 ||
    problem SHA256SUMS "does not match the files"
}

# The SDK's files, as scripts/package-sdk.sh writes them: exactly these, with one time stamp.
sdk_version=$(sed -n 's/^project(machinedata VERSION \([0-9.]*\) .*/\1/p' "$root/CMakeLists.txt")
sdk_name=machinedata-licence-sdk-$sdk_version
sdk_exports=(machinedata_activate machinedata_check_licence machinedata_check_licence_for_machine
  machinedata_deactivate machinedata_licence_version machinedata_paste_bytes machinedata_paste_text
  machinedata_set_activation_options)
# The bytes of each export's arguments on x86, in the order of sdk_exports.
sdk_argument_bytes=(28 16 24 16 0 8 8 8)
sdk_dll_imports="BCRYPT.DLL IPHLPAPI.DLL KERNEL32.DLL MSVCRT.DLL WINHTTP.DLL"

sdk_expected_files() {
  local folder file
  echo example/check_licence_example.c
  echo include/machinedata_licence.h
  for folder in x86 x64; do
    for file in libmachinedata_licence.a libmachinedata_licence.dll.a machinedata_licence.def \
      machinedata_licence.dll machinedata_licence.lib; do
      echo "$folder/$file"
    done
  done
  # Its README and the document of the format.
  echo README.md
  echo docs/licence-format.md
  [[ ! -d "$root/tools/verifiers" ]] || (cd "$root" && find tools/verifiers -type f)
}

# The names an x86 import library or static library holds for the exports: "_name@bytes".
sdk_symbols() {
  local folder=$1 prefix=$2 i
  for i in "${!sdk_exports[@]}"; do
    if [[ "$folder" == x86 ]]; then
      echo "${prefix}_${sdk_exports[i]}@${sdk_argument_bytes[i]}"
    else
      echo "${prefix}${sdk_exports[i]}"
    fi
  done | sort | paste -sd ' '
}

# One folder's DLL, .def and libraries: what the DLL imports and exports, and what each library
# defines for a caller's linker.
check_sdk_folder() {
  local unpacked=$1 folder=$2 format=$3 found expected library
  check_program "$folder/machinedata_licence.dll" "Windows CUI" "$sdk_dll_imports" "$format" "$unpacked"
  found=$(x86_64-w64-mingw32-objdump -p "$unpacked/$folder/machinedata_licence.dll" |
    sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^[[:space:]]*\[ *[0-9]*\] //p' |
    sort | paste -sd ' ') || true
  [[ "$found" == "${sdk_exports[*]}" ]] ||
    problem "$folder/machinedata_licence.dll" "exports [$found], not [${sdk_exports[*]}]"
  found=$(sed -n 's/^  *\([^ ]*\)$/\1/p' "$unpacked/$folder/machinedata_licence.def" | sort |
    paste -sd ' ')
  expected=$(sdk_symbols "$folder" "" | sed 's/\(^\| \)_/\1/g')
  [[ "$found" == "$expected" ]] ||
    problem "$folder/machinedata_licence.def" "lists [$found], not [$expected]"
  for library in machinedata_licence.lib libmachinedata_licence.dll.a; do
    found=$(llvm-nm "$unpacked/$folder/$library" 2>/dev/null | awk '$2 == "T" || $2 == "I" { print $3 }' |
      grep '^__imp_' | sort -u | paste -sd ' ') || true
    expected=$(sdk_symbols "$folder" __imp_)
    [[ "$found" == "$expected" ]] || problem "$folder/$library" "imports [$found], not [$expected]"
  done
  found=$(llvm-nm "$unpacked/$folder/libmachinedata_licence.a" 2>/dev/null |
    awk '$2 == "T" { print $3 }' | grep '^_*machinedata_' | sort -u | paste -sd ' ') || true
  expected=$(sdk_symbols "$folder" "")
  [[ "$found" == "$expected" ]] ||
    problem "$folder/libmachinedata_licence.a" "defines [$found], not [$expected]"
  # What it leaves to the program's linker: Windows' and the C library's functions, never a C++
  # name (mangled _Z...) that only libstdc++ would define.
  found=$(llvm-nm "$unpacked/$folder/libmachinedata_licence.a" 2>/dev/null |
    awk '$1 == "U" { undefined[$2] = 1 } $2 ~ /^[TDBR]$/ { defined[$3] = 1 }
      END { for (name in undefined) if (!(name in defined) && name ~ /^_*Z/) print name }' |
    sort | paste -sd ' ') || true
  [[ -z "$found" ]] ||
    problem "$folder/libmachinedata_licence.a" "needs the C++ library: [$found]"
}

check_sdk() {
  local zip=$dist/$sdk_name.zip unpacked found stamps
  [[ -f "$zip" ]] || { problem "$sdk_name.zip" "missing"; return 0; }
  found=$(zipinfo -1 "$zip" | paste -sd ' ')
  [[ "$found" == "$(sdk_expected_files | sed "s|^|$sdk_name/|" | LC_ALL=C sort | paste -sd ' ')" ]] ||
    problem "$sdk_name.zip" "holds [$found]"
  stamps=$(TZ=UTC0 zipinfo -T "$zip" | awk '/^-/ { print $7 }' | sort -u | paste -sd ' ')
  [[ "$stamps" == 20000101.000000 ]] || problem "$sdk_name.zip" "time stamps [$stamps]"
  unpacked=$(mktemp -d /tmp/machinedata-sdk-check.XXXXXX)
  unzip -q "$zip" -d "$unpacked"
  unpacked=$unpacked/$sdk_name
  cmp -s "$unpacked/include/machinedata_licence.h" "$root/src/licence/machinedata_licence.h" ||
    problem "$sdk_name.zip" "its header is not src/licence/machinedata_licence.h"
  cmp -s "$unpacked/README.md" "$root/packaging/sdk/README.md" ||
    problem "$sdk_name.zip" "its README is not packaging/sdk/README.md"
  check_sdk_folder "$unpacked" x86 pei-i386
  check_sdk_folder "$unpacked" x64 pei-x86-64
  rm -rf "${unpacked%/*}"
}

check_program machinedata.exe "Windows GUI" \
  "ADVAPI32.DLL COMCTL32.DLL GDI32.DLL IPHLPAPI.DLL KERNEL32.DLL MSVCRT.DLL USER32.DLL"
check_size machinedata.exe
check_resources machinedata.exe
check_program pasteline.exe "Windows CUI" "ADVAPI32.DLL BCRYPT.DLL IPHLPAPI.DLL KERNEL32.DLL MSVCRT.DLL"
check_sdk
check_checksums

if ((${#problems[@]} > 0)); then
  printf 'release check failed: %s\n' "${problems[@]}" >&2
  exit 1
fi
echo "release check: passed ($([[ -n "${SIGN_PKCS12:-}" ]] && echo signed || echo unsigned))"
