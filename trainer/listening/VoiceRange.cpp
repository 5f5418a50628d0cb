// SPDX-License-Identifier: GPL-3.0-or-later
#include "trainer/listening/VoiceRange.h"

#include "trainer/listening/SingingEvaluation.h"

#include <algorithm>
#include <cmath>
#include <deque>

namespace {

struct Voiced {
    double ms;
    double midi;
};

// The track cut into runs of voiced frames; a run ends at a gap longer than the rules allow.
std::vector<std::vector<Voiced>> VoicedRuns(const std::vector<PitchFrame>& frames,
                                            const VoiceRangeRules& rules) {
    std::vector<std::vector<Voiced>> runs;
    double lastVoicedMs = -1e300;
    for (const PitchFrame& f : frames) {
        if (f.hz <= 0.0f) continue;
        if (runs.empty() || f.timeMs - lastVoicedMs > rules.longestGapMs + PitchTracker::HopMs()) {
            runs.emplace_back();
        }
        runs.back().push_back({f.timeMs, KeyOfHz(f.hz)});
        lastVoicedMs = f.timeMs;
    }
    return runs;
}

// A centred moving mean over `spanMs`, so that vibrato does not break a hold.
std::vector<double> Smoothed(const std::vector<Voiced>& run, double spanMs) {
    std::vector<double> out(run.size());
    size_t from = 0;
    size_t to = 0;  // the window is [from, to)
    double sum = 0.0;
    for (size_t i = 0; i < run.size(); ++i) {
        while (to < run.size() && run[to].ms <= run[i].ms + spanMs / 2) sum += run[to++].midi;
        while (run[from].ms < run[i].ms - spanMs / 2) sum -= run[from++].midi;
        out[i] = sum / static_cast<double>(to - from);
    }
    return out;
}

}  // namespace

std::vector<HeldPitch> FindHeldPitches(const std::vector<PitchFrame>& frames,
                                       const VoiceRangeRules& rules) {
    std::vector<HeldPitch> holds;
    const double spread = 2.0 * rules.toleranceCents / 100.0;  // in semitones
    for (const std::vector<Voiced>& run : VoicedRuns(frames, rules)) {
        const std::vector<double> s = Smoothed(run, rules.smoothingMs);
        // Greedy from the left: each window [begin, end) is grown while its smoothed pitch
        // stays within the spread (minimum and maximum kept in monotonic queues); a window
        // that cannot grow is a hold if long enough, else its start moves on.
        std::deque<size_t> lows;
        std::deque<size_t> highs;
        size_t begin = 0;
        size_t end = 0;
        while (end < s.size() || begin < end) {
            if (end < s.size()) {
                const double v = s[end];
                if (lows.empty() ||
                    std::max(s[highs.front()], v) - std::min(s[lows.front()], v) <= spread) {
                    while (!lows.empty() && s[lows.back()] >= v) lows.pop_back();
                    lows.push_back(end);
                    while (!highs.empty() && s[highs.back()] <= v) highs.pop_back();
                    highs.push_back(end);
                    ++end;
                    continue;
                }
            }
            const double length = run[end - 1].ms - run[begin].ms + PitchTracker::HopMs();
            if (length >= rules.minimumHoldMs) {
                double sum = 0.0;
                for (size_t i = begin; i < end; ++i) sum += run[i].midi;
                HeldPitch h;
                h.startMs = run[begin].ms - PitchTracker::HopMs();
                h.endMs = run[end - 1].ms;
                h.midi = sum / static_cast<double>(end - begin);
                h.key = static_cast<int>(std::lround(h.midi));
                holds.push_back(h);
                begin = end;  // holds do not overlap
                lows.clear();
                highs.clear();
            } else if (end == s.size()) {
                break;
            } else {
                ++begin;
                while (!lows.empty() && lows.front() < begin) lows.pop_front();
                while (!highs.empty() && highs.front() < begin) highs.pop_front();
            }
        }
    }
    return holds;
}

VoiceRange FindVoiceRange(const std::vector<PitchFrame>& frames, const VoiceRangeRules& rules) {
    VoiceRange range;
    range.holds = FindHeldPitches(frames, rules);
    if (range.holds.empty()) return range;
    range.outcome = VoiceRangeOutcome::Found;
    const auto [low, high] = std::minmax_element(
        range.holds.begin(), range.holds.end(),
        [](const HeldPitch& a, const HeldPitch& b) { return a.key < b.key; });
    range.lowKey = low->key;
    range.highKey = high->key;
    const int width = range.highKey - range.lowKey;
    range.doubtful = width < 3 || width > 36;
    return range;
}
