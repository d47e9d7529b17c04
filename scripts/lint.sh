#!/usr/bin/env bash
# `make lint`: shellcheck on every shell file, clang-format's check of the C++ sources and the length
# of every function in src, each finding printed; exits non-zero on any. `scripts/lint.sh --format` (`make format`) rewrites the
# C++ sources as .clang-format says instead.
set -euo pipefail
cd "$(dirname "$0")/.."

clang_format=${CLANG_FORMAT:-clang-format}

# The repository's files, committed or new and not ignored; in a copy without git, every file
# outside the build outputs.
repository_files() {
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z --cached --others --exclude-standard
  else
    find . -path ./build -prune -o -path ./dist -prune -o -path ./.git -prune -o -type f \
      -printf '%P\0'
  fi
}

# Files ending in .sh, and files whose first line starts a shell.
shell_files() {
  local file first
  while IFS= read -r -d '' file; do
    [[ -f "$file" ]] || continue
    if [[ "$file" == *.sh ]]; then
      printf '%s\0' "$file"
      continue
    fi
    first=$(head -n 1 "$file" | tr -d '\0')
    [[ "$first" =~ ^#!.*[/[:space:]](ba|da)?sh([[:space:]]|$) ]] && printf '%s\0' "$file"
  done < <(repository_files)
}

cpp_sources() {
  local file
  while IFS= read -r -d '' file; do
    [[ -f "$file" && "$file" =~ ^(src|tests|fuzz|bench)/.*\.(c|cc|cpp|cxx|h|hh|hpp)$ ]] &&
      printf '%s\0' "$file"
  done < <(repository_files)
}

mapfile -d '' sources < <(cpp_sources)
((${#sources[@]} > 0)) || { echo "lint: no C++ sources found" >&2; exit 1; }

if [[ "${1:-}" == --format ]]; then
  "$clang_format" -i "${sources[@]}"
  echo "format: ${#sources[@]} C++ files formatted"
  exit 0
fi

mapfile -d '' scripts < <(shell_files)
((${#scripts[@]} > 0)) || { echo "lint: no shell files found" >&2; exit 1; }

status=0
# From the repository's root, where `# shellcheck source=` paths start.
shellcheck "${scripts[@]}" || status=1
"$clang_format" --dry-run -Werror "${sources[@]}" || status=1
# A longer function is a list of steps waiting to be named. Lines as Universal Ctags counts them,
# from a function's first line to its last.
max_function_lines=50
long_functions=$(ctags -R --languages=C++ --kinds-c++=f --fields=+ne -x \
  --_xformat='%{end} %{line} %F %N' src |
  awk -v max="$max_function_lines" '$1 - $2 + 1 > max { print $3 ": " $4 " has " $1 - $2 + 1 " lines" }')
if [[ -n "$long_functions" ]]; then
  echo "functions over $max_function_lines lines:"
  echo "$long_functions"
  status=1
fi
if ((status == 0)); then
  echo "lint: ${#scripts[@]} shell files and ${#sources[@]} C++ files clean"
else
  echo "lint: findings above (make format fixes the C++ layout)" >&2
fi
exit "$status"
