// SPDX-License-Identifier: GPL-3.0-or-later
// The echo canceller against known echoes, and delay calibration through a synthetic loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "tools/simulated-room/SimulatedRoom.h"
#include "trainer/listening/DelayCalibration.h"
#include "trainer/listening/EchoCanceller.h"
#include "trainer/listening/PitchTracker.h"
#include "trainer/listening/RoomEchoCanceller.h"

namespace {

constexpr int kRate = 44100;
constexpr double kVoiceHz = 226.0;  // between the far end's notes

constexpr double kStruckKeys[] = {60, 64, 67, 72, 69, 65, 62, 71};

// Piano-like far end: a struck harmonic note every 300 ms, each left ringing.
std::vector<float> StruckNotes(double seconds) {
    const auto& keys = kStruckKeys;
    std::vector<float> out(static_cast<size_t>(seconds * kRate), 0.0f);
    const size_t step = kRate * 3 / 10;
    for (size_t start = 0, n = 0; start < out.size(); start += step, ++n) {
        const double hz = 440.0 * std::pow(2.0, (keys[n % 8] - 69.0) / 12.0);
        for (size_t i = start; i < out.size(); ++i) {
            const double t = static_cast<double>(i - start) / kRate;
            double v = 0.0;
            for (int h = 1; h <= 8; ++h) v += std::sin(2.0 * M_PI * h * hz * t) / (h * h);
            out[i] += static_cast<float>(0.15 * v * std::exp(-3.0 * t));
        }
    }
    return out;
}

// A steady sung vowel.
std::vector<float> Voice(double seconds, double hz) {
    std::vector<float> out(static_cast<size_t>(seconds * kRate));
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        double v = 0.0;
        for (int h = 1; h <= 10; ++h) v += std::sin(2.0 * M_PI * h * hz * t) / h;
        out[i] = static_cast<float>(0.1 * v);
    }
    return out;
}

// Share of the frames from `fromSample` on with a pitch, and their median in cents from `hz`.
void PitchFrom(const std::vector<float>& x, size_t fromSample, double hz, double& voiced,
               double& medianCents) {
    PitchTracker tracker;
    std::vector<PitchFrame> frames;
    tracker.Push(x.data() + fromSample, x.size() - fromSample, frames);
    std::vector<double> cents;
    for (const PitchFrame& f : frames) {
        if (f.hz > 0) cents.push_back(1200.0 * std::log2(f.hz / hz));
    }
    voiced = frames.empty() ? 0.0 : static_cast<double>(cents.size()) / frames.size();
    std::sort(cents.begin(), cents.end());
    medianCents = cents.empty() ? 1e9 : cents[cents.size() / 2];
}

double Energy(const std::vector<float>& x, size_t from, size_t to) {
    double e = 0.0;
    for (size_t i = from; i < to && i < x.size(); ++i) e += static_cast<double>(x[i]) * x[i];
    return e;
}

template <class Canceller>
std::vector<float> Cancel(Canceller& canceller, const std::vector<float>& far,
                          const std::vector<float>& mic, size_t farBlock, size_t nearBlock) {
    std::vector<float> cleaned;
    size_t farAt = 0;
    for (size_t at = 0; at < mic.size(); at += nearBlock) {
        // The output runs ahead of the microphone, as it does live.
        while (farAt < far.size() && farAt < at + 2 * nearBlock + kRate / 10) {
            const size_t n = std::min(farBlock, far.size() - farAt);
            canceller.PushFarEnd(static_cast<int64_t>(farAt), far.data() + farAt, n);
            farAt += n;
        }
        canceller.PushNearEnd(mic.data() + at, std::min(nearBlock, mic.size() - at), cleaned);
    }
    return cleaned;
}

struct EchoCase {
    double delayMs, decayMs, gain;
    bool suppress;
    double minAttenuationDb;
};

TEST(EchoCanceller, RemovesAKnownEchoAndKeepsTheVoice) {
    // Measured here: 12.6 to 15.3 dB on these struck notes (tonal far ends are speex's hard
    // case); 10 dB leaves a margin against a filter that stopped learning, which gives 0.
    const EchoCase cases[] = {
        {5, 50, 0.5, false, 10},  {40, 200, 0.5, false, 10}, {20, 200, 1.0, false, 10},
        {5, 50, 0.5, true, 10},   {40, 200, 0.5, true, 10},
    };
    const double seconds = 8.0;
    const std::vector<float> far = StruckNotes(seconds);
    const std::vector<float> voice = Voice(seconds, kVoiceHz);
    for (const EchoCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.delayMs << " ms, decay " << c.decayMs << " ms, gain "
                                        << c.gain << (c.suppress ? ", suppression" : ""));
        std::vector<float> echo = ThroughRoom(far, RoomResponse({c.delayMs, c.decayMs, 3}));
        const std::vector<float> noise = Noise(far.size(), 1e-4, 4);
        std::vector<float> mic(far.size()), both(far.size());
        for (size_t i = 0; i < far.size(); ++i) {
            mic[i] = static_cast<float>(c.gain * echo[i]) + noise[i];
            both[i] = mic[i] + voice[i];
        }
        const auto delay = static_cast<int64_t>(c.delayMs * kRate / 1000.0);
        EchoCancellerOptions options;
        options.suppressResidual = c.suppress;

        // Echo alone: measured over the last half, after the filter has learnt the room.
        EchoCanceller alone(options);
        alone.SetDelaySamples(delay);
        const std::vector<float> cleaned = Cancel(alone, far, mic, 441, 512);
        ASSERT_EQ(cleaned.size(), mic.size() / 256 * 256 - (c.suppress ? 256 : 0));
        const size_t from = cleaned.size() / 2, to = cleaned.size();
        const double attenuation = 10 * std::log10(Energy(mic, from, to) / Energy(cleaned, from, to));
        EXPECT_GE(attenuation, c.minAttenuationDb);

        // Echo under a voice: what the tracker hears after the filter has learnt the room (a
        // voice from the start must not keep it from learning) is the voice, at its pitch.
        EchoCanceller withVoice(options);
        withVoice.SetDelaySamples(delay);
        const std::vector<float> kept = Cancel(withVoice, far, both, 441, 512);
        double voiced = 0.0, cents = 0.0;
        PitchFrom(kept, from, kVoiceHz, voiced, cents);
        EXPECT_GE(voiced, 0.95);
        EXPECT_NEAR(cents, 0.0, 3.0);
    }
}

TEST(EchoCanceller, OutputDoesNotDependOnHowTheStreamsAreCut) {
    const std::vector<float> far = StruckNotes(2.0);
    std::vector<float> mic = ThroughRoom(far, RoomResponse({20, 50, 5}));
    const struct { size_t farBlock, nearBlock; } cuts[] = {{4096, 256}, {1, 100}, {333, 1000}};
    std::vector<float> first;
    for (const auto& cut : cuts) {
        EchoCanceller canceller;
        canceller.SetDelaySamples(kRate / 50);
        const std::vector<float> cleaned = Cancel(canceller, far, mic, cut.farBlock, cut.nearBlock);
        if (first.empty()) {
            first = cleaned;
            continue;
        }
        EXPECT_EQ(cleaned, first) << cut.farBlock << "/" << cut.nearBlock;
    }
}

TEST(EchoCanceller, WithoutAFarEndTheVoicePassesOnItsOwnPositions) {
    // Nothing played: the microphone passes at its level, and sample k of the output is
    // sample k of the input (the residual suppression's frame of latency taken out).
    // Noise rather than a tone, so that the alignment has one answer.
    const std::vector<float> voice = Noise(kRate, 0.05, 8);
    for (const bool suppress : {false, true}) {
        EchoCancellerOptions options;
        options.suppressResidual = suppress;
        EchoCanceller canceller(options);
        canceller.SetDelaySamples(kRate / 10);
        std::vector<float> cleaned;
        canceller.PushNearEnd(voice.data(), voice.size(), cleaned);
        const size_t frame = static_cast<size_t>(options.frameSize);
        ASSERT_EQ(cleaned.size(), voice.size() / frame * frame - (suppress ? frame : 0));
        const size_t from = cleaned.size() / 4, to = cleaned.size();
        EXPECT_NEAR(10 * std::log10(Energy(cleaned, from, to) / Energy(voice, from, to)), 0.0, 1.5)
            << suppress;
        // Aligned: the output correlates best with the input at lag 0 (within the DC filter's
        // couple of samples).
        int bestLag = 0;
        double best = -1.0;
        for (int lag = -300; lag <= 300; ++lag) {
            double dot = 0.0;
            for (size_t i = from; i < to - 300; ++i) dot += cleaned[i] * voice[static_cast<size_t>(static_cast<int>(i) - lag)];
            if (dot > best) {
                best = dot;
                bestLag = lag;
            }
        }
        EXPECT_LE(std::abs(bestLag), 3) << suppress;
    }
}

// A loop from output to microphone: `pathMs` of its own, `addedMs` more, a room and noise.
std::vector<float> Loop(const CalibrationSignal& s, double pathMs, double addedMs, double gainDb,
                        double noiseRms, uint32_t seed) {
    std::vector<float> heard = ThroughRoom(s.samples, RoomResponse({pathMs + addedMs, 120, seed}));
    const std::vector<float> noise = Noise(heard.size(), noiseRms, seed);
    const double gain = std::pow(10.0, gainDb / 20.0);
    for (size_t i = 0; i < heard.size(); ++i) heard[i] = static_cast<float>(gain * heard[i]) + noise[i];
    return heard;
}

TEST(DelayCalibration, FindsAddedDelaysInALoop) {
    const CalibrationSignal s = MakeCalibrationSignal();
    const struct { double pathMs, gainDb, noise; } loops[] = {
        {3.0, -10, 1e-4}, {31.7, -25, 1e-3}, {9.0, -35, 3e-3}};
    for (const auto& loop : loops) {
        SCOPED_TRACE(testing::Message() << "path " << loop.pathMs << " ms, " << loop.gainDb << " dB");
        double base = 0.0;
        for (const double added : {0.0, 37.0, 120.0}) {
            const std::vector<float> heard = Loop(s, loop.pathMs, added, loop.gainDb, loop.noise, 7);
            const CalibrationResult r = MeasureDelay(s, heard.data(), heard.size());
            ASSERT_TRUE(r.heard) << added;
            EXPECT_EQ(r.tonesHeard, 5);
            if (added == 0.0) base = r.delayMs;
            EXPECT_NEAR(r.delayMs - base, added, 5.0);
            EXPECT_NEAR(r.delayMs, loop.pathMs + added, 5.0);
        }
    }
}

TEST(DelayCalibration, LevelAndHeadphonesAdvice) {
    const CalibrationSignal s = MakeCalibrationSignal();
    // Direct sound only (no room), so the level is the loop's gain.
    const struct { double gainDb; bool advised; } cases[] = {{-6, true}, {-30, true}, {-55, false}};
    for (const auto& c : cases) {
        std::vector<float> heard(s.samples.size() + 4410, 0.0f);
        const double gain = std::pow(10.0, c.gainDb / 20.0);
        for (size_t i = 0; i < s.samples.size(); ++i) heard[i + 2205] = static_cast<float>(gain * s.samples[i]);
        const std::vector<float> noise = Noise(heard.size(), 1e-5, 9);
        for (size_t i = 0; i < heard.size(); ++i) heard[i] += noise[i];
        const CalibrationResult r = MeasureDelay(s, heard.data(), heard.size());
        ASSERT_TRUE(r.heard) << c.gainDb;
        EXPECT_NEAR(r.delayMs, 50.0, 0.1);
        EXPECT_NEAR(r.levelDb, c.gainDb, 1.0);
        EXPECT_EQ(r.headphonesAdvised, c.advised) << c.gainDb;
    }
}

TEST(DelayCalibration, NotHeardInSilenceNoiseOrWhenMostTonesAreMissing) {
    const CalibrationSignal s = MakeCalibrationSignal();
    const std::vector<float> silence(s.samples.size() + kRate / 2, 0.0f);
    const std::vector<float> noise = Noise(s.samples.size() + kRate / 2, 0.05, 11);
    std::vector<float> twoTones = Loop(s, 20, 0, -10, 1e-4, 12);
    // Only the first two tones reach the microphone (it was switched off after them).
    std::fill(twoTones.begin() + s.toneStarts[2], twoTones.end(), 0.0f);
    const struct { const char* what; const std::vector<float>* heard; } cases[] = {
        {"silence", &silence}, {"noise", &noise}, {"two tones of five", &twoTones}};
    for (const auto& c : cases) {
        const CalibrationResult r = MeasureDelay(s, c.heard->data(), c.heard->size());
        EXPECT_FALSE(r.heard) << c.what;
        EXPECT_FALSE(r.headphonesAdvised) << c.what;
    }
    const CalibrationResult none = MeasureDelay(s, nullptr, 0);
    EXPECT_FALSE(none.heard);
    EXPECT_EQ(none.tonesHeard, 0);
}

// A voice singing the far end's own notes, each as long as the piano's, at its very pitch: a
// filter that adapts while it sings learns part of it as echo.
std::vector<float> SungAlong(double seconds) {
    std::vector<float> out(static_cast<size_t>(seconds * kRate), 0.0f);
    const size_t step = kRate * 3 / 10;
    for (size_t start = 0, n = 0; start < out.size(); start += step, ++n) {
        const double hz = 440.0 * std::pow(2.0, (kStruckKeys[n % 8] - 69.0) / 12.0);
        for (size_t i = start; i < std::min(out.size(), start + step); ++i) {
            const double t = static_cast<double>(i - start) / kRate;
            // Vibrato and a soft onset, as a voice has.
            const double phase = 2.0 * M_PI * hz * (t + 0.0015 * std::sin(2.0 * M_PI * 5.5 * t));
            double v = 0.0;
            for (int h = 1; h <= 10; ++h) v += std::sin(h * phase) / h;
            out[i] = static_cast<float>(0.1 * v * std::min(1.0, t / 0.02));
        }
    }
    return out;
}

// The calibration through a room at `gain`, as long as the trainer records it.
CalibrationResult CalibrateThrough(const std::vector<float>& response, double gain,
                                   double noiseRms) {
    const CalibrationSignal s = MakeCalibrationSignal();
    std::vector<float> played = s.samples;
    played.resize(played.size() + kRate * 6 / 10, 0.0f);
    std::vector<float> heard = ThroughRoom(played, response);
    const std::vector<float> noise = Noise(heard.size(), noiseRms, 13);
    for (size_t i = 0; i < heard.size(); ++i) heard[i] = static_cast<float>(gain * heard[i]) + noise[i];
    return MeasureDelay(s, heard.data(), heard.size());
}

TEST(DelayCalibration, TheSweepMeasuresTheRoomsResponseAroundTheDelay) {
    const struct { double delayMs, decayMs, gain; } rooms[] = {
        {5, 50, 0.5}, {40, 200, 0.1}, {120, 200, 0.02}};
    for (const auto& room : rooms) {
        SCOPED_TRACE(testing::Message() << room.delayMs << " ms, decay " << room.decayMs);
        const std::vector<float> response = RoomResponse({room.delayMs, room.decayMs, 5});
        const CalibrationResult r = CalibrateThrough(response, room.gain, 1e-4);
        ASSERT_TRUE(r.heard);
        const auto delay = static_cast<int64_t>(std::llround(room.delayMs * kRate / 1000.0));
        EXPECT_EQ(r.room.delaySamples, delay);
        ASSERT_EQ(r.room.response.size(), static_cast<size_t>(kRoomLengthMs * kRate / 1000.0));
        // The piano through the measured response against through the true one (the sweep
        // leaves out the top of the band, where a piano has next to nothing).
        std::vector<float> measured;
        for (size_t k = 0; k < r.room.response.size(); ++k) {
            const int64_t at = delay - r.room.leadSamples + static_cast<int64_t>(k);
            if (at < 0) continue;  // before the way's start: nothing there
            measured.resize(static_cast<size_t>(at) + 1, 0.0f);
            measured[static_cast<size_t>(at)] = r.room.response[k];
        }
        const std::vector<float> piano = StruckNotes(2.0);
        const std::vector<float> expected = ThroughRoom(piano, response);
        const std::vector<float> predicted = ThroughRoom(piano, measured);
        double truth = 0.0, error = 0.0;
        for (size_t i = 0; i < piano.size(); ++i) {
            const double t = room.gain * expected[i];
            truth += t * t;
            error += (predicted[i] - t) * (predicted[i] - t);
        }
        EXPECT_LT(10 * std::log10(error / truth), -40.0);
        EXPECT_NEAR(r.room.levelDb, r.levelDb, 1e-9);
    }
}

TEST(RoomEchoCanceller, AVoiceSingingTheFarEndsNotesComesOutWholeAndThePianoGoes) {
    const double seconds = 6.0;
    const std::vector<float> far = StruckNotes(seconds);
    const std::vector<float> voice = SungAlong(seconds);
    const struct { double delayMs, decayMs, gain; } rooms[] = {
        {5, 50, 0.01}, {20, 200, 0.01}, {5, 50, 0.5}, {40, 200, 1.0}};
    for (const auto& room : rooms) {
        SCOPED_TRACE(testing::Message() << room.delayMs << " ms, decay " << room.decayMs
                                        << " ms, gain " << room.gain);
        const std::vector<float> response = RoomResponse({room.delayMs, room.decayMs, 3});
        const CalibrationResult calibrated = CalibrateThrough(response, room.gain, 1e-4);
        ASSERT_TRUE(calibrated.heard);
        const std::vector<float> echo = ThroughRoom(far, response);
        const std::vector<float> noise = Noise(far.size(), 1e-4, 4);
        std::vector<float> bleed(far.size()), sung(far.size()), heardVoice(far.size());
        for (size_t i = 0; i < far.size(); ++i) {
            bleed[i] = static_cast<float>(room.gain * echo[i]) + noise[i];
            sung[i] = bleed[i] + voice[i];
            heardVoice[i] = voice[i] + noise[i];
        }
        // Nothing has to be learnt first: from the first note after the canceller's start on
        // (the far end that sounded before it is not in its history; the piano starts with
        // it here). The weak bleed is as loud as the noise.
        const size_t from = kRate * 3 / 10;
        RoomEchoCanceller alone(calibrated.room);
        const std::vector<float> cleaned = Cancel(alone, far, bleed, 441, 512);
        ASSERT_EQ(cleaned.size(), bleed.size() / 256 * 256);
        EXPECT_GE(10 * std::log10(Energy(bleed, from, cleaned.size()) /
                                  Energy(cleaned, from, cleaned.size())),
                  room.gain >= 0.5 ? 40.0 : 15.0);
        RoomEchoCanceller withVoice(calibrated.room);
        const std::vector<float> kept = Cancel(withVoice, far, sung, 441, 512);
        EXPECT_TRUE(withVoice.Cancelling());
        // The voice as it was, every note: what differs from it is far under it.
        std::vector<float> changed(kept.size());
        for (size_t i = 0; i < kept.size(); ++i) changed[i] = kept[i] - heardVoice[i];
        EXPECT_LT(10 * std::log10(Energy(changed, from, kept.size()) /
                                  Energy(voice, from, kept.size())),
                  -30.0);
        const size_t step = kRate * 3 / 10;
        for (size_t start = from, n = 1; start + step <= kept.size(); start += step, ++n) {
            const std::vector<float> note(kept.begin() + static_cast<std::ptrdiff_t>(start),
                                          kept.begin() + static_cast<std::ptrdiff_t>(start + step));
            double voiced = 0.0, cents = 0.0;
            PitchFrom(note, 0, 440.0 * std::pow(2.0, (kStruckKeys[n % 8] - 69.0) / 12.0), voiced,
                      cents);
            EXPECT_NEAR(cents, 0.0, 5.0) << "note " << n;
        }
    }
}

TEST(RoomEchoCanceller, ARoomNotWorthCancellingOrFoundWrongPassesTheMicrophoneOn) {
    const std::vector<float> far = StruckNotes(4.0);
    const std::vector<float> voice = SungAlong(4.0);
    const std::vector<float> response = RoomResponse({20, 200, 3});
    const CalibrationResult loud = CalibrateThrough(response, 0.5, 1e-4);
    ASSERT_TRUE(loud.heard);
    ASSERT_TRUE(RoomEchoCanceller::Worth(loud.room));

    // Speakers far under any voice, or no response measured: not cancelled, from the start.
    EchoRoom faint = loud.room;
    faint.levelDb = kEchoWorthCancellingDb - 1.0;
    EchoRoom unmeasured = loud.room;
    unmeasured.response.clear();
    for (const EchoRoom& room : {faint, unmeasured}) {
        EXPECT_FALSE(RoomEchoCanceller::Worth(room));
        RoomEchoCanceller canceller(room);
        EXPECT_FALSE(canceller.Cancelling());
        const std::vector<float> out = Cancel(canceller, far, voice, 441, 512);
        ASSERT_EQ(out.size(), voice.size() / 256 * 256);
        EXPECT_TRUE(std::equal(out.begin(), out.end(), voice.begin()));
    }

    // Measured with the speakers, then headphones on: the microphone holds only the voice,
    // which comes in after a second and a half of piano. Subtracting the echo predicted makes
    // the microphone louder: the model is dropped, and the voice passes as it is.
    std::vector<float> late = voice;
    std::fill(late.begin(), late.begin() + kRate * 3 / 2, 0.0f);
    RoomEchoCanceller stale(loud.room);
    EXPECT_TRUE(stale.Cancelling());
    const std::vector<float> out = Cancel(stale, far, late, 441, 512);
    EXPECT_FALSE(stale.Cancelling());
    const size_t from = out.size() / 2;
    EXPECT_TRUE(std::equal(out.begin() + static_cast<std::ptrdiff_t>(from), out.end(),
                           late.begin() + static_cast<std::ptrdiff_t>(from)));
}

}  // namespace
