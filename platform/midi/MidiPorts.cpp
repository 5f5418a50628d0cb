// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/midi/MidiPorts.h"

#include <cctype>

namespace platform {

// Matches port names whose trailing number pair may have changed, and gives the byte count of a
// short message. The search strips both the saved and the listed names through one function, so a
// saved "Piano 20:0" finds "Piano 24:0".
std::string PortNameWithoutNumbers(const std::string& name) {
    // Trailing " <digits>:<digits>", as ALSA's client:port numbers are shown.
    std::size_t end = name.size();
    while (end > 0 && std::isspace(static_cast<unsigned char>(name[end - 1]))) --end;
    std::size_t i = end;
    const auto digitsBefore = [&](std::size_t pos) {
        std::size_t start = pos;
        while (start > 0 && std::isdigit(static_cast<unsigned char>(name[start - 1]))) --start;
        return start;
    };
    // Scans from the right. In "Piano 20:0" the last digits start at 9 after the colon at 8, and
    // the first digits at 6 after the space at 5, leaving "Piano".
    const std::size_t portStart = digitsBefore(i);
    if (portStart == i || portStart == 0 || name[portStart - 1] != ':') return name.substr(0, end);
    const std::size_t clientStart = digitsBefore(portStart - 1);
    if (clientStart == portStart - 1 || clientStart == 0 || name[clientStart - 1] != ' ') {
        return name.substr(0, end);
    }
    std::size_t cut = clientStart - 1;
    while (cut > 0 && std::isspace(static_cast<unsigned char>(name[cut - 1]))) --cut;
    return name.substr(0, cut);
}

int FindPortByName(const std::vector<std::string>& ports, const std::string& saved) {
    const std::string wanted = PortNameWithoutNumbers(saved);
    // A blank saved name must not match a blank listed one.
    if (wanted.empty()) return -1;
    for (std::size_t i = 0; i < ports.size(); ++i) {
        if (PortNameWithoutNumbers(ports[i]) == wanted) return static_cast<int>(i);
    }
    return -1;
}

std::size_t ShortMessageLength(unsigned status) {
    switch (status & 0xF0u) {
        case 0xC0:  // program change
        case 0xD0:  // channel pressure
            return 2;
        case 0x80: case 0x90: case 0xA0: case 0xB0: case 0xE0:
            return 3;
        default:
            break;
    }
    // System messages carry no channel, so the whole status byte decides.
    switch (status) {
        case 0xF1: case 0xF3: return 2;
        case 0xF2: return 3;
        default: return 1;  // real-time and other one-byte system messages
    }
}

}  // namespace platform
