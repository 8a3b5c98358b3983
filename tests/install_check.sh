#!/usr/bin/env bash
# Installs the build into a scratch tree and checks what a desktop finds
# there: the menu entry, the metainfo, the icons, the manual pages, the
# teachers' guide and a program that runs.
# Usage: install_check.sh BUILD_DIR
set -euo pipefail
build=$1
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
prefix=/usr
app=org.trianglelesson.TriangleLesson

DESTDIR=$root cmake --install "$build" --prefix "$prefix" >/dev/null
tree=$root$prefix

fail() { echo "install check: $*" >&2; exit 1; }
. "$(dirname "$0")/installed_checks.sh"

guide=share/doc/triangle-lesson/README.ja.md
for f in bin/triangle-lesson share/applications/$app.desktop share/metainfo/$app.metainfo.xml \
         share/man/man1/triangle-lesson.1 share/man/ja/man1/triangle-lesson.1 $guide; do
  [ -f "$tree/$f" ] || fail "missing $f"
done
# The pictures the guide shows are beside it.
pictures=$(grep -o '](docs/[^)]*)' "$tree/$guide" | sed 's/^](//; s/)$//' | sort -u)
[ -n "$pictures" ] || fail "the guide shows no pictures"
for p in $pictures; do
  [ -f "$tree/share/doc/triangle-lesson/$p" ] || fail "the guide's picture $p is not installed"
done
[ -x "$tree/bin/triangle-lesson" ] || fail "the program is not executable"
for size in 16 24 32 48 64 128 256; do
  icon=$tree/share/icons/hicolor/${size}x${size}/apps/$app.png
  [ -f "$icon" ] || fail "missing the ${size}px icon"
  head -c 24 "$icon" | od -An -tx1 | tr -d ' \n' | grep -q "^89504e47" || fail "$icon is not a PNG"
  # Width and height stand in the IHDR chunk, bytes 16 to 23.
  dims=$(od -An -j16 -N8 -tu1 "$icon" | tr -s ' ' | sed 's/^ //')
  expected="0 0 $((size >> 8)) $((size & 255)) 0 0 $((size >> 8)) $((size & 255))"
  [ "$dims" = "$expected" ] || fail "the ${size}px icon measures '$dims'"
done

desktop-file-validate "$tree/share/applications/$app.desktop" || fail "desktop entry"
appstreamcli validate --no-net "$tree/share/metainfo/$app.metainfo.xml" >/dev/null ||
  fail "metainfo: $(appstreamcli validate --no-net "$tree/share/metainfo/$app.metainfo.xml")"
grep -q '^Icon=org.trianglelesson.TriangleLesson$' "$tree/share/applications/$app.desktop" ||
  fail "the menu entry names another icon"
grep -q '^Categories=Education;' "$tree/share/applications/$app.desktop" || fail "not in Education"
for page in man1 ja/man1; do
  man_warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$tree/share/man/$page/triangle-lesson.1" 2>&1 >/dev/null)
  [ -z "$man_warnings" ] || fail "the manual page in $page: $man_warnings"
done
check_man_languages "$tree/share/man" ""
check_no_display "$tree/bin/triangle-lesson"
echo "install check passed: $tree"
