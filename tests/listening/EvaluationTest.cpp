// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <optional>

#include <cmath>
#include <vector>

#include "trainer/listening/SingingEvaluation.h"

namespace {

// Checks pitch folding, the typical key of a note, the judging of single notes and the phrase
// scores against values worked out by hand. Folding and the typical key are called directly. The
// evaluator tests go through Evaluate, which turns keys into frequencies with HzOfKey (key 69 is
// 440 Hz, 12 keys up doubles it), adds frames in time order, calls Finish and then reads the
// results. The phrase scores get hand-written note results, so a fault in the evaluator cannot
// disturb them.
double HzOfKey(double key) { return 440.0 * std::pow(2.0, (key - 69.0) / 12.0); }

TEST(FoldToOctave, FoldsToTheNearestOctaveOfTheKey) {
    struct Case {
        double semitones;
        double cents;
        int octave;
    };
    // Cents lie in a half-open range from -600 up to but not including 600, so a tritone goes to
    // the octave above: 6.0 is octave 1 less 600 cents, and -6.0 is octave 0 less 600. Further out
    // the same holds: 23.5 is 2 * 12 - 0.5, giving octave 2 and -50 cents.
    const Case cases[] = {
        {0.0, 0.0, 0},        {0.3, 30.0, 0},        {-0.45, -45.0, 0},
        {5.99, 599.0, 0},     {6.0, -600.0, 1},      {-6.0, -600.0, 0},
        {-6.01, 599.0, -1},   {12.0, 0.0, 1},        {-12.2, -20.0, -1},
        {23.5, -50.0, 2},     {-17.99, -599.0, -1},   {18.0, -600.0, 2},
    };
    for (const Case& c : cases) {
        const FoldedPitch f = FoldToOctave(c.semitones);
        EXPECT_NEAR(f.cents, c.cents, 1e-6) << c.semitones;
        EXPECT_EQ(f.octave, c.octave) << c.semitones;
        // Exact bounds, because the tolerance above would still let -600.0000001 through.
        EXPECT_GE(f.cents, -600.0);
        EXPECT_LT(f.cents, 600.0);
    }
}

TEST(TypicalKey, LeavesOutTheScoopAndSitsInTheMiddleOfTheVibrato) {
    struct Case {
        const char* what;
        std::vector<double> keys;
        double expected;
    };
    std::vector<double> scooped = {58.0, 58.6, 59.2, 59.7};  // 4 of 20 frames: the first 20 %
    std::vector<double> vibrato;
    // A swing of 0.3 keys around 60, with 1.1 radians between frames, so 16 frames hold more than
    // two full turns.
    for (int i = 0; i < 16; ++i) vibrato.push_back(60.0 + 0.3 * std::sin(i * 1.1));
    scooped.insert(scooped.end(), vibrato.begin(), vibrato.end());
    // The tolerance of 0.1 tells a middle value from a mean. In the glide a mean of the ten frames
    // is 64.5 and fails; the scooped frames average about 59.8 and fail too. With two frames
    // neither may be dropped, or 61.5 could not come out.
    const Case cases[] = {
        {"steady", {62.0, 62.0, 62.0}, 62.0},
        {"scoop and vibrato", scooped, 60.0},
        {"glide out at the end", {64, 64, 64, 64, 64, 64, 64, 64, 66, 67}, 64.0},
        {"one frame", {61.25}, 61.25},
        {"two frames: their middle", {61.0, 62.0}, 61.5},
    };
    for (const Case& c : cases) EXPECT_NEAR(TypicalKey(c.keys), c.expected, 0.1) << c.what;
}

// Frames every 10 ms that describe the sound exactly at their time (no analysis delay).
struct Feed {
    // Inclusive, while toMs is exclusive, so feeds that touch do not overlap. Where feeds do
    // overlap, the later one in the list wins.
    double fromMs;
    double toMs;
    double key;  // 0: no pitch
};

std::vector<NoteResult> Evaluate(const std::vector<TargetNote>& targets, double delayMs,
                                 const std::vector<Feed>& feeds, double recordingEndMs) {
    // The 0.0 goes with frames that carry no analysis delay and the 10.0 equals the step of the
    // loop below; change the step in both places.
    SingingEvaluator evaluator{targets, delayMs, 0.0, 10.0};
    for (double t = 0.0; t < recordingEndMs; t += 10.0) {
        PitchFrame frame;
        frame.timeMs = t;
        for (const Feed& f : feeds) {
            if (t >= f.fromMs && t < f.toMs && f.key > 0) frame.hz = static_cast<float>(HzOfKey(f.key));
        }
        evaluator.Add(frame);
    }
    // Needed before Results: when the recording stops inside a note, no frame past the note's end
    // arrives to show that it is over.
    evaluator.Finish();
    return evaluator.Results();
}

TEST(SingingEvaluator, SungFromHalfTheNoteOn) {
    const std::vector<TargetNote> note = {{0, 60, 0, 100}};
    struct Case {
        const char* what;
        double voicedTo;   // pitch heard from 0 to here
        double recording;  // recording length
        bool sung;
        double voiced;
    };
    // The note spans ten frames, at 0 to 90 ms. Pitch up to 50 ms covers five of them, and exactly
    // half is enough; four are not. A recording of 30 ms gives 0.3 and not 1.0, because the share
    // is taken of the whole note and not of the part recorded.
    const Case cases[] = {
        {"half the note", 50, 1000, true, 0.5},
        {"just under half", 40, 1000, false, 0.4},
        {"all of it", 100, 1000, true, 1.0},
        {"the recording ends inside the note", 30, 30, false, 0.3},
        {"the recording ends before the note", 0, 0, false, 0.0},
    };
    for (const Case& c : cases) {
        const NoteResult r = Evaluate(note, 0.0, {{0, c.voicedTo, 60.2}}, c.recording)[0];
        EXPECT_EQ(r.sung, c.sung) << c.what;
        EXPECT_NEAR(r.voiced, c.voiced, 1e-9) << c.what;
        if (r.sung) {
            EXPECT_NEAR(r.cents, 20.0, 1e-3) << c.what;
        }
    }
}

TEST(SingingEvaluator, CentsOctaveAndDelay) {
    const std::vector<TargetNote> notes = {{0, 60, 0, 200}, {0, 64, 200, 400}, {0, 67, 400, 600}};
    struct Case {
        const char* what;
        double delay;
        std::vector<Feed> feeds;
        std::vector<NoteResult> expected;
    };
    // Expected cents and octave are the folded distance from the target key: 79.05 against 67 is
    // 12.05 keys, so octave 1 and 5 cents. With a delay of 150 ms the note from 200 to 400 ms is
    // judged on frames from 350 to 550 ms.
    const Case cases[] = {
        {"on time",
         0.0,
         {{0, 200, 60.1}, {200, 400, 63.7}, {400, 600, 79.05}},
         {{true, 10.0, 0, 1.0}, {true, -30.0, 0, 1.0}, {true, 5.0, 1, 1.0}}},
        {"an octave low, and a note left out",
         0.0,
         {{0, 200, 48.0}, {400, 600, 66.6}},
         {{true, 0.0, -1, 1.0}, {false, 0.0, 0, 0.0}, {true, -40.0, 0, 1.0}}},
        {"a voice 150 ms late against its delay of 150 ms",
         150.0,
         {{150, 350, 60.0}, {350, 550, 64.0}, {550, 750, 67.0}},
         {{true, 0.0, 0, 1.0}, {true, 0.0, 0, 1.0}, {true, 0.0, 0, 1.0}}},
    };
    for (const Case& c : cases) {
        // 1000 ms leaves room for the last delayed note, which sounds until 750 ms.
        const std::vector<NoteResult> got = Evaluate(notes, c.delay, c.feeds, 1000.0);
        ASSERT_EQ(got.size(), c.expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].sung, c.expected[i].sung) << c.what << " note " << i;
            EXPECT_NEAR(got[i].voiced, c.expected[i].voiced, 1e-9) << c.what << " note " << i;
            if (!got[i].sung) continue;
            EXPECT_NEAR(got[i].cents, c.expected[i].cents, 1e-3) << c.what << " note " << i;
            EXPECT_EQ(got[i].octave, c.expected[i].octave) << c.what << " note " << i;
        }
    }
}

// How a learner started each note, and what the evaluator should make of it.
struct StartCase {
    const char* what;
    double tolerance;
    std::vector<double> starts;  // of each note against its onset; the last ends 300 later
    std::vector<std::optional<double>> onsets;  // as found (within a frame)
    std::vector<bool> inTune;
};

// Sings `notes` at their keys, each from its onset plus its start in `c` up to 20 ms (a breath)
// before the next one's, and checks each note's result.
void ExpectStartsJudged(const std::vector<TargetNote>& notes, const StartCase& c) {
    std::vector<Feed> feeds;
    for (size_t i = 0; i < notes.size(); ++i) {
        const double from = notes[i].startMs + c.starts[i];
        const double to = i + 1 < notes.size() ? notes[i + 1].startMs + c.starts[i + 1]
                                               : notes[i].endMs + c.starts[i];
        feeds.push_back({from, to - 20.0, static_cast<double>(notes[i].key)});
    }
    SingingEvaluator evaluator{notes, 0.0, 0.0, 10.0};
    evaluator.SetTimingToleranceMs(c.tolerance);
    for (double t = 0.0; t < 2500.0; t += 10.0) {
        PitchFrame frame;
        frame.timeMs = t;
        for (const Feed& f : feeds) {
            if (t >= f.fromMs && t < f.toMs) frame.hz = static_cast<float>(HzOfKey(f.key));
        }
        evaluator.Add(frame);
    }
    evaluator.Finish();
    const std::vector<NoteResult>& got = evaluator.Results();
    for (size_t i = 0; i < notes.size(); ++i) {
        const bool inTune = got[i].sung && std::abs(got[i].cents) <= 5.0;
        EXPECT_EQ(inTune, c.inTune[i]) << c.what << " note " << i;
        ASSERT_EQ(got[i].onsetMs.has_value(), c.onsets[i].has_value()) << c.what << " note " << i;
        if (c.onsets[i]) EXPECT_NEAR(*got[i].onsetMs, *c.onsets[i], 10.0) << c.what << " note " << i;
        if (c.inTune[i]) EXPECT_GT(got[i].voiced, 0.85) << c.what << " note " << i;
    }
}

// Each note is judged from where the learner started it, within the timing tolerance around
// where their notes usually start; a note started later still is judged on its own time.
TEST(SingingEvaluator, NotesJudgedFromWhereTheyWereStarted) {
    const std::vector<TargetNote> notes = {{0, 60, 0, 300}, {0, 64, 300, 600}, {0, 67, 600, 900},
                                           {0, 64, 900, 1200}, {0, 62, 1200, 1500}};
    const std::optional<double> none;
    const StartCase cases[] = {
        {"on time", 150.0, {0, 0, 0, 0, 0}, {none, 0.0, 0.0, 0.0, 0.0}, {1, 1, 1, 1, 1}},
        {"each note late or early by up to the tolerance", 150.0, {0, 140, 60, -90, -140},
         {none, 140.0, 60.0, -90.0, -140.0}, {1, 1, 1, 1, 1}},
        {"all of them 200 ms late", 150.0, {200, 200, 200, 200, 200},
         {200.0, 200.0, 200.0, 200.0, 200.0}, {1, 1, 1, 1, 1}},
        // Beyond the tolerance the note is judged on its own time, as without one: the first
        // 220 ms of the fourth note are the third one's pitch.
        {"one note later than the tolerance", 150.0, {0, 0, 0, 220, 0},
         {none, 0.0, 0.0, none, 0.0}, {1, 1, 1, 0, 1}},
        {"no tolerance", 0.0, {0, 200, 0, 0, 0}, {none, none, none, none, none}, {1, 0, 1, 1, 1}},
    };
    for (const StartCase& c : cases) ExpectStartsJudged(notes, c);
}

// Two notes of one key, both started early by a learner who had been late: the later start
// lies nearer the first note's expected place, yet it is the second note's own.
TEST(SingingEvaluator, EarlyStartsOfTwoNotesOfOneKeyEachGoToTheirOwnNote) {
    const std::vector<TargetNote> notes = {{0, 60, 0, 300}, {0, 62, 300, 700}, {0, 64, 700, 1000},
                                           {0, 64, 1000, 1300}, {0, 67, 1300, 1600}};
    const StartCase late = {"late, then early twice", 150.0, {60, 60, -110, -110, 0},
                            {60.0, 60.0, -110.0, -110.0, 0.0}, {1, 1, 1, 1, 1}};
    ExpectStartsJudged(notes, late);
}

TEST(PhraseScore, ShareOfNoteTimeSungInTuneInAnyOctave) {
    const std::vector<TargetNote> notes = {
        {0, 60, 0, 100}, {0, 62, 100, 400}, {0, 64, 400, 500}, {0, 65, 500, 1000},
        {1, 67, 1000, 1500}, {1, 69, 1500, 2000}};
    // Phrase 0 lasts 100 + 300 + 100 + 500 = 1000 ms, of which the first and third notes count,
    // 200 ms, so 20. The limit of 50 cents is inclusive. The unsung note adds nothing for its
    // voiced share of 0.2; if it did, the score would be 30.
    const std::vector<NoteResult> results = {
        {true, 50.0, 0, 1.0},   // in tune at the edge: 100 ms
        {true, -50.1, 0, 1.0},  // just off
        {true, 10.0, -1, 1.0},  // an octave low counts: 100 ms
        {false, 0.0, 0, 0.2},   // not sung
        {true, 0.0, 1, 1.0},    // phrase 1: in tune an octave up
        {true, 49.0, 0, 1.0}};
    EXPECT_NEAR(PhraseScore(notes, results, 0), 20.0, 1e-9);
    EXPECT_NEAR(PhraseScore(notes, results, 1), 100.0, 1e-9);
    // A phrase with nothing to sing misses nothing.
    EXPECT_NEAR(PhraseScore(notes, results, 2), 100.0, 1e-9);
    // The count of phrases is passed in because the notes cannot tell it: phrase 2 has none and
    // still needs a score.
    const std::vector<double> all = PhraseScores(notes, results, 3);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_NEAR(all[0], 20.0, 1e-9);
    EXPECT_NEAR(all[1], 100.0, 1e-9);
    EXPECT_NEAR(all[2], 100.0, 1e-9);
}

}  // namespace
