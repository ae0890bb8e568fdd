#!/usr/bin/env bash
# Installs the Debian packages vorn's build, tests and tools need, skipping
# the ones already present. Safe to run again. `deps.sh bench` adds what the
# whole-process benchmarks (bench/run.sh) need.
set -euo pipefail

packages=(
  cmake g++ make pkg-config                 # build
  libutf8proc-dev                           # display width
  libgtest-dev libgmock-dev                 # unit and end-to-end tests
  ncurses-bin ncurses-base                  # tic and the terminfo database for the colour tests
  groff-base man-db                         # rendering the manual page
  bash-completion zsh fish                  # the completion tests
  dpkg-dev file                             # cpack -G DEB: dpkg-shlibdeps and file
  libbenchmark-dev                          # the in-process benchmarks (built, not run, by the tests)
)
# The fuzz build (`deps.sh fuzz`, as scripts/test.sh runs it) needs clang with
# libFuzzer and the sanitizer runtimes.
if [ "${1:-}" = fuzz ]; then
  packages+=(clang-16 libclang-rt-16-dev)
fi
if [ "${1:-}" = bench ]; then
  packages+=(hyperfine jq time)             # timing, the jq baseline, peak memory
fi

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
