#!/bin/bash
# Each source folder includes only itself and the folders beneath it, bottom-up:
# kit, line, facts, resources, driver, decode, licence, issuing, example, store, http, business,
# render, serve, cli (a file belongs to the longest of these that its folder starts with); the
# libraries and programs its CMakeLists.txt files define link only the targets of those folders;
# and a few folders keep away from outside libraries: the licence verifier, which ships inside a vendor's
# program, from OpenSSL; the store from HTTP and TLS; the HTTP layer from the stores; the business
# from HTTP itself (it takes the client's address, never the request).
# Usage: check_layers.sh SRC_DIR
set -euo pipefail

src=${1:?usage: check_layers.sh SRC_DIR}
layers=(kit line facts resources driver decode licence issuing example store http business render serve cli)

# What a layer's sources may not include (<...> or "..."), and its CMakeLists may not link, as
# extended regular expressions.
declare -A forbidden_includes=(
  [licence]='^openssl/'
  [store]='^(microhttpd\.h|openssl/|gnutls/)'
  [http]='^(sqlite3\.h|libpq-fe\.h)'
  [business]='^(microhttpd\.h|http/http_(message|server)\.h)'
)
declare -A forbidden_links=(
  [licence]='OpenSSL|CRYPTO|ssl|crypto'
  [store]='MICROHTTPD|microhttpd|OpenSSL|CRYPTO|ssl|crypto|gnutls'
  [http]='SQLITE|sqlite|LIBPQ|pq'
  [business]='MICROHTTPD|microhttpd'
)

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

# The layer of a path below src/ ("render/pages/x.h" -> render): the longest layer that
# is the path or a folder of it; empty when none is.
layer_of() {
  local path=$1 layer best=""
  for layer in "${layers[@]}"; do
    if [[ $path == "$layer" || $path == "$layer"/* ]] && ((${#layer} > ${#best})); then
      best=$layer
    fi
  done
  echo "$best"
}

include_pattern='[<"]([^">]*)[">]'
checked=0
violations=0
complain() {
  echo "$1"
  violations=$((violations + 1))
}

while IFS= read -r file; do
  relative=${file#"$src"/}
  layer=$(layer_of "$(dirname "$relative")")
  if [[ -z $layer ]]; then
    complain "src/$relative: a folder with no place among the layers (${layers[*]})"
    continue
  fi
  rank=$(rank_of "$layer")
  checked=$((checked + 1))
  while IFS=: read -r line directive; do
    [[ $directive =~ $include_pattern ]] || continue
    included=${BASH_REMATCH[1]}
    if [[ -n ${forbidden_includes[$layer]:-} && $included =~ ${forbidden_includes[$layer]} ]]; then
      complain "src/$relative:$line includes <$included>, which $layer keeps away from"
    fi
    [[ $directive == *\"* && $included == */* ]] || continue # a header beside the file, or a system one
    target_layer=$(layer_of "$(dirname "$included")")
    target_rank=$(rank_of "${target_layer:-none}")
    if ((target_rank < 0 || target_rank > rank)); then
      complain "src/$relative:$line includes \"$included\", above or outside $layer"
    fi
  done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' "$file" || true)
done < <(find "$src" -mindepth 2 -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.rc' \) | sort)

# The targets each CMakeLists.txt defines, and what they link.
mapfile -t cmakelists < <(find "$src" -mindepth 2 -name CMakeLists.txt | sort)
declare -A layer_of_target=()
for cmakelist in "${cmakelists[@]}"; do
  layer=$(layer_of "$(dirname "${cmakelist#"$src"/}")")
  while read -r target; do
    layer_of_target[$target]=$layer
  done < <(grep -oE '^[[:space:]]*add_(library|executable)\([A-Za-z0-9_]+' "$cmakelist" |
    sed -E 's/.*\(//')
done
links=0
for cmakelist in "${cmakelists[@]}"; do
  relative=${cmakelist#"$src"/}
  layer=$(layer_of "$(dirname "$relative")")
  rank=$(rank_of "$layer")
  # Every target_link_libraries call, its arguments on one line.
  while read -r -a words; do
    for linked in "${words[@]:1}"; do
      if [[ -n ${forbidden_links[$layer]:-} && $linked =~ ${forbidden_links[$layer]} ]]; then
        complain "src/$relative: ${words[0]} links $linked, which $layer keeps away from"
      fi
      [[ -n "${layer_of_target[$linked]:-}" ]] || continue
      links=$((links + 1))
      target_rank=$(rank_of "${layer_of_target[$linked]}")
      if ((target_rank > rank)); then
        complain "src/$relative: ${words[0]} links $linked of src/${layer_of_target[$linked]}, above $layer"
      fi
    done
  done < <(tr '\n' ' ' <"$cmakelist" | grep -oE 'target_link_libraries\([^)]*\)' |
    sed -E 's/^target_link_libraries\(//; s/\)$//')
done

if ((checked == 0 || links == 0)); then
  echo "no source files under $src"
  exit 1
fi
if ((violations > 0)); then
  echo "$violations include(s) or link(s) against the layers"
  exit 1
fi
echo "$checked files include, and $links links reach, only their own layer and the layers beneath it"
