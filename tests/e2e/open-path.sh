#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The installed program started as a file manager's "Open with" starts it, `cpksplit PATH`,
# in a real X server: PATH (relative, after a Qt option, before an argument to ignore) is
# the drive, so "全て分割" alone cuts all 19 movies of a DISC2 archive byte-exact into the
# documents folder. Screenshots of the window, of the open drive list and of About.
#   open-path.sh BUILD_DIR MOVIE_FILES_TOOL HANGFS ARTIFACT_DIR plain|dead-volumes [DPI]
# dead-volumes: a volume whose every call blocks for ever (a FUSE daemon that never
# answers) is mounted before the start and a second one while the program runs; the
# window must still show at once and answer, and nothing else on the machine sees them
# (a private mount namespace). Exit 77 (skipped) without Xvfb, or for dead-volumes
# without root or /dev/fuse.
set -euo pipefail
build=$1 movie_files=$2 hangfs=$3 artifacts=$4 mode=$5 xft_dpi=${6:-}

skip() { echo "SKIP: $*"; exit 77; }
command -v Xvfb >/dev/null || skip "no Xvfb"
if [ "$mode" = dead-volumes ] && [ -z "${CPKSPLIT_PRIVATE_MOUNTS:-}" ]; then
  [ "$(id -u)" -eq 0 ] || skip "mounting a FUSE volume in a private mount namespace needs root"
  [ -c /dev/fuse ] || skip "no /dev/fuse"
  unshare --mount --propagation private true 2>/dev/null || skip "cannot make a private mount namespace here"
  CPKSPLIT_PRIVATE_MOUNTS=1 exec unshare --mount --propagation private -- bash "$0" "$@"
fi

timeout_window=20 timeout_dialog=20 timeout_split=120

mkdir -p "$artifacts"
rm -f "$artifacts"/*.png
work=$(mktemp -d "${TMPDIR:-/tmp}/cpksplit-open.XXXXXX")
# shellcheck source-path=SCRIPTDIR source=x-session.sh
source "$(dirname "$0")/x-session.sh"
daemons=() dead=()
cleanup() {
  # The daemons go first: whatever waits on their volumes then gets an error and ends.
  local pid mountpoint
  for pid in "${daemons[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  for mountpoint in "${dead[@]}"; do umount -l "$mountpoint" 2>/dev/null || true; done
  stop_x_session
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; [ -z "${DISPLAY:-}" ] || timeout 10 import -window root "$artifacts/open-path-failed.png" 2>/dev/null || true; exit 1; }

# --- dead volumes: listed in the mount table, blocking every call on them ---
listed_mount() { awk -v m="$1" '$2 == m { found = 1 } END { exit !found }' /proc/self/mounts; }
mount_dead() {
  mkdir "$1"
  "$hangfs" "$1" &
  daemons+=("$!") dead+=("$1")
  disown "$!"  # killed by the cleanup, or with us: no job report
  wait_for 10 listed_mount "$1" || fail "hangfs did not mount $1"
}
if [ "$mode" = dead-volumes ]; then
  mount_dead "$work/dead1"
  # A volume that answers would prove nothing. The stat stays blocked, beyond any signal,
  # until the cleanup kills the daemon.
  stat "$work/dead1" >/dev/null 2>&1 &
  probe=$!
  disown "$probe"
  sleep 2
  kill -0 "$probe" 2>/dev/null || fail "the dead volume answered"
  echo "dead volume at $work/dead1: stat still blocked after 2 s"
fi

# --- an X server of its own, on the first free display ---
start_xvfb 1280x1024x24 "$xft_dpi"
dpi=${xft_dpi:-96}
click() { click_at_dpi "$dpi" "$@"; }  # click LEFT TOP WIDTH HEIGHT of a control of the layout

# --- the build, installed; a disc folder whose path is too long for the closed box ---
cmake --install "$build" --prefix "$work/prefix" >/dev/null
program=$work/prefix/bin/cpksplit
home=$work/home
discs="$work/game discs/copied from the shelf"
mkdir -p "$home/Documents" "$discs/demo-disc"
"$movie_files" write "$discs/demo-disc/mildor4" 2 || fail "cannot write the DISC2 archive"

started=$(date +%s%N)
(cd "$discs" && exec env -u XDG_CONFIG_HOME -u XDG_DOCUMENTS_DIR HOME="$home" QT_QPA_PLATFORM=xcb \
   QT_QPA_PLATFORMTHEME= "$program" -style Fusion demo-disc "$work/not-this-one") >"$work/program.log" 2>&1 &
app=$!

wait_for "$timeout_window" has_main_window || fail "no window titled $title within ${timeout_window}s"
wid=$(main_window)
echo "window shown $(( ($(date +%s%N) - started) / 1000000 )) ms after the start"

screenshot() { settled_picture root && convert "$work/before.png" -trim "$artifacts/$1"; }
screenshot start.png || fail "cannot take a screenshot"

# --- a second dead volume appears; About still answers ---
if [ "$mode" = dead-volumes ]; then
  mount_dead "$work/dead2"
  sleep 1  # the program hears of the new mount before the click
  click 280 8 65 22
  wait_for "$timeout_dialog" has_dialog || fail "About did not open after a second dead volume appeared"
  screenshot about.png || true
  xdotool key Return
  wait_for "$timeout_dialog" no_dialog || fail "About did not close"
fi

# --- the open drive list ---
click 8 32 145 21
wait_for "$timeout_dialog" popup_open || fail "the drive selector did not open its list"
screenshot drive-list.png || true
xdotool key Escape

# --- split all, from the drive named on the command line ---
out=$home/Documents
split_all "$dpi" "$out"
wait_for_movies "$movie_files" "$discs/demo-disc/mildor4" "$out" "$timeout_split"
screenshot split-done.png || true
echo "PASS: 19 movies cut byte-exact into $out from the drive named on the command line ($mode)"
