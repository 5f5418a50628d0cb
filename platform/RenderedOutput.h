// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What only a port whose sound the program renders itself can do: say when its notes
// start, hand over what it rendered (for removing it from the microphone), and mix samples
// into its own stream. Callers ask the MIDI service for it (MidiOutService::Rendered); an
// external port has none.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/FarEndTap.h"
#include "platform/NoteOnsets.h"

namespace platform {

struct MidiOutPort;
using MidiOutHandle = MidiOutPort*;

class RenderedOutput {
  public:
    virtual ~RenderedOutput() = default;
    // Where the open port logs the start of each timed note-on (its timeline); null when
    // it keeps none.
    virtual std::shared_ptr<const NoteOnsetLog> NoteOnsets(MidiOutHandle handle) = 0;
    // Hands every period the open port renders from now on to `tap` (null: to nobody).
    // False when the handle is not an open port of this output.
    virtual bool AttachFarEnd(MidiOutHandle handle, std::shared_ptr<FarEndTap> tap) = 0;
    // Plays mono samples (at the port's output rate, 44100 Hz) mixed into the open port's own
    // sound, from its next period on: what delay calibration plays, so that it measures the
    // very stream the notes sound in. False when it cannot (another rate, the port gone); the
    // caller plays them elsewhere.
    virtual bool PlaySamples(MidiOutHandle handle, std::shared_ptr<const std::vector<float>> mono) = 0;
    // When the port began the samples last given to PlaySamples (ClockUs, by the port's own
    // timeline, as its notes' starts; asked again later, the answer may be refined); 0 while
    // it has not.
    virtual int64_t SamplesStartedUs(MidiOutHandle handle) = 0;
};

}  // namespace platform
