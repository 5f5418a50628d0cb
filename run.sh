#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Build and start one of the kit's programs: ./run.sh lirvane | ./run.sh tonvale
set -euo pipefail
cd "$(dirname "$0")"
source ./deps.sh

prog="${1:-}"
case "$prog" in
  lirvane|tonvale) ;;
  *) echo "usage: ./run.sh lirvane|tonvale" >&2; exit 2 ;;
esac
shift

kit_install "${KIT_PACKAGES[@]}"
if [ ! -f build/build.ninja ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build build --target "$prog"

exe="build/bin/$prog"
if [ ! -x "$exe" ]; then
  echo "$prog is not built yet in this version of the kit." >&2
  exit 1
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found (DISPLAY and WAYLAND_DISPLAY are not set)."
  if command -v xvfb-run >/dev/null 2>&1 || kit_install xvfb xauth; then
    echo "Starting $prog on a virtual display (Xvfb): it runs, but its window cannot be seen here."
    echo "Start it from a desktop session to see it. Close it with Ctrl+C."
    exec xvfb-run -a -s "-screen 0 1280x1024x24" "$exe" "$@"
  fi
  echo "Starting $prog offscreen (QT_QPA_PLATFORM=offscreen): the window is not visible." >&2
  export QT_QPA_PLATFORM=offscreen
fi
exec "$exe" "$@"
