// SPDX-License-Identifier: GPL-3.0-or-later
// The note finder used on the synthesizer's recordings, on made-up recordings
// whose notes are known: overlapping, decaying tones rich in partials.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "tests/lirvane-window/NoteAnalysis.h"

namespace lirvane_test {
namespace {

// AddTone mixes tones into one buffer at known times, and the tests compare what FindNotes reports
// with the keys and times that went in. Since tones are added and run to the end of the buffer,
// each later note starts over the tails of the earlier ones.
constexpr int kRate = 44100;

// A piano-like tone: a short noisy hammer stroke, then six partials that fall fast
// at first and slowly after; never stopped.
void AddTone(std::vector<float>& out, double onsetMs, int key, double amplitude) {
    const long start = static_cast<long>(onsetMs * kRate / 1000);
    const double f = KeyFrequency(key);
    // The seed depends on the key alone, so a recording is the same on each run.
    uint32_t noise = 12345u + static_cast<uint32_t>(key);
    for (long i = start; i < static_cast<long>(out.size()); ++i) {
        const double t = static_cast<double>(i - start) / kRate;
        const double envelope = amplitude * std::min(1.0, t / 0.002) *
                                (0.7 * std::exp(-t / 0.15) + 0.3 * std::exp(-t / 1.5));
        double v = 0;
        for (int h = 1; h <= 6; ++h) v += std::sin(2 * M_PI * f * h * t) / h;
        noise = noise * 1664525u + 1013904223u;
        // noise >> 8 lies in 0 to 16777215, so the division and the -1 bring it to the range from
        // -1 to just under 1. The stroke lasts 10 ms.
        const double hammer = t < 0.01 ? 0.3 * amplitude * ((noise >> 8) / 8388608.0 - 1.0) : 0.0;
        out[static_cast<size_t>(i)] += static_cast<float>(envelope * v + hammer);
    }
}

struct ScaleCase {
    const char* name;
    std::vector<int> keys;
    double gapMs;
};

class NoteAnalysisTest : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(NoteAnalysisTest, FindsEachNoteWithItsKeyAndOnset) {
    const ScaleCase& c = GetParam();
    // Eight notes 300 ms apart give 3.4 s; the last starts at 2600 ms and has 800 ms left to
    // sound.
    std::vector<float> recording(
        static_cast<size_t>(kRate * (1.0 + c.keys.size() * c.gapMs / 1000)));
    const double firstMs = 500;
    for (size_t i = 0; i < c.keys.size(); ++i)
        AddTone(recording, firstMs + i * c.gapMs, c.keys[i], 0.2);

    const std::vector<HeardNote> notes = FindNotes(recording, kRate);
    // A fatal check, because the loop below indexes both lists by the same i.
    ASSERT_EQ(notes.size(), c.keys.size());
    for (size_t i = 0; i < notes.size(); ++i) {
        EXPECT_EQ(notes[i].key, c.keys[i]) << i;
        EXPECT_NEAR(notes[i].onsetMs, firstMs + i * c.gapMs, 10.0) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, NoteAnalysisTest,
    ::testing::Values(ScaleCase{"RisingScale", {60, 62, 64, 65, 67, 69, 71, 72}, 300},
                      ScaleCase{"FallingScale", {72, 71, 69, 67, 65, 64, 62, 60}, 300},
                      ScaleCase{"OctaveLeaps", {48, 60, 72, 60, 84}, 250},
                      ScaleCase{"RaisedExercise", {71, 73, 75, 76, 78, 80, 82, 83}, 300}),
    [](const ::testing::TestParamInfo<ScaleCase>& info) { return std::string(info.param.name); });

TEST(NoteAnalysis, SilenceHasNoNotes) {
    EXPECT_TRUE(FindNotes(std::vector<float>(kRate, 0.0f), kRate).empty());
}

}  // namespace
}  // namespace lirvane_test
