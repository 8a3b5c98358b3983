#!/usr/bin/env bash
# The window's cost, measured in a private X server (Xvfb; 1280 x 800, the
# window made as large as the screen, its picture at scale 2; and 1366 x 768
# likewise, its picture 1228 x 768 by a fraction):
#  1. window_checks: one second of event checks (the pace's rate) against wall and CPU time;
#  2. the real program and a bare SDL2 program doing the same visible work
#     and scaling its picture the same way (bare_window), each driven by
#     xdotool through the same steps, at each screen size: time to
#     the first frame; the motion's wall time, CPU time and voluntary
#     context switches; 10 s at the quit prompt. The bare program is the
#     baseline of the ratios.
#  3. the motion's wall time again, with ten fullscreen toggles in it (no
#     window manager: nothing answers a request to one).
# Usage: bench/window_bench.sh [BUILD_DIR]
set -u

build=${1:-build}
lesson=$build/triangle-lesson
checks=$build/bench/window_checks
bare=$build/bench/bare_window
window_pixels=$build/bench/window_pixels

for tool in Xvfb xdotool; do
  if ! command -v "$tool" >/dev/null; then
    echo "window bench skipped: $tool is not installed"
    exit 0
  fi
done
for program in "$lesson" "$checks" "$bare" "$window_pixels"; do
  [ -x "$program" ] || { echo "window bench: $program is not built" >&2; exit 1; }
done

work=$(mktemp -d)
xvfb_pid=
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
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
  echo "${stat##*) }" | awk -v tck="$(getconf CLK_TCK)" '{ printf "%.3f", ($12 + $13) / tck }'
}
# Voluntary context switches (sleeps and waits), summed over the threads.
switches_of() {
  cat /proc/"$1"/task/*/status 2>/dev/null | awk '/^voluntary_ctxt_switches/ { n += $2 } END { print n + 0 }'
}
# Alive and not yet a zombie.
running() { [ -r "/proc/$1/stat" ] && [ "$(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null)" != Z ]; }
calc() { awk "BEGIN { printf \"%.3f\", $* }"; }

# A private X server for each program, so that none inherits another's
# keyboard state. Xvfb picks a free display and tells it on fd 3.
start_x() {
  : >"$work/display"
  Xvfb -displayfd 3 -screen 0 "${1:-1920x1080}x24" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
    sleep 0.1
  done
  [ -s "$work/display" ] || fail "Xvfb gave no display number"
  DISPLAY=:$(head -1 "$work/display")
  export DISPLAY
}
stop_x() {
  kill "$xvfb_pid" 2>/dev/null
  wait "$xvfb_pid" 2>/dev/null
  xvfb_pid=
}

echo "Xvfb, 1920 x 1080"
echo
echo "== the window's event checks"
start_x
timeout 30 "$checks" || fail "window_checks failed"
stop_x

# Runs one program through the lesson's steps; sets first, motion_wall,
# motion_cpu, motion_sw, prompt_cpu, prompt_sw. A third argument, toggles,
# presses F11 ten times during the motion, half a second apart; a fourth, a
# screen size W x H, runs it there with its window made as large as the
# screen (no window manager: the window is simply given that size).
measure() {
  local name=$1 program=$2 toggles=${3:-} size=${4:-} window= scale width height t0 cpu0 sw0 before after cpu1 sw1 cpu2 sw2 t2 cpu3 sw3 t3
  start_x "${size:-1920x1080}"
  t0=$(now)
  "$program" 2>"$work/$name.log" &
  pid=$!
  for _ in $(seq 200); do
    window=$(xdotool search --pid "$pid" 2>/dev/null | head -1)
    [ -n "$window" ] && break
    kill -0 "$pid" 2>/dev/null || fail "$name ended: $(cat "$work/$name.log")"
    sleep 0.01
  done
  [ -n "$window" ] || fail "$name: no window appeared"
  geometry() {
    xdotool getwindowgeometry --shell "$window" | awk -F= '/^WIDTH/ { w = $2 } /^HEIGHT/ { h = $2 } END { print w, h }'
  }
  if [ -n "$size" ]; then
    xdotool windowmove "$window" 0 0
    xdotool windowsize "$window" "${size%x*}" "${size#*x}"
    for _ in $(seq 100); do
      [ "$(geometry)" = "${size%x*} ${size#*x}" ] && break
      sleep 0.05
    done
  fi
  read -r width height < <(geometry)
  # The picture's box by the window's rule: the largest of the frame's shape;
  # the largest whole scale instead where it gives 90 % of that width.
  read -r scale left top < <(awk -v w="$width" -v h="$height" 'BEGIN {
    bw = w; bh = int(w * 400 / 640); if (bh > h) { bh = h; bw = int(h * 640 / 400) }
    k = int(w / 640); if (int(h / 400) < k) k = int(h / 400)
    if (k >= 1 && 10 * k * 640 >= 9 * bw) { bw = 640 * k; bh = 400 * k }
    printf "%.6f %d %d\n", bw / 640, int((w - bw) / 2), int((h - bh) / 2) }')
  awk -v s="$scale" 'BEGIN { exit !(s > 0) }' || fail "$name: window of ${width} x ${height}"

  # Pixels of one colour inside a rectangle given in the lesson's 640 x 400
  # (its window pixels wholly inside, which hold the colour exactly).
  pixels() {
    local colour=$1
    read -r px py pw ph < <(awk -v s="$scale" -v l="$left" -v t="$top" -v x="$2" -v y="$3" -v w="$4" -v h="$5" \
      'BEGIN { printf "%d %d %d %d\n", l + x * s + 1, t + y * s + 1, w * s - 2, h * s - 2 }')
    "$window_pixels" "$window" "$colour" "$px" "$py" "$pw" "$ph" 2>/dev/null || echo 0
  }
  # Waits (up to $1 s) until the rectangle shows the colour; prints the time
  # of the first screenshot that showed it and of the one before.
  until_shown() {
    local limit=$1 start before after
    shift
    start=$(now)
    before=$start
    while :; do
      after=$(now)
      [ "$(pixels "$@")" -gt 0 ] && { echo "$before $after"; return 0; }
      awk "BEGIN { exit !($after - $start > $limit) }" && return 1
      kill -0 "$pid" 2>/dev/null || return 1
      before=$after
      sleep 0.01
    done
  }

  # The start screen: its first instruction line (colour 7, row 15).
  until_shown 10 AAAAAA 80 240 400 16 >/dev/null || fail "$name: the start screen did not appear"
  sleep 0.5
  cpu0=$(cpu_of "$pid") || fail "$name: no /proc entry"
  sw0=$(switches_of "$pid")
  t0=$(now)
  xdotool key --window "$window" Return
  if [ -n "$toggles" ]; then
    for _ in $(seq 10); do
      sleep 0.5
      xdotool key --window "$window" F11
    done &
  fi
  # The motion ends with "２０秒" drawn in colour 9 below the figure.
  read -r before after < <(until_shown 60 5555FF 50 250 150 48) || fail "$name: no closing screen within 60 s"
  cpu1=$(cpu_of "$pid")
  sw1=$(switches_of "$pid")
  motion_wall="$(calc "$before - $t0")-$(calc "$after - $t0")"
  motion_cpu=$(calc "$cpu1 - $cpu0")
  motion_sw=$((sw1 - sw0))

  sleep 0.5
  xdotool key --window "$window" Return
  # The quit prompt: colour 7 at row 5 from column 40.
  until_shown 10 AAAAAA 320 80 272 16 >/dev/null || fail "$name: the quit prompt did not appear"
  sleep 0.3
  cpu2=$(cpu_of "$pid")
  sw2=$(switches_of "$pid")
  t2=$(now)
  sleep 10
  cpu3=$(cpu_of "$pid")
  sw3=$(switches_of "$pid")
  t3=$(now)
  prompt_cpu=$(calc "$cpu3 - $cpu2")
  prompt_sw=$((sw3 - sw2))
  prompt_wall=$(calc "$t3 - $t2")

  # The window may be gone before the key's release is sent.
  xdotool key --window "$window" 1 2>/dev/null
  for _ in $(seq 50); do
    running "$pid" || break
    sleep 0.1
  done
  running "$pid" && fail "$name did not end on 1 at the quit prompt: $(grep State /proc/$pid/status) $(cat "$work/$name.log")"
  wait "$pid"
  local status=$?
  pid=
  stop_x
  printf '%-16s %s, picture %.3f x; motion wall %s s, cpu %.3f s, %d voluntary switches;' \
    "$name" "${size:-1920x1080}" "$scale" "$motion_wall" "$motion_cpu" "$motion_sw"
  printf ' prompt %.1f s: cpu %.3f s, %d switches; exit %d\n' "$prompt_wall" "$prompt_cpu" "$prompt_sw" "$status"
}

# The median over five starts of the time from starting a program to its
# start screen on the X server (its first instruction row, scale 2: a
# 1280 x 800 screen, where both open at 2x).
first_frame() {
  local program=$1 times=() t0 p w
  start_x 1280x800
  for _ in 1 2 3 4 5; do
    t0=$(now)
    "$program" 2>/dev/null &
    p=$!
    w=
    while [ -z "$w" ]; do
      w=$(xdotool search --pid "$p" 2>/dev/null | tail -1)
      kill -0 "$p" 2>/dev/null || fail "$program ended before its window appeared"
    done
    while [ "$("$window_pixels" "$w" AAAAAA 160 480 800 32 2>/dev/null || echo 0)" = 0 ]; do
      awk "BEGIN { exit !($(now) - $t0 > 10) }" && fail "$program showed no start screen"
    done
    times+=("$(calc "$(now) - $t0")")
    kill "$p" 2>/dev/null
    wait "$p" 2>/dev/null
  done
  stop_x
  printf '%s\n' "${times[@]}" | sort -n | sed -n 3p
}

echo
echo "== time to the first frame (median of five starts)"
bare_first=$(first_frame "$bare")
lesson_first=$(first_frame "$lesson")
echo "bare ${bare_first} s, triangle-lesson ${lesson_first} s ($(awk -v a="$lesson_first" -v b="$bare_first" 'BEGIN { printf "%.2f", a / b }') x)"

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f x", a / b; else printf "(baseline 0)" }'; }
echo
echo "== a lesson run, driven by xdotool, and the bare baseline, the window as large as the screen: a whole"
echo "   scale (1280 x 800) and a fraction (1366 x 768)"
measure bare "$bare" "" 1280x800
wb_cpu=$motion_cpu wb_sw=$motion_sw wb_pcpu=$prompt_cpu
measure triangle-lesson "$lesson" "" 1280x800
wl_cpu=$motion_cpu wl_sw=$motion_sw wl_pcpu=$prompt_cpu
measure bare "$bare" "" 1366x768
fb_cpu=$motion_cpu fb_sw=$motion_sw
measure triangle-lesson "$lesson" "" 1366x768
fl_cpu=$motion_cpu fl_sw=$motion_sw
echo
echo "ratios, lesson / bare, whole: motion cpu $(ratio "$wl_cpu" "$wb_cpu")," \
  "switches $(ratio "$wl_sw" "$wb_sw"); prompt cpu $(ratio "$wl_pcpu" "$wb_pcpu")"
echo "ratios, lesson / bare, fraction: motion cpu $(ratio "$fl_cpu" "$fb_cpu"), switches $(ratio "$fl_sw" "$fb_sw")"
echo "the lesson's motion cpu, fraction / whole: $(ratio "$fl_cpu" "$wl_cpu")" \
  "(the bare program's: $(ratio "$fb_cpu" "$wb_cpu"))"

echo
echo "== ten fullscreen toggles during the motion (20 s without them)"
measure toggled "$lesson" toggles
