# shellcheck shell=bash
# The licence SDK's zip as a vendor adopts it alone: the release's zip (make release) unzipped into
# an empty folder; its README lists exactly its files, and its documents name no file the zip does
# not hold; the README's own link commands, read out of it, build the example for Microsoft's
# target with clang and lld-link against the import library (in a stand-in for a Developer Command
# Prompt: tests/wine/msvc_runtime), with mingw against the DLL, and with mingw from C against the
# static library with Windows' libraries alone (no libstdc++); each program answers under Wine as the build's
# check_licence_example.exe does.

sdk_zip_version() {
  sed -n 's/^project(machinedata VERSION \([0-9.]*\) .*/\1/p' "$TEST_ROOT/CMakeLists.txt"
}

# The fenced block of the README whose opening line is "```sh NAME", or "```NAME" without a shell.
readme_block() {
  awk -v want="$2" '
    /^```/ && inside { exit }
    inside { print; found = 1 }
    /^```/ { split(substr($0, 4), words, " "); inside = (words[1] == want || words[2] == want) }
    END { if (!found) exit 1 }' "$1"
}

# A stand-in for a Developer Command Prompt's C runtime, over msvcrt.dll: stdio.h on CPATH, and on
# LIB libcmt.lib (the start of a console program and its imports from msvcrt.dll).
make_msvc_runtime() {
  local runtime=$1 source=$TEST_ROOT/tests/wine/msvc_runtime
  mkdir -p "$runtime"
  cp "$source/stdio.h" "$runtime/"
  clang --target=x86_64-pc-windows-msvc -ffreestanding -fno-stack-protector -O2 \
    -c "$source/crt_start.c" -o "$runtime/crt_start.obj" || return
  printf 'LIBRARY msvcrt.dll\nEXPORTS\n%s\n' __getmainargs exit printf puts fputs fwrite \
    __iob_func >"$runtime/msvcrt.def"
  llvm-dlltool -m i386:x86-64 -d "$runtime/msvcrt.def" -l "$runtime/msvcrt.lib" || return
  llvm-lib /nologo /out:"$runtime/libcmt.lib" "$runtime/crt_start.obj" "$runtime/msvcrt.lib"
}

# Unzips the release's SDK into an empty folder; prints the folder its files are in.
unzip_release_sdk() {
  local name zip folder=$WORK_DIR/sdk-zip
  name=machinedata-licence-sdk-$(sdk_zip_version)
  zip=$TEST_ROOT/dist/$name.zip
  [[ -f "$zip" ]] || fail "no $zip: make release writes it" || return
  rm -rf "$folder"
  mkdir -p "$folder"
  unzip -q "$zip" -d "$folder" || return
  echo "$folder/$name"
}

test_the_sdk_zips_readme_lists_its_files_and_its_documents_name_only_them() {
  local sdk listed held named missing
  sdk=$(unzip_release_sdk) || return 1
  listed=$(readme_block "$sdk/README.md" files | LC_ALL=C sort | paste -sd ' ')
  held=$(cd "$sdk" && find . -type f | sed 's|^\./||' | LC_ALL=C sort | paste -sd ' ')
  [[ -n "$listed" ]] || fail "the README lists no files" || return 1
  expect_eq "$listed" "$held" "the README's list of the zip's files" || return 1
  # Every file a document names in backquotes, and no folder of the project's sources.
  # shellcheck disable=SC2016  # the backquotes are the documents', not the shell's
  named=$(cd "$sdk" && grep -ohE '`[A-Za-z0-9_.-]+(/[A-Za-z0-9_.-]+)+`' README.md docs/*.md |
    tr -d '`' | grep -E '\.[a-z]+$' | sort -u)
  [[ -n "$named" ]] || fail "the documents name no file" || return 1
  echo "named: $(paste -sd ' ' <<<"$named")"
  missing=$(while read -r file; do [[ -f "$sdk/$file" ]] || echo "$file"; done <<<"$named")
  [[ -z "$missing" ]] || fail "the zip's documents name files it does not hold: $missing" ||
    return 1
  if grep -nE '(^|[^A-Za-z0-9_])(src|tests|cmake|scripts|packaging)/' "$sdk/README.md" \
    "$sdk"/docs/*.md; then
    fail "the zip's documents point into the project's sources"
  fi
}

test_the_sdk_zips_readme_commands_build_programs_that_answer_under_wine() {
  local sdk runtime licence expected_fixture expected_text variant commands line program output
  local imports
  sdk=$(unzip_release_sdk) || return 1
  runtime=$WORK_DIR/msvc-runtime
  rm -rf "$runtime"
  make_msvc_runtime "$runtime" || fail "no stand-in C runtime for Microsoft's target" || return 1
  licence=$(<"$TEST_ROOT/tests/licence/fixture/licence.txt")
  # What the build's own example answers here: the fixture's licence is another machine's.
  expected_fixture=$("$WINE" "$BUILD_DIR/tests/licence/windows/check_licence_example.exe" \
    "$licence" | tr -d '\r') || true
  [[ "$expected_fixture" == "no licence for this machine (reason 6, groups differing 0x"* ]] ||
    fail "the build's example answered [$expected_fixture]" || return 1
  expected_text="no licence for this machine (reason 1, groups differing 0)"
  for variant in msvc mingw static; do
    commands=$(readme_block "$sdk/README.md" "$variant") ||
      fail "the README has no block \"sh $variant\"" || return 1
    echo "$variant:"
    while IFS= read -r line; do echo "  > $line"; done <<<"$commands"
    (cd "$sdk" && CPATH=$runtime LIB=$runtime bash -euo pipefail -c "$commands") ||
      fail "$variant: the README's commands failed" || return 1
    program=$sdk/check_licence_$variant.exe
    [[ -f "$program" ]] || fail "$variant: no ${program##*/}" || return 1
    imports=$(x86_64-w64-mingw32-objdump -p "$program" | sed -n 's/^\tDLL Name: //p' |
      tr '[:lower:]' '[:upper:]' | sort | paste -sd ' ')
    echo "  imports: $imports"
    if [[ "$variant" == static ]]; then
      expect_eq "$imports" "BCRYPT.DLL IPHLPAPI.DLL KERNEL32.DLL MSVCRT.DLL WINHTTP.DLL" \
        "static: what the program imports" || return 1
    fi
    output=$("$WINE" "$program" "$licence" | tr -d '\r') || true
    expect_eq "$output" "$expected_fixture" "$variant: the fixture's licence" || return 1
    output=$("$WINE" "$program" "no licence here" | tr -d '\r') || true
    expect_eq "$output" "$expected_text" "$variant: a text that is no licence" || return 1
  done
}
