// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An output to one JACK MIDI port through a JACK client of our own, which writes each
// message into the cycle that holds its time, at its frame: on the server's frame clock a
// message lands within a frame of where it was asked for, whatever the period. Nothing is
// written before the connection to the port has taken effect in the server's graph, so
// what is sent right after opening is held, not lost.
#include <memory>
#include <string>

#include "platform/midi/MidiPorts.h"

namespace platform {

// Connects `clientName`'s output "out" to the JACK port `portName` ("client:port");
// null, with the reason in *error, when that cannot be done.
std::unique_ptr<MidiPortConnection> OpenJackMidiConnection(const std::string& clientName,
                                                           const std::string& portName,
                                                           std::string* error);

}  // namespace platform
