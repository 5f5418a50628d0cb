#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# CPU that the programs and a PulseAudio server spend while nothing plays: each
# program is started offscreen against a server of the script's own (null sink);
# from `settle` seconds after the start (0: at once) for `seconds` seconds the
# processor time of the program and of the server is read.
# The programs run one after another, each with a fresh server; the bare Qt
# dialog (startup_baseline) is the reference.
#
#   bench/idle-cpu.sh [bin folder] [seconds] [settle]     (bin folder: build/bin)
set -euo pipefail
bin="$(realpath "${1:-build/bin}")"
seconds="${2:-20}"
settle="${3:-0}"
tick=$(getconf CLK_TCK)

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

work="$(mktemp -d)"
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

start_server() {
  rm -rf "$work/rt"; mkdir -p "$work/rt"
  XDG_RUNTIME_DIR="$work/rt" HOME="$work/rt" pulseaudio -n --daemonize=no --exit-idle-time=-1 \
    --use-pid-file=false -F /dev/null --load="module-null-sink sink_name=idle_sink" \
    --load="module-native-protocol-unix auth-anonymous=1 socket=$work/rt/native" \
    >"$work/server.log" 2>&1 &
  server_pid=$!
  export PULSE_SERVER="unix:$work/rt/native"
  for _ in $(seq 100); do pactl info >/dev/null 2>&1 && return 0; sleep 0.1; done
  echo "the PulseAudio server did not start:" >&2; cat "$work/server.log" >&2; exit 1
}

measure() {
  local name="$1" program="$2"
  start_server
  local s0 p0 pid
  s0=$(cpu_ticks "$server_pid")
  (cd "$work" && QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=pulseaudio exec "$program") \
    >"$work/$name.log" 2>&1 &
  pid=$!
  sleep 0.2
  sleep "$settle"
  s0=$(cpu_ticks "$server_pid")
  p0=$(cpu_ticks "$pid")
  sleep "$seconds"
  local p1 s1 streams
  p1=$(cpu_ticks "$pid"); s1=$(cpu_ticks "$server_pid")
  streams=$(pactl list short sink-inputs | wc -l)
  kill "$pid"; wait "$pid" 2>/dev/null || true
  kill "$server_pid"; wait "$server_pid" 2>/dev/null || true; server_pid=""
  awk -v n="$name" -v p=$((p1 - p0)) -v s=$((s1 - s0)) -v t="$tick" -v d="$seconds" -v st="$streams" \
    'BEGIN {printf "  %-9s program %5.2f %% of a core   server %5.2f %%   streams open at the end: %d\n", n, 100 * p / t / d, 100 * s / t / d, st}'
}

echo "idle CPU over ${seconds} s from ${settle} s after start, nothing playing (load: $(cut -d' ' -f1-3 /proc/loadavg))"
measure baseline "$bin/startup_baseline"
measure lirvane "$bin/lirvane"
[ -x "$bin/tonvale" ] && measure tonvale "$bin/tonvale"
[ -n "${BEFORE_LIRVANE:-}" ] && measure "before" "$BEFORE_LIRVANE"
exit 0
