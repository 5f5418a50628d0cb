// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "trainer/notation/Score.h"

namespace {

// Long generated texts are shown by their start.
std::string Shown(const std::string& s) {
    return s.size() <= 40 ? s : s.substr(0, 40) + "... (" + std::to_string(s.size()) + " chars)";
}

std::unique_ptr<Score> Compile(const std::string& text) {
    auto score = std::make_unique<Score>();
    CompileScore(static_cast<int>(text.size()), *score, text.c_str());
    return score;
}

std::vector<int> Keys(const Phrase& p) { return {p.keys.begin(), p.keys.end()}; }

struct PhraseCase {
    std::string text;
    std::vector<int> keys;       // noteCount + 1 entries
    std::vector<double> onsets;  // noteCount + 1 entries
};

void PrintTo(const PhraseCase& c, std::ostream* os) { *os << Shown(c.text); }

class Phrases : public testing::TestWithParam<PhraseCase> {};

TEST_P(Phrases, CompileToKeysAndOnsets) {
    const PhraseCase& c = GetParam();
    const auto score = Compile(c.text);
    ASSERT_EQ(score->phraseCount, 1);
    const Phrase& p = score->phrases[0];
    EXPECT_EQ(p.noteCount + 1, static_cast<int>(c.keys.size()));
    EXPECT_EQ(p.fieldCount, 2 * p.noteCount);
    EXPECT_EQ(Keys(p), c.keys);
    ASSERT_EQ(p.onsets.size(), c.onsets.size());
    for (size_t i = 0; i < c.onsets.size(); ++i) {
        EXPECT_NEAR(p.onsets[i], c.onsets[i], 1e-12) << "onset " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Phrases,
    testing::Values(
        // A C major chord one beat long.
        PhraseCase{"0,1,0,3,1,5", {60, 64, 67, PhraseEndKey}, {0, 0, 0, 1}},
        // Two voices, each starting at 0; the end entry is the last voice's length.
        PhraseCase{"1,1,1,2,&1,5,1,6", {60, 62, 67, 69, PhraseEndKey}, {0, 1, 0, 1, 2}},
        // Triplets against beats: 3 x 2/3 equals 2 within the tolerance.
        PhraseCase{"3,1,3,2,3,3,&1,5,1,6",
                   {60, 62, 64, 67, 69, PhraseEndKey},
                   {0, 2.0 / 3, 4.0 / 3, 0, 1, 2}},
        // The field open at "&" is not counted yet: voices (1,1) and (1,1).
        PhraseCase{"1,1,1&1", {60, 60, PhraseEndKey}, {0, 0, 1}},
        PhraseCase{"1,0,0,0", {RestKey, RestKey, PhraseEndKey}, {0, 1, 1}},
        // Any non-number character separates fields.
        PhraseCase{"1 1;10x2", {60, 62, PhraseEndKey}, {0, 1, 3}},
        // A "do=" in a phrase of fewer than 9 characters is no directive.
        PhraseCase{"do=F,1,5", {67, PhraseEndKey}, {0, 1}},
        // Only three tempo digits are hidden; a space ends the reading of the tempo.
        PhraseCase{"s= 90,1,1", {60, PhraseEndKey}, {0, 1}}));

TEST(Phrases, FortyEightVoicesKeepTheirEndEntry) {
    std::string text = "1,1";
    for (int v = 1; v < MaxVoices; ++v) text += ",&1,1";
    const auto score = Compile(text);
    const Phrase& p = score->phrases[0];
    EXPECT_EQ(p.noteCount, MaxVoices);
    EXPECT_EQ(p.keys.back(), PhraseEndKey);
    EXPECT_DOUBLE_EQ(p.onsets.back(), 1.0);
}

TEST(Phrases, KeyAndTempoDirectives) {
    struct Case {
        const char* text;
        int keyLetter;
        int accidental;
        int tempo;
    };
    const Case cases[] = {
        {"do=F,1,1,1,2", 'F', 0, DefaultTempo},
        {"do=Bb,1,1,1,2", 'B', -1, DefaultTempo},
        {"do=F#,1,1,1,2", 'F', +1, DefaultTempo},
        // The last directive's letter wins; an accidental stays unless a later one sets its own.
        {"do=F#,do=G,1,1", 'G', +1, DefaultTempo},
        {"s=90,1,1", 'C', 0, 90},
        {"s=60,1,1,s=80,1,2", 'C', 0, 80},
        {"1,1,s=999,1,2", 'C', 0, 999},
        {"do=F,1,5", 'C', 0, DefaultTempo},
    };
    for (const Case& c : cases) {
        const auto score = Compile(c.text);
        ASSERT_EQ(score->phraseCount, 1) << c.text;
        const Phrase& p = score->phrases[0];
        EXPECT_EQ(p.keyLetter, c.keyLetter) << c.text;
        EXPECT_EQ(p.accidental, c.accidental) << c.text;
        EXPECT_EQ(p.tempo, c.tempo) << c.text;
    }
}

struct PhraseErrorCase {
    std::string text;
    std::string message;
};

void PrintTo(const PhraseErrorCase& c, std::ostream* os) { *os << Shown(c.text); }

class PhraseErrors : public testing::TestWithParam<PhraseErrorCase> {};

TEST_P(PhraseErrors, RaiseTheirMessage) {
    const PhraseErrorCase& c = GetParam();
    try {
        Compile(c.text);
        FAIL() << c.text << " compiled without error";
    } catch (const ScoreError& e) {
        EXPECT_STREQ(e.what(), c.message.c_str()) << c.text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PhraseErrors,
    testing::Values(PhraseErrorCase{"&1,1", "error1"}, PhraseErrorCase{"1,1&1,1", "error2"},
                    PhraseErrorCase{"1,1,1", "error4"}, PhraseErrorCase{"1,1,&1,1,1,1", "234"},
                    PhraseErrorCase{"1,1,1,1,&", "234"},
                    PhraseErrorCase{"do=H,1,1,1,2", "error tune"},
                    // Four characters after "s=": the fourth becomes a field of its own.
                    PhraseErrorCase{"s=1000,1,1", "error4"},
                    // Notes decode in text order, the beat before the pitch.
                    PhraseErrorCase{"1,8,2,1", "error tune 1111!"},
                    PhraseErrorCase{"2,8", "error timeing001!"},
                    PhraseErrorCase{[] {
                                        std::string t = "1,1";
                                        for (int v = 1; v <= MaxVoices; ++v) t += ",&1,1";
                                        return t;
                                    }(),
                                    "error3"},
                    PhraseErrorCase{[] {
                                        std::string t;
                                        for (int i = 0; i < MaxFieldsPerPhrase / 2 + 1; ++i)
                                            t += "1,1,";
                                        return t;
                                    }(),
                                    "一个乐句中的数太多：一个乐句最多只能有10000个数"}));

TEST(Phrases, TenThousandFieldsFit) {
    std::string text;
    for (int i = 0; i < MaxFieldsPerPhrase / 2; ++i) text += "1,1,";
    const auto score = Compile(text);
    EXPECT_EQ(score->phrases[0].fieldCount, MaxFieldsPerPhrase);
    EXPECT_DOUBLE_EQ(score->phrases[0].onsets.back(), MaxFieldsPerPhrase / 2);
}

TEST(ParsePhrase, ReportsAPhraseWithoutNotesAsEmpty) {
    for (const std::string text : {"", "1,", "x,y,z"}) {
        Phrase phrase;
        EXPECT_EQ(ParsePhrase(phrase, text.c_str(), static_cast<int>(text.size())),
                  PhraseOutcome::EmptyPhrase)
            << text;
        EXPECT_EQ(phrase.noteCount, 0);
        EXPECT_TRUE(phrase.keys.empty());
    }
}

}  // namespace
