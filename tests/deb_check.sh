#!/usr/bin/env bash
# Checks the Debian package that `make deb` builds: its fields and contents,
# the copyright file, lintian, and an install and a removal by dpkg in a
# scratch root (never on the machine itself), after which nothing of it may
# be left.
# Usage: deb_check.sh PACKAGE.deb
set -euo pipefail
deb=$1
src=$(cd "$(dirname "$0")/.." && pwd)
app=org.trianglelesson.TriangleLesson
sizes="16 24 32 48 64 128 256"
checks=0

fail() { echo "deb check: $*" >&2; exit 1; }
pass() { checks=$((checks + 1)); }
. "$src/tests/installed_checks.sh"

[ -f "$deb" ] || fail "no package at $deb (make deb builds it)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# --- One version everywhere: debian/changelog's (where alone it is
# written), the metainfo's newest release and the package's.
changelog_version=$(dpkg-parsechangelog -l "$src/debian/changelog" -S Version)
metainfo_version=$(grep -o '<release version="[^"]*"' "$src/data/$app.metainfo.xml" | head -1 | cut -d'"' -f2)
package_version=$(dpkg-deb -f "$deb" Version)
for v in "$metainfo_version" "$package_version"; do
  [ -n "$changelog_version" ] && [ "$v" = "$changelog_version" ] ||
    fail "versions differ: changelog $changelog_version, metainfo $metainfo_version, package $package_version"
done
pass

# --- The control fields.
[ "$(dpkg-deb -f "$deb" Package)" = triangle-lesson ] || fail "the package is not triangle-lesson"
[ "$(dpkg-deb -f "$deb" Section)" = education ] || fail "the section is not education"
[ "$(dpkg-deb -f "$deb" Architecture)" = "$(dpkg --print-architecture)" ] || fail "architecture"
depends=$(dpkg-deb -f "$deb" Depends)
case $depends in *'${'*) fail "Depends holds an unfilled substitution: $depends" ;; esac
# dpkg-shlibdeps fills Depends from the libraries the program links.
for lib in libc6 libstdc++6 libsdl2-2.0-0; do
  printf '%s\n' "$depends" | tr ',' '\n' | grep -q "^ *$lib " || fail "Depends lacks $lib: $depends"
done
pass

# --- The contents: exactly these files, all root's, the program executable.
expected=$work/expected
{
  echo ./usr/bin/triangle-lesson
  echo ./usr/share/applications/$app.desktop
  echo ./usr/share/metainfo/$app.metainfo.xml
  echo ./usr/share/man/man1/triangle-lesson.1.gz
  echo ./usr/share/man/ja/man1/triangle-lesson.1.gz
  echo ./usr/share/doc/triangle-lesson/copyright
  echo ./usr/share/doc/triangle-lesson/changelog.gz
  # The teachers' guide as a teacher opens it, not compressed, with its pictures.
  echo ./usr/share/doc/triangle-lesson/README.ja.md
  for picture in start motion closing graph teacher; do echo ./usr/share/doc/triangle-lesson/docs/$picture.png; done
  for size in $sizes; do echo ./usr/share/icons/hicolor/${size}x${size}/apps/$app.png; done
} | sort > "$expected"
dpkg-deb -c "$deb" > "$work/contents"
awk '$1 !~ /^d/ { print $6 }' "$work/contents" | sort > "$work/files"
diff -u "$expected" "$work/files" >&2 || fail "the package holds other files than expected (above)"
awk '$2 != "root/root" { bad = 1; print } END { exit bad }' "$work/contents" >&2 ||
  fail "entries not owned by root (above)"
grep -q '^-rwxr-xr-x .* \./usr/bin/triangle-lesson$' "$work/contents" || fail "the program is not 0755"
# Installing into a scratch root (below) runs no maintainer script only
# when there is none: the icon cache and the menu are refreshed by the
# triggers of hicolor-icon-theme and desktop-file-utils.
dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's,^\./,,' | grep -v '^$' | sort > "$work/control"
[ "$(tr '\n' ' ' < "$work/control")" = "control md5sums " ] ||
  fail "the control part holds more than control and md5sums: $(tr '\n' ' ' < "$work/control")"
pass

# --- The copyright file: machine-readable, the project's MIT licence word
# for word, and the Shinonome fonts' public-domain notice as Debian has it.
dpkg-deb -x "$deb" "$work/tree"
copyright=$work/tree/usr/share/doc/triangle-lesson/copyright
[ "$(head -1 "$copyright")" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
  fail "the copyright file is not in the machine-readable format"
# License: paragraph BODY: the text of the paragraph that starts with the
# field "License: NAME" in the copyright file FILE, without its first line.
license_text() {
  awk -v name="$2" '
    $0 == "License: " name { on = 1; next }
    on && /^[^ ]/ { on = 0 }
    on && /^$/ { on = 0 }
    on { sub(/^ /, ""); if ($0 == ".") $0 = ""; print }' "$1"
}
license_text "$copyright" Expat > "$work/expat"
tail -n +5 "$src/LICENSE" > "$work/mit"
diff -u "$work/mit" "$work/expat" >&2 || fail "the Expat (MIT) text differs from LICENSE (above)"
grep -q '^Files: \*$' "$copyright" || fail "no Files: * paragraph"
shinonome=/usr/share/doc/xfonts-shinonome/copyright
license_text "$shinonome" Public-Domain > "$work/pd-debian"
license_text "$copyright" public-domain > "$work/pd-ours"
[ -s "$work/pd-debian" ] || fail "cannot read the notice in $shinonome"
diff -u "$work/pd-debian" "$work/pd-ours" >&2 ||
  fail "the Shinonome notice differs from $shinonome (above)"
zcat "$work/tree/usr/share/doc/triangle-lesson/changelog.gz" | head -1 |
  grep -q "^triangle-lesson ($changelog_version)" || fail "the changelog does not start at $changelog_version"
pass

# --- lintian: no error and no warning.
set +e
lintian_out=$(lintian --fail-on error,warning --display-info "$deb" 2>&1)
lintian_status=$?
set -e
printf '%s\n' "$lintian_out" | grep -v '^running with root privileges' >&2 || true
[ "$lintian_status" = 0 ] || fail "lintian found errors or warnings (above)"
pass

# --- apt would install it here: its dependencies can be met.
apt-get install --simulate --no-install-recommends "$(realpath "$deb")" >"$work/apt" 2>&1 ||
  fail "apt cannot install it: $(cat "$work/apt")"
pass

# --- Install and remove it with dpkg in a scratch root with a database of
# its own. The libraries it needs are not in that root: --force-depends.
root=$work/root
admin=$root/var/lib/dpkg
mkdir -p "$admin/info" "$admin/updates" "$admin/triggers"
: > "$admin/status"
force=(--force-depends)
[ "$(id -u)" = 0 ] || force+=(--force-not-root)
in_root() { PATH="$PATH:/usr/sbin:/sbin" dpkg --root="$root" --log=/dev/null "${force[@]}" "$@"; }
in_root --install "$deb" > "$work/dpkg-install" 2>&1 || fail "dpkg --install: $(cat "$work/dpkg-install")"
[ "$(dpkg-query --root="$root" -W -f='${db:Status-Abbrev}' triangle-lesson)" = "ii " ] ||
  fail "not installed: $(dpkg-query --root="$root" -W -f='${Status}' triangle-lesson)"

# In the menu: the entry where desktops look, its icon and its program.
entry=$root/usr/share/applications/$app.desktop
[ -f "$entry" ] || fail "no menu entry in /usr/share/applications"
desktop-file-validate "$entry" || fail "the installed menu entry does not validate"
grep -q '^Categories=Education;' "$entry" || fail "the menu entry is not under Education"
icon=$(sed -n 's/^Icon=//p' "$entry")
exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
[ -x "$root/usr/bin/$exec_name" ] || fail "the entry's program $exec_name is not in /usr/bin"
for size in $sizes; do
  [ -f "$root/usr/share/icons/hicolor/${size}x${size}/apps/$icon.png" ] ||
    fail "no ${size}px icon $icon in hicolor"
done
appstreamcli validate --no-net "$root/usr/share/metainfo/$app.metainfo.xml" >/dev/null ||
  fail "the installed metainfo does not validate"
check_man_languages "$root/usr/share/man" .gz
check_no_display "$root/usr/bin/triangle-lesson"
pass

in_root --remove triangle-lesson > "$work/dpkg-remove" 2>&1 || fail "dpkg --remove: $(cat "$work/dpkg-remove")"
state=$(dpkg-query --root="$root" -W -f='${db:Status-Abbrev}' triangle-lesson 2>/dev/null || true)
case $state in "" | "un ") ;; *) fail "after removal dpkg still knows it as '$state'" ;; esac
while read -r f; do
  [ ! -e "$root/${f#./}" ] || fail "removal left ${f#.}"
done < "$work/files"
left=$(cd "$root" && find . -mindepth 1 -path ./var -prune -o -print)
[ -z "$left" ] || fail "removal left: $left"
ls "$admin/info" | grep -q '^triangle-lesson\.' && fail "dpkg keeps files of it: $(ls "$admin/info")"
pass

echo "deb check: $checks passed, 0 failed ($deb)"
