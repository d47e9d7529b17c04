#!/usr/bin/env bash
# Builds the fuzz targets with clang (ASan, UBSan) and runs each for the given number of seconds
# (default 300): the decoder's, from seeds made by the real encoder, then the website pages', then
# the licence reader's, then the activation site's answers'.
# Exits non-zero when a fuzzer finds a failure.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-300}
build=build/fuzz

cmake -S fuzz -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"${JOBS:-2}" --target decode_fuzzer page_fuzzer licence_fuzzer site_answer_fuzzer pasteline >/dev/null

# Seeds: real texts as bytes (modes 1 and 2), as Western UTF-8 (mode 0) and as lines (mode 3).
corpus=$build/corpus
mkdir -p "$corpus"
lines=(
  '00-1A-2B-3C-4D-5E|0|2|586|6|10|601|1|2|-817|192.168.1.10|192.168.1.1'
  '|0|1|586|6|10|601|1|2|0||'
  'FF-FF-FF-FF-FF-FF|-999999999|-999999999|-999999999|-999999999|-999999999|-999999999|-999999999|-999999999|-2147483648|255.255.255.255|255.255.255.255'
)
n=0
for line in "${lines[@]}"; do
  n=$((n + 1))
  text=$(printf '%s' "$line" | ASAN_OPTIONS=detect_leaks=0 "$build/machinedata/pasteline" encode)
  printf '\001%s' "$text" >"$corpus/seed-bytes-$n"
  printf '\002%s' "$text" >"$corpus/seed-any-line-$n"
  printf '\003%s' "$line" >"$corpus/seed-line-$n"
  if utf8=$(printf '%s' "$text" | iconv -f CP1252 -t UTF-8 2>/dev/null); then
    printf '\000%s' "$utf8" >"$corpus/seed-text-$n"
  fi
done

# Runs one fuzzer on its corpus; stops the script at its first failure.
run_fuzzer() {
  local name=$1 corpus=$2
  shift 2
  local log=$build/$name.log status=0
  "$build/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$build/$name-" -print_final_stats=1 "$@" "$corpus" >"$log" 2>&1 || status=$?
  grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb|^Done|ERROR|SUMMARY' "$log" || true
  if ((status != 0)); then
    echo "fuzz: $name found a failure; see $log and the $name-crash-* file in $build"
    exit "$status"
  fi
  echo "fuzz: $name: no failure in ${seconds} s"
}

run_fuzzer decode_fuzzer "$corpus" -dict=fuzz/decode.dict

# The pages' seeds: markup, quotes and references in each field, and a real machine line.
page_corpus=$build/page-corpus
mkdir -p "$page_corpus"
printf '\001\036<script>"x"</script>\036Order & <b>\036%s\036|0|2|586|6|10|601|1|2|0|1.2.3.4\000<\047.5|\036127.0.0.1\03600-1A' \
  "${lines[0]}" >"$page_corpus/seed-markup"
run_fuzzer page_fuzzer "$page_corpus"

# The licence reader's seeds: the known-answer licence as it stands, lower case in a mail with line
# breaks, and cut short.
licence_corpus=$build/licence-corpus
mkdir -p "$licence_corpus"
licence=$(cat tests/licence/fixture/licence.txt)
printf '%s' "$licence" >"$licence_corpus/seed-licence"
printf 'Licence:\r\n%s\r\n%s\r\nRegards' "${licence:0:70}" "${licence:70}" | tr '[:upper:]' '[:lower:]' \
  >"$licence_corpus/seed-mail"
printf '"%s"' "${licence:0:120}" >"$licence_corpus/seed-cut"
run_fuzzer licence_fuzzer "$licence_corpus"

# The site answers' seeds: a new seat, a refusal with its seats, a giving back (first byte: the
# call and the status, 201 and 409 for activating, 0x80 for giving back's 200).
answer_corpus=$build/site-answer-corpus
mkdir -p "$answer_corpus"
printf '\001{"licence": {"serial": 1, "licence": "%s"}, "same_seat": false, "moved": false}' \
  "$licence" >"$answer_corpus/seed-activated"
printf '\006{"status": 409, "reason": "seats_used", "error": "x", "seats": [{"seat": 1, "activated": "2026-01-01", "differing_groups": ["drive_c"]}], "moves_left": 0}' \
  >"$answer_corpus/seed-seats"
printf '\200{"status": 200, "given_back": true, "seat": 3}' >"$answer_corpus/seed-given-back"
run_fuzzer site_answer_fuzzer "$answer_corpus" -dict=fuzz/site_answer.dict
