#!/bin/bash
# Each source folder includes only itself and the folders beneath it, bottom-up as the layers line
# below lists them (a folder not there yet is skipped); the libraries and programs its
# CMakeLists.txt defines link only the targets of those folders; and the store links no HTTP or TLS
# library. Usage: check_layers.sh SRC_DIR
set -euo pipefail

src=${1:?usage: check_layers.sh SRC_DIR}
layers=(kit line facts resources driver decode licence example store http serve cli)

rank_of() {
  local i
  for i in "${!layers[@]}"; do
    if [[ ${layers[$i]} == "$1" ]]; then
      echo "$i"
      return
    fi
  done
  echo -1
}

checked=0
violations=0
for folder in "$src"/*/; do
  folder=$(basename "$folder")
  rank=$(rank_of "$folder")
  if ((rank < 0)); then
    echo "src/$folder: a folder with no place among the layers (${layers[*]})"
    violations=$((violations + 1))
    continue
  fi
  while IFS= read -r file; do
    checked=$((checked + 1))
    while IFS=: read -r line directive; do
      [[ $directive =~ \"([^\"]*)\" ]] || continue
      included=${BASH_REMATCH[1]}
      [[ $included == */* ]] || continue  # a header beside the file
      target_rank=$(rank_of "${included%%/*}")
      if ((target_rank < 0 || target_rank > rank)); then
        echo "src/$folder/$(basename "$file"):$line includes \"$included\", above or outside $folder"
        violations=$((violations + 1))
      fi
    done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
  done < <(find "$src/$folder" -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.rc' \))
done

# The targets each folder's CMakeLists.txt defines, and what they link.
declare -A folder_of_target=()
for folder in "${layers[@]}"; do
  [[ -f "$src/$folder/CMakeLists.txt" ]] || continue
  while read -r target; do
    folder_of_target[$target]=$folder
  done < <(grep -oE '^[[:space:]]*add_(library|executable)\([A-Za-z0-9_]+' "$src/$folder/CMakeLists.txt" |
    sed -E 's/.*\(//')
done
links=0
for folder in "${layers[@]}"; do
  cmakelists=$src/$folder/CMakeLists.txt
  [[ -f "$cmakelists" ]] || continue
  rank=$(rank_of "$folder")
  # Every target_link_libraries call, its arguments on one line.
  while read -r -a words; do
    for linked in "${words[@]:1}"; do
      [[ -n "${folder_of_target[$linked]:-}" ]] || continue
      links=$((links + 1))
      target_rank=$(rank_of "${folder_of_target[$linked]}")
      if ((target_rank > rank)); then
        echo "src/$folder/CMakeLists.txt: ${words[0]} links $linked of src/${folder_of_target[$linked]}, above $folder"
        violations=$((violations + 1))
      fi
    done
  done < <(tr '\n' ' ' <"$cmakelists" | grep -oE 'target_link_libraries\([^)]*\)' |
    sed -E 's/^target_link_libraries\(//; s/\)$//')
done

# The store is used without the website: it links no HTTP server and no TLS or crypto library.
if [[ -f "$src/store/CMakeLists.txt" ]]; then
  while IFS=: read -r line found; do
    echo "src/store/CMakeLists.txt:$line: the store uses $found, an HTTP or TLS library"
    violations=$((violations + 1))
  done < <(grep -noiE 'microhttpd|crypto|openssl|ssl|gnutls' "$src/store/CMakeLists.txt" || true)
fi

if ((checked == 0 || links == 0)); then
  echo "no source files under $src"
  exit 1
fi
if ((violations > 0)); then
  echo "$violations include(s) or link(s) against the layers"
  exit 1
fi
echo "$checked files include, and $links links reach, only their own folder and the folders beneath it"
