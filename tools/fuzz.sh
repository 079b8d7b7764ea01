#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (into build-fuzz, apart
# from the normal build) and runs each for SECONDS (default 60): first every
# input kept in fuzz/regressions/<target>/ (earlier findings), then fuzzing
# from fuzz/corpus/<target>/ plus what earlier runs of this checkout found.
# A crash, leak or sanitizer report fails the run; its input is left in
# build-fuzz/findings/<target>/. Prints the executions of each target.
#   tools/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_table fuzz_import fuzz_smtp_reply fuzz_pop3_reply
                                     fuzz_settings fuzz_document fuzz_bounce)
build=build-fuzz
if [ ! -f "$build/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S fuzz -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    ${CMAKE_CXX_COMPILER_LAUNCHER:+-DCMAKE_CXX_COMPILER_LAUNCHER=$CMAKE_CXX_COMPILER_LAUNCHER} >/dev/null
fi
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:symbolize=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export QT_QPA_PLATFORM=offscreen
failed=0
total=0
for t in "${targets[@]}"; do
  bin="$build/$t"
  work="$build/corpus/$t"
  findings="$build/findings/$t"
  mkdir -p "$work" "$findings"
  if [ -d "fuzz/regressions/$t" ] && [ -n "$(ls -A "fuzz/regressions/$t")" ]; then
    if ! "$bin" -runs=0 "fuzz/regressions/$t"/* >"$build/$t.regressions.log" 2>&1; then
      echo "$t: a kept regression input fails again (see $build/$t.regressions.log)"
      failed=1
      continue
    fi
  fi
  log="$build/$t.log"
  if "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
       -print_final_stats=1 -artifact_prefix="$findings/" "$work" "fuzz/corpus/$t" >"$log" 2>&1; then
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)"
    echo "$t: ${runs:-0} executions in ${seconds} s, no finding"
    total=$((total + ${runs:-0}))
  else
    echo "$t: FINDING (input in $findings/, log $log)"
    grep -m5 -E 'ERROR|runtime error|SUMMARY' "$log" || tail -5 "$log"
    failed=1
  fi
done
echo "fuzzing: $total executions in all"
exit $failed
