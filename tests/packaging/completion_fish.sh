#!/usr/bin/env bash
# Drives vorn's fish completion through fish's own `complete -C`, with the
# completion file found on fish_complete_path as an installed one would be.
# Usage: completion_fish.sh COMPLETIONS_DIR
set -uo pipefail
export LC_ALL=C.UTF-8
completions=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
source "$here/fixture.sh"
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
make_fixture_home "$root/home"
mkdir -p "$root/empty" "$root/inline/.vorn" "$root/bin"
cp -r "$root/home/.vorn/projects" "$root/inline/.vorn/"
printf '{"active_project":"chess club"}' >"$root/inline/.vorn/config.json"
# fish loads the completions of commands it can find.
ln -s "$(type -P true)" "$root/bin/vorn"

failures=0
# Prints the candidates for a line with home $1, one "word<TAB>description"
# a line, sorted.
candidates() {
  HOME=$1 PATH=$root/bin:$PATH VORN_LINE=$2 VORN_COMPLETIONS=$completions \
    fish -c 'set -p fish_complete_path $VORN_COMPLETIONS; complete -C $VORN_LINE' |
    LC_ALL=C sort
}
check() {
  if [[ $2 != "$3" ]]; then
    printf 'FAIL: %q\n  want: %s\n  got:  %s\n' "$1" "${3//$'\n'/ | }" "${2//$'\n'/ | }"
    ((failures++))
  fi
}
# expect HOME LINE WORD...: exactly these words are offered (descriptions
# aside).
expect() {
  local home=$1 line=$2
  shift 2
  check "$line" "$(candidates "$home" "$line" | cut -f1)" "$(printf '%s\n' "$@" | LC_ALL=C sort)"
}
# expect_described HOME LINE WORD DESCRIPTION...: the words with their
# descriptions.
expect_described() {
  local home=$1 line=$2
  shift 2
  check "$line" "$(candidates "$home" "$line")" "$(printf '%s\t%s\n' "$@" | LC_ALL=C sort)"
}

h=$root/home
all=(init activate list whoami deactivate delete head add vs info help)
players=(alice albert bob 'al pha' x:y 'qu"ote\back' Zoë)

expect "$h" 'vorn ' "${all[@]}"
expect_described "$h" 'vorn de' deactivate 'Deactivates the currently active project' \
  delete 'Deletes a project by name'
expect "$h" 'vorn -' -h --help -V --version
expect "$h" 'vorn -h '
expect "$h" 'vorn nosuch '
expect "$h" 'vorn help ' "${all[@]}"
expect "$h" 'vorn help in' info init
expect "$h" 'vorn help init '
expect "$h" 'vorn init -' -h --help
expect "$h" 'vorn init '
expect "$h" 'vorn add '
expect "$h" 'vorn head '
# fish shows names with a leading dot only once a dot is typed.
expect "$h" 'vorn activate ' 'chess club' club
expect "$h" 'vorn activate .' .hidden
expect "$h" 'vorn delete c' 'chess club' club
expect "$h" 'vorn delete club '
expect "$h" 'vorn vs ' "${players[@]}"
expect "$h" 'vorn vs al' 'al pha' albert alice
expect_described "$h" 'vorn vs alice ' gt 'Player1 wins' lt 'Player2 wins' eq 'The match is a tie'
expect "$h" 'vorn vs alice gt ' "${players[@]}"
expect "$h" 'vorn vs alice gt bob '
expect "$h" 'vorn info ' "${players[@]}"
expect "$h" "vorn info 'al p" 'al pha'
expect "$h" 'vorn info -- ' "${players[@]}" -bob
expect "$h" 'vorn info -- -' -bob
expect "$h" 'vorn info -h '
expect "$root/inline" 'vorn info ' carol
expect "$root/empty" 'vorn info '
expect "$root/empty" 'vorn activate '

((failures == 0)) || exit 1
echo "fish completion: all cases pass"
