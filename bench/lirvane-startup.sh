#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Start-up time of Lirvane and Tonvale against a bare Qt dialog: from starting the
# process to its window being shown on the display, measured by the same method
# in the same run, the three programs taking turns. Lirvane's window shows first:
# its MIDI device 0 (the built-in synthesizer, soundfont loaded) opens once the
# window has been painted.
#
#   bench/lirvane-startup.sh [path/to/lirvane] [runs]
#
# The baseline (startup_baseline) and tonvale are taken from lirvane's folder.
# Runs on a virtual display (Xvfb) when there is no display. On a machine without
# a sound card SDL's dummy output stands in, so the synthesizer still opens.
set -euo pipefail
exe="${1:-build/bin/lirvane}"
runs="${2:-10}"
exe="$(realpath "$exe")"
bin="$(dirname "$exe")"

if [ -z "${LIRVANE_STARTUP_INNER:-}" ]; then
  if [ -z "${DISPLAY:-}" ]; then
    exec env LIRVANE_STARTUP_INNER=1 xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$exe" "$runs"
  fi
  export LIRVANE_STARTUP_INNER=1
fi
if [ ! -e /dev/snd ] && [ -z "${SDL_AUDIODRIVER:-}" ]; then export SDL_AUDIODRIVER=dummy; fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"  # the trace files of the start-up compile land here

shown_ms() {
  # Milliseconds until a viewable window with the given caption exists. Where window_shown is
  # built beside the programs (it needs libxcb) it waits on the display's own events and reads
  # the time to 0.1 ms; else the display is looked at every few milliseconds, which costs a
  # core some time and reads the time only to the next look (8-10 ms apart).
  local program="$1" caption="$2" start now pid
  if [ -x "$bin/window_shown" ]; then
    local line
    if ! line=$("$bin/window_shown" "$caption" "$program" 2>"$work/out.log"); then
      echo "$program ended before showing its window:" >&2; cat "$work/out.log" >&2; exit 1
    fi
    echo "${line#* }" >"$work/mapped"
    echo "${line%% *}"
    return
  fi
  start=$(date +%s%N)
  "$program" >"$work/out.log" 2>&1 &
  pid=$!
  while :; do
    if xwininfo -root -tree 2>/dev/null | grep -q "$caption"; then
      local id
      id=$(xwininfo -root -tree | grep "$caption" | head -1 | awk '{print $1}')
      if xwininfo -id "$id" 2>/dev/null | grep -q 'IsViewable'; then break; fi
    fi
    if ! kill -0 "$pid" 2>/dev/null; then echo "$program ended before showing its window:" >&2; cat "$work/out.log" >&2; exit 1; fi
    # Looking costs a few milliseconds of a core: pause between looks, so that the program
    # starting has the machine's cores to itself.
    sleep 0.005
  done
  now=$(date +%s%N)
  # The shared objects the program has mapped by now (each file once).
  grep -oE '/[^ ]+\.so[.0-9]*$' "/proc/$pid/maps" 2>/dev/null | sort -u | wc -l >"$work/mapped"
  kill "$pid"; wait "$pid" 2>/dev/null || true
  echo $(( (now - start) / 1000000 ))
}

median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

names=(baseline lirvane)
programs=("$bin/startup_baseline" "$exe")
captions=("空白对话框" "教歌软件")
if [ -x "$bin/tonvale" ]; then
  names+=(tonvale); programs+=("$bin/tonvale"); captions+=("乐音试验程序")
fi
declare -A results mapped
for ((i = 0; i < runs; i++)); do
  for k in "${!names[@]}"; do
    results[${names[$k]}]+="$(shown_ms "${programs[$k]}" "${captions[$k]}") "
    mapped[${names[$k]}]=$(cat "$work/mapped")
  done
done

echo "start-up to window shown, ${runs} runs each, taking turns (load: $(cut -d' ' -f1-3 /proc/loadavg))"
base=$(median ${results[baseline]})
for name in "${names[@]}"; do
  # shellcheck disable=SC2086
  m=$(median ${results[$name]})
  sorted=($(printf '%s\n' ${results[$name]} | sort -n))
  ratio=$(awk -v a="$m" -v b="$base" 'BEGIN {printf "%.2f", a / b}')
  printf '  %-9s median %6.1f ms (min %s, max %s)  %s x baseline  %3d shared objects   each: %s\n' \
    "$name" "$m" "${sorted[0]}" "${sorted[-1]}" "$ratio" "${mapped[$name]}" "${results[$name]}"
done
