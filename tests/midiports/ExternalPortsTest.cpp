// SPDX-License-Identifier: GPL-3.0-or-later
// The MIDI output service with external ports, against a scripted port list and
// a recording built-in device: names, numbering, what reaches each port.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/fake/FakeMidiPorts.h"
#include "platform/fake/RecordingMidiOut.h"
#include "platform/midi/ExternalPortsMidiOut.h"
#include "platform/midi/MidiPorts.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Only a final "number:number" group goes, together with the blanks around it, and only if a name
// is left in front of it. So "Piano 20:0  " becomes "Piano", while "12:0" stays whole because
// nothing would remain, and "Port 3:" stays because its second number is missing. A group inside
// parentheses, such as "(4242:0)", belongs to the name and is kept.
TEST(PortNames, NumbersAtTheEndAreDropped) {
    const std::pair<const char*, const char*> cases[] = {
        {"ALSA: Digital Piano:Digital Piano MIDI 1 20:0", "ALSA: Digital Piano:Digital Piano MIDI 1"},
        {"ALSA: FLUID Synth (4242):Synth input port (4242:0) 128:0",
         "ALSA: FLUID Synth (4242):Synth input port (4242:0)"},
        {"Midi Through:Midi Through Port-0 14:0", "Midi Through:Midi Through Port-0"},
        {"JACK: fluidsynth:midi_00", "JACK: fluidsynth:midi_00"},
        {"Piano 20:0  ", "Piano"},
        {"Port 3:", "Port 3:"},
        {"12:0", "12:0"},
        {"", ""},
    };
    for (const auto& [name, stripped] : cases) {
        EXPECT_EQ(platform::PortNameWithoutNumbers(name), stripped) << name;
    }
}

// The trailing numbers are ignored on both sides of the comparison, so a name saved with 20:0
// finds the port now listed with 24:0, and a name saved without numbers finds it too. What remains
// must match in full.
TEST(PortNames, ASavedPortIsFoundAfterItsNumbersChanged) {
    const std::vector<std::string> ports{"ALSA: Midi Through:Midi Through Port-0 14:0",
                                         "ALSA: Digital Piano:Digital Piano MIDI 1 24:0",
                                         "JACK: fluidsynth:midi_00"};
    struct Case {
        const char* saved;
        int index;
    };
    // "ALSA: Digital Piano" is just the beginning of a listed name and gives -1, as does an empty
    // saved name; a caller has to check for -1 before using the result as an index.
    const Case cases[] = {{"ALSA: Digital Piano:Digital Piano MIDI 1 20:0", 1},
                          {"ALSA: Digital Piano:Digital Piano MIDI 1", 1},
                          {"JACK: fluidsynth:midi_00", 2},
                          {"ALSA: Digital Piano", -1},
                          {"", -1}};
    for (const Case& c : cases) EXPECT_EQ(platform::FindPortByName(ports, c.saved), c.index) << c.saved;
}

// For channel messages the high half of the status byte decides the length and the low half is the
// channel, so 0xD5 is as long as 0xD0 would be. From 0xF0 up the whole byte counts: 0xF8 (clock)
// stands alone, 0xF2 (song position) carries two data bytes.
TEST(ShortMessages, LengthFollowsTheStatus) {
    const std::pair<unsigned, size_t> cases[] = {{0x90, 3}, {0x80, 3}, {0xB0, 3}, {0xC0, 2},
                                                 {0xD5, 2}, {0xE0, 3}, {0xF8, 1}, {0xF2, 3}};
    for (const auto& [status, length] : cases) {
        EXPECT_EQ(platform::ShortMessageLength(status), length) << std::hex << status;
    }
}

// The left channel is the low 16 bits; the high word must not matter, so 0xFFFF0000 gives 0. The
// rows 0x8000 and 0x0204 pin down the rounding: 32768 * 127 / 65535 is about 63.5 and must give
// 64, and 516 * 127 / 65535 is just under 1 and must give 1. Plain truncation of that formula
// would yield 63 and 0.
TEST(ControllerVolume, ScalesTheLeftWord) {
    const std::pair<uint32_t, int> cases[] = {{0x0000FFFF, 127}, {0xFFFFFFFF, 127}, {0x00008000, 64},
                                              {0x00000000, 0},   {0xFFFF0000, 0},   {0x00000204, 1}};
    for (const auto& [volume, value] : cases) {
        EXPECT_EQ(platform::ExternalPortsMidiOut::ControllerVolume(volume), value) << std::hex << volume;
    }
}

// One built-in device and two ports give the numbering used by the tests below: 0 is built in, 1
// the ALSA piano, 2 the JACK synth. The service works on the two fakes rather than on copies, so
// it is declared last: members are destroyed in reverse order, and it goes before what it refers
// to.
class ExternalPortsTest : public ::testing::Test {
  protected:
    platform::RecordingMidiOut builtin{1};
    platform::FakeMidiPorts ports{{"ALSA: Digital Piano:Digital Piano MIDI 1 20:0",
                                   "JACK: fluidsynth:midi_00"}};
    platform::ExternalPortsMidiOut service{builtin, ports};
};

TEST_F(ExternalPortsTest, ListsTheBuiltInDeviceThenEveryPort) {
    EXPECT_EQ(service.DeviceCount(), 3u);
    EXPECT_EQ(service.DeviceName(0), builtin.DeviceName(0));
    EXPECT_EQ(service.DeviceName(1), "ALSA: Digital Piano:Digital Piano MIDI 1 20:0");
    EXPECT_EQ(service.DeviceName(2), "JACK: fluidsynth:midi_00");
    // A number past the end gives an empty name instead of an error.
    EXPECT_EQ(service.DeviceName(3), "");
    // The list is read once; it changes only when refreshed.
    ports.SetPorts({"JACK: qsynth:midi"});
    EXPECT_EQ(service.DeviceCount(), 3u);
    service.RefreshDevices();
    EXPECT_EQ(service.DeviceCount(), 2u);
    EXPECT_EQ(service.DeviceName(1), "JACK: qsynth:midi");
    // Two listings in all: one for the first use, one for the refresh. The calls in between were
    // answered from the kept list.
    EXPECT_EQ(ports.ListCount(), 2);
}

TEST_F(ExternalPortsTest, WithoutPortsOnlyTheBuiltInDeviceIsThere) {
    platform::FakeMidiPorts none;
    platform::ExternalPortsMidiOut alone{builtin, none};
    EXPECT_EQ(alone.DeviceCount(), 1u);
    platform::MidiOutHandle handle = nullptr;
    EXPECT_EQ(alone.Open(&handle, 1, nullptr, 0), platform::kMidiErrBadDevice);
    EXPECT_EQ(handle, nullptr);
}

TEST(ExternalPortsListing, PortsAreListedOnlyWhenTheyAreFirstNeeded) {
    // Whether there is any device is answered by the built-in one while it is there:
    // the start of the program opens device 0 without asking the system for its ports.
    struct Case {
        uint32_t builtinDevices;
        std::vector<std::string> ports;
        bool hasDevices;
        int listsForTheAnswer;
    };
    // With a built-in device the answer is yes without a listing, whatever the ports are. With
    // none, the ports must be listed to know, and an empty list then means no device at all.
    const Case cases[] = {
        {1, {"JACK: qsynth:midi"}, true, 0},
        {1, {}, true, 0},
        {0, {"JACK: qsynth:midi"}, true, 1},
        {0, {}, false, 1},
    };
    for (const Case& c : cases) {
        platform::RecordingMidiOut builtin{c.builtinDevices};
        platform::FakeMidiPorts ports{c.ports};
        platform::ExternalPortsMidiOut service{builtin, ports};
        // Constructing the service must not list the ports either.
        EXPECT_EQ(ports.ListCount(), 0) << c.builtinDevices << " " << c.ports.size();
        EXPECT_EQ(service.HasDevices(), c.hasDevices) << c.builtinDevices << " " << c.ports.size();
        EXPECT_EQ(ports.ListCount(), c.listsForTheAnswer) << c.builtinDevices << " " << c.ports.size();
        if (c.builtinDevices > 0) {
            platform::MidiOutHandle handle = nullptr;
            ASSERT_EQ(service.Open(&handle, 0, nullptr, 0), platform::kMidiOk);
            EXPECT_EQ(ports.ListCount(), 0);
            service.Close(handle);
        }
        // The full count lists them once, and the list is kept.
        EXPECT_EQ(service.DeviceCount(), c.builtinDevices + c.ports.size());
        // External ports are numbered from the count of built-in devices, so without a built-in
        // one the first port is device 0. Where there are no ports this number is past the end and
        // the name is empty.
        EXPECT_EQ(service.DeviceName(c.builtinDevices), c.ports.empty() ? "" : c.ports[0]);
        // In the rows without a built-in device this one listing was already made by HasDevices,
        // and DeviceCount reuses it.
        EXPECT_EQ(ports.ListCount(), 1);
    }
}

TEST_F(ExternalPortsTest, AnExternalPortGetsPianoVolumeWithItsProgramAndNotesAsTheyCome) {
    platform::MidiOutHandle handle = nullptr;
    ASSERT_EQ(service.Open(&handle, 2, nullptr, 0), platform::kMidiOk);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(service.SetVolume(handle, platform::kMidiFullVolume), platform::kMidiOk);
    // Messages are packed with the status in the lowest byte: 0x007F3C90 is status 0x90, key 0x3C
    // (60), velocity 0x7F (127), and leaves as the bytes 90 3C 7F.
    EXPECT_EQ(service.ShortMessage(handle, 0x007F3C90), platform::kMidiOk);
    EXPECT_EQ(service.SetVolume(handle, 0x00008000), platform::kMidiOk);
    // Program change to 10 (0x0A). The due time has no effect on a port that cannot time messages,
    // and the service must remember the program, because the next SetVolume sends it again in
    // place of the piano.
    EXPECT_EQ(service.ShortMessageAt(handle, 0x00000AC0, 99999), platform::kMidiOk);  // at once
    EXPECT_EQ(service.SetVolume(handle, platform::kMidiFullVolume), platform::kMidiOk);
    // This port cannot time messages: nothing is delayed.
    EXPECT_EQ(service.TimedDelayMs(handle), 0);
    // Its sound is made elsewhere: no timeline, nothing to cancel it with, no samples mixed in.
    EXPECT_EQ(service.Rendered(handle), nullptr);
    EXPECT_EQ(builtin.AttachedFarEnd(), nullptr);
    EXPECT_TRUE(service.IsPortPresent(handle));
    EXPECT_EQ(service.Close(handle), platform::kMidiOk);
    const std::string port = "JACK: fluidsynth:midi_00";
    EXPECT_EQ(ports.Messages(), (std::vector<platform::SentPortMessage>{
                                    {port, Bytes{0xC0, 0x00}},        // piano, at open
                                    {port, Bytes{0xC0, 0x00}},        // the program again,
                                    {port, Bytes{0xB0, 0x07, 127}},   // then full volume
                                    {port, Bytes{0x90, 60, 127}},     // the note as it came
                                    {port, Bytes{0xC0, 0x00}},
                                    {port, Bytes{0xB0, 0x07, 64}},    // half volume
                                    {port, Bytes{0xC0, 10}},          // two bytes only
                                    {port, Bytes{0xC0, 10}},          // the program now in use
                                    {port, Bytes{0xB0, 0x07, 127}}}));
    EXPECT_EQ(ports.OpenConnections(), 0);
    // Nothing of it reached the built-in device.
    EXPECT_EQ(builtin.OpenCount(), 0);
    EXPECT_TRUE(builtin.Messages().empty());
    EXPECT_TRUE(builtin.Volumes().empty());
}

TEST_F(ExternalPortsTest, APortThatTimesItsMessagesGetsEachAtItsDueTimePlusTheDelay) {
    ports.SetTimed(true);
    platform::MidiOutHandle handle = nullptr;
    ASSERT_EQ(service.Open(&handle, 2, nullptr, 0), platform::kMidiOk);
    EXPECT_EQ(service.TimedDelayMs(handle), platform::ExternalPortsMidiOut::kTimedDelayMs);
    const int64_t delayUs = platform::ExternalPortsMidiOut::kTimedDelayMs * 1000;
    // Drops the program change sent at open, so that the list below starts with the first timed
    // message.
    ports.ClearMessages();
    EXPECT_EQ(service.ShortMessageAt(handle, 0x007F3C90, 1000), platform::kMidiOk);
    // The program 0x2A (42) counts as the current one as soon as the message is handed over: the
    // SetVolume below already repeats it, though the change itself is not due until 1300 ms.
    EXPECT_EQ(service.ShortMessageAt(handle, 0x00002AC0, 1300), platform::kMidiOk);
    EXPECT_EQ(service.ShortMessage(handle, 0x007F3E90), platform::kMidiOk);  // at once
    EXPECT_EQ(service.SetVolume(handle, platform::kMidiFullVolume), platform::kMidiOk);
    const std::string port = "JACK: fluidsynth:midi_00";
    // Due times come in milliseconds and reach the port in microseconds with the delay added: 1000
    // ms becomes 1000000 plus delayUs. Entries without a third value were sent without a due time.
    EXPECT_EQ(ports.Messages(), (std::vector<platform::SentPortMessage>{
                                    {port, Bytes{0x90, 60, 127}, 1000 * 1000 + delayUs},
                                    {port, Bytes{0xC0, 42}, 1300 * 1000 + delayUs},
                                    {port, Bytes{0x90, 62, 127}},
                                    {port, Bytes{0xC0, 42}},  // the program it was last given
                                    {port, Bytes{0xB0, 0x07, 127}}}));
    EXPECT_EQ(service.Close(handle), platform::kMidiOk);
}

TEST_F(ExternalPortsTest, TheBuiltInDeviceGetsExactlyWhatItGotBefore) {
    platform::MidiOutHandle handle = nullptr;
    ASSERT_EQ(service.Open(&handle, 0, nullptr, 0), platform::kMidiOk);
    // The caller holds the built-in device's own handle, not a wrapper around it.
    EXPECT_EQ(handle, builtin.OpenHandle());
    service.SetVolume(handle, platform::kMidiFullVolume);
    service.ShortMessage(handle, 0x007F3C90);
    service.ShortMessageAt(handle, 0x007F3E90, 1234);  // timed, as the scheduler sends notes
    const auto tap = std::make_shared<platform::FarEndTap>();
    ASSERT_NE(service.Rendered(handle), nullptr);
    EXPECT_TRUE(service.Rendered(handle)->AttachFarEnd(handle, tap));
    EXPECT_EQ(builtin.AttachedFarEnd(), tap);
    EXPECT_TRUE(service.IsPortPresent(handle));
    service.Close(handle);
    ASSERT_EQ(builtin.Messages().size(), 2u);
    EXPECT_EQ(builtin.Messages()[0].message, 0x007F3C90u);
    EXPECT_FALSE(builtin.Messages()[0].timed);
    EXPECT_EQ(builtin.Messages()[1].message, 0x007F3E90u);
    EXPECT_TRUE(builtin.Messages()[1].timed);
    // The due time arrives unchanged: the delay for timed external ports is not added here.
    EXPECT_EQ(builtin.Messages()[1].dueMs, 1234);
    // One volume call stays one volume call, with its full 32-bit value; no program change or
    // controller message is made from it, as the message count above also shows.
    ASSERT_EQ(builtin.Volumes().size(), 1u);
    EXPECT_EQ(builtin.Volumes()[0].volume, platform::kMidiFullVolume);
    EXPECT_EQ(builtin.CloseCount(), 1);
    EXPECT_TRUE(ports.Messages().empty());
}

TEST_F(ExternalPortsTest, APortThatRefusesTheConnectionSaysWhy) {
    ports.FailOpen("JACK: fluidsynth:midi_00", "connection refused");
    platform::MidiOutHandle handle = nullptr;
    // The result code only says that opening failed; the port's own reason is kept by the service
    // and comes out through ErrorText, cut to at most 127 characters.
    const platform::MidiResult result = service.Open(&handle, 2, nullptr, 0);
    EXPECT_EQ(result, platform::kMidiErrPortOpen);
    EXPECT_EQ(handle, nullptr);
    const std::string text = service.ErrorText(result);
    EXPECT_NE(text.find("connection refused"), std::string::npos) << text;
    EXPECT_LE(text.size(), 127u);
    // The piano program that normally goes out at open must not be sent when the connection was
    // refused.
    EXPECT_TRUE(ports.Messages().empty());
}

// A kMidiOk from a send is no proof that the port still exists. IsPortPresent is what reveals the
// loss, and the handle stays valid for sending and must still be closed.
TEST_F(ExternalPortsTest, AVanishedPortIsNoLongerPresentThoughSendsStillSucceed) {
    platform::MidiOutHandle handle = nullptr;
    ASSERT_EQ(service.Open(&handle, 1, nullptr, 0), platform::kMidiOk);
    ports.Remove("ALSA: Digital Piano:Digital Piano MIDI 1 20:0");
    EXPECT_FALSE(service.IsPortPresent(handle));
    EXPECT_EQ(service.ShortMessage(handle, 0x007F3C90), platform::kMidiOk);
    EXPECT_EQ(service.Close(handle), platform::kMidiOk);
}

}  // namespace
