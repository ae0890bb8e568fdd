#!/usr/bin/env bash
# Builds the Debian package from a build tree with CPack, checks its control
# fields and its copyright and changelog, installs it with the README's
# command, runs the installed vorn with its manual page and completions (each
# shell in its default environment, zsh set up as the README says), and
# removes it again, checking that everything it brought is gone. While another package manager holds the package lock, apt-get waits
# for it, up to ten minutes. Runs only when VORN_SYSTEM_PACKAGE_TEST=1, so that a plain ctest
# never installs or removes a system package; needs root; exits 77
# (skipped) otherwise, and when a vorn is installed on this system already,
# which the test must not replace.
# Usage: deb_package.sh BUILD_DIR VERSION README
set -euo pipefail
build=$(realpath "$1") version=$2 readme=$(realpath "$3")
. "$(dirname "$0")/system_package_test.sh"
claim_the_system "installs a system package"

# apt-get with its output in apt.log, shown when it fails; waits for the
# package lock, and says so when another process holds it.
apt_get() {
  local holders
  holders=$(lslocks -n -o COMMAND,PID,PATH | awk '$3 ~ "^/var/lib/dpkg/lock" {print $1 "(" $2 ")"}')
  [[ -z $holders ]] || echo "waiting for the package lock, held by:" $holders
  DEBIAN_FRONTEND=noninteractive apt-get -y -o DPkg::Lock::Timeout=600 "$@" >"$work/apt.log" 2>&1 ||
    { cat "$work/apt.log"; return 1; }
}

work=$(mktemp -d)
installed=
cleanup() {
  [[ -z $installed ]] || apt_get remove vorn || true
  rm -rf "$work"
}
trap cleanup EXIT
status=0
fail() {
  echo "FAIL: $*"
  status=1
}

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; exit 1; }
deb=$work/vorn_${version}_$(dpkg --print-architecture).deb
[[ -f $deb ]] || { echo "no package $deb"; ls "$work"; exit 1; }

# Control fields.
[[ $(dpkg-deb -f "$deb" Package) == vorn ]] || fail "package name"
[[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fail "version"
maintainer=$(sed -n 's/^VORN_MAINTAINER:STRING=//p' "$build/CMakeCache.txt")
[[ $(dpkg-deb -f "$deb" Maintainer) == "$maintainer" ]] || fail "maintainer: $(dpkg-deb -f "$deb" Maintainer)"
[[ $(dpkg-deb -f "$deb" Description) == *Glicko-2* ]] || fail "the description does not say Glicko-2"
# Every shared library the binary needs belongs to a package it depends on.
depends=$(dpkg-deb -f "$deb" Depends)
depended=$(tr ',|' '\n\n' <<<"$depends" | awk '{print $1}')
while read -r library path; do
  owner=
  for candidate in "$path" "${path#/usr}" "/usr$path"; do
    owner=$(dpkg -S "$candidate" 2>/dev/null | head -n1 | cut -d: -f1) && [[ $owner ]] && break
  done
  [[ $owner ]] && grep -qxF "$owner" <<<"$depended" ||
    fail "$library ($path, from ${owner:-no package}) is missing in Depends: $depends"
done < <(ldd "$build/vorn" | awk '$2 == "=>" && $3 ~ /^\// {print $1, $3}')
# The C library with a lower bound only, as the package tools compute it,
# and nothing else: the C++ runtime is linked in.
[[ $depends =~ ^libc6\ \(\>=\ [0-9.]+\)$ ]] || fail "Depends is not libc6 with a lower bound: $depends"

# Paths the package brings that the system does not have yet: all of them
# must be gone again after the removal.
mapfile -t new_paths < <(dpkg-deb -c "$deb" | awk '{print substr($6, 2)}' | sed 's|/$||' |
  while read -r p; do [[ -z $p || -e $p ]] || echo "$p"; done)

# The README's install command, word for word, with apt-get's -y, from a
# directory where build/release is this build tree and holds the package.
install=$(grep -m1 '^    apt install ./build/release/' "$readme") ||
  { echo "no apt install of the package in $readme"; exit 1; }
mkdir -p "$work/top/build/release"
ln -s "$build/vorn" "$work/top/build/release/vorn"
ln -s "$deb" "$work/top/build/release/"
(cd "$work/top" && eval "apt_get ${install#    apt }") || exit 1
installed=1

# The copyright and the changelog where Debian keeps them, of the package's
# own version.
doc=/usr/share/doc/vorn
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' "$doc/copyright" ||
  fail "$doc/copyright is not in the machine-readable format"
grep -q '^License: Expat$' "$doc/copyright" || fail "$doc/copyright names no Expat (MIT) licence"
[[ $(zcat "$doc/changelog.gz" | head -n1) == "vorn ($version) "* ]] ||
  fail "$doc/changelog.gz does not begin with version $version"

# The installed program.
[[ $(command -v vorn) == /usr/bin/vorn ]] || fail "vorn is not on PATH at /usr/bin/vorn"
[[ $(/usr/bin/vorn --version) == "vorn $version" ]] || fail "vorn --version"
/usr/bin/vorn help >/dev/null || fail "vorn help"
# With HOME unset, the home comes from the account database: the end-to-end
# cases of that, run against the installed binary (a user id of no account
# among them, whose lookup loads the account modules nsswitch.conf names).
out=$(env -u HOME /usr/bin/vorn whoami 2>&1) || fail "vorn whoami with HOME unset: $out"
cases='PosixHostileMachineE2E.HomeFromTheAccountDatabaseWhenHomeIsUnset:PosixHostileMachineE2E.NoHomeForAUserIdOfNoAccount'
if out=$(VORN_E2E_BINARY=/usr/bin/vorn "$build/tests/vorn_e2e_tests" --gtest_filter="$cases" 2>&1); then
  grep -A1 'Skipped$' <<<"$out" | grep -v -e 'Skipped$' -e '^--$' | sed 's/^/note: skipped: /' || true
else
  fail "the home lookup of the installed vorn:"$'\n'"$out"
fi

# The manual page, found by name and rendered without warnings.
[[ $(man -w vorn) == /usr/share/man/man1/vorn.1.gz ]] || fail "man -w vorn: $(man -w vorn 2>&1)"
errors=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings vorn 2>&1 >/dev/null)
[[ -z $errors ]] || fail "man --warnings vorn: $errors"

# The completions, each loaded by its shell from where the package put it,
# with no XDG_DATA_DIRS as in a plain login shell.
words=$(env -u XDG_DATA_DIRS bash -c '
  source /usr/share/bash-completion/bash_completion
  _completion_loader vorn
  COMP_WORDS=(vorn he) COMP_CWORD=1 COMP_LINE="vorn he" COMP_POINT=7
  _vorn vorn he vorn
  printf "%s " "${COMPREPLY[@]}"')
[[ $words == "head help " ]] || fail "bash completion (got: $words)"
out=$(readme_zsh_setup "$readme") || fail "zsh, set up as the README says: $out"
words=$(env -u XDG_DATA_DIRS HOME=$work fish -c 'complete -C "vorn he"' | cut -f1 | tr '\n' ' ')
[[ $words == "head help " ]] || fail "fish completion (got: $words)"

apt_get remove vorn || exit 1
installed=
state=$(dpkg-query -W -f='${Status}' vorn 2>/dev/null || true)
[[ -z $state || $state == *not-installed ]] || fail "package state after removal: $state"
for p in "${new_paths[@]}"; do
  [[ ! -e $p ]] || fail "$p is left after removal"
done
exit $status
