#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# The wineserver of a Windows test run:  wineserver.sh start|stop <build folder>
# start leaves a persistent server for the prefix in the build folder (and makes the prefix
# the first time); stop ends that server, and nothing else of wine.
set -eu
export WINEPREFIX="$2/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
case "$1" in
  start)
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      "$(dirname "$0")/wine-run.sh" "$2" wineboot -i </dev/null >/dev/null 2>&1
    fi
    # Neither the server nor the services the first program of a session starts (services,
    # plugplay, rpcss...) may inherit ctest's pipes: ctest would wait for them to close. So
    # both start here, away from any test's output.
    # A server left by an interrupted run of this build folder would refuse a second one:
    # that one ends first (it serves only this prefix).
    wineserver -k </dev/null >/dev/null 2>&1 || true
    wineserver -w </dev/null >/dev/null 2>&1 || true
    wineserver -p </dev/null >/dev/null 2>&1
    # A drive letter for the tests that take "q:\mildor4" as the user gives it.
    mkdir -p "$2/drive-q"
    ln -sfn "$2/drive-q" "$WINEPREFIX/dosdevices/q:"
    "$(dirname "$0")/wine-run.sh" "$2" wineboot </dev/null >/dev/null 2>&1
    ;;
  stop)
    wineserver -k </dev/null >/dev/null 2>&1 || true
    ;;
  *)
    echo "usage: wineserver.sh start|stop <build folder>" >&2
    exit 2
    ;;
esac
