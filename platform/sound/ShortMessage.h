// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Decoding of packed short messages (status byte lowest, then the data bytes).
#include <cstdint>
#include <optional>

namespace platform {

// General MIDI's percussion channel (channel 10, counted from 0).
inline constexpr int kDrumChannel = 9;

enum class ChannelMessageKind {
    NoteOff,
    NoteOn,  // velocity > 0; a note-on with velocity 0 decodes as NoteOff
    KeyPressure,
    Controller,
    ProgramChange,
    ChannelPressure,
    PitchBend,  // value 0..16383, 8192 centre
};

struct ChannelMessage {
    ChannelMessageKind kind = ChannelMessageKind::NoteOn;
    int channel = 0;  // 0..15
    int data1 = 0;    // key, controller or program
    int data2 = 0;    // velocity, pressure, controller value, or the bend value
};

// The channel message in message, or nothing when it is not a valid one: no
// status byte, a data byte above 127, a set top byte, or a system message.
std::optional<ChannelMessage> DecodeShortMessage(uint32_t message);

}  // namespace platform
