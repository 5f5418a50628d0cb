// SPDX-License-Identifier: GPL-3.0-or-later
#include "trainer/listening/NoteName.h"

#include <cmath>

// Converts MIDI keys to letter names and to major-scale degrees, flooring to an octave first so
// that the remainder is a table index from 0 to 11.
std::string NoteName(int key) {
    static const char* const kNames[12] = {"C",  "C#", "D",  "D#", "E",  "F",
                                           "F#", "G",  "G#", "A",  "A#", "B"};
    const int octave = static_cast<int>(std::floor(key / 12.0)) - 1;
    const int pitchClass = key - 12 * (octave + 1);
    return std::string(kNames[pitchClass]) + std::to_string(octave);
}

std::optional<NumberedName> NumberedNameOf(int key, int doKey) {
    // Semitones above "1" of each degree of the major scale.
    static constexpr int kDegreeOf[12] = {1, 0, 2, 0, 3, 4, 0, 5, 0, 6, 0, 7};
    const int above = key - doKey;
    // Rounds down below `doKey` too: above = -1 gives -(12 / 12) = -1, which leaves index 11,
    // degree 7.
    const int octave = above >= 0 ? above / 12 : -((-above + 11) / 12);
    const int degree = kDegreeOf[above - 12 * octave];
    if (degree == 0) return std::nullopt;
    return NumberedName{degree, octave};
}
