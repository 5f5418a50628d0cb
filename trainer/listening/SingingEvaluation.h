// SPDX-License-Identifier: GPL-3.0-or-later
// How a learner sang the target notes: per note and per phrase, from a pitch track.
#pragma once

#include <cstddef>
#include <vector>

#include "trainer/listening/PitchTracker.h"
#include "trainer/listening/TargetNotes.h"

// A deviation from a target key, folded to the nearest octave of it.
struct FoldedPitch {
    double cents = 0.0;  // in [-600, +600)
    int octave = 0;      // -1 an octave below the target key, 0 at it, +1 above, ...
};

// Folds `semitones` (sung pitch minus target key) to the nearest octave: +6 semitones fold to
// -600 cents one octave up.
FoldedPitch FoldToOctave(double semitones);

// MIDI key number of a frequency (69 is 440 Hz), fractional.
double KeyOfHz(double hz);

struct NoteResult {
    bool sung = false;     // a pitch was heard for at least half of the note
    double cents = 0.0;    // typical sung pitch against the nearest octave of the key (if sung)
    int octave = 0;        // (if sung)
    double voiced = 0.0;   // share of the note with a pitch, 0 to 1
};

// Within this many cents (either way, any octave) a sung note counts as in tune for the score.
inline constexpr double InTuneCents = 50.0;

// The notes' results as frames arrive, in time order. A frame describes the sound at
// frame time - analysisDelayMs - delayMs on the targets' timeline, where `delayMs` is how late
// the voice is against the target timeline (output plus input latency, or a singer's lag).
class SingingEvaluator final {
  public:
    SingingEvaluator(std::vector<TargetNote> targets, double delayMs,
                     double analysisDelayMs = PitchTracker::AnalysisDelayMs(),
                     double frameMs = PitchTracker::HopMs());

    void Add(const PitchFrame& frame);
    // The recording has ended: notes not yet complete are judged on what was heard.
    void Finish();

    const std::vector<TargetNote>& Targets() const { return targets_; }
    // One result per target, final for the first `CompletedCount()` of them.
    const std::vector<NoteResult>& Results() const { return results_; }
    size_t CompletedCount() const { return completed_; }

  private:
    void Complete(size_t index);

    std::vector<TargetNote> targets_;
    std::vector<NoteResult> results_;
    double shiftMs_;
    double frameMs_;
    size_t completed_ = 0;
    // Frames seen within the note being collected, and the keys of those with a pitch.
    size_t framesInNote_ = 0;
    std::vector<double> keys_;
};

// The typical pitch of a note from its voiced frames' keys in time order: the median of the
// middle 60 % of them, which leaves out the scoop into the note and the glide out of it, while
// the median sits in the middle of a vibrato.
double TypicalKey(const std::vector<double>& keysInTimeOrder);

// Score of one phrase playing, 0 to 100: the share of its note time sung in tune (within
// InTuneCents of the key in any octave). A phrase without notes to sing scores 100.
double PhraseScore(const std::vector<TargetNote>& targets, const std::vector<NoteResult>& results,
                   int phrase);

// The scores of phrases 0 to phraseCount - 1 in one pass.
std::vector<double> PhraseScores(const std::vector<TargetNote>& targets,
                                 const std::vector<NoteResult>& results, int phraseCount);
