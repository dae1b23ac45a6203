#!/usr/bin/env bash
# Installs what is missing, builds zub_cli and runs it with the given words.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh run
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DZUB_TESTS=OFF -DZUB_BENCH=OFF "${launcher[@]}" >/dev/null
cmake --build build/release --target zub_cli
exec build/release/src/main/zub_cli "$@"
