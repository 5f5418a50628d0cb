// SPDX-License-Identifier: GPL-3.0-or-later
#include "trainer/listening/SingingEvaluation.h"

#include <algorithm>
#include <cmath>

// Judges sung notes against target notes from a stream of pitch frames. Add moves each frame onto
// the targets' timeline and collects the keys of the voiced ones for the note in progress; a frame
// at or past that note's end makes Complete reduce them to one typical key, fold it to the nearest
// octave and go on to the next note. Targets must be in time order, since a single note collects
// at a time. Phrase scores then weigh the note results by duration.
FoldedPitch FoldToOctave(double semitones) {
    const double octave = std::floor((semitones + 6.0) / 12.0);
    FoldedPitch folded;
    folded.octave = static_cast<int>(octave);
    folded.cents = (semitones - 12.0 * octave) * 100.0;
    // Rounding can leave a value a hair outside the range.
    if (folded.cents >= 600.0) {
        folded.cents -= 1200.0;
        ++folded.octave;
    } else if (folded.cents < -600.0) {
        folded.cents += 1200.0;
        --folded.octave;
    }
    return folded;
}

// Needs hz above 0, which Add checks before it calls. 880 Hz gives 81.
double KeyOfHz(double hz) { return 69.0 + 12.0 * std::log2(hz / 440.0); }

double TypicalKey(const std::vector<double>& keysInTimeOrder) {
    const size_t n = keysInTimeOrder.size();
    if (n == 0) return 0.0;
    // Of 10 keys, the 2 at each end are dropped and 6 stay; fewer than 5 keys lose none.
    size_t from = static_cast<size_t>(std::floor(0.2 * static_cast<double>(n)));
    size_t to = n - from;
    if (to <= from) {
        from = 0;
        to = n;
    }
    std::vector<double> middle(keysInTimeOrder.begin() + static_cast<std::ptrdiff_t>(from),
                               keysInTimeOrder.begin() + static_cast<std::ptrdiff_t>(to));
    const size_t m = middle.size();
    // This puts the upper middle key at m / 2 with nothing greater before it, so for an even count
    // the lower middle is simply the largest of the front part.
    std::nth_element(middle.begin(), middle.begin() + static_cast<std::ptrdiff_t>(m / 2),
                     middle.end());
    const double upper = middle[m / 2];
    if (m % 2 == 1) return upper;
    const double lower = *std::max_element(middle.begin(),
                                           middle.begin() + static_cast<std::ptrdiff_t>(m / 2));
    return (lower + upper) / 2.0;
}

SingingEvaluator::SingingEvaluator(std::vector<TargetNote> targets, double delayMs,
                                   double analysisDelayMs, double frameMs)
    : targets_{std::move(targets)},
      results_(targets_.size()),
      shiftMs_{analysisDelayMs + delayMs},
      frameMs_{frameMs} {}

void SingingEvaluator::Add(const PitchFrame& frame) {
    const double t = frame.timeMs - shiftMs_;
    // A loop, because one frame may lie past several short notes. The end is exclusive: a frame
    // exactly at endMs belongs to the next note.
    while (completed_ < targets_.size() && t >= targets_[completed_].endMs) {
        Complete(completed_);
    }
    if (completed_ == targets_.size() || t < targets_[completed_].startMs) return;
    ++framesInNote_;
    if (frame.hz > 0.0f) keys_.push_back(KeyOfHz(frame.hz));
}

void SingingEvaluator::Finish() {
    while (completed_ < targets_.size()) Complete(completed_);
}

void SingingEvaluator::Complete(size_t index) {
    const TargetNote& target = targets_[index];
    NoteResult& result = results_[index];
    // A recording that ends early leaves the rest of the note without frames: it counts as
    // unvoiced, so the share is taken of the whole note.
    const double duration = static_cast<double>(target.endMs) - target.startMs;
    // A 580 ms note at 5.8 ms a frame expects 100 frames, so 40 voiced ones give 0.4 even if the
    // recording stopped there.
    const double expected = std::max(static_cast<double>(framesInNote_), duration / frameMs_);
    result.voiced =
        expected > 0.0 ? std::min(1.0, static_cast<double>(keys_.size()) / expected) : 0.0;
    // A share of one half also guarantees that keys_ is not empty when the typical key is taken.
    result.sung = duration > 0.0 && result.voiced >= 0.5;
    if (result.sung) {
        const FoldedPitch folded = FoldToOctave(TypicalKey(keys_) - target.key);
        result.cents = folded.cents;
        result.octave = folded.octave;
    }
    framesInNote_ = 0;
    keys_.clear();
    completed_ = index + 1;
}

std::vector<double> PhraseScores(const std::vector<TargetNote>& targets,
                                 const std::vector<NoteResult>& results, int phraseCount) {
    const auto count = static_cast<size_t>(std::max(0, phraseCount));
    std::vector<double> total(count, 0.0);
    std::vector<double> inTune(count, 0.0);
    for (size_t i = 0; i < targets.size() && i < results.size(); ++i) {
        const auto p = static_cast<size_t>(targets[i].phrase);
        // The sign is tested on the original int, as the cast turns a negative phrase into a huge
        // index.
        if (targets[i].phrase < 0 || p >= count) continue;
        const double duration = static_cast<double>(targets[i].endMs) - targets[i].startMs;
        total[p] += duration;
        if (results[i].sung && std::abs(results[i].cents) <= InTuneCents) inTune[p] += duration;
    }
    // Phrases with no note time keep this 100 and are never divided by zero.
    std::vector<double> scores(count, 100.0);
    for (size_t p = 0; p < count; ++p) {
        if (total[p] > 0.0) scores[p] = 100.0 * inTune[p] / total[p];
    }
    return scores;
}

double PhraseScore(const std::vector<TargetNote>& targets, const std::vector<NoteResult>& results,
                   int phrase) {
    if (phrase < 0) return 100.0;
    // Scores every phrase up to this one, so PhraseScores is cheaper when several are needed.
    return PhraseScores(targets, results, phrase + 1)[static_cast<size_t>(phrase)];
}
