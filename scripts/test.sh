#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer (warnings are errors) and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=${TOVIMER_JOBS:-$(nproc)}
# One build for the tests and the fuzz targets: clang, every library with the
# fuzzer's coverage counters (TOVIMER_FUZZ), so the fuzz targets add only
# their own sources and a link, and scripts/fuzz.sh runs them from here
# (TOVIMER_FUZZ_BUILD=build/test). -O1: the tests take half the CPU they
# take at -O0, far more than the optimiser costs the build, and the fuzz
# targets keep the level of a build of their own; the assertions stay on.
# Line tables only: the sanitizers' reports still name every file and
# line, and the build writes and links a fraction of the debug information.
# Every target compiles in batches of sources (TOVIMER_UNITY), a clean
# build's best.
flags="-O1 -g1"
# A build/test another compiler configured starts afresh: cmake would keep
# none of the options below on switching.
if [ -f build/test/CMakeCache.txt ] && ! grep -q '^CMAKE_CXX_COMPILER:.*clang++$' build/test/CMakeCache.txt; then
  rm -rf build/test
fi
cmake -S . -B build/test -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="$flags" -DCMAKE_C_FLAGS_DEBUG="$flags" \
  -DTOVIMER_SANITIZE=ON -DTOVIMER_WERROR=ON -DTOVIMER_UNITY=ON -DTOVIMER_FUZZ=ON >/dev/null
cmake --build build/test -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TOVIMER_UI=headless
ctest --test-dir build/test -j "$jobs" --output-on-failure --timeout 300
