#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Measures the listening engine from outside: synthetic singers with known truth are sung
into files, lirvane-listen reports on them, and this script compares report and truth.

  bench/listening-figures.py BUILD_DIR [--quick] [--listen LIRVANE_LISTEN]

--listen reads the same recordings with another lirvane-listen (main's, say), for a before and
after side by side. Prints, for the melodies and step recordings together as before and then
for each kind of singer as one row of a table: notes right/total (sung as sung, octave right, cents within 5 of the truth for notes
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


class Row:
    def __init__(self, name):
        self.name = name
        self.recordings = 0
        self.right = self.total = 0
        self.errors = []
        self.voiced = self.gross = self.quiet_frames = self.quiet_pitched = 0
        self.latencies = []
        self.wrong = []
        self.phrases = self.phrases_right = 0
        self.onset_errors = []
        self.onsets_found = self.onsets_wanted = 0

    def add(self, truth, report, where):
        self.recordings += 1
        r, t, errs, wrong = note_figures(truth, report)
        self.right += r
        self.total += t
        self.errors += errs
        self.wrong += [(where, w) for w in wrong]
        v, g, qf, qp = frame_figures(truth, report["track"], DELAY)
        self.voiced += v
        self.gross += g
        self.quiet_frames += qf
        self.quiet_pitched += qp
        p, pr = phrase_figures(truth, report)
        self.phrases += p
        self.phrases_right += pr
        for t, r in zip(truth["notes"], report["notes"]):
            if not t["sung"] or "onset_ms" not in r:
                continue
            self.onsets_wanted += 1
            if r["onset_ms"] is not None:
                self.onsets_found += 1
                self.onset_errors.append(abs(r["onset_ms"] - (t["sung_from_ms"] - t["start_ms"])))

    def line(self):
        cents = ("%.2f / %.2f" % (statistics.median(self.errors), max(self.errors))
                 if self.errors else "-")
        finite = [l for l in self.latencies if l != float("inf")]
        latency = ("%.1f / %.1f / %.1f (%d unsettled)" % (
            statistics.median(finite), percentile(finite, 95), max(finite),
            len(self.latencies) - len(finite)) if finite else "-")
        onsets = ("%d / %d, error %.0f / %.0f ms" % (
            self.onsets_found, self.onsets_wanted, statistics.median(self.onset_errors),
            percentile(self.onset_errors, 95)) if self.onset_errors else "-")
        return "| %s | %d | %d / %d | %d / %d | %s | %.3f %% | %d / %d | %s | %s |" % (
            self.name, self.recordings, self.right, self.total, self.phrases_right, self.phrases,
            cents, 100.0 * self.gross / max(1, self.voiced), self.quiet_pitched,
            self.quiet_frames, latency, onsets)


def phrase_figures(truth, report):
    """Phrases whose score is the truth's (within 0.5): the share of note time sung within
    50 cents, each note with its written length."""
    total = {}
    in_tune = {}
    for t, r in zip(truth["notes"], report["notes"]):
        p = r["phrase"]
        length = t["end_ms"] - t["start_ms"]
        total[p] = total.get(p, 0) + length
        if t["sung"] and abs(t["cents"]) <= 50:
            in_tune[p] = in_tune.get(p, 0) + length
    right = 0
    for p, phrase in enumerate(report["phrases"]):
        want = 100.0 * in_tune.get(p, 0) / total[p] if total.get(p) else 100.0
        if abs(phrase["score"] - want) <= 0.5:
            right += 1
    return len(report["phrases"]), right


def print_table(rows):
    print("| singer | recordings | notes right | phrase scores as sung | cents error median / max |"
          " gross frames | pitch where no voice | step latency median / p95 / max ms |"
          " starts found, error median / p95 |")
    print("|---|---|---|---|---|---|---|---|---|")
    for row in rows:
        print(row.line())
    for row in rows:
        for (seed, rate, channels), (t, r) in row.wrong[:8]:
            print("  wrong (%s): seed %d rate %d ch %d truth %s report %s" % (
                row.name, seed, rate, channels,
                json.dumps({k: t[k] for k in ("key", "start_ms", "sung", "cents", "octave")}),
                json.dumps({k: r[k] for k in ("sung", "cents", "octave", "voiced")})))


def new_rows(singer, listen, tmp, seeds, quick):
    """The singers that the old rows lack, one row each."""
    rows = []
    close = Row("close vowels i y u, 82-294 Hz")
    for seed in seeds:
        for rate in (44100, 48000):
            base = os.path.join(tmp, "c%d-%d" % (seed, rate))
            run([singer, "melody", "--close-vowels", "--seed", str(seed * 31 + rate % 83),
                 "--rate", str(rate), "--seconds", "20" if quick else "40", base])
            truth = json.load(open(base + ".truth.json"))
            report = json.loads(run([listen, "--json", "--track", base + ".txt",
                                     base + ".wav"]))
            close.add(truth, report, (seed, rate, 1))
    rows.append(close)
    quiet = Row("quiet instrument and buzz in rests, 35-50 dB under")
    for seed in seeds:
        for rate in (44100, 48000):
            base = os.path.join(tmp, "q%d-%d" % (seed, rate))
            # The instrument and the buzz each at a level of their own, drawn per recording.
            under = 35 + (seed * 7 + rate % 13) % 16
            buzz = 35 + (seed * 11 + rate % 17) % 16
            run([singer, "melody", "--seed", str(seed * 37 + rate % 79), "--rate", str(rate),
                 "--accompaniment-db", str(under), "--buzz-db", str(buzz), "--noise-db", "65",
                 "--seconds", "20" if quick else "40", base])
            truth = json.load(open(base + ".truth.json"))
            report = json.loads(run([listen, "--json", "--track", base + ".txt",
                                     base + ".wav"]))
            quiet.add(truth, report, (seed, rate, 1))
    rows.append(quiet)
    for name, extra in (("timing jitter +-150 ms", ["--timing-jitter-ms", "150"]),
                        ("steady lag +200 ms", ["--offset-ms", "200"])):
        row = Row(name)
        for seed in seeds:
            for rate in (44100, 48000):
                base = os.path.join(tmp, "t%d-%d-%s" % (seed, rate, extra[0][2:6]))
                run([singer, "melody", "--seed", str(seed * 43 + rate % 71), "--rate", str(rate),
                     "--seconds", "20" if quick else "40", base] + extra)
                truth = json.load(open(base + ".truth.json"))
                report = json.loads(run([listen, "--json", "--track", base + ".txt",
                                         base + ".wav"]))
                row.add(truth, report, (seed, rate, 1))
        rows.append(row)
    return rows


def main():
    build = sys.argv[1]
    quick = "--quick" in sys.argv
    singer = os.path.join(build, "bin", "synthetic-singer")
    listen = os.path.join(build, "bin", "lirvane-listen")
    if "--listen" in sys.argv:
        listen = sys.argv[sys.argv.index("--listen") + 1]
    print("lirvane-listen: %s" % listen)
    old_melodies = Row("melodies (as before)")
    old_steps = Row("steps (as before)")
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
            old_melodies.add(truth, report, (seed, rate, channels))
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
                old_steps.add(truth, report, (seed, rate, 1))
                old_steps.latencies += latency_figures(truth, report["track"])
                r, t, errs, wrong = note_figures(truth, report)
                right += r
                total += t
                all_errors += errs
                wrong_all += [(seed, rate, 1, w) for w in wrong]
                v, g, qf, qp = frame_figures(truth, report["track"], DELAY)
                voiced += v
                gross += g
        rows = [old_melodies, old_steps] + new_rows(singer, listen, tmp, seeds, quick)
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
    print()
    print_table(rows)


# How far a frame's time lies behind the sound it describes (PitchTracker::AnalysisDelayMs).
DELAY = (1536 / 4 + 200 + 256) / 44.1

if __name__ == "__main__":
    main()
