#!/usr/bin/env bash
# Packs the zip for Windows users from the build tree with CPack, as
# scripts/build_windows.sh does (leaving install_manifest.txt, the list of
# a `cmake --install`, alone), and checks what a user unpacks: one folder
# holding exactly vorn.exe, README.txt and MANUAL.txt; the vorn.exe in it
# stripped, needing no DLL but the system's, and running under Wine; the
# README as in the repository and the manual page as plain text (no escape
# sequences, no backspaces of overstriking, UTF-8), both with CR LF line
# ends only.
# Usage: zip_package.sh BUILD_DIR VERSION README   (WINEPREFIX: the prefix to use)
set -euo pipefail
build=$1 version=$2 readme=$3
export WINEDEBUG=-all
: "${WINEPREFIX:?set WINEPREFIX to the Wine prefix to use}"
export WINEPREFIX
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
fail() {
  echo "FAIL: $*"
  status=1
}

# CPack stages files by the build tree's install rules; the list of a
# `cmake --install`, install_manifest.txt, is to stay as it was.
manifest_state() { cksum <"$build/install_manifest.txt" 2>/dev/null || echo absent; }
manifest_before=$(manifest_state)
cpack --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; exit 1; }
[[ $(manifest_state) == "$manifest_before" ]] || fail "cpack wrote $build/install_manifest.txt"
folder=vorn-$version-windows-x86_64
zip=$work/$folder.zip
[[ -f $zip ]] || { echo "no zip $zip"; ls "$work"; exit 1; }

listing=$(unzip -Z1 "$zip" | sort)
expected=$(printf '%s\n' "$folder/MANUAL.txt" "$folder/README.txt" "$folder/vorn.exe")
[[ $listing == "$expected" ]] || fail "the zip holds:"$'\n'"$listing"$'\n'"not:"$'\n'"$expected"
unzip -q "$zip" -d "$work/unpacked"
dir=$work/unpacked/$folder

version_line=$(wine "$dir/vorn.exe" --version) || fail "vorn.exe --version exits $?"
[[ $version_line == "vorn $version" ]] || fail "vorn.exe --version prints '$version_line'"
sections=$(x86_64-w64-mingw32-objdump -h "$dir/vorn.exe")
[[ $sections != *.debug_* ]] || fail "vorn.exe in the zip keeps its debug sections"
# One program that needs only the system's own DLLs: each that it imports
# is one of the system's folder (in the prefix, Wine's own).
dlls=$(x86_64-w64-mingw32-objdump -p "$dir/vorn.exe" | sed -n 's/^\tDLL Name: //p')
[[ -n $dlls ]] || fail "no DLL imports found in vorn.exe"
for dll in $dlls; do
  [[ -e $WINEPREFIX/drive_c/windows/system32/${dll,,} ]] || fail "vorn.exe needs $dll, not a DLL of the system"
done

for text in README.txt MANUAL.txt; do
  file=$dir/$text
  # Every line feed after a carriage return, every carriage return before one.
  lf=$(tr -cd '\n' <"$file" | wc -c)
  crlf=$(grep -c $'\r$' "$file" || true)
  cr=$(tr -cd '\r' <"$file" | wc -c)
  ((lf > 0 && lf == crlf && cr == lf)) || fail "$text: $lf line feeds, $crlf after CR, $cr CRs"
  # Nothing but text: no byte below a space but CR and LF (tabs, escape
  # sequences, overstriking backspaces, NULs), no DEL.
  controls=$(LC_ALL=C tr -d '\r\n\040-\176\200-\377' <"$file" | wc -c)
  ((controls == 0)) || fail "$text holds $controls control characters"
  iconv -f UTF-8 -t UTF-8 "$file" >/dev/null 2>&1 || fail "$text is not UTF-8"
done
tr -d '\r' <"$dir/README.txt" | cmp -s - "$readme" || fail "README.txt is not the README"

# The page as a reader sees it: its sections at the margin, a quoted message
# in its typographic quotes, the leaderboard's box-drawing characters.
manual=$(tr -d '\r' <"$dir/MANUAL.txt")
for heading in NAME SYNOPSIS DESCRIPTION COMMANDS OPTIONS ARGUMENTS 'EXIT STATUS' ENVIRONMENT \
  FILES EXAMPLES 'SEE ALSO'; do
  grep -qx "$heading" <<<"$manual" || fail "MANUAL.txt has no section $heading"
done
grep -qF '“Game recorded!”' <<<"$manual" || fail "MANUAL.txt lacks “Game recorded!”"
grep -qF '│ alice     │ 1662.3 │' <<<"$manual" || fail "MANUAL.txt lacks the leaderboard's rows"
grep -qF "vorn $version" <<<"$manual" || fail "MANUAL.txt does not name vorn $version"
exit $status
