#!/usr/bin/env bash
# The whole program previewing the virtual 1080p30 MJPEG camera, beside ffplay showing the
# camera's own frames at the same rate; one after the other on this X display (run it under
# Xvfb). Prints the CPU cores each process used over the measured seconds (CPU time from
# /proc over wall time) and the ratio.
#   program_bench.sh BIN_DIR [seconds]       default 10 s
set -euo pipefail
bin=$1
seconds=${2:-10}
[ -n "${DISPLAY:-}" ] || { echo "program_bench.sh: no X display (run under xvfb-run)" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/oskora-program-bench-XXXXXX")
pid=
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill "$pid"; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# CPU ticks of a process and its reaped children so far.
ticks() { awk '{ print $14 + $15 + $16 + $17 }' "/proc/$1/stat"; }
# Starts "$@" in the background, lets it settle for $warmup s, then prints the cores it
# uses over $seconds s and stops it.
measure() {
  local warmup=$1; shift
  "$@" >"$work/out.log" 2>&1 &
  pid=$!
  sleep "$warmup"
  kill -0 "$pid" 2>/dev/null || { echo "program_bench.sh: $1 ended early" >&2; cat "$work/out.log" >&2; exit 1; }
  local t0 t1
  t0=$(ticks "$pid")
  sleep "$seconds"
  t1=$(ticks "$pid")
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  pid=
  awk -v a="$t0" -v b="$t1" -v hz="$(getconf CLK_TCK)" -v s="$seconds" 'BEGIN { printf "%.2f", (b - a) / hz / s }'
}

export OSKORA_VIRTUAL_CAMERAS=rv1126-2007
"$bin/zunds_bench" dump "$work/frames.mjpeg" 30

mkdir -p "$work/home"
ours=$(HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share \
  OSKORA_VIRTUAL_MICROPHONES=1 OSKORA_KEYBOARD_COMMAND=true QT_QPA_PLATFORM=xcb \
  measure 8 "$bin/Oskora")
anchor=$(measure 2 ffplay -hide_banner -loglevel error -an -loop 0 -f mjpeg -framerate 30 -i "$work/frames.mjpeg")
awk -v o="$ours" -v a="$anchor" -v s="$seconds" 'BEGIN {
  r = 0; if (a + 0 > 0) r = o / a
  printf "program preview 1920x1080 MJPEG 30 fps, %d s: Oskora %.2f cores, ffplay %.2f cores, ratio %.2f\n", s, o, a, r }'
