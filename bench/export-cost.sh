#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Whole-process cost of the command-line tools against programs that do similar work, measured
# side by side in one run with hyperfine:
#   - lirvane-export on a large score (just under 30000 bytes) vs abc2midi on the same music
#     written in ABC (bench/export-cost/score-to-abc.py converts the compiled score);
#   - lirvane-export on a one-note score vs an empty C++ program;
#   - tonvale-render (four WAV files of a waveform) vs sox writing one second of a tone.
#
#   [WORK_DIR=folder] bench/export-cost.sh [BUILD_DIR] [RUNS]
#
# BUILD_DIR (default build-release) gets a Release build of the two tools. The benchmark's own
# needs (abcmidi, hyperfine, sox) are installed when missing; the kit itself needs none of them.
set -euo pipefail
cd "$(dirname "$0")/.."
source ./deps.sh
build="${1:-build-release}"
runs="${2:-40}"

kit_install "${KIT_PACKAGES[@]}" abcmidi hyperfine sox python3
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKIT_TESTS=OFF -DKIT_BENCH=OFF >/dev/null
fi
cmake --build "$build" --target lirvane-export tonvale-render >/dev/null
export_tool="$(realpath "$build/bin/lirvane-export")"
render_tool="$(realpath "$build/bin/tonvale-render")"
here="$(realpath bench/export-cost)"

# On tmpfs by default: there the safe save's fsync costs nothing, so the figures compare the
# programs' own work. WORK_DIR=<folder on disk> measures what a real disk's flush adds.
work="$(mktemp -d -p "${WORK_DIR:-/dev/shm}")"
trap 'rm -rf "$work"' EXIT
cd "$work"
python3 "$here/make-score.py" big.txt
printf '1,1' > one.txt
"$export_tool" --json big.txt | python3 "$here/score-to-abc.py" > big.abc
printf 'int main() {}\n' > empty.cpp
g++ -O2 empty.cpp -o empty
printf '0 1 0.5 0.8 -0.3 -1 -0.2' > shape.txt
notes=$("$export_tool" --json big.txt | python3 -c 'import json,sys; print(sum(1 for k,_ in json.load(sys.stdin)["events"] if k > 0))')
echo "Large score: $(wc -c < big.txt) bytes, $notes notes; folder: $(df --output=fstype . | tail -1); load: $(cut -d' ' -f1-3 /proc/loadavg)"

hyperfine -N --warmup 5 --runs "$runs" --export-json times.json \
  -n "lirvane-export large" "$export_tool big.txt big.mid" \
  -n "abc2midi large" "abc2midi big.abc -o big-abc.mid -silent" \
  -n "lirvane-export one note" "$export_tool one.txt one.mid" \
  -n "empty C++ program" "./empty" \
  -n "tonvale-render" "$render_tool shape.txt sounds" \
  -n "sox one-second tone" "sox -n -r 44100 -b 16 -c 1 tone.wav synth 1 sine 261.6" >/dev/null

python3 - <<'PY'
import json, statistics
r = {x["command"]: x for x in json.load(open("times.json"))["results"]}
wall = {k: statistics.median(v["times"]) * 1000 for k, v in r.items()}
# CPU time (user + system, mean over the runs) holds up better than wall time on a busy machine.
cpu = {k: (v["user"] + v["system"]) * 1000 for k, v in r.items()}
for k in r:
    print(f"{k:26s} wall median {wall[k]:7.2f} ms (min {min(r[k]['times']) * 1000:6.2f})   cpu {cpu[k]:6.2f} ms")
def ratio(a, b, goal):
    g = f"   goal <= {goal}" if goal else ""
    print(f"{a} / {b}: wall {wall[a] / wall[b]:.2f}, cpu {cpu[a] / cpu[b]:.2f}{g}")
ratio("lirvane-export large", "abc2midi large", 0.6)
ratio("lirvane-export one note", "empty C++ program", 1.5)
ratio("tonvale-render", "sox one-second tone", None)
PY
