#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds everything and runs every test.
#   scripts/test.sh [--sanitize] [ctest options...]
# --sanitize builds in build-sanitize/ with AddressSanitizer and UndefinedBehaviorSanitizer
# (any finding ends the test that meets it) and runs the same tests; leaks that belong to
# Qt, fontconfig or the X libraries are listed in tests/lsan-suppressions.txt.
set -euo pipefail
cd "$(dirname "$0")/.."

build="build-tests"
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

scripts/install-deps.sh test
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON "${configure[@]}"
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure "$@"
