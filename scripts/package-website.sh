#!/usr/bin/env bash
# Builds the Debian package of pasteline from the linux preset into DIR and checks what it holds:
# the program, the systemd unit, and Depends on the libraries the program links.
# Usage: scripts/package-website.sh DIR
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
dist=$(realpath "${1:?usage: scripts/package-website.sh DIR}")
work=$root/build/linux/package
rm -rf "$work"
(cd "$root/build/linux" && cpack -G DEB -B "$work" >/dev/null)
package=$(find "$work" -maxdepth 1 -name 'pasteline_*.deb' -print -quit)
[[ -n "$package" ]] || { echo "package: cpack made no pasteline_*.deb" >&2; exit 1; }

problems=()
contents=$(dpkg-deb --contents "$package")
grep -q ' \./usr/bin/pasteline$' <<<"$contents" || problems+=("no /usr/bin/pasteline")
grep -q ' \./usr/lib/systemd/system/pasteline\.service$' <<<"$contents" ||
  problems+=("no systemd unit")
depends=$(dpkg-deb --field "$package" Depends)
for library in libcpp-httplib libsqlite3 libc6 libstdc++6 zlib1g; do
  grep -q "$library" <<<"$depends" || problems+=("Depends [$depends] lacks $library")
done
if ((${#problems[@]} > 0)); then
  printf 'package: %s\n' "${problems[@]}" >&2
  exit 1
fi
cp "$package" "$dist/"
echo "package: $(basename "$package"), $(stat -c %s "$package") bytes; Depends: $depends"
