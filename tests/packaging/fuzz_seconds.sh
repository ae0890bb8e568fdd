#!/usr/bin/env bash
# How long fuzz/run_fuzzer.sh asks a fuzz target to run: the time ctest passes
# (the CMake cache variable VORN_FUZZ_SECONDS), unless the environment's
# VORN_FUZZ_SECONDS replaces it; a value that is no time above 0 is refused.
# A stand-in target prints the -max_total_time it was given.
# Usage: fuzz_seconds.sh RUN_FUZZER_SH
set -uo pipefail
runner=$1
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir "$root/seeds"
printf '#!/bin/sh\nfor a; do case $a in -max_total_time=*) echo "${a#*=}";; esac; done\n' \
  >"$root/fuzz_stand_in"
chmod +x "$root/fuzz_stand_in"

failures=0
# expect ENV_VALUE STATUS OUTPUT: the environment's VORN_FUZZ_SECONDS ("-"
# for unset) with 60 from ctest.
expect() {
  local got status
  if [[ $1 == - ]]; then
    got=$(env -u VORN_FUZZ_SECONDS bash "$runner" "$root/fuzz_stand_in" "$root/seeds" 60 "$root/findings")
  else
    got=$(VORN_FUZZ_SECONDS=$1 bash "$runner" "$root/fuzz_stand_in" "$root/seeds" 60 "$root/findings")
  fi
  status=$?
  if [[ $status != "$2" || $got != "$3" ]]; then
    printf 'FAIL: VORN_FUZZ_SECONDS=%s\n  want: %s %s\n  got:  %s %s\n' "$1" "$2" "$3" "$status" "$got"
    ((failures++))
  fi
}
expect - 0 60
expect '' 0 60
expect 5 0 5
expect 0 2 "not a number of seconds above 0: '0'"
expect 1m 2 "not a number of seconds above 0: '1m'"

((failures == 0)) || exit 1
echo "fuzz runner: all cases pass"
