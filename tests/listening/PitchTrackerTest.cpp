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

}  // namespace
