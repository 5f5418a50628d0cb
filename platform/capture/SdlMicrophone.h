// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The microphone through SDL2's audio capture (any of SDL's drivers; its `disk` driver reads
// SDL_DISKAUDIOFILEIN as raw samples, which the tests use).
#include <SDL.h>

#include <atomic>
#include <memory>
#include <mutex>

#include "platform/Microphone.h"

namespace platform {

class SdlAudioSession;

class SdlMicrophone final : public MicrophoneService {
  public:
    SdlMicrophone();
    ~SdlMicrophone() override;
    SdlMicrophone(const SdlMicrophone&) = delete;
    SdlMicrophone& operator=(const SdlMicrophone&) = delete;

    std::vector<std::string> DeviceNames() override;
    bool Open(const std::string& device, CaptureCallback onBlock, std::string& error) override;
    void Close() override;
    bool IsOpen() const override;

  private:
    bool SessionOk();
    static void OnAudio(void* self, Uint8* stream, int bytes);

    std::unique_ptr<SdlAudioSession> session_;
    SDL_AudioDeviceID device_ = 0;
    CaptureCallback onBlock_;
    int64_t position_ = 0;  // touched only by SDL's audio thread while open
};

// Installs an SdlMicrophone for the whole program (once, at start) or removes it.
void InstallRealMicrophone();
void UninstallRealMicrophone();

}  // namespace platform
