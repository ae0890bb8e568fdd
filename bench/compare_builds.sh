#!/usr/bin/env bash
# compare_builds.sh OLD_VORN NEW_VORN [PLAYERS...]: runs the same sessions of
# commands with two builds of vorn, each in homes of its own, and compares
# every command's standard output, standard error and exit status, and the
# data file after it, byte for byte; prints each difference and exits 1 if
# there is one. For a change made for speed, which must change no output.
#
# The pools: generated ones of PLAYERS players (10, 10 000, 100 000 and
# 1 000 000 by default) as vorn writes them, the same rewritten by jq (the
# layout and numbers of another program) and made compact, pools of ids that
# need escapes and of numbers written other than as vorn writes them, and
# damaged files: bytes put in, taken out or changed at random places of the
# small pools, and the files cut short.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -lt 2 ]; then
  echo "usage: $0 OLD_VORN NEW_VORN [PLAYERS...]" >&2
  exit 2
fi
old=$(realpath "$1")
new=$(realpath "$2")
shift 2
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(10 10000 100000 1000000)

build=build/bench
cmake -S . -B "$build" -DVORN_BENCH=ON >/dev/null
cmake --build "$build" --target vorn_gen_pool -j "${JOBS:-8}" >/dev/null
gen=$(realpath "$build/bench/vorn_gen_pool")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
compared=0
differences=0

# A home of each build, its active project "p" holding FILE's text.
setup() {
  local file=$1 side
  for side in old new; do
    rm -rf "$work/$side"
    mkdir -p "$work/$side"
    HOME=$work/$side "${!side}" init p >/dev/null
    cp "$file" "$work/$side/.vorn/projects/p/elo_data.json"
  done
}

# run LABEL ARGS...: one command with each build, compared.
run() {
  local label=$1 side
  shift
  for side in old new; do
    set +e
    HOME=$work/$side "${!side}" "$@" >"$work/$side.out" 2>"$work/$side.err"
    echo "status $?" >>"$work/$side.out"
    set -e
  done
  compared=$((compared + 1))
  local what
  for what in out err; do
    if ! cmp -s "$work/old.$what" "$work/new.$what"; then
      differences=$((differences + 1))
      echo "DIFFERENT std$what: $label: vorn $*"
      diff "$work/old.$what" "$work/new.$what" | head -5 || true
    fi
  done
  if ! cmp -s "$work/old/.vorn/projects/p/elo_data.json" "$work/new/.vorn/projects/p/elo_data.json"
  then
    differences=$((differences + 1))
    echo "DIFFERENT data file: $label: after vorn $*"
  fi
}

# session LABEL FILE FIRST LAST: the rating commands on FILE's pool, whose
# first and last players are FIRST and LAST.
session() {
  local label=$1 file=$2 first=$3 last=$4
  setup "$file"
  run "$label" head
  for count in 0 1 12 100000000; do run "$label" head "$count"; done
  run "$label" info "$first"
  run "$label" info "$last"
  run "$label" info nobody
  run "$label" vs "$first" gt "$last"
  run "$label" vs "$last" lt "$first"
  run "$label" vs "$first" eq "$first"
  run "$label" vs nobody gt "$first"
  run "$label" add newbie
  run "$label" add "$first"
  run "$label" vs newbie gt "$first"
  run "$label" head 3
  run "$label" info newbie
}

# damaged LABEL FILE COUNT: COUNT damaged copies of FILE, each read and saved.
damaged() {
  local label=$1 file=$2 count=$3 size i at byte
  size=$(stat -c %s "$file")
  local bytes=('{' '}' '[' ']' ',' ':' '"' '\\' ' ' '\n' '0' '9' '.' '-' 'e' 'x' '\001' '\377')
  for ((i = 0; i < count; i++)); do
    at=$(((RANDOM * 32768 + RANDOM) % size))
    byte=${bytes[RANDOM % ${#bytes[@]}]}
    case $((i % 4)) in
      0) { head -c "$at" "$file"; printf "$byte"; tail -c +$((at + 1)) "$file"; } ;;
      1) { head -c "$at" "$file"; tail -c +$((at + 2)) "$file"; } ;;
      2) { head -c "$at" "$file"; printf "$byte"; tail -c +$((at + 2)) "$file"; } ;;
      3) head -c "$at" "$file" ;;
    esac >"$work/damaged.json"
    setup "$work/damaged.json"
    run "$label damaged at $at" head
    run "$label damaged at $at" info player0000001
    run "$label damaged at $at" vs player0000001 gt player0000002
    run "$label damaged at $at" add someone
  done
}

RANDOM=20240611
for n in "${sizes[@]}"; do
  "$gen" "$n" "$work/pool-$n.json"
  last=$(printf 'player%07d' $((n - 1)))
  session "$n players" "$work/pool-$n.json" player0000000 "$last"
  if command -v jq >/dev/null && [ "$n" -le 100000 ]; then
    jq . "$work/pool-$n.json" >"$work/jq-$n.json"
    session "$n players rewritten by jq" "$work/jq-$n.json" player0000000 "$last"
    jq -c . "$work/pool-$n.json" >"$work/compact-$n.json"
    session "$n players compact" "$work/compact-$n.json" player0000000 "$last"
  fi
  # A number not in the shortest form, and ids that need escapes.
  sed -e '0,/"rating": \([0-9]*\.[0-9]*\)\([0-9]\),/s//"rating": \1\20,/' \
    -e '0,/"deviation": \([0-9]*\)\.[0-9]*,/s//"deviation": \1,/' \
    -e 's/"player0000000"/"q\\"b\\\\t\\u0007\\u00e9"/' "$work/pool-$n.json" >"$work/edited-$n.json"
  session "$n players edited" "$work/edited-$n.json" $'q"b\\t\a\u00e9' "$last"
done
if [ -f "$work/pool-10.json" ]; then damaged "10 players" "$work/pool-10.json" 300; fi
if [ -f "$work/pool-10000.json" ]; then damaged "10 000 players" "$work/pool-10000.json" 40; fi

echo "$compared commands compared, $differences differences"
[ "$differences" -eq 0 ]
