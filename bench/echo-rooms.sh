#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The echo cancellers side by side: the trainer's (the room's response from the calibration),
# speexdsp's adaptive one and WebRTC's audio processing.
#   - the room grid (bench_echo_rooms): notes right with the voice over the piano's bleed, share
#     reported not sung with only the piano, each canceller's processor share offline and live;
#   - the same grid with the bleed 60 dB down: what the cancellers do to a voice that sings
#     the piano's own notes when there is next to no echo to take out;
#   - the grid with the voice on another melody than the piano plays (the control);
#   - instructions per second of audio of each canceller alone (callgrind), which the machine's
#     load does not change.
#
#   bench/echo-rooms.sh [BUILD_DIR] [extra bench_echo_rooms arguments...]
#
# BUILD_DIR (default build-release) gets a Release build of the benchmark. The benchmark's own
# needs (WebRTC's audio processing, valgrind) are installed when missing; the kit uses neither.
set -euo pipefail
cd "$(dirname "$0")/.."
source ./deps.sh
build="${1:-build-release}"
shift || true

kit_install "${KIT_PACKAGES[@]}" libwebrtc-audio-processing-dev valgrind
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKIT_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target bench_echo_rooms >/dev/null
bench="$(realpath "$build/bin/bench_echo_rooms")"
# speexdsp and WebRTC both write warnings of their own on standard error.
quiet() { grep -v -e '^warning: ' >&2 || true; }

echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "## The room grid"
"$bench" "$@" 2> >(quiet)
echo
echo "## The bleed 60 dB down"
"$bench" --levels -60 --live 0 "$@" 2> >(quiet)
echo
echo "## The voice on another melody than the piano plays (the control)"
"$bench" --other-tune --live 0 "$@" 2> >(quiet)
echo
echo "## Each canceller alone over the same 20 s of one cell: processor time, then instructions (callgrind)"
out="$(mktemp)"
trap 'rm -f "$out"' EXIT
native="$("$bench" --cost 20 2> >(quiet))"
echo "$native"
seconds=$(awk '/^speexdsp:/ {print $2; exit}' <<<"$native")
valgrind -q --tool=callgrind --callgrind-out-file="$out" --toggle-collect='*RunCanceller*' \
  "$bench" --cost 20 >/dev/null 2> >(quiet)
callgrind_annotate --inclusive=yes "$out" 2>/dev/null |
  awk -v s="$seconds" '{ gsub(/,/, "", $1) }
                       /RunCanceller<RoomEchoCanceller>/ { printf "room model: %s instructions, %.1f M per second of audio\n", $1, $1 / s / 1e6 }
                       /RunCanceller<EchoCanceller>/ { printf "speexdsp: %s instructions, %.1f M per second of audio\n", $1, $1 / s / 1e6 }
                       /RunCanceller<WebRtcEchoCanceller>/ { printf "WebRTC: %s instructions, %.1f M per second of audio\n", $1, $1 / s / 1e6 }'
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
