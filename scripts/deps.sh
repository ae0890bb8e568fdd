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
    bench) packages+=(hyperfine jq time) ;;           # timing, the jq baseline, peak memory
    *) echo "deps.sh: unknown group '$group' (test, fuzz, bench)" >&2; exit 2 ;;
  esac
done

# Installed means unpacked and configured, its triggers possibly still to run
# ("triggers-pending", "triggers-awaited" while another package manager works),
# whatever its selection (install, hold).
installed() {
  local status
  status=$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null) || return 1
  [[ $status =~ ^[a-z]+\ ok\ (installed|triggers-pending|triggers-awaited)$ ]]
}
missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

# Root installs directly, any other user through sudo; with neither, the
# missing packages and the command that installs them are all one can get.
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "deps.sh: missing packages: ${missing[*]}" >&2
    echo "Install them as root with:" >&2
    echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
    exit 1
  fi
  sudo=(sudo)
fi

# Runs apt-get as root. While another package manager holds the package lock
# (apt-get update waits for no lock by itself), says so once and retries each
# second, for up to ten minutes.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
apt_get() {
  local waited=0
  while :; do
    if "${sudo[@]}" env LC_ALL=C DEBIAN_FRONTEND=noninteractive apt-get "$@" 2>"$log"; then
      cat "$log" >&2
      return 0
    fi
    if ! grep -q 'Could not get lock' "$log"; then
      cat "$log" >&2
      return 1
    fi
    if ((waited >= 600)); then
      cat "$log" >&2
      echo "deps.sh: gave up waiting for the package lock after ten minutes" >&2
      return 1
    fi
    ((waited > 0)) || echo "deps.sh: waiting for another package manager to finish" \
      "($(grep -m1 -o 'Could not get lock.*' "$log"))"
    sleep 1
    waited=$((waited + 1))
  done
}

echo "Installing: ${missing[*]}"
apt_get update -qq
apt_get install -y -qq --no-install-recommends "${missing[@]}"
