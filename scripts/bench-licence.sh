#!/usr/bin/env bash
# The licence verifier's figures (make bench): what it adds to a minimal 32-bit program, its check
# against a bare BCryptVerifySignature of the same signature under Wine (and through
# machinedata_licence.dll, whose sizes it prints), the facts gathered and checked, and licences
# issued and checked per second natively.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
examples=$root/build/win32/tests/licence/windows
with=$(stat -c %s "$examples/check_licence_example.exe")
without=$(stat -c %s "$examples/check_licence_example_without_check.exe")
echo "size: the verifier adds $((with - without)) bytes to a minimal 32-bit program" \
  "($without bytes without it, $with with it; goal: at most 16384)"
echo "size: machinedata_licence.dll $(stat -c %s "$root/build/win32/machinedata_licence.dll") bytes" \
  "(i686), $(stat -c %s "$root/build/win64/machinedata_licence.dll") bytes (x86_64); goal: at most 102400"

export BUILD_DIR=$root/build/win64
export WINEPREFIX=$root/build/licence-bench-prefix
source "$root/tests/wine/lib.sh"
ensure_prefix
trap stop_wine EXIT
fixture=$root/tests/licence/fixture
line=$(sed -n 's/^line //p' "$fixture/expected.txt")
[[ -n "$line" ]] || { echo "no line in the fixture" >&2; exit 1; }
"$WINE" "$BUILD_DIR/tests/licence/windows/licence_timer.exe" "Z:$fixture/licence.txt" \
  "Z:$fixture/vendor.pub" "$line" "Z:$BUILD_DIR/machinedata_licence.dll" | tr -d '\r'

"$root/build/linux/bench/licence_bench"
