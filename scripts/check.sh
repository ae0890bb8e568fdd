#!/usr/bin/env bash
# The quick check while working, in under a minute: the formatting check CI
# makes, the normal build, then the unit, end-to-end and packaging tests
# (ctest labels unit, e2e and packaging). The whole CI run, with the
# sanitizer, POSIX and fuzz builds, is scripts/test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh test
status=0
echo "== formatting"
git ls-files -z '*.cc' '*.h' | xargs -0 clang-format --dry-run --Werror || status=1
cmake -S . -B build/check -DVORN_WERROR=ON >/dev/null
cmake --build build/check -j "$(nproc)"
ctest --test-dir build/check -j "$(nproc)" -L 'unit|e2e|packaging' --output-on-failure || status=1
exit $status
