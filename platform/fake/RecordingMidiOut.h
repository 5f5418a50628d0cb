// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A MIDI output service that plays nothing and records everything: each short
// message with the clock time it was sent at, volume calls, opens and closes,
// released headers and the notices given to the callback. It can be told to
// fail Open, to fail every send, or to disappear while open.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/MidiOut.h"
#include "platform/RenderedOutput.h"

namespace platform {

struct RecordedMidiMessage {
    int32_t timeMs = 0;  // platform::ClockMs() when it was sent
    uint32_t message = 0;
    bool timed = false;  // sent with ShortMessageAt
    int32_t dueMs = 0;   // its due time (timed messages only)
};

struct RecordedMidiVolume {
    int32_t timeMs = 0;
    MidiOutHandle handle = nullptr;
    uint32_t volume = 0;
    MidiResult result = kMidiOk;
};

struct RecordedUnprepare {
    MidiOutHandle handle = nullptr;
    MidiHeader* header = nullptr;
    uint32_t size = 0;
};

class RecordingMidiOut final : public MidiOutService, public RenderedOutput {
  public:
    explicit RecordingMidiOut(uint32_t deviceCount = 1) : deviceCount_{deviceCount} {}

    // --- scripting
    void SetDeviceCount(uint32_t count);
    // Every Open fails with code from now on (kMidiOk: opens succeed again).
    void FailOpen(MidiResult code);
    // Every ShortMessage fails with code from now on (kMidiOk: sends succeed again).
    void FailSends(MidiResult code);
    // The port goes away: no devices any more, sends fail with kMidiErrPortGone.
    void Disappear();
    // Calls the open port's callback with a "done" notice, as a driver does when
    // it has finished a buffer. Returns false when no port is open.
    bool SendDoneNotice(uintptr_t param1 = 0);

    // --- observations
    std::vector<RecordedMidiMessage> Messages() const;  // successful sends only
    int SendAttempts() const;                           // every ShortMessage call on an open port
    std::vector<RecordedMidiVolume> Volumes() const;
    std::vector<RecordedUnprepare> Unprepared() const;
    std::vector<uint32_t> Notices() const;  // notices given to callbacks, in order
    int OpenCount() const;                  // successful opens
    int CloseCount() const;                 // successful closes
    bool IsOpen() const;
    MidiOutHandle OpenHandle() const;  // null while closed
    uint32_t LastOpenedDevice() const;
    // The far-end tap last attached to the open port (a fake renders nothing into it).
    std::shared_ptr<FarEndTap> AttachedFarEnd() const;
    // Waits until at least count headers were unprepared (the device's worker runs
    // on its own thread); false if that has not happened within the time-out.
    bool WaitForUnprepared(size_t count, std::chrono::milliseconds timeout) const;
    void ClearRecords();

    // --- MidiOutService
    uint32_t DeviceCount() override;
    std::string DeviceName(uint32_t device) override;
    MidiResult Open(MidiOutHandle* handle, uint32_t device, MidiOutCallback callback,
                    uintptr_t instance) override;
    MidiResult ShortMessage(MidiOutHandle handle, uint32_t message) override;
    // Recorded as ShortMessage records it (at the clock time of the call), with the due time.
    MidiResult ShortMessageAt(MidiOutHandle handle, uint32_t message, int32_t dueMs) override;
    // Itself while the port is open, as a port whose sound the program renders.
    RenderedOutput* Rendered(MidiOutHandle handle) override;
    // --- RenderedOutput: it renders nothing, so it keeps no onsets and plays no samples.
    std::shared_ptr<const NoteOnsetLog> NoteOnsets(MidiOutHandle) override { return nullptr; }
    // Taken while the port is open.
    bool AttachFarEnd(MidiOutHandle handle, std::shared_ptr<FarEndTap> tap) override;
    bool PlaySamples(MidiOutHandle, std::shared_ptr<const std::vector<float>>) override {
        return false;
    }
    int64_t SamplesStartedUs(MidiOutHandle) override { return 0; }
    MidiResult SetVolume(MidiOutHandle handle, uint32_t volume) override;
    MidiResult UnprepareHeader(MidiOutHandle handle, MidiHeader* header, uint32_t size) override;
    MidiResult Close(MidiOutHandle handle) override;
    std::string ErrorText(MidiResult code) override;

  private:
    bool IsOpenHandle(MidiOutHandle handle) const;  // mutex held
    MidiResult Record(MidiOutHandle handle, RecordedMidiMessage record);
    void Notify(uint32_t notice, MidiOutCallback callback, uintptr_t instance, uintptr_t param1);

    // One port at a time; its handle is the address of this marker.
    struct Port {
        char marker = 0;
    };

    mutable std::mutex mutex_;
    mutable std::condition_variable unprepared_cv_;
    uint32_t deviceCount_;
    MidiResult openFailure_ = kMidiOk;
    MidiResult sendFailure_ = kMidiOk;
    bool gone_ = false;
    bool open_ = false;
    Port port_;
    std::shared_ptr<FarEndTap> farEnd_;
    MidiOutCallback callback_ = nullptr;
    uintptr_t instance_ = 0;
    uint32_t lastDevice_ = 0;
    int openCount_ = 0;
    int closeCount_ = 0;
    int sendAttempts_ = 0;
    std::vector<RecordedMidiMessage> messages_;
    std::vector<RecordedMidiVolume> volumes_;
    std::vector<RecordedUnprepare> unprepared_;
    std::vector<uint32_t> notices_;
};

}  // namespace platform
