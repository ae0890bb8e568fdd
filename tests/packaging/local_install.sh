#!/usr/bin/env bash
# Follows the README's install into /usr/local and its uninstall: installs a
# build tree with `cmake --install`, finds vorn on PATH, its manual page with
# man and its completions with each shell in its default environment (fish
# only once XDG_DATA_DIRS names /usr/local/share, zsh once set up as the
# README says), then builds the Debian package in the same tree, which must
# leave install_manifest.txt alone, runs the README's uninstall commands and
# checks that no file and no directory the install made is left, and that
# Debian's own directories under /usr/local stay. Runs, like the Debian
# package test, only when
# VORN_SYSTEM_PACKAGE_TEST=1 and as root; exits 77 (skipped) otherwise, and
# when a vorn is installed on this system already.
# Usage: local_install.sh BUILD_DIR VERSION README
set -euo pipefail
build=$(realpath "$1") version=$2 readme=$(realpath "$3")
. "$(dirname "$0")/system_package_test.sh"
claim_the_system "installs into /usr/local"

work=$(mktemp -d)
manifest=$build/install_manifest.txt
installed=
# The directories the install makes, deepest first, once it has run.
made=()
cleanup() {
  [[ -z $installed ]] || xargs rm -f <"$work/manifest"
  ((${#made[@]} == 0)) || rmdir "${made[@]}" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
status=0
fail() {
  echo "FAIL: $*"
  status=1
}

find /usr/local -xdev -type d | sort >"$work/dirs-before"
cmake --install "$build" --prefix /usr/local >"$work/install.log" ||
  { cat "$work/install.log"; exit 1; }
cp "$manifest" "$work/manifest"
installed=1
mapfile -t made < <(find /usr/local -xdev -type d | sort | comm -13 "$work/dirs-before" - | sort -r)
# A plain login shell's environment: no XDG_DATA_DIRS, a fresh home.
default_env=(env -u XDG_DATA_DIRS HOME="$work")

[[ $(command -v vorn) == /usr/local/bin/vorn ]] || fail "vorn is not on PATH at /usr/local/bin/vorn"
[[ $(vorn --version) == "vorn $version" ]] || fail "vorn --version"
# Debian's /usr/local/man is a link to share/man.
[[ $(realpath -e "$("${default_env[@]}" man -w vorn)") == /usr/local/share/man/man1/vorn.1 ]] ||
  fail "man -w vorn: $("${default_env[@]}" man -w vorn 2>&1)"

words=$("${default_env[@]}" bash -c '
  source /usr/share/bash-completion/bash_completion
  _completion_loader vorn
  COMP_WORDS=(vorn he) COMP_CWORD=1 COMP_LINE="vorn he" COMP_POINT=7
  _vorn vorn he vorn
  printf "%s " "${COMPREPLY[@]}"')
[[ $words == "head help " ]] || fail "bash completion (got: $words)"
out=$(readme_zsh_setup "$readme") || fail "zsh, set up as the README says: $out"
mkdir "$work/empty"  # fish offers file names where vorn's completion is missing
fish_words() {
  (cd "$work/empty" && "$@" fish -c 'complete -C "vorn he"' | cut -f1 | tr '\n' ' ')
}
words=$(fish_words "${default_env[@]}")
[[ -z $words ]] || fail "fish finds the completion without XDG_DATA_DIRS, unlike what the README says"
words=$(fish_words "${default_env[@]}" XDG_DATA_DIRS=/usr/local/share:/usr/share)
[[ $words == "head help " ]] ||
  fail "fish with XDG_DATA_DIRS=/usr/local/share:/usr/share (got: $words)"

# Building the Debian package in the same tree, as the README does next,
# leaves the uninstall list alone (and needs no write to it, which an
# install with sudo leaves to root).
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack"; }
cmp -s "$manifest" "$work/manifest" || fail "cpack rewrote install_manifest.txt: $(cat "$manifest")"

# The README's uninstall, word for word, from a directory where
# build/release is this build tree.
mapfile -t files <"$manifest"
grep -qx /usr/local/bin/vorn "$manifest" || fail "install_manifest.txt does not list /usr/local/bin/vorn"
uninstall=$(sed -n '/^To uninstall, remove the files the install listed/,/^Or as a Debian package/p' "$readme" |
  sed -n 's/^    //p')
[[ $uninstall == *install_manifest.txt* ]] || { echo "no uninstall commands in $readme"; exit 1; }
mkdir -p "$work/top/build"
ln -s "$build" "$work/top/build/release"
if (cd "$work/top" && bash -e -c "$uninstall"); then installed=; else fail "the README's uninstall: $uninstall"; fi
for file in "${files[@]}"; do
  [[ ! -e $file ]] || fail "$file is left after the uninstall"
done
for dir in "${made[@]}"; do
  [[ ! -e $dir ]] || fail "$dir, which the install made, is left after the uninstall"
done
for dir in /usr/local/bin /usr/local/share/man /usr/local/share/zsh/site-functions; do
  ! grep -qxF "$dir" "$work/dirs-before" || [[ -d $dir ]] || fail "the uninstall removed Debian's $dir"
done
hash -r
! command -v vorn >/dev/null || fail "vorn is still on PATH: $(command -v vorn)"
exit $status
