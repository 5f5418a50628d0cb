#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The soundfont figures: each load in a process of its own, dynamic sample loading
# and whole in turn, then the window's longest timer gap while the settings load the
# file on their worker thread and, for comparison, on the window's thread.
#
#   bench/soundfont-load.sh [build folder] [soundfont] [rounds]
set -euo pipefail
build="${1:-build}"
file="${2:-/usr/share/sounds/sf2/FluidR3_GM.sf2}"
rounds="${3:-3}"
bench="$(realpath "$build")/bin/soundfont_load_bench"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config"  # the settings these runs save, not the user's
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
export ASAN_OPTIONS="detect_leaks=0"
echo "file: $file ($(du -h "$file" | cut -f1)), $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
cat "$file" > /dev/null  # in the page cache for every round alike
for round in $(seq "$rounds"); do
  for mode in dynamic whole; do "$bench" load "$mode" "$file"; done
done
for round in $(seq "$rounds"); do
  for mode in dynamic whole; do
    for how in window blocking; do "$bench" "$how" "$mode" "$file"; done
  done
done
echo "load average afterwards $(cut -d' ' -f1-3 /proc/loadavg)"
