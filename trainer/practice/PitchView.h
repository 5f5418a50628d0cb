// SPDX-License-Identifier: GPL-3.0-or-later
// What the live pitch view shows, free of any drawing toolkit: the notes of the list being
// played as bars on a time axis, the sung pitch as a line over them, the current note's
// deviation in words and colour, each playing's score and the scores of a practice cycle.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "trainer/listening/SingingEvaluation.h"
#include "trainer/listening/TargetNotes.h"

// How a deviation reads at a glance.
enum class DeviationBand { InTune, Near, Off, NotSung };

struct Deviation {
    DeviationBand band = DeviationBand::NotSung;
    std::string text;     // "准", "偏高 12 音分", "偏低 30 音分", "未唱"
    uint32_t colour = 0;  // 0xRRGGBB
};

inline constexpr double InTuneBandCents = 25.0;
inline constexpr double NearBandCents = 50.0;

// The reading of a folded deviation (any octave counts as in tune); nullopt: not sung.
Deviation ReadDeviation(std::optional<double> cents);

// Under this, a note's start counts as on time.
inline constexpr double OnTimeMs = 40.0;

// How a note's start against its onset reads: "偏晚 120 毫秒", "偏早 60 毫秒" (to 10 ms), or empty
// for a start on time.
std::string TimingWords(double onsetMs);

// One point of the sung line on the list's timeline; `key` is NaN where nothing was heard.
struct LinePoint {
    double listMs = 0.0;
    double key = 0.0;
};

// One playing of a list: its notes, the sung line and the engine's results.
class PitchViewModel final {
  public:
    // A new playing of `targets` (the list's notes on its own timeline); `delayMs` is how late
    // the voice reaches the microphone against the sound (output plus input latency);
    // `timingToleranceMs` how far a note's start may lie from its onset and still be judged
    // from there ("节奏宽容度").
    void BeginPlaying(std::vector<TargetNote> targets, double delayMs,
                      double timingToleranceMs = DefaultTimingToleranceMs);
    // The reference tone sounded before the list, from `startMs` to `endMs` on the list's
    // timeline (before its first note): drawn as a bar of its own and read while it lasts, not
    // scored.
    void SetReference(int key, double startMs, double endMs);
    const std::optional<TargetNote>& Reference() const { return reference_; }
    // A frame whose last sample was captured at list time `listMs`, in time order.
    void AddFrame(double listMs, const PitchFrame& frame);
    // The playing has ended: every note is judged and the score is final.
    void EndPlaying();

    bool Playing() const { return playing_; }
    const std::vector<TargetNote>& Targets() const { return targets_; }
    const std::vector<LinePoint>& Line() const { return line_; }
    // Results of the notes judged so far (all of them after EndPlaying).
    std::vector<NoteResult> Results() const;
    std::optional<double> Score() const { return score_; }
    // The note sounding at list time `listMs` (or the last one before it) and how it is being
    // sung: from the frames so far while it lasts, the engine's result once it is over.
    std::optional<size_t> NoteAt(double listMs) const;
    Deviation CurrentDeviation(double listMs) const;

  private:
    std::vector<TargetNote> targets_;
    std::optional<SingingEvaluator> evaluator_;
    std::vector<LinePoint> line_;
    double shiftMs_ = 0.0;
    bool playing_ = false;
    std::optional<double> score_;
    std::optional<TargetNote> reference_;
};

// Where things go in a view of `width` × `height` pixels showing list time from
// nowMs - pastMs to nowMs + futureMs; note names take the left `labelWidth` pixels.
struct ViewFrame {
    // Rows named in numbered notation with `doKey` as the middle octave's "1", else by note
    // names (C4, D4, ...).
    bool numbered = false;
    int doKey = 60;
    int width = 600;
    int height = 300;
    int labelWidth = 36;
    double pastMs = 2000.0;
    double futureMs = 4000.0;
};

struct Bar {
    double x0, x1, y0, y1;
    size_t note;  // index into the targets
    bool reference = false;  // the reference tone's bar (`note` is then 0)
};

struct KeyLabel {
    double y;
    std::string name;
    int dots = 0;  // numbered notation: octave dots, above the degree when positive, else below
};

// A judged note started early or late: a small mark where it was started, on its bar.
struct TimingMark {
    double x, y;        // the start, at the bar's top
    bool late = false;
    std::string text;   // TimingWords
    size_t note = 0;
};

struct ViewGeometry {
    double nowX = 0.0;
    double lowKey = 0.0;
    double highKey = 0.0;
    std::vector<Bar> bars;
    // The sung line in pieces: broken where nothing was heard and at leaps (LineBreakSemitones).
    std::vector<std::vector<std::pair<double, double>>> lines;
    std::vector<KeyLabel> labels;
    std::vector<TimingMark> marks;
};

// The sung line is broken where a frame has no pitch and where it leaps by more than this from
// one frame to the next (a fourth).
inline constexpr double LineBreakSemitones = 5.0;

// The sung line is drawn in the octave nearest the note it is sung against, so that a voice an
// octave below the melody stays on it (it counts as in tune).
ViewGeometry LayOut(const PitchViewModel& model, double nowMs, const ViewFrame& frame);

// The pieces of LayOut, for a view that keeps what it drew and adds to it.
// The keys in view, lowest and highest: the notes' (or the reference tone's) with a margin of
// two semitones, and at least an octave.
std::pair<int, int> KeysInView(const PitchViewModel& model);
// The named rows from `lowKey` to `highKey`, key k's row in the middle of `y(k)`.
std::vector<KeyLabel> RowLabels(int lowKey, int highKey, const ViewFrame& frame, double rowHeight);

// The sung line's points one after another, as drawn: in the octave of the note sung against,
// and whether a point begins a new piece of the line.
class LinePlacer final {
  public:
    struct Placed {
        double listMs = 0.0;
        double key = 0.0;     // NaN: nothing heard (the line is broken there)
        bool breaks = false;  // a leap: the point begins a new piece
    };
    Placed Place(const PitchViewModel& model, const LinePoint& point);

  private:
    double lastKey_ = std::numeric_limits<double>::quiet_NaN();
    double lastShown_ = std::numeric_limits<double>::quiet_NaN();
};

// The scores of the playings of one phrase: in practice its 24 playings over 12 pitch levels
// (playing k at level k / 2), in teaching its two playings.
class PlayingScores final {
  public:
    static constexpr int PracticePlayings = 24;
    void Clear() { scores_.fill(std::nullopt); }
    void Record(int playing, double score);
    std::optional<double> At(int playing) const;
    // The better of a level's two playings, for the chart.
    std::optional<double> Level(int level) const;

  private:
    std::array<std::optional<double>, PracticePlayings> scores_{};
};
