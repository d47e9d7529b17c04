# shellcheck shell=bash
# The shipped 32-bit pasteline.exe checks a licence under emulation: issued natively for the line
# it prints, verified by the 32-bit Wine's own bcrypt; one changed character and it is refused.

test_shipped_pasteline_checks_a_licence() {
  local shipped native keys line licence changed output status
  shipped=$(dirname "$X86_PROGRAM")/pasteline.exe
  [[ -f "$shipped" ]] || shipped=$BUILD_DIR/pasteline.exe
  native=$TEST_ROOT/build/linux/pasteline
  keys=$WORK_DIR/licence-keys
  rm -rf "$keys"
  mkdir -p "$keys"
  "$native" licence keygen --out "$keys/vendor" >/dev/null
  line=$(timeout 120 "$WINE" "$shipped" facts | machine_line_of_facts)
  [[ -n "$line" ]] || fail "the shipped pasteline.exe printed no machine line" || return 1
  licence=$("$native" licence issue --key "$keys/vendor.pem" --product "Shipped" --line "$line")
  echo "line: $line"
  echo "licence: $licence"

  # The shipped program's check of a licence: its output in output, its exit status in status.
  check_shipped() {
    status=0
    output=$(timeout 120 "$WINE" "$shipped" licence check --public-key "Z:$keys/vendor.pub" \
      --product Shipped "$1" | tr -d '\r') || status=$?
    echo "$output"
  }
  check_shipped "$licence"
  expect_eq "$status" 0 "exit status of the check" || return 1
  expect_contains "$output" "holds: yes" || return 1
  expect_contains "$output" "differing groups: none" || return 1

  # One character of the signature one place further on in the base32 alphabet (Z to 0).
  local alphabet=0123456789ABCDEFGHJKMNPQRSTVWXYZ at=150 next
  [[ "${licence:at:1}" != - ]] || at=151
  next=${alphabet#*"${licence:at:1}"}
  next=${next:0:1}
  changed=${licence:0:at}${next:-0}${licence:at+1}
  [[ "$changed" != "$licence" && ${#changed} == "${#licence}" ]] || fail "no changed licence" ||
    return 1
  check_shipped "$changed"
  expect_eq "$status" 1 "exit status of the check of a changed licence" || return 1
  expect_contains "$output" "holds: no" || return 1
}
