#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds the benchmark and runs it; arguments go to bench (for
# instance `scripts/bench.sh 15` for fifteen warm-cache rounds). Run it as root for the
# device-speed mode. See the README's performance section.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh bench
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
cmake --build build-bench --target bench
exec build-bench/bench/bench "$@"
