// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "tests/listening/TestRecordings.h"
#include "tools/synthetic-singer/SyntheticSinger.h"
#include "trainer/listening/PitchTracker.h"
#include "trainer/listening/SingingEvaluation.h"
#include "trainer/listening/TargetNotes.h"

namespace {

using listening_test::HarmonicTone;

// Sound with a known pitch, or with none, is run through PitchTracker and the frames are compared
// with what went in. Track does this for the tests: it feeds one tracker block by block, since the
// tracker carries samples over from one Push to the next, and gathers the frames in a single
// vector. Steady tones, octave leaps and pitchless sounds check the frames directly. The last test
// passes them on to SingingEvaluator and compares its verdict on each note with what the synthetic
// singer recorded about itself.
std::vector<PitchFrame> Track(const std::vector<float>& samples, size_t chunk = 4096) {
    PitchTracker tracker;
    std::vector<PitchFrame> frames;
    for (size_t at = 0; at < samples.size(); at += chunk) {
        // The last block is whatever remains: 22050 samples make five blocks of 4096 and one of
        // 1570.
        tracker.Push(samples.data() + at, std::min(chunk, samples.size() - at), frames);
    }
    return frames;
}

// An octave is 1200 cents, so 440 against 220 gives 1200 and a flat pitch gives a negative value.
// A frame without pitch has hz 0, which has no finite logarithm, so the tests assert a positive hz
// first.
double Cents(double hz, double reference) { return 1200.0 * std::log2(hz / reference); }

TEST(PitchTracker, SteadyVoicesFromE2ToC6) {
    for (double hz : {82.41, 110.0, 220.0, 440.0, 659.26, 1046.5}) {
        const std::vector<PitchFrame> frames = Track(HarmonicTone(hz, 0.5));
        size_t settled = 0;
        for (const PitchFrame& f : frames) {
            if (f.timeMs < 60.0) continue;  // the window is still filling
            ++settled;
            ASSERT_GT(f.hz, 0.0f) << hz << " Hz at " << f.timeMs << " ms";
            EXPECT_NEAR(Cents(f.hz, hz), 0.0, 3.0) << hz << " Hz at " << f.timeMs << " ms";
        }
        // Half a second holds 86 frames, of which 10 end before 60 ms. That leaves 76, so the loop
        // can't pass by skipping nearly everything.
        EXPECT_GT(settled, 70u);
    }
}

TEST(PitchTracker, NoPitchInSilenceNoiseHumOrClicks) {
    const int rate = PitchTracker::SampleRate;
    // The fixed seed makes the noise the same in each run.
    std::mt19937 rng{7};
    std::normal_distribution<float> white{0.0f, 0.1f};
    std::vector<float> silence(rate / 2, 0.0f);
    std::vector<float> noise(rate / 2);
    for (float& s : noise) s = white(rng);
    std::vector<float> hum(rate / 2);
    for (size_t n = 0; n < hum.size(); ++n) {
        const double t = static_cast<double>(n) / rate;
        // A 50 Hz tone with two weaker harmonics: clearly periodic, but below the lowest voice
        // tested above, 82.41 Hz.
        hum[n] = static_cast<float>(0.05 * std::sin(2 * M_PI * 50 * t) +
                                    0.02 * std::sin(2 * M_PI * 100 * t) +
                                    0.01 * std::sin(2 * M_PI * 150 * t));
    }
    std::vector<float> clicks(rate / 2, 0.0f);
    // One sample in 6300 is set, seven clicks a second, which puts four of them in this half
    // second.
    for (size_t n = 0; n < clicks.size(); n += rate / 7) clicks[n] = 0.8f;
    const struct {
        const char* what;
        const std::vector<float>& samples;
    } cases[] = {{"silence", silence}, {"white noise", noise}, {"mains hum", hum},
                 {"clicks", clicks}};
    for (const auto& c : cases) {
        const std::vector<PitchFrame> frames = Track(c.samples);
        // Without frames the checks below would pass without testing anything.
        ASSERT_FALSE(frames.empty());
        for (const PitchFrame& f : frames) {
            // Exactly 0 is the mark for no pitch, so no tolerance is used.
            EXPECT_EQ(f.hz, 0.0f) << c.what << " at " << f.timeMs << " ms";
            EXPECT_GE(f.confidence, 0.0f);
            EXPECT_LE(f.confidence, 1.0f);
        }
    }
}

// A live stream arrives in blocks of any size: the frames must not depend on them, and each
// frame's time is the end of the last sample it used.
TEST(PitchTracker, FramesDoNotDependOnBlockSizes) {
    const std::vector<float> tone = HarmonicTone(196.0, 0.3);
    const std::vector<PitchFrame> whole = Track(tone, tone.size());
    ASSERT_EQ(whole.size(), tone.size() / PitchTracker::Hop);
    // The sizes are a single sample, one less and one more than a hop of 256, and one that
    // completes several hops in a single Push.
    for (size_t chunk : {1u, 255u, 257u, 1000u}) {
        const std::vector<PitchFrame> pieces = Track(tone, chunk);
        ASSERT_EQ(pieces.size(), whole.size()) << chunk;
        for (size_t i = 0; i < whole.size(); ++i) {
            // Frame i ends after i + 1 hops: the first at 5.80 ms, the second at 11.61.
            EXPECT_DOUBLE_EQ(pieces[i].timeMs, 1000.0 * PitchTracker::Hop * (i + 1) / 44100.0);
            // Compared exactly: block borders must not change the arithmetic, not even in the last
            // digit.
            EXPECT_EQ(pieces[i].hz, whole[i].hz) << chunk << " frame " << i;
        }
    }
}

// A pitch that jumps an octave up is followed at once, one that jumps down too: the octave
// check corrects detector errors, not real leaps.
TEST(PitchTracker, FollowsRealOctaveLeaps) {
    for (const auto& [from, to] : {std::pair{220.0, 440.0}, std::pair{440.0, 220.0},
                                   std::pair{110.0, 220.0}, std::pair{330.0, 165.0}}) {
        std::vector<float> samples = HarmonicTone(from, 0.4);
        const std::vector<float> second = HarmonicTone(to, 0.4);
        samples.insert(samples.end(), second.begin(), second.end());
        const std::vector<PitchFrame> frames = Track(samples);
        for (const PitchFrame& f : frames) {
            // The leap is at 400 ms. The 80 ms after it are left out because the analysis window
            // still holds sound from both pitches.
            if (f.timeMs > 480.0) {
                ASSERT_GT(f.hz, 0.0f) << from << " -> " << to << " at " << f.timeMs;
                EXPECT_NEAR(Cents(f.hz, to), 0.0, 5.0) << from << " -> " << to << " at " << f.timeMs;
            }
        }
    }
}

// Short recordings of the synthetic singer, at the rates a microphone delivers after
// resampling: every note as sung, within 5 cents of what was sung.
TEST(PitchTracker, SyntheticSingerNotesAsSung) {
    for (uint32_t seed : {11u, 12u}) {
        auto score = listening_test::Compile(RandomMelodyScore(seed, 8.0));
        const std::vector<TargetNote> targets = PlayAllTargets(*score);
        SingerOptions options;
        // One seed fixes both the melody and the way it is sung, so a failure can be repeated from
        // the seed in its message.
        options.seed = seed;
        options.skipChance = 0.15;
        options.octaveLowChance = 0.15;
        const SungRecording rec = SingTargets(targets, options);
        const std::vector<PitchFrame> frames = Track(rec.samples);
        SingingEvaluator evaluator{targets, 0.0};
        for (const PitchFrame& f : frames) evaluator.Add(f);
        // Finish closes the evaluation, so it comes after the last frame and before the results
        // are read.
        evaluator.Finish();
        ASSERT_EQ(evaluator.Results().size(), rec.notes.size());
        int sung = 0;
        for (size_t i = 0; i < rec.notes.size(); ++i) {
            const NoteResult& got = evaluator.Results()[i];
            const SungNote& truth = rec.notes[i];
            // A wrong verdict here stops the test, since octave and cents mean something only when
            // both sides agree that the note was sung.
            ASSERT_EQ(got.sung, truth.sung) << "seed " << seed << " note " << i;
            if (!truth.sung) continue;
            ++sung;
            EXPECT_EQ(got.octave, truth.octave) << "seed " << seed << " note " << i;
            EXPECT_NEAR(got.cents, truth.cents, 5.0) << "seed " << seed << " note " << i;
        }
        // Some notes are skipped at random; this makes sure that enough were sung for the
        // comparison to count.
        EXPECT_GT(sung, 5);
    }
}

// Close vowels sung low: a narrow first formant over the fundamental and a strong cluster of
// upper formants once made the detector stop at a dip just short of the period (a note read
// 1.077 times too high, +128 cents, for its whole length) or at a fraction of it.
TEST(PitchTracker, CloseVowelsSungLowAsSung) {
    std::string text = "do=C,s=60,";
    for (int key : {55, 56, 57, 58, 52, 48, 45, 43, 40, 47, 50, 54, 62}) {
        text += "1," + PitchField(key) + ",";
    }
    auto score = listening_test::Compile(text);
    const std::vector<TargetNote> targets = PlayAllTargets(*score);
    for (uint32_t seed : {3u, 4u, 5u}) {
        SingerOptions options;
        options.seed = seed;
        options.closeVowels = true;
        options.skipChance = 0.0;
        options.octaveLowChance = 0.0;
        const SungRecording rec = SingTargets(targets, options);
        SingingEvaluator evaluator{targets, 0.0};
        for (const PitchFrame& f : Track(rec.samples)) evaluator.Add(f);
        evaluator.Finish();
        for (size_t i = 0; i < rec.notes.size(); ++i) {
            const NoteResult& got = evaluator.Results()[i];
            ASSERT_TRUE(got.sung) << "seed " << seed << " key " << targets[i].key;
            EXPECT_EQ(got.octave, rec.notes[i].octave) << "seed " << seed << " key " << targets[i].key;
            EXPECT_NEAR(got.cents, rec.notes[i].cents, 5.0)
                << "seed " << seed << " key " << targets[i].key;
        }
    }
}

// Pitched sound far quieter than the learner's own singing (an instrument in the room, a buzz
// in a rest) is not singing; sound a little quieter than it still is. The level is judged
// against the learner's recent singing, whatever its absolute level.
TEST(PitchTracker, PitchedSoundFarBelowTheSingingIsNotSinging) {
    const struct {
        double voiceGain;   // the singing's level, against HarmonicTone's
        double hz;          // the quiet sound's pitch
        double belowDb;     // and its level under the singing
        bool heard;
    } cases[] = {
        {1.0, 392.0, 35.0, false},  // a quiet instrument (-50 dBFS)
        {1.0, 130.0, 43.0, false},  // a buzz (-58 dBFS)
        {1.0, 392.0, 20.0, true},   // soft singing of one's own
        {0.2, 392.0, 20.0, true},   // the same from a learner 14 dB softer (-49 dBFS)
    };
    for (const auto& c : cases) {
        std::vector<float> samples = HarmonicTone(220.0, 1.0);
        for (float& v : samples) v = static_cast<float>(v * c.voiceGain);
        std::vector<float> quiet = HarmonicTone(c.hz, 1.0);
        const double gain = c.voiceGain * std::pow(10.0, -c.belowDb / 20.0);
        for (float& v : quiet) v = static_cast<float>(v * gain);
        samples.insert(samples.end(), quiet.begin(), quiet.end());
        size_t pitched = 0;
        size_t frames = 0;
        for (const PitchFrame& f : Track(samples)) {
            if (f.timeMs < 1100.0) continue;
            ++frames;
            if (f.hz > 0.0f) ++pitched;
        }
        if (c.heard) {
            EXPECT_EQ(pitched, frames) << c.hz << " Hz " << c.belowDb << " dB under";
        } else {
            EXPECT_EQ(pitched, 0u) << c.hz << " Hz " << c.belowDb << " dB under";
        }
    }
}

// Before the learner has sung, nothing is known of their level; a level measured beforehand
// (lirvane-listen reads a recording twice) judges a quiet instrument heard first.
TEST(PitchTracker, SeededSingingLevelJudgesWhatComesFirst) {
    std::vector<float> quiet = HarmonicTone(392.0, 0.5);
    for (float& v : quiet) v *= 0.01f;  // 40 dB under HarmonicTone's level
    for (const bool seeded : {false, true}) {
        PitchTracker tracker;
        if (seeded) tracker.SetSingingLevelDb(20.0 * std::log10(0.2 * 0.9));
        std::vector<PitchFrame> frames;
        tracker.Push(quiet.data(), quiet.size(), frames);
        size_t pitched = 0;
        for (const PitchFrame& f : frames) pitched += f.hz > 0.0f ? 1 : 0;
        if (seeded) {
            EXPECT_EQ(pitched, 0u);
        } else {
            EXPECT_GT(pitched, frames.size() / 2);
        }
    }
}

}  // namespace
