#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Fails when a Windows program imports a DLL that comes with the cross compiler (its C++
# runtime, libgcc, winpthread, zlib...) rather than with Windows: such a program starts on
# the build machine's wine, which finds nothing either, but on no Windows without that DLL.
#   check-imports.sh COMPILER OBJDUMP FILE...     (files other than .exe are passed over)
set -uo pipefail
compiler=$1 objdump=$2
shift 2
faults=0 checked=0
for file in "$@"; do
  case $file in *.exe) ;; *) continue ;; esac
  imports=$("$objdump" -p "$file" | sed -n 's/^[[:space:]]*DLL Name: //p') || { echo "FAIL: cannot read $file"; exit 1; }
  for dll in $imports; do
    # The compiler names a file of its own by its full path, any other name as it is.
    found=$("$compiler" -print-file-name="$dll")
    if [ "$found" != "$dll" ]; then
      echo "FAIL: $(basename "$file") needs $dll ($found), which Windows does not have"
      faults=$((faults + 1))
    fi
  done
  echo "$(basename "$file"): $(echo "$imports" | tr '\n' ' ')"
  checked=$((checked + 1))
done
[ "$checked" -gt 0 ] || { echo "FAIL: no program to check"; exit 1; }
exit $((faults > 0))
