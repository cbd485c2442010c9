#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Windows programs with mingw-w64 and what is handed to Windows users, in
# build-windows/ (or $BUILD_DIR):
#   win32/cpksplit.exe              the window as the tree builds it (with its debugging data)
#   cpksplit-setup-<version>.exe    the installer (NSIS; packaging/windows/cpksplit.nsi.in)
#   cpksplit-<version>-win64.zip    the same programs, to run from any folder
# The installer and the zip hold the programs stripped, and the licence. No test is built or
# run here: scripts/test.sh runs the installer's test in wine (ctest -R e2e_installer).
# The programs are not signed.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-windows}
start=$SECONDS

scripts/install-deps.sh windows
configure=()
# A tree that scripts/test.sh made keeps its tests; a new one is made without them, whose
# image tests would need the Linux tree and genisoimage.
[ -f "$build/CMakeCache.txt" ] || configure=(-DBUILD_TESTING=OFF)
# The type of scripts/test.sh's tree, so that neither build undoes the other's.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake "${configure[@]}"
cmake --build "$build" --target windows_packages

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
setup=$build/cpksplit-setup-$version.exe
portable=$build/cpksplit-$version-win64.zip
for file in "$build/win32/cpksplit.exe" "$setup" "$portable"; do
  [ -f "$file" ] || { echo "missing: $file" >&2; exit 1; }
done
zip -sf "$portable"
ls -l "$build/win32/cpksplit.exe" "$setup" "$portable"
sha256sum "$setup" "$portable"
echo "Built $setup and $portable in $((SECONDS - start)) s"
