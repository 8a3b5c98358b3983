#!/usr/bin/env bash
# The snapshot tool as its users call it: what it refuses, with a word on
# why, and what it takes.
# Usage: snapshot_check.sh SNAPSHOT
set -uo pipefail
snapshot=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# expect STATUS TEXT ARGS...: the tool exits with STATUS and says TEXT.
expect() {
  local status=$1 text=$2 got
  shift 2
  (cd "$work" && "$snapshot" "$@") >"$work/out" 2>&1
  got=$?
  if [ "$got" -ne "$status" ] || ! grep -qF -- "$text" "$work/out"; then
    echo "FAIL: snapshot $* -> exit $got, wanted $status and \"$text\":"
    sed 's/^/    /' "$work/out"
    failures=$((failures + 1))
  fi
}

# Counts the clock cannot reach are refused, not wrapped round; one past the
# latest count the tool names (its latest second at the clock's rate) too.
expect 2 "a time is at most" --key 18446744073709551000:enter --shot 18446744073709551615:s.png
latest=$("$snapshot" --shot 18446744073709551615:s.png 2>&1 | sed -n 's/.*a time is at most \([0-9]*\) checks.*/\1/p')
if [ -z "$latest" ]; then
  echo "FAIL: the refusal names no latest count"
  failures=$((failures + 1))
else
  expect 2 "a time is at most" --shot "$((latest + 1)):s.png"
fi
expect 2 "a time is at most" --key 1000001s:a --final f.png
expect 2 "too large" --shot 99999999999999999999999:s.png
# The latest time that is taken.
expect 0 "f.png" --key 1000000s:a --final f.png
# Every byte the usage offers, NUL among them, and the keys by name.
expect 0 "w.png: wait 1" --key 5s:0x00 --key wait1:enter --key 4s:f1 --key 4s:delete --at-wait 1:w.png
expect 2 "unknown key 'f11'" --key wait1:f11 --at-wait 1:w.png
expect 2 "unknown key '0x1'" --key wait1:0x1 --at-wait 1:w.png
# What the screen says, with no picture: a readout with its row's label, the
# prompt; a FILE of - alone is refused.
expect 0 "  時間 3.1" --texts --key wait1:enter --key 3.05s:a --at-wait 2:-
expect 0 "  終了しますか。（Ｙ＝１，Ｎ＝９）" --texts --key wait1:enter --key wait2:enter --at-wait 3:-
expect 2 "needs --texts" --at-wait 1:-
if [ -e "$work/-" ]; then
  echo "FAIL: --texts with a FILE of - wrote a picture named -"
  failures=$((failures + 1))
fi
# The table's labels, from its text on the screen where the run stops.
expect 0 "the table's labels" --labels labels.json
if [ "$(cat "$work/labels.json")" != '{"labels":["時間","面積"]}' ]; then
  echo "FAIL: --labels wrote: $(cat "$work/labels.json")"
  failures=$((failures + 1))
fi
# A moment the run never reaches says so.
expect 1 "the run had only" --key wait1:enter --at-wait 9:late.png

if [ ! -s "$work/w.png" ] || [ "$(head -c 8 "$work/w.png" | od -An -tx1 | tr -d ' \n')" != 89504e470d0a1a0a ]; then
  echo "FAIL: the picture at the first wait is no PNG"
  failures=$((failures + 1))
fi
echo "snapshot check: $failures failed"
[ "$failures" -eq 0 ]
