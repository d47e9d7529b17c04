# Shared helpers for the Wine test suites: Xvfb, the prefix, and small assertions.

start_private_xvfb() {
  local display
  for display in $(seq 91 120); do
    [[ -e /tmp/.X11-unix/X$display || -e /tmp/.X$display-lock ]] && continue
    Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    XVFB_PID=$!
    export DISPLAY=":$display"
    for _ in $(seq 50); do
      [[ -e /tmp/.X11-unix/X$display ]] && return 0
      kill -0 "$XVFB_PID" 2>/dev/null || break
      sleep 0.1
    done
  done
  return 1
}

stop_private_xvfb() {
  [[ -n "${XVFB_PID:-}" ]] && kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null
  return 0
}

stop_wine() {
  "$WINESERVER" -k >/dev/null 2>&1
  return 0
}

# Windows programs a test started and left running are ended before the next test.
close_leftover_programs() {
  pkill -f 'machinedata\.exe' 2>/dev/null
  pkill -f 'test_driver\.exe' 2>/dev/null
  return 0
}

# The network driver process of a fresh prefix may still be starting: give GetAdaptersInfo a moment.
wait_for_adapters() {
  "$WINE" ipconfig >/dev/null 2>&1
  return 0
}

fail() {
  echo "FAILED: $*" >&2
  return 1
}

expect_eq() {
  local actual=$1 expected=$2 what=${3:-value}
  [[ "$actual" == "$expected" ]] || fail "$what: expected [$expected], got [$actual]"
}

expect_contains() {
  local haystack=$1 needle=$2 what=${3:-text}
  [[ "$haystack" == *"$needle"* ]] || fail "$what: [$haystack] does not contain [$needle]"
}
