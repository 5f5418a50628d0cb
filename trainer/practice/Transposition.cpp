// SPDX-License-Identifier: GPL-3.0-or-later
#include "trainer/practice/Transposition.h"

#include <algorithm>
#include <cstdlib>

#include "trainer/listening/NoteName.h"

// Measures how notes lie against a voice range, searches for the best shift and words the results
// for the learner. BestShift calls FitOf once per candidate, and ShiftSentence turns the winning
// fit into text. A note's time counts as inside, or as outside multiplied by its distance in
// semitones: 500 ms at 3 semitones above adds 1500. A note ending before it starts adds no time
// but still counts as above or below.
ShiftFit FitOf(const std::vector<TargetNote>& notes, int shift, int lowKey, int highKey) {
    ShiftFit fit;
    fit.shift = shift;
    for (const TargetNote& n : notes) {
        const int key = n.key + shift;
        const long long ms = std::max(0, n.endMs - n.startMs);
        if (key > highKey) {
            ++fit.above;
            fit.msOutside += ms * (key - highKey);
        } else if (key < lowKey) {
            ++fit.below;
            fit.msOutside += ms * (lowKey - key);
        } else {
            fit.msInside += ms;
        }
    }
    return fit;
}

ShiftFit BestShift(const std::vector<TargetNote>& notes, int lowKey, int highKey) {
    // Starting from the unshifted score means another shift must be strictly better to replace it.
    ShiftFit best = FitOf(notes, 0, lowKey, highKey);
    // Trying the small shifts first keeps the smallest among equals.
    for (int size = 1; size <= kLargestShift; ++size) {
        for (int shift : {size, -size}) {
            const ShiftFit fit = FitOf(notes, shift, lowKey, highKey);
            // Time inside decides first; distance outside only breaks ties. If no shift brings a
            // note inside, msInside stays 0 and the smallest msOutside wins.
            if (fit.msInside > best.msInside ||
                (fit.msInside == best.msInside && fit.msOutside < best.msOutside)) {
                best = fit;
            }
        }
    }
    return best;
}

std::string ShiftSentence(const ShiftFit& fit) {
    std::string s;
    if (fit.shift == 0) {
        s = "原调";
    } else {
        s = (fit.shift > 0 ? "升" : "降") + std::to_string(std::abs(fit.shift)) + "个半音";
    }
    s += "：";
    if (fit.above == 0 && fit.below == 0) return s + "全部音符都在你的音域内";
    if (fit.above > 0) s += "还有" + std::to_string(fit.above) + "个音高于你的音域";
    if (fit.above > 0 && fit.below > 0) s += "，";
    if (fit.below > 0) s += "还有" + std::to_string(fit.below) + "个音低于你的音域";
    return s;
}

std::string OutOfRangeSentence(const std::vector<TargetNote>& notes, int lowKey, int highKey) {
    // minmax_element would return end iterators for an empty list, and they are dereferenced
    // below.
    if (notes.empty()) return {};
    const auto [lowest, highest] = std::minmax_element(
        notes.begin(), notes.end(), [](const TargetNote& a, const TargetNote& b) { return a.key < b.key; });
    // Zero or negative means that side fits: a top note of 70 against a highKey of 66 gives 4.
    const int over = highest->key - highKey;
    const int under = lowKey - lowest->key;
    if (over <= 0 && under <= 0) return {};
    // Said the way that needs the larger move.
    if (over >= under) return "这首歌比你的音域高" + std::to_string(over) + "个半音，可以移调";
    return "这首歌比你的音域低" + std::to_string(under) + "个半音，可以移调";
}

const char* RangeStepPrompt(int step) {
    switch (step) {
        case 0: return "第一步：唱一个你觉得舒服的低音，保持住，然后按“下一步”";
        case 1: return "第二步：唱一个你觉得舒服的高音，保持住，然后按“下一步”";
        default: return "第三步：用“啊”从低到高慢慢滑上去，唱完按“完成”";
    }
}

std::string RangeName(int lowKey, int highKey) { return NoteName(lowKey) + " – " + NoteName(highKey); }

std::string RangeResultSentence(const VoiceRange& range) {
    if (range.outcome != VoiceRangeOutcome::Found) return kRangeNotHeard;
    std::string s = "你的音域：" + RangeName(range.lowKey, range.highKey);
    if (range.doubtful) {
        // The flag comes with the result; the span only selects the wording, so 2 semitones reads
        // as narrow and 3 or more as wide.
        s += range.highKey - range.lowKey < 3 ? "。这个音域窄于三度，可能没有测准，要保存吗？"
                                              : "。这个音域宽于三个八度，可能没有测准，要保存吗？";
    }
    return s;
}
