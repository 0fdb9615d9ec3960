#!/usr/bin/env bash
# Builds the programs (no tests) and runs the host program with the add-in,
# which starts the engine; type help at its prompt. The engine alone runs as
# build/release/bin/tovimer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOVIMER_BUILD_TESTS=OFF >/dev/null
cmake --build build/release --target tovimer-host
exec build/release/bin/tovimer-host "$@"
