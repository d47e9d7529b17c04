# shellcheck shell=bash
# The shipped 32-bit program end to end under emulation: what its dialog shows and copies, and the
# status it ends with after Close, checked against the 32-bit pasteline in the same prefix.

# Under qemu an emulated process now and then hangs instead of ending: every helper program run
# here gets a time limit.
driver() {
  timeout 60 "$WINE" "$DRIVER" "$@" | tr -d '\r'
}

pasteline() {
  timeout 60 "$WINE" "$BUILD_DIR/pasteline.exe" "$@"
}

# Starts the program in the background and waits for its dialog; the runner ends it by its id if
# the test stops before finish_program.
start_program() {
  "$WINE" "$X86_PROGRAM" &
  PROGRAM_PID=$!
  echo "$PROGRAM_PID" >"$WORK_DIR/program.pid"
  for _ in $(seq 60); do
    driver wait Data 1000 && return 0
    kill -0 "$PROGRAM_PID" 2>/dev/null || fail "the program ended without showing its dialog"
  done
  fail "no dialog 'Data' appeared within a minute"
}

# Waits for the program to end; fails unless Wine reports status 0 for it.
finish_program() {
  local waited=0 status=0
  while kill -0 "$PROGRAM_PID" 2>/dev/null; do
    ((waited++ < 300)) || fail "the program still runs 30 s after Close"
    sleep 0.1
  done
  wait "$PROGRAM_PID" || status=$?
  rm -f "$WORK_DIR/program.pid"
  expect_eq "$status" 0 "exit status of $(basename "$X86_PROGRAM")"
}

machine_line() {
  pasteline facts | machine_line_of_facts
}

# Piece k (1 to 12) of a machine line.
piece() {
  awk -F'|' -v k="$2" '{ print $k }' <<<"$1"
}

test_program_is_an_i386_windows_file() {
  local header
  header=$(od -An -tu4 -j 60 -N 4 "$X86_PROGRAM" | tr -d ' ')
  expect_eq "$(od -An -tx1 -j "$header" -N 4 "$X86_PROGRAM" | tr -d ' ')" 50450000 "PE signature"
  expect_eq "$(od -An -tx1 -j $((header + 4)) -N 2 "$X86_PROGRAM" | tr -d ' ')" 4c01 \
    "machine, IMAGE_FILE_MACHINE_I386"
}

# The 32-bit view of the processor, not the 64-bit one: the prefix and the loader really are i386.
test_pasteline_sees_a_32_bit_processor() {
  local line
  line=$(machine_line)
  echo "$line"
  expect_eq "$(piece "$line" 2)" 0 "slot 2, PROCESSOR_ARCHITECTURE_INTEL"
  expect_eq "$(piece "$line" 4)" 586 "slot 4, PROCESSOR_INTEL_PENTIUM"
}

# The 64-bit pasteline under 64-bit Wine, in a 64-bit prefix beside the emulated one, reads the same
# host. A structure read with a 64-bit layout in the 32-bit build shows here, where the two differ:
# the program and the 32-bit pasteline share that code, so comparing them alone would not.
machine_line_of_the_64_bit_build() {
  local prefix64=$TEST_ROOT/build/x86-wine/prefix64
  (
    export WINEPREFIX=$prefix64 WINEARCH=win64 WINE=/usr/lib/wine/wine64
    export WINESERVER=/usr/lib/wine/wineserver64
    ensure_prefix
    timeout 120 "$WINE" "$TEST_ROOT/build/win64/pasteline.exe" facts | machine_line_of_facts
    "$WINESERVER" -k >/dev/null 2>&1
  )
}

test_32_bit_facts_agree_with_the_64_bit_build() {
  local line32 line64 slot
  line32=$(machine_line)
  line64=$(machine_line_of_the_64_bit_build)
  echo "32-bit $line32"
  echo "64-bit $line64"
  [[ -n "$(piece "$line64" 1)" ]] || fail "the 64-bit build sees no Ethernet adapter to compare"
  # The processor slots (2 to 6) differ by width; the adapter, the system and drive C must not.
  for slot in 1 7 8 9 10 11 12; do
    expect_eq "$(piece "$line32" "$slot")" "$(piece "$line64" "$slot")" "slot $slot"
  done
}

test_dialog_shows_the_paste_line_and_close_ends_it_with_status_0() {
  start_program
  local shown expected
  shown=$(control_field Data 1002 ansi)
  expected=$(pasteline facts --raw | hex_of)
  echo "shown    $shown"
  echo "expected $expected"
  expect_eq "${shown:0:6}" 23789c "start of the data box: #, x, 9C"
  expect_eq "${shown: -2}" 23 "end of the data box: #"
  expect_eq "$shown" "$expected" "data box against pasteline facts --raw"
  driver click Data 2
  finish_program
}

test_copy_puts_the_paste_line_on_the_clipboard() {
  start_program
  driver set-clipboard before
  expect_eq "$(clipboard_field text)" "$(printf before | hex_of)" "clipboard before the copy"
  local shown handle
  shown=$(control_field Data 1002 ansi)
  expect_eq "${shown:0:6}" 23789c "start of the data box"
  handle=$(window_field Data handle)
  driver click Data 1016
  wait_for_new_dialog Data "$handle"
  expect_eq "$(clipboard_field text)" "$shown" "CF_TEXT after Copy"
  driver click Data 2
  finish_program
}
