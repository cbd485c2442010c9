#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the build into a fresh prefix and checks the desktop integration as it lands:
# every name the entry and the metainfo refer to exists (its MIME types too), the theme icons are there at every
# size, the window's own icon is the same picture, and the manual page reads cleanly.
#   check-install.sh BUILD_DIR APP_ID WINDOW_ICON [--with-program]
set -euo pipefail
build=$1 app_id=$2 window_icon=$3 with_program=${4:-}

prefix=$(mktemp -d "${TMPDIR:-/tmp}/cpksplit-install.XXXXXX")
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

entry=$prefix/share/applications/$app_id.desktop
metainfo=$prefix/share/metainfo/$app_id.metainfo.xml
[ -f "$entry" ] || fail "no desktop entry at ${entry#"$prefix"/}"
[ -f "$metainfo" ] || fail "no metainfo at ${metainfo#"$prefix"/}"
[ "$failures" -eq 0 ] || exit 1

desktop-file-validate "$entry" || fail "installed desktop entry does not validate"

exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
icon_name=$(sed -n 's/^Icon=//p' "$entry")
[ "$icon_name" = "$app_id" ] || fail "Icon=$icon_name, expected $app_id"
grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" ||
  fail "metainfo does not launch $app_id.desktop"
grep -q "<binary>$exec_name</binary>" "$metainfo" || fail "metainfo does not provide $exec_name"
# Every type the entry opens is known: to Debian's shared-mime-info, or to our own file.
mime_ours=$prefix/share/mime/packages/$app_id.xml
[ -f "$mime_ours" ] || fail "no MIME types at ${mime_ours#"$prefix"/}"
xmllint --noout "$mime_ours" 2>/dev/null || fail "our MIME types are not well-formed XML"
IFS=';' read -r -a mime_types <<<"$(sed -n 's/^MimeType=//p' "$entry")"
for type in "${mime_types[@]}"; do
  grep -q "<mime-type type=\"$type\"" /usr/share/mime/packages/freedesktop.org.xml "$mime_ours" 2>/dev/null ||
    fail "MimeType $type is defined nowhere"
done
if [ "$with_program" = --with-program ]; then
  [ -x "$prefix/bin/$exec_name" ] || fail "Exec=$exec_name is not installed in bin/"
fi

# Width and height stand big-endian at bytes 16..23 of every PNG.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d", ($1*2^24)+($2*2^16)+($3*2^8)+$4, ($5*2^24)+($6*2^16)+($7*2^8)+$8 }'; }
icons=$prefix/share/icons/hicolor
[ -f "$icons/scalable/apps/$icon_name.svg" ] || fail "no scalable icon"
for size in 16 24 32 48 64 128 256; do
  png=$icons/${size}x${size}/apps/$icon_name.png
  if [ ! -f "$png" ]; then fail "no ${size}x${size} icon"; continue; fi
  [ "$(png_size "$png")" = "${size}x${size}" ] || fail "${size}x${size} icon is $(png_size "$png")"
  # The disc is round: the corners away from the film strip show the desktop behind.
  last=$((size - 1))
  corners=$(convert "$png" -format "%[fx:p{0,0}.a] %[fx:p{$last,0}.a] %[fx:p{0,$last}.a]" info:)
  [ "$corners" = "0 0 0" ] || fail "${size}x${size} icon has opaque corners (alpha $corners)"
done

# The window shows its own 16-colour icon, the launcher the rendered one: the same picture,
# pixel for pixel within the rounding of 16 colours, on a light and on a dark desktop. (A
# different 32x32 picture differs by 0.3 or more.)
small=$icons/32x32/apps/$icon_name.png
if [ -f "$small" ]; then
  for background in white black; do
    difference=$(convert "$window_icon" "$small" -background "$background" -alpha remove -alpha off \
                   -metric RMSE -compare -format '%[distortion]' info:)
    awk -v d="$difference" 'BEGIN { exit !(d < 0.1) }' ||
      fail "the window icon is not the theme icon's picture (difference $difference on $background)"
  done
fi

# The manual pages, the window's and the command line's: installed compressed, and man
# reads them without a warning.
for name in "$exec_name" cpksplit-cli; do
  page=$prefix/share/man/man1/$name.1.gz
  if [ -f "$page" ]; then
    warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "the manual page $name.1 has warnings: $warnings"
  else
    fail "no manual page at share/man/man1/$name.1.gz"
  fi
done

# The command line's bash completion, where bash-completion looks, and it parses.
completion=$prefix/share/bash-completion/completions/cpksplit-cli
if [ -f "$completion" ]; then
  bash -n "$completion" || fail "the bash completion does not parse"
else
  fail "no bash completion at share/bash-completion/completions/cpksplit-cli"
fi

[ "$failures" -eq 0 ] && echo "install layout OK"
exit "$failures"
