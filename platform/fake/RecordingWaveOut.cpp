// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/fake/RecordingWaveOut.h"

#include <cstring>

#include "platform/Clock.h"
#include "platform/fake/FakeClock.h"

namespace platform {

// Plays the part of a single wave device whose state, scripted failures and records share mutex_.
// A client opens it, then prepares, writes and unprepares headers with the handle it got, and
// closes it. Write finishes a buffer before it returns, so nothing is ever queued. Callbacks run
// after the lock is released, because they may call back into the device and the mutex is not
// recursive.
void RecordingWaveOut::FailOpen(WaveResult code) {
    std::lock_guard<std::mutex> lock(mutex_);
    openFailure_ = code;
}

void RecordingWaveOut::FailPrepare(WaveResult code) {
    std::lock_guard<std::mutex> lock(mutex_);
    prepareFailure_ = code;
}

void RecordingWaveOut::FailWrite(WaveResult code) {
    std::lock_guard<std::mutex> lock(mutex_);
    writeFailure_ = code;
}

void RecordingWaveOut::SetErrorText(std::string text) {
    std::lock_guard<std::mutex> lock(mutex_);
    errorText_ = std::move(text);
}

std::vector<RecordedWaveBuffer> RecordingWaveOut::Buffers() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return buffers_;
}

std::vector<std::string> RecordingWaveOut::Calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

std::vector<uint32_t> RecordingWaveOut::Notices() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return notices_;
}

WaveFormat RecordingWaveOut::LastFormat() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return format_;
}

uintptr_t RecordingWaveOut::LastInstance() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return instance_;
}

bool RecordingWaveOut::IsOpen() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return open_;
}

int RecordingWaveOut::OpenCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return openCount_;
}

// Leaves the device open and keeps its format, instance and scripted failures.
void RecordingWaveOut::ClearRecords() {
    std::lock_guard<std::mutex> lock(mutex_);
    buffers_.clear();
    calls_.clear();
    notices_.clear();
    openCount_ = 0;
}

WaveResult RecordingWaveOut::Open(WaveOutHandle* handle, const WaveFormat& format,
                                  WaveOutCallback callback, uintptr_t instance) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (handle) *handle = nullptr;
        if (openFailure_ != kWaveOk) return openFailure_;
        // There is one device, so a second open fails until Close. The first client's format and
        // callback stay untouched.
        if (open_) return kWaveErrFailed;
        open_ = true;
        ++openCount_;
        format_ = format;
        callback_ = callback;
        instance_ = instance;
        calls_.push_back("open");
        notices_.push_back(kWaveNoticeOpen);
        if (handle) *handle = OwnHandle();
    }
    if (callback) callback(OwnHandle(), kWaveNoticeOpen, instance, 0, 0);
    return kWaveOk;
}

// Checks its arguments and logs the call but leaves the header unchanged. Write does not ask
// whether a header was prepared; a test sees the order in Calls.
WaveResult RecordingWaveOut::Prepare(WaveOutHandle handle, WaveHeader* header, uint32_t size) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!IsOpenHandle(handle) || !header || size != sizeof(WaveHeader)) return kWaveErrFailed;
    if (prepareFailure_ != kWaveOk) return prepareFailure_;
    calls_.push_back("prepare");
    return kWaveOk;
}

WaveResult RecordingWaveOut::Write(WaveOutHandle handle, WaveHeader* header, uint32_t size) {
    WaveOutCallback callback = nullptr;
    uintptr_t instance = 0;
    uint32_t durationMs = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!IsOpenHandle(handle) || !header || size != sizeof(WaveHeader)) return kWaveErrFailed;
        if (writeFailure_ != kWaveOk) return writeFailure_;
        RecordedWaveBuffer buffer;
        buffer.timeMs = ClockMs();
        buffer.bytes = header->bufferLength;
        // Whole 16-bit samples only: 5 bytes give 2 samples, while bytes still says 5.
        buffer.samples.resize(header->bufferLength / sizeof(int16_t));
        // Without data the samples stay at zero in the expected number, and an empty buffer copies
        // nothing.
        if (header->data && !buffer.samples.empty()) {
            std::memcpy(buffer.samples.data(), header->data,
                        buffer.samples.size() * sizeof(int16_t));
        }
        buffers_.push_back(std::move(buffer));
        calls_.push_back("write");
        // Logged with the buffer under one lock, before the callback runs, so a callback that
        // reads the records finds this write complete.
        notices_.push_back(kWaveNoticeDone);
        callback = callback_;
        instance = instance_;
        if (format_.avgBytesPerSec > 0) {
            // Bytes to milliseconds, rounded down: 8820 bytes at 44100 bytes per second give 200.
            // The product is taken in 64 bits because 32 would overflow from 4294968 bytes on. A
            // format with a rate of zero skips the division and moves the clock by nothing.
            durationMs = static_cast<uint32_t>(uint64_t{header->bufferLength} * 1000 /
                                               format_.avgBytesPerSec);
        }
    }
    // Moved before the callback, so the done notice arrives at the time the buffer would have
    // ended; timeMs above holds the time it began.
    if (clock_) clock_->Advance(durationMs);
    if (callback) {
        callback(OwnHandle(), kWaveNoticeDone, instance, reinterpret_cast<uintptr_t>(header), 0);
    }
    return kWaveOk;
}

// No done notices are due here, since Write has already reported its buffers.
WaveResult RecordingWaveOut::Reset(WaveOutHandle handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!IsOpenHandle(handle)) return kWaveErrFailed;
    calls_.push_back("reset");
    return kWaveOk;
}

WaveResult RecordingWaveOut::Unprepare(WaveOutHandle handle, WaveHeader* header, uint32_t size) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!IsOpenHandle(handle) || !header || size != sizeof(WaveHeader)) return kWaveErrFailed;
    calls_.push_back("unprepare");
    return kWaveOk;
}

WaveResult RecordingWaveOut::Close(WaveOutHandle handle) {
    WaveOutCallback callback = nullptr;
    uintptr_t instance = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!IsOpenHandle(handle)) return kWaveErrFailed;
        open_ = false;
        calls_.push_back("close");
        notices_.push_back(kWaveNoticeClose);
        callback = callback_;
        instance = instance_;
        // The copy above still delivers the close notice. instance_ and format_ are kept, so
        // LastInstance and LastFormat answer after closing.
        callback_ = nullptr;
    }
    if (callback) callback(OwnHandle(), kWaveNoticeClose, instance, 0, 0);
    return kWaveOk;
}

std::string RecordingWaveOut::ErrorText(WaveResult code) {
    std::lock_guard<std::mutex> lock(mutex_);
    return code == kWaveOk ? std::string{} : errorText_;
}

bool RecordingWaveOut::IsOpenHandle(WaveOutHandle handle) const {
    return open_ && handle == OwnHandle();
}

// The address of a member serves as the handle, so it is unique to this object and the same for
// each open.
WaveOutHandle RecordingWaveOut::OwnHandle() const {
    return reinterpret_cast<WaveOutHandle>(const_cast<Device*>(&device_));
}

}  // namespace platform
