// SPDX-License-Identifier: GPL-3.0-or-later
// Moving a score into the learner's voice range: which shift fits best, and how to say it.
#pragma once

#include <string>
#include <vector>

#include "trainer/listening/TargetNotes.h"
#include "trainer/listening/VoiceRange.h"

inline constexpr int kLargestShift = 12;  // semitones either way

// How the notes lie against a range [lowKey, highKey] after a shift.
struct ShiftFit {
    int shift = 0;
    int above = 0;            // notes above the range
    int below = 0;            // notes below it
    long long msInside = 0;   // note time inside it
    long long msOutside = 0;  // note time outside it, each note weighted by its semitones out
};

ShiftFit FitOf(const std::vector<TargetNote>& notes, int shift, int lowKey, int highKey);

// The shift from -12 to +12 that puts the most note time inside the range; among equals the
// one that leaves the rest nearest the range (a score out of reach at every shift still moves
// towards it), then the smallest shift (upward before downward).
ShiftFit BestShift(const std::vector<TargetNote>& notes, int lowKey, int highKey);

// "降3个半音：全部音符都在你的音域内", "升2个半音：还有2个音高于你的音域", "原调：…".
std::string ShiftSentence(const ShiftFit& fit);

// One line when the score as written leaves the range ("这首歌比你的音域高4个半音，可以移调"),
// empty when every note fits.
std::string OutOfRangeSentence(const std::vector<TargetNote>& notes, int lowKey, int highKey);

// The range test's words.
inline constexpr const char* kNoRangeYet = "还没有测过音域";
inline constexpr const char* kRangeNotHeard = "没有听清，请再唱一次";
// What each step asks the learner to sing.
const char* RangeStepPrompt(int step);
// "F2 – D4".
std::string RangeName(int lowKey, int highKey);
// The result in one line: the range found, or why it is not kept.
std::string RangeResultSentence(const VoiceRange& range);
