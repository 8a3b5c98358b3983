# What deb_check.sh and install_check.sh both ask of an installed tree.
# Sourced; each check reports through the caller's fail().
# shellcheck shell=bash

# check_man_languages MANDIR SUFFIX: man finds the Japanese page for a
# Japanese reader, the English one otherwise. SUFFIX: .gz where the pages
# are packed, else empty.
check_man_languages() {
  local mandir=$1 suffix=$2 lang found want
  for lang in ja C; do
    found=$(LC_ALL=C.UTF-8 MANPATH="$mandir" man -L "$lang" -w triangle-lesson)
    case $lang in ja) want=$mandir/ja/man1/triangle-lesson.1$suffix ;; *) want=$mandir/man1/triangle-lesson.1$suffix ;; esac
    [ "$found" = "$want" ] || fail "man -L $lang finds $found"
  done
}

# check_no_display PROGRAM: with no display the program says so in one line
# and exits 1.
check_no_display() {
  local err status=0
  err=$(env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER= "$1" 2>&1 >/dev/null) || status=$?
  [ "$status" = 1 ] || fail "without a display the installed program exited $status"
  [ "$(printf '%s\n' "$err" | wc -l)" = 1 ] || fail "expected one line of error, got: $err"
}
