#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Start-up time of Lirvane: from starting the process to its window being shown
# on the display, with the built-in synthesizer open (the window is shown only
# after the start-up has opened MIDI device 0, soundfont loaded).
#
#   bench/lirvane-startup.sh [path/to/lirvane] [runs]
#
# Runs on a virtual display (Xvfb) when there is no display. On a machine without
# a sound card SDL's dummy output stands in, so the synthesizer still opens.
set -euo pipefail
exe="${1:-build/bin/lirvane}"
runs="${2:-10}"
exe="$(realpath "$exe")"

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
  # Milliseconds until a viewable window with the trainer's caption exists.
  local start now pid
  start=$(date +%s%N)
  "$exe" >"$work/out.log" 2>&1 &
  pid=$!
  while :; do
    if xwininfo -root -tree 2>/dev/null | grep -q '教歌软件'; then
      local id
      id=$(xwininfo -root -tree | grep '教歌软件' | head -1 | awk '{print $1}')
      if xwininfo -id "$id" 2>/dev/null | grep -q 'IsViewable'; then break; fi
    fi
    if ! kill -0 "$pid" 2>/dev/null; then echo "lirvane ended before showing its window:" >&2; cat "$work/out.log" >&2; exit 1; fi
  done
  now=$(date +%s%N)
  kill "$pid"; wait "$pid" 2>/dev/null || true
  echo $(( (now - start) / 1000000 ))
}

results=()
for ((i = 0; i < runs; i++)); do results+=("$(shown_ms)"); done
sorted=($(printf '%s\n' "${results[@]}" | sort -n))
n=${#sorted[@]}
echo "lirvane start-up to window shown, synthesizer open: ${runs} runs"
echo "  each (ms): ${results[*]}"
echo "  min ${sorted[0]} ms, median ${sorted[$((n / 2))]} ms, max ${sorted[$((n - 1))]} ms"
