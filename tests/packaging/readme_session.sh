#!/usr/bin/env bash
# Replays the session of the README's walkthrough with the built binary in a
# fresh home directory and compares every command's output (standard output
# and standard error together) with the text shown there. Then runs the
# quick start as written, with the binary at build/vorn, in another fresh
# home: each command succeeds and prints what the walkthrough shows for it.
# Usage: readme_session.sh README BINARY
set -uo pipefail
readme=$1 binary=$(realpath "$2")
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/home" "$root/bin"
ln -s "$binary" "$root/bin/vorn"

# The walkthrough's indented blocks: "$ command" lines, each followed by the
# lines it prints.
commands=() outputs=()
while IFS= read -r line; do
  if [[ $line == '    $ '* ]]; then
    commands+=("${line#    \$ }")
    outputs+=("")
  elif [[ $line == '    '* && ${#commands[@]} -gt 0 ]]; then
    outputs[-1]+=${line#    }$'\n'
  fi
done < <(sed -n '/^## Walkthrough/,/^## /p' "$readme")
((${#commands[@]} > 0)) || { echo "no session found in $readme"; exit 1; }

failures=0
for i in "${!commands[@]}"; do
  got=$(cd "$root/home" && HOME=$root/home PATH=$root/bin:$PATH bash -c "${commands[i]}" 2>&1)
  if [[ $got$'\n' != "${outputs[i]}" ]]; then
    printf 'FAIL: $ %s\n--- README\n%s--- vorn\n%s\n' "${commands[i]}" "${outputs[i]}" "$got"
    ((failures++))
  fi
done
# The quick start's block, its commands run from a directory holding the
# binary at build/vorn.
mkdir -p "$root/top/build" "$root/quick"
ln -s "$binary" "$root/top/build/vorn"
quick=0
while IFS= read -r line; do
  [[ $line == '    '* ]] || continue
  command=${line#    }
  ((quick++))
  got=$(cd "$root/top" && HOME=$root/quick bash -c "$command" 2>&1)
  status=$?
  as_walkthrough=${command#build/}
  [[ $as_walkthrough =~ ^(.*[^ ])\ +# ]] && as_walkthrough=${BASH_REMATCH[1]}  # the comment
  want=
  for i in "${!commands[@]}"; do
    [[ ${commands[i]} == "$as_walkthrough" ]] && { want=${outputs[i]}; break; }
  done
  if [[ $status != 0 || -z $want || $got$'\n' != "$want" ]]; then
    printf 'FAIL: quick start: %s (status %s)\n--- walkthrough\n%s--- vorn\n%s\n' "$command" \
      "$status" "${want:-(no such command)}"$'\n' "$got"
    ((failures++))
  fi
done < <(sed -n '/^## Quick start/,/^## /p' "$readme")
((quick > 0)) || { echo "no quick start found in $readme"; exit 1; }

((failures == 0)) || exit 1
echo "README session: every command prints what is shown"
