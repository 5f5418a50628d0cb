// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

#include "trainer/notation/Score.h"

namespace {

// Long generated texts are shown by their start.
std::string Shown(const std::string& s) {
    // A text of 40 characters is shown whole; one of 1000 is cut to its first 40 and followed by
    // "... (1000 chars)".
    return s.size() <= 40 ? s : s.substr(0, 40) + "... (" + std::to_string(s.size()) + " chars)";
}

// The pointer from data() is valid only while s lives. Callers that pass a temporary string use
// the field within the same expression, so don't keep the result in a variable there.
NumberField Field(const std::string& s) { return {s.data(), static_cast<int>(s.size())}; }

struct BeatCase {
    std::string field;
    double beats;
};

void PrintTo(const BeatCase& c, std::ostream* os) { *os << Shown(c.field); }

class BeatFields : public testing::TestWithParam<BeatCase> {};

TEST_P(BeatFields, DecodeToBeats) {
    const BeatCase& c = GetParam();
    EXPECT_DOUBLE_EQ(DecodeBeats(Field(c.field)), c.beats) << c.field;
}

// The digits before the point, counted from the first non-zero one, give the whole beats, and each
// 1 after it adds a half, a quarter and so on: "10.1" is 2 + 0.5, "0.011" is 0.25 + 0.125. A 3
// stands for a triplet: "3" is 2/3, and each further decimal place halves "0.3", which is 1/3.
INSTANTIATE_TEST_SUITE_P(
    Table, BeatFields,
    testing::Values(BeatCase{"1", 1}, BeatCase{"10", 2}, BeatCase{"100", 3}, BeatCase{"11", 2},
                    BeatCase{"101", 3}, BeatCase{"1.", 1}, BeatCase{"0.1", 0.5},
                    BeatCase{"1.1", 1.5}, BeatCase{"0.11", 0.75}, BeatCase{"0.011", 0.375},
                    BeatCase{"0.0001", 0.0625}, BeatCase{"0.000001", 0.015625},
                    BeatCase{"10.1", 2.5}, BeatCase{"1.01", 1.25}, BeatCase{"3", 2.0 / 3},
                    BeatCase{"0.3", 1.0 / 3}, BeatCase{"0.03", 1.0 / 6},
                    BeatCase{"0.003", 1.0 / 12}, BeatCase{"0", 0}, BeatCase{"00", 0},
                    BeatCase{".", 0},
                    // Whole beats come from the digits as typed, beyond any integer type.
                    BeatCase{"10000000000", 11},
                    // Too long to read: a chord note.
                    BeatCase{std::string(1000, '1'), 0}));

struct ErrorCase {
    std::string field;
    std::string message;
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << Shown(c.field); }

class BeatFieldErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(BeatFieldErrors, RaiseTheirMessage) {
    const ErrorCase& c = GetParam();
    try {
        DecodeBeats(Field(c.field));
        FAIL() << c.field << " decoded without error";
    } catch (const ScoreError& e) {
        EXPECT_STREQ(e.what(), c.message.c_str()) << c.field;
    }
}

// A 2 or 5 as the first non-zero digit gives 001, and after a 1 it gives 002; a 3 beside another
// non-zero digit gives 003. "0.0000001" is one place beyond the shortest fraction that decodes,
// "0.000001". The two spellings of the messages are compared exactly.
INSTANTIATE_TEST_SUITE_P(
    Table, BeatFieldErrors,
    testing::Values(ErrorCase{"0.0000001", "error timing 004"}, ErrorCase{"2", "error timeing001!"},
                    ErrorCase{"0.5", "error timeing001!"}, ErrorCase{"12", "error timeing002!"},
                    ErrorCase{"1.5", "error timeing002!"}, ErrorCase{"13", "error timing003!"},
                    ErrorCase{"0.33", "error timing003!"}, ErrorCase{"32", "error timing003!"},
                    // Hundreds of digits read as infinity: no fraction can be found.
                    ErrorCase{"1" + std::string(400, '0'), "error timing 004"}));

struct PitchCase {
    std::string field;
    int key;
};

void PrintTo(const PitchCase& c, std::ostream* os) { *os << Shown(c.field); }

class PitchFields : public testing::TestWithParam<PitchCase> {};

TEST_P(PitchFields, DecodeToKeysInC) {
    const PitchCase& c = GetParam();
    EXPECT_EQ(DecodePitch(Field(c.field)), c.key) << c.field;
}

// Each digit after the first before the point adds an octave, each decimal place takes one away:
// "30" is 64 + 12, "0.05" is 67 - 24. A second non-zero digit raises the key by one, so "45" is 65
// + 12 + 1 = 78, but 3 and 7 are not raised: "75" stays at 83.
INSTANTIATE_TEST_SUITE_P(
    Table, PitchFields,
    testing::Values(PitchCase{"1", 60}, PitchCase{"2", 62}, PitchCase{"3", 64}, PitchCase{"4", 65},
                    PitchCase{"5", 67}, PitchCase{"6", 69}, PitchCase{"7", 71},
                    PitchCase{"0", RestKey}, PitchCase{"30", 76}, PitchCase{"0.3", 52},
                    PitchCase{"0.35", 52}, PitchCase{"45", 78}, PitchCase{"15", 73},
                    PitchCase{"12", 73}, PitchCase{"3.5", 64}, PitchCase{"75", 83},
                    PitchCase{"100", 84}, PitchCase{"0.01", 36}, PitchCase{"0.05", 43},
                    PitchCase{"0.000000001", -48}, PitchCase{"1.2.3", 61},
                    PitchCase{std::string(1000, '1'), RestKey}));

TEST(PitchFieldErrors, LeadingEightOrNine) {
    for (const char* field : {"8", "9", "0.9", "85"}) {
        try {
            DecodePitch(Field(field));
            // ADD_FAILURE lets the loop go on to the remaining fields, where FAIL would leave the
            // test at the first one.
            ADD_FAILURE() << field << " decoded without error";
        } catch (const ScoreError& e) {
            EXPECT_STREQ(e.what(), "error tune 1111!") << field;
        }
    }
}

TEST(PitchFieldErrors, InfiniteValueIsRefusedInsteadOfSearchingItsOctaveForever) {
    // 1 followed by 400 zeros is beyond the range of a double and reads as infinity, which no
    // number of divisions by ten brings down to a single digit.
    const std::string field = "1" + std::string(400, '0');
    try {
        DecodePitch(Field(field));
        FAIL() << "decoded without error";
    } catch (const ScoreError& e) {
        EXPECT_STREQ(e.what(), "音高的数太大：无法确定是哪个八度");
    }
}

TEST(ReadNumber, ReadsTheLeadingDecimalNumber) {
    EXPECT_DOUBLE_EQ(ReadNumber(Field("1.2.3")), 1.2);
    EXPECT_DOUBLE_EQ(ReadNumber(Field(".")), 0.0);
    EXPECT_DOUBLE_EQ(ReadNumber(Field(".5")), 0.5);
    EXPECT_TRUE(std::isinf(ReadNumber(Field(std::string(999, '1')))));  // the longest read field
    // One digit more than the longest field that is read, so the result drops from infinity to 0.
    EXPECT_DOUBLE_EQ(ReadNumber(Field(std::string(1000, '1'))), 0.0);
}

TEST(IntegerDigitCount, CountsFromTheFirstNonZeroDigit) {
    // Below 1 the count is negative and gives the decimal place of the first non-zero digit:
    // "0.01" is -2. Leading zeros are not counted, and 0 means that there is no non-zero digit.
    const std::pair<const char*, int> cases[] = {{"100", 3}, {"0010", 2}, {"10.1", 2},
                                                 {"1.", 1},  {"0.1", -1}, {"0.01", -2},
                                                 {"0", 0},   {"...", 0},  {"1.2.3", 1}};
    for (const auto& [field, count] : cases) {
        EXPECT_EQ(IntegerDigitCount(Field(field)), count) << field;
    }
}

TEST(KeyOffset, LettersAndAccidentals) {
    EXPECT_EQ(KeyOffset('C', 0), 0);
    EXPECT_EQ(KeyOffset('A', 0), 9);
    EXPECT_EQ(KeyOffset('B', -1), 10);  // do=Bb: «1» becomes 70
    EXPECT_EQ(KeyOffset('F', +1), 6);   // do=F#: «1» becomes 66
    EXPECT_EQ(KeyOffset('G', 0), 7);
    EXPECT_EQ(KeyOffset('D', 0), 2);
    EXPECT_EQ(KeyOffset('E', 0), 4);
    EXPECT_EQ(KeyOffset('F', 0) + RestKey, -9995);  // a rest in F stays below zero
    EXPECT_EQ(KeyOffset('H', 0), 0);                // outside A..G counts as C
    // The accidental is still applied when the letter is unknown: 0 for C, less 1.
    EXPECT_EQ(KeyOffset('0', -1), -1);
}

}  // namespace
