#!/usr/bin/env bash
# Installs the Debian packages vorn needs, skipping the ones already present.
# Safe to run again. With no argument, what building vorn needs; each argument
# adds a group: `test` (the test suite), `fuzz` (the fuzz build), `bench` (the
# whole-process benchmarks, bench/run.sh), `windows` (the cross build of
# vorn.exe and Wine to run it; also fetches utf8proc's Debian source package
# into build-windows/deps, see windows_sources below).
set -euo pipefail

packages=(
  cmake g++ make pkg-config                 # build
  libutf8proc-dev                           # display width
)
for group in "$@"; do
  case "$group" in
    test)
      packages+=(
        libgtest-dev libgmock-dev           # unit and end-to-end tests
        ncurses-bin ncurses-base            # tic and the terminfo database for the colour tests
        groff-base man-db                   # rendering the manual page
        bash-completion zsh fish            # the completion tests
        strace                              # seeing the directory flushes of init
        dpkg-dev file                       # cpack -G DEB: dpkg-shlibdeps and file
        libbenchmark-dev                    # the in-process benchmarks (built, not run, by the tests)
        clang-format                        # the formatting check
      ) ;;
    fuzz) packages+=(clang-16 libclang-rt-16-dev) ;;  # libFuzzer and the sanitizer runtimes
    bench) packages+=(hyperfine jq time) ;;           # timing, the jq baseline, peak memory
    windows)
      packages+=(
        g++-mingw-w64-x86-64-posix          # the cross compiler (the posix thread model has std::thread)
        wine wine64                         # running vorn.exe and its unit tests
        googletest                          # GoogleTest's source, built by the cross compiler
        dpkg-dev                            # apt-get source unpacks with dpkg-source
      )
      want_windows_sources=1 ;;
    *) echo "deps.sh: unknown group '$group' (test, fuzz, bench, windows)" >&2; exit 2 ;;
  esac
done

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

# The cross build's libraries come from Debian's own source packages: a
# deb-src entry for the archive that the deb entries use, then apt-get source.
windows_sources() {
  local list=/etc/apt/sources.list.d/vorn-deb-src.sources
  if [ ! -e "$list" ] && ! grep -rqs '^Types:.*deb-src\|^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    local uri suites
    uri=$(grep -hm1 '^URIs:' /etc/apt/sources.list.d/debian.sources | awk '{print $2}')
    suites=$(grep -hm1 '^Suites:' /etc/apt/sources.list.d/debian.sources | cut -d' ' -f2-)
    echo "Adding $list"
    printf 'Types: deb-src\nURIs: %s\nSuites: %s\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
      "$uri" "$suites" | $sudo tee "$list" >/dev/null
    $sudo apt-get update -qq
  fi
  mkdir -p build-windows/deps
  if ! ls -d build-windows/deps/utf8proc-*/ >/dev/null 2>&1; then
    (cd build-windows/deps && apt-get source -qq utf8proc)
  fi
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
if [ -n "${want_windows_sources:-}" ]; then
  cd "$(dirname "$0")/.."
  windows_sources
fi
