#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Windows program in wine, driven as a user drives it, at a screen resolution of DPI:
# About; a drive without a disc; split all from a DISC2 drive (19 movies, byte-exact, with
# their Japanese names); split selected with two titles; the DISC1 drive while DISC2 is
# chosen; closing. Pictures of the window and of every box land in ARTIFACT_DIR.
#   window.sh E2E_DIR PROBE PROGRAM MOVIE_FILES_TOOL ARTIFACT_DIR DPI
# E2E_DIR is the folder that prefix.sh made. Exit 77 (skipped) without Xvfb or wine.
set -euo pipefail
e2e=$1 probe=$2 program=$3 movie_files=$4 artifacts=$5 dpi=$6
timeout_window=30 timeout_split=120

for tool in Xvfb wineserver xdotool xprop import compare; do
  if ! command -v "$tool" >/dev/null; then
    [ "$tool" = Xvfb ] && { echo "SKIP: no Xvfb"; exit 77; }
    [ "$tool" = wineserver ] && { echo "SKIP: no wine"; exit 77; }
    echo "FAIL: $tool is missing"; exit 1
  fi
done

mkdir -p "$artifacts"
rm -f "$artifacts"/*.png
work=$(mktemp -d "${TMPDIR:-/tmp}/cpksplit-wine.XXXXXX")
# shellcheck source-path=SCRIPTDIR/../e2e source=../e2e/x-session.sh
source "$(dirname "$0")/../e2e/x-session.sh"
# shellcheck source-path=SCRIPTDIR source=wine-session.sh
source "$(dirname "$0")/wine-session.sh"
cleanup() { stop_wine_session; app=""; stop_x_session; rm -rf "$work"; }
trap cleanup EXIT
[ -d "$WINEPREFIX" ] || fail "no prefix at $WINEPREFIX: prefix.sh makes it (the fixture e2e_wine_prefix)"

start_xvfb 1280x1024x24
start_wine_session persistent
set_user_dword 'Control Panel\Desktop' LogPixels "$dpi"

# Windows paths of the test's own folders, as a user would type them.
windows_path() { local p=${1//\//\\}; echo "Z:$p"; }
out=$work/out picked=$work/picked
mkdir -p "$out" "$picked"

(cd "$work" && exec "$wine_program" "$program") >"$work/program.log" 2>&1 &
app=$!
wait_for "$timeout_window" has_window "$title" || fail "no window titled $title within ${timeout_window}s"

# --- the window: its client area is the layout's 348x307 at the screen's dpi ---
read -r width height < <(dump "$title" | awk -F'\t' '$1 == "window" { split($3, size, "x"); print size[1], size[2]; exit }')
want_width=$(( (348 * dpi + 60) / 120 )) want_height=$(( (307 * dpi + 60) / 120 ))
echo "client area ${width}x${height} at ${dpi} dpi, expected ${want_width}x${want_height}"
within_2() { local d=$(( $1 - $2 )); [ "${d#-}" -le 2 ]; }
within_2 "$width" "$want_width" && within_2 "$height" "$want_height" ||
  fail "client area ${width}x${height}, expected ${want_width}x${want_height} within 2 px"
status_is "処理の設定をして下さい..." || fail "the status line does not invite to set up the processing"
window_picture "$title" start.png

# --- About ---
click_control "$title" Button "About..."
# The third line, the credit, is the program's own wording: only its indent is checked.
expect_box "バージョン情報" "ミルドア動画分割ツール for Windows\n                  ver 0.00 1999/09/04\n                *" about.png

# --- a drive without a disc: the file error names the archive path ---
choose_drive s
click_control "$title" Button "全て分割"
expect_box "エラー！" 'file error:s:\mildor4\n' no-disc.png
wait_for 5 all_enabled || fail "the controls stay locked after the file error"
status_is "処理の設定をして下さい..." || fail "the status line changed after the file error"

# --- split all from the DISC2 drive, into a typed output folder ---
type_output_folder "$(windows_path "$out")\\"
choose_drive q
click_control "$title" Button "全て分割"
finished() { "$movie_files" sizes 2 "$out" && "$movie_files" check "$e2e/drives/disc2/mildor4" 2 "$out" >/dev/null; }
if ! wait_for "$timeout_split" finished; then
  ls -l "$out"
  "$movie_files" check "$e2e/drives/disc2/mildor4" 2 "$out" || true
  fail "the 19 movies were not all there and byte-exact within ${timeout_split}s"
fi
wait_for 10 status_is "完了" || fail "the status line does not say 完了 after split all"
wait_for 5 all_enabled || fail "the controls stay locked after split all"
[ "$(control_line "$title" Button DISC2 | cut -f4)" = 1 ] || fail "split all did not choose DISC2"
[ "$(dump "$title" | grep -c '^item	[0-9]*	[01]	[0-9]')" = 19 ] || fail "the list does not hold the 19 DISC2 titles"
window_picture "$title" split-all.png
echo "split all: 19 movies byte-exact in $out"

# --- split selected: the second and the seventh title (DISC2 stays chosen) ---
type_output_folder "$(windows_path "$picked")\\"
item_centre() { dump "$title" | awk -F'\t' -v i="$1" '$1 == "item" && $2 == i && $4 != "-" { print $4; exit }'; }
# shellcheck disable=SC2046
xdotool mousemove $(item_centre 1) click 1
# shellcheck disable=SC2046
xdotool mousemove $(item_centre 6) keydown ctrl click 1 keyup ctrl
selected() { [ "$(dump "$title" | awk -F'\t' '$1 == "item" && $4 != "-" && $3 == 1 { printf "%s ", $2 }')" = "1 6 " ]; }
wait_for 5 selected || fail "the list did not take the selection of items 1 and 6: $(dump "$title" | grep '^item')"
window_picture "$title" selected.png
click_control "$title" Button "個別に分割"
picked_done() { "$movie_files" sizes 2 "$picked" 1 6 && "$movie_files" check "$e2e/drives/disc2/mildor4" 2 "$picked" 1 6 >/dev/null; }
if ! wait_for "$timeout_split" picked_done; then
  ls -l "$picked"
  "$movie_files" check "$e2e/drives/disc2/mildor4" 2 "$picked" 1 6 || true
  fail "the two selected movies were not there alone and byte-exact within ${timeout_split}s"
fi
wait_for 10 status_is "完了" || fail "the status line does not say 完了 after split selected"
echo "split selected: movies 1 and 6 byte-exact, nothing else"

# --- the DISC1 drive while DISC2 is chosen ---
choose_drive r
click_control "$title" Button "個別に分割"
expect_box "エラー！" "ディスクが違います！" wrong-disc.png
wait_for 5 all_enabled || fail "the controls stay locked after the wrong disc"
"$movie_files" check "$e2e/drives/disc2/mildor4" 2 "$picked" 1 6 >/dev/null || fail "the wrong disc changed the output folder"

# --- closing: Ctrl+Q ends the program ---
window_picture "$title" end.png
# Without a window manager the keys go to the window under the pointer: the status line's.
click_control "$title" Static "完了"
xdotool key ctrl+q
app_pid=$app app=""
ended() { ! kill -0 "$app_pid" 2>/dev/null; }
wait_for 20 ended || fail "Ctrl+Q did not end the program"
echo "PASS: the window at ${dpi} dpi"
