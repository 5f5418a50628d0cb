// SPDX-License-Identifier: GPL-3.0-or-later
// The live path with the built-in synthesizer's own sound as the echo reference: its rendered
// periods come through a far-end tap on the output's timeline, the microphone's blocks on the
// capture's, both placed by the program clock (virtual here) and the calibrated delay.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/FarEndTap.h"
#include "tests/listening/TestRecordings.h"
#include "tools/simulated-room/SimulatedRoom.h"
#include "tools/synthetic-singer/SyntheticSinger.h"
#include "trainer/live/LiveListening.h"
#include "trainer/listening/SingingEvaluation.h"
#include "trainer/listening/TargetNotes.h"

namespace {

constexpr int kRate = 44100;
constexpr double kUsPerFrame = 1e6 / kRate;

struct Room {
    double streamMs;  // output and input latency: from rendering to the microphone's stream
    double airMs;     // speakers to microphone
    double decayMs;
    double levelDb;   // the bleed against the voice
};

// Everything the microphone hears, on its own positions, when the output's frame 0 is rendered
// at clock `outputStartMs` and the microphone's position 0 is captured at `captureStartMs`.
std::vector<float> Microphone(const std::vector<float>& piano, const SungRecording* voice,
                              const Room& room, double outputStartMs, double captureStartMs,
                              size_t length, double voiceRms) {
    // The piano on the microphone's positions before the air: shifted by the stream latency.
    const double shiftMs = outputStartMs + room.streamMs - captureStartMs;
    const int64_t shift = std::llround(shiftMs * kRate / 1000.0);
    std::vector<float> sent(length, 0.0f);
    for (int64_t q = std::max<int64_t>(0, shift); q < static_cast<int64_t>(length); ++q) {
        if (q - shift < static_cast<int64_t>(piano.size())) {
            sent[static_cast<size_t>(q)] = piano[static_cast<size_t>(q - shift)];
        }
    }
    std::vector<float> echo = ThroughRoom(sent, RoomResponse({room.airMs, room.decayMs, 21}));
    const double gain = voiceRms * std::pow(10.0, room.levelDb / 20.0) / Rms(echo);
    std::vector<float> mic = Noise(length, voiceRms * 0.005, 6);
    for (size_t i = 0; i < length; ++i) mic[i] += static_cast<float>(gain * echo[i]);
    if (voice) {
        // Sung on time: heard as late as the piano's direct sound.
        const auto at = static_cast<size_t>(
            std::llround((shiftMs + room.airMs) * kRate / 1000.0));
        for (size_t i = 0; i < voice->samples.size() && at + i < length; ++i) {
            mic[at + i] += voice->samples[i];
        }
    }
    return mic;
}

class LiveEcho : public testing::Test {
  protected:
    void SetUp() override {
        score_ = listening_test::Compile(RandomMelodyScore(15, 12.0));
        std::string error;
        piano_ = RenderPlayAll(*score_, 600.0, error);
        if (piano_.empty()) GTEST_SKIP() << error;
        targets_ = PlayAllTargets(*score_);
        SingerOptions options;
        options.seed = 15;
        options.quietTail = false;
        voice_ = SingTargets(targets_, options);
    }

    // Feeds the microphone block by block on the virtual clock, the output's periods into the
    // tap a little ahead of it (as a real output runs), and judges the tracked frames.
    std::vector<NoteResult> Listen(const std::vector<float>& mic, bool withReference,
                                   double calibratedMs, double outputStartMs,
                                   double captureStartMs) {
        double nowMs = 0.0;
        LiveListening live{[&] { return static_cast<int32_t>(std::ceil(nowMs)); }};
        auto tap = std::make_shared<platform::FarEndTap>();
        if (withReference) live.SetEchoReference(EchoReference{tap, calibratedMs, kRate});
        EXPECT_EQ(live.EchoCancelling(), withReference);
        // List time 0 is the output's frame 0.
        SingingEvaluator evaluator{targets_, calibratedMs + outputStartMs - captureStartMs};
        size_t rendered = 0;
        constexpr size_t kCapture = 441, kPeriod = 512;
        for (size_t at = 0; at < mic.size(); at += kCapture) {
            const size_t n = std::min(kCapture, mic.size() - at);
            nowMs = captureStartMs + 1000.0 * static_cast<double>(at + n) / kRate;
            // Periods rendered by now.
            while (rendered < piano_.size() &&
                   outputStartMs + static_cast<double>(rendered) * kUsPerFrame / 1000.0 <= nowMs) {
                const size_t m = std::min(kPeriod, piano_.size() - rendered);
                const int64_t clockUs = std::llround(outputStartMs * 1000.0 +
                                                     static_cast<double>(rendered) * kUsPerFrame);
                tap->Write(static_cast<int64_t>(rendered) + 90'000, clockUs, kUsPerFrame,
                           piano_.data() + rendered, static_cast<int>(m), 1);
                rendered += m;
            }
            live.OnCapture(mic.data() + at, n, static_cast<int64_t>(at));
            live.Drain();
            for (const TimedFrame& f : live.TakeFrames()) evaluator.Add(f.frame);
        }
        evaluator.Finish();
        if (withReference) EXPECT_EQ(tap->Dropped(), 0u);
        return evaluator.Results();
    }

    std::unique_ptr<Score> score_;
    std::vector<float> piano_;
    std::vector<TargetNote> targets_;
    SungRecording voice_;
};

size_t NotSung(const std::vector<NoteResult>& results) {
    size_t n = 0;
    for (const NoteResult& r : results) n += r.sung ? 0 : 1;
    return n;
}

TEST_F(LiveEcho, ASilentLearnerWithThePianoBleedingIsReportedNotSung) {
    // The output started before the microphone opened, and the other way round.
    struct Case {
        Room room;
        double outputStartMs, captureStartMs;
    };
    const Case cases[] = {{{30.0, 20.0, 50.0, -13.0}, 2000.0, 1500.0},
                          {{60.0, 5.0, 200.0, -6.0}, 1000.0, 1200.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "latency " << c.room.streamMs << " ms, level "
                                        << c.room.levelDb << " dB");
        const size_t length = piano_.size() + kRate;
        const std::vector<float> mic = Microphone(piano_, nullptr, c.room, c.outputStartMs,
                                                  c.captureStartMs, length, Rms(voice_.samples));
        const double calibrated = c.room.streamMs + c.room.airMs;
        const std::vector<NoteResult> without =
            Listen(mic, false, calibrated, c.outputStartMs, c.captureStartMs);
        const std::vector<NoteResult> with =
            Listen(mic, true, calibrated, c.outputStartMs, c.captureStartMs);
        ASSERT_EQ(with.size(), targets_.size());
        // Without the reference the piano is taken for singing on many notes.
        EXPECT_LT(static_cast<double>(NotSung(without)), 0.8 * static_cast<double>(targets_.size()));
        EXPECT_GE(static_cast<double>(NotSung(with)), 0.95 * static_cast<double>(targets_.size()))
            << NotSung(with) << " of " << targets_.size();
    }
}

TEST_F(LiveEcho, ASingerOverTheBleedKeepsTheRightResults) {
    const Room room{30.0, 20.0, 50.0, -13.0};
    const double outputStartMs = 2000.0, captureStartMs = 1500.0;
    const size_t length = piano_.size() + kRate;
    const std::vector<float> mic = Microphone(piano_, &voice_, room, outputStartMs,
                                              captureStartMs, length, Rms(voice_.samples));
    const std::vector<NoteResult> results =
        Listen(mic, true, room.streamMs + room.airMs, outputStartMs, captureStartMs);
    ASSERT_EQ(results.size(), voice_.notes.size());
    for (size_t i = 0; i < results.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "note " << i << " key " << targets_[i].key);
        EXPECT_EQ(results[i].sung, voice_.notes[i].sung);
        if (!results[i].sung || !voice_.notes[i].sung) continue;
        EXPECT_EQ(results[i].octave, voice_.notes[i].octave);
        EXPECT_NEAR(results[i].cents, voice_.notes[i].cents, 5.0);
    }
}

TEST(LiveListeningEcho, AReferenceAtAnotherRateOrWithoutATapLeavesTheMicrophoneAsItIs) {
    LiveListening live{[] { return 0; }};
    auto tap = std::make_shared<platform::FarEndTap>();
    live.SetEchoReference(EchoReference{tap, 40.0, 48000});
    EXPECT_FALSE(live.EchoCancelling());
    live.SetEchoReference(EchoReference{nullptr, 40.0, kRate});
    EXPECT_FALSE(live.EchoCancelling());
    live.SetEchoReference(EchoReference{tap, 40.0, kRate});
    EXPECT_TRUE(live.EchoCancelling());
    live.SetEchoReference(std::nullopt);
    EXPECT_FALSE(live.EchoCancelling());
}

}  // namespace
