#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Windows program in wine beside a drive letter whose volume never answers (h:, a FUSE
# daemon that blocks every call, as a network share whose server is gone): the window must
# still answer, its drive list open, and stay usable while a split waits on the dead drive
# (About opens, the window repaints); once the volume fails, the split ends in the file error
# and the next one, from another drive, is byte-exact. Last, a close asked for once a split
# has waited more than 10 s on the dead drive ends the program at once, leaving nothing.
#   hung-drive.sh E2E_DIR PROBE PROGRAM MOVIE_FILES_TOOL HANGFS ARTIFACT_DIR
# The volume is mounted in a private mount namespace, which wine's server and programs share
# and nothing else on the machine sees, once the window is up: a wine program that starts
# while a drive letter's volume hangs hangs itself (wine looks at every drive to turn the
# current folder into a Windows path), before any of its own code runs; and wine's
# GetFileInformationByHandle looks at every drive too, so no split from any drive ends while
# one hangs. So the window is read with windows_probe before the mount and after the volume's
# death, only through X in between, and the byte-exact split comes after. Exit 77 (skipped)
# without Xvfb, wine, root or /dev/fuse.
set -euo pipefail
e2e=$1 probe=$2 program=$3 movie_files=$4 hangfs=$5 artifacts=$6
timeout_window=30 timeout_split=120

skip() { echo "SKIP: $*"; exit 77; }
command -v Xvfb >/dev/null || skip "no Xvfb"
command -v wineserver >/dev/null || skip "no wine"
if [ -z "${CPKSPLIT_PRIVATE_MOUNTS:-}" ]; then
  [ "$(id -u)" -eq 0 ] || skip "mounting a FUSE volume in a private mount namespace needs root"
  [ -c /dev/fuse ] || skip "no /dev/fuse"
  [ -x "$hangfs" ] || skip "no hangfs at '$hangfs' (built by the Linux tree)"
  unshare --mount --propagation private true 2>/dev/null || skip "cannot make a private mount namespace here"
  CPKSPLIT_PRIVATE_MOUNTS=1 exec unshare --mount --propagation private -- bash "$0" "$@"
fi

mkdir -p "$artifacts"
rm -f "$artifacts"/*.png
work=$(mktemp -d "${TMPDIR:-/tmp}/cpksplit-wine-hung.XXXXXX")
# shellcheck source-path=SCRIPTDIR/../e2e source=../e2e/x-session.sh
source "$(dirname "$0")/../e2e/x-session.sh"
# shellcheck source-path=SCRIPTDIR source=wine-session.sh
source "$(dirname "$0")/wine-session.sh"
hung=$e2e/drives/hung daemon=""
cleanup() {
  # The daemon goes first: whatever waits on its volume then gets an error and can end.
  [ -z "$daemon" ] || kill -KILL "$daemon" 2>/dev/null || true
  umount -l "$hung" 2>/dev/null || true
  stop_wine_session
  app=""
  stop_x_session
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
[ -d "$WINEPREFIX" ] || fail "no prefix at $WINEPREFIX: prefix.sh makes it (the fixture e2e_wine_prefix)"
[ -L "$WINEPREFIX/dosdevices/h:" ] || fail "the prefix has no drive h:"

# A server started outside this namespace would not see the volume.
stop_wine_session

start_xvfb 1280x1024x24
start_wine_session persistent
set_user_dword 'Control Panel\Desktop' LogPixels 96

windows_path() { local p=${1//\//\\}; echo "Z:$p"; }
out=$work/out
mkdir -p "$out"
(cd "$work" && exec "$wine_program" "$program") >"$work/program.log" 2>&1 &
app=$!
wait_for "$timeout_window" has_window "$title" || fail "no window titled $title within ${timeout_window}s"
type_output_folder "$(windows_path "$out")\\"
choose_drive q
# From here on no other wine program can start (see above): the window is driven through
# the places its controls have now.
dump "$title" >"$work/layout"
saved_click() {  # saved_click CLASS [TEXT]
  local line
  line=$(class=$1 text=${2:-} awk -F'\t' '$1 == "control" && $2 == ENVIRON["class"] &&
    (ENVIRON["text"] == "" || $6 == ENVIRON["text"]) { print; exit }' "$work/layout")
  [ -n "$line" ] || fail "no $1 \"$2\" in the window"
  # shellcheck disable=SC2046
  xdotool mousemove $(echo "$line" | cut -f5) click 1
}
has_x_window() { [ -n "$(x_window "$1")" ]; }
no_x_window() { [ -z "$(x_window "$1")" ]; }
# About opens, and Return (the pointer over the box, which takes the keys) closes it.
about_answers() {
  saved_click Button "About..."
  wait_for 20 has_x_window "バージョン情報" || fail "About did not open $1"
  window_picture "バージョン情報" "$2"
  # shellcheck disable=SC2046
  xdotool mousemove --window "$(x_window "バージョン情報")" 20 20 key Return
  wait_for 10 no_x_window "バージョン情報" || fail "the About box did not close $1"
}

# --- the dead volume behind h:, mounted while the window is up ---
listed_mount() { awk -v m="$1" '$2 == m { found = 1 } END { exit !found }' /proc/self/mounts; }
"$hangfs" "$hung" &
daemon=$!
disown "$daemon"  # killed by the cleanup, or with us: no job report
wait_for 10 listed_mount "$hung" || fail "hangfs did not mount $hung"
# A volume that answers would prove nothing. The stat stays blocked until the cleanup kills
# the daemon.
stat "$hung" >/dev/null 2>&1 &
probe_stat=$!
disown "$probe_stat"
sleep 2
kill -0 "$probe_stat" 2>/dev/null || fail "the dead volume answered"
echo "dead volume behind h: at $hung: stat still blocked after 2 s"

about_answers "beside the dead drive" about.png

# --- the drive list opens ---
saved_click ComboBox
sleep 0.5
timeout 10 import -window root "$artifacts/drive-list.png" 2>/dev/null || true
xdotool key Escape

# --- split all from the dead drive: the pass waits on it, the window does not ---
saved_click ComboBox
sleep 0.3
xdotool key h Return
sleep 0.3
saved_click Button "全て分割"
# One of the program's threads waits for the dead volume's answer.
waits_on_volume() { grep -qx request_wait_answer /proc/"$app"/task/*/wchan 2>/dev/null; }
wait_for 20 waits_on_volume || fail "split all from h: never asked the dead volume"
about_answers "while a split waits on the dead drive" about-while-waiting.png
waits_on_volume || fail "the split from h: stopped waiting"
window_picture "$title" waiting.png
echo "the window answered while split all waited on the dead drive"

# --- the volume dies: the wait ends in the file error, and the window goes on ---
kill -KILL "$daemon"
daemon=""
umount -l "$hung"
expect_box "エラー！" 'file error:h:\mildor4\n' dead-drive-error.png
wait_for 10 all_enabled || fail "the controls stay locked after the dead drive's error"
choose_drive q
click_control "$title" Button "全て分割"
finished() { "$movie_files" sizes 2 "$out" && "$movie_files" check "$e2e/drives/disc2/mildor4" 2 "$out" >/dev/null; }
wait_for "$timeout_split" finished || fail "the 19 movies were not all there and byte-exact within ${timeout_split}s"
wait_for 10 status_is "完了" || fail "the status line does not say 完了 after split all"
echo "the window split all from q: after the dead drive's error"

# --- a close asked for after a wait of more than 10 s ends the program at once ---
"$hangfs" "$hung" &
daemon=$!
disown "$daemon"
wait_for 10 listed_mount "$hung" || fail "hangfs did not mount $hung again"
saved_click ComboBox
sleep 0.3
xdotool key h Return
sleep 0.3
saved_click Button "全て分割"
wait_for 20 waits_on_volume || fail "the second split from h: never asked the dead volume"
sleep 11
# Without a window manager the keys go to the window under the pointer.
saved_click Static "CDドライブ選択"
xdotool key ctrl+q
app_pid=$app app=""
# The program ends, but a thread whose read the dead volume holds stays in the kernel until
# the daemon answers or dies (FUSE waits for an answer to a request it has handed over): the
# process's first thread is a zombie then (and its X window stays until the last one ends).
ended() {
  local state
  state=$(awk '{ print $3 }' /proc/"$app_pid"/stat 2>/dev/null) || return 0
  [ "$state" = Z ]
}
wait_for 10 ended || { ps -L -o pid,tid,stat,wchan:30,cmd -p "$app_pid"; fail "a close after a wait of 11 s on the dead drive did not end the program"; }
kill -KILL "$daemon"
daemon=""
umount -l "$hung"
gone() { ! kill -0 "$app_pid" 2>/dev/null; }
wait_for 10 gone || fail "the program's last thread did not end with the dead volume"
left=$(find "$out" -mindepth 1 -name '~*' | head -n 1)
[ -z "$left" ] || fail "the ended program left $left behind"
"$movie_files" check "$e2e/drives/disc2/mildor4" 2 "$out" >/dev/null || fail "the earlier movies changed"
echo "PASS: the window answered beside and during a wait on a drive that never answers, split all afterwards, and a close after 11 s of waiting ended it at once"
