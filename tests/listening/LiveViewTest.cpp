// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "platform/fake/FakeClock.h"
#include "platform/fake/FakeMicrophone.h"
#include "platform/fake/ScopedInstall.h"
#include "tests/listening/TestRecordings.h"
#include "tools/synthetic-singer/SyntheticSinger.h"
#include "trainer/listening/NoteName.h"
#include "trainer/live/LiveListening.h"
#include "trainer/practice/PitchView.h"

namespace {

TEST(ReadDeviation, WordsAndColoursAtTheirEdges) {
    struct Case {
        std::optional<double> cents;
        DeviationBand band;
        const char* text;
    };
    const Case cases[] = {
        {std::nullopt, DeviationBand::NotSung, "未唱"},
        {0.0, DeviationBand::InTune, "准"},
        {-4.4, DeviationBand::InTune, "准"},
        {4.6, DeviationBand::InTune, "偏高 5 音分"},
        {-12.0, DeviationBand::InTune, "偏低 12 音分"},
        {25.0, DeviationBand::InTune, "偏高 25 音分"},
        {25.2, DeviationBand::Near, "偏高 25 音分"},
        {-30.0, DeviationBand::Near, "偏低 30 音分"},
        {50.0, DeviationBand::Near, "偏高 50 音分"},
        {-50.3, DeviationBand::Off, "偏低 50 音分"},
        {-599.0, DeviationBand::Off, "偏低 599 音分"},
    };
    for (const Case& c : cases) {
        const Deviation d = ReadDeviation(c.cents);
        EXPECT_EQ(d.band, c.band) << c.text;
        EXPECT_EQ(d.text, c.text);
    }
    // Each band has a colour of its own.
    const uint32_t colours[] = {ReadDeviation(0.0).colour, ReadDeviation(30.0).colour,
                                ReadDeviation(80.0).colour, ReadDeviation(std::nullopt).colour};
    // Compares the four colours pairwise, six pairs in all, so no two bands can share one.
    for (int a = 0; a < 4; ++a) {
        for (int b = a + 1; b < 4; ++b) EXPECT_NE(colours[a], colours[b]);
    }
}

// A running stretch maps a clock time to the list time it started with plus the clock time passed
// since: 8999 lies 3999 ms into the stretch begun at 5000 with 2000, giving 5999. Before the first
// start and during a pause there is no list time.
TEST(PlaybackTimeline, ListTimeFollowsStartsPausesAndContinues) {
    PlaybackTimeline timeline;
    timeline.Start(1000, 0);
    timeline.Stop(3000);       // paused at list time 2000
    timeline.Start(5000, 2000);  // continued two seconds later
    // No Stop comes before this Start: the new stretch takes over from the running one at exactly
    // 9000.
    timeline.Start(9000, 0);     // rewound and played again (the next practice playing)
    struct Case {
        double clock;
        std::optional<double> list;
    };
    const Case cases[] = {{500, std::nullopt}, {1000, 0.0},  {2999, 1999.0},
                          {3000, std::nullopt}, {4999, std::nullopt}, {5000, 2000.0},
                          {8999, 5999.0}, {9000, 0.0}, {12000, 3000.0}};
    // The questions come after every start and stop is recorded, so the timeline must keep its
    // past stretches. The live path depends on this, because a frame's clock time lies before the
    // moment it is looked up.
    for (const Case& c : cases) EXPECT_EQ(timeline.ListTimeAt(c.clock), c.list) << c.clock;
}

// Playings 2n and 2n+1 belong to level n. Playing k scores 4k here, so level 0 is the better of 0
// and 4, and level 11 the better of 88 and 92.
TEST(PlayingScores, PracticeChartKeepsTheBetterPlayingOfEachLevel) {
    PlayingScores scores;
    for (int k = 0; k < PlayingScores::PracticePlayings; ++k) scores.Record(k, 4.0 * k);
    scores.Record(24, 100.0);  // beyond the cycle: ignored
    scores.Record(-1, 100.0);
    EXPECT_EQ(scores.Level(0), 4.0);
    EXPECT_EQ(scores.Level(11), 92.0);
    EXPECT_EQ(scores.Level(12), std::nullopt);
    EXPECT_EQ(scores.At(24), std::nullopt);
    scores.Clear();
    // Playing 5 is the second of level 2. One recorded playing is enough for a level to have a
    // score, and level 3 stays empty after the clearing.
    scores.Record(5, 70.0);
    EXPECT_EQ(scores.Level(2), 70.0);
    EXPECT_EQ(scores.Level(3), std::nullopt);
}

// The live path end to end on the virtual clock: a synthetic singer as the microphone, the
// list playing from the moment the microphone opened.
class LiveView : public testing::Test {
  protected:
    // Leaves its outcome in model_, since the fatal assertion below needs a function that returns
    // void. EndPlaying is left to the caller, so a test can also look at the view in the middle of
    // a playing.
    void Run(const std::vector<TargetNote>& targets, const SungRecording& rec,
             double untilMs) {
        // LiveListening reads the time through platform::ClockMs() and the timeline gets it from
        // clock_ directly; the installation makes both the same clock for as long as Run lasts.
        platform::ScopedClock installClock{clock_};
        platform::FakeMicrophone mic;
        mic.SetBlockSize(512);
        mic.Feed(rec.samples);
        LiveListening live{[] { return platform::ClockMs(); }};
        std::string error;
        ASSERT_TRUE(mic.Open("", [&](const float* s, size_t n, int64_t pos) { live.OnCapture(s, n, pos); },
                             error));
        PlaybackTimeline timeline;
        // Started at the clock reading at which the microphone opened, so list time 0 falls on the
        // first sample of the recording.
        timeline.Start(clock_.NowMs(), 0);
        model_.BeginPlaying(targets, 0.0);
        for (int t = 0; t < untilMs; t += 10) {
            // Time moves before the blocks are delivered, because a block is dated by the clock at
            // its end. The order after that matters too: captured samples become frames in Drain,
            // and TakeFrames then hands those over.
            clock_.Advance(10);
            mic.Pump();
            live.Drain();
            for (const TimedFrame& f : live.TakeFrames()) {
                // A frame is placed by its own clock time, not by the loop's t, which is already
                // later than the sound. A frame outside any playing stretch has no list time and
                // is left out.
                if (auto list = timeline.ListTimeAt(f.clockMs)) model_.AddFrame(*list, f.frame);
            }
        }
        // The callback holds live by reference, and live, declared after mic, is destroyed first,
        // so the microphone is closed while both still exist.
        mic.Close();
    }

    // Starting at 5000 keeps clock time and list time 5000 ms apart, so a mix-up of the two would
    // show in the results.
    platform::FakeClock clock_{5000};
    PitchViewModel model_;
};

TEST_F(LiveView, ResultsEqualTheFileEnginesOnTheSameSound) {
    auto score = listening_test::Compile(RandomMelodyScore(21, 6.0));
    const std::vector<TargetNote> targets = PlayAllTargets(*score);
    SingerOptions options;
    options.seed = 21;
    options.skipChance = 0.15;
    options.octaveLowChance = 0.15;
    const SungRecording rec = SingTargets(targets, options);
    // Runs half a second past the last note, so that its final frames are delivered before the
    // playing is ended.
    Run(targets, rec, targets.back().endMs + 500.0);
    model_.EndPlaying();

    // What lirvane-listen does with the same samples.
    PitchTracker tracker;
    std::vector<PitchFrame> frames;
    // The whole recording goes in at once, while the live path gets blocks of 512 samples; the
    // comparison relies on frames not depending on block size.
    tracker.Push(rec.samples.data(), rec.samples.size(), frames);
    SingingEvaluator file{targets, 0.0};
    for (const PitchFrame& f : frames) file.Add(f);
    file.Finish();

    const std::vector<NoteResult> live = model_.Results();
    ASSERT_EQ(live.size(), targets.size());
    for (size_t i = 0; i < live.size(); ++i) {
        const NoteResult& want = file.Results()[i];
        EXPECT_EQ(live[i].sung, want.sung) << i;
        // Checked against what was really sung as well, so the two paths cannot pass by making the
        // same mistake.
        EXPECT_EQ(live[i].sung, rec.notes[i].sung) << i;
        if (!want.sung) continue;
        EXPECT_EQ(live[i].octave, want.octave) << i;
        EXPECT_NEAR(live[i].cents, want.cents, 0.5) << i;
    }
    ASSERT_TRUE(model_.Score().has_value());
    EXPECT_NEAR(*model_.Score(), PhraseScores(targets, file.Results(), 1)[0] , 1e-9)
        << "one phrase: the score is the phrase's";
}

TEST_F(LiveView, BarsAndTheSungLineLieWhereTheNotesAre) {
    // One phrase, sung in tune (no deviation, vibrato or scoop) and once an octave low.
    auto score = listening_test::Compile("s=100,1,1,1,3,1,5,1,3");
    const std::vector<TargetNote> targets = PhraseTargets(*score, 0, 2);  // raised by practice
    SingerOptions options;
    options.seed = 3;
    options.skipChance = 0.0;
    options.octaveLowChance = 0.0;
    options.maxDeviationCents = 0.0;
    options.vibratoCents = 0.0;
    options.scoop = false;
    const SungRecording rec = SingTargets(targets, options);
    Run(targets, rec, 1500.0);  // into the third note

    ViewFrame frame;
    frame.width = 636;
    frame.height = 300;
    frame.labelWidth = 36;
    frame.pastMs = 2000.0;
    frame.futureMs = 4000.0;  // 10 ms a pixel
    const ViewGeometry g = LayOut(model_, 1500.0, frame);
    // The 600 pixels right of the labels show 6000 ms, and the 2000 ms of past take up 200 of
    // them.
    EXPECT_DOUBLE_EQ(g.nowX, 36.0 + 200.0);
    ASSERT_EQ(g.bars.size(), targets.size());
    // One row per key with both end keys included, hence the + 1. Rows count downwards from
    // highKey, so a key's centre lies half a row below its upper edge.
    const double row = 300.0 / (g.highKey - g.lowKey + 1);
    for (const Bar& b : g.bars) {
        const TargetNote& t = targets[b.note];
        // The third note starts at 1200 ms and so at x = 236 - 30 = 206. A bar reaching further
        // back than the visible past is cut at the label column.
        EXPECT_DOUBLE_EQ(b.x0, std::max(36.0, 236.0 + (t.startMs - 1500.0) / 10.0));
        EXPECT_NEAR((b.y0 + b.y1) / 2.0, (g.highKey - t.key + 0.5) * row, 1e-9);
    }
    // Degrees 1, 3, 5, 3 raised by two semitones run from key 62 to key 69.
    EXPECT_TRUE(g.lowKey <= 62 && g.highKey >= 69);
    EXPECT_FALSE(g.labels.empty());

    // Every point of the line in the middle of a note lies on that note's bar.
    size_t checked = 0;
    ASSERT_FALSE(g.lines.empty());
    for (const auto& piece : g.lines) {
        for (const auto& [x, y] : piece) {
            EXPECT_LE(x, g.nowX + 1e-9);
            // Turns x back into list time, the reverse of the mapping used for the bars.
            const double ms = 1500.0 + (x - g.nowX) * 10.0;
            for (const Bar& b : g.bars) {
                const TargetNote& t = targets[b.note];
                if (ms > t.startMs + 100 && ms < t.endMs - 100) {
                    EXPECT_GT(y, b.y0 - row * 0.1) << ms;
                    EXPECT_LT(y, b.y1 + row * 0.1) << ms;
                    ++checked;
                }
            }
        }
    }
    // Keeps the loop from passing without testing anything. The note middles up to 1500 ms add up
    // to about 1000 ms, some 170 frames at 5.8 ms each.
    EXPECT_GT(checked, 100u);
    // The third note is being sung: its deviation is read from the frames so far.
    const Deviation now = model_.CurrentDeviation(1500.0);
    EXPECT_EQ(now.band, DeviationBand::InTune);
    EXPECT_EQ(model_.NoteAt(1500.0), std::optional<size_t>{2});
}

TEST_F(LiveView, AVoiceAnOctaveLowIsDrawnOnTheMelody) {
    auto score = listening_test::Compile("s=100,1,5,1,6");
    const std::vector<TargetNote> targets = PhraseTargets(*score, 0, 0);
    SingerOptions options;
    options.seed = 4;
    options.skipChance = 0.0;
    options.octaveLowChance = 1.0;
    options.maxDeviationCents = 0.0;
    const SungRecording rec = SingTargets(targets, options);
    Run(targets, rec, 1300.0);
    model_.EndPlaying();
    const ViewGeometry g = LayOut(model_, 1300.0, ViewFrame{});
    const double row = ViewFrame{}.height / (g.highKey - g.lowKey + 1);
    for (const auto& piece : g.lines) {
        for (const auto& point : piece) {
            // The notes are keys 67 and 69, so 68 is the middle between them. A line drawn at the
            // sung pitch would lie about twelve rows lower and fail.
            EXPECT_LT(std::abs(point.second - (g.highKey - 68 + 0.5) * row), 2.0 * row);
        }
    }
    const std::vector<NoteResult> results = model_.Results();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].octave, -1);
    // The octave is reported apart from the deviation: a note sung a whole octave low still reads
    // as in tune, and the score below stays full.
    EXPECT_EQ(model_.CurrentDeviation(100.0).band, DeviationBand::InTune);
    EXPECT_EQ(*model_.Score(), 100.0);
}

// The sung line is broken where nothing was heard and where the pitch leaps by more than a
// fourth from one frame to the next: a stray low frame at a phrase's start, or the jump to a
// new note, is not drawn as a stroke across the canvas.
TEST(PitchViewLine, BrokenAtLeapsWiderThanAFourthAndWhereUnheard) {
    // Marks an unheard frame in the table; it is turned into 0 Hz below, the tracker's value for
    // no pitch.
    const double gap = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* what;
        std::vector<double> keys;
        size_t pieces;
    } cases[] = {
        {"a glide", {60, 60.5, 61, 62, 63, 64, 65}, 1},
        {"a fourth in one frame", {60, 60, 65, 65}, 1},
        {"a fifth in one frame", {60, 60, 67, 67}, 2},
        {"a leap down", {67, 67, 60, 60}, 2},
        {"a stray low frame before the phrase", {40, 60, 60, 60}, 2},
        {"an unvoiced frame", {60, gap, 60, 60}, 2},
    };
    // Five semitones between neighbouring frames stay joined and seven break the line. A lone
    // frame counts as a piece of its own, so the stray 40 and the three 60s make two.
    for (const auto& c : cases) {
        PitchViewModel model;
        // A single long note covers all the frames, so a break can come from the pitches alone and
        // not from a change of note.
        model.BeginPlaying({TargetNote{0, 60, 0, 5000}}, 0.0);
        double ms = 1000.0;
        for (double key : c.keys) {
            PitchFrame f;
            f.hz = std::isnan(key) ? 0.0f : static_cast<float>(440.0 * std::pow(2.0, (key - 69.0) / 12.0));
            model.AddFrame(ms, f);
            ms += PitchTracker::HopMs();
        }
        const ViewGeometry g = LayOut(model, 1500.0, ViewFrame{});
        EXPECT_EQ(g.lines.size(), c.pieces) << c.what;
    }
}

TEST(LiveListening, ARestartDropsTheOldStream) {
    platform::FakeClock clock{0};
    LiveListening live{[&] { return clock.NowMs(); }};
    const std::vector<float> tone = listening_test::HarmonicTone(220.0, 0.2);
    live.OnCapture(tone.data(), tone.size(), 0);
    live.Drain();
    // 0.2 s is 8820 samples, which gives 34 whole frames and leaves 116 samples waiting for the
    // next one.
    EXPECT_EQ(live.TakeFrames().size(), tone.size() / PitchTracker::Hop);
    // Handed over but not drained: with the 116 left over, these samples would complete four more
    // frames if the restart let them through.
    live.OnCapture(tone.data(), 1000, static_cast<int64_t>(tone.size()));
    live.Restart();
    live.Drain();
    EXPECT_TRUE(live.TakeFrames().empty());
    // The new stream starts from scratch: its first frame ends 256 samples after its start.
    clock.Advance(100);
    live.OnCapture(tone.data(), 512, 0);
    live.Drain();
    const std::vector<TimedFrame> frames = live.TakeFrames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_NEAR(frames[0].frame.timeMs, 256000.0 / 44100.0, 1e-9);
    // The clock reads 100 ms at the end of the 512-sample block, so the block began at about 88.4
    // ms and its first frame ends 5.8 ms later, at about 94.2 ms.
    EXPECT_NEAR(frames[0].clockMs, 100.0 - 512000.0 / 44100.0 + 256000.0 / 44100.0, 1e-9);
}

// The distance from do is split into octaves, rounding down, and a remainder that must be a degree
// of the major scale. Key 47 in 60 is -13: two octaves down plus 11 semitones, so 7 with two dots
// below. A remainder such as 1 or 6 has no name.
TEST(NumberedNames, DegreesAndOctaveDotsInTheKey) {
    struct Case {
        int key;
        int doKey;
        std::optional<NumberedName> name;
    };
    const Case cases[] = {
        {60, 60, NumberedName{1, 0}},  {62, 60, NumberedName{2, 0}}, {64, 60, NumberedName{3, 0}},
        {65, 60, NumberedName{4, 0}},  {67, 60, NumberedName{5, 0}}, {69, 60, NumberedName{6, 0}},
        {71, 60, NumberedName{7, 0}},  {72, 60, NumberedName{1, 1}}, {84, 60, NumberedName{1, 2}},
        {59, 60, NumberedName{7, -1}}, {48, 60, NumberedName{1, -1}}, {47, 60, NumberedName{7, -2}},
        {61, 60, std::nullopt},        {66, 60, std::nullopt},
        // In F (do = 65): F is 1, B flat 4, E 7, C above 5, C below 5 with a dot below.
        {65, 65, NumberedName{1, 0}},  {70, 65, NumberedName{4, 0}}, {76, 65, NumberedName{7, 0}},
        {72, 65, NumberedName{5, 0}},  {60, 65, NumberedName{5, -1}}, {71, 65, std::nullopt},
        // Raised by practice: the names stay with the melody.
        {62, 62, NumberedName{1, 0}},  {66, 62, NumberedName{3, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NumberedNameOf(c.key, c.doKey), c.name) << c.key << " in " << c.doKey;
    }
}

TEST(NumberedNames, TheViewNamesItsRowsEitherWay) {
    PitchViewModel model;
    model.BeginPlaying({{0, 65, 0, 500}, {0, 69, 500, 1000}, {0, 72, 1000, 1500}, {0, 77, 1500, 2000}},
                       0.0);
    ViewFrame frame;
    const ViewGeometry letters = LayOut(model, 0.0, frame);
    frame.numbered = true;
    frame.doKey = 65;  // F major
    const ViewGeometry numbered = LayOut(model, 0.0, frame);
    // The rows' positions are worked out from the numbered view and used for both, which holds
    // only while the two show the same range of keys.
    ASSERT_EQ(letters.lowKey, numbered.lowKey);
    ASSERT_EQ(letters.highKey, numbered.highKey);

    // Finds the label by the height of its row and gives an empty name where the row has none.
    const auto nameAt = [](const ViewGeometry& g, double y) -> std::pair<std::string, int> {
        for (const KeyLabel& l : g.labels) {
            if (std::abs(l.y - y) < 1e-9) return {l.name, l.dots};
        }
        return {"", 0};
    };
    const double row = frame.height / (numbered.highKey - numbered.lowKey + 1);
    const auto y = [&](int key) { return (numbered.highKey - key + 0.5) * row; };
    EXPECT_EQ(nameAt(letters, y(65)), (std::pair<std::string, int>{"F4", 0}));
    EXPECT_EQ(nameAt(numbered, y(65)), (std::pair<std::string, int>{"1", 0}));
    EXPECT_EQ(nameAt(numbered, y(70)), (std::pair<std::string, int>{"4", 0}));  // B flat
    EXPECT_EQ(nameAt(numbered, y(77)), (std::pair<std::string, int>{"1", 1}));
    EXPECT_EQ(nameAt(numbered, y(64)), (std::pair<std::string, int>{"7", -1}));
    EXPECT_EQ(nameAt(letters, y(70)).first, "") << "B flat has no row of its own by note names";
    EXPECT_EQ(nameAt(numbered, y(71)).first, "") << "B is no degree of F major";
    // Letter names carry the octave in the text, as in F4, so they need no dots.
    for (const KeyLabel& l : letters.labels) EXPECT_EQ(l.dots, 0);
}

}  // namespace
