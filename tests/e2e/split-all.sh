#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The installed program in a real X server, driven as a user drives it: it must show its
# window at the right size, take an output folder typed into its field and a disc folder
# chosen through the drive selector, and cut all 19 movies of a DISC2 archive byte-exact.
#   split-all.sh BUILD_DIR MOVIE_FILES_TOOL ARTIFACT_DIR [DPI]
# With DPI, the X server announces that logical dpi (Xft.dpi) as a desktop's settings do.
# Exit 77 (skipped) when there is no Xvfb to run it in.
set -euo pipefail
build=$1 movie_files=$2 artifacts=$3 xft_dpi=${4:-}
timeout_window=20 timeout_dialog=20 timeout_split=120

for tool in Xvfb xdotool xwininfo xprop import compare; do
  if ! command -v "$tool" >/dev/null; then
    [ "$tool" = Xvfb ] && { echo "SKIP: no Xvfb"; exit 77; }
    echo "FAIL: $tool is missing"; exit 1
  fi
done

mkdir -p "$artifacts"
rm -f "$artifacts"/*.png
work=$(mktemp -d "${TMPDIR:-/tmp}/cpksplit-e2e.XXXXXX")
# shellcheck source-path=SCRIPTDIR source=x-session.sh
source "$(dirname "$0")/x-session.sh"
cleanup() { stop_x_session; rm -rf "$work"; }
trap cleanup EXIT
fail() { echo "FAIL: $*"; [ -z "${DISPLAY:-}" ] || timeout 10 import -window root "$artifacts/split-all-failed.png" 2>/dev/null || true; exit 1; }

start_xvfb 1280x1024x24 "$xft_dpi"
# Qt takes the logical dpi from the Xft.dpi resource and falls back to 96.
dpi=$(xprop -root RESOURCE_MANAGER 2>/dev/null | sed -n 's/.*Xft\.dpi:\\t*\([0-9]*\).*/\1/p')
dpi=${dpi:-96}
# A position or size of the 120-dpi layout in screen pixels, rounded.
px() { echo $(( ($1 * dpi + 60) / 120 )); }
click() { click_at_dpi "$dpi" "$@"; }  # click LEFT TOP WIDTH HEIGHT of a control of the layout

# --- the build, installed the way a user installs it ---
cmake --install "$build" --prefix "$work/prefix" >/dev/null
program=$work/prefix/bin/cpksplit
[ -x "$program" ] || fail "the install put no program at bin/cpksplit"

disc=$work/disc out=$work/out
mkdir -p "$disc" "$out"
"$movie_files" write "$disc/mildor4" 2 || fail "cannot write the DISC2 archive"

(cd "$work" && exec env QT_QPA_PLATFORM=xcb QT_QPA_PLATFORMTHEME= "$program") >"$work/program.log" 2>&1 &
app=$!
wait_for "$timeout_window" has_main_window || fail "no window titled $title within ${timeout_window}s"
wid=$(main_window)

# Docks and task bars tie a window to its launcher by the class in WM_CLASS.
entry=$work/prefix/share/applications/io.github.cpksplit.CpkSplit.desktop
entry_class=$(sed -n 's/^StartupWMClass=//p' "$entry")
window_class=$(xprop -id "$wid" WM_CLASS | sed -n 's/^WM_CLASS(STRING) = "[^"]*", "\(.*\)"$/\1/p')
[ -n "$entry_class" ] || fail "the desktop entry names no StartupWMClass"
[ "$window_class" = "$entry_class" ] ||
  fail "the window's class is '$window_class', the desktop entry's StartupWMClass '$entry_class'"

# --- the window: its client area is the layout's 348x307 at the screen's dpi ---
read -r width height < <(xwininfo -id "$wid" | awk -F: '/^ *Width:/ {w = $2 + 0} /^ *Height:/ {h = $2 + 0} END {print w, h}')
want_width=$(px 348) want_height=$(px 307)
echo "window $wid: ${width}x${height} at ${dpi} dpi, expected ${want_width}x${want_height}"
within_2() { local d=$(( $1 - $2 )); [ "${d#-}" -le 2 ]; }
if ! within_2 "$width" "$want_width" || ! within_2 "$height" "$want_height"; then
  fail "client area ${width}x${height}, expected ${want_width}x${want_height} within 2 px"
fi

screenshot() { settled_picture "$wid" && cp "$work/before.png" "$artifacts/$1"; }
screenshot start.png || fail "cannot take a screenshot of the window"
timeout 10 import -window root "$artifacts/screen.png" || fail "cannot take a screenshot of the screen"

# --- the output folder, typed over the field's text ---
click 56 216 217 23
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 5 "$out/"

# --- the disc: "フォルダを指定..." in the drive selector opens the folder dialog ---
click 8 32 145 21
wait_for "$timeout_dialog" popup_open || fail "the drive selector did not open its list"
# The list holds the volumes, then the two choosers; the folder one is second from the end.
xdotool key End Up Return
wait_for "$timeout_dialog" has_dialog || fail "the folder dialog did not open"
echo "folder dialog: $(xdotool getwindowname "$(dialog_window)")"
choose_folder_in_dialog "$disc"

# --- split all, then wait until every movie has its length and every byte is right ---
split_all "$dpi" "$out"
wait_for_movies "$movie_files" "$disc/mildor4" "$out" "$timeout_split"
screenshot split-all-done.png || true
echo "PASS: 19 movies cut byte-exact into $out"
