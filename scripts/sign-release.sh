#!/usr/bin/env bash
# Signs the release files in DIR (make release) with the vendor's code-signing key, when one is given:
#   SIGN_PKCS12         the key and its certificate chain, a PKCS#12 file
#   SIGN_PASSWORD_FILE  the file that holds its password; only osslsigncode reads it
#   SIGN_NAME, SIGN_URL the description and the web address that Windows shows with the signature
#   SIGN_TIMESTAMP_URL  an RFC 3161 time-stamping server; none unless given
# Without a key the files stay unsigned. A signed file replaces an unsigned one only when removing
# its signature gives back the unsigned file byte for byte, so that a signed download can still be
# compared with a rebuild.
# Usage: scripts/sign-release.sh DIR [FILE...] (the files under DIR; the two programs when none)
set -euo pipefail

dist=${1:?usage: scripts/sign-release.sh DIR [FILE...]}
shift
files=("$@")
((${#files[@]} > 0)) || files=(machinedata.exe pasteline.exe)

if [[ -z "${SIGN_PKCS12:-}" && -z "${SIGN_PASSWORD_FILE:-}" ]]; then
  echo "release: unsigned (no SIGN_PKCS12 and SIGN_PASSWORD_FILE given)"
  exit 0
fi
[[ -n "${SIGN_PKCS12:-}" && -n "${SIGN_PASSWORD_FILE:-}" ]] ||
  { echo "sign: SIGN_PKCS12 and SIGN_PASSWORD_FILE are given together" >&2; exit 1; }
for given in "$SIGN_PKCS12" "$SIGN_PASSWORD_FILE"; do
  [[ -f "$given" && -r "$given" ]] || { echo "sign: cannot read $given" >&2; exit 1; }
done
command -v osslsigncode >/dev/null ||
  { echo "sign: osslsigncode is not installed (scripts/install-deps.sh)" >&2; exit 1; }

# The password file's name goes on the command line, never the password.
options=(-pkcs12 "$SIGN_PKCS12" -readpass "$SIGN_PASSWORD_FILE" -h sha256)
[[ -z "${SIGN_NAME:-}" ]] || options+=(-n "$SIGN_NAME")
[[ -z "${SIGN_URL:-}" ]] || options+=(-i "$SIGN_URL")
[[ -z "${SIGN_TIMESTAMP_URL:-}" ]] || options+=(-ts "$SIGN_TIMESTAMP_URL")

work=$(mktemp -d /tmp/machinedata-sign.XXXXXX)
trap 'rm -rf "$work"' EXIT

# Runs osslsigncode; shows what it said only when it fails.
run_osslsigncode() {
  osslsigncode "$@" >"$work/osslsigncode.log" 2>&1 || {
    sed 's/^/    | /' "$work/osslsigncode.log" >&2
    return 1
  }
}

for file in "${files[@]}"; do
  mkdir -p "$(dirname "$work/$file")"
  run_osslsigncode sign "${options[@]}" -in "$dist/$file" -out "$work/$file" ||
    { echo "sign: signing $dist/$file failed" >&2; exit 1; }
  run_osslsigncode remove-signature -in "$work/$file" -out "$work/$file.unsigned" ||
    { echo "sign: removing the signature of the signed $file failed" >&2; exit 1; }
  # osslsigncode pads a file to a multiple of 8 bytes before the signature, keeps the padding when
  # it removes the signature, and sets the PE checksum both times. The linker's files need neither:
  # their sections end on 512-byte boundaries and their checksum is set.
  cmp -s "$work/$file.unsigned" "$dist/$file" || {
    echo "sign: removing the signature of the signed $file does not give back the unsigned file" \
      "($(stat -c %s "$dist/$file") bytes; is it a multiple of 8, is its PE checksum set?)" >&2
    exit 1
  }
done
# Only once every file is signed; cp keeps the files' modes.
for file in "${files[@]}"; do
  cp "$work/$file" "$dist/$file"
  echo "signed: $dist/$file, $(stat -c %s "$dist/$file") bytes"
done
