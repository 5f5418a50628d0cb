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

namespace {

// A learner's lateness is the median of their last starts against the onsets.
constexpr size_t kLatenessMemory = 8;
// A change of this many semitones between the frames just before and just after is a new note.
constexpr double kPitchChangeSemitones = 0.7;
// Frames either side of a change that its medians take.
constexpr size_t kChangeFrames = 3;

// A sung pitch belongs to the nearer of two keys only when it is clearly nearer: a learner may
// sing a note up to about 70 cents off, nearer its neighbour a semitone away.
constexpr double kClearlyNearer = 0.5;
// What a new note is sung at is read from this long after its start.
constexpr double kSungForMs = 150.0;
// A start this near the written one is taken as on time: the tracker places a change of pitch
// only to within a few frames, and moving the note's stretch by that shifts its median within
// a vibrato.
constexpr double kOnTimeMs = 25.0;

double MovedBy(double ms) { return std::abs(ms) < kOnTimeMs ? 0.0 : ms; }

double Median3(double a, double b, double c) {
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

}  // namespace

SingingEvaluator::SingingEvaluator(std::vector<TargetNote> targets, double delayMs,
                                   double analysisDelayMs, double frameMs)
    : targets_{std::move(targets)},
      results_(targets_.size()),
      starts_(targets_.size()),
      shiftMs_{analysisDelayMs + delayMs},
      frameMs_{frameMs} {}

double SingingEvaluator::LatenessMs() const {
    if (recentLateness_.empty()) return 0.0;
    std::vector<double> sorted(recentLateness_.begin(), recentLateness_.end());
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2),
                     sorted.end());
    return sorted[sorted.size() / 2];
}

void SingingEvaluator::Add(const PitchFrame& frame) {
    const double t = frame.timeMs - shiftMs_;
    heard_.push_back({t, frame.hz > 0.0f ? KeyOfHz(frame.hz) : std::nan("")});
    latestMs_ = t;
    // A note is judged once the frames up to where its successor may start have come (and
    // the few after them that tell a change of pitch).
    const double wait = toleranceMs_ > 0.0 ? toleranceMs_ + (kChangeFrames + 1) * frameMs_ : 0.0;
    while (completed_ < targets_.size()) {
        // The note's start, once all that may be it has been heard: it moves the lateness by
        // which the note's end is awaited.
        if (wait > 0.0 && !starts_[completed_]) {
            if (latestMs_ < targets_[completed_].startMs + LatenessMs() + SearchMs() + wait -
                                toleranceMs_) {
                break;
            }
            starts_[completed_] = FindStart(completed_);
        }
        if (latestMs_ < targets_[completed_].endMs + LatenessMs() + wait) break;
        Complete(completed_);
    }
}

void SingingEvaluator::Finish() {
    while (completed_ < targets_.size()) Complete(completed_);
}

bool SingingEvaluator::IsStart(size_t at) const {
    const auto voiced = [&](size_t i) { return !std::isnan(heard_[i].key); };
    if (!voiced(at)) return false;
    // The voice begins after a breath.
    if (at >= 2 && !voiced(at - 1) && !voiced(at - 2)) return true;
    // The pitch moves to a new note: the medians of the frames before and after differ, and
    // did not already one frame earlier.
    const auto changeAt = [&](size_t i) {
        if (i < kChangeFrames || i + kChangeFrames > heard_.size()) return false;
        for (size_t k = i - kChangeFrames; k < i + kChangeFrames; ++k) {
            if (!voiced(k)) return false;
        }
        const double before = Median3(heard_[i - 3].key, heard_[i - 2].key, heard_[i - 1].key);
        const double after = Median3(heard_[i].key, heard_[i + 1].key, heard_[i + 2].key);
        return std::abs(after - before) >= kPitchChangeSemitones;
    };
    return changeAt(at) && !changeAt(at - 1);
}

double SingingEvaluator::SungAfter(size_t at) const {
    // The frames up to the next breath (or for a while), of which the later half: the scoop
    // into the note lies in the earlier.
    std::vector<double> keys;
    for (size_t i = at; i < heard_.size() && heard_[i].ms < heard_[at].ms + kSungForMs; ++i) {
        if (std::isnan(heard_[i].key)) break;
        keys.push_back(heard_[i].key);
    }
    if (keys.empty()) return heard_[at].key;
    std::vector<double> later(keys.begin() + static_cast<std::ptrdiff_t>(keys.size() / 2), keys.end());
    std::nth_element(later.begin(), later.begin() + static_cast<std::ptrdiff_t>(later.size() / 2),
                     later.end());
    return later[later.size() / 2];
}

std::vector<double> SingingEvaluator::Candidates(size_t index, size_t decided) const {
    std::vector<double> found;
    if (index >= targets_.size()) return found;
    const double expected = targets_[index].startMs + LatenessMs();
    // How far a pitch lies from a key, in any octave.
    const auto distance = [](double key, int target) {
        return std::abs(FoldToOctave(key - target).cents) / 100.0;
    };
    for (size_t i = 0; i < heard_.size(); ++i) {
        const double ms = heard_[i].ms;
        if (ms < expected - SearchMs()) continue;
        if (ms > expected + SearchMs()) break;
        if (!IsStart(i)) continue;
        // The start belongs to this note unless what is sung after it is nearer the key of a
        // neighbour (a note left out must not take its successor's start), or, for a neighbour
        // of the same key, the neighbour's onset is nearer.
        const double sung = SungAfter(i);
        const double here = distance(sung, targets_[index].key);
        bool theirs = false;
        for (const size_t j : {index - 1, index + 1}) {
            if (j >= targets_.size() || j == decided) continue;  // also wraps below 0
            const double there = distance(sung, targets_[j].key);
            const double theirOnset = targets_[j].startMs + LatenessMs();
            if (there < here - kClearlyNearer ||
                (std::abs(there - here) <= kClearlyNearer &&
                 std::abs(ms - theirOnset) < std::abs(ms - expected))) {
                theirs = true;
            }
        }
        if (!theirs) found.push_back(ms);
    }
    return found;
}

std::optional<double> SingingEvaluator::FindStart(size_t index) {
    if (toleranceMs_ <= 0.0) return std::nullopt;
    const double onset = targets_[index].startMs;
    const double expected = onset + LatenessMs();
    // Once the previous note has its start, what comes after it is no longer held against
    // this note for being near that note's onset.
    std::optional<double> previous;
    if (index > 0 && starts_[index - 1] && *starts_[index - 1]) {
        previous = targets_[index - 1].startMs + **starts_[index - 1];
    }
    std::vector<double> mine = Candidates(index, previous ? index - 1 : kNoNote);
    std::erase_if(mine, [&](double ms) { return previous && ms <= *previous; });
    if (mine.empty()) return std::nullopt;
    // The start nearest where it is expected, looking one note ahead: a learner early on two
    // notes in a row has both starts before their expected places, and the nearer of them
    // to this note's place may be the next note's own.
    // (Which of the two a start is, is what is being decided here.)
    const std::vector<double> next = Candidates(index + 1, index);
    const double nextExpected =
        index + 1 < targets_.size() ? targets_[index + 1].startMs + LatenessMs() : 0.0;
    const auto cost = [&](double ms) {
        double after = SearchMs();
        for (const double later : next) {
            if (later > ms) after = std::min(after, std::abs(later - nextExpected));
        }
        return std::abs(ms - expected) + after;
    };
    double nearest = mine.front();
    for (const double ms : mine) {
        if (cost(ms) < cost(nearest)) nearest = ms;
    }
    recentLateness_.push_back(nearest - onset);
    if (recentLateness_.size() > kLatenessMemory) recentLateness_.pop_front();
    // Within the tolerance of the onset, or of where this learner's notes usually start.
    const double lateness = LatenessMs();
    if (nearest < onset + std::min(0.0, lateness) - toleranceMs_ ||
        nearest > onset + std::max(0.0, lateness) + toleranceMs_) {
        return std::nullopt;
    }
    return nearest - onset;
}

void SingingEvaluator::Complete(size_t index) {
    const TargetNote& target = targets_[index];
    NoteResult& result = results_[index];
    if (!starts_[index]) starts_[index] = FindStart(index);
    const std::optional<double> start = *starts_[index];
    const double lateness = toleranceMs_ > 0.0 ? LatenessMs() : 0.0;
    const double moved = MovedBy(start ? *start : lateness);
    const double from = target.startMs + moved;
    // Up to where the learner started the next note when it follows at once; else as late as
    // this one started.
    double to = target.endMs + moved;
    if (index + 1 < targets_.size() && targets_[index + 1].startMs == target.endMs &&
        toleranceMs_ > 0.0) {
        if (!starts_[index + 1]) starts_[index + 1] = FindStart(index + 1);
        if (*starts_[index + 1]) to = target.endMs + MovedBy(**starts_[index + 1]);
    }
    to = std::max(to, from);
    size_t frames = 0;
    std::vector<double> keys;
    for (const Heard& h : heard_) {
        if (h.ms < from) continue;
        if (h.ms >= to) break;
        ++frames;
        if (!std::isnan(h.key)) keys.push_back(h.key);
    }
    // A recording that ends early leaves the rest of the note without frames: it counts as
    // unvoiced, so the share is taken of the whole note.
    const double duration = static_cast<double>(target.endMs) - target.startMs;
    const double expected = std::max(static_cast<double>(frames), (to - from) / frameMs_);
    result.voiced =
        expected > 0.0 ? std::min(1.0, static_cast<double>(keys.size()) / expected) : 0.0;
    result.sung = duration > 0.0 && result.voiced >= 0.5;
    if (result.sung) {
        const FoldedPitch folded = FoldToOctave(TypicalKey(keys) - target.key);
        result.cents = folded.cents;
        result.octave = folded.octave;
    }
    result.onsetMs = start;
    completed_ = index + 1;
    // Frames before the earliest start the next note may have are done with.
    if (completed_ < targets_.size()) {
        const double keep = std::min(to, targets_[completed_].startMs + LatenessMs()) -
                            SearchMs() -
                            2.0 * kChangeFrames * frameMs_;
        while (!heard_.empty() && heard_.front().ms < keep) heard_.pop_front();
    }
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
