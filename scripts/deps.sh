#!/usr/bin/env bash
# Installs the Debian packages vorn needs, skipping the ones already present.
# Safe to run again. With no argument, what building vorn needs; each argument
# adds a group: `test` (the test suite), `fuzz` (the fuzz build), `bench` (the
# whole-process benchmarks, bench/run.sh).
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
    bench) packages+=(jq time) ;;                     # the jq baseline, peak memory
    *) echo "deps.sh: unknown group '$group' (test, fuzz, bench)" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
