// SPDX-License-Identifier: GPL-3.0-or-later
// PlaySamples against the recording wave output: the calls, their order, the
// format and the buffer, and the failures that must not wait.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fake/FakeClock.h"
#include "platform/fake/RecordingWaveOut.h"
#include "platform/fake/ScopedInstall.h"
#include "tonelab/WaveOutput.h"

namespace {

using platform::kWaveOk;

// Runs PlaySamples against a recording output and a fake clock, so call order, format and waiting
// can be checked without a sound device. The output gets the clock's address, so the clock is
// declared first. PlaySamples reports failure through LastPlaybackFailed and LastPlaybackError,
// and it keeps one PlayDoneEvent across calls, which WaveOutDone signals. The failure tests check
// that each step already taken is undone and that nothing waits.
class PlaySamplesTest : public ::testing::Test {
  protected:
    platform::FakeClock clock_;
    platform::RecordingWaveOut wave_{&clock_};
    // Members are destroyed in reverse order, so both installations end before the fakes they
    // refer to.
    platform::ScopedClock installClock_{clock_};
    platform::ScopedWaveOut installWave_{wave_};
};

TEST_F(PlaySamplesTest, OpensWritesWaitsAndCleansUpInOrder) {
    std::vector<int16_t> samples{1, -2, 30000, -30000, 0};

    EXPECT_EQ(PlaySamples(samples.data(), samples.size()), 0);

    EXPECT_EQ(wave_.Calls(), (std::vector<std::string>{"open", "prepare", "write", "reset",
                                                       "unprepare", "close"}));
    EXPECT_FALSE(wave_.IsOpen());
    EXPECT_FALSE(LastPlaybackFailed());
    ASSERT_EQ(wave_.Buffers().size(), 1u);
    // Five samples of two bytes each.
    EXPECT_EQ(wave_.Buffers()[0].bytes, 10u);  // bytes, not samples
    EXPECT_EQ(wave_.Buffers()[0].samples, samples);
    EXPECT_EQ(wave_.LastInstance(), 0u);
}

TEST_F(PlaySamplesTest, AsksForPcmMono44100Hz16Bit) {
    std::vector<int16_t> samples(169, 100);
    PlaySamples(samples.data(), samples.size());
    platform::WaveFormat f = wave_.LastFormat();
    EXPECT_EQ(f.formatTag, 1);
    EXPECT_EQ(f.channels, 1);
    EXPECT_EQ(f.samplesPerSec, 44100u);
    // The derived fields must agree with the others: one channel of 16 bits is 2 bytes per frame,
    // and 44100 x 2 = 88200 bytes per second.
    EXPECT_EQ(f.avgBytesPerSec, 88200u);
    EXPECT_EQ(f.blockAlign, 2);
    EXPECT_EQ(f.bitsPerSample, 16);
    EXPECT_EQ(f.extraSize, 0);
}

TEST_F(PlaySamplesTest, ReturnsAfterTheBufferHasBeenPlayed) {
    std::vector<int16_t> samples(176400, 5);
    PlaySamples(samples.data(), samples.size());
    // 176400 samples at 44100 Hz last 4 s, counted on the fake clock.
    EXPECT_EQ(clock_.NowMs(), 4000);
}

TEST_F(PlaySamplesTest, ManyCallsShareOneEvent) {
    std::vector<int16_t> samples(10, 1);
    PlaySamples(samples.data(), samples.size());
    platform::AutoResetEvent* first = PlayDoneEvent;
    ASSERT_NE(first, nullptr);
    for (int i = 0; i < 5; ++i) PlaySamples(samples.data(), samples.size());
    // The same pointer after five more calls shows that the event was reused and not created anew.
    EXPECT_EQ(PlayDoneEvent, first);
    EXPECT_EQ(wave_.OpenCount(), 6);
}

TEST_F(PlaySamplesTest, CallbackSignalsOnlyOnDone) {
    std::vector<int16_t> samples(10, 1);
    PlaySamples(samples.data(), samples.size());  // makes sure the event exists

    // The call has used up its own signal. One left over would let a later wait return before its
    // sound had ended.
    EXPECT_FALSE(PlayDoneEvent->TryWait());

    WaveOutDone(nullptr, platform::kWaveNoticeOpen, 0, 0, 0);
    WaveOutDone(nullptr, platform::kWaveNoticeClose, 0, 0, 0);
    EXPECT_FALSE(PlayDoneEvent->TryWait());

    WaveOutDone(nullptr, platform::kWaveNoticeDone, 0, 0, 0);
    EXPECT_TRUE(PlayDoneEvent->TryWait());
    EXPECT_FALSE(PlayDoneEvent->TryWait());  // auto-reset
}

TEST_F(PlaySamplesTest, NoOutputReturnsAtOnceAndSaysWhy) {
    wave_.FailOpen(platform::kWaveErrNoDevice);
    wave_.SetErrorText("没有可用的声音输出设备。");
    std::vector<int16_t> samples(44100, 1);

    // The return value is 0 on failure as well, so a caller has to ask LastPlaybackFailed.
    EXPECT_EQ(PlaySamples(samples.data(), samples.size()), 0);

    EXPECT_TRUE(LastPlaybackFailed());
    EXPECT_EQ(LastPlaybackError(), "没有可用的声音输出设备。");
    // No fake time has passed, although the buffer holds a full second of sound.
    EXPECT_EQ(clock_.NowMs(), 0);
    EXPECT_TRUE(wave_.Calls().empty());

    // The next call that plays clears the failure.
    wave_.FailOpen(kWaveOk);
    PlaySamples(samples.data(), samples.size());
    EXPECT_FALSE(LastPlaybackFailed());
    EXPECT_EQ(LastPlaybackError(), "");
}

TEST_F(PlaySamplesTest, FailedPrepareClosesWithoutWaiting) {
    wave_.FailPrepare();
    std::vector<int16_t> samples(100, 1);
    PlaySamples(samples.data(), samples.size());
    // The buffer was never prepared, so there is no unprepare, but the opened output still has to
    // be closed.
    EXPECT_EQ(wave_.Calls(), (std::vector<std::string>{"open", "close"}));
    EXPECT_TRUE(LastPlaybackFailed());
    EXPECT_FALSE(LastPlaybackError().empty());
}

TEST_F(PlaySamplesTest, FailedWriteCleansUpWithoutWaiting) {
    wave_.FailWrite();
    std::vector<int16_t> samples(100, 1);
    PlaySamples(samples.data(), samples.size());
    // Here prepare succeeded, so it is undone before the close. The failed write itself is not in
    // the record.
    EXPECT_EQ(wave_.Calls(),
              (std::vector<std::string>{"open", "prepare", "reset", "unprepare", "close"}));
    EXPECT_TRUE(LastPlaybackFailed());
    EXPECT_FALSE(wave_.IsOpen());
}

}  // namespace
