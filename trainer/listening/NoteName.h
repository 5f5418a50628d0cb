// SPDX-License-Identifier: GPL-3.0-or-later
// Names of MIDI keys as musicians write them.
#pragma once

#include <optional>
#include <string>

// "C4", "F#3", ...: 60 is C4.
std::string NoteName(int key);

// A key in numbered notation (简谱) of the major key whose "1" in the middle octave is `doKey`:
// its degree 1 to 7 and its octave against the middle one (+1: one dot above, -1: one dot
// below). Keys between the scale's degrees have no name of their own here (nullopt).
struct NumberedName {
    int degree = 1;
    int octave = 0;
    bool operator==(const NumberedName&) const = default;
};
std::optional<NumberedName> NumberedNameOf(int key, int doKey);
