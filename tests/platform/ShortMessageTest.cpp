// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <ostream>

#include "platform/sound/ShortMessage.h"

namespace {

using platform::ChannelMessageKind;
using platform::DecodeShortMessage;

// Feeds MIDI messages packed into 32 bits to DecodeShortMessage and compares the decoded kind,
// channel and data values. The lowest byte is the status, with the kind in its upper four bits and
// the channel in its lower four; the two data bytes follow above it. A second table holds messages
// that must give no value at all.
struct DecodeCase {
    const char* name;
    uint32_t message;
    ChannelMessageKind kind;
    int channel, data1, data2;
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class DecodeShortMessageTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeShortMessageTest, DecodesChannelMessages) {
    const DecodeCase& c = GetParam();
    auto m = DecodeShortMessage(c.message);
    // Fatal, because the lines below read through the optional.
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->kind, c.kind);
    EXPECT_EQ(m->channel, c.channel);
    EXPECT_EQ(m->data1, c.data1);
    EXPECT_EQ(m->data2, c.data2);
}

// 0x007F3C90 splits into status 0x90 (note on, channel 0), key 0x3C = 60 and velocity 0x7F = 127.
// Pitch bend joins both data bytes into 14 bits, low byte first, and returns them in data2 with
// data1 at 0: 0x40 << 7 is 8192, and two bytes of 0x7F give 16383.
INSTANTIATE_TEST_SUITE_P(
    Messages, DecodeShortMessageTest,
    ::testing::Values(
        DecodeCase{"NoteOnKey60", 0x007F3C90u, ChannelMessageKind::NoteOn, 0, 60, 127},
        DecodeCase{"NoteOnVelocity0IsNoteOff", 0x00003C90u, ChannelMessageKind::NoteOff, 0, 60, 0},
        DecodeCase{"NoteOff", 0x00403C85u, ChannelMessageKind::NoteOff, 5, 60, 64},
        DecodeCase{"KeyPressure", 0x00103CA0u, ChannelMessageKind::KeyPressure, 0, 60, 16},
        DecodeCase{"Controller", 0x00640BB1u, ChannelMessageKind::Controller, 1, 11, 100},
        DecodeCase{"ProgramChangeIgnoresSecondByte", 0x007F13CFu, ChannelMessageKind::ProgramChange,
                   15, 19, 0},
        DecodeCase{"ChannelPressure", 0x000050D2u, ChannelMessageKind::ChannelPressure, 2, 80, 0},
        DecodeCase{"PitchBendCentre", 0x004000E0u, ChannelMessageKind::PitchBend, 0, 0, 8192},
        DecodeCase{"PitchBendTop", 0x007F7FE3u, ChannelMessageKind::PitchBend, 3, 0, 16383}),
    [](const auto& info) { return std::string(info.param.name); });

class InvalidShortMessageTest : public ::testing::TestWithParam<uint32_t> {};

TEST_P(InvalidShortMessageTest, IsNotPlayed) {
    EXPECT_FALSE(DecodeShortMessage(GetParam()).has_value());
}

// Data bytes carry seven bits, so 128 and above are refused, not masked. Several entries differ
// from a valid note on in a single byte, which ties the refusal to that byte.
INSTANTIATE_TEST_SUITE_P(Messages, InvalidShortMessageTest,
                         ::testing::Values(0x007F8090u,    // key 128
                                           0x007FFF90u,    // key 255
                                           0x00FF3C90u,    // velocity 255
                                           0x017F3C90u,    // top byte set
                                           0x007F3C10u,    // no status byte
                                           0x00000000u,    // nothing
                                           0x000000F8u,    // system real-time
                                           0x000080C0u));  // program 128

}  // namespace
