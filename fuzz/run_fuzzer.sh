#!/usr/bin/env bash
# Runs one fuzz target for a bounded time, starting from a scratch copy of its
# seed corpus so the repository is left as it was. Any finding fails the run
# and leaves its reproducer in the findings directory.
# Usage: run_fuzzer.sh BINARY SEED_DIR SECONDS FINDINGS_DIR
set -euo pipefail
binary=$1 seeds=$2 seconds=$3 findings=$4
name=$(basename "$binary")

mkdir -p "$findings"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
touch "$scratch/started"
mkdir "$scratch/corpus"
cp -R "$seeds/." "$scratch/corpus/"

status=0
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1} \
  "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$findings/$name-" "$scratch/corpus" || status=$?
if [ "$status" -ne 0 ]; then
  echo "$name: finding; reproducer(s) in $findings:"
  find "$findings" -name "$name-*" -newer "$scratch/started" | sed 's|^|  |'
  echo "replay with: $binary <reproducer>"
fi
exit "$status"
