#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Retakes packaging/screenshot.png, the picture that the metainfo and the README show: the
# window at twice its size (QT_SCALE_FACTOR=2) after splitting all movies of a demo DISC2,
# in an X server of its own. The metainfo's width and height follow the new picture.
#   scripts/screenshot.sh [BUILD_DIR]     BUILD_DIR defaults to build (as scripts/run.sh)
# As root the demo disc and the output folder lie in /home/user, as a user's would: a
# private mount namespace lays a temporary folder over /home for this script alone.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build}
shot=$root/packaging/screenshot.png
metainfo=$root/packaging/io.github.cpksplit.CpkSplit.metainfo.xml

if [ -z "${CPKSPLIT_SCREENSHOT_INSIDE:-}" ]; then
  scripts/install-deps.sh test
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
  cmake --build "$build" --target cpksplit
  if [ "$(id -u)" -eq 0 ] && unshare --mount --propagation private true 2>/dev/null; then
    exec env CPKSPLIT_SCREENSHOT_INSIDE=namespace unshare --mount --propagation private -- "$root/scripts/screenshot.sh" "$build"
  fi
  export CPKSPLIT_SCREENSHOT_INSIDE=plain
fi
case $build in /*) ;; *) build=$root/$build ;; esac
program=$build/window/cpksplit
[ -x "$program" ] || { echo "no program at $program" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/cpksplit-screenshot.XXXXXX")
# shellcheck source-path=SCRIPTDIR source=../tests/e2e/x-session.sh
source "$root/tests/e2e/x-session.sh"
cleanup() {
  stop_x_session
  [ "$CPKSPLIT_SCREENSHOT_INSIDE" != namespace ] || umount /home 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "screenshot.sh: $*" >&2; exit 1; }

home=$work
if [ "$CPKSPLIT_SCREENSHOT_INSIDE" = namespace ]; then
  mkdir -p "$work/home/user"
  mount --bind "$work/home" /home
  home=/home/user
fi
disc=$home/demo-disc out=$home/Videos
mkdir -p "$out" "$work/runtime"
chmod 700 "$work/runtime"
scripts/make-demo-disc.sh "$disc" >/dev/null

start_xvfb 1600x1200x24

(cd "$home" && exec env HOME="$home" XDG_RUNTIME_DIR="$work/runtime" LC_ALL=C.UTF-8 \
   QT_QPA_PLATFORM=xcb QT_QPA_PLATFORMTHEME= QT_SCALE_FACTOR=2 "$program") >"$work/program.log" 2>&1 &
app=$!

wait_for 20 has_main_window || fail "no window titled $title"
wid=$(main_window)

# The form is laid out at 120 dpi; the bare X server says 96, and the scale factor doubles it.
click() { click_at_dpi 192 "$@"; }  # click LEFT TOP WIDTH HEIGHT of a control of the layout

# The output folder, typed over the field's text.
click 56 216 217 23
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 5 "$out/"

# The disc: "フォルダを指定..." is second from the end of the drive selector's list.
click 8 32 145 21
wait_for 10 popup_open || fail "the drive selector did not open its list"
xdotool key End Up Return
wait_for 10 has_dialog || fail "the folder dialog did not open"
choose_folder_in_dialog "$disc"

# Split all; the pass is over when the 19 movies hold the archive's bytes and no temporary
# file is left beside them.
split_all 192 "$out"
archive_length=$(stat -c %s "$disc/mildor4")
split_done() {
  [ "$(find "$out" -mindepth 1 | wc -l)" -eq 19 ] &&
    [ "$(find "$out" -name '*.cpk' -printf '%s\n' | awk '{ n += $1 } END { print n + 0 }')" -eq "$archive_length" ]
}
wait_for 120 split_done || fail "the split did not finish: $(ls -a "$out")"

sleep 0.5
settled_picture "$wid" || fail "the window did not settle"
# No time stamps in the file, so an unchanged window gives an unchanged picture.
convert "$work/before.png" -strip -define png:exclude-chunks=date,time "$shot"

read -r width height < <(identify -format '%w %h\n' "$shot")
sed -i "s|<image type=\"source\" width=\"[0-9]*\" height=\"[0-9]*\">|<image type=\"source\" width=\"$width\" height=\"$height\">|" \
  "$metainfo"
echo "Wrote ${shot#"$root"/} (${width}x${height}) and its size in ${metainfo#"$root"/}."
