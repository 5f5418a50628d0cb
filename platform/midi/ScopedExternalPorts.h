// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Puts the system's external MIDI ports (RtMidi) behind the MIDI output service
// installed now (the built-in synthesizer as device 0) for the lifetime of a
// scope, and restores that service afterwards.
#include <string>
#include <utility>

#include "platform/MidiOut.h"
#include "platform/midi/ExternalPortsMidiOut.h"
#include "platform/midi/RtMidiPorts.h"

namespace platform {

class ScopedExternalPorts final {
  public:
    // `clientName`: how the program appears to the sequencer and the JACK server.
    explicit ScopedExternalPorts(std::string clientName)
        : previous_{MidiOut()}, lister_{std::move(clientName)}, service_{previous_, lister_} {
        InstallMidiOut(&service_);
    }
    ~ScopedExternalPorts() { InstallMidiOut(&previous_); }
    ScopedExternalPorts(const ScopedExternalPorts&) = delete;
    ScopedExternalPorts& operator=(const ScopedExternalPorts&) = delete;

  private:
    MidiOutService& previous_;
    RtMidiPortLister lister_;
    ExternalPortsMidiOut service_;
};

}  // namespace platform
