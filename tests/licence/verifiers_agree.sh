#!/bin/bash
# The three licence verifiers agree (verifiers_agree.py): this checks that Debian's python3 with
# python3-cryptography and Node.js are there, and runs it.
# usage: verifiers_agree.sh PASTELINE WORK_FOLDER
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

missing=()
/usr/bin/python3 -c 'import cryptography' 2>/dev/null || missing+=("python3-cryptography")
command -v node >/dev/null || missing+=("nodejs")
if ((${#missing[@]} > 0)); then
  echo "verifiers_agree: missing ${missing[*]}: run scripts/install-deps.sh" >&2
  exit 1
fi

rm -rf "$2"
exec /usr/bin/python3 "$here/verifiers_agree.py" "$1" "$2" "$root/tools/verifiers/verify.py" \
  "$root/tools/verifiers/verify.mjs" "$root/docs/licence-format.md"
