// SPDX-License-Identifier: GPL-3.0-or-later
// A learner's voice range from their singing: the pitches held steadily long enough to count,
// and the lowest and highest of them.
#pragma once

#include <vector>

#include "trainer/listening/PitchTracker.h"

// A stretch of the track where the voice stayed on one pitch.
struct HeldPitch {
    double startMs = 0.0;
    double endMs = 0.0;
    double midi = 0.0;  // its mean pitch, as a fractional MIDI key
    int key = 0;        // the nearest key
};

struct VoiceRangeRules {
    double minimumHoldMs = 500.0;
    double toleranceCents = 30.0;  // every moment of a hold within this of its middle
    // Vibrato (5-7 Hz) is averaged out over this span before steadiness is judged: a held note
    // with ±35 cents of vibrato is still held.
    double smoothingMs = 200.0;
    double longestGapMs = 40.0;  // an unvoiced stretch longer than this ends a hold
};

enum class VoiceRangeOutcome {
    Found,
    TooLittle,  // nothing was held steadily for long enough: sing again
};

struct VoiceRange {
    VoiceRangeOutcome outcome = VoiceRangeOutcome::TooLittle;
    int lowKey = 0;   // MIDI keys of the lowest and highest held pitch
    int highKey = 0;
    // Narrower than a minor third or wider than three octaves: more likely a poor test than a
    // voice; kept only when the learner confirms it.
    bool doubtful = false;
    std::vector<HeldPitch> holds;
};

// Every steady hold in a pitch track, in time order, none overlapping.
std::vector<HeldPitch> FindHeldPitches(const std::vector<PitchFrame>& frames,
                                       const VoiceRangeRules& rules = {});

VoiceRange FindVoiceRange(const std::vector<PitchFrame>& frames, const VoiceRangeRules& rules = {});
