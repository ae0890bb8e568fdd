#!/usr/bin/env bash
# Runs scripts/deps.sh against stand-ins for dpkg-query, apt-get, id and sudo
# on a PATH of their own, so no package is looked up or installed: which
# package states count as installed, how it installs as root, through sudo
# and with neither, and how it waits while another package manager holds
# the package lock.
# Usage: deps_script.sh DEPS_SH
set -uo pipefail
deps=$(realpath "$1")
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
bin=$root/bin
mkdir "$bin"
for tool in bash env grep cat mktemp rm sleep; do
  ln -s "$(type -P "$tool")" "$bin/$tool"
done

# dpkg-query -W -f='${Status}' NAME: the state given in $root/states
# ("NAME STATE" lines), "install ok installed" for a package not listed
# there, and no package at all for one listed as "absent".
cat >"$bin/dpkg-query" <<'EOF'
#!/bin/bash
state=$(grep -m1 "^${!#} " "$FAKE_ROOT/states" | cut -d' ' -f2-)
[[ $state == absent ]] && { echo "dpkg-query: no packages found matching ${!#}" >&2; exit 1; }
printf '%s' "${state:-install ok installed}"
EOF
# apt-get records its arguments; while $root/locked holds a count above
# zero, it fails as apt-get does on a held lock and counts down.
cat >"$bin/apt-get" <<'EOF'
#!/bin/bash
echo "apt-get $* (DEBIAN_FRONTEND=${DEBIAN_FRONTEND-})" >>"$FAKE_ROOT/calls"
locked=$(cat "$FAKE_ROOT/locked" 2>/dev/null || echo 0)
if ((locked > 0)); then
  echo $((locked - 1)) >"$FAKE_ROOT/locked"
  echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (apt-get)" >&2
  exit 100
fi
[[ ! -e $FAKE_ROOT/broken ]] || { echo "E: Unable to locate package nosuch" >&2; exit 100; }
EOF
cat >"$bin/id" <<'EOF'
#!/bin/bash
echo "$FAKE_UID"
EOF
cat >"$root/sudo" <<'EOF'
#!/bin/bash
echo "sudo $*" >>"$FAKE_ROOT/calls"
exec "$@"
EOF
sed -i '1s|.*|#!'"$(type -P bash)"'|' "$bin"/dpkg-query "$bin"/apt-get "$bin"/id "$root/sudo"
chmod +x "$bin"/* "$root/sudo"
ln -s "$(type -P cut)" "$bin/cut"

failures=0
fail() {
  printf 'FAIL: %s\n' "$*"
  ((failures++))
}
# run UID SUDO STATES [LOCKED]: runs deps.sh with no group, as the user id
# UID, with sudo on PATH when SUDO is "sudo", the package states STATES and
# the lock held for LOCKED attempts; sets out, err, status and calls.
run() {
  rm -f "$root/calls" "$root/locked" "$bin/sudo"
  [[ $2 == sudo ]] && ln -s "$root/sudo" "$bin/sudo"
  printf '%s\n' "$3" >"$root/states"
  [[ -z ${4-} ]] || echo "$4" >"$root/locked"
  out=$(FAKE_ROOT=$root FAKE_UID=$1 PATH=$bin "$bin/bash" "$deps" 2>"$root/err")
  status=$?
  err=$(<"$root/err")
  calls=$(cat "$root/calls" 2>/dev/null)
}
expect() {
  local what=$1 got=$2 want=$3
  [[ $got == "$want" ]] || fail "$case: $what"$'\n'"  want: ${want//$'\n'/$'\n'        }"$'\n'"  got:  ${got//$'\n'/$'\n'        }"
}

install_calls='apt-get update -qq (DEBIAN_FRONTEND=noninteractive)
apt-get install -y -qq --no-install-recommends make libutf8proc-dev (DEBIAN_FRONTEND=noninteractive)'
missing='make install ok not-installed
libutf8proc-dev absent'

case="installed, awaiting triggers or held: nothing to do"
run 1000 '' 'cmake install ok triggers-pending
g++ install ok triggers-awaited
make hold ok installed'
expect status "$status" 0
expect output "$out$err" ''
expect calls "$calls" ''

case="unpacked but not configured, or removed: installed again, only those, as root"
run 0 '' 'cmake install ok unpacked
g++ deinstall ok config-files'
expect status "$status" 0
expect output "$out" 'Installing: cmake g++'
expect calls "$calls" 'apt-get update -qq (DEBIAN_FRONTEND=noninteractive)
apt-get install -y -qq --no-install-recommends cmake g++ (DEBIAN_FRONTEND=noninteractive)'

case="missing, as a user with sudo"
run 1000 sudo "$missing"
expect status "$status" 0
expect calls "$calls" 'sudo env LC_ALL=C DEBIAN_FRONTEND=noninteractive apt-get update -qq
apt-get update -qq (DEBIAN_FRONTEND=noninteractive)
sudo env LC_ALL=C DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends make libutf8proc-dev
apt-get install -y -qq --no-install-recommends make libutf8proc-dev (DEBIAN_FRONTEND=noninteractive)'

case="missing, as a user without sudo: the packages and the command, status 1"
run 1000 '' "$missing"
expect status "$status" 1
expect calls "$calls" ''
expect error "$err" 'deps.sh: missing packages: make libutf8proc-dev
Install them as root with:
  apt-get update && apt-get install -y --no-install-recommends make libutf8proc-dev'

case="the package lock held for two attempts: one message, then it goes on"
run 0 '' "$missing" 2
expect status "$status" 0
expect output "$out" 'Installing: make libutf8proc-dev
deps.sh: waiting for another package manager to finish (Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (apt-get))'
expect calls "$calls" "apt-get update -qq (DEBIAN_FRONTEND=noninteractive)
apt-get update -qq (DEBIAN_FRONTEND=noninteractive)
$install_calls"

case="another failure of apt-get: shown, status not 0, no retry"
touch "$root/broken"
run 0 '' "$missing"
rm "$root/broken"
[[ $status != 0 ]] || fail "$case: status 0"
expect error "$err" 'E: Unable to locate package nosuch'
expect calls "$calls" 'apt-get update -qq (DEBIAN_FRONTEND=noninteractive)'

case="an unknown group"
out=$(PATH=$bin "$bin/bash" "$deps" nosuch 2>&1)
expect status "$?" 2
[[ $out == "deps.sh: unknown group 'nosuch' ("* ]] || fail "$case: output $out"

((failures == 0)) || exit 1
echo "deps.sh: all cases pass"
