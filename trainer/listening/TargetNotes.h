// SPDX-License-Identifier: GPL-3.0-or-later
// The notes a learner is meant to sing along a playing: the first voice of each phrase, on the
// playing's own millisecond timeline.
#pragma once

#include <cstdint>
#include <vector>

struct Score;

struct TargetNote {
    int phrase = 0;      // index of the phrase in the score
    int key = 0;         // MIDI key as played
    int32_t startMs = 0;  // the note's onset in the event list
    int32_t endMs = 0;    // the next onset of its voice (a rest's too), or the phrase's end

    bool operator==(const TargetNote&) const = default;
};

// The notes of one phrase as the phrase's event list plays it, raised by `raise` semitones
// (the raise that practice has applied to the list). Rests are left out; a chord counts as one
// note, its highest key.
std::vector<TargetNote> PhraseTargets(const Score& score, int phraseIndex, int raise);

// The notes of every phrase, laid end to end as the play-all list plays them.
std::vector<TargetNote> PlayAllTargets(const Score& score);
