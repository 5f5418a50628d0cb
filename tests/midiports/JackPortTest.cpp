// SPDX-License-Identifier: GPL-3.0-or-later
// The real path to an external port: the trainer plays the first exercise into a
// JACK server of the test's own (dummy driver), and a receiving client gets the
// note-ons in order with their keys and velocity, each at its due time plus the
// port's delay on the server's frame clock; what is sent at open arrives even when
// the server is slow to make the connection.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "platform/Clock.h"
#include "platform/fake/RecordingMidiOut.h"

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
    // Piano at open; program and full volume at open, and again at the start of playback;
    // the notes.
    const int expectedCount = 5 + static_cast<int>(expectedKeys.size());
    ASSERT_TRUE(receiver.WaitFor(expectedCount)) << "got " << receiver.Count();
    dlg.reset();  // closes the port

    const std::vector<jacktest::ReceivedEvent> got = receiver.Events();
    ASSERT_EQ(static_cast<int>(got.size()), expectedCount);
    EXPECT_EQ(got[0].size, 2);
    EXPECT_EQ(got[0].bytes[0], 0xC0);
    EXPECT_EQ(got[0].bytes[1], 0);
    for (size_t i : {1, 3}) {
        EXPECT_EQ(got[i].size, 2);
        EXPECT_EQ(got[i].bytes[0], 0xC0);
        EXPECT_EQ(got[i].bytes[1], 0);
    }
    for (size_t i : {2, 4}) {
        EXPECT_EQ(got[i].size, 3);
        EXPECT_EQ(got[i].bytes[0], 0xB0);
        EXPECT_EQ(got[i].bytes[1], 7);
        EXPECT_EQ(got[i].bytes[2], 127);
    }
    std::vector<int> keys;
    for (size_t i = 5; i < got.size(); ++i) {
        EXPECT_EQ(got[i].size, 3);
        EXPECT_EQ(got[i].bytes[0], 0x90);
        EXPECT_EQ(got[i].bytes[2], 127);
        keys.push_back(got[i].bytes[1]);
    }
    EXPECT_EQ(keys, expectedKeys);
    EXPECT_TRUE(midi.Messages().empty()) << "nothing went to the built-in synthesizer";
}

TEST_F(JackPortTest, EachNoteArrivesAtItsDueTimePlusTheDelayOnJacksClock) {
    jacktest::JackServer server;
    if (!server.Running()) GTEST_SKIP() << "no JACK server could be started: " << server.Reason();
    jacktest::Receiver receiver("kit-receiver");
    ASSERT_TRUE(receiver.Ok());
    platform::RtMidiPortLister lister;
    platform::ExternalPortsMidiOut service{midi, lister};
    platform::ScopedMidiOut scoped{service};

    // Real time: the ticks come when they are due, as the window's timer gives them, and the
    // port places each note by the real clock.
    platform::InstallClock(nullptr);
    dlg->SetOutputPortChoice("JACK: kit-receiver:in");
    Start();
    ASSERT_EQ(dlg->OutputPortInUse(), "JACK: kit-receiver:in");
    const platform::MidiOutHandle handle = dlg->OutputHandle();
    const int32_t delayMs = service.TimedDelayMs(handle);
    EXPECT_EQ(delayMs, platform::ExternalPortsMidiOut::kTimedDelayMs);
    const int64_t jackMinusClockUs =
        static_cast<int64_t>(jack_get_time()) - platform::ClockUs();
    dlg->OnContinue();
    const int32_t startMs = dlg->StartClock();  // due times count from here
    const PlainEvents events = PhraseEvents(0);
    for (;;) {
        const std::optional<int32_t> due = host.NextTick(CLirvaneDlg::PlaybackTimerId);
        if (!due || *due > startMs + events.endMs - 1) break;
        while (platform::ClockMs() < *due) std::this_thread::sleep_for(std::chrono::microseconds(200));
        host.TickDelivered(CLirvaneDlg::PlaybackTimerId);
        dlg->OnTimer(CLirvaneDlg::PlaybackTimerId);
    }
    std::vector<int32_t> dueMs;
    for (const NoteEvent& e : events.events) {
        if (e.key > 0) dueMs.push_back(e.time);
    }
    ASSERT_GE(dueMs.size(), 2u);
    ASSERT_TRUE(receiver.WaitFor(5 + static_cast<int>(dueMs.size()))) << "got " << receiver.Count();
    const double rate = jack_get_sample_rate(receiver.Client());
    dlg.reset();
    platform::InstallClock(&clock);

    std::vector<jacktest::ReceivedEvent> notes;
    for (const jacktest::ReceivedEvent& e : receiver.Events()) {
        if (e.size == 3 && e.bytes[0] == 0x90) notes.push_back(e);
    }
    ASSERT_EQ(notes.size(), dueMs.size());
    // The first note included: it used to go a whole tick late. Each note's frame is read on
    // JACK's clock: on a busy machine the dummy driver's cycles fall behind real time, so its
    // frames come fewer per second than its rate says, while the notes keep to real time.
    for (size_t i = 1; i < notes.size(); ++i) {
        const double interval = (static_cast<double>(notes[i].frameUsec) -
                                 static_cast<double>(notes[i - 1].frameUsec)) / 1000.0;
        EXPECT_NEAR(interval, dueMs[i] - dueMs[i - 1], 1.0)
            << "interval " << i << "; by frame count "
            << (notes[i].frame - notes[i - 1].frame) * 1000.0 / rate << " ms";
    }
    // Where the playing lands: its due times on the program clock, plus the delay. The start
    // is read to the millisecond, as the trainer reads it.
    const double firstLateMs =
        (static_cast<double>(notes[0].frameUsec) - jackMinusClockUs) / 1000.0 -
        (startMs + dueMs[0] + delayMs);
    EXPECT_NEAR(firstLateMs, 0.0, 1.5);
}

TEST(JackPort, WhatIsSentAtOpenArrivesWhenTheServerIsSlowToConnect) {
    jacktest::JackServer server;
    if (!server.Running()) GTEST_SKIP() << "no JACK server could be started: " << server.Reason();
    // A busy server: each cycle of the receiving client takes 2 ms of the 5.3 ms period, so
    // a new connection takes effect some cycles after it was asked for.
    jacktest::Receiver receiver("kit-slow-receiver", std::chrono::milliseconds(2));
    ASSERT_TRUE(receiver.Ok());
    platform::RtMidiPortLister lister;
    platform::RecordingMidiOut builtin{1};
    platform::ExternalPortsMidiOut service{builtin, lister};
    uint32_t device = 0;
    for (uint32_t d = 1; d < service.DeviceCount(); ++d) {
        if (service.DeviceName(d) == "JACK: kit-slow-receiver:in") device = d;
    }
    ASSERT_NE(device, 0u);
    constexpr int kOpens = 10;
    for (int i = 0; i < kOpens; ++i) {
        platform::MidiOutHandle handle = nullptr;
        ASSERT_EQ(service.Open(&handle, device, nullptr, 0), platform::kMidiOk);
        // At once, as a restarted trainer does; closed once they came (or did not).
        EXPECT_EQ(service.SetVolume(handle, platform::kMidiFullVolume), platform::kMidiOk);
        EXPECT_EQ(service.ShortMessage(handle, 0x007F3C90u), platform::kMidiOk);
        receiver.WaitFor(4 * (i + 1), std::chrono::seconds(2));
        EXPECT_EQ(service.Close(handle), platform::kMidiOk);
    }
    const std::vector<jacktest::ReceivedEvent> got = receiver.Events();
    std::vector<int> statuses;
    for (const jacktest::ReceivedEvent& e : got) statuses.push_back(e.bytes[0]);
    std::vector<int> expected;
    for (int i = 0; i < kOpens; ++i) expected.insert(expected.end(), {0xC0, 0xC0, 0xB0, 0x90});
    EXPECT_EQ(statuses, expected) << statuses.size() << " of " << expected.size() << " arrived";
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
