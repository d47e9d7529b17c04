#!/usr/bin/env bash
# Builds the decoder's fuzz target with clang (ASan, UBSan) and runs it for the given number of
# seconds (default 300), starting from seeds made by the real encoder; exits non-zero when the
# fuzzer finds a failure.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-300}
build=build/fuzz

cmake -S fuzz -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"${JOBS:-2}" --target decode_fuzzer pasteline >/dev/null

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

log=$build/fuzz.log
status=0
"$build/decode_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -dict=fuzz/decode.dict -artifact_prefix="$build/" -print_final_stats=1 "$corpus" \
  >"$log" 2>&1 || status=$?
grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb|^Done|ERROR|SUMMARY' "$log" || true
if ((status != 0)); then
  echo "fuzz: failure found; see $log and the crash-* file in $build"
  exit "$status"
fi
echo "fuzz: no failure in ${seconds} s"
