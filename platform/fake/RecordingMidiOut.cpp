// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/fake/RecordingMidiOut.h"

#include <utility>

#include "platform/Clock.h"

namespace platform {

// Keeps one scripted port whose state, failure codes and records all sit behind mutex_. Tests set
// the failures first, the code under test then opens, sends and closes, and the observers hand
// back copies of what was recorded. Sends go through Record, which picks the result and stores
// only accepted messages. Open, Close and SendDoneNotice change or read the state under the lock,
// release it and then call Notify, which takes the same lock again for a moment.
void RecordingMidiOut::SetDeviceCount(uint32_t count) {
    std::lock_guard<std::mutex> lock(mutex_);
    deviceCount_ = count;
}

void RecordingMidiOut::FailOpen(MidiResult code) {
    std::lock_guard<std::mutex> lock(mutex_);
    openFailure_ = code;
}

void RecordingMidiOut::FailSends(MidiResult code) {
    std::lock_guard<std::mutex> lock(mutex_);
    sendFailure_ = code;
}

// Leaves open_ alone, so the holder of the handle gets kMidiErrPortGone from sends and volume
// calls but can still close the port. Nothing here clears gone_ again, not even Close or
// ClearRecords.
void RecordingMidiOut::Disappear() {
    std::lock_guard<std::mutex> lock(mutex_);
    gone_ = true;
    deviceCount_ = 0;
}

bool RecordingMidiOut::SendDoneNotice(uintptr_t param1) {
    MidiOutCallback callback = nullptr;
    uintptr_t instance = 0;
    {
        // The callback and its instance are copied under the lock, and the block ends before
        // Notify runs: Notify locks the same non-recursive mutex and would deadlock otherwise.
        std::lock_guard<std::mutex> lock(mutex_);
        if (!open_) return false;
        callback = callback_;
        instance = instance_;
    }
    Notify(kMidiNoticeDone, callback, instance, param1);
    return true;
}

std::vector<RecordedMidiMessage> RecordingMidiOut::Messages() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
}

int RecordingMidiOut::SendAttempts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sendAttempts_;
}

std::vector<RecordedMidiVolume> RecordingMidiOut::Volumes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return volumes_;
}

std::vector<RecordedUnprepare> RecordingMidiOut::Unprepared() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return unprepared_;
}

std::vector<uint32_t> RecordingMidiOut::Notices() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return notices_;
}

int RecordingMidiOut::OpenCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return openCount_;
}

int RecordingMidiOut::CloseCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return closeCount_;
}

bool RecordingMidiOut::IsOpen() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return open_;
}

MidiOutHandle RecordingMidiOut::OpenHandle() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // The handle is only an address to compare with, so casting const away changes nothing in the
    // port.
    return open_ ? reinterpret_cast<MidiOutHandle>(const_cast<Port*>(&port_)) : nullptr;
}

std::shared_ptr<FarEndTap> RecordingMidiOut::AttachedFarEnd() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return farEnd_;
}

RenderedOutput* RecordingMidiOut::Rendered(MidiOutHandle handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    return IsOpenHandle(handle) ? this : nullptr;
}

bool RecordingMidiOut::AttachFarEnd(MidiOutHandle handle, std::shared_ptr<FarEndTap> tap) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!IsOpenHandle(handle)) return false;
    farEnd_ = std::move(tap);
    return true;
}

uint32_t RecordingMidiOut::LastOpenedDevice() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastDevice_;
}

// Counts all headers recorded since the last ClearRecords, not just those that arrive during the
// wait, so it returns at once if enough are there already. The wait gives up the mutex while it
// sleeps, which lets UnprepareHeader add its record.
bool RecordingMidiOut::WaitForUnprepared(size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return unprepared_cv_.wait_for(lock, timeout, [&] { return unprepared_.size() >= count; });
}

// Clears the records only: the open port, the scripted failures, the far-end tap and the last
// device stay. Clearing while the port is open and then closing it gives OpenCount 0 and
// CloseCount 1.
void RecordingMidiOut::ClearRecords() {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.clear();
    volumes_.clear();
    unprepared_.clear();
    notices_.clear();
    openCount_ = closeCount_ = sendAttempts_ = 0;
}

uint32_t RecordingMidiOut::DeviceCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return deviceCount_;
}

std::string RecordingMidiOut::DeviceName(uint32_t device) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Device numbers start at 0: with one device, 0 gives "Recording port 0" and 1 gives an empty
    // name.
    if (device >= deviceCount_) return {};
    return "Recording port " + std::to_string(device);
}

MidiResult RecordingMidiOut::Open(MidiOutHandle* handle, uint32_t device, MidiOutCallback callback,
                                  uintptr_t instance) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Cleared before any check, so a caller never keeps an old handle after a failed open.
        if (handle) *handle = nullptr;
        // A scripted failure wins over the device check, and no failed open is counted or sends a
        // notice.
        if (openFailure_ != kMidiOk) return openFailure_;
        // A second open while the one port is open is refused, so a caller that
        // forgets to close first is caught by its tests.
        if (device >= deviceCount_ || open_) return kMidiErrBadDevice;
        open_ = true;
        callback_ = callback;
        instance_ = instance;
        lastDevice_ = device;
        ++openCount_;
        // Set before the open notice goes out, so the callback can already use the caller's
        // handle.
        if (handle) *handle = reinterpret_cast<MidiOutHandle>(&port_);
    }
    Notify(kMidiNoticeOpen, callback, instance, 0);
    return kMidiOk;
}

MidiResult RecordingMidiOut::ShortMessage(MidiOutHandle handle, uint32_t message) {
    // The clock is read before Record takes the lock, so with several sending threads the order of
    // the list can differ from the order of the times.
    return Record(handle, {ClockMs(), message});
}

MidiResult RecordingMidiOut::ShortMessageAt(MidiOutHandle handle, uint32_t message,
                                            int32_t dueMs) {
    return Record(handle, {ClockMs(), message, true, dueMs});
}

// The order of the checks decides what is counted. A wrong handle is no attempt; a vanished port
// or a scripted failure is an attempt without a message. Two sends after FailSends with an error
// code raise SendAttempts by 2 and leave Messages as it was.
MidiResult RecordingMidiOut::Record(MidiOutHandle handle, RecordedMidiMessage record) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!IsOpenHandle(handle)) return kMidiErrInvalidHandle;
    ++sendAttempts_;
    if (gone_) return kMidiErrPortGone;
    if (sendFailure_ != kMidiOk) return sendFailure_;
    messages_.push_back(record);
    return kMidiOk;
}

MidiResult RecordingMidiOut::SetVolume(MidiOutHandle handle, uint32_t volume) {
    std::lock_guard<std::mutex> lock(mutex_);
    MidiResult result =
        IsOpenHandle(handle) ? (gone_ ? kMidiErrPortGone : kMidiOk) : kMidiErrInvalidHandle;
    // Recorded with its result even when the call fails, unlike a short message, so a volume call
    // on a closed port shows up too.
    volumes_.push_back({ClockMs(), handle, volume, result});
    return result;
}

MidiResult RecordingMidiOut::UnprepareHeader(MidiOutHandle handle, MidiHeader* header,
                                             uint32_t size) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Recorded before the handle is checked, so a release after Close also counts for
    // WaitForUnprepared. Only the header's address is kept; compare it, but do not read through it
    // later.
    unprepared_.push_back({handle, header, size});
    unprepared_cv_.notify_all();
    return IsOpenHandle(handle) ? kMidiOk : kMidiErrInvalidHandle;
}

MidiResult RecordingMidiOut::Close(MidiOutHandle handle) {
    MidiOutCallback callback = nullptr;
    uintptr_t instance = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!IsOpenHandle(handle)) return kMidiErrInvalidHandle;
        open_ = false;
        ++closeCount_;
        farEnd_.reset();  // a closed port hands nothing over
        callback = callback_;
        instance = instance_;
        // Copied first, then cleared, so the closing notice still reaches the client and the
        // closed port holds no callback.
        callback_ = nullptr;
    }
    Notify(kMidiNoticeClose, callback, instance, 0);
    return kMidiOk;
}

std::string RecordingMidiOut::ErrorText(MidiResult code) {
    switch (code) {
        case kMidiOk:
            return "The recording port reports no error.";
        case kMidiErrBadDevice:
            return "The recording port has no device with this number.";
        case kMidiErrInvalidHandle:
            return "The recording port is not open.";
        case kMidiErrNoSoundfont:
            return "The recording port misses its soundfont.";
        case kMidiErrNoAudio:
            return "The recording port has no sound output.";
        case kMidiErrPortGone:
            return "The recording port went away.";
        case kMidiErrSynth:
            return "The recording port has no synthesizer.";
        default:
            return {};
    }
}

// Takes no lock itself, since its callers hold the non-recursive mutex. Each open hands out the
// same address, so a handle from an earlier open matches again once the port is reopened.
bool RecordingMidiOut::IsOpenHandle(MidiOutHandle handle) const {
    return open_ && handle == reinterpret_cast<MidiOutHandle>(const_cast<Port*>(&port_));
}

void RecordingMidiOut::Notify(uint32_t notice, MidiOutCallback callback, uintptr_t instance,
                              uintptr_t param1) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Recorded before the call and also when the callback is null, so Notices lists the notice
        // by the time the callback runs.
        notices_.push_back(notice);
    }
    // Called without the lock held, as a driver would, so the callback may call back in.
    if (callback) {
        callback(reinterpret_cast<MidiOutHandle>(&port_), notice, instance, param1, 0);
    }
}

}  // namespace platform
