# shellcheck shell=bash
# licence_example.exe on this system: the Wine suite's test (a licence pasted by Ctrl+V and checked,
# in English and Polish), here on an English and a Polish code page; its screenshots are kept in
# build/path/work/PREFIX.

# shellcheck source=tests/wine/test_licence_example.sh
source "$TEST_ROOT/tests/wine/test_licence_example.sh"
