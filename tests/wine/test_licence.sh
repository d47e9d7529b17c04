# shellcheck shell=bash
# Windows' CNG verifying licences made by OpenSSL, in-process (licence_cng_tests).

test_licence_cng_verifier() {
  run_gtest "$BUILD_DIR/tests/licence/windows/licence_cng_tests.exe"
}
