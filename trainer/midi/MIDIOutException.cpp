// SPDX-License-Identifier: GPL-3.0-or-later
#include "trainer/midi/MIDIOutException.h"

#include <cstring>

namespace midi {

CMIDIOutException::CMIDIOutException(platform::MidiResult result) noexcept {
    // The port's text may be longer than the buffer; MidiOutErrorText cuts it.
    try {
        platform::MidiOutErrorText(result, m_text, sizeof m_text);
    } catch (...) {
        m_text[0] = '\0';
    }
}

CMIDIOutException::CMIDIOutException(const char* text) noexcept {
    if (!text) return;
    std::strncpy(m_text, text, sizeof m_text - 1);
    m_text[sizeof m_text - 1] = '\0';
}

const char* CMIDIOutEventFailure::what() const noexcept {
    return "Unable to create a signalling event for CMIDIOutDevice object.";
}

}  // namespace midi
