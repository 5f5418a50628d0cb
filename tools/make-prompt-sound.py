#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes the trainer's prompt sound: three soft bell tones rising G4-C5-E5.

The WAV is committed, so the build never runs this; run it only to change the
sound:  python3 tools/make-prompt-sound.py data/sungo.wav
"""
import math
import struct
import sys
import wave

RATE = 22050
LENGTH_S = 0.9
NOTES = [  # (start in seconds, frequency in Hz, peak)
    (0.00, 392.00, 0.30),
    (0.15, 523.25, 0.30),
    (0.30, 659.26, 0.34),
]


def bell(t, hz):
    """A struck tone: soft attack, exponential decay, two quiet upper partials."""
    attack = min(1.0, t / 0.006)
    decay = math.exp(-t / 0.22)
    phase = 2.0 * math.pi * hz * t
    tone = math.sin(phase) + 0.3 * math.sin(2.0 * phase) * math.exp(-t / 0.08) \
        + 0.1 * math.sin(3.0 * phase) * math.exp(-t / 0.05)
    return attack * decay * tone / 1.4


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else "data/sungo.wav"
    count = int(LENGTH_S * RATE)
    fade = int(0.05 * RATE)
    frames = bytearray()
    for i in range(count):
        t = i / RATE
        value = sum(peak * bell(t - start, hz) for start, hz, peak in NOTES if t >= start)
        if i > count - fade:
            value *= (count - i) / fade
        frames += struct.pack("<h", max(-32767, min(32767, round(value * 32767))))
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(bytes(frames))


if __name__ == "__main__":
    main()
