#!/usr/bin/env bash
# Installs what is missing, builds zub_cli and runs it with the given words.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh run
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DZUB_TESTS=OFF -DZUB_BENCH=OFF >/dev/null
cmake --build build/release --target zub_cli
exec build/release/src/main/zub_cli "$@"
