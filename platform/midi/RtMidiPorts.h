// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The system's MIDI output ports through RtMidi: the ALSA sequencer's and a
// running JACK server's. A machine without a sequencer (no /dev/snd/seq) or
// without a JACK server has none of that kind: nothing is printed, nothing waits.
#include <string>

#include "platform/midi/MidiPorts.h"

namespace platform {

class RtMidiPortLister final : public MidiPortLister {
  public:
    // `clientName`: how the program appears to the sequencer and the JACK server.
    explicit RtMidiPortLister(std::string clientName = "MIDI output");
    std::vector<std::string> ListPorts() override;
    std::unique_ptr<MidiPortConnection> Open(const std::string& name, std::string* error) override;

  private:
    std::string clientName_;
};

}  // namespace platform
