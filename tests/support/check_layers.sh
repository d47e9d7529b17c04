#!/bin/bash
# Each source folder includes only itself and the folders beneath it, bottom-up:
# kit, line, facts, driver, resources, decode, licence, serve, cli. Usage: check_layers.sh SRC_DIR
set -euo pipefail

src=${1:?usage: check_layers.sh SRC_DIR}
layers=(kit line facts driver resources decode licence serve cli)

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
      included=$(sed 's/[^"]*"\([^"]*\)".*/\1/' <<<"$directive")
      [[ $included == */* ]] || continue  # a header beside the file
      target_rank=$(rank_of "${included%%/*}")
      if ((target_rank < 0 || target_rank > rank)); then
        echo "src/$folder/$(basename "$file"):$line includes \"$included\", above or outside $folder"
        violations=$((violations + 1))
      fi
    done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
  done < <(find "$src/$folder" -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.rc' \))
done

if ((checked == 0)); then
  echo "no source files under $src"
  exit 1
fi
if ((violations > 0)); then
  echo "$violations include(s) against the layers"
  exit 1
fi
echo "$checked files include only their own folder and the folders beneath it"
