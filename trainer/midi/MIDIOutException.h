// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The MIDI output device's failures.
#include <exception>

#include "platform/MidiOut.h"

namespace midi {

// A failed MIDI output call, carrying the port's own text for the result code.
class CMIDIOutException : public std::exception {
  public:
    static constexpr int TextSize = 128;

    explicit CMIDIOutException(platform::MidiResult result) noexcept;
    // A failure that has no result code of the port; text is cut to fit.
    explicit CMIDIOutException(const char* text) noexcept;

    const char* what() const noexcept override { return m_text; }

  private:
    char m_text[TextSize] = {};
};

// The device's signalling event could not be created.
class CMIDIOutEventFailure : public std::exception {
  public:
    const char* what() const noexcept override;
};

}  // namespace midi
