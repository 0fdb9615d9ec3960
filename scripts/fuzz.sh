#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (or takes them from a build that
# has them, TOVIMER_FUZZ_BUILD) and runs each for a bounded time on its seed
# corpus, TOVIMER_JOBS (default: the cores) at a time; any crash,
# leak, hang or failed check fails the run.
#   bash scripts/fuzz.sh [seconds per target, default 20] [target...]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
seconds=${1:-20}
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(date_fuzz texttable_fuzz cipher_fuzz path_fuzz queue_fuzz
  zip_fuzz message_fuzz itemmessage_fuzz syncdata_fuzz comparedata_fuzz metadata_fuzz itemfile_fuzz
  partnerlist_fuzz ftplisting_fuzz gate_fuzz registry_fuzz ftpclaims_fuzz)
jobs=${TOVIMER_JOBS:-$(nproc)}

# TOVIMER_FUZZ_BUILD=<dir>: the targets are built there already (scripts/test.sh
# builds them beside the tests in build/test, as CI runs them), so this
# builds nothing. Otherwise they are built here, in build/fuzz.
build=${TOVIMER_FUZZ_BUILD:-}
if [ -n "$build" ]; then
  for t in "${targets[@]}"; do
    [ -x "$build/bin/$t" ] || { echo "fuzz: $build/bin/$t is not built" >&2; exit 1; }
  done
else
  build=build/fuzz
  # The targets that drive the engine stand on the tests' fixtures, so the
  # whole tree is configured with its test helpers, every target compiled in
  # batches (TOVIMER_UNITY); only the targets are built. -O1: under the
  # sanitizers and the coverage counters a target runs about as many inputs
  # in its time as at -O2, for a cheaper build. Line tables only: a crash's
  # stack still names each file and line.
  flags="-O1 -g1 -DNDEBUG"
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="$flags" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$flags" \
    -DTOVIMER_FUZZ=ON -DTOVIMER_SANITIZE=ON -DTOVIMER_BUILD_TESTS=ON -DTOVIMER_UNITY=ON >/dev/null
  cmake --build "$build" -j "$jobs" --target "${targets[@]}"
fi

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The targets on the engine's fixtures show no real window.
export TOVIMER_UI=headless

run() {
  local t=$1
  local corpus="$build/corpus/$t"
  mkdir -p "$corpus" "$build/crashes/$t"
  cp -n fuzz/corpus/"$t"/* "$corpus"/ 2>/dev/null || true
  # The wall-clock bound guards against a hang the fuzzer's own limit misses.
  local rc=0
  timeout --signal=INT --kill-after=30 $((seconds + 60)) \
    "$build/bin/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/crashes/$t/" "$corpus" >"$build/$t.log" 2>&1 ||
    rc=$?
  echo "$rc" >"$build/$t.rc"
}

started=$SECONDS
running=0
for t in "${targets[@]}"; do
  rm -f "$build/$t.rc"
  echo "fuzz: $t for ${seconds}s"
  run "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait || true

failed=0
passed=0
for t in "${targets[@]}"; do
  log="$build/$t.log"
  if [ "$(cat "$build/$t.rc" 2>/dev/null || echo 1)" -eq 0 ]; then
    echo "fuzz: $t: $(grep -E '^stat::number_of_executed_units' "$log" | tail -1 || true)"
    passed=$((passed + 1))
  else
    echo "fuzz: $t FAILED (log $log)"
    tail -40 "$log"
    failed=$((failed + 1))
  fi
done
echo "fuzz: $passed passed, $failed failed in $((SECONDS - started))s, $jobs at a time"
[ "$failed" -eq 0 ]
