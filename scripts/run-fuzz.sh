#!/usr/bin/env bash
# Builds the fuzz targets with clang (ASan + UBSan + libFuzzer) and runs each
# for a set time, then prints executions, speed, coverage and findings per
# target. Usage: scripts/run-fuzz.sh [build-dir] [seconds] [targets...]
#
# Each target starts from its seed corpus fuzz/corpus/<target>/ and grows a
# working corpus in <build-dir>/corpus/<target>/, which later runs continue
# from. Findings (crash-, leak-, timeout-, oom- files) land in
# <build-dir>/findings/<target>/; the run exits 1 when there is any.
# With FUZZ_MERGE=1 the working corpus is minimised into the seed corpus
# afterwards (-merge=1: only inputs that add coverage are copied). Only inputs
# of up to FUZZ_MERGE_MAX_BYTES (4096) take part, so the checked-in corpus
# stays small and its replay in the test run stays quick.
set -uo pipefail

build=${1:-build-fuzz}
seconds=${2:-60}
shift 2 2>/dev/null || shift $#
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

scripts/install-deps.sh || exit 1
scripts/install-deps.sh --fuzz || exit 1
generator=$(command -v ninja >/dev/null 2>&1 && echo "-G Ninja")
if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$build" $generator -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOVA_FUZZ=ON -DKOVA_WERROR=ON || exit 1
fi
cmake --build "$build" --target fuzzers || exit 1

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in fuzz/*_fuzzer.cpp; do
    name=$(basename "$f" _fuzzer.cpp)
    targets+=("$name")
  done
fi

export LSAN_OPTIONS="suppressions=$root/fuzz/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
summary=()
found=0
for t in "${targets[@]}"; do
  work="$build/corpus/$t"
  findings="$build/findings/$t"
  log="$build/logs/$t.log"
  mkdir -p "$work" "$findings" "$build/logs"
  dict=()
  [ -f "fuzz/dict/$t.dict" ] && dict=(-dict="fuzz/dict/$t.dict")
  echo "== $t: ${seconds}s"
  "$build/bin/${t}_fuzzer" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$findings/" "${dict[@]}" "$work" "fuzz/corpus/$t" >"$log" 2>&1
  status=$?
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  ft=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  corpus=$(ls "$work" | wc -l)
  count=$(find "$findings" -type f | wc -l)
  [ "$status" -ne 0 ] && [ "$count" -eq 0 ] && count="exit $status"
  [ "$count" != 0 ] && found=1 && tail -30 "$log"
  summary+=("$(printf '%-16s %10s %8s %7s %7s %7s  %s' "$t" "${execs:-?}" "${speed:-?}" "${cov:-?}" "${ft:-?}" "$corpus" "$count")")
  if [ "${FUZZ_MERGE:-0}" = 1 ]; then
    small=$(mktemp -d)
    find "$work" -maxdepth 1 -type f -size -"$(( ${FUZZ_MERGE_MAX_BYTES:-4096} + 1 ))"c -exec cp {} "$small/" \;
    "$build/bin/${t}_fuzzer" -merge=1 "fuzz/corpus/$t" "$small" >>"$log" 2>&1
    rm -rf "$small"
  fi
done

echo
printf '%-16s %10s %8s %7s %7s %7s  %s\n' target executions exec/s cov ft corpus findings
printf '%s\n' "${summary[@]}"
echo "logs: $build/logs/, findings: $build/findings/"
exit $found
