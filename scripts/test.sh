#!/usr/bin/env bash
# The whole CI run. Checks the formatting of every source file, then builds
# and runs the whole test suite in the normal build, in a build of the plain
# POSIX calls (as macOS and the BSDs get them), in a thread sanitizer build
# (large data files are read on several threads) and in an address +
# undefined-behaviour sanitizer build; the normal build's Debian package is
# checked by lintian, and the normal build also installs and removes it and
# its install into /usr/local (the tests labelled system-package, run as
# root only). Before
# them, each fuzz target runs for a bounded time under the address and
# undefined-behaviour sanitizers. After the Linux suites, vorn.exe is
# cross-built with its unit tests, which run under Wine, and a session of
# commands is compared between the two builds (tests/windows/same_output.sh),
# saves are stopped by Ctrl-C (tests/windows/ctrl_c.sh), writers run as
# processes of their own (tests/windows/writers.sh), the zip for Windows
# users is packed and checked (tests/windows/zip_package.sh) and the
# end-to-end suite runs against vorn.exe under Wine, but for its POSIX-only
# cases.
# Ends with ctest's summary.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh test fuzz package
jobs=$(nproc)

status=0
echo "== formatting"
git ls-files -z '*.cc' '*.h' | xargs -0 clang-format --dry-run --Werror || status=1

cmake -S . -B build/test -DVORN_WERROR=ON -DVORN_BENCH=ON >/dev/null
cmake --build build/test -j "$jobs"
cmake -S . -B build/posix -DVORN_WERROR=ON -DVORN_POSIX_ONLY=ON >/dev/null
cmake --build build/posix -j "$jobs"
cmake -S . -B build/tsan -DVORN_WERROR=ON -DVORN_SANITIZE_THREADS=ON >/dev/null
cmake --build build/tsan -j "$jobs"
cmake -S . -B build/asan -DVORN_WERROR=ON -DVORN_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build/asan -j "$jobs"
CC=clang-16 CXX=clang++-16 cmake -S . -B build/fuzz -DVORN_WERROR=ON -DVORN_FUZZ=ON -DVORN_TESTS=OFF \
  >/dev/null
cmake --build build/fuzz -j "$jobs"

echo "== fuzz targets"
ctest --test-dir build/fuzz -j "$jobs" --output-on-failure || status=1
echo "== normal build"
ctest --test-dir build/test -j "$jobs" --output-on-failure || status=1
echo "== the Debian package, checked by lintian"
package=$(mktemp -d)
if cpack -G DEB --config build/test/CPackConfig.cmake -B "$package" >"$package/cpack.log" 2>&1; then
  lintian --fail-on error,warning "$package"/vorn_*.deb || status=1
else
  cat "$package/cpack.log"
  status=1
fi
rm -rf "$package"
echo "== the Debian package and the install into /usr/local, each installed and removed"
VORN_SYSTEM_PACKAGE_TEST=1 ctest --test-dir build/test -L system-package --output-on-failure ||
  status=1
echo "== POSIX build"
ctest --test-dir build/posix -j "$jobs" --output-on-failure || status=1
echo "== thread sanitizer build"
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build/tsan -j "$jobs" --output-on-failure || status=1
echo "== sanitizer build"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan -j "$jobs" --output-on-failure || status=1
echo "== Windows build, under Wine"
VORN_LINUX_VORN=$PWD/build/test/vorn VORN_LINUX_E2E=$PWD/build/test/tests/vorn_e2e_tests \
  bash scripts/build_windows.sh --tests
ctest --test-dir build-windows -j "$jobs" --output-on-failure || status=1
exit $status
