// SPDX-License-Identifier: GPL-3.0-or-later
#include "trainer/listening/NoteName.h"

#include <cmath>

std::string NoteName(int key) {
    static const char* const kNames[12] = {"C",  "C#", "D",  "D#", "E",  "F",
                                           "F#", "G",  "G#", "A",  "A#", "B"};
    const int octave = static_cast<int>(std::floor(key / 12.0)) - 1;
    const int pitchClass = key - 12 * (octave + 1);
    return std::string(kNames[pitchClass]) + std::to_string(octave);
}
