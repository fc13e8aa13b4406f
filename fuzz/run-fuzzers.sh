#!/usr/bin/env bash
# run-fuzzers.sh [DURATION]: builds the fuzz targets with clang into build/fuzz and runs each
# for DURATION seconds (default 60). Fails on any crash, leak, sanitizer report, time-out or
# memory blow-up; what libFuzzer saved of the failing input lies in build/fuzz/artifacts/TARGET.
# The corpora grow in build/fuzz/corpus/TARGET from one run to the next; they are not committed.
set -euo pipefail
duration=${1:-60}
[[ $duration =~ ^[0-9]+$ ]] || { echo "usage: $0 [DURATION-SECONDS]" >&2; exit 2; }
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/fuzz
targets=(avi_reader avi_reader_sparse audio decoder)
sanitize="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
# The decoder decodes pictures of at most 128 x 128 here, so that no input costs much.
limits="-DCORVIMO_FUZZ_PICTURE_LIMIT=128"
# The audio harness feeds no more than its two leading bytes and 8,192 bytes of stream.
declare -A target_options=([audio]="-max_len=8194")

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCORVIMO_FUZZ=ON -DCORVIMO_TESTS=OFF -DCORVIMO_GUI=OFF -DCORVIMO_WERROR=OFF \
  -DCMAKE_C_FLAGS="$sanitize" -DCMAKE_CXX_FLAGS="$sanitize $limits" >/dev/null
cmake --build "$build" --target corvimo-fuzz-seeds "${targets[@]/%/_fuzzer}"
"$root/fuzz/make-seeds.sh" "$build" "$build/seeds"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:allocator_may_return_null=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
failed=()
summary=()
for t in "${targets[@]}"; do
  mkdir -p "$build/corpus/$t" "$build/artifacts/$t" "$build/logs"
  log=$build/logs/$t.log
  echo "== $t: ${duration}s"
  status=0
  # shellcheck disable=SC2086 # the options split into words
  "$build/bin/${t}_fuzzer" -max_total_time="$duration" -timeout=10 -rss_limit_mb=2048 ${target_options[$t]:-} \
    -print_final_stats=1 -artifact_prefix="$build/artifacts/$t/" \
    "$build/corpus/$t" "$build/seeds/$t" >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  cov=$(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -1 || true)
  units=$(find "$build/corpus/$t" -type f | wc -l)
  summary+=("$t: status $status, ${runs:-?} executions (${rate:-?} a second), ${cov:-no coverage line}, corpus $units inputs")
  reports='ERROR: (AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer|libFuzzer)|runtime error:'
  if [[ $status -ne 0 ]] || grep -qE "$reports" "$log"; then
    failed+=("$t")
    grep -E -m 5 -A 12 'ERROR:|runtime error:|deadly signal|Test unit written' "$log" || tail -30 "$log"
  fi
done

echo "== summary"
printf '%s\n' "${summary[@]}"
if [[ ${#failed[@]} -gt 0 ]]; then
  echo "fuzzing found faults in: ${failed[*]} (inputs in $build/artifacts, logs in $build/logs)" >&2
  exit 1
fi
echo "fuzzing found nothing"
