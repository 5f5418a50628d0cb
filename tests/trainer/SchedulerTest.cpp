// SPDX-License-Identifier: GPL-3.0-or-later
// The 10 ms tick, play-all, repeat, pause and continue, in milliseconds of virtual time.
#include "TrainerFixture.h"

namespace {

using Scheduler = TrainerTest;

// Continuing with nothing played before runs the first exercise without a reference tone. The tick
// that notices its end, 2710 ms after the start, then begins the practice cycle itself, sounding
// the tone and waiting 2000 ms within that tick.
TEST_F(Scheduler, ContinueAfterStartPlaysTheFirstExerciseThenPracticeBegins) {
    Start();
    dlg->OnContinue();
    EXPECT_EQ(host.TimerCalls().size(), 1u);
    EXPECT_EQ(host.TimerCalls()[0].periodMs, 10u);
    EXPECT_EQ(host.TimerCalls()[0].id, 1u);

    const PlainEvents scale = PhraseEvents(0);
    const int32_t end = SendTime(kStartMs, scale.endMs);
    RunUntil(end + 10 + 5);

    std::vector<SentNote> expected;
    ExpectPlaying(expected, scale, kStartMs);
    expected.push_back({end + 10, 60});  // the list end begins the practice cycle at step 0
    ExpectPlaying(expected, scale, end + 10 + 2000);
    // Eight scale notes plus one tone make nine.
    expected.resize(9);  // the scale and the reference tone; the raised playing comes later
    const std::vector<SentNote> notes = Notes();
    EXPECT_EQ(notes, expected);
    ASSERT_GE(notes.size(), 2u);
    // An event due at 0 waits for the first tick at 10 ms, while one due at 300 ms falls exactly
    // on a tick and is not delayed.
    EXPECT_EQ(notes[0], (SentNote{kStartMs + 10, 60}));
    EXPECT_EQ(notes[1], (SentNote{kStartMs + 300, 62}));
    EXPECT_EQ(dlg->m_step, 1);
}

// A length of 0 leaves the next note at the same time, so 60, 67 and 64 are all due at 0. The
// order 60, 67, 64 is deliberately not ascending: sorting by key would fail here.
TEST_F(Scheduler, NotesOfEqualTimeGoOutInOneTickInTheirOrder) {
    Start();
    host.SetEditText("0,1,0,5,0.1,3,0.1,5");
    dlg->OnLoad();
    RunFor(320);
    EXPECT_EQ(
        Notes(),
        (std::vector<SentNote>{
            {kStartMs + 10, 60}, {kStartMs + 10, 67}, {kStartMs + 10, 64}, {kStartMs + 250, 67}}));
}

// Plays the four phrases as one list of 14100 ms. The tick at 14110 ms finds the end, clears the
// timer and rewinds the list, and that rewind is what lets continue play everything again from the
// first note.
TEST_F(Scheduler, PlayAllPlaysEveryPhraseBackToBackStopsAndContinuePlaysItAgain) {
    Start();
    dlg->OnPlayAll();
    const PlainEvents all = PlayAllEvents();
    EXPECT_EQ(all.endMs, 2700 + 1800 + 4800 + 4800);
    EXPECT_EQ(dlg->m_mode, PlayMode::PlayAll);

    const int32_t noticed = SendTime(kStartMs, all.endMs) + 10;
    // The extra 3000 ms would reveal notes sent after the end.
    RunUntil(noticed + 3000);

    std::vector<SentNote> expected;
    ExpectPlaying(expected, all, kStartMs);
    EXPECT_EQ(Notes(), expected);
    EXPECT_FALSE(dlg->m_timerRunning);
    ASSERT_FALSE(host.TimerCalls().empty());
    EXPECT_FALSE(host.TimerCalls().back().set);
    EXPECT_EQ(host.TimerCalls().back().timeMs, noticed);
    EXPECT_EQ(dlg->m_events.cursor, 0);
    EXPECT_EQ(dlg->m_events.elapsed, 0);

    const int32_t again = Now();
    dlg->OnContinue();
    RunUntil(again + all.endMs + 20);
    ExpectPlaying(expected, all, again);
    EXPECT_EQ(Notes(), expected);
    EXPECT_FALSE(dlg->m_timerRunning);
}

// Each gap is a 500 ms wait begun by the tick that notices the end, so the second playing starts
// at 14110 + 500 = 14610 ms. The timer stays set throughout.
TEST_F(Scheduler, RepeatLeavesHalfASecondBetweenPlayings) {
    Start();
    dlg->OnRepeat();
    EXPECT_EQ(dlg->m_mode, PlayMode::Repeat);
    const PlainEvents all = PlayAllEvents();
    const int32_t noticed = SendTime(kStartMs, all.endMs) + 10;
    const int32_t second = noticed + 500;
    // Runs 200 ms past the second end, so that the second gap has been entered too.
    RunUntil(second + all.endMs + 10 + 200);

    std::vector<SentNote> expected;
    ExpectPlaying(expected, all, kStartMs);
    ExpectPlaying(expected, all, second);
    EXPECT_EQ(Notes(), expected);
    ASSERT_EQ(clock.Sleeps().size(), 2u);  // the second gap has begun
    EXPECT_EQ(clock.Sleeps()[0].atMs, noticed);
    EXPECT_EQ(clock.Sleeps()[0].ms, 500u);
    EXPECT_EQ(dlg->m_mode, PlayMode::Repeat);
    EXPECT_TRUE(dlg->m_timerRunning);
}

// Pausing at any moment and continuing later gives the rest of the schedule shifted by the
// time from the last tick before the pause to the press of continue.
struct PauseCase {
    int32_t pauseAfterMs;     // after the start of playing
    int32_t continueAfterMs;  // after the pause
};

void PrintTo(const PauseCase& c, std::ostream* os) {
    *os << "pause after " << c.pauseAfterMs << " ms, continue " << c.continueAfterMs << " ms later";
}

class PauseContinue : public TrainerTest, public ::testing::WithParamInterface<PauseCase> {};

// Pauses a score of uneven note lengths at an arbitrary moment and compares the whole record with
// a shifted schedule, so a repeated, lost or late note fails the comparison.
TEST_P(PauseContinue, NoEventIsSentTwiceOrSkipped) {
    Start();
    host.SetEditText("s=120,0.1,1,0.1,2,1,3,0.1,4,0.01,5,0.01,6");
    dlg->OnLoad();
    const PlainEvents all = PlayAllEvents();

    const int32_t pausedAt = kStartMs + GetParam().pauseAfterMs;
    RunUntil(pausedAt);
    dlg->OnPause();
    EXPECT_FALSE(host.IsTimerSet(1));
    // Integer division rounds down to the tick grid: a pause at 1234 ms has its last tick at 1230
    // ms. Time after that tick was never played and must not count as elapsed.
    const int32_t lastTick = kStartMs + (GetParam().pauseAfterMs / 10) * 10;
    const int32_t continuedAt = pausedAt + GetParam().continueAfterMs;
    RunUntil(continuedAt);
    dlg->OnContinue();
    RunUntil(continuedAt + all.endMs + 20);

    std::vector<SentNote> expected;
    for (const NoteEvent& e : all.events) {
        // Rests and closing entries have no key to send, though they do take up time in the list.
        if (e.key <= 0) continue;
        int32_t at = SendTime(kStartMs, e.time);
        // Notes up to the last tick are already out; later ones shift. Pausing at 1234 ms and
        // continuing 4321 ms later resumes at 5555 ms, so the shift is 5555 - 1230 = 4325 and the
        // note due at 1250 ms goes out at 5575 ms.
        if (at > lastTick) at += continuedAt - lastTick;
        expected.push_back({at, e.key});
    }
    EXPECT_EQ(Notes(), expected);
}

// The moments cover a pause before the first tick (5), exactly on a note (250 and 1250), between
// ticks (1234) and close to the end (1490).
INSTANTIATE_TEST_SUITE_P(Moments, PauseContinue,
                         ::testing::Values(PauseCase{5, 3000}, PauseCase{250, 7},
                                           PauseCase{1234, 4321}, PauseCase{1250, 10},
                                           PauseCase{1490, 60000}),
                         [](const ::testing::TestParamInfo<PauseCase>& info) {
                             return "Pause" + std::to_string(info.param.pauseAfterMs) + "Continue" +
                                    std::to_string(info.param.continueAfterMs);
                         });

// A second continue must not reset m_startClock, or the notes still to come would be late. The one
// timer call left at the end comes from the first pause; the second adds none.
TEST_F(Scheduler, StartWhileRunningAndStopWhileStoppedChangeNothing) {
    Start();
    dlg->OnContinue();
    RunFor(1234);
    const int32_t origin = dlg->m_startClock;
    host.ClearRecords();
    dlg->OnContinue();
    EXPECT_EQ(dlg->m_startClock, origin);
    EXPECT_TRUE(host.TimerCalls().empty());
    dlg->OnPause();
    dlg->OnPause();
    EXPECT_EQ(host.TimerCalls().size(), 1u);
}

TEST_F(Scheduler, OtherTimerIdsAreIgnored) {
    Start();
    dlg->OnContinue();
    // By 500 ms two notes are due, so an accepted tick would send them and move the cursor.
    clock.Advance(500);
    dlg->OnTimer(2);
    EXPECT_TRUE(Notes().empty());
    EXPECT_EQ(dlg->m_events.cursor, 0);
}

// The fourth note, due at 900 ms, fails and stops playback there. Continuing at 1000 ms shifts the
// rest by 100 ms, so the note due at 1200 ms goes out at 1300 ms.
TEST_F(Scheduler, SendFailureDuringATickStopsShowsTheErrorAndTheNextPressGoesOn) {
    Start();
    dlg->OnContinue();
    RunUntil(kStartMs + 650);  // three notes sent
    midi.FailSends(platform::kMidiErrPortGone);
    RunUntil(kStartMs + 1000);

    ASSERT_EQ(dialogs.Boxes().size(), 1u);
    EXPECT_EQ(dialogs.Boxes()[0].timeMs, kStartMs + 900);
    EXPECT_EQ(dialogs.Boxes()[0].text, "The recording port went away.");
    EXPECT_EQ(dialogs.Boxes()[0].caption, "Error");
    EXPECT_EQ(dialogs.Boxes()[0].type, 0x10u);
    EXPECT_FALSE(dlg->m_timerRunning);
    EXPECT_FALSE(host.IsTimerSet(1));

    midi.FailSends(platform::kMidiOk);
    dlg->OnContinue();
    RunUntil(kStartMs + 1400);
    // The note that failed is not sent again; the schedule goes on after it.
    EXPECT_EQ(Notes(), (std::vector<SentNote>{{kStartMs + 10, 60},
                                              {kStartMs + 300, 62},
                                              {kStartMs + 600, 64},
                                              {kStartMs + 1300, 67}}));
}

// Clearing empties the edit box and the stored text but not the compiled score, so the notes at
// 250 and 500 ms still follow.
TEST_F(Scheduler, ClearEmptiesTheBoxOnlyAndPlayingGoesOn) {
    Start();
    host.SetEditText("0.1,1,0.1,2,0.1,3");
    dlg->OnLoad();
    RunFor(100);
    dlg->OnClear();
    EXPECT_EQ(host.EditText(), "");
    EXPECT_TRUE(dlg->m_scoreText.empty());
    RunFor(600);
    EXPECT_EQ(Notes().size(), 3u);
    EXPECT_EQ(dlg->m_score.phraseCount, 1);
}

}  // namespace
