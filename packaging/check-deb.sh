#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the two .debs from the build tree and checks what apt will see. The window's
# package: the program, the desktop files, the manual page and the documents Debian asks
# for, dependencies on the Qt libraries (found by shlibdeps), the Japanese font and Qt's
# translations. The command line's: its program, manual page, bash completion and documents,
# and no dependency on Qt, a font or anything graphical. Then lintian's verdict on both.
#   check-deb.sh BUILD_DIR APP_ID
set -euo pipefail
build=$1 app_id=$2

out=$(mktemp -d "${TMPDIR:-/tmp}/cpksplit-deb.XXXXXX")
trap 'rm -rf "$out"' EXIT
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 ||
  { cat "$out/cpack.log"; echo "FAIL: cpack"; exit 1; }
deb=$(ls "$out"/cpksplit_*.deb)
cli_deb=$(ls "$out"/cpksplit-cli_*.deb)

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
depended=$(tr ',' '\n' <<<"$depends" | awk '{print $1}')
for package in libqt6widgets6 libqt6gui6 libqt6core6 libc6 libstdc++6 fonts-ipafont-gothic qt6-translations-l10n; do
  grep -qxF "$package" <<<"$depended" || fail "does not depend on $package"
done
[ "$(dpkg-deb -f "$deb" Package)" = cpksplit ] || fail "package name is not cpksplit"
[ -n "$(dpkg-deb -f "$deb" Section)" ] || fail "no section"
[ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "no maintainer"

contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for file in ./usr/bin/cpksplit \
            ./usr/share/applications/$app_id.desktop \
            ./usr/share/metainfo/$app_id.metainfo.xml \
            ./usr/share/mime/packages/$app_id.xml \
            ./usr/share/icons/hicolor/scalable/apps/$app_id.svg \
            ./usr/share/icons/hicolor/{16x16,24x24,32x32,48x48,64x64,128x128,256x256}/apps/$app_id.png \
            ./usr/share/man/man1/cpksplit.1.gz \
            ./usr/share/doc/cpksplit/changelog.gz \
            ./usr/share/doc/cpksplit/copyright; do
  grep -qx "$file" <<<"$contents" || fail "does not hold $file"
done
# Only the program and its desktop files: no test helper or build tool may slip in.
stray=$(grep -v -e '/$' -e '^./usr/bin/cpksplit$' -e '^./usr/share/applications/' -e '^./usr/share/metainfo/' \
             -e '^./usr/share/mime/packages/' \
             -e '^./usr/share/icons/hicolor/' -e '^./usr/share/man/man1/cpksplit.1.gz$' \
             -e '^./usr/share/doc/cpksplit/' <<<"$contents" || true)
[ -z "$stray" ] || fail "holds unexpected files: $stray"

# The command line: a headless machine installs it without Qt.
cli_depends=$(dpkg-deb -f "$cli_deb" Depends)
echo "cpksplit-cli Depends: $cli_depends"
cli_depended=$(tr ',' '\n' <<<"$cli_depends" | awk '{print $1}')
for package in libc6 libstdc++6; do
  grep -qxF "$package" <<<"$cli_depended" || fail "cpksplit-cli does not depend on $package"
done
graphical=$(grep -E '^(libqt|libx|libgl|libegl|libwayland|libfontconfig|fonts-|qt6-)' <<<"$cli_depended" || true)
[ -z "$graphical" ] || fail "cpksplit-cli depends on $graphical"
[ "$(dpkg-deb -f "$cli_deb" Package)" = cpksplit-cli ] || fail "package name is not cpksplit-cli"
[ -n "$(dpkg-deb -f "$cli_deb" Section)" ] || fail "cpksplit-cli has no section"
cli_contents=$(dpkg-deb -c "$cli_deb" | awk '{print $6}')
for file in ./usr/bin/cpksplit-cli \
            ./usr/share/man/man1/cpksplit-cli.1.gz \
            ./usr/share/bash-completion/completions/cpksplit-cli \
            ./usr/share/doc/cpksplit-cli/changelog.gz \
            ./usr/share/doc/cpksplit-cli/copyright; do
  grep -qx "$file" <<<"$cli_contents" || fail "cpksplit-cli does not hold $file"
done
stray=$(grep -v -e '/$' -e '^./usr/bin/cpksplit-cli$' -e '^./usr/share/man/man1/cpksplit-cli.1.gz$' \
             -e '^./usr/share/bash-completion/completions/cpksplit-cli$' -e '^./usr/share/doc/cpksplit-cli/' \
             <<<"$cli_contents" || true)
[ -z "$stray" ] || fail "cpksplit-cli holds unexpected files: $stray"

# The changelog's newest entry names the version being packaged.
unpacked=$out/unpacked
dpkg-deb -x "$deb" "$unpacked"
dpkg-deb -x "$cli_deb" "$unpacked"
for doc in cpksplit cpksplit-cli; do
  newest=$(zcat "$unpacked/usr/share/doc/$doc/changelog.gz" | sed -n '1s/^cpksplit (\([^)]*\)).*/\1/p')
  [ "$newest" = "$(dpkg-deb -f "$deb" Version)" ] ||
    fail "$doc's changelog's newest entry is '$newest', the package is $(dpkg-deb -f "$deb" Version)"
done
# The program in the package runs without a display and without Qt.
"$unpacked/usr/bin/cpksplit-cli" --version | grep -qx "cpksplit-cli $(dpkg-deb -f "$cli_deb" Version)" ||
  fail "the packaged cpksplit-cli does not tell its version"

# lintian's errors fail the package; its warnings and notes are shown for a person to weigh.
as_root=()
[ "$(id -u)" -ne 0 ] || as_root=(--allow-root)
status=0
lintian "${as_root[@]}" --display-info "$deb" "$cli_deb" >"$out/lintian.log" 2>&1 || status=$?
cat "$out/lintian.log"
if grep -q '^E: ' "$out/lintian.log"; then
  fail "lintian reports errors"
elif [ "$status" -ne 0 ]; then
  fail "lintian did not run (exit status $status)"
fi

[ "$failures" -eq 0 ] && echo "packages OK: $(basename "$deb") $(basename "$cli_deb")"
exit "$failures"
