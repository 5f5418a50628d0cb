// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Microphone input: capture devices by name, one open stream at 44100 Hz mono, blocks of samples
// delivered with the stream position of their first frame.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

inline constexpr int kCaptureRate = 44100;

// `samples` are mono floats in [-1, 1]; `position` counts frames from the opening of the stream.
// Real devices call it on their own thread: keep it short and never block in it.
using CaptureCallback = std::function<void(const float* samples, size_t count, int64_t position)>;

class MicrophoneService {
  public:
    virtual ~MicrophoneService() = default;
    // Names of the capture devices; an empty list when there are none.
    virtual std::vector<std::string> DeviceNames() = 0;
    // Opens `device` (empty: the system's default) and starts capturing. Returns false with the
    // reason in the user's words (Chinese) when there is no such device or it cannot be opened;
    // never waits for a device. Opening again first closes the open stream.
    virtual bool Open(const std::string& device, CaptureCallback onBlock, std::string& error) = 0;
    // Stops capturing; no callback runs after it returns.
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
};

void InstallMicrophone(MicrophoneService* service);  // nullptr: the default, which has no device
MicrophoneService& Microphone();

}  // namespace platform
