# The release file as shipped: its kind, imports, size and resources (read from the file itself).

release_file() {
  echo "$TEST_ROOT/dist/machinedata.exe"
}

test_release_file_is_a_pe32_gui_program_importing_only_windows_dlls() {
  local dump
  dump=$(i686-w64-mingw32-objdump -p "$(release_file)")
  expect_contains "$dump" "file format pei-i386" "format"
  expect_contains "$dump" "Subsystem		00000002	(Windows GUI)" "subsystem"
  expect_contains "$dump" "Time/Date		Thu Jan  1 00:00:00 1970" "no time stamp"
  local imports
  imports=$(awk '/DLL Name:/ { print toupper($3) }' <<<"$dump" | sort | tr '\n' ' ')
  echo "imports: $imports"
  expect_eq "$imports" "ADVAPI32.DLL COMCTL32.DLL GDI32.DLL IPHLPAPI.DLL KERNEL32.DLL MSVCRT.DLL USER32.DLL " \
    "imported DLLs"
}

test_release_file_carries_the_exact_resources() {
  MACHINEDATA_RESOURCE_FILE="Z:$(release_file | tr / '\\')" MACHINEDATA_MANIFEST_ARCHITECTURE=x86 \
    run_gtest "$BUILD_DIR/tests/windows/kit_tests.exe" \
    'DialogTemplates*:StylingResources*:IconResource*:ManifestResource*:VersionResource*'
}

test_release_file_is_within_100_kb() {
  local size
  size=$(stat -c %s "$(release_file)")
  echo "size: $size bytes"
  ((size <= 102400)) || fail "dist/machinedata.exe is $size bytes"
}

# `sha256sum --check` alone passes a list that leaves a shipped file out or names some other file:
# the list is compared whole with one made here from the two shipped files.
test_release_checksums_match_the_files() {
  local file expected="" listed
  for file in machinedata.exe pasteline.exe; do
    [[ -s "$TEST_ROOT/dist/$file" ]] || fail "no dist/$file"
    expected+="$(sha256sum <"$TEST_ROOT/dist/$file" | cut -d ' ' -f 1)  $file"$'\n'
  done
  listed=$(cat "$TEST_ROOT/dist/SHA256SUMS"; echo x)
  expect_eq "${listed%x}" "$expected" "dist/SHA256SUMS"
  (cd "$TEST_ROOT/dist" && sha256sum --check --strict SHA256SUMS)
}
