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
#include "trainer/listening/DelayCalibration.h"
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
// `gain` (when given) gets the gain the piano reaches the microphone with.
std::vector<float> Microphone(const std::vector<float>& piano, const SungRecording* voice,
                              const Room& room, double outputStartMs, double captureStartMs,
                              size_t length, double voiceRms, double* gainOut = nullptr) {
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
    if (gainOut) *gainOut = gain;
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

// The room as the calibration measures it: its signal through the same way to the microphone
// (stream latency, air, gain, the room's noise).
std::shared_ptr<const EchoRoom> Calibrated(const Room& room, double gain, double noiseRms) {
    const CalibrationSignal s = MakeCalibrationSignal();
    const auto shift = static_cast<size_t>(std::llround(room.streamMs * kRate / 1000.0));
    std::vector<float> sent(shift, 0.0f);
    sent.insert(sent.end(), s.samples.begin(), s.samples.end());
    sent.resize(sent.size() + static_cast<size_t>(kRate), 0.0f);
    std::vector<float> heard = ThroughRoom(sent, RoomResponse({room.airMs, room.decayMs, 21}));
    const std::vector<float> noise = Noise(heard.size(), noiseRms, 9);
    for (size_t i = 0; i < heard.size(); ++i) {
        heard[i] = static_cast<float>(gain * heard[i]) + noise[i];
    }
    const CalibrationResult found = MeasureDelay(s, heard.data(), heard.size());
    EXPECT_TRUE(found.heard);
    EXPECT_NEAR(found.delayMs, room.streamMs + room.airMs, 0.1);
    return std::make_shared<const EchoRoom>(found.room);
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
    // `room`: what the calibration measured (null: none). `heard` (when given) gets what the
    // tracker was handed.
    std::vector<NoteResult> Listen(const std::vector<float>& mic, bool withReference,
                                   double calibratedMs, double outputStartMs,
                                   double captureStartMs,
                                   std::shared_ptr<const EchoRoom> room = nullptr,
                                   std::vector<float>* heard = nullptr) {
        double nowMs = 0.0;
        LiveListening live{[&] { return static_cast<int32_t>(std::ceil(nowMs)); }};
        auto tap = std::make_shared<platform::FarEndTap>();
        if (withReference) live.SetEchoReference(EchoReference{tap, kRate, room});
        EXPECT_EQ(live.EchoCancelling(), withReference && room && room->levelDb > -60.0);
        if (heard) {
            live.SetInputStage([heard](const float* samples, size_t count, int64_t,
                                       std::vector<float>& out) {
                out.assign(samples, samples + count);
                heard->insert(heard->end(), samples, samples + count);
            });
        }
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
        if (withReference) {
            EXPECT_EQ(tap->Dropped(), 0u);
        }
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
        double gain = 0.0;
        const double voiceRms = Rms(voice_.samples);
        const std::vector<float> mic = Microphone(piano_, nullptr, c.room, c.outputStartMs,
                                                  c.captureStartMs, length, voiceRms, &gain);
        const double calibrated = c.room.streamMs + c.room.airMs;
        const std::vector<NoteResult> without =
            Listen(mic, false, calibrated, c.outputStartMs, c.captureStartMs);
        const std::vector<NoteResult> with =
            Listen(mic, true, calibrated, c.outputStartMs, c.captureStartMs,
                   Calibrated(c.room, gain, voiceRms * 0.005));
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
    double gain = 0.0;
    const double voiceRms = Rms(voice_.samples);
    const std::vector<float> mic = Microphone(piano_, &voice_, room, outputStartMs,
                                              captureStartMs, length, voiceRms, &gain);
    const std::vector<NoteResult> results =
        Listen(mic, true, room.streamMs + room.airMs, outputStartMs, captureStartMs,
               Calibrated(room, gain, voiceRms * 0.005));
    ASSERT_EQ(results.size(), voice_.notes.size());
    for (size_t i = 0; i < results.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "note " << i << " key " << targets_[i].key);
        EXPECT_EQ(results[i].sung, voice_.notes[i].sung);
        if (!results[i].sung || !voice_.notes[i].sung) continue;
        EXPECT_EQ(results[i].octave, voice_.notes[i].octave);
        EXPECT_NEAR(results[i].cents, voice_.notes[i].cents, 5.0);
    }
}

TEST_F(LiveEcho, AVoiceWithNoBleedReachesTheTrackerUntouchedThoughThePianoIsHandedOver) {
    // Headphones: the microphone hears only the voice, singing the very notes the piano plays
    // (the far end). Never calibrated, or calibrated without the tones heard, or heard far
    // below any voice: the voice passes sample for sample.
    const Room quietRoom{30.0, 20.0, 50.0, -13.0};
    const double outputStartMs = 2000.0, captureStartMs = 1500.0;
    const size_t length = piano_.size() + kRate;
    std::vector<float> mic = Noise(length, Rms(voice_.samples) * 0.005, 6);
    const auto at = static_cast<size_t>(std::llround(
        (outputStartMs + quietRoom.streamMs + quietRoom.airMs - captureStartMs) * kRate / 1000.0));
    for (size_t i = 0; i < voice_.samples.size() && at + i < length; ++i) {
        mic[at + i] += voice_.samples[i];
    }
    // What a calibration with the speakers 70 dB down would keep (the tones heard at -75 dB).
    auto faint = std::make_shared<EchoRoom>(*Calibrated(quietRoom, 1.0, 1e-7));
    faint->levelDb = -75.0;
    for (float& v : faint->response) v *= 1.8e-4f;
    const struct {
        const char* what;
        std::shared_ptr<const EchoRoom> room;
    } cases[] = {{"never calibrated", nullptr},
                 {"tones not heard", std::make_shared<const EchoRoom>()},
                 {"speakers far below the voice", faint}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<float> heard;
        const std::vector<NoteResult> results =
            Listen(mic, true, quietRoom.streamMs + quietRoom.airMs, outputStartMs,
                   captureStartMs, c.room, &heard);
        ASSERT_EQ(heard.size(), mic.size());
        EXPECT_TRUE(std::equal(heard.begin(), heard.end(), mic.begin()));
        ASSERT_EQ(results.size(), voice_.notes.size());
        for (size_t i = 0; i < results.size(); ++i) {
            EXPECT_EQ(results[i].sung, voice_.notes[i].sung) << "note " << i;
        }
    }
}

TEST(LiveListeningEcho, AReferenceAtAnotherRateWithoutATapOrARoomLeavesTheMicrophoneAsItIs) {
    LiveListening live{[] { return 0; }};
    auto tap = std::make_shared<platform::FarEndTap>();
    auto room = std::make_shared<EchoRoom>();
    room->response = {0.0f, 0.5f};
    room->levelDb = -20.0;
    live.SetEchoReference(EchoReference{tap, 48000, room});
    EXPECT_FALSE(live.EchoCancelling());
    live.SetEchoReference(EchoReference{nullptr, kRate, room});
    EXPECT_FALSE(live.EchoCancelling());
    live.SetEchoReference(EchoReference{tap, kRate, nullptr});
    EXPECT_FALSE(live.EchoCancelling());
    live.SetEchoReference(EchoReference{tap, kRate, room});
    EXPECT_TRUE(live.EchoCancelling());
    live.SetEchoReference(std::nullopt);
    EXPECT_FALSE(live.EchoCancelling());
}

}  // namespace
