// SPDX-License-Identifier: GPL-3.0-or-later
// A MIDI port that fails while the trainer plays, in every way of playing: the error is shown
// once, playback stops instead of failing on every tick, and the next press is served.
#include <functional>
#include <string>

#include "tests/trainer/TrainerFixture.h"

namespace {

// Breaks the MIDI port in the middle of playing and checks how the dialog copes, for five ways of
// playing times two faults. A PlayingCase carries the handler that starts its way of playing, and
// one test body runs them all. It lets notes sound, injects the fault, takes the counters as a
// baseline and lets time run on; later checks are relative to that baseline. Only FailsEverySend
// is lifted again at the end, to see playing resume.
enum class PortFault { FailsEverySend, Disappears };

struct PlayingCase {
    const char* name;
    std::function<void(CLirvaneDlg&)> press;
};

struct DeviceFaultCase {
    PlayingCase playing;
    PortFault fault;
};

// Joins both parts, as in "PlayAllDisappears". It serves as test name and in failure messages, so
// it must stay unique and free of punctuation, as GoogleTest demands of names.
std::string CaseName(const DeviceFaultCase& c) {
    return std::string{c.playing.name} +
           (c.fault == PortFault::FailsEverySend ? "FailsEverySend" : "Disappears");
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DeviceFaultCase.
void PrintTo(const DeviceFaultCase& c, std::ostream* os) { *os << CaseName(c); }

class FailingPort : public TrainerTest, public ::testing::WithParamInterface<DeviceFaultCase> {
  protected:
    // A failed ASSERT leaves only this helper; the test that called it goes on.
    void ExpectErrorBoxes(size_t count, const std::string& text) {
        ASSERT_EQ(dialogs.Boxes().size(), count);
        for (const platform::RecordedMessageBox& box : dialogs.Boxes()) {
            EXPECT_EQ(box.text, text);
            EXPECT_EQ(box.caption, "Error");
            EXPECT_EQ(box.type, platform::kMbIconStop);
        }
    }
};

TEST_P(FailingPort, ShowsTheErrorOnceStopsAndServesTheNextPress) {
    const DeviceFaultCase& c = GetParam();
    Start();
    c.playing.press(*dlg);
    RunFor(500);
    ASSERT_FALSE(Notes().empty()) << "nothing played before the fault";
    ASSERT_TRUE(dialogs.Boxes().empty());

    platform::MidiResult code = platform::kMidiErrSynth;
    if (c.fault == PortFault::FailsEverySend) {
        midi.FailSends(code);
    } else {
        midi.Disappear();
        code = platform::kMidiErrPortGone;
    }
    const std::string text = midi.ErrorText(code);
    // Taken after the fault but before time moves on, so the failing send itself is counted:
    // exactly one attempt may be added, where a trainer that went on would add more with further
    // ticks.
    const int attempts = midi.SendAttempts();
    const size_t sent = Notes().size();
    RunFor(60000);

    ExpectErrorBoxes(1, text);
    EXPECT_FALSE(dlg->m_timerRunning);
    EXPECT_FALSE(host.IsTimerSet(CLirvaneDlg::PlaybackTimerId));
    EXPECT_EQ(midi.SendAttempts(), attempts + 1) << "the trainer kept sending to a failed port";
    EXPECT_EQ(Notes().size(), sent);

    // The next press tries the port again: it still fails, and says so once more.
    c.playing.press(*dlg);
    RunFor(60000);
    ExpectErrorBoxes(2, text);
    EXPECT_FALSE(dlg->m_timerRunning);
    // One attempt from the first run and one from this press.
    EXPECT_EQ(midi.SendAttempts(), attempts + 2);

    if (c.fault == PortFault::FailsEverySend) {
        // A port that works again is played again at the next press.
        midi.FailSends(platform::kMidiOk);
        c.playing.press(*dlg);
        RunFor(3000);
        EXPECT_GT(Notes().size(), sent);
        // Still the two boxes from before: the press that works adds none.
        EXPECT_EQ(dialogs.Boxes().size(), 2u);
    }
}

const PlayingCase kContinue{"Continue", [](CLirvaneDlg& d) { d.OnContinue(); }};
const PlayingCase kPlayAll{"PlayAll", [](CLirvaneDlg& d) { d.OnPlayAll(); }};
const PlayingCase kRepeat{"Repeat", [](CLirvaneDlg& d) { d.OnRepeat(); }};
const PlayingCase kTeach{"Teach", [](CLirvaneDlg& d) { d.OnTeach(); }};
const PlayingCase kPractice{"Practice", [](CLirvaneDlg& d) { d.OnPractice(); }};

INSTANTIATE_TEST_SUITE_P(Modes, FailingPort,
                         ::testing::Values(DeviceFaultCase{kContinue, PortFault::FailsEverySend},
                                           DeviceFaultCase{kContinue, PortFault::Disappears},
                                           DeviceFaultCase{kPlayAll, PortFault::FailsEverySend},
                                           DeviceFaultCase{kPlayAll, PortFault::Disappears},
                                           DeviceFaultCase{kRepeat, PortFault::FailsEverySend},
                                           DeviceFaultCase{kRepeat, PortFault::Disappears},
                                           DeviceFaultCase{kTeach, PortFault::FailsEverySend},
                                           DeviceFaultCase{kTeach, PortFault::Disappears},
                                           DeviceFaultCase{kPractice, PortFault::FailsEverySend},
                                           DeviceFaultCase{kPractice, PortFault::Disappears}),
                         [](const ::testing::TestParamInfo<DeviceFaultCase>& info) {
                             // Without this function GoogleTest would number the cases 0 to 9.
                             return CaseName(info.param);
                         });

}  // namespace
