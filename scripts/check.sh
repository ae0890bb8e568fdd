#!/usr/bin/env bash
# The quick check while working, in under a minute: the normal build, then
# the unit and end-to-end tests (ctest labels unit and e2e). The whole CI
# run, with the sanitizer, POSIX and fuzz builds, is scripts/test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh test
cmake -S . -B build/check -DVORN_WERROR=ON >/dev/null
cmake --build build/check -j "$(nproc)"
ctest --test-dir build/check -j "$(nproc)" -L 'unit|e2e' --output-on-failure
