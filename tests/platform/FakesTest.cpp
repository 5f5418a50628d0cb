// SPDX-License-Identifier: GPL-3.0-or-later
// The fakes carry a little logic that other tests rely on: virtual time, the
// duration a written buffer stands for, and the records of the MIDI port.
#include <gtest/gtest.h>

#include <ostream>

#include "platform/Clock.h"
#include "platform/fake/FakeClock.h"
#include "platform/fake/RecordingMidiOut.h"
#include "platform/fake/RecordingSoundPlayback.h"
#include "platform/fake/RecordingWaveOut.h"
#include "platform/fake/ScopedInstall.h"

namespace {

using namespace platform;

TEST(FakeClockTest, SleepMovesVirtualTimeAndIsRecordedAdvanceIsNot) {
    FakeClock clock{100};
    ScopedClock install{clock};

    Sleep(2000);
    clock.Advance(30);
    Sleep(500);

    // The clock starts at 100 and adds 2000, 30 and 500. The second sleep is recorded at 2130, so
    // the advance moved the time although it left no entry of its own.
    EXPECT_EQ(ClockMs(), 2630);
    auto sleeps = clock.Sleeps();
    ASSERT_EQ(sleeps.size(), 2u);
    EXPECT_EQ(sleeps[0].atMs, 100);
    EXPECT_EQ(sleeps[0].ms, 2000u);
    EXPECT_EQ(sleeps[1].atMs, 2130);
    EXPECT_EQ(sleeps[1].ms, 500u);
}

TEST(FakeClockTest, UninstallingRestoresTheRealClock) {
    // A negative start cannot be mistaken for the real clock, which is expected to be at 0 or
    // above once the scope ends.
    FakeClock clock{-5};
    {
        ScopedClock install{clock};
        EXPECT_EQ(ClockMs(), -5);
    }
    EXPECT_GE(ClockMs(), 0);
}

// The instance value carries the address of the test's counter through the C-style callback. Other
// notices are ignored, so the counter shows finished buffers only.
void CountDone(WaveOutHandle, uint32_t notice, uintptr_t instance, uintptr_t, uintptr_t) {
    if (notice == kWaveNoticeDone) ++*reinterpret_cast<int*>(instance);
}

struct WaveDurationCase {
    uint32_t samples;
    int32_t expectedMs;
};

// GoogleTest finds this by the type of its argument and uses it to describe a failing parameter,
// instead of dumping the bytes of the struct.
void PrintTo(const WaveDurationCase& c, std::ostream* os) { *os << c.samples << " samples"; }

class RecordingWaveOutDurationTest : public ::testing::TestWithParam<WaveDurationCase> {};

TEST_P(RecordingWaveOutDurationTest, WriteReportsDoneAndMovesTheClockByTheBuffersDuration) {
    FakeClock clock;
    ScopedClock installClock{clock};
    // The recorder is handed the clock, and Write moves it by the length of the buffer.
    RecordingWaveOut wave{&clock};
    std::vector<int16_t> samples(GetParam().samples, 7);
    int done = 0;

    WaveOutHandle h = nullptr;
    ASSERT_EQ(wave.Open(&h, WaveFormat{}, &CountDone, reinterpret_cast<uintptr_t>(&done)), kWaveOk);
    // The header takes its length in bytes, hence two for each 16-bit sample. It only points at
    // the samples, so the vector must stay alive and unchanged until Write has returned.
    WaveHeader header{reinterpret_cast<const char*>(samples.data()),
                      static_cast<uint32_t>(samples.size() * 2), 0};
    ASSERT_EQ(wave.Prepare(h, &header, sizeof header), kWaveOk);
    ASSERT_EQ(wave.Write(h, &header, sizeof header), kWaveOk);

    // The notice comes while Write is still running, so nothing has to be waited for. The time
    // passes without a recorded sleep, which the last check confirms.
    EXPECT_EQ(done, 1);
    EXPECT_EQ(clock.NowMs(), GetParam().expectedMs);
    ASSERT_EQ(wave.Buffers().size(), 1u);
    EXPECT_EQ(wave.Buffers()[0].samples, samples);
    EXPECT_TRUE(clock.Sleeps().empty());
}

// 44100 samples last 1000 ms. 169 samples last about 3.83 ms and are cut to 3, not rounded to 4.
// An empty buffer takes no time but still gives its notice and its record.
INSTANTIATE_TEST_SUITE_P(Lengths, RecordingWaveOutDurationTest,
                         ::testing::Values(WaveDurationCase{169, 3}, WaveDurationCase{44100, 1000},
                                           WaveDurationCase{176400, 4000}, WaveDurationCase{0, 0}),
                         [](const auto& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, and each must be unique, so two cases may not share a sample
                             // count.
                             return "samples" + std::to_string(info.param.samples);
                         });

TEST(RecordingWaveOutTest, FailedOpenGivesNoHandleAndTheScriptedText) {
    RecordingWaveOut wave;
    wave.FailOpen();
    wave.SetErrorText("没有声音");
    // The handle starts with a value that is not null, so the check below proves that the failed
    // Open cleared it.
    WaveOutHandle h = reinterpret_cast<WaveOutHandle>(&wave);
    EXPECT_EQ(wave.Open(&h, WaveFormat{}, nullptr, 0), kWaveErrNoDevice);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(wave.ErrorText(kWaveErrNoDevice), "没有声音");
    EXPECT_TRUE(wave.Calls().empty());
}

TEST(RecordingSoundPlaybackTest, RecordsPathAndTimeAndTakesItsDuration) {
    FakeClock clock{50};
    ScopedClock installClock{clock};
    RecordingSoundPlayback sound{&clock, 700};

    // No recorder is installed yet, so this call must not appear in the list, which holds exactly
    // the two calls made inside the scope.
    PlaySoundFileSync("sungo.wav");  // default service: silent, records nothing
    {
        ScopedSoundPlayback install{sound};
        PlaySoundFileSync("sungo.wav");
        PlaySoundFileSync("other.wav");
    }
    auto played = sound.Played();
    ASSERT_EQ(played.size(), 2u);
    EXPECT_EQ(played[0].path, "sungo.wav");
    EXPECT_EQ(played[0].timeMs, 50);
    // Each sound lasts 700 ms on the fake clock: the first starts at 50, the second at 750, and
    // the clock ends at 1450.
    EXPECT_EQ(played[1].timeMs, 750);
    EXPECT_EQ(clock.NowMs(), 1450);
}

TEST(RecordingMidiOutTest, SendsOnAClosedHandleAreRefusedAndNotRecorded) {
    RecordingMidiOut port;
    MidiOutHandle h = nullptr;
    ASSERT_EQ(port.Open(&h, 0, nullptr, 0), kMidiOk);
    // This copy starts as a valid handle, so the null found afterwards shows that the refused Open
    // cleared it. The first handle stays open and can still be closed.
    MidiOutHandle second = h;
    EXPECT_EQ(port.Open(&second, 0, nullptr, 0), kMidiErrBadDevice);  // one port at a time
    EXPECT_EQ(second, nullptr);
    ASSERT_EQ(port.Close(h), kMidiOk);
    EXPECT_EQ(port.ShortMessage(h, 0x007F3C90u), kMidiErrInvalidHandle);
    EXPECT_EQ(port.Close(h), kMidiErrInvalidHandle);
    EXPECT_TRUE(port.Messages().empty());
    // One open and one close notice are all that is left: neither the refused Open nor the second
    // Close adds another.
    EXPECT_EQ(port.Notices(), (std::vector<uint32_t>{kMidiNoticeOpen, kMidiNoticeClose}));
}

TEST(RecordingMidiOutTest, DisappearedPortHasNoDevicesAndFailsSends) {
    RecordingMidiOut port{2};
    ScopedMidiOut install{port};
    MidiOutHandle h = nullptr;
    ASSERT_EQ(MidiOut().Open(&h, 1, nullptr, 0), kMidiOk);
    port.Disappear();
    EXPECT_EQ(MidiOut().DeviceCount(), 0u);
    // A port that vanished while open gives a different error from a closed handle. The failed
    // send still counts as an attempt, and the old handle can still be closed, but no device can
    // be opened any more.
    EXPECT_EQ(MidiOut().ShortMessage(h, 0x007F3C90u), kMidiErrPortGone);
    EXPECT_EQ(port.SendAttempts(), 1);
    EXPECT_EQ(MidiOut().Close(h), kMidiOk);
    EXPECT_EQ(MidiOut().Open(&h, 0, nullptr, 0), kMidiErrBadDevice);
}

}  // namespace
