// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/sound/ShortMessage.h"

namespace platform {

// Unpacks a 32-bit message into status and two data bytes, rejects what is not a channel message,
// then takes the kind from the status byte's high half and the channel from its low half.
// 0x00643C91 gives a NoteOn on channel 1, key 60, velocity 100.
std::optional<ChannelMessage> DecodeShortMessage(uint32_t message) {
    const int status = static_cast<int>(message & 0xFF);
    const int data1 = static_cast<int>((message >> 8) & 0xFF);
    const int data2 = static_cast<int>((message >> 16) & 0xFF);
    if ((message >> 24) != 0 || status < 0x80 || status >= 0xF0) return std::nullopt;

    ChannelMessage m;
    m.channel = status & 0x0F;
    m.data1 = data1;
    m.data2 = data2;
    bool twoDataBytes = true;
    switch (status & 0xF0) {
        case 0x80:
            m.kind = ChannelMessageKind::NoteOff;
            break;
        case 0x90:
            m.kind = data2 == 0 ? ChannelMessageKind::NoteOff : ChannelMessageKind::NoteOn;
            break;
        case 0xA0:
            m.kind = ChannelMessageKind::KeyPressure;
            break;
        case 0xB0:
            m.kind = ChannelMessageKind::Controller;
            break;
        case 0xC0:
            m.kind = ChannelMessageKind::ProgramChange;
            twoDataBytes = false;
            break;
        case 0xD0:
            m.kind = ChannelMessageKind::ChannelPressure;
            twoDataBytes = false;
            break;
        default:
            m.kind = ChannelMessageKind::PitchBend;
            break;
    }
    // The second byte is checked only for kinds that use it; for the others any value is accepted
    // and cleared.
    if (data1 > 127 || (twoDataBytes && data2 > 127)) return std::nullopt;
    if (!twoDataBytes) m.data2 = 0;
    if (m.kind == ChannelMessageKind::PitchBend) {
        // The first byte holds the low seven bits: 0 and 64 give 64 * 128 = 8192, the centre.
        m.data2 = data1 | (data2 << 7);
        m.data1 = 0;
    }
    return m;
}

}  // namespace platform
