#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Where a split's time goes: profiles one DISC1 split from a warm page cache through the
# window and one through the core (perf, cpu-clock, DWARF call graphs) and prints, for each,
# the share of the samples spent in the main parts of the work, callees included.
#   bench/profile.sh BUILD_DIR [KEEP_DIR]
# With KEEP_DIR the perf data files stay there for `perf report -i`.
# Needs perf (Debian package linux-perf: scripts/install-deps.sh bench).
set -euo pipefail
build=$(realpath "$1") keep=${2:-}
command -v perf >/dev/null || { echo "perf is missing: scripts/install-deps.sh bench"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/cpksplit-profile.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/disc" "$work/out" "$work/runtime"
chmod 700 "$work/runtime"
head -c 255995904 /dev/urandom >"$work/disc/mildor4"  # DISC1's length
cat "$work/disc/mildor4" >/dev/null
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$work/runtime

parts='ExtractMovie|\(anonymous namespace\)::CopyBlock|__GI___libc_read|__GI___libc_write|rename'
parts+='|TForm1::ShowProgress|QEventDispatcherGlib::processEvents|__GI___poll|QWidgetRepaintManager::paintAndFlush'
parts+='|QProgressBar::paintEvent'
for who in window core; do
  rm -rf "$work/out"/*
  sync
  if [ $who = window ]; then
    program=window_bench args=(split "$work/disc" "$work/out" 1)
  else
    program=core_bench args=("$work/disc" "$work/out")
  fi
  perf record -q -e cpu-clock -F 10000 --call-graph dwarf,16384 -o "$work/$who.data" \
    "$build/bench/$program" "${args[@]}" >/dev/null
  echo "== $who: share of the samples of its main thread, callees included"
  perf report -i "$work/$who.data" --comm "$program" --children --sort sym --stdio -g none 2>/dev/null |
    grep -E "\] ($parts)( \(inlined\))?\$" || true
  [ -z "$keep" ] || cp "$work/$who.data" "$keep/"
done
