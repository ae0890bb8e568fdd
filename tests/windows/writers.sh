#!/usr/bin/env bash
# Writers of one project as processes of vorn.exe of their own under Wine:
# - two writers at once, one through another home whose project directory
#   is a link to the first's, lose nothing (2 x 50 adds, all 100 there);
# - a writer stopped mid-save (SIGSTOP) holds the lock: another waits,
#   says so after about a second, and saves once the first goes on; one
#   stopped by Ctrl-C while it waits ends with 0xC000013A (58 to the shell)
#   and changes nothing;
# - a save in place (the pool has a second hard link) killed once its
#   journal is made: the next reader reads the new pool whole, the next
#   writer completes the copy first, and the link stays;
# - a pool that is a symbolic link (made on the Linux side, which Wine
#   follows) is saved through it, the link kept, in place or not, under the
#   lock of the folder it leads to;
# - `add`, `activate` and `deactivate` over a read-only pool or config
#   (attrib +r) fail with status 1 and "access denied", changing nothing.
# Runs in the Wine prefix WINEPREFIX, whose profile directory holds the store
# (Wine hides HOME from Windows programs; the second home is set through cmd).
set -euo pipefail
exe=$1
export WINEDEBUG=-all
work=$(mktemp -d)
# Writers started in the background, ended if the script fails.
started=()
trap 'for pid in "${started[@]}"; do kill -CONT "$pid"; kill -KILL "$pid"; done 2>/dev/null || true
      rm -rf "$work"' EXIT
cp "$exe" "$work/vorn.exe"
exe_w=$(winepath -w "$work/vorn.exe")
profile=$(wine cmd /c 'echo %USERPROFILE%' | tr -d '\r')
store=$(winepath -u "$profile" | sed 's:/*$::')/.vorn
rm -rf "$store"
vorn() { wine "$work/vorn.exe" "$@" </dev/null; }
# Starts vorn.exe in the background, its pid (the Windows process's own,
# for signals) in $!.
start() {
  wine "$work/vorn.exe" "$@" </dev/null &
  started+=($!)
}
fail() {
  echo "$*" >&2
  exit 1
}
ids_of() { grep -o '"id": "[^"]*"' "$1" | cut -d'"' -f4; }
# Waits until a file matching the pattern `$1` exists (up to about 10 s).
wait_for() {
  for _ in $(seq 1 5000); do
    compgen -G "$1" >/dev/null && return 0
    sleep 0.002
  done
  return 1
}

# Two writers at once, the second from another home through a link.
home_b=$work/home-b
mkdir -p "$home_b"
home_b_w=$(winepath -w "$home_b")
vorn init race >/dev/null
wine cmd /c "set HOME=$home_b_w&& $exe_w init race >NUL" </dev/null
rm -r "$home_b/.vorn/projects/race"
ln -s "$store/projects/race" "$home_b/.vorn/projects/race"
(for i in $(seq 1 50); do vorn add "a$i" >/dev/null || exit 1; done) &
first=$!
wine cmd /c "set HOME=$home_b_w&& for /L %i in (1,1,50) do $exe_w add b%i" </dev/null \
  >"$work/second.out" &
second=$!
wait "$first" || fail "a writer of the first home failed"
wait "$second"
[ "$(tr -d '\r' <"$work/second.out" | grep -c "^Player with ID 'b[0-9]*' added.$")" = 50 ] ||
  fail "a writer of the second home failed: $(cat "$work/second.out")"
expected=$( (seq 1 50 | sed 's/^/a/'; seq 1 50 | sed 's/^/b/') | sort)
[ "$(ids_of "$store/projects/race/elo_data.json" | sort)" = "$expected" ] ||
  fail "two writers at once lost players: $(ids_of "$store/projects/race/elo_data.json" | wc -l) of 100"

# A writer stopped while it holds the lock.
vorn init big >/dev/null
dir=$store/projects/big
awk -f "$(dirname "$0")/large_pool.awk" >"$dir/elo_data.json"
start add held >"$work/held.out"
held=$!
wait_for "$dir/.elo_data.json.tmp-*" || fail "the first writer's save was not seen"
kill -STOP "$held"
start add waiter >"$work/waiter.out" 2>"$work/waiter.err"
waiter=$!
start add stopped >/dev/null 2>"$work/stopped.err"
stopped=$!
line="Waiting for another vorn command to finish with this project..."
for writer in waiter stopped; do
  for _ in $(seq 1 2000); do
    grep -qF "$line" "$work/$writer.err" && break
    sleep 0.01
  done
  grep -qF "$line" "$work/$writer.err" || fail "the $writer did not say it waits"
done
kill -0 "$waiter" 2>/dev/null || fail "a writer did not wait for the lock"
kill -INT "$stopped"
status=0
wait "$stopped" || status=$?
[ "$status" = 58 ] || fail "Ctrl-C during the wait: status $status"
kill -CONT "$held"
wait "$held" || fail "the writer that held the lock failed"
wait "$waiter" || fail "the writer that waited failed"
[ "$(cat "$work/waiter.err")" = "$line" ] ||
  fail "the waiting line: $(cat "$work/waiter.err")"
ids=$(ids_of "$dir/elo_data.json" | tail -n 2 | sort | tr '\n' ' ')
[ "$ids" = "held waiter " ] || fail "after the wait the pool ends in: $ids"
if ids_of "$dir/elo_data.json" | grep -qx stopped; then fail "the writer stopped by Ctrl-C saved"; fi

# A save in place killed at its journal, until one is caught there.
ln "$dir/elo_data.json" "$work/backup.json"
table=$(vorn head 2)
caught=
for round in 1 2 3 4 5; do
  start add "newcomer$round" >/dev/null
  pid=$!
  wait_for "$dir/.elo_data.json.pending-*" && kill -KILL "$pid"
  wait "$pid" 2>/dev/null || true
  if compgen -G "$dir/.elo_data.json.pending-*" >/dev/null; then
    caught=$round
    break
  fi
done
[ -n "$caught" ] || fail "no save in place was killed at its journal in 5 rounds"
[ "$(vorn head 2)" = "$table" ] || fail "the leaderboard after the kill differs"
[ "$(vorn info "newcomer$caught")" = "Player: newcomer$caught | ELO: 1500 | Wins: 0 | Losses: 0 | Ties: 0" ] ||
  fail "the reader did not read the journal's pool"
vorn add later >/dev/null
[ "$(ids_of "$dir/elo_data.json" | tail -n 2 | tr '\n' ' ')" = "newcomer$caught later " ] ||
  fail "the killed copy was not completed first"
[ "$(ls -A -I .lock "$dir")" = elo_data.json ] || fail "left behind: $(ls -A "$dir")"
[ "$(stat -c %h "$dir/elo_data.json")" = 2 ] || fail "the second link was lost"
cmp -s "$dir/elo_data.json" "$work/backup.json" || fail "the link holds another text"

# A pool that is a symbolic link to a file elsewhere.
vorn init linked >/dev/null
mkdir "$work/elsewhere"
mv "$store/projects/linked/elo_data.json" "$work/elsewhere/pool.json"
ln -s "$work/elsewhere/pool.json" "$store/projects/linked/elo_data.json"
vorn add moved >/dev/null
ln "$work/elsewhere/pool.json" "$work/elsewhere/second.json"
vorn add copied >/dev/null
[ -L "$store/projects/linked/elo_data.json" ] || fail "a save replaced the symbolic link"
[ "$(ids_of "$work/elsewhere/second.json" | tr '\n' ' ')" = "moved copied " ] ||
  fail "the saves did not reach the linked file: $(ids_of "$work/elsewhere/second.json")"
[ "$(ls -A -I .lock "$work/elsewhere")" = "$(printf 'pool.json\nsecond.json')" ] ||
  fail "left beside the linked file: $(ls -A "$work/elsewhere")"
[ -e "$work/elsewhere/.lock" ] || fail "the writers did not lock the folder the link leads to"
# Read-only files (attrib +r): each save is refused before it changes
# anything, with the system's "access denied" as its cause.
vorn init guarded >/dev/null
vorn add alice >/dev/null
pool=$store/projects/guarded/elo_data.json
for file in "$pool" "$store/config.json"; do wine attrib +r "$(winepath -w "$file")" </dev/null; done
state() {
  find "$store" -printf '%P %m %s\n' | sort
  md5sum "$pool" "$store/config.json"
  for file in "$pool" "$store/config.json"; do wine attrib "$(winepath -w "$file")" </dev/null; done
}
before=$(state)
wine attrib "$(winepath -w "$pool")" </dev/null | grep -q '^.....R' ||
  fail "attrib +r did not make the pool read-only"
for refused in "add carol:Elo data" "activate guarded:config" "deactivate:config"; do
  status=0
  vorn ${refused%%:*} >/dev/null 2>"$work/refused.err" || status=$?
  err=$(tr -d '\r' <"$work/refused.err")
  [ "$status" = 1 ] || fail "${refused%%:*} on a read-only file: status $status"
  [[ "$err" == "Error: Failed to create ${refused#*:} file at "*$'\n\nCaused by:\n    '*" (os error 5)" ]] ||
    fail "${refused%%:*} on a read-only file: $err"
  [ "$(state)" = "$before" ] || fail "${refused%%:*} changed a read-only file: $(state)"
done
rm -rf "$store"
echo "No writer lost anything; the waiter waited; the killed copy was completed (round $caught);" \
  "saves went through a link; read-only files were refused"
