#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The live pitch view's pictures and figures:
#   - screen pictures during a practice cycle on a 1366x768 virtual display (Xvfb);
#   - note-on lateness, CPU share, paint time and voice to pixel (offscreen, fakes for MIDI);
#   - the view alone in virtual time: processor time per paint (the same frames on any load;
#     for instructions run it under valgrind --tool=callgrind --collect-atstart=no
#     --toggle-collect='lirvane::PitchCanvas::paintEvent(QPaintEvent*)');
#   - the sound's own note-on lateness through the built-in synthesizer (SDL's disk output), and
#     the process's CPU share there with listening off and on (the echo canceller runs).
# Run it on an optimised build; the machine's load is printed with the figures.
#
#   bench/listening-view.sh [build folder] [output folder for the pictures]
set -euo pipefail
build="$(realpath "${1:-build}")"
out="$(realpath -m "${2:-listening-view-shots}")"
mkdir -p "$out"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config"  # the settings of these runs, not the user's
export ASAN_OPTIONS="detect_leaks=0"
cd "$work"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1366x768x24" "$build/bin/listening_view" shots "$out"
QT_QPA_PLATFORM=offscreen "$build/bin/listening_view" figures
QT_QPA_PLATFORM=offscreen "$build/bin/listening_view" frames
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/out.raw" QT_QPA_PLATFORM=offscreen \
  "$build/bin/listening_view" onsets
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
ls -1 "$out"
