#!/usr/bin/env bash
# Ctrl-C during a save under Wine: vorn.exe is sent SIGINT, which Wine hands
# to the console handlers as CTRL_C_EVENT, once the temporary file of a large
# pool's save is seen beside the data file. The save's temporary file must be
# gone, the pool old with status 0xC000013A (58 to the shell: its low byte)
# or new with status 0, never torn. Runs in the Wine prefix WINEPREFIX, whose
# profile directory holds the store (Wine hides HOME from Windows programs).
set -euo pipefail
exe=$1
export WINEDEBUG=-all
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$exe" "$work/vorn.exe"
profile=$(wine cmd /c 'echo %USERPROFILE%' | tr -d '\r')
store=$(winepath -u "$profile" | sed 's:/*$::')/.vorn
rm -rf "$store"
wine "$work/vorn.exe" init stop >/dev/null
wine "$work/vorn.exe" activate stop >/dev/null
data=$store/projects/stop/elo_data.json
awk -f "$(dirname "$0")/large_pool.awk" >"$work/old.json"

interrupted=0
for round in 1 2 3 4 5; do
  cp "$work/old.json" "$data"
  wine "$work/vorn.exe" vs p1 gt p2 >"$work/out" 2>"$work/err" </dev/null &
  pid=$!
  seen=
  for _ in $(seq 1 2500); do
    if compgen -G "$store/projects/stop/.elo_data.json.tmp-*" >/dev/null; then
      seen=yes
      break
    fi
    sleep 0.002
  done
  [ -n "$seen" ] && kill -INT "$pid"
  status=0
  wait "$pid" || status=$?
  left=$(ls -A -I .lock "$store/projects/stop")
  if [ "$left" != elo_data.json ]; then
    echo "round $round: left behind: $left" >&2
    exit 1
  fi
  if [ "$status" = 58 ]; then
    interrupted=$((interrupted + 1))
    cmp -s "$data" "$work/old.json" || { echo "round $round: stopped, but the pool changed" >&2; exit 1; }
    [ ! -s "$work/out" ] || { echo "round $round: stopped, but reported: $(cat "$work/out")" >&2; exit 1; }
  elif [ "$status" = 0 ]; then
    grep -q '^Game recorded!' "$work/out" || { echo "round $round: no report" >&2; exit 1; }
    grep -q '"wins": 1' "$data" || { echo "round $round: exit 0 without the game saved" >&2; exit 1; }
  else
    echo "round $round: status $status: $(cat "$work/err")" >&2
    exit 1
  fi
done
if [ "$interrupted" = 0 ]; then
  echo "no save was stopped in 5 rounds: the Ctrl-C came after each commit" >&2
  exit 1
fi
echo "$interrupted of 5 saves stopped, none left a temporary file"
