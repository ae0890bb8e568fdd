#!/usr/bin/env bash
# Drives vorn's bash completion through the bash-completion framework: each
# case splits a command line the way readline does, calls the completion
# function and compares the replies.
# Usage: completion_bash.sh COMPLETIONS_DIR
set -uo pipefail
export LC_ALL=C.UTF-8
here=$(cd "$(dirname "$0")" && pwd)
source "$here/fixture.sh"
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
make_fixture_home "$root/home"
mkdir -p "$root/empty" "$root/inline/.vorn" "$root/none/.vorn"
cp -r "$root/home/.vorn/projects" "$root/inline/.vorn/"
printf '{"active_project":"chess club"}' >"$root/inline/.vorn/config.json"
printf '{\n  "active_project": null\n}' >"$root/none/.vorn/config.json"

source /usr/share/bash-completion/bash_completion
source "$1/vorn.bash"

# Sets COMP_WORDS for a line: blanks separate words unless escaped or quoted,
# and a colon is a word of its own; the last word is the one completed.
split_line() {
  local line=$1 word= quote= c i
  COMP_WORDS=()
  for ((i = 0; i < ${#line}; i++)); do
    c=${line:i:1}
    if [[ $quote ]]; then
      [[ $c == "$quote" ]] && quote=
      word+=$c
    elif [[ $c == \\ ]]; then
      word+=$c${line:i+1:1}
      ((i++))
    elif [[ $c == [\"\'] ]]; then
      quote=$c
      word+=$c
    elif [[ $c == ' ' ]]; then
      [[ $word ]] && COMP_WORDS+=("$word")
      word=
    elif [[ $c == : ]]; then
      [[ $word ]] && COMP_WORDS+=("$word")
      COMP_WORDS+=(:)
      word=
    else
      word+=$c
    fi
  done
  COMP_WORDS+=("$word")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE=$line
  COMP_POINT=${#line}
}

failures=0
# expect HOME LINE REPLY...: completing LINE with that home gives exactly
# these replies, in any order.
expect() {
  local home=$1 line=$2
  shift 2
  split_line "$line"
  COMPREPLY=()
  HOME=$home _vorn vorn "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  local got want
  got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort)
  want=$(printf '%s\n' "$@" | LC_ALL=C sort)
  if [[ $got != "$want" ]]; then
    printf 'FAIL: %q\n  want: %s\n  got:  %s\n' "$line" "${want//$'\n'/ }" "${got//$'\n'/ }"
    ((failures++))
  fi
}

h=$root/home
all=(init activate list whoami deactivate delete head add vs info help)
players=(alice albert bob 'al\ pha' x:y 'qu\"ote\\back' Zoë)

expect "$h" 'vorn ' "${all[@]}"
expect "$h" 'vorn de' deactivate delete
expect "$h" 'vorn -' -h --help -V --version
expect "$h" 'vorn --v' --version
expect "$h" 'vorn -h '
expect "$h" 'vorn nosuch '
expect "$h" 'vorn nosuch -'
expect "$h" 'vorn help ' "${all[@]}"
expect "$h" 'vorn help in' info init
expect "$h" 'vorn help init '
expect "$h" 'vorn init -' -h --help
expect "$h" 'vorn vs alice -' -h --help
expect "$h" 'vorn init '
expect "$h" 'vorn add '
expect "$h" 'vorn head '
expect "$h" 'vorn list '
expect "$h" 'vorn activate ' .hidden 'chess\ club' club
expect "$h" 'vorn delete c' 'chess\ club' club
expect "$h" 'vorn delete "ch' 'chess club'
expect "$h" 'vorn delete club '
expect "$h" 'vorn vs ' "${players[@]}"
expect "$h" 'vorn vs al' 'al\ pha' albert alice
expect "$h" 'vorn vs alice ' gt lt eq
expect "$h" 'vorn vs alice g' gt
expect "$h" 'vorn vs alice gt ' "${players[@]}"
expect "$h" 'vorn vs alice gt bob '
expect "$h" 'vorn info ' "${players[@]}"
expect "$h" 'vorn info al\ ' 'al\ pha'
expect "$h" "vorn info 'qu" 'qu"ote\back'
expect "$h" 'vorn info qu\"' 'qu\"ote\\back'
expect "$h" 'vorn info x' x:y
expect "$h" 'vorn info x:y' y
expect "$h" 'vorn info -- ' "${players[@]}" -bob
expect "$h" 'vorn info -- -' -bob
expect "$h" 'vorn info -h '
expect "$root/inline" 'vorn info ' carol
expect "$root/none" 'vorn info '
expect "$root/empty" 'vorn info '
expect "$root/empty" 'vorn activate '

((failures == 0)) || exit 1
echo "bash completion: all cases pass"
