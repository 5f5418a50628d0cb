// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// External MIDI output ports (a digital piano on USB, a synthesizer program):
// the list of ports by name and an open connection to one. The real lister
// speaks to the ALSA sequencer and JACK; tests use a scripted one.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class MidiPortConnection {
  public:
    virtual ~MidiPortConnection() = default;
    // Sends one message as it comes (the port keeps its own timing). False, with
    // the reason in *error, when the port refused it.
    virtual bool Send(const unsigned char* bytes, std::size_t size, std::string* error) = 0;
    // Sends the message to arrive at `atUs` on the program clock (ClockUs), never before a
    // message handed over earlier. A connection that cannot time its messages sends at once.
    virtual bool SendAt(const unsigned char* bytes, std::size_t size, int64_t atUs,
                        std::string* error) {
        (void)atUs;
        return Send(bytes, size, error);
    }
    // Whether SendAt places messages at their time.
    virtual bool Timed() const { return false; }
    // Whether the port is still among the system's ports. Sends to a port whose
    // other end has gone do not fail, so this is how a vanished port is noticed.
    virtual bool StillListed() = 0;
};

class MidiPortLister {
  public:
    virtual ~MidiPortLister() = default;
    // The output ports now present, by display name.
    virtual std::vector<std::string> ListPorts() = 0;
    // Connects to the port of that display name; null, with the reason in *error, on failure.
    virtual std::unique_ptr<MidiPortConnection> Open(const std::string& name,
                                                     std::string* error) = 0;
};

// A port's name without the ALSA client:port numbers at its end ("Piano 20:0" →
// "Piano"), which change each time a device is plugged in again.
std::string PortNameWithoutNumbers(const std::string& name);

// The index in `ports` of the port saved as `saved` (compared without numbers), or -1.
int FindPortByName(const std::vector<std::string>& ports, const std::string& saved);

// The bytes of a packed short message (status in the low byte): as many as its status needs.
std::size_t ShortMessageLength(unsigned status);

}  // namespace platform
