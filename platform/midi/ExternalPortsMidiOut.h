// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The MIDI output service with external ports: the devices of an inner service
// (the built-in synthesizer as device 0) followed by every port of a lister.
// Timed messages reach an external port their due time plus a fixed delay later, where
// the port's connection can time them; others go as they come. A port has no output
// volume of its own, so volume becomes channel 1's volume controller (7), and a
// program change to piano is sent when a port opens, so it sounds as device 0 does.
// Each volume setting (a playing starts with one) sends channel 1's program again
// before it: should the first messages after opening have been lost on their way,
// the playing still sounds as it should. Nothing new ever reaches the inner service's
// devices.
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/MidiOut.h"
#include "platform/midi/MidiPorts.h"

namespace platform {

class ExternalPortsMidiOut final : public MidiOutService {
  public:
    // The fixed delay of timed messages, as the built-in synthesizer's: it covers the latest
    // a playback tick hands over a due note (10 ms and its jitter) plus a JACK period.
    static constexpr int32_t kTimedDelayMs = 30;

    // Lists the lister's ports once, when they are first asked for (listing them opens
    // the sequencer and asks the JACK server); RefreshDevices lists them again.
    ExternalPortsMidiOut(MidiOutService& inner, MidiPortLister& lister,
                         int32_t timedDelayMs = kTimedDelayMs);
    ~ExternalPortsMidiOut() override;

    uint32_t DeviceCount() override;
    // With a device of the inner service, without listing the ports.
    bool HasDevices() override;
    std::string DeviceName(uint32_t device) override;
    MidiResult Open(MidiOutHandle* handle, uint32_t device, MidiOutCallback callback,
                    uintptr_t instance) override;
    MidiResult ShortMessage(MidiOutHandle handle, uint32_t message) override;
    // Device 0 times its notes as before; an external port whose connection can time its
    // messages gets the message at dueMs plus the delay, any other at once.
    MidiResult ShortMessageAt(MidiOutHandle handle, uint32_t message, int32_t dueMs) override;
    // Device 0's own; an external port's sound is made elsewhere: none.
    RenderedOutput* Rendered(MidiOutHandle handle) override;
    MidiResult SetVolume(MidiOutHandle handle, uint32_t volume) override;
    MidiResult UnprepareHeader(MidiOutHandle handle, MidiHeader* header, uint32_t size) override;
    MidiResult Close(MidiOutHandle handle) override;
    std::string ErrorText(MidiResult code) override;
    void RefreshDevices() override;
    bool IsPortPresent(MidiOutHandle handle) override;

    // How long after its due time a timed message reaches the port (0: not ours, or at once).
    int32_t TimedDelayMs(MidiOutHandle handle);

    // Channel 1's volume controller value for a volume word (its left, low 16 bits).
    static int ControllerVolume(uint32_t volume);

  private:
    struct Port;
    Port* Find(MidiOutHandle handle);
    // Lists the ports unless they were listed; call it without mutex_ held.
    void ListOnce();

    MidiOutService& inner_;
    MidiPortLister& lister_;
    std::mutex mutex_;  // guards ports_, names_, listed_ and reason_
    std::vector<std::string> names_;
    bool listed_ = false;
    std::set<Port*> ports_;
    std::string reason_;  // why the last external open or send failed
    int32_t timedDelayMs_;
};

}  // namespace platform
