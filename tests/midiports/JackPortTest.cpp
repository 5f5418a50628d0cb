// SPDX-License-Identifier: GPL-3.0-or-later
// The real path to an external port: the trainer plays the first exercise
// through RtMidi into a JACK server of the test's own (dummy driver), and a
// receiving client gets the note-ons in order with their keys and velocity.
#include <gtest/gtest.h>

#include "platform/midi/ExternalPortsMidiOut.h"
#include "platform/midi/RtMidiPorts.h"
#include "tests/midiports/JackFixture.h"
#include "tests/trainer/TrainerFixture.h"

namespace {

class JackPortTest : public TrainerTest {
  protected:
    void TearDown() override { dlg.reset(); }
};

TEST_F(JackPortTest, TheFirstExerciseArrivesAtAJackClient) {
    jacktest::JackServer server;
    if (!server.Running()) GTEST_SKIP() << "no JACK server could be started: " << server.Reason();
    jacktest::Receiver receiver("kit-receiver");
    ASSERT_TRUE(receiver.Ok());

    platform::RtMidiPortLister lister;
    platform::ExternalPortsMidiOut service{midi, lister};
    platform::ScopedMidiOut scoped{service};
    std::vector<std::string> names;
    for (uint32_t d = 0; d < service.DeviceCount(); ++d) names.push_back(service.DeviceName(d));
    EXPECT_NE(std::find(names.begin(), names.end(), "JACK: kit-receiver:in"), names.end())
        << testing::PrintToString(names);

    dlg->SetOutputPortChoice("JACK: kit-receiver:in");
    Start();
    ASSERT_EQ(dlg->OutputPortInUse(), "JACK: kit-receiver:in");
    dlg->OnContinue();
    // Up to the phrase's end entry, before the practice cycle goes on.
    RunFor(PhraseEvents(0).endMs - 1);

    std::vector<int> expectedKeys;
    for (const NoteEvent& e : PhraseEvents(0).events) {
        if (e.key > 0) expectedKeys.push_back(e.key);
    }
    ASSERT_FALSE(expectedKeys.empty());
    // Piano and full volume at open, full volume again at the start of playback, the notes.
    const int expectedCount = 3 + static_cast<int>(expectedKeys.size());
    ASSERT_TRUE(receiver.WaitFor(expectedCount)) << "got " << receiver.Count();
    dlg.reset();  // closes the port

    const std::vector<jacktest::ReceivedEvent> got = receiver.Events();
    ASSERT_EQ(static_cast<int>(got.size()), expectedCount);
    EXPECT_EQ(got[0].size, 2);
    EXPECT_EQ(got[0].bytes[0], 0xC0);
    EXPECT_EQ(got[0].bytes[1], 0);
    for (size_t i : {1, 2}) {
        EXPECT_EQ(got[i].size, 3);
        EXPECT_EQ(got[i].bytes[0], 0xB0);
        EXPECT_EQ(got[i].bytes[1], 7);
        EXPECT_EQ(got[i].bytes[2], 127);
    }
    std::vector<int> keys;
    for (size_t i = 3; i < got.size(); ++i) {
        EXPECT_EQ(got[i].size, 3);
        EXPECT_EQ(got[i].bytes[0], 0x90);
        EXPECT_EQ(got[i].bytes[2], 127);
        keys.push_back(got[i].bytes[1]);
    }
    EXPECT_EQ(keys, expectedKeys);
    EXPECT_TRUE(midi.Messages().empty()) << "nothing went to the built-in synthesizer";
}

TEST(RtMidiPorts, WithoutSequencerOrServerThereAreNoPorts) {
    // No server of this name runs; on this machine there is no /dev/snd/seq either.
    setenv("JACK_DEFAULT_SERVER", "kit-no-such-server", 1);
    platform::RtMidiPortLister lister;
    const std::vector<std::string> ports = lister.ListPorts();
    unsetenv("JACK_DEFAULT_SERVER");
    for (const std::string& p : ports) {
        EXPECT_EQ(p.rfind("JACK: ", 0), std::string::npos) << p;
        EXPECT_EQ(access("/dev/snd/seq", F_OK) == 0, true) << "an ALSA port without a sequencer: " << p;
    }
    std::string error;
    EXPECT_EQ(lister.Open("JACK: kit-receiver:in", &error), nullptr);
    EXPECT_FALSE(error.empty());
}

}  // namespace
