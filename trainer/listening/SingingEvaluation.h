// SPDX-License-Identifier: GPL-3.0-or-later
// How a learner sang the target notes: per note and per phrase, from a pitch track.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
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
    // Where the learner started the note against its onset, in ms (positive: late), when a
    // start was found within the timing tolerance; the note was then judged from there.
    std::optional<double> onsetMs;
};

// The default of how far a learner may start a note early or late and still have it judged
// from where they started it.
inline constexpr double DefaultTimingToleranceMs = 150.0;

// Within this many cents (either way, any octave) a sung note counts as in tune for the score.
inline constexpr double InTuneCents = 50.0;

// The notes' results as frames arrive, in time order. A frame describes the sound at
// frame time - analysisDelayMs - delayMs on the targets' timeline, where `delayMs` is how late
// the voice is against the target timeline (output plus input latency, or a singer's lag).
//
// Each note is judged from where the learner really started it: the start of their voice or
// a change of pitch nearest the note's onset, within the timing tolerance of it, and up to
// where they started the next note. A learner who is late on every note by about the same
// time (more than the tolerance, even) is followed: the onsets are looked for around the
// note's onset plus their typical lateness of the last notes. A note without such a start is
// judged on its own time (plus that lateness).
class SingingEvaluator final {
  public:
    SingingEvaluator(std::vector<TargetNote> targets, double delayMs,
                     double analysisDelayMs = PitchTracker::AnalysisDelayMs(),
                     double frameMs = PitchTracker::HopMs());

    // How far a start may lie from the note's onset (0: every note on its own time, as the
    // score gives it). Set before the first frame.
    void SetTimingToleranceMs(double ms) { toleranceMs_ = ms < 0.0 ? 0.0 : ms; }

    void Add(const PitchFrame& frame);
    // The recording has ended: notes not yet complete are judged on what was heard.
    void Finish();

    const std::vector<TargetNote>& Targets() const { return targets_; }
    // One result per target, final for the first `CompletedCount()` of them.
    const std::vector<NoteResult>& Results() const { return results_; }
    size_t CompletedCount() const { return completed_; }

  private:
    struct Heard {
        double ms;   // on the targets' timeline
        double key;  // NaN: no pitch
    };
    void Complete(size_t index);
    // Where the learner started note `index`, if within the tolerance; also takes the start
    // into the estimate of their lateness.
    std::optional<double> FindStart(size_t index);
    // The starts heard so far that may be note `index`'s, in time order; a start is not held
    // against it for being nearer neighbour `decided`'s onset.
    static constexpr size_t kNoNote = static_cast<size_t>(-1);
    std::vector<double> Candidates(size_t index, size_t decided) const;
    bool IsStart(size_t at) const;
    // The pitch sung after a start at frame `at`, past the scoop into the note.
    double SungAfter(size_t at) const;
    double LatenessMs() const;
    // How far from a note's expected start its start is looked for.
    double SearchMs() const { return toleranceMs_ > 400.0 ? toleranceMs_ : 400.0; }

    std::vector<TargetNote> targets_;
    std::vector<NoteResult> results_;
    // Each note's start as found (outer: looked for yet).
    std::vector<std::optional<std::optional<double>>> starts_;
    double shiftMs_;
    double frameMs_;
    double toleranceMs_ = DefaultTimingToleranceMs;
    size_t completed_ = 0;
    std::deque<Heard> heard_;
    double latestMs_ = -1e300;
    std::deque<double> recentLateness_;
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
