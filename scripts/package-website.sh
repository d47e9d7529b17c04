#!/usr/bin/env bash
# Builds the Debian package of pasteline into DIR and checks what it holds: the program, the
# systemd unit, Depends on the libraries the program links, a description without stray ";", and
# no lintian error or warning. The package's build has no tests and must configure as if
# GoogleTest and Google Benchmark were not installed.
# Usage: scripts/package-website.sh DIR
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
dist=$(realpath "${1:?usage: scripts/package-website.sh DIR}")
tree=$root/build/package
work=$tree/package
cmake -S "$root" -B "$tree" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >/dev/null
cmake --build "$tree" -j"${JOBS:-2}" --target pasteline >/dev/null
rm -rf "$work"
(cd "$tree" && cpack -G DEB -B "$work" >/dev/null)
package=$(find "$work" -maxdepth 1 -name 'pasteline_*.deb' -print -quit)
[[ -n "$package" ]] || { echo "package: cpack made no pasteline_*.deb" >&2; exit 1; }

problems=()
contents=$(dpkg-deb --contents "$package")
grep -q ' \./usr/bin/pasteline$' <<<"$contents" || problems+=("no /usr/bin/pasteline")
grep -q ' \./usr/lib/systemd/system/pasteline\.service$' <<<"$contents" ||
  problems+=("no systemd unit")
depends=$(dpkg-deb --field "$package" Depends)
for library in libmicrohttpd libsqlite3 libpq libssl libc6 libstdc++6 zlib1g; do
  grep -q "$library" <<<"$depends" || problems+=("Depends [$depends] lacks $library")
done
description=$(dpkg-deb --field "$package" Description)
grep -q '^ *;' <<<"$description" && problems+=("Description has lines that begin with ';'")
# Lintian, its overrides explained in packaging/lintian-overrides.
lintian --fail-on error,warning "$package" 2>/dev/null >&2 || problems+=("lintian finds problems")
if ((${#problems[@]} > 0)); then
  printf 'package: %s\n' "${problems[@]}" >&2
  exit 1
fi
cp "$package" "$dist/"
echo "package: $(basename "$package"), $(stat -c %s "$package") bytes; Depends: $depends"
