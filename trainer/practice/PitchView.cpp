// SPDX-License-Identifier: GPL-3.0-or-later
#include "trainer/practice/PitchView.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "trainer/listening/NoteName.h"

namespace {
constexpr uint32_t kGreen = 0x2E7D32;
constexpr uint32_t kAmber = 0xE69500;
constexpr uint32_t kRed = 0xC62828;
constexpr uint32_t kGrey = 0x8A8A8A;
// Frames of a note needed before its deviation is shown while it is sung.
constexpr size_t kFramesToRead = 3;
}  // namespace

// The band and colour follow the exact size of the deviation, while the words follow the size
// rounded to whole cents. No value means the note was not sung, which is distinct from a deviation
// of 0.
Deviation ReadDeviation(std::optional<double> cents) {
    Deviation d;
    if (!cents) {
        d.band = DeviationBand::NotSung;
        d.text = "未唱";
        d.colour = kGrey;
        return d;
    }
    const double size = std::abs(*cents);
    const long rounded = std::lround(size);
    if (size <= InTuneBandCents) {
        d.band = DeviationBand::InTune;
        d.colour = kGreen;
    } else if (size <= NearBandCents) {
        d.band = DeviationBand::Near;
        d.colour = kAmber;
    } else {
        d.band = DeviationBand::Off;
        d.colour = kRed;
    }
    // The threshold applies after rounding: 4.4 cents reads "准", 4.6 rounds to 5 and reads "偏高 5
    // 音分".
    if (rounded < 5) {
        d.text = "准";
    } else {
        d.text = std::string(*cents > 0 ? "偏高 " : "偏低 ") + std::to_string(rounded) + " 音分";
    }
    return d;
}

// Gives the lateness or earliness rounded to 10 ms; past the threshold, -84 would read "偏早 80 毫秒".
// Empty text means on time, and LayOut then draws no mark.
std::string TimingWords(double onsetMs) {
    if (std::abs(onsetMs) < OnTimeMs) return {};
    const long rounded = std::lround(std::abs(onsetMs) / 10.0) * 10;
    return std::string(onsetMs > 0 ? "偏晚 " : "偏早 ") + std::to_string(rounded) + " 毫秒";
}

// Starts a fresh playing and drops the line, score and reference of the last one. Because the
// reference is cleared here, SetReference has to be called afterwards.
void PitchViewModel::BeginPlaying(std::vector<TargetNote> targets, double delayMs,
                                  double timingToleranceMs) {
    targets_ = std::move(targets);
    evaluator_.emplace(targets_, delayMs);
    evaluator_->SetTimingToleranceMs(timingToleranceMs);
    // Taken off each frame's time when it joins the line, so that a sung point lies over the note
    // it belongs to.
    shiftMs_ = PitchTracker::AnalysisDelayMs() + delayMs;
    line_.clear();
    playing_ = true;
    score_.reset();
    reference_.reset();
}

// Rounds outward to whole milliseconds so the tone stays fully covered: 120.6 to 980.2 becomes 120
// to 981.
void PitchViewModel::SetReference(int key, double startMs, double endMs) {
    TargetNote note;
    note.key = key;
    note.startMs = static_cast<int32_t>(std::floor(startMs));
    note.endMs = static_cast<int32_t>(std::ceil(endMs));
    reference_ = note;
}

// The evaluator receives the unshifted list time, since it was given the delay when it was built;
// the line stores the shifted time. Shifting both would count the delay twice for the evaluator.
// Frames outside a playing are ignored.
void PitchViewModel::AddFrame(double listMs, const PitchFrame& frame) {
    if (!playing_) return;
    PitchFrame onList = frame;
    onList.timeMs = listMs;
    evaluator_->Add(onList);
    const double key =
        frame.hz > 0.0f ? KeyOfHz(frame.hz) : std::numeric_limits<double>::quiet_NaN();
    // A frame without pitch is still stored, as NaN, so that the drawn line has a gap there
    // instead of joining across the silence.
    line_.push_back({listMs - shiftMs_, key});
}

void PitchViewModel::EndPlaying() {
    if (!playing_) return;
    // Must come before Results(), which returns completed notes only; the loop below reads a
    // result for each target. Clearing playing_ makes a second call return early and leave the
    // score alone.
    evaluator_->Finish();
    playing_ = false;
    const std::vector<NoteResult> results = Results();
    // A list holds one phrase here, or the whole score: its notes' time decides the score.
    double total = 0.0;
    double inTune = 0.0;
    for (size_t i = 0; i < targets_.size(); ++i) {
        const double length = static_cast<double>(targets_[i].endMs) - targets_[i].startMs;
        total += length;
        // An unsung note adds to the total but not to the share in tune. With notes of 500 and
        // 1500 ms and only the longer in tune, the score is 75.
        if (results[i].sung && std::abs(results[i].cents) <= InTuneCents) inTune += length;
    }
    // A list without any note time scores 100, which also avoids dividing by zero.
    score_ = total > 0.0 ? 100.0 * inTune / total : 100.0;
}

// Returns a copy of the judged notes at the front of the list, so index i matches targets_[i] and
// the size tells how many are finished. Callers must check an index against that size while
// playing.
std::vector<NoteResult> PitchViewModel::Results() const {
    if (!evaluator_) return {};
    const std::vector<NoteResult>& all = evaluator_->Results();
    return {all.begin(), all.begin() + static_cast<std::ptrdiff_t>(evaluator_->CompletedCount())};
}

// Finds the last note that has started, relying on targets ordered by start. During a rest or
// after the end it is still the previous note; before the first start there is none.
std::optional<size_t> PitchViewModel::NoteAt(double listMs) const {
    std::optional<size_t> found;
    for (size_t i = 0; i < targets_.size() && targets_[i].startMs <= listMs; ++i) found = i;
    return found;
}

Deviation PitchViewModel::CurrentDeviation(double listMs) const {
    const std::optional<size_t> index = NoteAt(listMs);
    // The reference tone counts until the first target starts; from then on the notes take over,
    // even if the tone's end lies later.
    const bool onReference = reference_ && listMs >= reference_->startMs &&
                             (targets_.empty() || listMs < targets_.front().startMs);
    if (!index && !onReference) return ReadDeviation(std::nullopt);
    const TargetNote& note = onReference ? *reference_ : targets_[*index];
    // A finished note reads as the engine judged it; the reference tone and the note being
    // sung read from the line so far.
    if (!onReference && evaluator_ && *index < evaluator_->CompletedCount()) {
        const NoteResult& r = evaluator_->Results()[*index];
        return ReadDeviation(r.sung ? std::optional<double>{r.cents} : std::nullopt);
    }
    std::vector<double> keys;
    // Line times are already shifted, so they compare directly with the note's bounds. The end is
    // exclusive, so a point on the border of two adjoining notes belongs to the later one.
    for (const LinePoint& p : line_) {
        if (p.listMs >= note.startMs && p.listMs < note.endMs && !std::isnan(p.key)) {
            keys.push_back(p.key);
        }
    }
    if (keys.size() < kFramesToRead) return ReadDeviation(std::nullopt);
    return ReadDeviation(FoldToOctave(TypicalKey(keys) - note.key).cents);
}

// Spans the keys of the targets, or of the reference when there are none, or 60 to 72 when there
// is neither, before the margin is added.
std::pair<int, int> KeysInView(const PitchViewModel& model) {
    const std::vector<TargetNote>& targets = model.Targets();
    int low = 60;
    int high = 72;
    if (!targets.empty()) {
        low = high = targets.front().key;
        for (const TargetNote& t : targets) {
            low = std::min(low, t.key);
            high = std::max(high, t.key);
        }
    } else if (model.Reference()) {
        low = high = model.Reference()->key;
    }
    // A margin of two semitones, and at least an octave in view.
    low -= 2;
    high += 2;
    if (high - low < 12) {
        // An odd remainder goes to the top: keys 60 to 61 become 58 to 63 with the margin, lack 7
        // semitones, and end as 55 to 67.
        const int grow = 12 - (high - low);
        low -= grow / 2;
        high += grow - grow / 2;
    }
    return {low, high};
}

// Keys without a name in the chosen notation get no label: in numbered mode those for which
// NumberedNameOf gives nothing, otherwise the sharps. The y formula must match the one in LayOut,
// or labels and bars drift apart.
std::vector<KeyLabel> RowLabels(int low, int high, const ViewFrame& frame, double rowHeight) {
    std::vector<KeyLabel> labels;
    auto y = [&](double key) { return (high - key + 0.5) * rowHeight; };
    for (int k = low; k <= high; ++k) {
        if (frame.numbered) {
            if (const std::optional<NumberedName> n = NumberedNameOf(k, frame.doKey)) {
                labels.push_back({y(k), std::to_string(n->degree), n->octave});
            }
            continue;
        }
        const std::string name = NoteName(k);
        if (name.find('#') == std::string::npos) labels.push_back({y(k), name});
    }
    return labels;
}

// Keeps the previous point between calls, so the points must arrive in time order. A NaN resets
// that memory, and the next sung point then starts without a break.
LinePlacer::Placed LinePlacer::Place(const PitchViewModel& model, const LinePoint& p) {
    Placed placed{p.listMs, p.key, false};
    if (std::isnan(p.key)) {
        lastKey_ = lastShown_ = p.key;
        return placed;
    }
    // The octave nearest the note sung against (the note at that time, or the nearest one).
    const std::vector<TargetNote>& targets = model.Targets();
    double key = p.key;
    const std::optional<size_t> note = model.NoteAt(p.listMs);
    const int reference = note ? targets[*note].key : (targets.empty() ? 0 : targets.front().key);
    // Moves by whole octaves toward the reference: 71.6 sung against 60 is 11.6 away, rounds to
    // one octave and is shown at 59.6.
    if (!targets.empty()) key -= 12.0 * std::round((key - reference) / 12.0);
    // A leap wider than a fourth from one frame to the next is a new note (or a stray frame),
    // not a glide: it is not joined.
    placed.breaks = !std::isnan(lastKey_) && (std::abs(p.key - lastKey_) > LineBreakSemitones ||
                                              std::abs(key - lastShown_) > LineBreakSemitones);
    lastKey_ = p.key;
    lastShown_ = key;
    placed.key = key;
    return placed;
}

ViewGeometry LayOut(const PitchViewModel& model, double nowMs, const ViewFrame& frame) {
    ViewGeometry g;
    const std::vector<TargetNote>& targets = model.Targets();
    const auto [low, high] = KeysInView(model);
    g.lowKey = low;
    g.highKey = high;
    // At least one pixel, so that a window narrower than its labels does not divide by zero.
    const double plotWidth = std::max(1, frame.width - frame.labelWidth);
    const double msPerPixel = (frame.pastMs + frame.futureMs) / plotWidth;
    const double start = nowMs - frame.pastMs;
    // Maps list time to pixels, with the left edge of the plot at nowMs - pastMs. With width 500,
    // labels 100, 1000 ms past and 3000 ms future, a pixel is 10 ms and now lies at 200.
    auto x = [&](double ms) { return frame.labelWidth + (ms - start) / msPerPixel; };
    const double rowHeight = static_cast<double>(frame.height) / (high - low + 1);
    // Key k fills the row whose middle is at y(k).
    auto y = [&](double key) { return (high - key + 0.5) * rowHeight; };
    g.nowX = x(nowMs);

    const double end = nowMs + frame.futureMs;
    for (size_t i = 0; i < targets.size(); ++i) {
        const TargetNote& t = targets[i];
        if (t.endMs <= start || t.startMs >= end) continue;
        const double x0 = std::max<double>(frame.labelWidth, x(t.startMs));
        const double x1 = std::min<double>(frame.width, x(t.endMs));
        // Stores the target's index because bars outside the window are skipped, so a bar's
        // position in g.bars does not identify its note.
        g.bars.push_back({x0, x1, y(t.key) - rowHeight * 0.4, y(t.key) + rowHeight * 0.4, i});
    }
    if (const std::optional<TargetNote>& r = model.Reference();
        r && r->endMs > start && r->startMs < end) {
        const double x0 = std::max<double>(frame.labelWidth, x(r->startMs));
        const double x1 = std::min<double>(frame.width, x(r->endMs));
        // The 0 is a filler, not a target index; the reference flag makes the marks loop skip this
        // bar.
        g.bars.push_back(
            {x0, x1, y(r->key) - rowHeight * 0.4, y(r->key) + rowHeight * 0.4, 0, true});
    }
    g.labels = RowLabels(low, high, frame, rowHeight);

    const std::vector<NoteResult> results = model.Results();
    for (const Bar& bar : g.bars) {
        // Results cover finished notes only, so the size test leaves out notes still to be judged,
        // and the last test those without a measured onset.
        if (bar.reference || bar.note >= results.size() || !results[bar.note].onsetMs) continue;
        const double onset = *results[bar.note].onsetMs;
        const std::string words = TimingWords(onset);
        if (words.empty()) continue;
        // An early onset lies left of its bar and is held at the bar's visible left edge.
        const double at = std::clamp(x(targets[bar.note].startMs + onset), bar.x0, bar.x1);
        g.marks.push_back({at, bar.y0, onset > 0, words, bar.note});
    }

    std::vector<std::pair<double, double>> piece;
    auto close = [&] {
        if (!piece.empty()) g.lines.push_back(std::move(piece));
        // A moved-from vector has unspecified contents, so it is cleared before being filled
        // again.
        piece.clear();
    };
    LinePlacer placer;
    for (const LinePoint& p : model.Line()) {
        if (p.listMs < start || p.listMs > nowMs) continue;
        const LinePlacer::Placed placed = placer.Place(model, p);
        // At a break the piece is closed first and this point then opens the next one; a NaN
        // closes the piece and adds nothing.
        if (std::isnan(placed.key) || placed.breaks) close();
        if (std::isnan(placed.key)) continue;
        // Points above or below the keys in view are drawn along the edge, not dropped, so the
        // line stays connected.
        const double py = std::clamp(y(placed.key), 0.0, static_cast<double>(frame.height));
        piece.emplace_back(x(p.listMs), py);
    }
    close();
    return g;
}

// An index outside the practice cycle is ignored, and a repeated one replaces the earlier score.
void PlayingScores::Record(int playing, double score) {
    if (playing < 0 || playing >= PracticePlayings) return;
    scores_[static_cast<size_t>(playing)] = score;
}

std::optional<double> PlayingScores::At(int playing) const {
    if (playing < 0 || playing >= PracticePlayings) return std::nullopt;
    return scores_[static_cast<size_t>(playing)];
}

// Each level has two playings, so level 3 reads 6 and 7. The better score counts, a single one
// stands alone, and with neither the result is empty.
std::optional<double> PlayingScores::Level(int level) const {
    const std::optional<double> a = At(2 * level);
    const std::optional<double> b = At(2 * level + 1);
    if (a && b) return std::max(*a, *b);
    return a ? a : b;
}
