// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A MIDI service that passes every call on to another one; tests and benchmarks
// derive from it to watch one call (usually ShortMessage) on the real service.
// Timed messages are not passed on as such: they reach ShortMessage and are sent at
// once, as by a port that cannot time them. A subclass that wants the real
// service's timing overrides ShortMessageAt and calls ForwardShortMessageAt.
#include <utility>

#include "platform/MidiOut.h"
#include "platform/RenderedOutput.h"

namespace platform {

class ForwardingMidiOut : public MidiOutService, public RenderedOutput {
  public:
    explicit ForwardingMidiOut(MidiOutService& real) : real_{real} {}

    uint32_t DeviceCount() override { return real_.DeviceCount(); }
    std::string DeviceName(uint32_t device) override { return real_.DeviceName(device); }
    MidiResult Open(MidiOutHandle* handle, uint32_t device, MidiOutCallback callback,
                    uintptr_t instance) override {
        return real_.Open(handle, device, callback, instance);
    }
    MidiResult ShortMessage(MidiOutHandle handle, uint32_t message) override {
        return real_.ShortMessage(handle, message);
    }
    MidiResult ForwardShortMessageAt(MidiOutHandle handle, uint32_t message, int32_t dueMs) {
        return real_.ShortMessageAt(handle, message, dueMs);
    }
    // Itself where the real service has one, so a subclass can watch those calls too.
    RenderedOutput* Rendered(MidiOutHandle handle) override {
        return real_.Rendered(handle) ? this : nullptr;
    }
    std::shared_ptr<const NoteOnsetLog> NoteOnsets(MidiOutHandle handle) override {
        RenderedOutput* r = real_.Rendered(handle);
        return r ? r->NoteOnsets(handle) : nullptr;
    }
    bool AttachFarEnd(MidiOutHandle handle, std::shared_ptr<FarEndTap> tap) override {
        RenderedOutput* r = real_.Rendered(handle);
        return r && r->AttachFarEnd(handle, std::move(tap));
    }
    bool PlaySamples(MidiOutHandle handle, std::shared_ptr<const std::vector<float>> mono) override {
        RenderedOutput* r = real_.Rendered(handle);
        return r && r->PlaySamples(handle, std::move(mono));
    }
    int64_t SamplesStartedUs(MidiOutHandle handle) override {
        RenderedOutput* r = real_.Rendered(handle);
        return r ? r->SamplesStartedUs(handle) : 0;
    }
    MidiResult SetVolume(MidiOutHandle handle, uint32_t volume) override {
        return real_.SetVolume(handle, volume);
    }
    MidiResult UnprepareHeader(MidiOutHandle handle, MidiHeader* header, uint32_t size) override {
        return real_.UnprepareHeader(handle, header, size);
    }
    MidiResult Close(MidiOutHandle handle) override { return real_.Close(handle); }
    std::string ErrorText(MidiResult code) override { return real_.ErrorText(code); }

  private:
    MidiOutService& real_;
};

}  // namespace platform
