#!/usr/bin/env bash
# Builds the programs (no tests) and runs the engine on its embedded defaults.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOVIMER_BUILD_TESTS=OFF >/dev/null
cmake --build build/release --target tovimer
exec build/release/bin/tovimer "$@"
