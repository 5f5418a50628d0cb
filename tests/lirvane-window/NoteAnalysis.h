// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Finds the notes in a recording of the synthesizer: where each one starts and
// which key it is. Notes overlap (nothing is ever switched off), so a note's
// pitch is judged by what it adds to the sound that was there just before it.
#include <vector>

namespace lirvane_test {

struct HeardNote {
    double onsetMs = 0;  // from the start of the recording
    int key = 0;         // MIDI key number
};

struct NoteSearch {
    int lowKey = 36;
    int highKey = 96;
    double minGapMs = 120.0;  // two onsets closer than this are one note
    double minRise = 4.0;     // an onset's spectral rise, against the average of the moment before
};

std::vector<HeardNote> FindNotes(const std::vector<float>& mono, int sampleRate,
                                 const NoteSearch& search = {});

double KeyFrequency(int key);

}  // namespace lirvane_test
