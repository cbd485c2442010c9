#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the libFuzzer harnesses with clang (in build-fuzz/, or $BUILD_DIR) and runs one.
#   scripts/fuzz.sh TARGET [SECONDS] [libFuzzer options...]
# TARGET is iso, bin, cue, chd, tables or mounts; SECONDS defaults to 600. The corpus grows in
# build-fuzz/corpus/TARGET, starting from the seeds made at build time; an input that
# crashes, leaks or hangs the reader lands in build-fuzz/findings/TARGET/.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() { echo "usage: $0 iso|bin|cue|chd|tables|mounts [SECONDS] [libFuzzer options...]" >&2; exit 2; }
[ $# -ge 1 ] || usage
target=$1
seconds=${2:-600}
shift $(( $# >= 2 ? 2 : 1 ))
case $target in iso | bin | cue | chd | tables | mounts) ;; *) usage ;; esac
case $seconds in '' | *[!0-9]*) usage ;; esac

scripts/install-deps.sh fuzz
build=${BUILD_DIR:-build-fuzz}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DCPKSPLIT_FUZZ=ON \
  -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" --target "fuzz_$target" fuzz_seeds

corpus=$build/corpus/$target
findings=$build/findings/$target
mkdir -p "$corpus" "$findings"
# The cue harness rewrites its files for every input: in memory where the system allows.
tmp=${TMPDIR:-/tmp}
[ -d /dev/shm ] && [ -w /dev/shm ] && tmp=/dev/shm
scratch=$(mktemp -d -p "$tmp")
trap 'rm -rf "$scratch"' EXIT
options=(-max_total_time="$seconds" -timeout=10 -artifact_prefix="$findings/" -print_final_stats=1)
[ "$target" = cue ] && options+=(-dict=tests/fuzz/cue.dict)
# chdman's own LZMA and FLAC hunks join the crafted seeds where it is installed.
if [ "$target" = chd ] && command -v chdman >/dev/null; then
  seeds=$build/tests/fuzz/seeds
  for codec in cdlz cdfl; do
    chdman createcd -f -i "$seeds/chd-source/source.cue" -o "$seeds/chd/chdman-$codec" -c "$codec" >/dev/null ||
      echo "chdman could not make the $codec seed" >&2
  done
fi
TMPDIR=$scratch UBSAN_OPTIONS=print_stacktrace=1 \
  "$build/tests/fuzz/fuzz_$target" "${options[@]}" "$@" "$corpus" "$build/tests/fuzz/seeds/$target"
