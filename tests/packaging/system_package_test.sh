# Sourced by the tests that install vorn into the system. claim_the_system
# WHAT exits 77 (skipped) unless VORN_SYSTEM_PACKAGE_TEST=1 and root, then
# waits until no other such test runs on this machine (other build trees
# may run them at the same time), and exits 77 as well when a vorn is
# installed on the system already, which these tests must not replace.
# readme_zsh_setup checks the README's set-up of zsh's completion against
# the vorn installed.
claim_the_system() {
  [[ ${VORN_SYSTEM_PACKAGE_TEST:-} == 1 ]] || {
    echo "skipped: $1; run with VORN_SYSTEM_PACKAGE_TEST=1"
    exit 77
  }
  [[ $(id -u) == 0 ]] || { echo "skipped: $1, which needs root"; exit 77; }
  exec 9>/var/lock/vorn-package-test.lock
  flock -w 600 9 || { echo "timed out waiting for another package test"; exit 1; }
  if dpkg-query -W -f='${Status}' vorn 2>/dev/null | grep -q ' installed$' ||
    command -v vorn >/dev/null || [[ -e /usr/bin/vorn || -e /usr/local/bin/vorn ]]; then
    echo "skipped: vorn is installed on this system already"
    exit 77
  fi
}

# readme_zsh_setup README: whether a new user's zsh (in a plain login
# shell's environment) completes vorn as the README says: not with Debian's
# /etc/zsh/zshrc alone (an empty ~/.zshrc), then with the README's line in
# ~/.zshrc, or with the ~/.zshrc that option (2) of zsh's new-user menu
# writes. Says what fails, and returns 1.
readme_zsh_setup() {
  local line home zshrc comp failed=0
  line=$(grep -o '`autoload -Uz compinit[^`]*`' "$1" | head -n1 | tr -d '`')
  [[ $line ]] || { echo "the README names no line of ~/.zshrc that turns completion on"; return 1; }
  home=$(mktemp -d)
  registered() {
    rm -f "$home"/.zcompdump*
    env -u XDG_DATA_DIRS HOME="$home" zsh -i -c 'print -r -- "comps:${_comps[vorn]-none}"' \
      </dev/null 2>&1 | grep '^comps:'
  }
  : >"$home/.zshrc"
  if grep -qx 'ID=debian' /etc/os-release && [[ $(registered) != comps:none ]]; then
    echo "a new user's zsh completes vorn with an empty ~/.zshrc, unlike what the README says"
    failed=1
  fi
  for zshrc in "$line" "$(cat /etc/zsh/newuser.zshrc.recommended)"; do
    printf '%s\n' "$zshrc" >"$home/.zshrc"
    comp=$(registered)
    [[ $comp == comps:_vorn ]] ||
      { echo "zsh does not register _vorn with ~/.zshrc: $zshrc ($comp)"; failed=1; }
  done
  rm -rf "$home"
  return $failed
}
