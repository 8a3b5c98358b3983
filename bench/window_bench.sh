#!/usr/bin/env bash
# The window's pace, measured in a private X server (Xvfb):
#  1. window_heartbeats: 3,000,000 heartbeats against wall and CPU time;
#  2. the real program driven by xdotool: the motion's wall time, and the
#     process's CPU time during the motion and during 10 s at the quit prompt.
# Usage: bench/window_bench.sh [BUILD_DIR]
set -u

build=${1:-build}
lesson=$build/triangle-lesson
heartbeats=$build/bench/window_heartbeats
window_pixels=$build/bench/window_pixels

for tool in Xvfb xdotool; do
  if ! command -v "$tool" >/dev/null; then
    echo "window bench skipped: $tool is not installed"
    exit 0
  fi
done
for program in "$lesson" "$heartbeats" "$window_pixels"; do
  [ -x "$program" ] || { echo "window bench: $program is not built" >&2; exit 1; }
done

work=$(mktemp -d)
xvfb_pid=
lesson_pid=
cleanup() {
  [ -n "$lesson_pid" ] && kill "$lesson_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

fail() {
  echo "window bench: $*" >&2
  exit 1
}

now() { date +%s.%N; }
# utime + stime of a process, in seconds.
cpu_of() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  echo "${stat##*) }" | awk -v tck="$(getconf CLK_TCK)" '{ printf "%.2f", ($12 + $13) / tck }'
}
calc() { awk "BEGIN { printf \"%.2f\", $* }"; }

# Xvfb picks a free display and tells it on fd 3.
# -noreset: the server must not restart between the programs it serves.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
  sleep 0.1
done
[ -s "$work/display" ] || fail "Xvfb gave no display number"
DISPLAY=:$(head -1 "$work/display")
export DISPLAY
echo "Xvfb on $DISPLAY (1280 x 1024)"

echo
echo "== the window backend's heartbeat"
timeout 30 "$heartbeats" || fail "window_heartbeats failed"

echo
echo "== the program, driven by xdotool"
"$lesson" 2>"$work/lesson.log" &
lesson_pid=$!
window=
for _ in $(seq 100); do
  window=$(xdotool search --pid "$lesson_pid" 2>/dev/null | head -1)
  [ -n "$window" ] && break
  kill -0 "$lesson_pid" 2>/dev/null || fail "the program ended: $(cat "$work/lesson.log")"
  sleep 0.1
done
[ -n "$window" ] || fail "no window appeared"
read -r width height < <(xdotool getwindowgeometry --shell "$window" |
  awk -F= '/^WIDTH/ { w = $2 } /^HEIGHT/ { h = $2 } END { print w, h }')
scale=$((width / 640))
[ "$scale" -ge 1 ] || fail "window of ${width} x ${height}"
echo "window ${width} x ${height} (scale $scale)"

# Pixels of one colour inside a rectangle given in the lesson's 640 x 400.
pixels() {
  local colour=$1 x=$2 y=$3 w=$4 h=$5
  "$window_pixels" "$window" "$colour" $((x * scale)) $((y * scale)) $((w * scale)) $((h * scale)) \
    2>/dev/null || echo 0
}
# Waits (up to $1 s) until the rectangle shows the colour; prints the time
# of the first screenshot that showed it and of the one before.
until_shown() {
  local limit=$1
  shift
  local start before after
  start=$(now)
  before=$start
  while :; do
    after=$(now)
    [ "$(pixels "$@")" -gt 0 ] && { echo "$before $after"; return 0; }
    awk "BEGIN { exit !($after - $start > $limit) }" && return 1
    kill -0 "$lesson_pid" 2>/dev/null || return 1
    before=$after
    sleep 0.02
  done
}

# The start screen: its first instruction line (colour 7, row 15).
until_shown 10 AAAAAA 80 240 400 16 >/dev/null || fail "the start screen did not appear"
sleep 0.5

cpu0=$(cpu_of "$lesson_pid") || fail "no /proc entry for the program"
t0=$(now)
xdotool key --window "$window" Return
# The motion ends with "２０秒" drawn in colour 9 below the figure.
read -r before after < <(until_shown 60 5555FF 50 250 150 48) ||
  fail "the closing screen did not appear within 60 s"
cpu1=$(cpu_of "$lesson_pid")
motion_lo=$(calc "$before - $t0")
motion_hi=$(calc "$after - $t0")
motion_cpu=$(calc "$cpu1 - $cpu0")
echo "motion: wall ${motion_lo}-${motion_hi} s (between the last two screenshots), cpu ${motion_cpu} s" \
  "(cpu/wall $(calc "$motion_cpu / $motion_hi"))"

sleep 0.5
xdotool key --window "$window" Return
# The quit prompt: colour 7 at row 5 from column 40.
until_shown 10 AAAAAA 320 80 272 16 >/dev/null || fail "the quit prompt did not appear"
cpu2=$(cpu_of "$lesson_pid")
t2=$(now)
sleep 10
cpu3=$(cpu_of "$lesson_pid")
t3=$(now)
prompt_cpu=$(calc "$cpu3 - $cpu2")
echo "quit prompt: wall $(calc "$t3 - $t2") s, cpu ${prompt_cpu} s (cpu/wall $(calc "$prompt_cpu / ($t3 - $t2)"))"

# The window may be gone before the key's release is sent.
xdotool key --window "$window" 1 2>/dev/null
for _ in $(seq 50); do
  kill -0 "$lesson_pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$lesson_pid" 2>/dev/null; then
  fail "the program did not end on 1 at the quit prompt"
fi
wait "$lesson_pid"
status=$?
lesson_pid=
echo "the program ended on 1 with status $status"
