// SPDX-License-Identifier: GPL-3.0-or-later
// Process-wide service slots with harmless defaults, so that code which never
// installs a backend (the command-line tools, pure tests) still runs.
#include <atomic>
#include <cstring>

#include "platform/Dialogs.h"
#include "platform/Microphone.h"
#include "platform/MidiOut.h"
#include "platform/SynthSoundfont.h"
#include "platform/WaveOut.h"

namespace platform {
namespace {

// Gives each service a process-wide slot holding an installed pointer and a built-in fallback. The
// Install functions store the pointer, and the accessors return the installed service or, while
// the pointer is null, the fallback. The fallbacks open no device and show no window: they report
// failure, return empty results or do nothing. Callers can therefore use an accessor's result
// without a null check.
class NoMidiOut final : public MidiOutService {
public:
    uint32_t DeviceCount() override { return 0; }
    std::string DeviceName(uint32_t) override { return {}; }
    MidiResult Open(MidiOutHandle* h, uint32_t, MidiOutCallback, uintptr_t) override {
        if (h) *h = nullptr;
        return kMidiErrBadDevice;
    }
    MidiResult ShortMessage(MidiOutHandle, uint32_t) override { return kMidiErrInvalidHandle; }
    MidiResult SetVolume(MidiOutHandle, uint32_t) override { return kMidiErrInvalidHandle; }
    MidiResult UnprepareHeader(MidiOutHandle, MidiHeader*, uint32_t) override {
        return kMidiErrInvalidHandle;
    }
    MidiResult Close(MidiOutHandle) override { return kMidiErrInvalidHandle; }
    std::string ErrorText(MidiResult code) override {
        switch (code) {
            case kMidiErrBadDevice: return "There is no MIDI output device with this number.";
            case kMidiErrInvalidHandle: return "The MIDI output port is not open.";
            default: return {};
        }
    }
};

// Open clears the caller's handle and reports that there is no device. The other operations fail
// whatever handle they are given, and ErrorText gives one text for all codes.
class NoWaveOut final : public WaveOutService {
public:
    WaveResult Open(WaveOutHandle* h, const WaveFormat&, WaveOutCallback, uintptr_t) override {
        if (h) *h = nullptr;
        return kWaveErrNoDevice;
    }
    WaveResult Prepare(WaveOutHandle, WaveHeader*, uint32_t) override { return kWaveErrFailed; }
    WaveResult Write(WaveOutHandle, WaveHeader*, uint32_t) override { return kWaveErrFailed; }
    WaveResult Reset(WaveOutHandle) override { return kWaveErrFailed; }
    WaveResult Unprepare(WaveOutHandle, WaveHeader*, uint32_t) override { return kWaveErrFailed; }
    WaveResult Close(WaveOutHandle) override { return kWaveErrFailed; }
    std::string ErrorText(WaveResult) override { return "没有可用的声音输出设备。"; }
};

// Open drops the callback without calling it and leaves its reason in error, so a caller can show
// that text as it is.
class NoMicrophone final : public MicrophoneService {
public:
    std::vector<std::string> DeviceNames() override { return {}; }
    bool Open(const std::string&, CaptureCallback, std::string& error) override {
        error = "这台电脑上没有录音设备。";
        return false;
    }
    void Close() override {}
    bool IsOpen() const override { return false; }
};

// Returns at once, so a caller that counts on the playing time to pace itself gets no delay here.
class SilentPlayback final : public SoundPlaybackService {
public:
    void PlayFileSync(const std::string&) override {}
};

class NoDialogs final : public DialogBackend {
public:
    // The type is ignored: even a kMbSaveDiscardCancel box is answered with kIdOk.
    int MessageBox(QWidget*, const std::string&, const std::string&, uint32_t) override {
        return kIdOk;
    }
    std::optional<std::string> FileDialog(QWidget*, const FileDialogRequest&) override {
        return std::nullopt;
    }
};

// The two calls that take a path and return text give the same message for any path, and
// UseSoundfont keeps nothing, so SoundfontInUse stays empty.
class NoSynthSoundfont final : public SynthSoundfontService {
public:
    std::string DefaultSoundfont() override { return {}; }
    std::string CheckSoundfont(const std::string&) override { return "没有内置合成器。"; }
    std::string LoadSoundfont(const std::string&) override { return "没有内置合成器。"; }
    void UseSoundfont(const std::string&) override {}
    std::string SoundfontInUse() override { return {}; }
};

// Holds a plain pointer and never deletes it: the installer keeps ownership, and the service must
// outlive its use through the slot.
template <typename Service, typename Default>
class Slot {
public:
    void Install(Service* s) { current_.store(s); }
    Service& Get() {
        // Loaded once, so the test and the dereference see the same pointer even if Install runs
        // in between. A reference handed out earlier still names the former service.
        Service* s = current_.load();
        return s ? *s : fallback_;
    }

private:
    std::atomic<Service*> current_{nullptr};
    Default fallback_;
};

// A function-local static is built on first use, and C++ makes that initialisation thread-safe.
// Installing or asking for a service therefore works even while other static objects are being
// constructed. The slots below follow the same pattern.
Slot<MidiOutService, NoMidiOut>& MidiSlot() {
    static Slot<MidiOutService, NoMidiOut> slot;
    return slot;
}
Slot<WaveOutService, NoWaveOut>& WaveSlot() {
    static Slot<WaveOutService, NoWaveOut> slot;
    return slot;
}
Slot<SoundPlaybackService, SilentPlayback>& SoundSlot() {
    static Slot<SoundPlaybackService, SilentPlayback> slot;
    return slot;
}
Slot<MicrophoneService, NoMicrophone>& MicrophoneSlot() {
    static Slot<MicrophoneService, NoMicrophone> slot;
    return slot;
}
Slot<SynthSoundfontService, NoSynthSoundfont>& SoundfontSlot() {
    static Slot<SynthSoundfontService, NoSynthSoundfont> slot;
    return slot;
}
Slot<DialogBackend, NoDialogs>& DialogSlot() {
    static Slot<DialogBackend, NoDialogs> slot;
    return slot;
}

}  // namespace

void InstallMidiOut(MidiOutService* s) { MidiSlot().Install(s); }
MidiOutService& MidiOut() { return MidiSlot().Get(); }

void MidiOutErrorText(MidiResult code, char* buffer, size_t size) {
    // With no room even for the terminator, nothing is written; this also keeps size - 1 from
    // wrapping round.
    if (!buffer || size == 0) return;
    std::string text = MidiOut().ErrorText(code);
    // One byte is reserved for the NUL: a buffer of 8 takes at most 7 bytes of text. An unknown
    // code with empty text yields an empty string.
    size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

void InstallWaveOut(WaveOutService* s) { WaveSlot().Install(s); }
WaveOutService& WaveOut() { return WaveSlot().Get(); }

void InstallSoundPlayback(SoundPlaybackService* s) { SoundSlot().Install(s); }
SoundPlaybackService& SoundPlayback() { return SoundSlot().Get(); }

void InstallMicrophone(MicrophoneService* s) { MicrophoneSlot().Install(s); }
MicrophoneService& Microphone() { return MicrophoneSlot().Get(); }

void InstallSynthSoundfont(SynthSoundfontService* s) { SoundfontSlot().Install(s); }
SynthSoundfontService& SynthSoundfont() { return SoundfontSlot().Get(); }

void InstallDialogs(DialogBackend* b) { DialogSlot().Install(b); }
DialogBackend& Dialogs() { return DialogSlot().Get(); }

}  // namespace platform
