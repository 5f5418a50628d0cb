// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/capture/SdlMicrophone.h"

#include "platform/sound/SdlAudioSession.h"
#include "platform/sound/SoundIdentity.h"

namespace platform {

// Captures mono float samples from an SDL recording device and hands each block to the caller's
// callback together with the position of its first sample. Open readies the callback and the
// position, opens the device and unpauses it; from then on SDL's audio thread runs OnAudio until
// Close. One instance, held in a function-local static, serves the whole program through the
// install functions at the end.
SdlMicrophone::SdlMicrophone() = default;

// SDL's audio comes up when the microphone is first used, not when it is made at the start.
bool SdlMicrophone::SessionOk() {
    if (!session_) session_ = std::make_unique<SdlAudioSession>();
    return session_->Ok();
}

// Close runs before the members are destroyed, so SDL's thread is done with onBlock_ and position_
// by then, and session_ outlives the open device.
SdlMicrophone::~SdlMicrophone() { Close(); }

std::vector<std::string> SdlMicrophone::DeviceNames() {
    std::vector<std::string> names;
    if (!SessionOk()) return names;
    // The 1 asks for capture devices. SDL answers -1 when it cannot list them; the loop then does
    // not run.
    const int count = SDL_GetNumAudioDevices(1);
    for (int i = 0; i < count; ++i) {
        const char* name = SDL_GetAudioDeviceName(i, 1);
        if (name) names.emplace_back(name);
    }
    return names;
}

bool SdlMicrophone::Open(const std::string& device, CaptureCallback onBlock, std::string& error) {
    Close();
    if (!SessionOk()) {
        error = "声音系统无法启动（" + session_->Error() + "）。";
        return false;
    }
    SDL_AudioSpec want{};
    want.freq = kCaptureRate;
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    want.samples = 512;  // 11.6 ms
    want.callback = &SdlMicrophone::OnAudio;
    want.userdata = this;
    SDL_AudioSpec have{};
    // Set while no device is open, so OnAudio finds the callback and a zero position at its first
    // call.
    onBlock_ = std::move(onBlock);
    position_ = 0;
    // SDL converts whatever the device delivers into the format asked for.
    const std::string streamName = MicrophoneStreamName();
    device_ = OpenNamedCapture(device.empty() ? nullptr : device.c_str(),
                               streamName.empty() ? nullptr : streamName.c_str(), want, &have);
    if (device_ == 0) {
        error = device.empty() ? "无法打开默认的录音设备（" + std::string(SDL_GetError()) + "）。"
                               : "无法打开录音设备“" + device + "”（" + SDL_GetError() + "）。";
        // Close returns early while device_ is 0, so the callback and whatever it captured are
        // released here.
        onBlock_ = nullptr;
        return false;
    }
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

void SdlMicrophone::Close() {
    if (device_ == 0) return;
    // Closing waits for a running callback to return; none runs afterwards.
    SDL_CloseAudioDevice(device_);
    device_ = 0;
    onBlock_ = nullptr;
}

bool SdlMicrophone::IsOpen() const { return device_ != 0; }

void SdlMicrophone::OnAudio(void* self, Uint8* stream, int bytes) {
    auto* mic = static_cast<SdlMicrophone*>(self);
    const auto count = static_cast<size_t>(bytes) / sizeof(float);
    if (mic->onBlock_) mic->onBlock_(reinterpret_cast<const float*>(stream), count, mic->position_);
    // Advanced after the call: with blocks of 2048 bytes count is 512, and the callback sees
    // positions 0, 512, 1024.
    mic->position_ += static_cast<int64_t>(count);
}

namespace {
std::unique_ptr<SdlMicrophone>& Installed() {
    static std::unique_ptr<SdlMicrophone> mic;
    return mic;
}
}  // namespace

void InstallRealMicrophone() {
    if (Installed()) return;
    Installed() = std::make_unique<SdlMicrophone>();
    InstallMicrophone(Installed().get());
}

void UninstallRealMicrophone() {
    // The service pointer is withdrawn before the object it points to is destroyed.
    InstallMicrophone(nullptr);
    Installed().reset();
}

}  // namespace platform
