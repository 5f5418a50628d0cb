// SPDX-License-Identifier: GPL-3.0-or-later
// Writing an event list as Standard MIDI File bytes.
#include "trainer/midi/MidiFile.h"

#include <cmath>

#include "trainer/playback/EventList.h"

namespace {

// clang-format off
constexpr uint8_t kHeader[] = {
    'M', 'T', 'h', 'd', 0x00, 0x00, 0x00, 0x06,  // header chunk, length 6
    0x00, 0x00,                                  // format 0
    0x00, 0x01,                                  // one track
    0x03, 0xC0,                                  // 960 ticks per quarter note
    'M', 'T', 'r', 'k'};
// clang-format on

constexpr uint8_t kNoteOnChannel1 = 0x90;

// Only data bytes are written, as the status byte stands once at the track's start. Key 60 gives
// 3C 7F; keys 0, -1 and 128 give 01 00, whose velocity 0 means note-off.
void AppendPair(std::vector<uint8_t>& out, int32_t key) {
    if (key > 0 && key <= 127) {
        out.push_back(static_cast<uint8_t>(key));
        out.push_back(0x7F);
    } else {
        out.push_back(0x01);
        out.push_back(0x00);
    }
}

}  // namespace

void AppendVariableLength(std::vector<uint8_t>& out, uint32_t value) {
    // Five groups of seven bits hold any 32-bit value. They are gathered lowest first and written
    // in reverse: 200 gives 48 and 01, written as 81 48. Zero still yields one byte.
    uint8_t groups[5];
    int n = 0;
    do {
        groups[n++] = static_cast<uint8_t>(value & 0x7F);
        value >>= 7;
    } while (value != 0);
    while (n > 1) out.push_back(static_cast<uint8_t>(groups[--n] | 0x80));
    out.push_back(groups[0]);
}

uint32_t MillisecondsToTicks(int64_t gapMs) {
    if (gapMs <= 0) return 0;
    const double ticks = std::trunc(static_cast<double>(gapMs) * 1.92);
    // Converting a double beyond the range would be undefined, so large gaps stop at the maximum.
    // A gap of 500 ms gives 960 ticks.
    return ticks >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(ticks);
}

std::vector<uint8_t> BuildMidiFileBytes(const EventList& events) {
    std::vector<uint8_t> track;
    track.reserve(static_cast<size_t>(events.count) * 4 + 8);
    if (events.count > 0) {
        track.push_back(0x00);
        track.push_back(kNoteOnChannel1);
        AppendPair(track, events.items[0].key);
        for (int32_t j = 1; j < events.count; ++j) {
            // Widened before subtracting, so that times far apart cannot overflow 32 bits.
            const int64_t gap =
                static_cast<int64_t>(events.items[j].time) - events.items[j - 1].time;
            AppendVariableLength(track, MillisecondsToTicks(gap));
            AppendPair(track, events.items[j].key);
        }
    }
    // Delta time 0, then the end-of-track event; these four bytes count towards the track length.
    for (uint8_t b : {0x00, 0xFF, 0x2F, 0x00}) track.push_back(b);

    std::vector<uint8_t> file(std::begin(kHeader), std::end(kHeader));
    const auto length = static_cast<uint32_t>(track.size());
    // The length goes in high byte first, and is known only now that the track is built: one event
    // makes 8 bytes, written 00 00 00 08.
    for (int shift = 24; shift >= 0; shift -= 8) {
        file.push_back(static_cast<uint8_t>(length >> shift));
    }
    file.insert(file.end(), track.begin(), track.end());
    return file;
}
