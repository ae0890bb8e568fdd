#!/usr/bin/env bash
# Builds vorn into build/ (the executable is build/vorn). With --windows,
# cross-builds build-windows/vorn.exe instead (scripts/build_windows.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = "--windows" ]; then exec bash scripts/build_windows.sh; fi
bash scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORN_TESTS=OFF >/dev/null
cmake --build build --target vorn -j "$(nproc)"
