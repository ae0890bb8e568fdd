#!/usr/bin/env bash
# Installs the Debian packages vorn needs, skipping the ones already present.
# Safe to run again. With no argument, what building vorn needs; each argument
# adds a group: `test` (the test suite), `package` (the Debian package: cpack
# -G DEB and its check by lintian), `fuzz` (the fuzz build), `bench` (the
# whole-process benchmarks, bench/run.sh), `windows` (the cross build of
# vorn.exe, its zip and Wine to run it; also fetches utf8proc's Debian source
# package into build-windows/deps, see windows_sources below).
set -euo pipefail

packages=(
  cmake g++ make pkg-config lld             # build (lld links the Linux binary)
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
        strace                              # seeing the directory flushes of init and each file's reads
        acl attr e2fsprogs                  # ACLs, extended attributes, inode flags, small ext2 disks
        libnss-systemd                      # an account module of Debian's default nsswitch.conf
        libbenchmark-dev                    # the in-process benchmarks (built, not run, by the tests)
        clang-format                        # the formatting check
      ) ;;
    package) packages+=(dpkg-dev file lintian) ;;      # cpack -G DEB (dpkg-shlibdeps, file), lintian
    fuzz) packages+=(clang-16 libclang-rt-16-dev) ;;  # libFuzzer and the sanitizer runtimes
    bench) packages+=(jq time) ;;                     # the jq baseline, peak memory
    windows)
      packages+=(
        g++-mingw-w64-x86-64-posix          # the cross compiler (the posix thread model has std::thread)
        wine wine64                         # running vorn.exe and its unit tests
        googletest                          # GoogleTest's source, built by the cross compiler
        dpkg-dev                            # apt-get source unpacks with dpkg-source
        groff-base                          # the manual page as text, for the zip
        unzip                               # the zip's test unpacks it
      )
      want_windows_sources=1 ;;
    *) echo "deps.sh: unknown group '$group' (test, package, fuzz, bench, windows)" >&2; exit 2 ;;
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

# Root installs directly, any other user through sudo; with neither, the
# missing packages and the command that installs them are all one can get.
sudo=()
if [ "$(id -u)" -ne 0 ] && { [ ${#missing[@]} -gt 0 ] || [ -n "${want_windows_sources:-}" ]; }; then
  if ! command -v sudo >/dev/null; then
    if [ ${#missing[@]} -gt 0 ]; then
      echo "deps.sh: missing packages: ${missing[*]}" >&2
      echo "Install them as root with:" >&2
      echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
    else
      echo "deps.sh: adding the deb-src entry for the Windows build needs root or sudo" >&2
    fi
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
      "$uri" "$suites" | "${sudo[@]}" tee "$list" >/dev/null
    apt_get update -qq
  fi
  mkdir -p build-windows/deps
  if ! ls -d build-windows/deps/utf8proc-*/ >/dev/null 2>&1; then
    (cd build-windows/deps && apt-get source -qq utf8proc)
  fi
}

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  apt_get update -qq
  apt_get install -y -qq --no-install-recommends "${missing[@]}"
fi
if [ -n "${want_windows_sources:-}" ]; then
  cd "$(dirname "$0")/.."
  windows_sources
fi
