#!/usr/bin/env bash
# Installs a build tree into a scratch prefix with `cmake --install` and
# checks the layout: the binary, the manual page and the three completions
# where the tools that read them look, each found by those tools.
# Usage: install_layout.sh BUILD_DIR VERSION
set -euo pipefail
build=$1 version=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

status=0
fail() {
  echo "FAIL: $*"
  status=1
}
for file in bin/vorn share/man/man1/vorn.1 share/bash-completion/completions/vorn \
  share/zsh/site-functions/_vorn share/fish/vendor_completions.d/vorn.fish; do
  [[ -f $prefix/$file ]] || fail "$file is not installed"
done
[[ -x $prefix/bin/vorn ]] || fail "bin/vorn is not executable"
[[ $("$prefix/bin/vorn" --version) == "vorn $version" ]] || fail "bin/vorn --version"

# man finds the page through the prefix's manual directory.
[[ $(MANPATH=$prefix/share/man man -w vorn) == "$prefix/share/man/man1/vorn.1" ]] ||
  fail "man -w vorn does not find the installed page"

# bash-completion loads completions on demand from share/ of each data dir.
loaded=$(XDG_DATA_DIRS=$prefix/share bash -c '
  source /usr/share/bash-completion/bash_completion
  _completion_loader vorn
  complete -p vorn')
[[ $loaded == "complete -F _vorn vorn" ]] || fail "bash-completion does not load the completion"

# zsh autoloads _vorn from a directory of its function path.
comp=$(zsh -f -c 'fpath=("$1" $fpath); autoload -Uz compinit; compinit -u -D; print -r -- ${_comps[vorn]-}' \
  zsh "$prefix/share/zsh/site-functions")
[[ $comp == _vorn ]] || fail "compinit does not register _vorn"

# fish reads vendor completions from fish/ of each data dir, and with
# XDG_DATA_DIRS unset only from /usr/share: the README's set-up for a
# /usr/local install, with the prefix in its place.
mkdir "$prefix/empty"  # fish offers file names where vorn's completion is missing
fish_words() {
  (cd "$prefix/empty" && PATH=$prefix/bin:$PATH HOME=$prefix "$@" fish -c 'complete -C "vorn he"' |
    cut -f1 | tr '\n' ' ')
}
words=$(fish_words env XDG_DATA_DIRS="$prefix/share:/usr/share")
[[ $words == "head help " ]] || fail "fish does not find the completion (got: $words)"
words=$(fish_words env -u XDG_DATA_DIRS)
[[ -z $words ]] || fail "fish finds the completion without XDG_DATA_DIRS, unlike what the README says"
exit $status
