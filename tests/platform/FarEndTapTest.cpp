// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/FarEndTap.h"

namespace {

// Writes audio periods into a FarEndTap and reads them back as mono blocks, writer and reader
// taking turns on one thread. The first test checks that frame numbers, clock times and samples
// run on without a gap wherever a period is cut into blocks. Each sample's value encodes its
// absolute frame number, so a lost, repeated or swapped block shows up as a wrong value. The
// second test fills a small ring and checks which blocks survive and how the others are counted.
TEST(FarEndTap, PeriodsArriveInOrderMixedToMonoWithTheirFramesAndTimes) {
    struct Case {
        int channels;
        int periodFrames;
        int periods;
    };
    // Periods shorter than a block, exactly one, and longer (split into several blocks).
    const Case cases[] = {{2, 300, 5}, {1, 1024, 3}, {2, 2500, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " ch, " << c.periodFrames << " frames");
        platform::FarEndTap tap;
        const double usPerFrame = 1e6 / 44100.0;
        int64_t frame = 7000;  // a port's frames do not start at 0 for the tap
        for (int p = 0; p < c.periods; ++p) {
            std::vector<float> period(static_cast<size_t>(c.periodFrames * c.channels));
            for (int i = 0; i < c.periodFrames; ++i) {
                for (int ch = 0; ch < c.channels; ++ch) {
                    // Left and right differ: the mono sample is their mean.
                    period[static_cast<size_t>(i * c.channels + ch)] =
                        static_cast<float>(frame + i) * 1e-6f + (ch == 0 ? 0.25f : -0.125f);
                }
            }
            // The time belongs to the period's first frame: frame 7000 gives 5,000,000 + 158,730 =
            // 5,158,730 us.
            const int64_t clockUs = 5'000'000 + std::llround(frame * usPerFrame);
            tap.Write(frame, clockUs, usPerFrame, period.data(), c.periodFrames, c.channels);
            frame += c.periodFrames;
        }
        int64_t expected = 7000;
        platform::FarEndBlock block;
        while (tap.Read(block)) {
            EXPECT_EQ(block.frame, expected);
            ASSERT_FALSE(block.samples.empty());
            EXPECT_LE(block.samples.size(), static_cast<size_t>(platform::FarEndTap::kBlockFrames));
            // A block cut from the middle of a period needs its own time, not the period's. The 1
            // us tolerance covers rounding.
            EXPECT_NEAR(static_cast<double>(block.clockUs),
                        5e6 + static_cast<double>(block.frame) * usPerFrame, 1.0);
            // In stereo the mean of the two offsets is (0.25 - 0.125) / 2 = 0.0625; mono keeps
            // 0.25.
            const float offset = c.channels == 2 ? 0.0625f : 0.25f;
            for (size_t i = 0; i < block.samples.size(); ++i) {
                ASSERT_FLOAT_EQ(block.samples[i],
                                static_cast<float>(block.frame + static_cast<int64_t>(i)) * 1e-6f +
                                    offset);
            }
            expected += static_cast<int64_t>(block.samples.size());
        }
        EXPECT_EQ(expected, 7000 + int64_t{c.periodFrames} * c.periods);
        EXPECT_EQ(tap.Dropped(), 0u);
    }
}

TEST(FarEndTap, AWriterThatFindsTheRingFullDropsAndCountsInsteadOfWaiting) {
    platform::FarEndTap tap{4};
    std::vector<float> period(512, 0.5f);
    // Each period of 512 frames fits in one block, so six writes meet four places and two are
    // dropped. At 44100 Hz, 512 frames last about 11,610 us.
    for (int p = 0; p < 6; ++p) tap.Write(p * 512, p * 11'610, 22.68, period.data(), 512, 1);
    EXPECT_EQ(tap.Dropped(), 2u);
    platform::FarEndBlock block;
    std::vector<int64_t> frames;
    while (tap.Read(block)) frames.push_back(block.frame);
    // The oldest four were kept; after reading, there is room again.
    EXPECT_EQ(frames, (std::vector<int64_t>{0, 512, 1024, 1536}));
    tap.Write(9000, 0, 22.68, period.data(), 512, 1);
    ASSERT_TRUE(tap.Read(block));
    EXPECT_EQ(block.frame, 9000);
    EXPECT_FALSE(tap.Read(block));
}

}  // namespace
