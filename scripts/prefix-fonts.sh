#!/usr/bin/env bash
# Gives a Wine prefix the "MS Sans Serif" faces a Windows installation has, so that the dialogs'
# fonts are found by name: Wine's own bitmap faces for the Western (sserife.fon) and the Central
# European (sserifee.fon, which a code page 1250 system needs) character sets and its TrueType
# ms_sans_serif.ttf, copied into the prefix's windows/Fonts and registered there as Windows does.
# Marlett too, whose glyphs Wine draws its caption buttons with (without it: the letters "0 1 r").
# Runs with the caller's WINE and WINEPREFIX; quick when the prefix has them already.
set -euo pipefail

source_dir=${WINE_FONTS_DIR:-/usr/share/wine/fonts}
fonts_dir=$WINEPREFIX/drive_c/windows/Fonts
: "${WINE:?the Wine loader to run}"

# value name in the registry's Fonts key, file
faces=(
  "MS Sans Serif 8,10,12,14,18,24" sserife.fon
  "MS Sans Serif 8,10,12,14,18,24 (Central European)" sserifee.fon
  "MS Sans Serif (TrueType)" ms_sans_serif.ttf
  "Marlett (TrueType)" marlett.ttf
)

registered() {
  grep -qsF "\"$1\"=\"$2\"" "$WINEPREFIX/system.reg"
}

mkdir -p "$fonts_dir"
missing=0
for ((i = 0; i < ${#faces[@]}; i += 2)); do
  file=${faces[i + 1]}
  [[ -f "$source_dir/$file" ]] || { echo "no $source_dir/$file (Debian's fonts-wine)" >&2; exit 1; }
  cmp -s "$source_dir/$file" "$fonts_dir/$file" || cp "$source_dir/$file" "$fonts_dir/$file"
  registered "${faces[i]}" "$file" || missing=1
done
((missing)) || exit 0

# One reg import for all of them: each Wine process is slow to start under emulation.
reg_file=$WINEPREFIX/drive_c/windows/temp/machinedata-fonts.reg
mkdir -p "${reg_file%/*}"
{
  printf 'REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts]\r\n'
  for ((i = 0; i < ${#faces[@]}; i += 2)); do
    printf '"%s"="%s"\r\n' "${faces[i]}" "${faces[i + 1]}"
  done
} >"$reg_file"
"$WINE" reg import 'C:\windows\temp\machinedata-fonts.reg' >/dev/null 2>&1
rm -f "$reg_file"
