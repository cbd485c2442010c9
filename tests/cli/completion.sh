#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The bash completion as bash-completion runs it: the commands, each command's options,
# --disc's two values, folders only after -o, and any file or folder as SOURCE.
#   completion.sh COMPLETION_FILE
set -uo pipefail
loader=/usr/share/bash-completion/bash_completion
[ -r "$loader" ] || { echo "bash-completion is not installed: skipped"; exit 77; }
# shellcheck disable=SC1090
source "$loader"
# shellcheck disable=SC1090
source "$1"

work=$(mktemp -d "${TMPDIR:-/tmp}/cpksplit-completion.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/out" "$work/disc"
touch "$work/disc2.iso"

failures=0
# The words of a command line being completed at its last word; what is offered, sorted.
offered() {
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE="$*"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _cpksplit_cli cpksplit-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd ' '
}
expect() {
  local wanted=$1
  shift
  local got
  got=$(offered "$@")
  if [ "$got" != "$wanted" ]; then
    echo "FAIL: '$*' offers '$got', expected '$wanted'"
    failures=$((failures + 1))
  fi
}

expect "list split" cpksplit-cli ""
expect "split" cpksplit-cli sp
expect "--help --version" cpksplit-cli --
expect "--disc --help --json" cpksplit-cli list --
expect "--disc --help --output --quiet" cpksplit-cli split "$work/disc" --
expect "1 2" cpksplit-cli split --disc ""
expect "$work/disc $work/out" cpksplit-cli split "$work/disc" -o "$work/"
expect "$work/disc $work/disc2.iso $work/out" cpksplit-cli list "$work/"

[ "$failures" -eq 0 ] && echo "completion OK"
exit "$failures"
