#!/usr/bin/env bash
# Builds and runs the whole test suite twice: in the normal build and in an
# address + undefined-behaviour sanitizer build. Ends with ctest's summary.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs=$(nproc)

cmake -S . -B build/test -DVORN_WERROR=ON -DVORN_BENCH=ON >/dev/null
cmake --build build/test -j "$jobs"
cmake -S . -B build/asan -DVORN_WERROR=ON -DVORN_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build/asan -j "$jobs"

status=0
echo "== normal build"
ctest --test-dir build/test -j "$jobs" --output-on-failure || status=1
echo "== sanitizer build"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan -j "$jobs" --output-on-failure || status=1
exit $status
