#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages that the project needs and that are not there yet.
#   scripts/install-deps.sh run    what building and running the program needs
#   scripts/install-deps.sh test   that, plus what the tests and the package checks need, and
#                                  the Windows group: the tests run for Windows too, under wine
#   scripts/install-deps.sh windows  what the Windows build (mingw-w64) and its tests under wine need
#   scripts/install-deps.sh bench  what running needs, plus what the benchmark and its profile need
#   scripts/install-deps.sh fuzz   what running needs, plus clang and its libFuzzer (scripts/fuzz.sh)
# Works as root and as a user who may use sudo.
set -euo pipefail

run_packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev libgl-dev
  libudev-dev
  liblzma-dev zlib1g-dev libflac-dev libzstd-dev
  fonts-ipafont-gothic
  librsvg2-bin
  qt6-translations-l10n
)
test_packages=(
  libgtest-dev
  xvfb xauth xdotool x11-utils imagemagick
  genisoimage bindfs libfuse3-dev
  mame-tools
  desktop-file-utils appstream dpkg-dev file libxml2-utils shared-mime-info
  lintian man-db bash-completion
  dbus-daemon
)
# The Windows build: mingw-w64 with POSIX threads (std::thread), GoogleTest's sources to build
# for the target, and wine (the wine package holds the launchers) to run the tests, with wine's
# own fonts (the caption buttons' Marlett); NSIS and zip for the installer and the portable
# archive (scripts/package-windows.sh); an X server, xdotool and ImageMagick for the window's
# tests in wine. The program's icon file is put together at build time by icotool, its
# 16-colour image by ImageMagick.
windows_packages=(
  g++-mingw-w64-x86-64-posix mingw-w64-tools
  googletest
  wine wine64 fonts-wine
  nsis zip icoutils
  xvfb xauth xdotool x11-utils imagemagick
)
# The start-up timing's X server, mkfs.ext4 for the throttled volume, bindfs for its FUSE
# mirror, perf for bench/profile.sh.
bench_packages=(
  xvfb xauth e2fsprogs bindfs
  mame-tools
  linux-perf
)

packages=("${run_packages[@]}")
[ "${1:-run}" = test ] && packages+=("${test_packages[@]}" "${windows_packages[@]}")
[ "${1:-run}" = windows ] && packages+=("${windows_packages[@]}")
[ "${1:-run}" = bench ] && packages+=("${bench_packages[@]}")
[ "${1:-run}" = fuzz ] && packages+=(clang libclang-rt-14-dev)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "Missing packages: ${missing[*]}. Installing them needs root: run this as root, or install sudo." >&2
    exit 1
  fi
  as_root=(sudo)
fi
echo "Installing: ${missing[*]}"
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
