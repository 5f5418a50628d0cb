// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/Microphone.h"
#include "platform/fake/FakeClock.h"
#include "platform/fake/FakeMicrophone.h"
#include "platform/fake/ScopedInstall.h"

namespace {

using platform::FakeClock;
using platform::FakeMicrophone;

// Checks what a caller of the microphone interface may rely on: error texts, the open state, and
// samples arriving in whole blocks with running positions. The first test uses the global service
// with nothing installed; the others use FakeMicrophone directly. In the last one time is virtual:
// Advance moves the clock that ScopedClock installed, and Pump then delivers the blocks that have
// become due and returns their number.
TEST(Microphone, WithoutABackendThereIsNoDeviceAndOpeningSaysSo) {
    platform::MicrophoneService& mic = platform::Microphone();
    EXPECT_TRUE(mic.DeviceNames().empty());
    std::string error;
    bool called = false;
    EXPECT_FALSE(mic.Open("", [&](const float*, size_t, int64_t) { called = true; }, error));
    EXPECT_EQ(error, "这台电脑上没有录音设备。");
    EXPECT_FALSE(mic.IsOpen());
    EXPECT_FALSE(called);
}

struct Block {
    std::vector<float> samples;
    int64_t position;
};

TEST(FakeMicrophone, OpensByNameAndSaysWhyItCannot) {
    struct Case {
        const char* what;
        std::vector<std::string> devices;
        std::string failure;
        std::string device;
        bool opens;
        std::string opened;  // or the error
    };
    const Case cases[] = {
        {"the default is the first", {"甲", "乙"}, "", "", true, "甲"},
        {"by name", {"甲", "乙"}, "", "乙", true, "乙"},
        {"an unknown name", {"甲"}, "", "丙", false, "无法打开录音设备“丙”（没有这个设备）。"},
        {"no devices", {}, "", "", false, "这台电脑上没有录音设备。"},
        {"a device that fails", {"甲"}, "设备忙。", "甲", false, "设备忙。"},
    };
    for (const Case& c : cases) {
        // A new microphone for each case, so an open device or a forced failure does not carry
        // over to the next.
        FakeMicrophone mic{c.devices};
        mic.FailOpen(c.failure);
        EXPECT_EQ(mic.DeviceNames(), c.devices) << c.what;
        std::string error;
        EXPECT_EQ(mic.Open(c.device, [](const float*, size_t, int64_t) {}, error), c.opens)
            << c.what;
        EXPECT_EQ(mic.IsOpen(), c.opens) << c.what;
        EXPECT_EQ(c.opens ? mic.OpenedDevice() : error, c.opened) << c.what;
    }
}

TEST(FakeMicrophone, FeedsBlocksAsTheVirtualClockMoves) {
    FakeClock clock{1000};
    platform::ScopedClock installClock{clock};
    FakeMicrophone mic;
    // 10 ms at 44100 Hz, so the expected block counts come out whole.
    mic.SetBlockSize(441);
    std::vector<float> fed(2000);
    // The values all differ, so a shifted or repeated block cannot pass the comparison below.
    for (size_t i = 0; i < fed.size(); ++i) fed[i] = static_cast<float>(i) / 2000.0f;
    mic.Feed(fed);
    std::vector<Block> blocks;
    std::string error;
    // The callback copies the samples, so the checks do not depend on the pointer staying valid
    // after it returns.
    ASSERT_TRUE(mic.Open(
        "", [&](const float* s, size_t n, int64_t pos) { blocks.push_back({{s, s + n}, pos}); },
        error));
    EXPECT_EQ(mic.Pump(), 0);
    clock.Advance(9);  // 396 samples: no whole block yet
    EXPECT_EQ(mic.Pump(), 0);
    clock.Advance(21);  // 30 ms: three blocks of 10 ms
    EXPECT_EQ(mic.Pump(), 3);
    clock.Advance(30);  // 60 ms: 2646 samples, past the fed ones
    EXPECT_EQ(mic.Pump(), 3);
    ASSERT_EQ(blocks.size(), 6u);
    for (size_t b = 0; b < blocks.size(); ++b) {
        EXPECT_EQ(blocks[b].position, static_cast<int64_t>(b * 441));
        ASSERT_EQ(blocks[b].samples.size(), 441u);
        for (size_t i = 0; i < 441; ++i) {
            const size_t at = b * 441 + i;
            // Block 4 covers samples 1764 to 2204: its first 236 are fed ones, the rest and all of
            // block 5 must be silence.
            EXPECT_EQ(blocks[b].samples[i], at < fed.size() ? fed[at] : 0.0f);
        }
    }
    mic.Close();
    clock.Advance(1000);
    EXPECT_EQ(mic.Pump(), 0);
    EXPECT_EQ(blocks.size(), 6u);
}

}  // namespace
