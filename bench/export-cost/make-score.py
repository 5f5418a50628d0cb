#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes a large score of random one-voice phrases, just under the trainer's 30000-byte limit.

    make-score.py OUT.txt [BYTES]

Lengths of 1/4 to 2 beats, pitches over three octaves with raised notes and rests, a tempo change
every twelve phrases: the kind of music a teacher types, in the densest form the notation allows.
The generator is seeded, so every run writes the same score.
"""
import random
import sys

out_path = sys.argv[1]
limit = int(sys.argv[2]) if len(sys.argv) > 2 else 29900
rng = random.Random(20261216)
lengths = ["1", "0.1", "0.01", "1.1", "0.11", "10"]
pitches = ["1", "2", "3", "4", "5", "6", "7", "15", "25", "45", "55", "65",
           "10", "20", "30", "0.5", "0.6", "0.7", "0"]
text = ""
phrase_no = 0
while True:
    head = "s=%d," % rng.choice([72, 90, 100, 120, 132]) if phrase_no % 12 == 0 else ""
    notes = [rng.choice(lengths) + "," + rng.choice(pitches) for _ in range(8)]
    phrase = head + ",".join(notes) + "|"
    if len(text) + len(phrase) > limit:
        break
    text += phrase
    phrase_no += 1
with open(out_path, "w") as f:
    f.write(text)
