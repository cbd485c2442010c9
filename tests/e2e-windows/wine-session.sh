# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=bash
# The functions below are called by the scripts that source this file, some only as
# conditions passed to wait_for.
# shellcheck disable=SC2317,SC2034
# What the scripts that drive the Windows program in wine share: the test prefix and its
# server, reading windows through windows_probe and clicking their controls with xdotool.
# Sourced after tests/e2e/x-session.sh by a script that sets `e2e` (the folder that prefix.sh
# makes), `probe` (windows_probe.exe), `artifacts` (where pictures go) and `work` (its
# temporary folder), or defines its own `fail MESSAGE` first.

# fail MESSAGE: a picture of the screen as it was, what the program printed, and the end.
if ! declare -F fail >/dev/null; then
  fail() {
    echo "FAIL: $*"
    [ -z "${DISPLAY:-}" ] || timeout 10 import -window root "$artifacts/failed.png" 2>/dev/null || true
    [ ! -f "${work:-}/program.log" ] || cat "$work/program.log"
    exit 1
  }
fi

: "${e2e:?set e2e before sourcing wine-session.sh}"
: "${probe:?set probe before sourcing wine-session.sh}"
export WINEPREFIX=$e2e/wine/prefix
# The prefix's own home: wine links its Documents, Desktop... to the home's folders.
export HOME=$e2e/wine/home
export WINEDEBUG=-all
# No Mono or Gecko installer, and no menu entries or file types on the machine that runs the
# tests (winemenubuilder would turn the installer's shortcut into a desktop entry).
export WINEDLLOVERRIDES="mscoree,mshtml=,winemenubuilder.exe=d"
# Wine turns the arguments into UTF-16 by the locale: a Japanese caption needs UTF-8.
export LC_ALL=C.UTF-8

wine64_command() {
  if command -v wine64 >/dev/null 2>&1; then echo wine64
  elif [ -x /usr/lib/wine/wine64 ]; then echo /usr/lib/wine/wine64
  else echo wine
  fi
}
wine_program=$(wine64_command)
wine() { "$wine_program" "$@"; }

# start_wine_session [persistent]: the prefix's server; persistent keeps it between programs,
# as the window tests want; without it the server ends with the last program, which is how
# `wineserver -w` waits for an uninstaller that finishes in the background.
start_wine_session() {
  if [ "${1:-}" = persistent ]; then
    wineserver -p </dev/null >/dev/null 2>&1 || true
  fi
}
stop_wine_session() {
  wineserver -k </dev/null >/dev/null 2>&1 || true
}

# Sets a DWORD of the current user's registry before the program starts.
set_user_dword() {  # set_user_dword KEY NAME VALUE
  wine reg add "HKCU\\$1" /v "$2" /t REG_DWORD /d "$3" /f </dev/null >/dev/null 2>&1 || fail "cannot set $1\\$2"
}

# dump CAPTION: every visible top-level window titled CAPTION and its controls.
dump() { wine "$probe" dump "$1" 2>/dev/null; }
has_window() { dump "$1" >/dev/null; }
no_window() { ! has_window "$1"; }

# The X window that wine made for the top-level window titled CAPTION (for pictures).
x_window() {
  local w
  for w in $(xdotool search --onlyvisible --name "$1" 2>/dev/null); do
    [ "$(xprop -id "$w" _NET_WM_NAME 2>/dev/null)" = "_NET_WM_NAME(UTF8_STRING) = \"$1\"" ] && { echo "$w"; return 0; }
  done
  return 0
}

# The fields of a control line of a dump: class, enabled, checked, centre, text.
# control_line CAPTION CLASS TEXT: the first control of that class and text.
control_line() {
  # The texts go through the environment: awk -v would take their backslashes for escapes.
  dump "$1" | class=$2 text=$3 awk -F'\t' '$1 == "control" && $2 == ENVIRON["class"] && $6 == ENVIRON["text"] { print; exit }'
}
# click_control CAPTION CLASS TEXT: clicks the centre of that control.
click_control() {
  local line
  line=$(control_line "$1" "$2" "$3")
  [ -n "$line" ] || fail "no $2 \"$3\" in the window \"$1\""
  # shellcheck disable=SC2046
  xdotool mousemove $(echo "$line" | cut -f5) click 1
}
# The texts of the message box titled CAPTION, its static controls' ones joined by "|".
box_text() {
  dump "$1" | awk -F'\t' '$1 == "control" && $2 == "Static" && $6 != "" { printf "%s%s", sep, $6; sep = "|" }'
}
# expect_box CAPTION TEXT SCREENSHOT: the message box appears with exactly that text (line
# feeds written as \n; a final * stands for any end), its picture is kept, and its OK button
# closes it.
expect_box() {
  local caption=$1 text=$2 picture=$3 shown
  wait_for 20 has_window "$caption" || fail "no message box \"$caption\" appeared (expected \"$text\")"
  shown=$(box_text "$caption")
  if [ "${text: -1}" = "*" ]; then
    [ "${shown:0:$((${#text} - 1))}" = "${text%\*}" ] || fail "the box \"$caption\" says \"$shown\", expected \"$text\""
  else
    [ "$shown" = "$text" ] || fail "the box \"$caption\" says \"$shown\", expected \"$text\""
  fi
  window_picture "$caption" "$picture"
  click_control "$caption" Button OK
  wait_for 10 no_window "$caption" || fail "the box \"$caption\" did not close"
}

# choose_drive LETTER: opens the drive list and types the letter, as a user picks a drive
# from a drop-down list; the items start with the letter whether or not a label follows.
choose_drive() {
  local letter=$1 current
  click_control "$title" ComboBox "$(dump "$title" | awk -F'\t' '$1 == "control" && $2 == "ComboBox" { print $6; exit }')"
  sleep 0.3
  xdotool key "$letter" Return
  chosen() { current=$(dump "$title" | awk -F'\t' '$1 == "control" && $2 == "ComboBox" { print $6; exit }'); [ "${current:0:2}" = "$letter:" ]; }
  wait_for 5 chosen || fail "the drive selector shows \"$current\" after typing $letter"
}

# type_output_folder TEXT: replaces the output field's text by TEXT, typed.
type_output_folder() {
  local field
  field=$(dump "$title" | awk -F'\t' '$1 == "control" && $2 == "Edit" { print $6; exit }')
  click_control "$title" Edit "$field"
  xdotool key ctrl+a
  xdotool type --delay 10 "$1"
  typed() { [ "$(dump "$title" | awk -F'\t' '$1 == "control" && $2 == "Edit" { print $6; exit }')" = "$1" ]; }
  wait_for 5 typed "$1" || fail "the output field does not hold \"$1\""
}

# Whether every control that a pass locks is enabled again.
all_enabled() {
  ! dump "$title" | awk -F'\t' '$1 == "control" && $2 != "Static" && $2 != "msctls_progress32" && $3 != "1"' | grep -q .
}
status_is() { dump "$title" | text=$1 awk -F'\t' '$1 == "control" && $2 == "Static" && $6 == ENVIRON["text"] { found = 1 } END { exit !found }'; }

# window_picture CAPTION FILE: a picture of that window once it has settled, into $artifacts.
window_picture() {
  local w
  w=$(x_window "$1")
  if [ -z "$w" ] || ! settled_picture "$w"; then
    echo "no picture of \"$1\""
    return 0
  fi
  cp "$work/before.png" "$artifacts/$2"
}
