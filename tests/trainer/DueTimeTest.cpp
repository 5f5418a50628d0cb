// SPDX-License-Identifier: GPL-3.0-or-later
// Each note-on goes to the port with its own due time (the playing's start clock plus
// the event's time), whenever the tick that finds it comes: after a pause, after the
// practice reference wait, and for events that fall between ticks.
#include "TrainerFixture.h"

namespace {

struct TimedNote {
    int32_t sentMs = 0;
    int32_t dueMs = 0;
    int key = 0;
    bool operator==(const TimedNote&) const = default;
};

void PrintTo(const TimedNote& n, std::ostream* os) {
    *os << "{key " << n.key << " sent " << n.sentMs << " ms, due " << n.dueMs << " ms}";
}

class DueTimes : public TrainerTest {
  public:
    // Every message must be a timed note-on.
    std::vector<TimedNote> TimedNotes() {
        std::vector<TimedNote> notes;
        for (const platform::RecordedMidiMessage& m : midi.Messages()) {
            EXPECT_TRUE(m.timed) << "sent without a due time at " << m.timeMs << " ms";
            notes.push_back({m.timeMs, m.dueMs, static_cast<int>((m.message >> 8) & 0xFF)});
        }
        return notes;
    }

    // One playing of `events` from `startMs`: sent at the tick that finds each, due at its time.
    static void Expect(std::vector<TimedNote>& expected, const PlainEvents& events,
                       int32_t startMs, int raise = 0) {
        for (const NoteEvent& e : events.events) {
            if (e.key + raise <= 0) continue;
            expected.push_back({SendTime(startMs, e.time), startMs + e.time, e.key + raise});
        }
    }
};

struct ScoreCase {
    const char* name;
    const char* tempo;  // replaces the built-in exercises' "s=100,"; empty: play them as they are
};

void PrintTo(const ScoreCase& c, std::ostream* os) { *os << c.name; }

class DueTimesOfAScore : public DueTimes, public ::testing::WithParamInterface<ScoreCase> {};

TEST_P(DueTimesOfAScore, PlayAllHandsEachEventsOwnTime) {
    Start();
    if (*GetParam().tempo) {
        std::string text = BuiltInExerciseScore;
        ASSERT_EQ(text.rfind("s=100,", 0), 0u);
        host.SetEditText(GetParam().tempo + text.substr(6));
        dlg->OnLoad();
        ASSERT_TRUE(dialogs.Boxes().empty()) << dialogs.Boxes().front().text;
    } else {
        dlg->OnPlayAll();
    }
    const PlainEvents all = PlayAllEvents();
    RunUntil(SendTime(kStartMs, all.endMs) + 20);

    std::vector<TimedNote> expected;
    Expect(expected, all, kStartMs);
    const std::vector<TimedNote> notes = TimedNotes();
    EXPECT_EQ(notes, expected);
    // Which note a tick sends is unchanged; the due time is never after the tick.
    for (const TimedNote& n : notes) EXPECT_LE(n.dueMs, n.sentMs);
}

INSTANTIATE_TEST_SUITE_P(
    Scores, DueTimesOfAScore,
    ::testing::Values(ScoreCase{"BuiltInExercises", ""},
                      // 857 ms beats: most events fall between two ticks.
                      ScoreCase{"Tempo70", "s=70,"}, ScoreCase{"Tempo133", "s=133,"}),
    [](const ::testing::TestParamInfo<ScoreCase>& info) { return info.param.name; });

struct PauseCase {
    int32_t pauseAfterMs;
    int32_t continueAfterMs;
};

class DueTimesAfterPause : public DueTimes, public ::testing::WithParamInterface<PauseCase> {};

// A continued list's due times count from the new start clock: the rest of the schedule is
// shifted by the time from the last tick before the pause to the press of continue.
TEST_P(DueTimesAfterPause, ContinueCountsFromTheNewStartClock) {
    Start();
    host.SetEditText("s=70,0.1,1,0.1,2,1,3,0.1,4,0.01,5,0.01,6,1,7|0.1,1,0.1,3,0.1,5,0.1,3,1,1");
    dlg->OnLoad();
    const PlainEvents all = PlayAllEvents();

    const int32_t pausedAt = kStartMs + GetParam().pauseAfterMs;
    RunUntil(pausedAt);
    dlg->OnPause();
    const int32_t lastTick = kStartMs + (GetParam().pauseAfterMs / 10) * 10;
    const int32_t continuedAt = pausedAt + GetParam().continueAfterMs;
    RunUntil(continuedAt);
    dlg->OnContinue();
    EXPECT_EQ(dlg->m_startClock, kStartMs + (continuedAt - lastTick));
    RunUntil(continuedAt + all.endMs + 20);

    std::vector<TimedNote> expected;
    const int32_t shift = continuedAt - lastTick;
    for (const NoteEvent& e : all.events) {
        if (e.key <= 0) continue;
        int32_t sent = SendTime(kStartMs, e.time);
        int32_t due = kStartMs + e.time;
        if (sent > lastTick) {
            sent += shift;
            due += shift;
        }
        expected.push_back({sent, due, e.key});
    }
    EXPECT_EQ(TimedNotes(), expected);
}

INSTANTIATE_TEST_SUITE_P(Moments, DueTimesAfterPause,
                         ::testing::Values(PauseCase{5, 3000}, PauseCase{433, 7},
                                           PauseCase{1234, 4321}, PauseCase{2999, 60000}),
                         [](const ::testing::TestParamInfo<PauseCase>& info) {
                             return "Pause" + std::to_string(info.param.pauseAfterMs) + "Continue" +
                                    std::to_string(info.param.continueAfterMs);
                         });

// Practice: the reference tone is due when it is sent; the phrase is due from the end of
// the 2000 ms wait, raised a semitone at the next level.
TEST_F(DueTimes, PracticeCountsFromTheEndOfTheReferenceWait) {
    Start();
    const int32_t pressed = Now();
    dlg->OnPractice();
    const PlainEvents scale = PhraseEvents(0);
    const int32_t first = pressed + 2000;
    const int32_t end1 = SendTime(first, scale.endMs) + 10;  // list end: the prompt
    const int32_t second = end1 + static_cast<int32_t>(kPromptMs);
    const int32_t end2 = SendTime(second, scale.endMs) + 10;  // list end: key 61, then the wait
    const int32_t third = end2 + 2000;
    RunUntil(SendTime(third, scale.endMs));

    std::vector<TimedNote> expected{{pressed, pressed, 60}};
    Expect(expected, scale, first);
    Expect(expected, scale, second);
    expected.push_back({end2, end2, 61});
    Expect(expected, scale, third, 1);
    EXPECT_EQ(TimedNotes(), expected);
}

}  // namespace
