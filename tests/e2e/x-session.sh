# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=bash
# The functions below are called by the scripts that source this file, some only as
# conditions passed to wait_for.
# shellcheck disable=SC2317,SC2034
# What the scripts that drive the program in an X server of their own share: the server,
# finding the program's windows, waiting, clicking and pictures. Sourced by a script that
# defines `fail MESSAGE`, sets `work` (a folder of its own) and, once it has started the
# program, `app` (its pid) and `wid` (its main window, from main_window).

: "${work:?set work before sourcing x-session.sh}"
title='ミルドア動画分割'
app="" xvfb="" wid=""
# The tools print window names in the locale's encoding; a script may run in the C locale.
xdotool() { LC_ALL=C.UTF-8 command xdotool "$@"; }
xprop() { LC_ALL=C.UTF-8 command xprop "$@"; }

# Polls `condition` every tenth of a second for at most `seconds`; fails at once when the
# program has ended.
wait_for() {
  local seconds=$1; shift
  local tries=$((seconds * 10))
  while ! "$@"; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || return 1
    [ -z "$app" ] || kill -0 "$app" 2>/dev/null || fail "the program ended unexpectedly"
    sleep 0.1
  done
}

# start_xvfb [SCREEN [XFT_DPI]]: an X server on the first free display, exported as DISPLAY.
# With XFT_DPI the server announces that logical dpi (Xft.dpi) as a desktop's settings do.
# -noreset: the server would drop the root window's resources when xprop disconnects.
start_xvfb() {
  Xvfb -displayfd 3 -screen 0 "${1:-1280x1024x24}" -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb=$!
  wait_for 20 test -s "$work/display" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
  DISPLAY=:$(head -n 1 "$work/display")
  export DISPLAY
  if [ -n "${2:-}" ]; then
    xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "Xft.dpi:	$2
" || fail "cannot set Xft.dpi"
  fi
}

# Ends the program and the X server, if they run.
stop_x_session() {
  local pid
  for pid in $app $xvfb; do
    if kill "$pid" 2>/dev/null; then wait "$pid" 2>/dev/null || true; fi
  done
}

# The program's main window, found by its title as window managers show it: _NET_WM_NAME,
# which stays UTF-8 where Qt writes the legacy WM_NAME in Latin-1 (the C locale).
main_window() {
  local w
  for w in $(xdotool search --onlyvisible --pid "$app" 2>/dev/null); do
    [ "$(xprop -id "$w" _NET_WM_NAME)" = "_NET_WM_NAME(UTF8_STRING) = \"$title\"" ] && { echo "$w"; return 0; }
  done
  return 0
}
has_main_window() { [ -n "$(main_window)" ]; }

# The program's other visible windows, told apart by the type Qt gives them.
window_type() { xprop -id "$1" _NET_WM_WINDOW_TYPE 2>/dev/null; }
windows_of_type() {  # windows_of_type REGEX: visible windows besides the main one whose type matches
  local w
  for w in $(xdotool search --onlyvisible --pid "$app" 2>/dev/null); do
    [ "$w" != "$wid" ] && window_type "$w" | grep -Eq "$1" && echo "$w"
  done
  return 0
}
popup_open() { [ -n "$(windows_of_type '= _NET_WM_WINDOW_TYPE_(NORMAL|COMBO|DROPDOWN|POPUP)')" ]; }
dialog_window() { windows_of_type '_DIALOG' | head -n 1; }
has_dialog() { [ -n "$(dialog_window)" ]; }
no_dialog() { ! has_dialog; }

# click DPI LEFT TOP WIDTH HEIGHT: the centre of a control given by its rectangle in the
# form's 120-dpi layout, on a screen of DPI.
click_at_dpi() {
  local dpi=$1
  xdotool mousemove --window "$wid" $(( ((2 * $2 + $4) * dpi + 120) / 240 )) $(( ((2 * $3 + $5) * dpi + 120) / 240 )) click 1
}

# choose_folder_in_dialog FOLDER: types FOLDER into the open folder dialog and confirms it.
# The file-name completer may take the first Return for itself; press again until it is gone.
choose_folder_in_dialog() {
  local dialog
  dialog=$(dialog_window)
  xdotool type --delay 5 "$1"
  dialog_gone() { ! xdotool search --onlyvisible --pid "$app" 2>/dev/null | grep -qx "$dialog"; }
  for _ in 1 2 3; do
    xdotool key Return
    wait_for 3 dialog_gone && return 0
  done
  fail "the folder dialog did not take $1"
}

# split_all DPI OUT: clicks "全て分割" until the first movie in OUT shows that the split has
# begun. Right after a dialog closes Qt may still hold the window blocked for a moment and
# a click goes nowhere; a click that lands during the split finds the button locked.
split_all() {
  local dpi=$1 out=$2
  split_begun() { compgen -G "$out/*.cpk" >/dev/null; }
  for _ in 1 2 3; do
    click_at_dpi "$dpi" 8 136 145 33
    wait_for 5 split_begun && return 0
  done
  fail "全て分割 started no split"
}

# wait_for_movies MOVIE_FILES_TOOL ARCHIVE OUT SECONDS: waits until OUT holds the 19 DISC2
# movies of ARCHIVE byte for byte and the program still runs. The cheap length test comes
# first; the full comparison only once the lengths are all there.
wait_for_movies() {
  local tool=$1 archive=$2 out=$3 seconds=$4
  finished() { "$tool" sizes 2 "$out" && "$tool" check "$archive" 2 "$out" >/dev/null; }
  if ! wait_for "$seconds" finished; then
    ls -l "$out"; cat "$work/program.log"
    "$tool" check "$archive" 2 "$out" || true
    fail "the 19 movies were not all there and byte-exact within ${seconds}s"
  fi
  kill -0 "$app" 2>/dev/null || fail "the program ended during or after the split"
}

# A mapped window may not be painted yet: settled WINDOW takes pictures of it (or of the
# whole screen, for "root") until two in a row agree; the last is $work/before.png.
settled() {
  timeout 10 import -window "$1" "$work/now.png" 2>/dev/null || return 1
  local same=1
  [ -f "$work/before.png" ] && compare -metric AE "$work/before.png" "$work/now.png" null: 2>/dev/null && same=0
  mv "$work/now.png" "$work/before.png"
  return $same
}
settled_picture() { rm -f "$work/before.png"; wait_for 10 settled "$1"; }
