#!/usr/bin/env bash
# Whole-process benchmarks of vorn. Builds vorn, the pool generator and the
# paired timer, writes pools of 10, 10 000, 100 000 and 1 000 000 players,
# times vorn against the baseline of each target and prints every target as
# a measured ratio with its figures, and whether it holds. Exits 1 when a
# target is missed.
#
#   bash bench/run.sh            # the full run (about a minute)
#   RUNS=10 bash bench/run.sh    # fewer timed pairs per target
#   JOBS=4 bash bench/run.sh     # fewer parallel compile jobs
#
# Each target is timed in pairs (bench/pair_time.cc): a run of the baseline
# and a run of vorn one after the other, so that both meet the same load of a
# shared machine; the ratio is the median of the per-pair ratios, the times
# shown the medians of each side. Pools live twice: in memory (a tmpfs, as
# /dev/shm, or $VORN_BENCH_MEMORY) and on disk (build/bench-data, or
# $VORN_BENCH_DIR, on the same disk as the build). The commands that only
# read run in memory; `vs` against cp + sync runs on disk, against jq in
# memory.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh test bench >&2

runs=${RUNS:-30}
build=build/bench
cmake -S . -B "$build" -DVORN_BENCH=ON >/dev/null
cmake --build "$build" --target vorn vorn_gen_pool vorn_pair_time -j "${JOBS:-8}" >/dev/null
vorn=$(realpath "$build/vorn")
gen=$(realpath "$build/bench/vorn_gen_pool")
pair_time=$(realpath "$build/bench/vorn_pair_time")

disk=$(realpath -m "${VORN_BENCH_DIR:-build/bench-data}")
rm -rf "$disk"
mkdir -p "$disk"
memory=$(mktemp -d "${VORN_BENCH_MEMORY:-/dev/shm}/vorn-bench.XXXXXX")
trap 'rm -rf "$disk" "$memory"' EXIT
[ "$(stat -f -c %T "$memory")" = tmpfs ] || echo "note: $memory is not a tmpfs" >&2

# pool DIR NAME COUNT: a pool file DIR/NAME.json and a HOME DIR/home-NAME
# whose active project holds it.
pool() {
  [ -f "$memory/$2.json" ] || "$gen" "$3" "$memory/$2.json"
  [ "$1" = "$memory" ] || cp "$memory/$2.json" "$1/$2.json"
  mkdir -p "$1/home-$2"
  HOME="$1/home-$2" "$vorn" init bench >/dev/null
  cp "$1/$2.json" "$1/home-$2/.vorn/projects/bench/elo_data.json"
}
for dir in "$memory" "$disk"; do
  pool "$dir" 10 10
  pool "$dir" 10k 10000
  pool "$dir" 100k 100000
done
pool "$memory" 1m 1000000

# pair RUNS BASELINE... :: COMMAND...: sets base, time (median seconds of
# each) and ratio (median of COMMAND / BASELINE per pair).
pair() {
  read -r base time ratio < <("$pair_time" "$@")
}

# max_rss HOME COMMAND...: the peak resident set of one run, in bytes.
max_rss() {
  local home=$1
  shift
  HOME=$home /usr/bin/time -f %M -o "$memory/rss" "$@" >/dev/null
  echo $(($(cat "$memory/rss") * 1024))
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
  printf '  %-26s %11s   %-20s %11s   %7.2f x  (target %s %s x)  %s\n' \
    "$1" "$2" "$3" "$4" "$5" "$([ "$7" = max ] && echo '<=' || echo '>=')" "$6" "$verdict"
}
# timed LABEL BASELINE_LABEL BOUND KIND: reports the last pair.
timed() { report "$1" "$(ms "$time")" "$2" "$(ms "$base")" "$ratio" "$3" "$4"; }
# inverse LABEL BASELINE_LABEL BOUND: reports the last pair as BASELINE / COMMAND.
inverse() {
  report "$1" "$(ms "$time")" "$2" "$(ms "$base")" \
    "$(awk -v r="$ratio" 'BEGIN { printf "%.4f", 1 / r }')" "$3" min
}

echo "vorn whole-process benchmarks: $runs pairs per target (fewer for the slowest), $(nproc) cores"
echo "pools: 10 players ($(size "$memory/10.json") bytes)," \
  "10 000 ($(mb "$(size "$memory/10k.json")")), 100 000 ($(mb "$(size "$memory/100k.json")")),"\
  "1 000 000 ($(mb "$(size "$memory/1m.json")"))"

echo
echo "10 players, in memory"
export HOME=$memory/home-10
pair "$((runs * 10))" cat "$memory/10.json" :: "$vorn" head
timed "vorn head" "cat" 1.0 max
pair "$((runs * 10))" cat "$memory/10.json" :: "$vorn" info player0000009
timed "vorn info" "cat" 1.3 max

echo
echo "10 000 players"
export HOME=$memory/home-10k
pair "$((runs * 3))" cat "$memory/10k.json" :: "$vorn" head
timed "vorn head, in memory" "cat" 2.0 max
export HOME=$disk/home-10k
pair "$runs" cp "$disk/10k.json" "$disk/copy.json" ";" sync "$disk/copy.json" \
  :: "$vorn" vs player0005000 gt player0009999
timed "vorn vs, on disk" "cp + sync" 1.5 max

echo
echo "100 000 players"
export HOME=$memory/home-100k
pair "$runs" cat "$memory/100k.json" :: "$vorn" head
timed "vorn head, in memory" "cat" 4.0 max
pair "$runs" wc -l "$memory/100k.json" :: "$vorn" head
timed "vorn head, in memory" "wc -l" 5.0 max
pair "$(((runs + 2) / 3))" jq '.players[0].wins += 1' "$memory/100k.json" ">" "$memory/jq.json" \
  :: "$vorn" vs player0050000 gt player0099999
inverse "vorn vs, in memory" "jq" 30
export HOME=$disk/home-100k
pair "$runs" cp "$disk/100k.json" "$disk/copy.json" ";" sync "$disk/copy.json" \
  :: "$vorn" vs player0050000 gt player0099999
timed "vorn vs, on disk" "cp + sync" 1.5 max

echo
echo "1 000 000 players, in memory, against 100 000"
big_runs=$(((runs + 4) / 5))
pair "$big_runs" env HOME="$memory/home-100k" "$vorn" vs player0050000 gt player0099999 \
  :: env HOME="$memory/home-1m" "$vorn" vs player0500000 gt player0999999
timed "vorn vs" "100 000 players" 11 max
pair "$big_runs" env HOME="$memory/home-100k" "$vorn" head \
  :: env HOME="$memory/home-1m" "$vorn" head
timed "vorn head" "100 000 players" 11 max
file_size=$(size "$memory/home-1m/.vorn/projects/bench/elo_data.json")
rss=$(max_rss "$memory/home-1m" "$vorn" vs player0500000 gt player0999999)
report "vorn vs peak memory" "$(mb "$rss")" "file size" "$(mb "$file_size")" \
  "$(awk -v a="$rss" -v b="$file_size" 'BEGIN { printf "%.4f", a / b }')" 1.4 max
rss=$(max_rss "$memory/home-1m" "$vorn" head)
report "vorn head peak memory" "$(mb "$rss")" "file size" "$(mb "$file_size")" \
  "$(awk -v a="$rss" -v b="$file_size" 'BEGIN { printf "%.4f", a / b }')" 1.5 max

echo
if [ "$missed" -eq 0 ]; then
  echo "every target met"
else
  echo "$missed target(s) missed"
  exit 1
fi
