#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds everything and runs every test, for Linux and for Windows.
#   scripts/test.sh [--sanitize] [ctest options...]
# Two trees: build-tests/ (Linux) and build-windows/ (mingw-w64, its tests run under wine).
# The Linux tree is built first: its make_disc_images makes the CD images that the Windows
# image tests read, and its movie_files and hangfs serve the Windows window tests. The ctest
# options (-L, -LE, -R, ...) go to both runs alike; the exit status fails when either run
# fails. Each stage's time is printed as it ends.
# --sanitize builds the Linux tree in build-sanitize/ with AddressSanitizer and
# UndefinedBehaviorSanitizer (any finding ends the test that meets it) and runs the same tests;
# leaks that belong to Qt, fontconfig or the X libraries are listed in tests/lsan-suppressions.txt.
set -euo pipefail
cd "$(dirname "$0")/.."

build="build-tests"
windows="build-windows"
configure=()
if [ "${1:-}" = --sanitize ]; then
  shift
  build="build-sanitize"
  sanitize="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
  # libstdc++ checks every index, front() and back() of its containers and strings too.
  configure_flags="$sanitize -D_GLIBCXX_ASSERTIONS"
  configure=(-DCMAKE_CXX_FLAGS="$configure_flags" -DCMAKE_EXE_LINKER_FLAGS="$sanitize")
  # No test needs a block of more than 256 MiB; a reader that allocates what an image
  # claims would.
  export ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1:max_allocation_size_mb=256
  export LSAN_OPTIONS=suppressions=$PWD/tests/lsan-suppressions.txt:print_suppressions=0
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
fi
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

stage() {
  local name="$1"
  shift
  local start=$SECONDS status=0
  "$@" || status=$?
  echo "== stage '$name': $((SECONDS - start)) s (exit $status)"
  return $status
}

stage packages scripts/install-deps.sh test
stage "linux configure" cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON \
  "${launcher[@]}" "${configure[@]}"
stage "linux build" cmake --build "$build"
stage "windows configure" cmake -S . -B "$windows" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake "${launcher[@]}" \
  -DCPKSPLIT_MAKE_DISC_IMAGES="$PWD/$build/tests/images/make_disc_images" \
  -DCPKSPLIT_MOVIE_FILES="$PWD/$build/tests/e2e/movie_files" -DCPKSPLIT_HANGFS="$PWD/$build/tests/e2e/hangfs"
stage "windows build" cmake --build "$windows"

failed=0
stage "linux tests" ctest --test-dir "$build" --output-on-failure "$@" || failed=1
stage "windows tests" ctest --test-dir "$windows" --output-on-failure "$@" || failed=1
exit $failed
