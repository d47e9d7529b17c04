#!/usr/bin/env bash
# Signing and checking the release, with a throwaway code-signing chain that openssl makes here in a
# private folder: releases made as make release makes them (scripts/sign-release.sh, SHA256SUMS,
# scripts/check-release.sh) from the built programs, with and without a key, and with the faults the
# release check is there to catch. Leaves the signed machinedata.exe in build/signed-release/ for the
# 32-bit run (make test).
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
export BUILD_DIR=$root/build/win64
source "$root/tests/wine/lib.sh"
unset SIGN_PKCS12 SIGN_PASSWORD_FILE SIGN_NAME SIGN_URL SIGN_TIMESTAMP_URL SIGN_CA_FILE

built=$root/build/win32
programs=(machinedata.exe pasteline.exe)
# The licence SDK's DLLs, by their folder in its zip and the build they come from.
sdk_dlls=(x86/machinedata_licence.dll x64/machinedata_licence.dll)
sdk_built=("$built/machinedata_licence.dll" "$root/build/win64/machinedata_licence.dll")
sdk_zip=machinedata-licence-sdk-$(sed -nE 's/^project.machinedata VERSION ([0-9.]+) .*/\1/p' \
  "$root/CMakeLists.txt").zip
size_limit=102400
for program in "${programs[@]/#/$built/}" "${sdk_built[@]}"; do
  [[ -f "$program" ]] || { echo "signing: no $program (make release)" >&2; exit 1; }
done
osslsigncode=$(command -v osslsigncode) || { echo "signing: osslsigncode is not installed" >&2; exit 1; }

umask 077
keys=$(mktemp -d /tmp/machinedata-signing.XXXXXX)
chmod 700 "$keys"
trap 'rm -rf "$keys"' EXIT

# A CA (self-signed) or a code-signing certificate it issued: NAME.key, NAME.pem.
# make_certificate NAME SUBJECT [ISSUER [EXTRA-EXTENSION]]
make_certificate() {
  local name=$1 subject=$2 issuer=${3:-} extra=${4:-}
  if [[ -z "$issuer" ]]; then
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "$subject" \
      -keyout "$keys/$name.key" -out "$keys/$name.pem" \
      -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
    return
  fi
  openssl req -newkey rsa:2048 -nodes -subj "$subject" -keyout "$keys/$name.key" \
    -out "$keys/$name.csr" 2>/dev/null
  {
    echo basicConstraints=CA:FALSE
    echo keyUsage=critical,digitalSignature
    echo extendedKeyUsage=codeSigning
    [[ -z "$extra" ]] || echo "$extra"
  } >"$keys/$name.ext"
  openssl x509 -req -days 2 -in "$keys/$name.csr" -CA "$keys/$issuer.pem" -CAkey "$keys/$issuer.key" \
    -CAcreateserial -extfile "$keys/$name.ext" -out "$keys/$name.pem" 2>/dev/null
}

# The vendor's key and its chain in NAME.p12, under the password in the file password.
make_pkcs12() {
  openssl pkcs12 -export -inkey "$keys/$1.key" -in "$keys/$1.pem" -certfile "$keys/ca.pem" \
    -passout "file:$keys/password" -out "$keys/$1.p12"
}

openssl rand -base64 24 >"$keys/password"
make_certificate ca "/CN=Throwaway Test CA"
make_certificate other-ca "/CN=Another Throwaway CA"
make_certificate vendor "/CN=Throwaway Vendor" ca
make_pkcs12 vendor

# Every osslsigncode run is recorded, with its arguments and environment, before it runs.
mkdir "$keys/bin"
cat >"$keys/bin/osslsigncode" <<WRAPPER
#!/usr/bin/env bash
set -euo pipefail
{ printf 'args:'; printf ' %s' "\$@"; echo; env | sed 's/^/env: /'; } >>"$keys/osslsigncode.calls"
exec "$osslsigncode" "\$@"
WRAPPER
chmod +x "$keys/bin/osslsigncode"
export PATH=$keys/bin:$PATH

# A release as make release makes it, in DIR: the built programs and the SDK's zip, signed when the
# environment given after DIR holds a key, then listed in SHA256SUMS. Prints what signing said.
make_release() {
  local dir=$1
  shift
  mkdir -p "$dir"
  cp "$built/machinedata.exe" "$built/pasteline.exe" "$dir/"
  env "$@" "$root/scripts/sign-release.sh" "$dir" || return 1
  env "$@" "$root/scripts/package-sdk.sh" "$dir" | grep -v '^sdk: ' || return 1
  write_checksums "$dir"
}

write_checksums() {
  (cd "$1" && sha256sum machinedata.exe pasteline.exe "$sdk_zip" >SHA256SUMS)
}

# The SDK's zip of release DIR unpacked into DIR/sdk; prints the folder its files are in.
unpack_sdk() {
  rm -rf "$1/sdk"
  unzip -q "$1/$sdk_zip" -d "$1/sdk"
  echo "$1/sdk/${sdk_zip%.zip}"
}

vendor_key=(SIGN_PKCS12="$keys/vendor.p12" SIGN_PASSWORD_FILE="$keys/password")

# Runs the release check on DIR with the environment after it; it must fail and name each of the
# problems given on standard input, one a line.
expect_check_to_fail() {
  local dir=$1 output problem
  shift
  if output=$(env "$@" "$root/scripts/check-release.sh" "$dir" 2>&1); then
    echo "$output"
    fail "the release check passed $dir"
  fi
  while IFS= read -r problem; do
    expect_contains "$output" "release check failed: $problem" "release check of $dir"
  done
}

pe_header() {
  od -An -tu4 -j 60 -N 4 "$1" | tr -d ' '
}

write_bytes() {
  printf '%b' "$3" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}

# The offset of the first TEXT in FILE.
offset_of() {
  local offset
  offset=$(grep -obaF "$2" "$1" | head -n 1 | cut -d: -f1)
  [[ -n "$offset" ]] || fail "no [$2] in $1"
  echo "$offset"
}

flip_byte() {
  local value
  value=$(od -An -tu1 -j "$2" -N 1 "$1" | tr -d ' ')
  write_bytes "$1" "$2" "\\$(printf '%03o' $((value ^ 0xff)))"
}

test_a_release_without_a_key_is_unsigned_as_built_and_passes_every_check() {
  local said output program sdk i
  said=$(make_release "$keys/unsigned")
  echo "$said"
  expect_eq "$(wc -l <<<"$said")" 2 "lines that signing printed (the programs, the SDK's DLLs)"
  expect_contains "$said" unsigned "what signing printed"
  for program in "${programs[@]}"; do
    cmp "$built/$program" "$keys/unsigned/$program" || fail "$program is not the file as built"
  done
  sdk=$(unpack_sdk "$keys/unsigned")
  for i in "${!sdk_dlls[@]}"; do
    cmp "${sdk_built[i]}" "$sdk/${sdk_dlls[i]}" || fail "${sdk_dlls[i]} is not the file as built"
  done
  output=$("$root/scripts/check-release.sh" "$keys/unsigned")
  echo "$output"
  expect_eq "$(tail -n 1 <<<"$output")" "release check: passed (unsigned)" "release check"
}

test_a_signed_release_verifies_against_the_ca_and_gives_back_the_unsigned_files() {
  local said verified program sdk i
  make_release "$keys/signed" "${vendor_key[@]}" SIGN_NAME="Machine data" \
    SIGN_URL=https://vendor.example/machinedata
  sdk=$(unpack_sdk "$keys/signed")
  for i in "${!sdk_dlls[@]}"; do
    verified=$(osslsigncode verify -CAfile "$keys/ca.pem" -in "$sdk/${sdk_dlls[i]}")
    expect_contains "$verified" "Signature verification: ok" "${sdk_dlls[i]} verified"
    expect_contains "$verified" "Subject: /CN=Throwaway Vendor" "${sdk_dlls[i]} signer"
    osslsigncode remove-signature -in "$sdk/${sdk_dlls[i]}" -out "$keys/dll-$i.removed" >/dev/null
    cmp "${sdk_built[i]}" "$keys/dll-$i.removed" ||
      fail "${sdk_dlls[i]} without its signature is not the unsigned file"
  done
  for program in "${programs[@]}"; do
    verified=$(osslsigncode verify -CAfile "$keys/ca.pem" -in "$keys/signed/$program")
    expect_contains "$verified" "Signature verification: ok" "$program verified"
    expect_contains "$verified" "Subject: /CN=Throwaway Vendor" "$program signer"
    expect_contains "$verified" "Message digest algorithm  : SHA256" "$program digest"
    expect_contains "$verified" "Text description: Machine data" "$program description"
    expect_contains "$verified" "URL description: https://vendor.example/machinedata" "$program URL"
    osslsigncode remove-signature -in "$keys/signed/$program" -out "$keys/$program.removed" >/dev/null
    cmp "$built/$program" "$keys/$program.removed" ||
      fail "$program without its signature is not the unsigned file"
    expect_eq "$(grep -F " $program" "$keys/signed/SHA256SUMS" | cut -d' ' -f1)" \
      "$(sha256sum <"$keys/signed/$program" | cut -d' ' -f1)" "SHA256SUMS for the signed $program"
  done
}

test_signing_reads_the_password_from_its_file_only_and_asks_no_time_stamp_server() {
  expect_eq "$(grep -c '^args: sign ' "$keys/osslsigncode.calls")" 4 \
    "osslsigncode sign runs (the programs, the SDK's DLLs)"
  ! grep -qF -f "$keys/password" "$keys/osslsigncode.calls" ||
    fail "the password was on an osslsigncode command line or in its environment"
  ! grep -q '^args: sign .* -t\(s\)\? ' "$keys/osslsigncode.calls" ||
    fail "a time-stamp server was asked although no SIGN_TIMESTAMP_URL was given"
}

test_a_time_stamp_server_is_asked_when_given() {
  rm -f "$keys/osslsigncode.calls"
  # Nothing answers on the discard port: the server is asked, and signing fails.
  if make_release "$keys/no-server" "${vendor_key[@]}" SIGN_TIMESTAMP_URL=http://127.0.0.1:9/; then
    fail "signing passed without its time-stamp server"
  fi
  grep -q '^args: sign .* -ts http://127.0.0.1:9/ ' "$keys/osslsigncode.calls" ||
    fail "osslsigncode was not given the time-stamp server"
}

test_a_failed_signing_leaves_every_file_unsigned() {
  local dir=$keys/half-signed
  mkdir "$dir"
  cp "$built/machinedata.exe" "$dir/"
  echo "not a program" >"$dir/pasteline.exe"
  if env "${vendor_key[@]}" "$root/scripts/sign-release.sh" "$dir"; then
    fail "signing passed with a pasteline.exe that is not a program"
  fi
  cmp "$built/machinedata.exe" "$dir/machinedata.exe" || fail "machinedata.exe was signed"
}

test_the_release_check_verifies_against_the_vendors_ca_and_refuses_a_changed_byte() {
  local output
  output=$(env "${vendor_key[@]}" SIGN_CA_FILE="$keys/ca.pem" "$root/scripts/check-release.sh" \
    "$keys/signed")
  echo "$output"
  expect_eq "$(tail -n 1 <<<"$output")" "release check: passed (signed)" "release check"
  expect_eq "$(grep -c 'the signature verifies against' <<<"$output")" 4 \
    "signatures verified (the programs, the SDK's DLLs)"

  expect_check_to_fail "$keys/signed" "${vendor_key[@]}" SIGN_CA_FILE="$keys/other-ca.pem" <<PROBLEMS
machinedata.exe: the signature does not verify against $keys/other-ca.pem
pasteline.exe: the signature does not verify against $keys/other-ca.pem
x86/machinedata_licence.dll: the signature does not verify against $keys/other-ca.pem
x64/machinedata_licence.dll: the signature does not verify against $keys/other-ca.pem
PROBLEMS

  cp -r "$keys/signed" "$keys/flipped"
  flip_byte "$keys/flipped/machinedata.exe" $(($(stat -c %s "$built/machinedata.exe") / 2))
  write_checksums "$keys/flipped"
  if osslsigncode verify -CAfile "$keys/ca.pem" -in "$keys/flipped/machinedata.exe" >/dev/null 2>&1; then
    fail "a file with a flipped byte verifies"
  fi
  expect_check_to_fail "$keys/flipped" "${vendor_key[@]}" SIGN_CA_FILE="$keys/ca.pem" <<PROBLEMS
machinedata.exe: the signature does not verify against $keys/ca.pem
PROBLEMS
}

test_the_release_check_counts_the_signature_in_the_size_and_wants_signed_files_when_a_key_is_given() {
  # A certificate padded with a comment as long as the room the unsigned program leaves.
  local room
  room=$((size_limit - $(stat -c %s "$built/machinedata.exe")))
  ((room > 0)) || fail "the unsigned program already has no room"
  make_certificate padded "/CN=Throwaway Vendor With A Long Chain" ca \
    "nsComment=$(head -c "$room" /dev/zero | tr '\0' x)"
  make_pkcs12 padded
  make_release "$keys/padded" SIGN_PKCS12="$keys/padded.p12" SIGN_PASSWORD_FILE="$keys/password" \
    >/dev/null
  expect_check_to_fail "$keys/padded" SIGN_PKCS12="$keys/padded.p12" <<PROBLEMS
machinedata.exe: $(stat -c %s "$keys/padded/machinedata.exe") bytes, more than $size_limit
PROBLEMS

  expect_check_to_fail "$keys/unsigned" "${vendor_key[@]}" <<PROBLEMS
machinedata.exe: unsigned, although SIGN_PKCS12 is given
pasteline.exe: unsigned, although SIGN_PKCS12 is given
x86/machinedata_licence.dll: unsigned, although SIGN_PKCS12 is given
x64/machinedata_licence.dll: unsigned, although SIGN_PKCS12 is given
PROBLEMS
  expect_check_to_fail "$keys/signed" <<PROBLEMS
machinedata.exe: signed, although no SIGN_PKCS12 is given
pasteline.exe: signed, although no SIGN_PKCS12 is given
x86/machinedata_licence.dll: signed, although no SIGN_PKCS12 is given
x64/machinedata_licence.dll: signed, although no SIGN_PKCS12 is given
PROBLEMS
}

# Each fault planted in a copy of the unsigned release, after its SHA256SUMS was written.
test_the_release_check_refuses_files_not_as_built() {
  local headers=$keys/bad-headers resources=$keys/bad-resources program pe offset
  cp -r "$keys/unsigned" "$headers"
  program=$headers/machinedata.exe
  pe=$(pe_header "$program")
  write_bytes "$program" $((pe + 8)) '\001'    # the time stamp
  write_bytes "$program" $((pe + 92)) '\003'   # the subsystem: console
  offset=$(offset_of "$program" USER32.dll)
  write_bytes "$program" $((offset + 4)) 99
  program=$headers/pasteline.exe
  write_bytes "$program" $(($(pe_header "$program") + 4)) '\144\206' # the machine: x86-64
  expect_check_to_fail "$headers" <<'PROBLEMS'
machinedata.exe: time stamp [Thu Jan  1 00:00:01 1970], not none
machinedata.exe: subsystem [Windows CUI], not Windows GUI
machinedata.exe: imports [ADVAPI32.DLL COMCTL32.DLL GDI32.DLL IPHLPAPI.DLL KERNEL32.DLL MSVCRT.DLL USER99.DLL], not [ADVAPI32.DLL COMCTL32.DLL GDI32.DLL IPHLPAPI.DLL KERNEL32.DLL MSVCRT.DLL USER32.DLL]
pasteline.exe: not a PE file
SHA256SUMS: does not match the files
PROBLEMS

  cp -r "$keys/unsigned" "$resources"
  program=$resources/machinedata.exe
  offset=$(offset_of "$program" 'processorArchitecture="x86"')
  write_bytes "$program" $((offset + 24)) 64
  write_checksums "$resources"
  expect_check_to_fail "$resources" <<'PROBLEMS'
machinedata.exe: its resources are not as built
PROBLEMS
}

# Each fault planted in the SDK's files of a copy of the unsigned release, zipped again as
# scripts/package-sdk.sh zips them, and listed in its SHA256SUMS.
test_the_release_check_refuses_an_sdk_not_as_built() {
  local dir=$keys/bad-sdk sdk offset
  cp -r "$keys/unsigned" "$dir"
  sdk=$(unpack_sdk "$dir")
  offset=$(offset_of "$sdk/x86/machinedata_licence.dll" IPHLPAPI.DLL)
  write_bytes "$sdk/x86/machinedata_licence.dll" $((offset + 11)) X
  offset=$(offset_of "$sdk/x64/machinedata_licence.dll" machinedata_paste_text)
  write_bytes "$sdk/x64/machinedata_licence.dll" $((offset + 21)) x
  rm "$sdk/x64/machinedata_licence.lib"
  printf '/* changed */\n' >>"$sdk/include/machinedata_licence.h"
  printf 'changed\n' >>"$sdk/README.md"
  find "$sdk" -exec touch -h -d '2000-01-01 00:00:00 UTC' {} +
  rm "$dir/$sdk_zip"
  (cd "$dir/sdk" && find "${sdk_zip%.zip}" -type f | LC_ALL=C sort |
    TZ=UTC0 zip -X -D -q -@ "$dir/$sdk_zip")
  write_checksums "$dir"
  local zip_name=${sdk_zip%.zip}
  expect_check_to_fail "$dir" <<PROBLEMS
x86/machinedata_licence.dll: imports [BCRYPT.DLL IPHLPAPI.DLX KERNEL32.DLL MSVCRT.DLL WINHTTP.DLL], not [BCRYPT.DLL IPHLPAPI.DLL KERNEL32.DLL MSVCRT.DLL WINHTTP.DLL]
x64/machinedata_licence.dll: exports [machinedata_activate machinedata_check_licence machinedata_check_licence_for_machine machinedata_deactivate machinedata_licence_version machinedata_paste_bytes machinedata_paste_texx machinedata_set_activation_options], not [machinedata_activate machinedata_check_licence machinedata_check_licence_for_machine machinedata_deactivate machinedata_licence_version machinedata_paste_bytes machinedata_paste_text machinedata_set_activation_options]
x64/machinedata_licence.lib: imports [], not
$sdk_zip: holds [$zip_name/README.md $zip_name/docs/licence-format.md $zip_name/example/check_licence_example.c $zip_name/include/machinedata_licence.h
$sdk_zip: its header is not src/licence/machinedata_licence.h
$sdk_zip: its README is not packaging/sdk/README.md
PROBLEMS
}

# In this order: the later tests use the releases and the record of the earlier ones.
tests=(
  test_a_release_without_a_key_is_unsigned_as_built_and_passes_every_check
  test_a_signed_release_verifies_against_the_ca_and_gives_back_the_unsigned_files
  test_signing_reads_the_password_from_its_file_only_and_asks_no_time_stamp_server
  test_a_time_stamp_server_is_asked_when_given
  test_a_failed_signing_leaves_every_file_unsigned
  test_the_release_check_verifies_against_the_vendors_ca_and_refuses_a_changed_byte
  test_the_release_check_counts_the_signature_in_the_size_and_wants_signed_files_when_a_key_is_given
  test_the_release_check_refuses_files_not_as_built
  test_the_release_check_refuses_an_sdk_not_as_built
)
for test in "${tests[@]}"; do
  start=$(date +%s%N)
  # Not inside an `if` or an `||`: there errexit would be ignored and a failed check would not stop
  # the test.
  set +e
  (
    set -e
    "$test"
  ) >"$keys/$test.log" 2>&1
  status=$?
  set -e
  if ((status != 0)); then
    sed 's/^/    | /' "$keys/$test.log" | tail -40
    echo "FAIL $test"
    exit 1
  fi
  printf 'PASS %-96s %6d ms\n' "$test" $((($(date +%s%N) - start) / 1000000))
done

mkdir -p "$root/build/signed-release"
cp "$keys/signed/machinedata.exe" "$root/build/signed-release/"
echo "signing: all passed; the signed program for the 32-bit run: build/signed-release/machinedata.exe"
