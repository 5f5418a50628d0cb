// SPDX-License-Identifier: GPL-3.0-or-later
// The lengths and pitches the importer writes, read back by the trainer's own compiler.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/import/ImportTestSupport.h"
#include "trainer/import/SongImport.h"

using import_test::Compile;

namespace {

double CompiledLength(const std::string& beatField) {
    import_test::Compiled c = Compile(beatField + ",1");
    EXPECT_EQ(c.error, "") << beatField;
    return c.error.empty() ? c.score->phrases[0].onsets[1] : -1;
}

TEST(NotationFields, EveryWritableLengthReadsBackExactly) {
    // Every multiple of 1/64 up to 7 beats, whole beats up to 64, and the four triplet values.
    std::vector<double> lengths{2.0 / 3, 1.0 / 3, 1.0 / 6, 1.0 / 12};
    for (int k = 1; k < 7 * 64; ++k) lengths.push_back(k / 64.0);
    for (int w = 7; w <= 64; ++w) lengths.push_back(w);
    for (double beats : lengths) {
        ASSERT_TRUE(IsWritableLength(beats)) << beats;
        const std::string field = BeatFieldText(beats);
        EXPECT_NEAR(CompiledLength(field), beats, 1e-12) << field;
    }
}

TEST(NotationFields, NearestLengthForWhatTheNotationCannotWrite) {
    struct Case {
        double beats, nearest;
    } cases[] = {
        {0.2, 13.0 / 64},   // a quintuplet sixteenth
        {4.0 / 3, 85.0 / 64},  // a half-note triplet
        {0.0, 1.0 / 64},    // never a zero length, which would make a chord
        {0.335, 1.0 / 3},   // a triplet eighth a little off
        {7.4, 7},           // beyond 7 beats only whole beats
        {100, 64},          // the longest note a field takes here
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(IsWritableLength(c.beats)) << c.beats;
        EXPECT_DOUBLE_EQ(NearestNoteLength(c.beats), c.nearest) << c.beats;
    }
}

TEST(NotationFields, EveryKeyInEveryKeySignatureReadsBack) {
    const struct {
        const char* directive;
        int doOffset;
    } keys[] = {{"C", 0},  {"G", 7},   {"D", 2},  {"A", 9},  {"E", 4},  {"B", 11}, {"F#", 6},
                {"C#", 1}, {"F", 5},   {"Bb", 10}, {"Eb", 3}, {"Ab", 8}, {"Db", 1}, {"Gb", 6},
                {"Cb", -1}};
    for (const auto& k : keys) {
        std::string text = std::string("do=") + k.directive + ",";
        for (int key = 1; key <= 127; ++key) text += "1," + PitchFieldText(key, k.doOffset) + ",";
        import_test::Compiled c = Compile(text);
        ASSERT_EQ(c.error, "") << k.directive;
        ASSERT_EQ(c.score->phrases[0].noteCount, 127);
        for (int key = 1; key <= 127; ++key)
            EXPECT_EQ(c.score->phrases[0].keys[key - 1], key)
                << k.directive << " " << PitchFieldText(key, k.doOffset);
    }
}

}  // namespace
