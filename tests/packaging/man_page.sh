#!/usr/bin/env bash
# Renders the manual page the way man shows it to a reader, in a UTF-8 and
# in a plain ASCII locale, and fails on any warning of the formatter. Also
# checks that the page's title line names the program's version, and that
# the messages it quotes keep their single spaces at any width.
# Usage: man_page.sh PAGE VERSION
set -euo pipefail
page=$1 version=$2

grep -q "^\.TH VORN 1 [0-9-]* \"vorn $version\" " "$page" ||
  { echo "the .TH line of $page does not name vorn $version"; exit 1; }

LC_ALL=C.UTF-8 man -l "$page" 2>/dev/null | grep -q '^SYNOPSIS' || { echo "man -l $page shows no page"; exit 1; }
status=0
for locale in C.UTF-8 C; do
  # --warnings alone enables groff's default set; w enables all of them.
  for warnings in --warnings --warnings=w; do
    errors=$(LC_ALL=$locale MANWIDTH=80 man "$warnings" -l "$page" 2>&1 >/dev/null)
    if [[ -n $errors ]]; then
      echo "man $warnings -l $page in locale $locale:"
      printf '%s\n' "$errors"
      status=1
    fi
  done
done
# Each “quoted” text, its lines joined: no run of spaces after a word (a
# message may begin with spaces of its own).
for width in 80 60; do
  widened=$(LC_ALL=C.UTF-8 MANWIDTH=$width man -l "$page" 2>/dev/null | perl -0777 -pe 's/\n\s*/ /g' |
    grep -o '“[^”]*”' | grep '[^ “]  ' || true)
  if [[ -n $widened ]]; then
    echo "quoted texts with widened spaces at width $width:"
    printf '%s\n' "$widened"
    status=1
  fi
done
exit $status
