// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A wave output that plays nothing and records what it is given: the format,
// every written buffer (its samples and the clock time) and the order of the
// calls. A written buffer is reported "done" at once, through the callback, on
// the caller's thread; with a FakeClock the clock is first moved on by the
// buffer's duration, so the caller sees the time the sound would take.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/WaveOut.h"

namespace platform {

class FakeClock;

struct RecordedWaveBuffer {
    int32_t timeMs = 0;  // clock time when it was written
    uint32_t bytes = 0;  // the header's buffer length
    std::vector<int16_t> samples;
};

class RecordingWaveOut final : public WaveOutService {
  public:
    explicit RecordingWaveOut(FakeClock* clock = nullptr) : clock_{clock} {}

    // --- scripting (kWaveOk: the call succeeds again)
    void FailOpen(WaveResult code = kWaveErrNoDevice);
    void FailPrepare(WaveResult code = kWaveErrFailed);
    void FailWrite(WaveResult code = kWaveErrFailed);
    void SetErrorText(std::string text);  // what ErrorText answers for any failure

    // --- observations
    std::vector<RecordedWaveBuffer> Buffers() const;
    // "open", "prepare", "write", "reset", "unprepare", "close": successful calls, in order.
    std::vector<std::string> Calls() const;
    std::vector<uint32_t> Notices() const;  // notices given to the callback, in order
    WaveFormat LastFormat() const;
    uintptr_t LastInstance() const;
    bool IsOpen() const;
    int OpenCount() const;
    void ClearRecords();

    // --- WaveOutService
    WaveResult Open(WaveOutHandle* handle, const WaveFormat& format, WaveOutCallback callback,
                    uintptr_t instance) override;
    WaveResult Prepare(WaveOutHandle handle, WaveHeader* header, uint32_t size) override;
    WaveResult Write(WaveOutHandle handle, WaveHeader* header, uint32_t size) override;
    WaveResult Reset(WaveOutHandle handle) override;
    WaveResult Unprepare(WaveOutHandle handle, WaveHeader* header, uint32_t size) override;
    WaveResult Close(WaveOutHandle handle) override;
    std::string ErrorText(WaveResult code) override;

  private:
    bool IsOpenHandle(WaveOutHandle handle) const;  // mutex held
    WaveOutHandle OwnHandle() const;

    struct Device {
        char marker = 0;
    };

    mutable std::mutex mutex_;
    FakeClock* clock_;
    WaveResult openFailure_ = kWaveOk;
    WaveResult prepareFailure_ = kWaveOk;
    WaveResult writeFailure_ = kWaveOk;
    std::string errorText_ = "录音假设备：没有声音输出。";
    bool open_ = false;
    Device device_;
    WaveOutCallback callback_ = nullptr;
    uintptr_t instance_ = 0;
    WaveFormat format_;
    int openCount_ = 0;
    std::vector<RecordedWaveBuffer> buffers_;
    std::vector<std::string> calls_;
    std::vector<uint32_t> notices_;
};

}  // namespace platform
