#!/usr/bin/env bash
# Whole-process benchmarks of vorn. Builds vorn, the pool generator, the
# paired timer and the durable floor, writes pools of 10, 10 000, 100 000 and
# 1 000 000 players, times vorn against the baseline of each target, first on
# two CPUs and then on all the CPUs it may use, and prints every target as a
# measured ratio with its figures, and whether it holds. Exits 1 when a
# target is missed.
#
#   bash bench/run.sh            # the full run (about a minute and a half)
#   RUNS=10 bash bench/run.sh    # fewer timed pairs per target
#   JOBS=4 bash bench/run.sh     # fewer parallel compile jobs
#
# Each target is timed in pairs (bench/pair_time.cc): a run of the baseline
# and a run of vorn one after the other, so that both meet the same load of a
# shared machine; the ratio is the median of the per-pair ratios, the times
# shown the medians of each side, wall time and beside it CPU time (user +
# system). Peak memory is the median peak resident set of the same runs.
#
# The two CPUs are the first two that the script may use (taskset -c 0,1 on
# a machine with no restriction): the pair timer runs pinned to them, and
# with it vorn and its baselines alike. Where the script may use only one or
# two CPUs, the two runs would be one: it runs once, judged by the bounds of
# two CPUs, and by those of all CPUs where two CPUs have none.
#
# Pools live on disk (build/bench-data, or $VORN_BENCH_DIR, on the same disk
# as the build), where vorn and its baseline read the same data file, from
# the page cache, as users meet them; `vs` there is compared with cp + sync
# of the same file and with the durable floor (bench/durable_floor.cc: the
# same bytes to a new file, flushed, renamed over the old, the directory
# flushed, on one thread). Two pools live in memory too (a tmpfs, as
# /dev/shm, or $VORN_BENCH_MEMORY), for the comparisons with no flush to a
# disk in them: `vs` against jq, which flushes nothing, and 1 000 000 players
# against 100 000.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh test bench >&2
started=$SECONDS

runs=${RUNS:-30}
if ! [[ $runs =~ ^[1-9][0-9]*$ ]]; then
  echo "run.sh: RUNS must be a whole number from 1, not '$runs'" >&2
  exit 2
fi
build=build/bench
cmake -S . -B "$build" -DVORN_BENCH=ON >/dev/null
cmake --build "$build" --target vorn vorn_gen_pool vorn_pair_time vorn_durable_floor \
  -j "${JOBS:-8}" >/dev/null
vorn=$(realpath "$build/vorn")
gen=$(realpath "$build/bench/vorn_gen_pool")
pair_time=$(realpath "$build/bench/vorn_pair_time")
floor=$(realpath "$build/bench/vorn_durable_floor")

disk=$(realpath -m "${VORN_BENCH_DIR:-build/bench-data}")
rm -rf "$disk"
mkdir -p "$disk"
memory=$(mktemp -d "${VORN_BENCH_MEMORY:-/dev/shm}/vorn-bench.XXXXXX")
trap 'rm -rf "$disk" "$memory"' EXIT
[ "$(stat -f -c %T "$memory")" = tmpfs ] || echo "note: $memory is not a tmpfs" >&2
[ "$(stat -f -c %T "$disk")" != tmpfs ] || echo "note: $disk is a tmpfs, not a disk" >&2

# The CPUs this script may use, one a line.
usable_cpus() {
  awk '/^Cpus_allowed_list:/ {
    n = split($2, ranges, ",")
    for (i = 1; i <= n; i++) {
      m = split(ranges[i], ends, "-")
      for (c = ends[1] + 0; c <= ends[m] + 0; c++) print c
    }
  }' /proc/self/status
}
mapfile -t cpus < <(usable_cpus)
two_cpus=$(IFS=,; echo "${cpus[*]:0:2}")

# data DIR NAME: the data file of the active project of DIR/home-NAME.
data() { echo "$1/home-$2/.vorn/projects/bench/elo_data.json"; }

# pool DIR NAME COUNT: a HOME DIR/home-NAME whose active project holds a pool
# of COUNT players, written first to $memory/NAME.json.
pool() {
  [ -f "$memory/$2.json" ] || "$gen" "$3" "$memory/$2.json"
  mkdir -p "$1/home-$2"
  HOME="$1/home-$2" "$vorn" init bench >/dev/null
  cp "$memory/$2.json" "$(data "$1" "$2")"
}
pool "$disk" 10 10
pool "$disk" 10k 10000
pool "$disk" 100k 100000
pool "$memory" 100k 100000
pool "$memory" 1m 1000000
# The files that the durable floor saves.
cp "$memory/10k.json" "$disk/floor-10k.json"
cp "$memory/100k.json" "$disk/floor-100k.json"
# Nothing written while setting up is still on its way to the disk when the
# timing starts.
sync "$disk"/floor-*.json "$disk"/home-*/.vorn/projects/bench/elo_data.json

# pair RUNS BASELINE... :: COMMAND...: sets base, time (median wall seconds of
# each side), ratio (median of COMMAND / BASELINE per pair), base_cpu,
# time_cpu (median CPU seconds) and base_peak, time_peak (median peak
# resident set, bytes), the pair timer pinned to the section's CPUs.
pair() {
  read -r base time ratio base_cpu time_cpu base_peak time_peak \
    < <("${pin[@]}" "$pair_time" "$@")
}

size() { stat -c %s "$1"; }
ms() { awk -v s="$1" 'BEGIN { printf "%.2f ms", s * 1000 }'; }
cpu() { awk -v s="$1" 'BEGIN { printf "cpu %7.2f ms", s * 1000 }'; }
mb() { awk -v b="$1" 'BEGIN { printf "%.1f MB", b / 1e6 }'; }
load() { cut -d' ' -f1-3 /proc/loadavg; }

# bound TWO ALL: the bound of the section's CPUs, "-" where it has none.
bound() {
  case $section in
    two) echo "$1" ;;
    all) echo "$2" ;;
    both) if [ "$1" != - ]; then echo "$1"; else echo "$2"; fi ;;
  esac
}

missed=0
# report LABEL VALUE VALUE_CPU BASELINE_LABEL BASELINE_VALUE BASELINE_CPU RATIO
# BOUND KIND: one line, KIND "max" (ratio at most BOUND) or "min" (ratio at
# least BOUND); a BOUND of "-" is a figure with no target.
report() {
  local target verdict
  if [ "$8" = - ]; then
    target="(no target)"
    verdict=
  else
    target="(target $([ "$9" = max ] && echo '<=' || echo '>=') $8 x)"
    verdict=$(awk -v r="$7" -v b="$8" -v k="$9" \
      'BEGIN { print ((k == "max" ? r <= b : r >= b) ? "met" : "MISSED") }')
    [ "$verdict" = met ] || missed=$((missed + 1))
  fi
  printf '  %-22s %10s  %-14s  %-15s %10s  %-14s  %7.2f x  %-19s %s\n' \
    "$1" "$2" "$3" "$4" "$5" "$6" "$7" "$target" "$verdict"
}
# timed LABEL BASELINE_LABEL BOUND: the last pair, at most BOUND.
timed() {
  report "$1" "$(ms "$time")" "$(cpu "$time_cpu")" "$2" "$(ms "$base")" "$(cpu "$base_cpu")" \
    "$ratio" "$3" max
}
# inverse LABEL BASELINE_LABEL BOUND: the last pair as BASELINE / COMMAND, at
# least BOUND.
inverse() {
  report "$1" "$(ms "$time")" "$(cpu "$time_cpu")" "$2" "$(ms "$base")" "$(cpu "$base_cpu")" \
    "$(awk -v r="$ratio" 'BEGIN { printf "%.4f", 1 / r }')" "$3" min
}
# peak LABEL FILE BOUND: the last pair's command's peak memory against FILE's
# size, at most BOUND.
peak() {
  local file_size
  file_size=$(size "$2")
  report "$1" "$(mb "$time_peak")" "" "file size" "$(mb "$file_size")" "" \
    "$(awk -v a="$time_peak" -v b="$file_size" 'BEGIN { printf "%.4f", a / b }')" "$3" max
}

# measure: every target, the pair timer run with "${pin[@]}", each judged by
# the bound of $section.
measure() {
  local file
  echo
  echo "10 players, on disk"
  export HOME=$disk/home-10
  file=$(data "$disk" 10)
  pair "$((runs * 10))" cat "$file" :: "$vorn" head
  timed "vorn head" "cat" "$(bound 1.0 1.0)"
  pair "$((runs * 10))" cat "$file" :: "$vorn" info player0000009
  timed "vorn info" "cat" "$(bound - 1.3)"

  echo
  echo "10 000 players, on disk"
  export HOME=$disk/home-10k
  file=$(data "$disk" 10k)
  pair "$((runs * 3))" cat "$file" :: "$vorn" head
  timed "vorn head" "cat" "$(bound 2.0 2.0)"
  peak "vorn head peak memory" "$file" -
  pair "$runs" cp "$file" "$disk/copy.json" ";" sync "$disk/copy.json" \
    :: "$vorn" vs player0005000 gt player0009999
  timed "vorn vs" "cp + sync" "$(bound 1.3 1.5)"
  pair "$runs" "$floor" "$disk/floor-10k.json" :: "$vorn" vs player0005000 gt player0009999
  timed "vorn vs" "durable floor" -
  peak "vorn vs peak memory" "$file" -

  echo
  echo "100 000 players, on disk"
  export HOME=$disk/home-100k
  file=$(data "$disk" 100k)
  pair "$runs" cat "$file" :: "$vorn" head
  timed "vorn head" "cat" "$(bound 4.0 4.0)"
  peak "vorn head peak memory" "$file" -
  pair "$runs" wc -l "$file" :: "$vorn" head
  timed "vorn head" "wc -l" "$(bound - 5.0)"
  pair "$runs" cp "$file" "$disk/copy.json" ";" sync "$disk/copy.json" \
    :: "$vorn" vs player0050000 gt player0099999
  timed "vorn vs" "cp + sync" "$(bound 1.5 1.5)"
  pair "$runs" "$floor" "$disk/floor-100k.json" :: "$vorn" vs player0050000 gt player0099999
  timed "vorn vs" "durable floor" -
  peak "vorn vs peak memory" "$file" "$(bound 1.5 -)"

  echo
  echo "100 000 players, in memory"
  export HOME=$memory/home-100k
  pair "$runs" jq '.players[0].wins += 1' "$(data "$memory" 100k)" ">" "$memory/jq.json" \
    :: "$vorn" vs player0050000 gt player0099999
  inverse "vorn vs" "jq" "$(bound 30 30)"

  echo
  echo "1 000 000 players, in memory, against 100 000"
  local big_runs=$(((runs + 4) / 5))
  file=$(data "$memory" 1m)
  pair "$big_runs" env HOME="$memory/home-100k" "$vorn" vs player0050000 gt player0099999 \
    :: env HOME="$memory/home-1m" "$vorn" vs player0500000 gt player0999999
  timed "vorn vs" "100 000 players" "$(bound - 11)"
  peak "vorn vs peak memory" "$file" "$(bound - 1.4)"
  pair "$big_runs" env HOME="$memory/home-100k" "$vorn" head \
    :: env HOME="$memory/home-1m" "$vorn" head
  timed "vorn head" "100 000 players" "$(bound - 11)"
  peak "vorn head peak memory" "$file" "$(bound - 1.5)"
}

echo "vorn whole-process benchmarks: $runs pairs per target (fewer for the slowest)," \
  "${#cpus[@]} CPUs usable, load average $(load)"
echo "pools: 10 players ($(size "$memory/10.json") bytes)," \
  "10 000 ($(mb "$(size "$memory/10k.json")")), 100 000 ($(mb "$(size "$memory/100k.json")")),"\
  "1 000 000 ($(mb "$(size "$memory/1m.json")"))"

pin=(taskset -c "$two_cpus")
if [ "${#cpus[@]}" -gt 2 ]; then
  echo
  echo "== on 2 CPUs (taskset -c $two_cpus)"
  section=two
  measure
  echo
  echo "== on all ${#cpus[@]} CPUs"
  pin=()
  section=all
  measure
else
  echo
  echo "== on the ${#cpus[@]} CPU(s) usable (taskset -c $two_cpus), for 2 CPUs and for all"
  section=both
  measure
fi

echo
echo "load average $(load), run time $((SECONDS - started)) s"
if [ "$missed" -eq 0 ]; then
  echo "every target met"
else
  echo "$missed target(s) missed"
  exit 1
fi
