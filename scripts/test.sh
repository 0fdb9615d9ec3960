#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer (warnings are errors) and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=${TOVIMER_JOBS:-$(nproc)}
# Line tables only: the sanitizers' reports still name every file and line,
# and the build writes and links a fraction of the debug information. The
# tests compile in batches (TOVIMER_UNITY), a clean build's best.
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTOVIMER_SANITIZE=ON -DTOVIMER_WERROR=ON \
  -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1 -DTOVIMER_UNITY=ON >/dev/null
cmake --build build/test -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TOVIMER_UI=headless
ctest --test-dir build/test -j "$jobs" --output-on-failure --timeout 300
