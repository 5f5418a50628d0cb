// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// MIDI output service: the device list, opening a port with a completion
// callback, short messages, volume, error texts, header release and closing.
// Device 0 is the built-in synthesizer; tests install a recording fake.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/RenderedOutput.h"

namespace platform {

// MidiOutHandle (RenderedOutput.h): an opaque port owned by the service, null while closed.

using MidiResult = uint32_t;
inline constexpr MidiResult kMidiOk = 0;
// Error codes of our own; ErrorText explains each.
inline constexpr MidiResult kMidiErrBadDevice = 2;     // no such device number
inline constexpr MidiResult kMidiErrInvalidHandle = 5; // handle not open
inline constexpr MidiResult kMidiErrNoSoundfont = 100; // no General MIDI soundfont installed
inline constexpr MidiResult kMidiErrNoAudio = 101;     // no sound output could be opened
inline constexpr MidiResult kMidiErrPortGone = 102;    // the port went away while open
inline constexpr MidiResult kMidiErrSynth = 103;       // the synthesizer could not be created
inline constexpr MidiResult kMidiErrPortOpen = 104;    // an external port refused the connection

// Completion notices given to the callback.
inline constexpr uint32_t kMidiNoticeOpen = 0x3C7;
inline constexpr uint32_t kMidiNoticeClose = 0x3C8;
inline constexpr uint32_t kMidiNoticeDone = 0x3C9;

// Our equivalent of a prepared long-message buffer header.
struct MidiHeader {
    char* data = nullptr;
    uint32_t length = 0;
    uint32_t flags = 0;
};

using MidiOutCallback = void (*)(MidiOutHandle port, uint32_t notice, uintptr_t instance,
                                 uintptr_t param1, uintptr_t param2);

// Volume word: low 16 bits left (or both), high 16 bits right. 0x0000FFFF is full on our ports.
inline constexpr uint32_t kMidiFullVolume = 0x0000FFFF;

class MidiOutService {
public:
    virtual ~MidiOutService() = default;
    virtual uint32_t DeviceCount() = 0;
    // Whether there is any device at all; a service whose full count is dear to learn
    // (listing the system's ports) answers it from the cheap part first.
    virtual bool HasDevices() { return DeviceCount() > 0; }
    virtual std::string DeviceName(uint32_t device) = 0;
    virtual MidiResult Open(MidiOutHandle* handle, uint32_t device, MidiOutCallback callback,
                            uintptr_t instance) = 0;
    virtual MidiResult ShortMessage(MidiOutHandle handle, uint32_t message) = 0;
    // The same message, to sound at dueMs on the program clock (ClockMs) plus the
    // port's fixed delay. A port that cannot time its messages sends at once.
    virtual MidiResult ShortMessageAt(MidiOutHandle handle, uint32_t message, int32_t dueMs) {
        (void)dueMs;
        return ShortMessage(handle, message);
    }
    // What only a port whose sound the program renders can do (its timeline, the far-end
    // tap, mixing samples into its stream); null for any other port, e.g. an external one.
    virtual RenderedOutput* Rendered(MidiOutHandle handle) {
        (void)handle;
        return nullptr;
    }
    virtual MidiResult SetVolume(MidiOutHandle handle, uint32_t volume) = 0;
    virtual MidiResult UnprepareHeader(MidiOutHandle handle, MidiHeader* header, uint32_t size) = 0;
    virtual MidiResult Close(MidiOutHandle handle) = 0;
    // Text for a result code, at most 127 characters; empty when the code is unknown.
    virtual std::string ErrorText(MidiResult code) = 0;
    // Lists the devices anew (ports come and go); the numbering may change.
    virtual void RefreshDevices() {}
    // Whether the port behind an open handle is still there. A port whose other
    // end has gone may take messages without failing, so callers ask this.
    virtual bool IsPortPresent(MidiOutHandle) { return true; }
};

// Installs the process-wide service; nullptr restores the default, which has no devices.
void InstallMidiOut(MidiOutService* service);
MidiOutService& MidiOut();

// Copies the text for code into buffer (size bytes, NUL-terminated, truncated to fit).
void MidiOutErrorText(MidiResult code, char* buffer, size_t size);

}  // namespace platform
