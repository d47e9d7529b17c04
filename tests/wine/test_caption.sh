# shellcheck shell=bash
# The caption of both dialogs, read from a second program as drawn: with its field made taller, the
# blue text stays inside the field's own size. A caption that does not fit wraps below it.

test_caption_fits_its_field_in_both_dialogs() {
  # Not local: the trap reads it after the function has returned. Nothing when the value is absent:
  # the trap then deletes it again.
  original_language=$(install_language_now)
  trap 'set_install_language "$original_language"' EXIT
  local language title ink right bottom width height
  while IFS=: read -r language title; do
    set_install_language "$language"
    start_machinedata "$title"
    sleep 0.5
    ink=$(driver ink "$title" 1001 0 0 255)
    read -r _ _ right bottom < <(field_of ink <<<"$ink")
    read -r width height < <(field_of size <<<"$ink")
    [[ -n "$bottom" && -n "$height" ]] || fail "$title: no measure in [$ink]"
    ((bottom <= height && right <= width)) ||
      fail "$title: the caption is drawn to ($right, $bottom), outside its field of $width x $height"
    driver click "$title" 2
    finish_machinedata
  done <<'ROWS'
0409:Data
0415:Dane
ROWS
}
