// SPDX-License-Identifier: GPL-3.0-or-later
// The instrument of the settings, sent as a program change on channel 1 when a
// device opens: on device 0 only when it is not piano; on an external port after
// the port's own piano. Time, dialogs and ports are fakes.
#include <gtest/gtest.h>

#include "platform/fake/FakeMidiPorts.h"
#include "platform/midi/ExternalPortsMidiOut.h"
#include "tests/trainer/TrainerFixture.h"
#include "trainer/practice/Instruments.h"

namespace {

using Bytes = std::vector<unsigned char>;

const std::string kSynth = "JACK: fluidsynth:midi_00";

class TrainerInstrumentTest : public TrainerTest {
  protected:
    void TearDown() override { dlg.reset(); }

    std::vector<uint32_t> BuiltinMessages() {
        std::vector<uint32_t> messages;
        for (const auto& m : midi.Messages()) messages.push_back(m.message);
        return messages;
    }
    std::vector<Bytes> PortMessages() {
        std::vector<Bytes> messages;
        for (const auto& m : ports.Messages()) messages.push_back(m.bytes);
        return messages;
    }

    platform::FakeMidiPorts ports{{kSynth}};
    platform::ExternalPortsMidiOut service{midi, ports};
    platform::ScopedMidiOut scopedService{service};
};

struct OpenCase {
    const char* name;
    int program;
    std::string port;                   // empty: the built-in synthesizer
    std::vector<uint32_t> builtin;      // what device 0 got at start
    std::vector<Bytes> external;        // what the port got at start
};

class InstrumentAtOpenTest : public TrainerInstrumentTest,
                             public ::testing::WithParamInterface<OpenCase> {};

TEST_P(InstrumentAtOpenTest, IsSentWhenTheDeviceOpens) {
    const OpenCase& c = GetParam();
    dlg->SetInstrument(c.program);
    dlg->SetOutputPortChoice(c.port);
    Start(false);
    EXPECT_EQ(BuiltinMessages(), c.builtin);
    EXPECT_EQ(PortMessages(), c.external);
}

INSTANTIATE_TEST_SUITE_P(
    Instruments, InstrumentAtOpenTest,
    ::testing::Values(
        OpenCase{"PianoOnTheBuiltInSendsNothing", 0, "", {}, {}},
        OpenCase{"FluteOnTheBuiltIn", 73, "", {0x49C0u}, {}},
        OpenCase{"ChoirOnTheBuiltIn", 52, "", {0x34C0u}, {}},
        // The port's piano, then the program again with the volume, then the choice.
        OpenCase{"PianoOnAPort", 0, kSynth, {}, {Bytes{0xC0, 0}, Bytes{0xC0, 0}, Bytes{0xB0, 7, 127}}},
        OpenCase{"FluteOnAPort",
                 73,
                 kSynth,
                 {},
                 {Bytes{0xC0, 0}, Bytes{0xC0, 0}, Bytes{0xB0, 7, 127}, Bytes{0xC0, 73}}}),
    [](const ::testing::TestParamInfo<OpenCase>& info) { return std::string(info.param.name); });

TEST_F(TrainerInstrumentTest, AChoiceIsSentAtOnceAndTheReferenceToneUsesIt) {
    Start();
    dlg->SelectInstrument(73);
    dlg->SelectInstrument(73);  // the same again sends nothing
    dlg->OnPractice();          // the reference tone
    dlg->SelectInstrument(0);   // back to piano is said too
    const std::vector<uint32_t> sent = BuiltinMessages();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0], 0x49C0u);
    EXPECT_EQ(sent[1] & 0xFFu, 0x90u);
    EXPECT_EQ(sent[2], 0x00C0u);
    EXPECT_EQ(dlg->Instrument(), 0);
}

TEST_F(TrainerInstrumentTest, EachPlayingOnAPortStartsWithItsProgramAndVolumeAgain) {
    // Should the messages sent at open have been lost on the way, each playing mends it.
    dlg->SetInstrument(73);
    dlg->SetOutputPortChoice(kSynth);
    Start();
    for (int playing = 0; playing < 2; ++playing) {
        ports.ClearMessages();
        dlg->OnPlayAll();
        RunFor(200);
        const std::vector<Bytes> sent = PortMessages();
        ASSERT_GE(sent.size(), 3u) << "playing " << playing;
        EXPECT_EQ(sent[0], (Bytes{0xC0, 73})) << "playing " << playing;
        EXPECT_EQ(sent[1], (Bytes{0xB0, 7, 127})) << "playing " << playing;
        EXPECT_EQ(sent[2][0], 0x90) << "playing " << playing;
        dlg->OnPause();
    }
}

TEST_F(TrainerInstrumentTest, ThePortInUseKeepsTheInstrumentWhenTheBuiltInTakesOver) {
    dlg->SetInstrument(40);
    dlg->SetOutputPortChoice(kSynth);
    Start();
    ports.Remove(kSynth);
    dlg->OnPlayAll();  // the port is gone: the built-in synthesizer opens, with the violin
    EXPECT_EQ(BuiltinMessages(), (std::vector<uint32_t>{0x28C0u}));
}

TEST(Instruments, ListHasPianoFirstAndValidPrograms) {
    ASSERT_FALSE(lirvane::kInstruments.empty());
    EXPECT_STREQ(lirvane::kInstruments[0].name, "钢琴");
    EXPECT_EQ(lirvane::kInstruments[0].program, lirvane::kPianoProgram);
    for (const lirvane::Instrument& i : lirvane::kInstruments) {
        EXPECT_GE(i.program, 0) << i.name;
        EXPECT_LE(i.program, 127) << i.name;
    }
    EXPECT_EQ(lirvane::ProgramChangeMessage(73), 0x49C0u);
}

}  // namespace
