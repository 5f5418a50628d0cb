#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Screen pictures of both windows, their About boxes and the trainer's save
# dialog on virtual displays of common sizes, at normal and high density.
#
#   bench/window-shots.sh [build folder] [output folder]
set -euo pipefail
build="${1:-build}"
out="${2:-window-shots}"
shots="$(realpath "$build")/bin/window_shots"
mkdir -p "$out"
export ASAN_OPTIONS="detect_leaks=0"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config"  # the settings of these runs, not the user's
export XDG_DATA_HOME="$work/data"      # and their practice journal

# name  screen  scale factor
while read -r name screen scale; do
  for what in trainer tonelab save-dialog open-dialog settings settings-loading trainer-about \
              tonelab-about save-prompt save-dialog-detail listening-no-microphone \
              listening-numbered listening-letters range-test-singing range-test-result \
              listening-transposed; do
    (cd "$work" && QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR="$scale" \
      xvfb-run -a -s "-screen 0 ${screen}x24" "$shots" "$what" "$(realpath "$out")/$what-$name.png")
  done
done <<'LIST'
1280x720 1280x720 1
1366x768 1366x768 1
1280x720-x1.5 1920x1080 1.5
1366x768-x2 2732x1536 2
LIST
ls -1 "$out"
