#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A real long run, not part of the tests: the trainer's window repeats the built-in exercises
# ("反复演奏") on the built-in synthesizer for the given minutes (default 10) and prints, every
# minute, the resident size and how late the note-ons went out against their schedule.
#
#   bench/long-run.sh [minutes] [build folder]      (default: 10, build-longrun, a Release build)
#
# Without a display the window is offscreen; without a sound card SDL's disk output stands in
# (written to /dev/null, paced in real time), so the synthesizer really renders every note.
set -euo pipefail
cd "$(dirname "$0")/.."
minutes="${1:-10}"
build="${2:-build-longrun}"

if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKIT_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target long_run -j2

export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
if [ ! -e /dev/snd ] && [ -z "${SDL_AUDIODRIVER:-}" ]; then
  export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null
fi
exec "$build/bin/long_run" "$minutes"
