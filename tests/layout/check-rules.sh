#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The layout's rules, checked:
#   check-rules.sh libraries link-closures.txt   what each trainer library links (CMake's graph)
#   check-rules.sh programs TONVALE LIRVANE       what each program's executable loads (ldd)
#   check-rules.sh lazy ARCHIVE LIBRARY...        each function a lazy_* archive defines is one
#                                                 its library defines, under the same name
set -euo pipefail

failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

# forbid LIBRARY REGEX WHY: the library's closure holds no target matching REGEX.
forbid() {
  local lib="$1" pattern="$2" why="$3" deps hit
  deps=$(awk -v lib="$lib:" '$1 == lib { $1 = ""; print }' "$closures")
  if ! grep -q "^$lib:" "$closures"; then fail "$lib: not in $closures"; return; fi
  hit=$(tr ' ' '\n' <<<"$deps" | grep -E "$pattern" | tr '\n' ' ' || true)
  if [ -n "$hit" ]; then fail "$lib links $hit($why)"; else echo "ok: $lib ($why)"; fi
}

# loads PROGRAM REGEX WHY: the program's executable loads no shared library matching REGEX.
avoid() {
  local program="$1" pattern="$2" why="$3" hit
  if [ ! -x "$program" ]; then fail "$program: not built"; return; fi
  hit=$(ldd "$program" | awk '{print $1}' | grep -E "$pattern" | tr '\n' ' ' || true)
  if [ -n "$hit" ]; then
    fail "$(basename "$program") loads $hit($why)"
  else
    echo "ok: $(basename "$program") ($why; $(ldd "$program" | wc -l) shared objects)"
  fi
}

case "${1:-}" in
  libraries)
    closures="$2"
    forbid listening '^Qt6?::|^platform' "signal processing only: no Qt, no platform"
    forbid journal '^Qt6?::|^platform|^(practice|live|app|listening)$' \
      "the journal's storage: SQLite only, no Qt, no platform, nothing of the trainer"
    for lib in notation playback midi scorefile import practice; do
      forbid "$lib" '^Qt6?::(Widgets|Gui)$' "no widgets"
    done
    forbid notation '^Qt6?::|^platform' "pure C++"
    forbid playback '^Qt6?::|^platform' "pure C++"
    forbid scorefile '^Qt6?::|^platform' "pure C++"
    forbid midi '^Qt6?::' "no Qt"
    ;;
  programs)
    avoid "$2" 'fluidsynth|aubio|speexdsp|rtmidi|jack' \
      "the tone lab needs only the wave output"
    # The sound and MIDI libraries are opened at their first use, after the window shows: the
    # loader must not map them (nor what they pull in) before main.
    for program in "$2" "$3"; do
      avoid "$program" '^lib(fluidsynth|SDL2|pulse|rtmidi|jack|asound|db)[-.]' \
        "the sound and MIDI libraries load at their first use"
    done
    avoid "$3" 'libaubio|libav(codec|format|util)|libswresample' \
      "the trainer's pitch code is linked in, without aubio's sound-file readers"
    ;;
  lazy)
    shift
    while [ $# -ge 2 ]; do
      archive="$1" library="$2"
      shift 2
      ours=$(nm -g --defined-only "$archive" | awk 'NF == 3 && $2 == "T" { print $3 }' | sort -u)
      theirs=$(nm -D --defined-only "$library" | awk '{ print $NF }' | sed 's/@.*//' | sort -u)
      missing=$(comm -23 <(echo "$ours") <(echo "$theirs") | tr '\n' ' ')
      if [ -z "$ours" ]; then
        fail "$(basename "$archive") defines no function"
      elif [ -n "$missing" ]; then
        fail "$(basename "$archive") defines what $(basename "$library") does not: $missing"
      else
        echo "ok: $(basename "$archive") ($(wc -l <<<"$ours") functions of $(basename "$library"))"
      fi
    done
    ;;
  *)
    echo "usage: $0 libraries FILE | programs TONVALE LIRVANE | lazy ARCHIVE LIBRARY..." >&2
    exit 2
    ;;
esac
exit "$failed"
