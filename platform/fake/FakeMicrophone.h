// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A microphone for tests: it feeds a buffer (or a WAV file) block by block as the virtual clock
// moves on. Pump() delivers, on the caller's thread, every block whose last sample has been
// "captured" by the present virtual time since Open.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Microphone.h"

namespace platform {

class FakeMicrophone final : public MicrophoneService {
  public:
    explicit FakeMicrophone(std::vector<std::string> devices = {"测试麦克风"});

    // What the microphone hears: mono samples at kCaptureRate; silence after them.
    void Feed(std::vector<float> samples);
    // Reads a WAV file (any format libsndfile reads at kCaptureRate; channels are mixed).
    bool FeedWav(const std::string& path, std::string& error);
    // The next Open fails with `reason`; an empty reason opens again.
    void FailOpen(std::string reason) { failure_ = std::move(reason); }
    void SetBlockSize(size_t frames) { block_ = frames; }

    std::vector<std::string> DeviceNames() override { return devices_; }
    bool Open(const std::string& device, CaptureCallback onBlock, std::string& error) override;
    void Close() override;
    bool IsOpen() const override { return open_; }

    // Delivers the blocks due at the present virtual time; returns how many.
    int Pump();
    const std::string& OpenedDevice() const { return opened_; }
    int32_t OpenedAtMs() const { return openedAt_; }

  private:
    std::vector<std::string> devices_;
    std::vector<float> samples_;
    std::string failure_;
    size_t block_ = 512;
    bool open_ = false;
    std::string opened_;
    int32_t openedAt_ = 0;
    int64_t delivered_ = 0;
    CaptureCallback onBlock_;
};

}  // namespace platform
