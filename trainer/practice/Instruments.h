// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The instruments the built-in synthesizer (or an external port) can play the
// exercises with: General MIDI programs that suit singing practice, by their
// Chinese names. Piano, program 0, is the default.
#include <array>

namespace lirvane {

struct Instrument {
    const char* name;  // UTF-8
    int program;       // General MIDI program number, 0..127
};

inline constexpr std::array<Instrument, 10> kInstruments{{
    {"钢琴", 0},
    {"电钢琴", 4},
    {"风琴", 19},
    {"长笛", 73},
    {"单簧管", 71},
    {"双簧管", 68},
    {"小提琴", 40},
    {"大提琴", 42},
    {"弦乐合奏", 48},
    {"人声“啊”", 52},
}};

inline constexpr int kPianoProgram = 0;

// Program change on channel 1, packed as a short message.
inline constexpr unsigned ProgramChangeMessage(int program) {
    return 0xC0u | (static_cast<unsigned>(program & 0x7F) << 8);
}

}  // namespace lirvane
