# Sourced by the tests that install vorn into the system. claim_the_system
# WHAT exits 77 (skipped) unless VORN_SYSTEM_PACKAGE_TEST=1 and root, then
# waits until no other such test runs on this machine (other build trees
# may run them at the same time), and exits 77 as well when a vorn is
# installed on the system already, which these tests must not replace.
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
