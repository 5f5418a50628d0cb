// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The system's MIDI output ports through RtMidi: the ALSA sequencer's and a
// running JACK server's. A machine without a sequencer (no /dev/snd/seq) or
// without a JACK server has none of that kind: nothing is printed, nothing waits.
#include "platform/midi/MidiPorts.h"

namespace platform {

class RtMidiPortLister final : public MidiPortLister {
  public:
    RtMidiPortLister();
    std::vector<std::string> ListPorts() override;
    std::unique_ptr<MidiPortConnection> Open(const std::string& name, std::string* error) override;
};

}  // namespace platform
