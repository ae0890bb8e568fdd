#!/usr/bin/env bash
# Cross-builds build-windows/vorn.exe (static, 64-bit) on Debian, with the
# libraries it needs built first from Debian's own sources into
# build-windows/deps/prefix: utf8proc (fetched by deps.sh windows) and, with
# --tests, GoogleTest (from the googletest package) and the unit tests;
# VORN_LINUX_VORN, a Linux build of vorn, adds the session compared with it;
# VORN_LINUX_E2E, the end-to-end suite of a Linux build, its run against
# vorn.exe under Wine. Then packs the zip for Windows users,
# build-windows/vorn-<version>-windows-x86_64.zip.
set -euo pipefail
cd "$(dirname "$0")/.."
tests=OFF
[ "${1:-}" = "--tests" ] && tests=ON
bash scripts/deps.sh windows
jobs=$(nproc)
deps=$PWD/build-windows/deps
prefix=$deps/prefix
cc=x86_64-w64-mingw32-gcc-posix

if [ ! -e "$prefix/lib/libutf8proc.a" ]; then
  src=$(ls -d "$deps"/utf8proc-*/ | head -1)
  mkdir -p "$prefix/lib" "$prefix/include" "$deps/utf8proc-build"
  # utf8proc.c includes its tables (utf8proc_data.c); UTF8PROC_STATIC drops dllimport.
  $cc -O2 -DUTF8PROC_STATIC -c "$src/utf8proc.c" -o "$deps/utf8proc-build/utf8proc.o"
  x86_64-w64-mingw32-ar rcs "$prefix/lib/libutf8proc.a" "$deps/utf8proc-build/utf8proc.o"
  cp "$src/utf8proc.h" "$prefix/include/"
fi

if [ "$tests" = ON ] && [ ! -e "$prefix/lib/libgtest.a" ]; then
  cmake -S /usr/src/googletest -B "$deps/googletest-build" \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/windows-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -Dgtest_disable_pthreads=OFF >/dev/null
  cmake --build "$deps/googletest-build" -j "$jobs"
  cmake --install "$deps/googletest-build" >/dev/null
fi

cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/windows-x86_64.cmake" \
  -DVORN_WINDOWS_DEPS="$prefix" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORN_WERROR=ON \
  -DVORN_TESTS="$tests" -DVORN_LINUX_VORN="${VORN_LINUX_VORN:-}" \
  -DVORN_LINUX_E2E="${VORN_LINUX_E2E:-}" >/dev/null
if [ "$tests" = ON ]; then
  cmake --build build-windows -j "$jobs"
else
  cmake --build build-windows --target vorn windows_texts -j "$jobs"
fi
cpack --config build-windows/CPackConfig.cmake -B build-windows
