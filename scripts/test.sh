#!/usr/bin/env bash
# Builds and runs the whole test suite three times: in the normal build, in
# a thread sanitizer build (large data files are read and written on several
# threads) and in an address + undefined-behaviour sanitizer build. Before
# them, each fuzz target runs for a bounded time under the address and
# undefined-behaviour sanitizers. Ends with ctest's summary.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh test fuzz
jobs=$(nproc)

cmake -S . -B build/test -DVORN_WERROR=ON -DVORN_BENCH=ON >/dev/null
cmake --build build/test -j "$jobs"
cmake -S . -B build/tsan -DVORN_WERROR=ON -DVORN_SANITIZE_THREADS=ON >/dev/null
cmake --build build/tsan -j "$jobs"
cmake -S . -B build/asan -DVORN_WERROR=ON -DVORN_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build/asan -j "$jobs"
CC=clang-16 CXX=clang++-16 cmake -S . -B build/fuzz -DVORN_WERROR=ON -DVORN_FUZZ=ON -DVORN_TESTS=OFF \
  >/dev/null
cmake --build build/fuzz -j "$jobs"

status=0
echo "== fuzz targets"
ctest --test-dir build/fuzz -j "$jobs" --output-on-failure || status=1
echo "== normal build"
ctest --test-dir build/test -j "$jobs" --output-on-failure || status=1
echo "== thread sanitizer build"
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build/tsan -j "$jobs" --output-on-failure || status=1
echo "== sanitizer build"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan -j "$jobs" --output-on-failure || status=1
exit $status
