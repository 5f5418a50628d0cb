// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <numbers>
#include <ostream>

#include "tests/synth/PitchEstimate.h"

namespace {

struct ToneCase {
    double hz;
    double secondHarmonic;  // relative amplitude
};

void PrintTo(const ToneCase& c, std::ostream* os) { *os << c.hz << " Hz"; }

class PitchEstimateTest : public ::testing::TestWithParam<ToneCase> {};

TEST_P(PitchEstimateTest, FindsTheFundamentalEvenUnderAStrongerHarmonic) {
    const int rate = 44100;
    // An estimate from sample 1000 needs 1000 + 2048 + 882 + 1 = 3931 samples; with fewer it would
    // return 0.
    std::vector<float> x(8192);
    for (size_t i = 0; i < x.size(); ++i) {
        const double phase = 2.0 * std::numbers::pi * GetParam().hz * i / rate;
        x[i] = static_cast<float>(0.2 * std::sin(phase) +
                                  0.2 * GetParam().secondHarmonic * std::sin(2.0 * phase));
    }
    // At 440 Hz the period is 100.23 samples. A whole period of 100 would give 441 Hz, outside the
    // 0.88 Hz allowed, so the parabolic step is tested too.
    EXPECT_NEAR(EstimatePitch(x, 1000, rate), GetParam().hz, GetParam().hz * 0.002);
}

INSTANTIATE_TEST_SUITE_P(Tones, PitchEstimateTest,
                         ::testing::Values(ToneCase{261.63, 0.0}, ToneCase{261.63, 3.0},
                                           ToneCase{440.0, 0.0}, ToneCase{440.0, 3.0},
                                           ToneCase{110.0, 1.5}));

TEST(PitchEstimateTest, SilenceAndShortInputHaveNoPitch) {
    // With every difference zero the normalised curve stays at 1, so no lag gets below 0.1.
    EXPECT_EQ(EstimatePitch(std::vector<float>(8192, 0.0f), 0, 44100), 0.0);
    // 100 samples are fewer than the 2931 needed, so nothing is read.
    EXPECT_EQ(EstimatePitch(std::vector<float>(100, 0.5f), 0, 44100), 0.0);
}

}  // namespace
