#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The practice journal's figures on an optimised build (offscreen, fakes for MIDI and the
# microphone); the machine's load is printed with them.
#
#   bench/journal.sh [build folder]
set -euo pipefail
build="$(realpath "${1:-build}")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=0"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
"$build/bin/journal_figures" lateness "$work"
"$build/bin/journal_figures" size "$work"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
