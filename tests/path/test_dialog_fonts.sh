# shellcheck shell=bash
# The dialogs' faces on this system: "MS Sans Serif" found by name for the system's character set
# (the kit in-process), and the caption as drawn inside its field in both dialogs (the Wine suite's
# test, here on an English and a Polish code page).

# shellcheck source=tests/wine/test_caption.sh
source "$TEST_ROOT/tests/wine/test_caption.sh"

test_dialog_faces_are_found_by_name() {
  run_gtest "$BUILD_DIR/tests/windows/kit_tests.exe" 'Win32KitTest.DialogFacesAreFoundByName'
}
