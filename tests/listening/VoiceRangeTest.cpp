// SPDX-License-Identifier: GPL-3.0-or-later
// The voice range found from the three steps of the range test, sung by the synthetic singer
// with a known range, and the shift that moves a score into a range.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tools/synthetic-singer/SyntheticSinger.h"
#include "trainer/listening/PitchTracker.h"
#include "trainer/listening/VoiceRange.h"
#include "trainer/practice/Transposition.h"

namespace {

std::vector<PitchFrame> Track(const std::vector<float>& samples) {
    PitchTracker tracker;
    std::vector<PitchFrame> frames;
    tracker.Push(samples.data(), samples.size(), frames);
    return frames;
}

SingerOptions Faithful(double vibratoCents, uint32_t seed) {
    SingerOptions o = SteadySinger(seed);
    o.vibratoCents = vibratoCents;
    o.quietTail = false;
    return o;
}

// The range test with a pause of 600 ms between the steps.
std::vector<TargetNote> RangeTest(int low, int high, int32_t holdMs) {
    return RangeTestNotes(low, high, holdMs, holdMs + 600);
}

struct Voice {
    const char* name;
    int low;
    int high;
};

void PrintTo(const Voice& v, std::ostream* os) { *os << v.name; }

class VoiceRangeTest : public ::testing::TestWithParam<Voice> {};

TEST_P(VoiceRangeTest, TheRangeIsFoundWithinASemitoneSteadyAndWithVibrato) {
    const Voice v = GetParam();
    for (double vibrato : {0.0, 35.0}) {
        SCOPED_TRACE("vibrato " + std::to_string(vibrato));
        const SungRecording rec = SingTargets(RangeTest(v.low, v.high, 1500), Faithful(vibrato, 7));
        const VoiceRange range = FindVoiceRange(Track(rec.samples));
        ASSERT_EQ(range.outcome, VoiceRangeOutcome::Found);
        EXPECT_NEAR(range.lowKey, v.low, 1);
        EXPECT_NEAR(range.highKey, v.high, 1);
        EXPECT_FALSE(range.doubtful);
    }
}

INSTANTIATE_TEST_SUITE_P(Voices, VoiceRangeTest,
                         ::testing::Values(Voice{"bass", 41, 62}, Voice{"baritone", 45, 65},
                                           Voice{"tenor", 48, 69}, Voice{"alto", 53, 74},
                                           Voice{"soprano", 60, 81}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VoiceRangeBadInput, HoldsShorterThanHalfASecondAreTooLittle) {
    const SungRecording rec = SingTargets(RangeTest(48, 67, 350), Faithful(0.0, 3));
    EXPECT_EQ(FindVoiceRange(Track(rec.samples)).outcome, VoiceRangeOutcome::TooLittle);
}

TEST(VoiceRangeBadInput, SilenceAndBreathAreTooLittle) {
    SingerOptions o = Faithful(0.0, 5);
    o.quietTail = true;  // silence, breath noise, mains hum and clicks after the (missing) notes
    const SungRecording rec = SingTargets({}, o);
    EXPECT_EQ(FindVoiceRange(Track(rec.samples)).outcome, VoiceRangeOutcome::TooLittle);
}

TEST(VoiceRangeBadInput, ARangeNarrowerThanAThirdIsDoubtful) {
    std::vector<TargetNote> notes{{0, 57, 300, 1800}, {0, 58, 2400, 3900}};
    const VoiceRange range = FindVoiceRange(Track(SingTargets(notes, Faithful(0.0, 9)).samples));
    ASSERT_EQ(range.outcome, VoiceRangeOutcome::Found);
    EXPECT_EQ(range.lowKey, 57);
    EXPECT_EQ(range.highKey, 58);
    EXPECT_TRUE(range.doubtful);
}

// Notes of equal length at these keys.
std::vector<TargetNote> Notes(std::vector<int> keys) {
    std::vector<TargetNote> notes;
    int32_t t = 0;
    for (int key : keys) {
        notes.push_back({0, key, t, t + 500});
        t += 500;
    }
    return notes;
}

struct ShiftCase {
    const char* name;
    std::vector<int> keys;
    int low;
    int high;
    int shift;
    const char* sentence;
};

void PrintTo(const ShiftCase& c, std::ostream* os) { *os << c.name; }

class ShiftTest : public ::testing::TestWithParam<ShiftCase> {};

TEST_P(ShiftTest, TheShiftPutsTheMostNoteTimeInsideAndSaysSo) {
    const ShiftCase& c = GetParam();
    const ShiftFit fit = BestShift(Notes(c.keys), c.low, c.high);
    EXPECT_EQ(fit.shift, c.shift);
    EXPECT_EQ(ShiftSentence(fit), c.sentence);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ShiftTest,
    ::testing::Values(
        ShiftCase{"fits_as_written", {60, 62, 64, 65, 67}, 55, 72, 0, "原调：全部音符都在你的音域内"},
        ShiftCase{"soprano_song_for_a_bass", {67, 69, 72, 74}, 41, 71, -3, "降3个半音：全部音符都在你的音域内"},
        ShiftCase{"bass_song_for_a_soprano", {43, 45, 48, 50}, 48, 60, 5, "升5个半音：全部音符都在你的音域内"},
        // Wider than the range: five notes fit at -2 and at -4; -4 leaves the other two nearer
        // (one a step above, one a step below), and the sentence names both.
        ShiftCase{"wider_than_the_range", {60, 62, 64, 66, 68, 70, 72}, 58, 66, -4,
                  "降4个半音：还有1个音高于你的音域，还有1个音低于你的音域"},
        // Two shifts fit equally: the smaller one wins.
        ShiftCase{"ties_take_the_smaller_shift", {60, 61}, 62, 70, 2, "升2个半音：全部音符都在你的音域内"},
        // Out of reach even at twelve semitones: as near as it goes.
        ShiftCase{"beyond_an_octave", {84, 86, 88}, 40, 60, -12, "降12个半音：还有3个音高于你的音域"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OutOfRangeSentenceTest, SaysHowFarTheScoreLeavesTheRange) {
    EXPECT_EQ(OutOfRangeSentence(Notes({60, 64, 67}), 55, 72), "");
    EXPECT_EQ(OutOfRangeSentence(Notes({60, 64, 71}), 50, 67), "这首歌比你的音域高4个半音，可以移调");
    EXPECT_EQ(OutOfRangeSentence(Notes({45, 50, 55}), 48, 67), "这首歌比你的音域低3个半音，可以移调");
}

}  // namespace
