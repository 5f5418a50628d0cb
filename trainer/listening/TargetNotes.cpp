// SPDX-License-Identifier: GPL-3.0-or-later
#include "trainer/listening/TargetNotes.h"

#include <algorithm>
#include <cmath>

#include "trainer/notation/Score.h"
#include "trainer/playback/EventList.h"

namespace {

// One sounding group of the first voice: the notes from `first` to `last` (a chord when more
// than one), starting at `onset` beats.
struct Group {
    size_t first = 0;
    size_t last = 0;
};

// The first voice's notes run up to the first entry whose onset goes back in time: each later
// voice starts again at 0 while the first one has reached its length.
size_t FirstVoiceEnd(const Phrase& phrase) {
    const auto n = static_cast<size_t>(phrase.noteCount);
    for (size_t j = 1; j < n; ++j) {
        if (phrase.onsets[j] < phrase.onsets[j - 1] + phrase.beats[j - 1] - Tolerance) return j;
    }
    return n;
}

// Calls `emit(key, onsetIndex, nextOnsetIndex)` for each group of the first voice, where the
// indices name the entries whose onsets start and end the group's sound; `nextOnsetIndex` is
// noteCount (the phrase's end entry) for the last group.
template <typename Emit>
void ForEachFirstVoiceGroup(const Phrase& phrase, Emit emit) {
    const size_t end = FirstVoiceEnd(phrase);
    const auto n = static_cast<size_t>(phrase.noteCount);
    size_t j = 0;
    while (j < end) {
        // Notes of zero length sound together with the next one.
        size_t last = j;
        while (last + 1 < end && phrase.beats[last] == 0.0) ++last;
        int key = phrase.keys[j];
        for (size_t k = j + 1; k <= last; ++k) key = std::max(key, phrase.keys[k]);
        emit(key, j, last + 1 < end ? last + 1 : n);
        j = last + 1;
    }
}

}  // namespace

std::vector<TargetNote> PhraseTargets(const Score& score, int phraseIndex, int raise) {
    std::vector<TargetNote> notes;
    if (phraseIndex < 0 || phraseIndex >= score.phraseCount) return notes;
    const Phrase& phrase = score.phrases[static_cast<size_t>(phraseIndex)];
    const int msPerBeat = MsPerBeat(phrase.tempo);
    auto at = [&](size_t i) { return TruncateToMilliseconds(phrase.onsets[i] * msPerBeat); };
    ForEachFirstVoiceGroup(phrase, [&](int key, size_t onset, size_t next) {
        // Keys are raised as the list's are, rests included: a rest stays below zero.
        const int played = key + raise;
        if (played > 0) notes.push_back({phraseIndex, played, at(onset), at(next)});
    });
    return notes;
}

std::vector<TargetNote> PlayAllTargets(const Score& score) {
    std::vector<TargetNote> notes;
    double offset = 0.0;
    for (int p = 0; p < score.phraseCount; ++p) {
        const Phrase& phrase = score.phrases[static_cast<size_t>(p)];
        const int msPerBeat = MsPerBeat(phrase.tempo);
        auto at = [&](size_t i) {
            return TruncateToMilliseconds(offset + std::trunc(phrase.onsets[i] * msPerBeat));
        };
        ForEachFirstVoiceGroup(phrase, [&](int key, size_t onset, size_t next) {
            if (key > 0) notes.push_back({p, key, at(onset), at(next)});
        });
        offset += static_cast<double>(msPerBeat) *
                  phrase.onsets[static_cast<size_t>(phrase.noteCount)];
    }
    return notes;
}
