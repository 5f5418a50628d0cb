#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# How fast lirvane-listen reads a recording, and how much memory it takes.
#
#   bench/listening-speed.sh [BUILD_DIR] [--two-hours]
#
# Sings two 3-minute recordings with the synthetic singer (44100 Hz mono and 48000 Hz stereo,
# the second one resampled on the way), runs lirvane-listen on each five times (plain report,
# and --json --track) and prints the median wall and processor time against the recording's
# length. With --two-hours it also reads a two-hour tone (made with sox) and compares the peak
# memory with the 3-minute run's: streaming keeps it flat.
set -euo pipefail
build="${1:-build}"
[ "${1:-}" = "--two-hours" ] && build=build
two_hours=0
for a in "$@"; do [ "$a" = "--two-hours" ] && two_hours=1; done
cmake --build "$build" --target lirvane-listen synthetic-singer >/dev/null
bin="$build/bin"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

median() { sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

measure() {  # name, seconds of audio, arguments...
  local name="$1" seconds="$2"
  shift 2
  local walls=() users=() rss=0 w u m
  for _ in 1 2 3 4 5; do
    read -r w u m < <( { /usr/bin/time -f "%e %U %M" "$bin/lirvane-listen" "$@" >/dev/null; } 2>&1 | tail -1)
    walls+=("$w"); users+=("$u"); rss="$m"
  done
  w="$(printf '%s\n' "${walls[@]}" | median)"
  u="$(printf '%s\n' "${users[@]}" | median)"
  awk -v n="$name" -v s="$seconds" -v w="$w" -v u="$u" -v m="$rss" 'BEGIN {
    printf "%-34s %7.1f s of audio: wall %6.2f s (%5.0fx real time), processor %6.2f s (%5.0fx), peak memory %d KB\n",
      n, s, w, s / (w > 0 ? w : 0.001), u, s / (u > 0 ? u : 0.001), m }'
}

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
"$bin/synthetic-singer" melody --seed 5 --rate 44100 --seconds 180 "$tmp/m44" >/dev/null
"$bin/synthetic-singer" melody --seed 6 --rate 48000 --channels 2 --seconds 180 "$tmp/m48" >/dev/null
len44="$(soxi -D "$tmp/m44.wav" 2>/dev/null || echo 180)"
len48="$(soxi -D "$tmp/m48.wav" 2>/dev/null || echo 180)"
measure "44100 Hz mono, report" "$len44" "$tmp/m44.txt" "$tmp/m44.wav"
measure "44100 Hz mono, --json --track" "$len44" --json --track "$tmp/m44.txt" "$tmp/m44.wav"
measure "48000 Hz stereo, report" "$len48" "$tmp/m48.txt" "$tmp/m48.wav"
measure "48000 Hz stereo, --json --track" "$len48" --json --track "$tmp/m48.txt" "$tmp/m48.wav"
if [ "$two_hours" = 1 ]; then
  sox -n -r 44100 -c 1 -b 16 "$tmp/long.wav" synth 7200 sine 220 vol 0.3
  /usr/bin/time -f "two hours, --json --track: wall %e s, processor %U s, peak memory %M KB" \
    "$bin/lirvane-listen" --json --track "$tmp/m44.txt" "$tmp/long.wav" >/dev/null
fi
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
