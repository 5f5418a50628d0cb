#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Measures the listening engine from outside: synthetic singers with known truth are sung
into files, lirvane-listen reports on them, and this script compares report and truth.

  bench/listening-figures.py BUILD_DIR [--quick]

Prints: notes right/total (sung as sung, octave right, cents within 5 of the truth for notes
of 250 ms or more), the median and largest cents error, gross frame errors (> 50 cents) among
voiced frames, frames with a pitch in stretches without voice, and the latency after a pitch
step (median, 95th percentile, largest).
"""
import json
import math
import os
import statistics
import subprocess
import sys
import tempfile

WINDOW_MS = 1536 / 44.1  # the tracker's analysis window


def run(args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


def key_of(hz):
    return 69 + 12 * math.log2(hz / 440.0)


def frame_figures(truth, track, delay):
    f0 = truth["f0"]
    voiced = gross = 0
    quiet_frames = quiet_pitched = 0
    quiet = truth["quiet"]
    for ms, hz, _ in track:
        lo = int(math.ceil(ms - WINDOW_MS))
        hi = int(ms)
        if lo < 0 or hi >= len(f0):
            continue
        span = f0[lo:hi + 1]
        # A frame counts as voiced when its whole window holds one voice without a step in
        # it: a window across a step holds two pitches, and neither is the truth.
        if all(v > 0 for v in span) and all(
                abs(1200 * math.log2(b / a)) <= 50 for a, b in zip(span, span[1:])):
            centre = int(round(ms - delay))
            ref = f0[centre]
            voiced += 1
            if hz <= 0 or abs(100 * (key_of(hz) - key_of(ref))) > 50:
                gross += 1
        elif any(a + 10 <= lo and hi <= b for a, b in quiet):
            quiet_frames += 1
            if hz > 0:
                quiet_pitched += 1
    return voiced, gross, quiet_frames, quiet_pitched


def note_figures(truth, report):
    right = total = 0
    errors = []
    wrong = []
    for t, r in zip(truth["notes"], report["notes"]):
        total += 1
        ok = t["sung"] == r["sung"]
        if ok and t["sung"]:
            ok = t["octave"] == r["octave"]
            err = r["cents"] - t["cents"]
            if ok and r["end_ms"] - r["start_ms"] >= 250:
                errors.append(abs(err))
                ok = abs(err) <= 5
        if ok:
            right += 1
        else:
            wrong.append((t, r))
    return right, total, errors, wrong


def latency_figures(truth, track):
    steps = truth["steps"]
    out = []
    for i in range(1, len(steps)):
        at, key = steps[i]
        end = steps[i + 1][0] if i + 1 < len(steps) else float("inf")
        frames = [f for f in track if at <= f[0] < end + 100]
        near = [f[1] > 0 and abs(100 * (key_of(f[1]) - key)) <= 50 for f in frames]
        for j in range(len(frames) - 2):
            if near[j] and near[j + 1] and near[j + 2]:
                out.append(frames[j][0] - at)
                break
        else:
            out.append(float("inf"))
    return out


def percentile(values, p):
    s = sorted(values)
    return s[min(len(s) - 1, int(math.ceil(p / 100 * len(s))) - 1)]


def main():
    build = sys.argv[1]
    quick = "--quick" in sys.argv
    singer = os.path.join(build, "bin", "synthetic-singer")
    listen = os.path.join(build, "bin", "lirvane-listen")
    cases = []
    seeds = range(1, 4 if quick else 9)
    for seed in seeds:
        for rate, channels, fmt in ((22050, 1, "pcm16"), (44100, 2, "pcm24"), (48000, 1, "float"),
                                    (44100, 1, "pcm16"), (48000, 2, "pcm16")):
            cases.append((seed, rate, channels, fmt))
    all_errors = []
    right = total = 0
    voiced = gross = quiet_frames = quiet_pitched = 0
    latencies = []
    wrong_all = []
    with tempfile.TemporaryDirectory() as tmp:
        for seed, rate, channels, fmt in cases:
            base = os.path.join(tmp, "m%d-%d-%d" % (seed, rate, channels))
            run([singer, "melody", "--seed", str(seed * 100 + rate % 97), "--rate", str(rate),
                 "--channels", str(channels), "--format", fmt, "--seconds",
                 "20" if quick else "40", base])
            truth = json.load(open(base + ".truth.json"))
            report = json.loads(run([listen, "--json", "--track", base + ".txt", base + ".wav"]))
            r, t, errs, wrong = note_figures(truth, report)
            right += r
            total += t
            all_errors += errs
            wrong_all += [(seed, rate, channels, w) for w in wrong]
            v, g, qf, qp = frame_figures(truth, report["track"], DELAY)
            voiced += v
            gross += g
            quiet_frames += qf
            quiet_pitched += qp
        for seed in seeds:
            for rate in (22050, 44100, 48000):
                base = os.path.join(tmp, "s%d-%d" % (seed, rate))
                run([singer, "steps", "--seed", str(seed * 7 + rate % 89), "--rate", str(rate),
                     "--seconds", "20" if quick else "40", base])
                truth = json.load(open(base + ".truth.json"))
                report = json.loads(run([listen, "--json", "--track", base + ".txt",
                                         base + ".wav"]))
                latencies += latency_figures(truth, report["track"])
                r, t, errs, wrong = note_figures(truth, report)
                right += r
                total += t
                all_errors += errs
                wrong_all += [(seed, rate, 1, w) for w in wrong]
                v, g, qf, qp = frame_figures(truth, report["track"], DELAY)
                voiced += v
                gross += g
    print("recordings: %d melodies, %d step recordings" % (len(cases), len(seeds) * 3))
    print("notes right: %d / %d" % (right, total))
    if all_errors:
        print("cents error (notes >= 250 ms): median %.2f, max %.2f" %
              (statistics.median(all_errors), max(all_errors)))
    print("gross frame errors: %d / %d voiced frames (%.3f %%)" %
          (gross, voiced, 100.0 * gross / max(1, voiced)))
    print("frames with a pitch where no voice is: %d / %d" % (quiet_pitched, quiet_frames))
    finite = [l for l in latencies if l != float("inf")]
    print("step latency: %d steps, %d never settled; median %.1f ms, p95 %.1f ms, max %.1f ms" %
          (len(latencies), len(latencies) - len(finite), statistics.median(finite),
           percentile(finite, 95), max(finite)))
    for seed, rate, channels, (t, r) in wrong_all[:15]:
        print("  wrong: seed %d rate %d ch %d truth %s report %s" % (seed, rate, channels,
              json.dumps({k: t[k] for k in ("key", "start_ms", "sung", "cents", "octave")}),
              json.dumps({k: r[k] for k in ("sung", "cents", "octave", "voiced")})))


# How far a frame's time lies behind the sound it describes (PitchTracker::AnalysisDelayMs).
DELAY = (1536 / 4 + 200 + 256) / 44.1

if __name__ == "__main__":
    main()
