# shellcheck shell=bash
# The kit and the resources, tested in-process by the Windows GoogleTest suite.

test_kit_in_process() {
  run_gtest "$BUILD_DIR/tests/windows/kit_tests.exe"
}
