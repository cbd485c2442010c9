#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The installer in wine, silent, once for the current user and once for all users: the
# programs land in the mode's folder byte for byte, with the Start-menu shortcut, the entry
# of the installed programs and "Open with" for .iso and .cue (the types' own defaults kept);
# the program starts from the shortcut and shows its window; the uninstaller, silent too,
# leaves nothing of the program behind, in the folders or in the registry.
#   installer.sh E2E_DIR PROBE SETUP STAGE_DIR ARTIFACT_DIR
# STAGE_DIR holds the files the installer was made from. The installer's own first page is
# pictured too. Exit 77 (skipped) without Xvfb or wine.
set -euo pipefail
e2e=$1 probe=$2 setup=$3 stage=$4 artifacts=$5
timeout_window=30

command -v Xvfb >/dev/null || { echo "SKIP: no Xvfb"; exit 77; }
command -v wineserver >/dev/null || { echo "SKIP: no wine"; exit 77; }

mkdir -p "$artifacts"
rm -f "$artifacts"/*.png
work=$(mktemp -d "${TMPDIR:-/tmp}/cpksplit-wine-setup.XXXXXX")
# shellcheck source-path=SCRIPTDIR/../e2e source=../e2e/x-session.sh
source "$(dirname "$0")/../e2e/x-session.sh"
# shellcheck source-path=SCRIPTDIR source=wine-session.sh
source "$(dirname "$0")/wine-session.sh"
cleanup() { stop_wine_session; app=""; stop_x_session; rm -rf "$work"; }
trap cleanup EXIT
[ -d "$WINEPREFIX" ] || fail "no prefix at $WINEPREFIX: prefix.sh makes it (the fixture e2e_wine_prefix)"
[ -f "$setup" ] || fail "no installer at $setup"
version=$(basename "$setup" .exe)
version=${version#cpksplit-setup-}

start_xvfb 1024x768x24
# The servers of the tests before may still be there: this one ends with its last program.
stop_wine_session

# A C:\ path of the prefix as the system sees it.
unix_path() { local p=${1#[Cc]:\\}; echo "$WINEPREFIX/drive_c/${p//\\//}"; }
uninstall_key='Software\Microsoft\Windows\CurrentVersion\Uninstall\cpksplit'
# value KEY NAME: the data of a value in a dump of windows_probe reg.
value() {
  key=$1 name=$2 awk -F'\t' '$1 == "key" || $1 == "absent" { here = ($2 == ENVIRON["key"]) }
    here && $1 == "value" && $2 == ENVIRON["name"] { print $4; found = 1; exit } END { exit !found }' "$work/registry"
}
key_absent() { grep -qxF "absent	$1" "$work/registry"; }

# Another program's defaults for the two types, in both places, which no mode may take away.
for root in HKCU HKLM; do
  wine reg add "$root\\Software\\Classes\\.iso" /ve /d Test.Viewer /f </dev/null >/dev/null 2>&1
  wine reg add "$root\\Software\\Classes\\.cue" /ve /d Test.Sheet /f </dev/null >/dev/null 2>&1
done

# --- the installer's first page, as a user meets it ---
"$wine_program" "$setup" >/dev/null 2>&1 &
app=$!
setup_window() { xdotool search --onlyvisible --name 'Setup' 2>/dev/null | head -n 1; }
has_setup_window() { [ -n "$(setup_window)" ]; }
if wait_for 20 has_setup_window; then
  settled_picture "$(setup_window)" && cp "$work/before.png" "$artifacts/setup-licence.png"
else
  fail "the installer showed no window"
fi
app=""
stop_wine_session
wineserver -w

for mode in CurrentUser AllUsers; do
  if [ "$mode" = CurrentUser ]; then root=HKCU other=HKLM; else root=HKLM other=HKCU; fi
  echo "--- /S /$mode ---"
  wine "$setup" /S "/$mode" </dev/null >/dev/null 2>&1 || fail "/S /$mode: the installer failed (exit $?)"

  # --- the registry: the uninstall entry in the mode's place only, "Open with" beside the defaults ---
  wine "$probe" reg "$root\\$uninstall_key" "$other\\$uninstall_key" "$root\\Software\\Classes\\Applications\\cpksplit.exe" \
    "$root\\Software\\Classes\\cpksplit.DiscImage" "$root\\Software\\Classes\\.iso" "$root\\Software\\Classes\\.cue" \
    >"$work/registry" 2>/dev/null
  key_absent "$other\\$uninstall_key" || fail "/$mode wrote the uninstall entry in $other"
  [ "$(value "$root\\$uninstall_key" DisplayName)" = "ミルドア動画分割" ] || fail "/$mode: the uninstall entry is not named ミルドア動画分割"
  [ "$(value "$root\\$uninstall_key" DisplayVersion)" = "$version" ] || fail "/$mode: the uninstall entry's version is not $version"
  location=$(value "$root\\$uninstall_key" InstallLocation) || fail "/$mode: no InstallLocation"
  quiet=$(value "$root\\$uninstall_key" QuietUninstallString) || fail "/$mode: no QuietUninstallString"
  command=$(value "$root\\Software\\Classes\\Applications\\cpksplit.exe\\shell\\open\\command" "") ||
    fail "/$mode: no \"Open with\" command"
  [ "$command" = "\"$location\\cpksplit.exe\" \"%1\"" ] || fail "/$mode: the \"Open with\" command is $command"
  for type in .iso .cue; do
    value "$root\\Software\\Classes\\Applications\\cpksplit.exe\\SupportedTypes" "$type" >/dev/null ||
      fail "/$mode: $type is not among the supported types"
    [ "$(value "$root\\Software\\Classes\\$type\\OpenWithProgids" cpksplit.DiscImage)" = "0 bytes" ] ||
      fail "/$mode: cpksplit.DiscImage is not among the programs of $type"
  done
  [ "$(value "$root\\Software\\Classes\\.iso" "")" = Test.Viewer ] || fail "/$mode took the default of .iso away"
  [ "$(value "$root\\Software\\Classes\\.cue" "")" = Test.Sheet ] || fail "/$mode took the default of .cue away"

  # --- the files: where the mode puts them, the staged ones byte for byte, and the uninstaller ---
  folder=$(unix_path "$location")
  if [ "$mode" = CurrentUser ]; then
    case $folder in "$WINEPREFIX"/drive_c/users/*/AppData/Local/Programs/cpksplit) ;; *) fail "/$mode installed into $location" ;; esac
    shortcut=$(echo "$WINEPREFIX"/drive_c/users/*/AppData/Roaming/Microsoft/Windows/"Start Menu"/Programs/ミルドア動画分割.lnk)
  else
    [ "$folder" = "$WINEPREFIX/drive_c/Program Files/cpksplit" ] || fail "/$mode installed into $location"
    shortcut="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/ミルドア動画分割.lnk"
  fi
  expected=$( (cd "$stage" && ls; echo uninstall.exe) | sort)
  [ "$(cd "$folder" && ls | sort)" = "$expected" ] || fail "/$mode installed $(cd "$folder" && ls | tr '\n' ' '), expected $(echo "$expected" | tr '\n' ' ')"
  for file in "$stage"/*; do cmp -s "$file" "$folder/$(basename "$file")" || fail "/$mode: $(basename "$file") differs from the staged one"; done
  [ -f "$shortcut" ] || fail "/$mode made no Start-menu shortcut at $shortcut"
  echo "installed into $location, shortcut $shortcut"

  # --- the program, started from its shortcut, shows its window; Ctrl+Q closes it ---
  "$wine_program" start /unix "$shortcut" >/dev/null 2>&1 &
  wait_for "$timeout_window" has_window "$title" || fail "/$mode: the shortcut started no window titled $title"
  window_picture "$title" "installed-$mode.png"
  click_control "$title" Static "処理の設定をして下さい..."
  xdotool key ctrl+q
  wait_for 20 no_window "$title" || fail "/$mode: the installed program did not close"
  # Until its process has ended, its file is in use and cannot be removed.
  wineserver -w

  # --- the uninstaller, as the installed programs' list runs it, finishes in the background ---
  uninstaller=${quiet#\"}
  uninstaller=${uninstaller%%\"*}
  read -r -a arguments <<<"${quiet#\"$uninstaller\"}"
  wine "$uninstaller" "${arguments[@]}" </dev/null >/dev/null 2>&1 || fail "/$mode: the uninstaller failed"
  wineserver -w
  [ ! -e "$folder" ] || fail "/$mode: the uninstaller left $(ls -A "$folder" | tr '\n' ' ') in $location"
  [ ! -e "$shortcut" ] || fail "/$mode: the uninstaller left the shortcut"
  wine "$probe" reg "$root\\$uninstall_key" "$root\\Software\\Classes\\Applications\\cpksplit.exe" \
    "$root\\Software\\Classes\\cpksplit.DiscImage" "$root\\Software\\Classes\\.iso" "$root\\Software\\Classes\\.cue" \
    >"$work/registry" 2>/dev/null
  for key in "$uninstall_key" 'Software\Classes\Applications\cpksplit.exe' 'Software\Classes\cpksplit.DiscImage' \
             'Software\Classes\.iso\OpenWithProgids' 'Software\Classes\.cue\OpenWithProgids'; do
    grep -q "^\(key\|value\)	$(printf '%s' "$root\\$key" | sed 's/[\\.]/\\&/g')" "$work/registry" &&
      fail "/$mode: the uninstaller left $root\\$key"
  done
  [ "$(value "$root\\Software\\Classes\\.iso" "")" = Test.Viewer ] || fail "/$mode: the uninstaller took the default of .iso away"
  [ "$(value "$root\\Software\\Classes\\.cue" "")" = Test.Sheet ] || fail "/$mode: the uninstaller took the default of .cue away"
  # Nothing in the whole registry names the program any more (the server wrote it out on exit).
  wineserver -w
  if grep -n -i cpksplit "$WINEPREFIX"/*.reg; then fail "/$mode: the registry still names the program"; fi
  echo "uninstalled: nothing left"
done
echo "PASS: the installer in both modes, the installed program and the uninstaller"
