#!/usr/bin/env zsh -f
# Drives vorn's zsh completion in a real interactive zsh on a pseudo-terminal
# (zsh/zpty): each case types a command line and a key bound to the
# completion widget. A wrapper around compadd records which matches the
# completion system accepted, with their descriptions, in a file.
# Usage: zsh -f completion_zsh.zsh COMPLETIONS_DIR
emulate -R zsh
setopt err_return no_unset pipe_fail
zmodload zsh/zpty zsh/datetime

completions=${1:A}
here=${0:A:h}
emulate sh -c "source ${(q)here}/fixture.sh"
root=$(mktemp -d)
trap 'zpty -d session 2>/dev/null; rm -rf $root' EXIT
make_fixture_home $root/home
mkdir -p $root/empty $root/inline/.vorn
cp -r $root/home/.vorn/projects $root/inline/.vorn/
print -rn -- '{"active_project":"chess club"}' >$root/inline/.vorn/config.json

# The session's set-up, typed at its first prompt.
read -r -d '' setup <<'SETUP' || true
PS1='' PROMPT_EOL_MARK='' ; bindkey -e ; unsetopt beep
fpath=("$VORN_COMPLETIONS" $fpath) ; autoload -Uz compinit ; compinit -u -d "$VORN_OUT.dump"
compadd() {
  if (( ${@[(I)-[OAD]]} )); then builtin compadd "$@"; return; fi
  local -a __hits __shown; local __i __d=${@[${@[(i)-d]}+1]}
  (( ${@[(I)-d]} )) && __shown=( "${(@P)__d}" )
  builtin compadd -O __hits -D __shown "$@"
  for __i in {1..$#__hits}; do print -r -- "$__hits[__i]"$'\t'"${__shown[__i]-}" >>$VORN_OUT; done
  builtin compadd "$@"
}
vorn-capture() { : >$VORN_OUT; zle complete-word; print -r -- '<done>' >>$VORN_OUT; }
zle -N vorn-capture ; bindkey '^T' vorn-capture ; print -r -- '<done>' >$VORN_OUT
SETUP

# Waits, a bounded time, for the session to write its end mark.
await() {
  local deadline=$(( EPOCHREALTIME + 10 )) chunk
  while (( EPOCHREALTIME < deadline )); do
    zpty -rt session chunk 2>/dev/null || true  # keep the terminal drained
    [[ -f $out && $(<$out) == *'<done>' ]] && return 0
    sleep 0.02
  done
  print -r -- "no answer from the zsh session"
  return 1
}

# Starts an interactive zsh whose home is $1.
open_session() {
  zpty -d session 2>/dev/null || true
  out=$root/out
  rm -f $out
  zpty session env -i PATH=$PATH TERM=dumb LC_ALL=C.UTF-8 HOME=$1 \
    VORN_COMPLETIONS=$completions VORN_OUT=$out zsh -f -i
  zpty -w session ${setup//$'\n'/ ; }
  await
}

failures=0
# Sets reply to the matches offered for LINE, one "word<TAB>description" each.
matches() {
  rm -f $out
  zpty -wn session "$1"$'\x14'
  await
  zpty -wn session $'\x15'  # kill the line for the next case
  reply=( ${${(f)"$(<$out)"}:#<done>} )
}
# check LINE GOT WANT: the two lists hold the same lines, in any order.
check() {
  local line=$1 got=${(F)${(o)${(P)2}}} want=${(F)${(o)${(P)3}}}
  if [[ $got != $want ]]; then
    print -r -- "FAIL: ${(qq)line}"
    print -r -- "  want: ${want//$'\n'/ | }"
    print -r -- "  got:  ${got//$'\n'/ | }"
    (( ++failures ))
  fi
}
# expect LINE WORD...: exactly these words are offered (descriptions aside).
expect() {
  local line=$1; shift
  local -a want=( "$@" ) got
  matches $line
  got=( ${reply%%$'\t'*} )
  check $line got want
}
# expect_described LINE WORD DESCRIPTION...: the words with their descriptions.
expect_described() {
  local line=$1; shift
  local -a want got
  while (( $# )); do want+=( "$1"$'\t'"$2" ); shift 2; done
  matches $line
  got=( ${reply/$'\t'*-- /$'\t'} )
  check $line got want
}

all=(init activate list whoami deactivate delete head add vs info help)
players=(alice albert bob 'al pha' x:y 'qu"ote\back' Zoë)

open_session $root/home
expect 'vorn ' $all
expect 'vorn de' deactivate delete
expect_described 'vorn de' deactivate 'Deactivates the currently active project' \
  delete 'Deletes a project by name'
expect 'vorn --v' --version
expect 'vorn help ' $all
expect 'vorn help in' info init
expect 'vorn help init '
expect 'vorn -h '
expect 'vorn nosuch '
expect 'vorn init -' -h --help
expect 'vorn init '
expect 'vorn add '
expect 'vorn activate ' .hidden 'chess club' club
expect 'vorn delete c' 'chess club' club
expect 'vorn delete club ' -h --help
expect 'vorn vs ' $players
expect 'vorn vs al' 'al pha' albert alice
expect_described 'vorn vs alice ' gt 'Player1 wins' lt 'Player2 wins' eq 'The match is a tie'
expect 'vorn vs alice gt ' $players
expect 'vorn vs alice gt bob ' -h --help
expect 'vorn info ' $players
expect 'vorn info x:' x:y
expect 'vorn info al\ ' 'al pha'
expect 'vorn info qu\"' 'qu"ote\back'
expect 'vorn info -- ' $players -bob
expect 'vorn info -- -' -bob

open_session $root/inline
expect 'vorn info ' carol

open_session $root/empty
expect 'vorn info '
expect 'vorn activate '

(( failures == 0 )) || exit 1
print "zsh completion: all cases pass"
