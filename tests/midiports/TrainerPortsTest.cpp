// SPDX-License-Identifier: GPL-3.0-or-later
// The trainer with external MIDI ports: the saved choice at start, a saved port
// that is missing, a port that vanishes between playings, and choosing a port
// while the trainer runs. Time, dialogs and ports are fakes.
#include <gtest/gtest.h>

#include "platform/fake/FakeMidiPorts.h"
#include "platform/midi/ExternalPortsMidiOut.h"
#include "tests/trainer/TrainerFixture.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The trailing "20:0" is not part of what identifies the port: the tests below ask for the same
// name ending in "16:0" and "99:0" and still expect this entry.
const std::string kPiano = "ALSA: Digital Piano:Digital Piano MIDI 1 20:0";
const std::string kSynth = "JACK: fluidsynth:midi_00";

class TrainerPortsTest : public TrainerTest {
  protected:
    // The members of this class are destroyed before the inherited ones, so without the reset the
    // dialog would outlive the service its port was opened through.
    void TearDown() override { dlg.reset(); }  // closes its port while the service is installed

    // The note-ons one port received, in order; fails on a note-on of another shape.
    std::vector<int> PortKeys(const std::string& port) {
        std::vector<int> keys;
        for (const platform::SentPortMessage& m : ports.Messages()) {
            // The program change (0xC0) and volume (0xB0) messages that go out around the notes
            // are passed over here, so the result can be compared directly with AllKeys().
            if (m.port != port || m.bytes.empty() || m.bytes[0] != 0x90) continue;
            EXPECT_EQ(m.bytes.size(), 3u);
            EXPECT_EQ(m.bytes[2], 127);
            keys.push_back(m.bytes[1]);
        }
        return keys;
    }
    std::vector<int> BuiltinKeys() {
        std::vector<int> keys;
        for (const SentNote& n : Notes()) keys.push_back(n.key);
        return keys;
    }
    // The note-ons of "演奏全部" with the built-in exercises.
    std::vector<int> AllKeys() {
        std::vector<int> keys;
        for (const NoteEvent& e : PlayAllEvents().events) {
            // Entries with a key of 0 or less sound nothing and give no note-on, so they are left
            // out of the expected list.
            if (e.key > 0) keys.push_back(e.key);
        }
        return keys;
    }
    // "演奏全部" to its end, where it stops.
    void PlayAll() {
        dlg->OnPlayAll();
        // The extra 100 ms carry the fake time past the last entry, so the stop has been handled.
        // A press that is refused also leaves the timer off, so callers must compare the keys to
        // know that anything played.
        RunFor(PlayAllEvents().endMs + 100);
        EXPECT_FALSE(dlg->m_timerRunning);
    }

    // The order of these three matters: the service is built on the ports and the scope on the
    // service, and they are torn down in reverse.
    platform::FakeMidiPorts ports{{kPiano, kSynth}};
    platform::ExternalPortsMidiOut service{midi, ports};
    platform::ScopedMidiOut scopedService{service};
};

TEST_F(TrainerPortsTest, WithTheDefaultsTheBuiltInSynthesizerGetsWhatItAlwaysGot) {
    Start();
    PlayAll();
    EXPECT_TRUE(midi.IsOpen());
    EXPECT_EQ(BuiltinKeys(), AllKeys());  // note-ons only (Notes() checks)
    // Without this check the loop below would pass when no volume had been set at all.
    ASSERT_FALSE(midi.Volumes().empty());
    for (const auto& v : midi.Volumes()) EXPECT_EQ(v.volume, platform::kMidiFullVolume);
    EXPECT_TRUE(ports.Messages().empty());
    EXPECT_EQ(ports.OpenCount(), 0);
    EXPECT_TRUE(dialogs.Boxes().empty());
    EXPECT_EQ(dlg->OutputPortInUse(), "");
}

TEST_F(TrainerPortsTest, TheSavedPortIsFoundByNameAfterItsNumbersChanged) {
    // The list holds this port with "20:0". The name in use must then be the listed one, not the
    // saved text.
    dlg->SetOutputPortChoice("ALSA: Digital Piano:Digital Piano MIDI 1 16:0");
    Start();
    PlayAll();
    EXPECT_FALSE(midi.IsOpen());
    EXPECT_EQ(dlg->OutputPortInUse(), kPiano);
    const std::vector<platform::SentPortMessage> sent = ports.Messages();
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent[0].bytes, (Bytes{0xC0, 0x00}));
    EXPECT_EQ(sent[1].bytes, (Bytes{0xC0, 0x00}));  // the program again with the volume
    EXPECT_EQ(sent[2].bytes, (Bytes{0xB0, 0x07, 127}));
    EXPECT_EQ(PortKeys(kPiano), AllKeys());
    EXPECT_TRUE(dialogs.Boxes().empty());
}

// Start() falls back silently and the notice waits for the first playing, which still goes ahead
// on the built-in synthesizer. The second playing leaves the box count at 1.
TEST_F(TrainerPortsTest, AMissingSavedPortFallsBackAndSaysSoOnceAtTheFirstPlaying) {
    dlg->SetOutputPortChoice("ALSA: Keyboard:Keyboard MIDI 1 24:0");
    Start();
    EXPECT_TRUE(dialogs.Boxes().empty()) << "nothing is said before anything plays";
    PlayAll();
    ASSERT_EQ(dialogs.Boxes().size(), 1u);
    const std::string& text = dialogs.Boxes()[0].text;
    EXPECT_NE(text.find("ALSA: Keyboard:Keyboard MIDI 1"), std::string::npos) << text;
    EXPECT_EQ(text.find('\n'), std::string::npos) << "one line";
    EXPECT_EQ(BuiltinKeys(), AllKeys());
    PlayAll();
    EXPECT_EQ(dialogs.Boxes().size(), 1u);
    EXPECT_EQ(ports.OpenCount(), 0);
}

// Unlike a port missing from the start, one lost after it was opened costs a press: the first
// press gives the notice and plays nothing, the second plays on the built-in synthesizer with no
// further box.
TEST_F(TrainerPortsTest, APortThatVanishesStopsPlaybackOnceAndTheNextPressPlaysBuiltIn) {
    dlg->SetOutputPortChoice(kSynth);
    Start();
    PlayAll();
    ASSERT_EQ(PortKeys(kSynth), AllKeys());
    ports.Remove(kSynth);  // the other program closed
    // The first playing left its messages here. They are cleared so that the empty check below
    // speaks for the next press alone.
    ports.ClearMessages();

    dlg->OnPlayAll();
    EXPECT_FALSE(host.IsTimerSet(CLirvaneDlg::PlaybackTimerId));
    EXPECT_FALSE(dlg->m_timerRunning);
    ASSERT_EQ(dialogs.Boxes().size(), 1u);
    EXPECT_NE(dialogs.Boxes()[0].text.find(kSynth), std::string::npos) << dialogs.Boxes()[0].text;
    EXPECT_TRUE(ports.Messages().empty());
    EXPECT_EQ(ports.OpenConnections(), 0);
    EXPECT_EQ(dlg->OutputPortInUse(), "");

    PlayAll();
    EXPECT_EQ(BuiltinKeys(), AllKeys());
    EXPECT_EQ(dialogs.Boxes().size(), 1u);
}

TEST_F(TrainerPortsTest, APortThatVanishesBeforeThePracticeReferenceToneStopsToo) {
    dlg->SetOutputPortChoice(kPiano);
    Start();
    // Removed after Start() has opened it, so the loss has to be noticed at the press and not at
    // open.
    ports.Remove(kPiano);
    dlg->OnPractice();
    EXPECT_TRUE(PortKeys(kPiano).empty());
    EXPECT_FALSE(host.IsTimerSet(CLirvaneDlg::PlaybackTimerId));
    EXPECT_EQ(dialogs.Boxes().size(), 1u);
    EXPECT_EQ(clock.NowMs(), kStartMs) << "no reference-tone wait";
}

struct ChoiceCase {
    const char* name;
    std::string chosen;     // as the settings dialog passes it
    bool fails;             // the port refuses the connection
    const char* reason;     // part of the text said when the choice cannot be opened
    // Empty stands for the built-in synthesizer, so builtinOpen is true in just those cases.
    std::string inUse;      // afterwards
    bool builtinOpen;
};

class ChoosingTest : public TrainerPortsTest, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(ChoosingTest, TakesEffectAtOnce) {
    const ChoiceCase& c = GetParam();
    // This refusal matters when kSynth is the choice. The gone port fails for another reason:
    // nothing in the list matches its name.
    if (c.fails) ports.FailOpen(kSynth, "connection refused");
    Start();
    dlg->OnContinue();  // playing when the choice is made
    // Makes sure something is playing, so that the stopped timer further down is the work of
    // SelectOutputPort().
    ASSERT_TRUE(dlg->m_timerRunning);
    const std::string error = dlg->SelectOutputPort(c.chosen);
    EXPECT_EQ(error.empty(), !c.fails) << error;
    // An empty reason is found at position 0 in any text, so for the successful cases the line
    // above is the real check.
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_FALSE(dlg->m_timerRunning);
    EXPECT_FALSE(host.IsTimerSet(CLirvaneDlg::PlaybackTimerId));
    EXPECT_EQ(dlg->OutputPortInUse(), c.inUse);
    EXPECT_EQ(midi.IsOpen(), c.builtinOpen);
    // Holds after a failed choice too: the trainer is never left without an open device.
    EXPECT_TRUE(dlg->m_device.IsOpen());
}

// In the last case the closing quote right after "midi" shows that the message names the port
// without its "20:0".
INSTANTIATE_TEST_SUITE_P(
    Ports, ChoosingTest,
    ::testing::Values(ChoiceCase{"Synth", kSynth, false, "", kSynth, false},
                      ChoiceCase{"PianoWithOtherNumbers",
                                 "ALSA: Digital Piano:Digital Piano MIDI 1 99:0", false, "", kPiano,
                                 false},
                      ChoiceCase{"BuiltIn", "", false, "", "", true},
                      ChoiceCase{"RefusingPortLeavesTheBuiltIn", kSynth, true, "connection refused", "",
                                 true},
                      ChoiceCase{"GonePortLeavesTheBuiltIn", "JACK: gone:midi 20:0", true, "JACK: gone:midi”", "",
                                 true}),
    [](const ::testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

}  // namespace
