#!/usr/bin/env bash
# Whole-process benchmarks of vorn. Builds vorn and the pool generator, writes
# pools of 10, 100 000 and 1 000 000 players, times vorn side by side with the
# baseline of each target in one run, and prints every target as a measured
# ratio with its baseline. Exits 1 when a target is missed.
#
#   bash bench/run.sh            # the full run (about a minute)
#   RUNS=10 bash bench/run.sh    # fewer timed runs per command
#   JOBS=4 bash bench/run.sh     # fewer parallel compile jobs
#
# Times are medians of hyperfine's runs. The pools and a throw-away HOME live
# in build/bench-data (or $VORN_BENCH_DIR), on the same disk as the build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh test bench >&2

runs=${RUNS:-30}
build=build/bench
cmake -S . -B "$build" -DVORN_BENCH=ON >/dev/null
cmake --build "$build" --target vorn vorn_gen_pool -j "${JOBS:-$(nproc)}" >/dev/null
vorn=$(realpath "$build/vorn")
gen=$(realpath "$build/bench/vorn_gen_pool")

data=$(realpath -m "${VORN_BENCH_DIR:-build/bench-data}")
rm -rf "$data"
mkdir -p "$data"
trap 'rm -rf "$data"' EXIT

# pool NAME COUNT: a pool file and a HOME whose active project holds it.
pool() {
  "$gen" "$2" "$data/$1.json"
  mkdir -p "$data/home-$1"
  HOME="$data/home-$1" "$vorn" init bench >/dev/null
  cp "$data/$1.json" "$data/home-$1/.vorn/projects/bench/elo_data.json"
}
pool small 10
pool 100k 100000
pool 1m 1000000

# measure OPTIONS... -- COMMAND...: sets t to the median seconds of each command.
measure() {
  local options=()
  while [ "$1" != -- ]; do options+=("$1"); shift; done
  shift
  # hyperfine's warnings about noise go to a log; its errors are shown.
  hyperfine --style none --warmup 3 "${options[@]}" --export-json "$data/times.json" "$@" \
    >/dev/null 2>"$data/hyperfine.log" || { cat "$data/hyperfine.log" >&2; return 1; }
  mapfile -t t < <(jq -r '.results[].median' "$data/times.json")
}

# max_rss HOME COMMAND...: the peak resident set of one run, in bytes.
max_rss() {
  local home=$1
  shift
  HOME=$home /usr/bin/time -f %M -o "$data/rss" "$@" >/dev/null
  echo $(($(cat "$data/rss") * 1024))
}

size() { stat -c %s "$1"; }
ms() { awk -v s="$1" 'BEGIN { printf "%.2f ms", s * 1000 }'; }
mb() { awk -v b="$1" 'BEGIN { printf "%.1f MB", b / 1e6 }'; }

missed=0
# report LABEL VALUE BASELINE_LABEL BASELINE_VALUE RATIO BOUND KIND: one target,
# KIND "max" (ratio at most BOUND) or "min" (ratio at least BOUND).
report() {
  local verdict
  verdict=$(awk -v r="$5" -v b="$6" -v k="$7" \
    'BEGIN { print ((k == "max" ? r <= b : r >= b) ? "met" : "MISSED") }')
  [ "$verdict" = met ] || missed=$((missed + 1))
  printf '  %-24s %12s   %-22s %12s   %7.2f x  (target %s %s x)  %s\n' \
    "$1" "$2" "$3" "$4" "$5" "$([ "$7" = max ] && echo '<=' || echo '>=')" "$6" "$verdict"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f", a / b }'; }

echo "vorn whole-process benchmarks: medians of $runs runs, $(nproc) cores"
echo "pools: 10 players ($(size "$data/small.json") bytes)," \
  "100 000 players ($(mb "$(size "$data/100k.json")"))," \
  "1 000 000 players ($(mb "$(size "$data/1m.json")"))"

echo
echo "10 players"
export HOME=$data/home-small
measure -N --runs "$((runs * 10))" -- "cat $data/small.json" \
  "$vorn head" "$vorn info player0000009"
report "vorn head" "$(ms "${t[1]}")" "cat" "$(ms "${t[0]}")" "$(ratio "${t[1]}" "${t[0]}")" 1.3 max
report "vorn info" "$(ms "${t[2]}")" "cat" "$(ms "${t[0]}")" "$(ratio "${t[2]}" "${t[0]}")" 1.3 max

echo
echo "100 000 players"
export HOME=$data/home-100k
vs_100k="$vorn vs player0050000 gt player0099999"
measure --runs "$runs" -- "cp $data/100k.json $data/copy.json && sync $data/copy.json" \
  "jq '.players[0].wins += 1' $data/100k.json > $data/jq.json" "$vs_100k"
report "vorn vs" "$(ms "${t[2]}")" "cp + sync" "$(ms "${t[0]}")" "$(ratio "${t[2]}" "${t[0]}")" 3 max
report "vorn vs, faster than jq" "$(ms "${t[2]}")" "jq" "$(ms "${t[1]}")" \
  "$(ratio "${t[1]}" "${t[2]}")" 15 min
vs_100k_time=${t[2]}
measure -N --runs "$runs" -- "wc -l $data/100k.json" "$vorn head"
report "vorn head" "$(ms "${t[1]}")" "wc -l" "$(ms "${t[0]}")" "$(ratio "${t[1]}" "${t[0]}")" 5 max
head_100k_time=${t[1]}

echo
echo "1 000 000 players"
export HOME=$data/home-1m
big_runs=$(((runs + 5) / 6))
measure -N --runs "$big_runs" -- "$vorn vs player0500000 gt player0999999" "$vorn head"
report "vorn vs" "$(ms "${t[0]}")" "100 000 players" "$(ms "$vs_100k_time")" \
  "$(ratio "${t[0]}" "$vs_100k_time")" 11 max
report "vorn head" "$(ms "${t[1]}")" "100 000 players" "$(ms "$head_100k_time")" \
  "$(ratio "${t[1]}" "$head_100k_time")" 11 max
file_size=$(size "$HOME/.vorn/projects/bench/elo_data.json")
rss=$(max_rss "$HOME" "$vorn" vs player0500000 gt player0999999)
report "vorn vs max RSS" "$(mb "$rss")" "file size" "$(mb "$file_size")" \
  "$(ratio "$rss" "$file_size")" 1.5 max
rss=$(max_rss "$HOME" "$vorn" head)
report "vorn head max RSS" "$(mb "$rss")" "file size" "$(mb "$file_size")" \
  "$(ratio "$rss" "$file_size")" 1.5 max

echo
if [ "$missed" -eq 0 ]; then
  echo "every target met"
else
  echo "$missed target(s) missed"
  exit 1
fi
