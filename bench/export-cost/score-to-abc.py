#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Converts a compiled score (the JSON of `lirvane-export --json`) into ABC notation with the
same notes, lengths and tempi, so that another converter can be given the same music.

    lirvane-export --json SCORE.txt | score-to-abc.py > SCORE.abc

Only the first voice of each phrase is converted (the benchmark's scores have one). A beat is a
quarter note; lengths are written in 1/64 notes (an eighth of a beat is 2), triplet lengths as
thirds of that unit.
"""
import json
import sys

NAMES = ["C", "^C", "D", "^D", "E", "F", "^F", "G", "^G", "A", "^A", "B"]
END_KEY = -5000


def pitch(key):
    name = NAMES[key % 12]
    octave = key // 12 - 5  # MIDI 60 is ABC's C
    if octave >= 1:
        return name[:-1] + name[-1].lower() + "'" * (octave - 1)
    return name + "," * (-octave)


def main():
    score = json.load(sys.stdin)
    out = ["X:1", "T:benchmark twin", "M:none", "L:1/64", "K:C"]
    body = []
    tempo = None
    for phrase in score["phrases"]:
        if phrase["tempo"] != tempo:
            tempo = phrase["tempo"]
            body.append("[Q:1/4=%d]" % tempo)
        keys, onsets = phrase["keys"], phrase["onsets"]
        # The first voice: entries up to the first whose onset goes back to 0, or the end entry.
        for i in range(len(keys) - 1):
            if i > 0 and onsets[i] < onsets[i - 1]:
                break
            if keys[i] == END_KEY:
                break
            thirds = round((onsets[i + 1] - onsets[i]) * 48)
            if thirds <= 0:
                continue  # a chord's lower notes: the benchmark's scores have none
            length = str(thirds // 3) if thirds % 3 == 0 else "%d/3" % thirds
            note = "z" if keys[i] <= 0 else pitch(keys[i])
            body.append(note + length)
        body.append("|")
    for i in range(0, len(body), 16):
        out.append(" ".join(body[i:i + 16]))
    print("\n".join(out))


main()
