#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The wine prefix of the Windows window tests, made afresh once per run, and its drives:
#   prefix.sh make E2E_DIR PROBE MOVIE_FILES_TOOL
#   prefix.sh stop E2E_DIR PROBE           (ends the prefix's server, if one is left)
# Drives, each a folder of E2E_DIR/drives marked as a CD-ROM drive, its volume label in the
# folder's .windows-label:
#   q:  DISC2, an archive of the exact length with markers at every movie's ends
#   r:  DISC1, the same for the other disc
#   s:  a drive without a disc
#   h:  reserved for a volume that never answers (hung-drive.sh mounts it)
# The drive types are read once, when wine's services start, so they are written while no
# server runs for the prefix. Exit 77 (skipped) without wine.
set -euo pipefail
action=$1 e2e=$2 probe=$3 movie_files=${4:-}

command -v wineserver >/dev/null || { echo "SKIP: no wine"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }
# shellcheck source-path=SCRIPTDIR source=wine-session.sh
source "$(dirname "$0")/wine-session.sh"

if [ "$action" = stop ]; then
  [ -d "$WINEPREFIX" ] && stop_wine_session
  exit 0
fi
[ "$action" = make ] || { echo "usage: prefix.sh make|stop E2E_DIR PROBE [MOVIE_FILES_TOOL]" >&2; exit 2; }
[ -x "$movie_files" ] || fail "no movie_files tool at '$movie_files' (built by the Linux tree: scripts/test.sh builds it first)"

# A server left by an interrupted run would keep the old registry.
[ -d "$WINEPREFIX" ] && stop_wine_session
rm -rf "$e2e/wine" "$e2e/drives"
mkdir -p "$WINEPREFIX" "$HOME" "$e2e/drives"
start=$SECONDS
wine wineboot -i </dev/null >/dev/null 2>&1 || fail "wineboot could not make the prefix"

declare -A drives=([q]=disc2 [r]=disc1 [s]=empty [h]=hung)
registry=$e2e/wine/setup.reg
{
  echo 'REGEDIT4'
  echo
  echo '[HKEY_LOCAL_MACHINE\Software\Wine\Drives]'
  for letter in "${!drives[@]}"; do echo "\"$letter:\"=\"cdrom\""; done
  echo
  # No window manager runs in the test's X server: wine draws the frames and captions itself.
  echo '[HKEY_CURRENT_USER\Software\Wine\X11 Driver]'
  echo '"Decorated"="N"'
  echo
  # Wine's own user-interface font has no Japanese: the captions and message boxes take a
  # Japanese Gothic instead, as they have one on a Japanese Windows.
  echo '[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]'
  echo '"Tahoma"="IPAGothic"'
} >"$registry"
wine regedit /S "Z:${registry//\//\\}" </dev/null >/dev/null 2>&1 || fail "regedit could not take $registry"
wineserver -w
# The frames' buttons are drawn with Marlett, which wine keeps in its data folder
# (fonts-wine) but does not find there.
for font in /usr/share/wine/fonts/marlett.ttf; do
  [ -f "$font" ] && ln -sf "$font" "$WINEPREFIX/drive_c/windows/Fonts/"
done

for letter in "${!drives[@]}"; do
  folder=$e2e/drives/${drives[$letter]}
  mkdir -p "$folder"
  ln -sfn "$folder" "$WINEPREFIX/dosdevices/$letter:"
done
"$movie_files" write "$e2e/drives/disc2/mildor4" 2 || fail "cannot write the DISC2 archive"
"$movie_files" write "$e2e/drives/disc1/mildor4" 1 || fail "cannot write the DISC1 archive"
echo DISC2 >"$e2e/drives/disc2/.windows-label"
echo DISC1 >"$e2e/drives/disc1/.windows-label"

# What a Windows program sees of the drives: their kind and labels.
for expected in "q	cdrom	DISC2" "r	cdrom	DISC1" "s	cdrom	"; do
  letter=${expected%%	*}
  seen="$letter	$(wine "$probe" drive "$letter" 2>/dev/null)"
  [ "$seen" = "$expected" ] || fail "drive $letter: is \"$seen\", expected \"$expected\""
done
wineserver -w
echo "prefix $WINEPREFIX made in $((SECONDS - start)) s: q: DISC2, r: DISC1, s: no disc, h: reserved"
