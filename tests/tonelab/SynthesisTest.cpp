// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "tonelab/Synthesis.h"

namespace tonelab {
namespace {

// Follows the path from typed text to sound: text is read into a wave table, the table is sampled
// by phase, and the builders turn those samples into 16-bit buffers. A table holds the values
// scaled to 0..1, then a copy of the first one, so that interpolation can run round the end of a
// period. The parsing tests compare the used entries. The later tests get their input through the
// same parser, so a parsing error shows up there too. Expected samples are exact integers, which
// pins the scaling, the decay and the truncation towards zero.
std::vector<float> Entries(const WaveTable& table) {
    return {table.values.begin(), table.values.begin() + table.count};
}

struct ParseCase {
    // Also becomes the suffix of the test's name, so it must be unique and hold only letters,
    // digits or underscores.
    const char* name;
    std::wstring text;
    std::vector<float> table;  // normalised entries, closing copy included; empty: no number
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ParseCase; without it a failure would print the raw bytes.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class ParseWaveTableTest : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseWaveTableTest, BuildsTheNormalisedTable) {
    const ParseCase& c = GetParam();
    WaveTable table;
    table.values.fill(0.25f);  // a previous table must not show through
    const int count = ParseWaveTable(c.text, table);
    if (c.table.empty()) {
        EXPECT_EQ(count, 1);  // only the closing entry: no waveform
        EXPECT_EQ(table.count, 1);
        return;
    }
    // Stops the test on a wrong count, because the loop below indexes the expected list by the
    // parsed length.
    ASSERT_EQ(count, static_cast<int>(c.table.size()));
    ASSERT_EQ(table.count, count);
    const std::vector<float> got = Entries(table);
    for (size_t k = 0; k < got.size(); ++k) {
        EXPECT_FLOAT_EQ(got[k], c.table[k]) << "entry " << k;
    }
}

// (value - min) / (max - min) as the reading does it.
float Norm(double v, double lo, double hi) { return static_cast<float>((v - lo) / (hi - lo)); }

// Characters of an exponent are used by the conversion and then scanned again: "1e3,0" gives 1000,
// 3 and 0, so the 3 becomes 0.003. In "1-2 5" the conversion ends at the minus and the rest of
// that run is dropped, leaving 1 and 5. Equal values have a range of zero and give entries of 0,
// not a division by zero. The 0.5 for 20000000000 follows from a minimum of 1e10: (2e10 - 1e10) /
// (3e10 - 1e10).
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseWaveTableTest,
    testing::Values(
        ParseCase{"Triangle", L"0 1", {0, 1, 0}},
        ParseCase{"ThreeValues", L"3,1,2", {1, 0, 0.5f, 1}}, ParseCase{"OneValue", L"5", {0, 0}},
        ParseCase{"AllEqual", L"7 7 7", {0, 0, 0, 0}},
        ParseCase{"LoneMinusStopsReading", L"1, 2, -, 3", {0, 1, 0}},
        ParseCase{"RestOfRunIgnored", L"1-2 5", {0, 1, 0}},
        ParseCase{"ExponentTakenBeyondRunIsScannedAgain", L"1e3,0", {1, Norm(3, 0, 1000), 0, 1}},
        ParseCase{"ExponentSignStartsANewRun",
                  L"1e-3 5",
                  {Norm(0.001f, -3, 5), 0, 1, Norm(0.001f, -3, 5)}},
        ParseCase{"LeadingSignAndPoint", L"+.5 .25", {1, 0, 1}},
        ParseCase{"HexadecimalAsTheCLibraryReadsIt", L"0x10 0", {1, Norm(10, 0, 16), 0, 1}},
        ParseCase{"LettersAfterExponentMarker", L"1ex 2", {0, 1, 0}},
        ParseCase{"FullWidthSeparatorsAndLines",
                  L"1，2；\n3\t4",
                  {0, Norm(2, 1, 4), Norm(3, 1, 4), 1, 0}},
        ParseCase{"InfinityStopsReading", L"1 2 +inf 3", {0, 1, 0}},
        ParseCase{"OverflowStopsReading", L"2 1 1e999 3", {1, 0, 1}},
        ParseCase{"NanStopsReading", L"0 1 -nan 5", {0, 1, 0}},
        // The exponent's digits are read again as a value of their own.
        ParseCase{
            "ExtremeFiniteValues",
            L"-3e38 0 3e38",
            {0, Norm(38, -3e38f, 3e38f), Norm(0, -3e38f, 3e38f), 1, Norm(38, -3e38f, 3e38f), 0}},
        ParseCase{"ValuesAboveRangeStartKeepMinimum", L"20000000000 30000000000", {0.5f, 1, 0.5f}},
        ParseCase{"EmptyText", L"", {}}, ParseCase{"NoNumbers", L"abc", {}},
        ParseCase{"LonePointFirst", L". 1 2", {}}),
    [](const testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

// Even positions hold 0 and odd ones 1, so entry 999 is 1 and the closing copy of entry 0 is 0.
// Had 99 and -99 counted, a 1 would come out as 100 / 198, about 0.505.
TEST(ParseWaveTable, ReadsAtMostAThousandValues) {
    std::wstring text;
    for (int k = 0; k < kMaxWaveValues; ++k) text += (k % 2 ? L"1 " : L"0 ");
    text += L"99 -99";  // beyond the table: ignored, so they do not widen the range
    WaveTable table;
    ASSERT_EQ(ParseWaveTable(text, table), kMaxWaveValues + 1);
    EXPECT_EQ(table.values[1], 1.0f);
    EXPECT_EQ(table.values[999], 1.0f);
    EXPECT_EQ(table.values[1000], 0.0f);  // the closing copy
}

// The first text leaves seven entries and a range of 0..5. The second must start both afresh: with
// the old range, 3 would give 0.6 instead of 1.
TEST(ParseWaveTable, ReplacesThePreviousTable) {
    WaveTable table;
    ParseWaveTable(L"0 1 2 3 4 5", table);
    ASSERT_EQ(ParseWaveTable(L"3,1,2", table), 4);
    EXPECT_EQ(Entries(table), (std::vector<float>{1, 0, 0.5f, 1}));
}

// The 300 zeros belong to the exponent, so cutting the text short would turn 1e2 into 1e0 and
// change the range that the 2 is divided by.
TEST(ParseWaveTable, LongTextAfterANumberKeepsTheConversion) {
    // The scan window grows until the conversion is settled.
    std::wstring text = L"1e" + std::wstring(300, L'0') + L"2 0";
    WaveTable table;
    ASSERT_EQ(ParseWaveTable(text, table), 4);  // 100, 2 (from the digits after "e0…0"), 0
    EXPECT_EQ(table.values[0], 1.0f);
    EXPECT_FLOAT_EQ(table.values[1], 0.02f);
}

WaveTable Table(const std::wstring& text) {
    WaveTable table;
    ParseWaveTable(text, table);
    return table;
}

// Phase 0..1 spans count - 1 segments, and an entry v gives 2v - 1. For "3,1,2" the entries are 1,
// 0, 0.5, 1; phase 0.5 is position 1.5, halfway between 0 and 0.5, so 0.25 becomes -0.5.
TEST(WaveAt, InterpolatesBetweenNeighbours) {
    const WaveTable t = Table(L"0 1");
    EXPECT_DOUBLE_EQ(WaveAt(t, 0.0), -1.0);
    EXPECT_DOUBLE_EQ(WaveAt(t, 0.25), 0.0);
    EXPECT_DOUBLE_EQ(WaveAt(t, 0.5), 1.0);
    EXPECT_DOUBLE_EQ(WaveAt(t, 0.75), 0.0);
    const WaveTable four = Table(L"3,1,2");
    EXPECT_DOUBLE_EQ(WaveAt(four, 0.0), 1.0);
    EXPECT_DOUBLE_EQ(WaveAt(four, 1.0 / 3), -1.0);
    EXPECT_DOUBLE_EQ(WaveAt(four, 0.5), -0.5);
}

// Covers both a table that was never filled and one parsed from text without numbers, which holds
// just the closing entry and so has no segment to interpolate.
TEST(WaveAt, IsOneWithoutAWaveform) {
    WaveTable empty;
    EXPECT_EQ(WaveAt(empty, 0.3), 1.0);
    EXPECT_EQ(WaveAt(Table(L"abc"), 0.7), 1.0);
}

struct SampleCase {
    const char* name;
    std::wstring text;
    // A plain function pointer, so one test body serves all four builders.
    std::vector<int16_t> (*make)(const WaveTable&);
    size_t length;
    std::vector<std::pair<int, int>> samples;  // index, value
};

void PrintTo(const SampleCase& c, std::ostream* os) { *os << c.name; }

class BuilderSamplesTest : public testing::TestWithParam<SampleCase> {};

TEST_P(BuilderSamplesTest, GivesTheSamplesAtChosenIndices) {
    const SampleCase& c = GetParam();
    const std::vector<int16_t> buffer = c.make(Table(c.text));
    // Must stop the test on a wrong length, since the chosen indices are read without a bounds
    // check.
    ASSERT_EQ(buffer.size(), c.length);
    for (auto [index, value] : c.samples) EXPECT_EQ(buffer[index], value) << "sample " << index;
}

// The single wave fits one period into exactly 169 samples: sample 1 is -30000 + 120000 / 169, cut
// to -29289. The periodic sound steps by 261.6 / 44100 of a period instead, which gives -29288.
// The decay multiplies by exp(-i / 11025): at sample 11025 the phase is 65.4 periods, the triangle
// stands at 18000, and 18000 / e is cut to 6621.
INSTANTIATE_TEST_SUITE_P(
    Cases, BuilderSamplesTest,
    testing::Values(SampleCase{"SingleTriangle",
                               L"0 1",
                               MakeSingleWave,
                               169,
                               {{0, -30000}, {1, -29289}, {42, -177}, {84, 29644}, {168, -29289}}},
                    SampleCase{
                        "SingleStartsAtTheFirstValue", L"3,1,2", MakeSingleWave, 169, {{0, 30000}}},
                    SampleCase{"PeriodicTriangle",
                               L"0 1",
                               MakePeriodicSound,
                               44100,
                               {{0, -30000}, {1, -29288}, {2, -28576}, {3, -27864}}},
                    SampleCase{"DecayingTriangle",
                               L"0 1",
                               MakeDecayingSound,
                               44100,
                               {{0, -30000}, {11025, 6621}, {44099, 342}}},
                    SampleCase{"DecayingOneValue",
                               L"5",
                               MakeDecayingSound,
                               44100,
                               {{0, -30000}, {11025, -11036}, {22050, -4060}, {44099, -549}}},
                    SampleCase{"PeriodicWithoutWaveformIsFullScale",
                               L"",
                               MakePeriodicSound,
                               44100,
                               {{0, 30000}, {12345, 30000}, {44099, 30000}}},
                    SampleCase{"EightTonesLength", L"0 1", MakeEightTones, 176400, {{0, -30000}}}),
    [](const testing::TestParamInfo<SampleCase>& info) { return std::string(info.param.name); });

// A lone value normalises to 0, which WaveAt maps to -1, hence -30000 throughout and a pure
// exponential in the decaying sound.
TEST(Builders, OneValueIsFlatAtTheBottom) {
    const WaveTable t = Table(L"5");
    for (int16_t s : MakeSingleWave(t)) ASSERT_EQ(s, -30000);
    for (int16_t s : MakePeriodicSound(t)) ASSERT_EQ(s, -30000);
    const std::vector<int16_t> decaying = MakeDecayingSound(t);
    for (int i = 0; i < 44100; i += 441) {
        ASSERT_EQ(decaying[i], static_cast<int16_t>(std::trunc(-30000 * std::exp(-i / 11025.0))));
    }
}

// Notes lie end to end, 22050 samples each, so note m begins at 22050 * m. A phase carried over
// from the previous note would shift these samples.
TEST(Builders, EachOfTheEightNotesStartsAtPhaseZeroAndFullAmplitude) {
    const WaveTable t = Table(L"3,1,2,5");
    const std::vector<int16_t> eight = MakeEightTones(t);
    const auto start = static_cast<int16_t>(std::trunc(30000 * WaveAt(t, 0)));
    for (int m = 0; m < 8; ++m) EXPECT_EQ(eight[22050 * m], start) << "note " << m;
}

// Holds only while the first scale frequency and the decay rate match those of the decaying sound;
// the comparison is exact.
TEST(Builders, FirstNoteIsTheFirstHalfOfTheDecayingSound) {
    const WaveTable t = Table(L"0 1 0.3");
    const std::vector<int16_t> eight = MakeEightTones(t);
    const std::vector<int16_t> decaying = MakeDecayingSound(t);
    EXPECT_TRUE(std::equal(decaying.begin(), decaying.begin() + 22050, eight.begin()));
}

TEST(Builders, EachNoteHasItsScaleFrequency) {
    // Rising zero crossings of the triangle, one per period, over each half-second note.
    const std::vector<int16_t> eight = MakeEightTones(Table(L"0 1"));
    // The decay leaves about 4060 of 30000 at a note's end, so it doesn't hide crossings. Starting
    // j at 1 keeps the jump between notes out of the count. The first note has 130.8 periods,
    // hence the tolerance of one.
    for (int m = 0; m < 8; ++m) {
        int crossings = 0;
        for (int j = 1; j < 22050; ++j) {
            if (eight[22050 * m + j - 1] < 0 && eight[22050 * m + j] >= 0) ++crossings;
        }
        EXPECT_NEAR(crossings, ScaleFrequencies[m] / 2, 1.0) << "note " << m;
    }
}

// The ratio is the twelfth root of two rounded to seven decimals. The tolerance is tight enough
// that frequencies computed from the exact root would fail.
TEST(ScaleFrequencies, FollowTheRoundedSemitoneRatio) {
    const int semitones[8] = {0, 2, 4, 5, 7, 9, 11, 12};
    for (int m = 0; m < 8; ++m) {
        const double rule = 261.6 * std::pow(1.0594631, semitones[m]);
        EXPECT_NEAR(ScaleFrequencies[m], rule, 1e-12) << "note " << m;
    }
}

}  // namespace
}  // namespace tonelab
