#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a Windows program of the build under wine:  wine-run.sh <build folder> <program> [args]
# The prefix lives in the build folder, wine prints no debug chatter, and no Mono or Gecko
# installer runs when the prefix is made. ctest keeps one wineserver for the whole run.
build="$1"
shift
export WINEPREFIX="$build/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
if command -v wine64 >/dev/null 2>&1; then exec wine64 "$@"; fi
if [ -x /usr/lib/wine/wine64 ]; then exec /usr/lib/wine/wine64 "$@"; fi
exec wine "$@"
