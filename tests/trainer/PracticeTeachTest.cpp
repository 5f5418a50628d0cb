// SPDX-License-Identifier: GPL-3.0-or-later
// Practice and teaching cycles, in milliseconds of virtual time.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "TrainerFixture.h"
#include "trainer/practice/TrainerGlobals.h"

namespace {

using Practice = TrainerTest;

// Works out the whole cycle as expected send times and compares it with the records in one go. One
// cycle is 24 playings: twelve levels, each a semitone above the last and played twice, the first
// time after a reference tone and the second after the prompt sound.
TEST_F(Practice, FirstCycleAfterStartRaisesTheScaleAndMovesToTheSecondExercise) {
    Start();
    const PlainEvents scale = PhraseEvents(0);
    const PlainEvents second = PhraseEvents(1);
    // The scale at 100 beats per minute: half beats of 300 ms, the high do for a beat.
    ASSERT_EQ(scale.events.size(), 9u);
    EXPECT_EQ(scale.events[1].time, 300);
    EXPECT_EQ(scale.events[7].key, 72);
    // Seven half beats of 300 ms and one beat of 600 ms make 2700.
    EXPECT_EQ(scale.endMs, 2700);

    dlg->OnPractice();

    std::vector<SentNote> expected;
    std::vector<int32_t> expectedPrompts;
    std::vector<int32_t> expectedWaitStarts;
    int32_t t = kStartMs;
    for (int step = 0; step < 24; ++step) {
        // Integer division gives two consecutive playings the same level: steps 0 and 1 are at
        // written pitch, 2 and 3 one semitone up, and 22 and 23 eleven up.
        const int raise = step / 2;
        if (step % 2 == 0) {
            expected.push_back({t, 60 + raise});  // the reference tone
            expectedWaitStarts.push_back(t);
            // The wait after the reference tone is part of the timeline, so the list starts 2000
            // ms after the tone.
            t += 2000;
        } else {
            expectedPrompts.push_back(t);
            t += kPromptMs;
        }
        ExpectPlaying(expected, scale, t, raise);
        // For the scale this moves t on by 2710 ms. The next tone or prompt starts at that tick,
        // so leaving out the extra 10 would shift every later step.
        t = SendTime(t, scale.endMs) + 10;  // the list end is noticed one tick later
    }
    // The 25th playing: the second exercise at its written pitch with its own reference tone.
    expected.push_back({t, second.events[0].key});
    ExpectPlaying(expected, second, t + 2000);

    // Stops at the end of the list, before the tick that would move on to the prompt, so the step
    // checked below is still 1.
    RunUntil(t + 2000 + second.endMs);

    EXPECT_EQ(Notes(), expected);
    EXPECT_EQ(PromptTimes(), expectedPrompts);
    std::vector<int32_t> waitStarts;
    // The wait is a sleep on the clock, not a count of timer ticks, so it can be read from the
    // recorded sleeps. There are thirteen: one for each of the twelve levels and one for the
    // second exercise.
    for (const platform::RecordedSleep& s : clock.Sleeps()) {
        EXPECT_EQ(s.ms, 2000u);
        waitStarts.push_back(s.atMs);
    }
    expectedWaitStarts.push_back(t);
    EXPECT_EQ(waitStarts, expectedWaitStarts);
    EXPECT_EQ(dlg->m_phraseIndex, 1);
    EXPECT_EQ(dlg->m_step, 1);
    EXPECT_EQ(sound.Played().front().path, "no-such-folder/sungo.wav");
}

TEST_F(Practice, FullVolumeIsSetBeforeEachReferenceToneAndEachStart) {
    Start();
    dlg->OnPractice();
    // The last 5 ms reach just past the start of the second playing, so its volume call is
    // included and nothing later is.
    RunUntil(kStartMs + 2000 + 2710 + kPromptMs + 5);

    std::vector<int32_t> times;
    for (const platform::RecordedMidiVolume& v : midi.Volumes()) {
        EXPECT_EQ(v.volume, 0x0000FFFFu);
        EXPECT_EQ(v.handle, midi.OpenHandle());
        times.push_back(v.timeMs);
    }
    const int32_t promptAt = kStartMs + 2000 + 2710;
    // Three calls: at the reference tone, at the first playing after the wait, and at the second
    // playing after the prompt. The prompt itself causes none.
    EXPECT_EQ(times, (std::vector<int32_t>{kStartMs, kStartMs + 2000,
                                           promptAt + static_cast<int32_t>(kPromptMs)}));
    // The reference tone follows its volume call.
    ASSERT_FALSE(Notes().empty());
    EXPECT_EQ(Notes().front(), (SentNote{kStartMs, 60}));
}

TEST_F(Practice, PhraseStartingWithARestHasNoReferenceToneButStillTheWait) {
    Start();
    host.SetEditText("0.1,0,0.1,3");
    dlg->OnLoad();
    // Loading starts playback and may leave records, so they are cleared before practice is
    // pressed.
    ClearRecords();

    dlg->OnPractice();
    EXPECT_TRUE(Notes().empty());
    ASSERT_EQ(clock.Sleeps().size(), 1u);
    EXPECT_EQ(clock.Sleeps()[0].ms, 2000u);
    const int32_t start = Now();
    // The load took no virtual time, and OnPractice returns only after the wait, so the clock has
    // moved by exactly 2000 ms.
    EXPECT_EQ(start, kStartMs + 2000);
    RunFor(700);
    // The rest lasts half a beat, 250 ms, and still takes its time: the note 3, key 64, is heard
    // after it.
    EXPECT_EQ(Notes(), (std::vector<SentNote>{{start + 250, 64}}));  // 120 beats per minute
}

TEST_F(Practice, ATransposedCycleMovesEveryNoteAndTheReferenceTone) {
    Start();
    dlg->SetTranspose(-5);
    const PlainEvents scale = PhraseEvents(0);
    dlg->OnPractice();
    std::vector<SentNote> expected{{kStartMs, 55}};  // the reference tone, a fourth lower
    // The transposition goes in where other tests pass the raise: both are semitones added to
    // every key of the phrase.
    ExpectPlaying(expected, scale, kStartMs + 2000, -5);
    RunUntil(kStartMs + 2000 + scale.endMs);
    EXPECT_EQ(Notes(), expected);

    // Back to the written pitch: the list in use follows at once.
    dlg->SetTranspose(0);
    EXPECT_EQ(dlg->m_events.items[0].key, 60);
}

struct LevelCase {
    const char* name;
    // The highest key the cycle may reach; without a value the raise is not limited by a range.
    std::optional<int32_t> top;
    std::vector<int32_t> raises;  // of the twelve levels of one cycle
};

void PrintTo(const LevelCase& c, std::ostream* os) { *os << c.name; }

class PracticeLevels : public TrainerTest, public ::testing::WithParamInterface<LevelCase> {};

// The cycle keeps its 24 playings whatever the top is. The top only decides how far the raise
// climbs before it falls back to 0 and climbs again.
TEST_P(PracticeLevels, TheCycleRaisesUpToTheTopOfTheRangeThenStartsAgain) {
    Start();
    dlg->SetPracticeTop(GetParam().top);
    const PlainEvents scale = PhraseEvents(0);  // its highest note is C5, 72
    dlg->OnPractice();
    std::vector<SentNote> expected;
    int32_t t = kStartMs;
    for (int step = 0; step < 24; ++step) {
        const int raise = GetParam().raises[static_cast<size_t>(step / 2)];
        if (step % 2 == 0) {
            expected.push_back({t, 60 + raise});
            t += 2000;
        } else {
            t += kPromptMs;
        }
        ExpectPlaying(expected, scale, t, raise);
        t = SendTime(t, scale.endMs) + 10;
    }
    // At t the next exercise would send its reference tone, so the run stops one tick earlier.
    RunUntil(t - 10);
    EXPECT_EQ(Notes(), expected);
}

// The scale's highest note is 72. A top of 75 leaves raises 0 to 3, repeated three times to fill
// twelve levels. A top of 72 leaves only 0. A top of 100 would allow 28, but the cycle ends after
// twelve levels.
INSTANTIATE_TEST_SUITE_P(
    Table, PracticeLevels,
    ::testing::Values(
        LevelCase{"no_range_twelve_levels", std::nullopt, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        LevelCase{"top_three_above", 75, {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3}},
        LevelCase{"top_reached_already", 72, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        LevelCase{"top_far_above", 100, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Practice, KeysAboveTheMidiRangeAreNeverSent) {
    Start();
    host.SetEditText("0.1,1000000,0.1,1");
    dlg->OnLoad();
    // Six zeros after the 1 lift it six octaves: 60 + 6 * 12 = 132, above 127, the highest MIDI
    // key. The compiled score keeps such a key; it is held back when notes are sent.
    ASSERT_EQ(dlg->m_score.phrases[0].keys[0], 132);
    ClearRecords();

    dlg->OnPractice();  // reference tone of key 132: not sent, the wait still happens
    EXPECT_TRUE(Notes().empty());
    EXPECT_EQ(clock.Sleeps().size(), 1u);
    RunFor(700);
    // The unsent note still takes up its half beat, so the next one comes 250 ms after the start.
    EXPECT_EQ(Notes(), (std::vector<SentNote>{{kStartMs + 2000 + 250, 60}}));
}

TEST_F(Practice, ReferenceToneFailureStopsAndShowsTheErrorAndContinueGoesOn) {
    Start();
    // The failure is set before the press, so the first thing to fail is the reference tone, which
    // OnPractice sends before it waits or starts the timer.
    midi.FailSends(platform::kMidiErrPortGone);
    dlg->OnPractice();

    ASSERT_EQ(dialogs.Boxes().size(), 1u);
    EXPECT_EQ(dialogs.Boxes()[0].text, "The recording port went away.");
    EXPECT_EQ(dialogs.Boxes()[0].caption, "Error");
    EXPECT_EQ(dialogs.Boxes()[0].type, 0x10u);
    EXPECT_FALSE(dlg->m_timerRunning);
    EXPECT_FALSE(host.IsTimerSet(1));
    // No sleep is recorded: after a failed tone the 2000 ms wait is skipped.
    EXPECT_TRUE(clock.Sleeps().empty());
    EXPECT_EQ(dlg->m_step, 1);

    midi.FailSends(platform::kMidiOk);
    // Some virtual time passes while stopped, so the expected times hold only if the list runs
    // from the press of Continue and not from the failed start.
    const int32_t resumeAt = Now() + 50;
    RunUntil(resumeAt);
    dlg->OnContinue();
    // 2800 ms covers the scale and the start of the prompt at 2710, but not the second playing,
    // which begins after the 700 ms prompt.
    RunFor(2800);
    std::vector<SentNote> expected;
    ExpectPlaying(expected, PhraseEvents(0), resumeAt);
    EXPECT_EQ(Notes(), expected);
    // The cycle goes on with the prompt step.
    EXPECT_EQ(PromptTimes(), (std::vector<int32_t>{SendTime(resumeAt, 2700) + 10}));
}

// "练音模式" in the different states the trainer can be in.
struct PracticePressCase {
    const char* name;
    // Brings the trainer into the state to be tested. It gets the fixture for moving the clock and
    // the dialog for pressing buttons.
    std::function<void(TrainerTest&, CLirvaneDlg&)> before;
    int32_t expectedPhrase;
};

void PrintTo(const PracticePressCase& c, std::ostream* os) { *os << c.name; }

class PracticePress : public TrainerTest,
                      public ::testing::WithParamInterface<PracticePressCase> {};

TEST_P(PracticePress, StartsTheExpectedExercise) {
    Start();
    GetParam().before(*this, *dlg);
    // Drops the notes that the setup played, so that the reference tone is the only note left to
    // compare.
    ClearRecords();
    // Taken before the press, because OnPractice sends the tone at once and then lets 2000 ms
    // pass.
    const int32_t pressedAt = Now();

    dlg->OnPractice();

    const int32_t phrase = GetParam().expectedPhrase;
    EXPECT_EQ(dlg->m_mode, PlayMode::Practice);
    EXPECT_EQ(dlg->m_phraseIndex, phrase);
    EXPECT_EQ(dlg->m_step, 1);
    EXPECT_TRUE(dlg->m_timerRunning);
    const PlainEvents events = PhraseEvents(phrase);
    EXPECT_EQ(Notes(), (std::vector<SentNote>{{pressedAt, events.events[0].key}}));
    // The list stands at the phrase's written pitch, rewound.
    ASSERT_EQ(dlg->m_events.count, static_cast<int32_t>(events.events.size()));
    EXPECT_EQ(dlg->m_events.items[0].key, events.events[0].key);
    EXPECT_EQ(dlg->m_events.cursor, 0);
}

// Plays practice until the given exercise sounds, pressing "练音模式" to skip ahead.
void PractiseUntilExercise(TrainerTest& t, CLirvaneDlg& dlg, int phrase) {
    dlg.OnPractice();
    for (int i = 0; i < phrase; ++i) dlg.OnPractice();
    t.RunFor(500);
}

// The rule behind the table: a press during running practice takes the next exercise, wrapping
// from 3 to 0; a press during teaching keeps the phrase being taught; from pause, play-all or
// standstill it starts at exercise 0.
INSTANTIATE_TEST_SUITE_P(
    States, PracticePress,
    ::testing::Values(
        PracticePressCase{"WhileTheFirstExerciseSounds",
                          [](TrainerTest& t, CLirvaneDlg& d) { PractiseUntilExercise(t, d, 0); },
                          1},
        PracticePressCase{"WhileTheLastExerciseSounds",
                          [](TrainerTest& t, CLirvaneDlg& d) { PractiseUntilExercise(t, d, 3); },
                          0},
        PracticePressCase{"WhilePaused",
                          [](TrainerTest& t, CLirvaneDlg& d) {
                              // Exercise 2 is chosen so that going on to 3, staying at 2 and
                              // starting again at 0 can be told apart.
                              PractiseUntilExercise(t, d, 2);
                              d.OnPause();
                          },
                          0},
        PracticePressCase{"WhileTeachingTheThirdPhrase",
                          [](TrainerTest& t, CLirvaneDlg& d) {
                              d.OnTeach();
                              // phrase 0 twice, phrase 1 twice, then phrase 2
                              t.RunFor(2710 + 700 + 2710 + 1810 + 700 + 1810 + 500);
                              // A failed ASSERT leaves only this lambda and the test body runs on.
                              // It shows that the setup missed the third phrase, for instance
                              // after a change to the length of an exercise.
                              ASSERT_EQ(d.m_phraseIndex, 2);
                          },
                          2},
        PracticePressCase{"WhilePlayingAll",
                          [](TrainerTest& t, CLirvaneDlg& d) {
                              d.OnPlayAll();
                              t.RunFor(5000);
                          },
                          0},
        PracticePressCase{"WhileStoppedAfterPlayingAll",
                          [](TrainerTest& t, CLirvaneDlg& d) {
                              PractiseUntilExercise(t, d, 2);
                              d.OnPlayAll();
                              // The run has to outlast all four phrases; if it were shorter, this
                              // case would merely repeat the one above.
                              t.RunFor(15000);
                          },
                          0}),
    [](const ::testing::TestParamInfo<PracticePressCase>& info) { return info.param.name; });

using Teaching = TrainerTest;

// Each phrase takes two playings with the prompt between them, both at written pitch. The second
// playing is followed directly by the next phrase, with no prompt.
TEST_F(Teaching, PlaysEachPhrasePromptAndPhraseAgainThenWrapsAround) {
    Start();
    dlg->OnTeach();

    std::vector<SentNote> expected;
    std::vector<int32_t> expectedPrompts;
    int32_t t = kStartMs;
    for (int phrase = 0; phrase < 4; ++phrase) {
        const PlainEvents events = PhraseEvents(phrase);
        ExpectPlaying(expected, events, t);
        t = SendTime(t, events.endMs) + 10;
        expectedPrompts.push_back(t);
        t += kPromptMs;
        ExpectPlaying(expected, events, t);
        t = SendTime(t, events.endMs) + 10;
    }
    const PlainEvents first = PhraseEvents(0);
    ExpectPlaying(expected, first, t);  // after the last phrase, the first again
    RunUntil(t + first.endMs);

    EXPECT_EQ(Notes(), expected);
    EXPECT_EQ(PromptTimes(), expectedPrompts);
    EXPECT_TRUE(clock.Sleeps().empty());  // no reference tone, no raise
    EXPECT_EQ(dlg->m_mode, PlayMode::Teach);
    EXPECT_EQ(dlg->m_phraseIndex, 0);
}

TEST_F(Teaching, AlwaysStartsAtTheFirstPhrase) {
    Start();
    dlg->OnTeach();
    // Phrase 0 with its prompt and repeat takes 2710 + 700 + 2710 = 6120 ms, so the last 500 ms
    // fall in phrase 1.
    RunFor(2710 + 700 + 2710 + 500);  // now in phrase 1
    ASSERT_EQ(dlg->m_phraseIndex, 1);
    ClearRecords();
    dlg->OnTeach();
    EXPECT_EQ(dlg->m_phraseIndex, 0);
    EXPECT_EQ(dlg->m_step, 1);
    RunFor(20);
    // Teaching sends nothing at the press itself. The first note goes out on the first 10 ms tick,
    // which after a 20 ms run lies 10 ms back.
    EXPECT_EQ(Notes(), (std::vector<SentNote>{{Now() - 10, 60}}));
}

}  // namespace
