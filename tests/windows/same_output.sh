#!/usr/bin/env bash
# Runs one session of commands with the Linux build and, under Wine, with
# vorn.exe, each in a home of its own that starts empty, and checks that
# both write the same bytes on standard output and exit with the same
# status; standard error too (no command of the session shows the system's
# message text or a path, which differ). The Windows build's home is its account's profile
# directory (Wine hides HOME from Windows programs), so the fallback to the
# profile is what is used. Then: the files of both homes hold the same text,
# line feeds only, stored numbers equal to within a relative 1e-12 (the C
# runtimes' exp and log may differ in the last bit); and the names Windows
# cannot hold are refused there before anything changes.
#
# Usage: same_output.sh LINUX_VORN VORN_EXE   (WINEPREFIX: the prefix to use)
set -euo pipefail
linux_vorn=$1
windows_vorn=$2
export WINEDEBUG=-all
: "${WINEPREFIX:?set WINEPREFIX to the Wine prefix to use}"
export WINEPREFIX

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
linux_home=$work/linux-home
mkdir -p "$linux_home" "$work/bin" "$work/linux-bin"
# Both started as vorn.exe (Wine hands the program's own name on), so that
# usage lines name the program alike.
cp "$windows_vorn" "$work/bin/vorn.exe"
ln -s "$(realpath "$linux_vorn")" "$work/linux-bin/vorn.exe"
profile=$(wine cmd /c 'echo %USERPROFILE%' | tr -d '\r')
windows_home=$(winepath -u "$profile" | sed 's:/*$::')
rm -rf "$windows_home/.vorn"

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

run() {
  local ls=0 ws=0
  HOME=$linux_home "$work/linux-bin/vorn.exe" "$@" >"$work/lo" 2>"$work/le" || ls=$?
  env -u HOME wine "$work/bin/vorn.exe" "$@" >"$work/wo" 2>"$work/we" || ws=$?
  if ! cmp -s "$work/lo" "$work/wo"; then
    fail "stdout of '$*'"
    diff "$work/lo" "$work/wo" | head -20 || true
  fi
  [ "$ls" = "$ws" ] || fail "status of '$*': $ls on Linux, $ws on Windows"
  if ! cmp -s "$work/le" "$work/we"; then
    fail "stderr of '$*'"
    diff "$work/le" "$work/we" | head -20 || true
  fi
}

run --version
run -h
run help vs
run
run INIT x
run vs alice GT bob
run whoami
run list
run deactivate
run add nobody
run init club
run init club
run list
run add alice
run add "Zoë"
run add "名前"
run add "🎲 die"
run add alice
run vs alice gt "Zoë"
run vs "Zoë" lt "名前"
run vs "名前" eq alice
run vs "🎲 die" gt alice
run vs alice gt nobody
run vs alice gt alice
run head
run head 2
run head 0
run info alice
run info "名前"
run info "Zoë"
run info Alice
run init second
run whoami
run add solo
run delete second
run whoami
run activate club
run whoami
run head
run deactivate
run head
run activate club

# The stored files: the same names, line feeds only, the same text but for
# the last bits of stored numbers. The Windows build locks a directory
# through an empty file ".lock" in it, which is not compared.
(cd "$linux_home" && find .vorn | sort) >"$work/lt"
(cd "$windows_home" && find .vorn ! -name .lock | sort) >"$work/wt"
if ! cmp -s "$work/lt" "$work/wt"; then
  fail "the files differ"
  diff "$work/lt" "$work/wt" || true
fi
while read -r file; do
  [ -f "$windows_home/$file" ] || continue
  if grep -q $'\r' "$windows_home/$file"; then fail "$file holds a carriage return"; fi
  awk -v linux="$linux_home/$file" -v windows="$windows_home/$file" '
    function tokens(path, list,    text, line, n) {
      text = ""
      while ((getline line < path) > 0) text = text line "\n"
      n = 0
      while (match(text, /-?[0-9]+(\.[0-9]+)?([eE][-+]?[0-9]+)?/)) {
        list[++n] = substr(text, 1, RSTART - 1); list[++n] = "#" substr(text, RSTART, RLENGTH)
        text = substr(text, RSTART + RLENGTH)
      }
      list[++n] = text
      return n
    }
    BEGIN {
      n = tokens(linux, a); m = tokens(windows, b)
      if (n != m) { print "different shape"; exit 1 }
      for (i = 1; i <= n; i++) {
        if (a[i] == b[i]) continue
        if (substr(a[i], 1, 1) != "#" || substr(b[i], 1, 1) != "#") { print a[i] " / " b[i]; exit 1 }
        x = substr(a[i], 2) + 0; y = substr(b[i], 2) + 0
        d = x - y; if (d < 0) d = -d
        s = x < 0 ? -x : x
        if (d > s * 1e-12) { print x " / " y; exit 1 }
      }
    }' || fail "$file differs beyond the last bits of its numbers"
done <"$work/lt"

# Names Windows cannot hold: refused before any effect, the active project
# kept (delete does not deactivate first).
(cd "$windows_home" && find .vorn -type f -exec md5sum {} + | sort) >"$work/before"
for name in con NUL.txt 'a\b' 'a:b' 'club.' 'club ' 'COM¹' 'q?' 'lpt9'; do
  for command in init activate delete; do
    status=0
    env -u HOME wine "$work/bin/vorn.exe" "$command" "$name" >"$work/wo" 2>"$work/we" || status=$?
    [ "$status" = 1 ] || fail "$command '$name' exited $status"
    [ ! -s "$work/wo" ] || fail "$command '$name' printed on stdout"
    grep -q "^Error: Invalid project name '" "$work/we" || fail "$command '$name': $(cat "$work/we")"
  done
done
(cd "$windows_home" && find .vorn -type f -exec md5sum {} + | sort) >"$work/after"
cmp -s "$work/before" "$work/after" || fail "a refused name changed the files"
[ "$(cd "$windows_home" && find .vorn ! -name .lock | sort)" = "$(cat "$work/wt")" ] || fail "a refused name made a file"

# On a terminal Wine gives the program a console: the table arrives whole
# through it (UTF-16 to the console, UTF-8 on the terminal), the titles blue.
wine "$work/bin/vorn.exe" init board >/dev/null
wine "$work/bin/vorn.exe" add "Zoë" >/dev/null
TERM=xterm timeout 120 script -qec "wine '$work/bin/vorn.exe' head" /dev/null >"$work/pty" </dev/null || true
for expected in $'\e[34mPlayer ID' 'Zoë' '┌───────────┬' '└───────────┴'; do
  grep -qF "$expected" "$work/pty" || fail "the table on a console lacks '$expected'"
done

# Typed without its extension, the program names itself so.
usage=$(cd "$work/bin" && wine cmd /c 'vorn foo' 2>&1 | tr -d '\r' | grep '^Usage:' || true)
[ "$usage" = "Usage: vorn <COMMAND>" ] || fail "started as vorn: '$usage'"

rm -rf "$windows_home/.vorn"
if [ $failures -gt 0 ]; then
  echo "$failures differences between the Linux and the Windows build"
  exit 1
fi
echo "The Linux and the Windows build agree"
