#!/usr/bin/env bash
# Builds vorn into build/ (the executable is build/vorn).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORN_TESTS=OFF >/dev/null
cmake --build build --target vorn -j "$(nproc)"
