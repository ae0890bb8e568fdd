#!/usr/bin/env bash
# Runs one fuzz target for a bounded time, starting from a scratch copy of its
# seed corpus so the repository is left as it was. Any finding fails the run
# and leaves its reproducer in the findings directory. VORN_FUZZ_SECONDS in
# the environment, when set, replaces SECONDS (the CMake cache variable's).
# Usage: run_fuzzer.sh BINARY SEED_DIR SECONDS FINDINGS_DIR
set -euo pipefail
binary=$1 seeds=$2 seconds=${VORN_FUZZ_SECONDS:-$3} findings=$4
# libFuzzer reads 0 as "no limit".
[[ $seconds =~ ^[1-9][0-9]*$ ]] || { echo "not a number of seconds above 0: '$seconds'"; exit 2; }
name=$(basename "$binary")

mkdir -p "$findings"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
touch "$scratch/started"
mkdir "$scratch/corpus"
cp -R "$seeds/." "$scratch/corpus/"

status=0
# libFuzzer keeps to its time; the outer bound is for a run that hangs anyway
# (ctest sets none, as the time is chosen when ctest runs).
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1} \
  timeout --kill-after=10 $((seconds + 300)) "$binary" -max_total_time="$seconds" -timeout=10 \
  -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$findings/$name-" "$scratch/corpus" ||
  status=$?
if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
  echo "$name: still running $((seconds + 300)) s after it should have stopped; ended"
elif [ "$status" -ne 0 ]; then
  echo "$name: finding; reproducer(s) in $findings:"
  find "$findings" -name "$name-*" -newer "$scratch/started" | sed 's|^|  |'
  echo "replay with: $binary <reproducer>"
fi
exit "$status"
