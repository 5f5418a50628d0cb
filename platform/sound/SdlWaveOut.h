// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Wave output over SDL2: the default output device, in the caller's PCM format.
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "platform/WaveOut.h"

namespace platform {

class SdlAudioSession;

class SdlWaveOut final : public WaveOutService {
  public:
    SdlWaveOut();
    ~SdlWaveOut() override;

    WaveResult Open(WaveOutHandle* handle, const WaveFormat& format, WaveOutCallback callback,
                    uintptr_t instance) override;
    WaveResult Prepare(WaveOutHandle handle, WaveHeader* header, uint32_t size) override;
    WaveResult Write(WaveOutHandle handle, WaveHeader* header, uint32_t size) override;
    WaveResult Reset(WaveOutHandle handle) override;
    WaveResult Unprepare(WaveOutHandle handle, WaveHeader* header, uint32_t size) override;
    WaveResult Close(WaveOutHandle handle) override;
    int64_t StartedUs(WaveOutHandle handle, const WaveHeader* header) override;
    std::string ErrorText(WaveResult code) override;

  private:
    struct Device;
    Device* Find(WaveOutHandle handle);  // null unless one of ours and open
    WaveResult Fail(WaveResult code, std::string reason);

    std::unique_ptr<SdlAudioSession> session_;
    std::set<Device*> devices_;
    std::mutex reasonMutex_;
    std::string reason_;  // why the last failing call failed
};

// The text shown when no sound output is available, with the reason when known.
std::string NoSoundOutputText(const std::string& reason);

}  // namespace platform
