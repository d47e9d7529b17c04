#!/usr/bin/env bash
# Prepares the emulated 32-bit Wine that runs the shipped i686 program under qemu-i386: packages,
# the loader folder and a win32 prefix, under build/x86-wine. Quick when all are there; leaves
# nothing running. Writes build/x86-wine/env.sh for the scripts that use it.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
dir=$root/build/x86-wine
loader_dir=$dir/lib/wine
prefix=$dir/prefix

"$root/scripts/install-deps.sh" --x86-emulation

# Wine finds its libraries and data relative to the loader's own file, and starts each child
# process as <the loader's folder>/<the name the loader was called by>. qemu reports the file it
# runs, links resolved, as the executable: so the loader is copied, and beside it a script named
# wine runs it under qemu-i386; children then go through qemu as well.
mkdir -p "$loader_dir" "$dir/share"
ln -sfn /usr/lib/i386-linux-gnu "$dir/lib/i386-linux-gnu"
ln -sfn /usr/share/wine "$dir/share/wine"
cmp -s /usr/lib/wine/wine "$loader_dir/wine-i386" || cp /usr/lib/wine/wine "$loader_dir/wine-i386"

# WINELOADERNOEXEC: the loader would otherwise execute itself anew, natively, which fails here.
cat >"$loader_dir/wine.new" <<SCRIPT
#!/bin/sh
# Runs the i386 Wine loader under qemu-i386; Wine starts its child processes through this script.
exec qemu-i386 -0 "\$0" -E WINELOADERNOEXEC=1 \\
  $(printf %q "$loader_dir/wine-i386") "\$@"
SCRIPT
chmod +x "$loader_dir/wine.new"
mv "$loader_dir/wine.new" "$loader_dir/wine"

cat >"$dir/env.sh.new" <<ENV
# The environment of the emulated 32-bit Wine; written by scripts/x86-emulation.sh.
export WINE=$(printf %q "$loader_dir/wine")
export WINESERVER=/usr/lib/wine/wineserver64
export WINEPREFIX=$(printf %q "$prefix")
export WINEARCH=win32
export WINEDEBUG=-all
# Every process is emulated, and slow to start: no menu entries for the desktop.
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=d"
export X86_LOADER=$(printf %q "$loader_dir/wine-i386")
ENV
mv "$dir/env.sh.new" "$dir/env.sh"
# shellcheck source=/dev/null  # written just above
source "$dir/env.sh"

# The prefix is kept between runs; it is made anew when Wine or qemu changed (services that crashed
# while it was made can leave it half set up) or its making was cut short.
stamp=$prefix/.made-for
made_for="wine32 $(dpkg-query -W -f='${Version}' wine32:i386), qemu-user\
 $(dpkg-query -W -f='${Version}' qemu-user), $(sha256sum "$0" | cut -c1-16)"
if [[ "$(cat "$stamp" 2>/dev/null)" != "$made_for" ]]; then
  echo "creating the 32-bit Wine prefix $prefix (under emulation: a minute or two)"
  "$WINESERVER" -k >/dev/null 2>&1 || true
  timeout 30 "$WINESERVER" -w >/dev/null 2>&1 || true
  rm -rf "$prefix"
  timeout 600 "$WINE" wineboot -i >/dev/null 2>&1 || true
  timeout 300 "$WINESERVER" -w || "$WINESERVER" -k
  grep -qx '#arch=win32' "$prefix/system.reg" ||
    { echo "x86: the prefix is not a win32 one" >&2; exit 1; }
  echo "$made_for" >"$stamp"
fi
"$root/scripts/prefix-fonts.sh" 9>&-
timeout 60 "$WINESERVER" -w >/dev/null 2>&1 || "$WINESERVER" -k
