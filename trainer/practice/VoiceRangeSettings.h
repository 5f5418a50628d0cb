// SPDX-License-Identifier: GPL-3.0-or-later
// The learner's voice range and whether practice keeps within it, kept with the listening
// view's settings (QSettings "lirvane"): "listening/rangeLow", "listening/rangeHigh" as MIDI
// keys, "listening/practiceWithinRange".
#pragma once

#include <optional>

struct SavedVoiceRange {
    int lowKey = 0;
    int highKey = 0;
    bool operator==(const SavedVoiceRange&) const = default;
};

// Nothing when no range was kept, or what was kept is not a range of MIDI keys.
std::optional<SavedVoiceRange> LoadVoiceRange();
// A new test replaces the old range.
void SaveVoiceRange(const SavedVoiceRange& range);

// Off unless clearly switched on.
bool LoadPracticeWithinRange();
void SavePracticeWithinRange(bool on);
