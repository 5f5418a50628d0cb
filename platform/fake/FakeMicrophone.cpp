// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/fake/FakeMicrophone.h"

#include <sndfile.h>

#include <algorithm>

#include "platform/Clock.h"

namespace platform {

// Plays a prepared mono buffer as microphone input, paced by the program clock instead of a
// device. Feed or FeedWav supplies the samples, Open notes the start time, and Pump hands over the
// blocks that have become due since then. Each successful Open starts again from the first sample.
FakeMicrophone::FakeMicrophone(std::vector<std::string> devices) : devices_{std::move(devices)} {}

void FakeMicrophone::Feed(std::vector<float> samples) { samples_ = std::move(samples); }

bool FakeMicrophone::FeedWav(const std::string& path, std::string& error) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        error = sf_strerror(nullptr);
        return false;
    }
    if (info.samplerate != kCaptureRate || info.channels < 1) {
        error = "the file is not at " + std::to_string(kCaptureRate) + " Hz";
        sf_close(file);
        return false;
    }
    std::vector<float> frames(static_cast<size_t>(info.frames * info.channels));
    const sf_count_t got = sf_readf_float(file, frames.data(), info.frames);
    sf_close(file);
    // Sized by the frames really read, which can be fewer than the header announced.
    std::vector<float> mono(static_cast<size_t>(got));
    for (size_t i = 0; i < mono.size(); ++i) {
        float sum = 0.0f;
        // Samples are interleaved by channel: in stereo, frame 3 lies at indexes 6 and 7, and its
        // mono value is their average.
        for (int c = 0; c < info.channels; ++c) sum += frames[i * static_cast<size_t>(info.channels) + static_cast<size_t>(c)];
        mono[i] = sum / static_cast<float>(info.channels);
    }
    Feed(std::move(mono));
    return true;
}

bool FakeMicrophone::Open(const std::string& device, CaptureCallback onBlock, std::string& error) {
    Close();
    if (!failure_.empty()) {
        error = failure_;
        return false;
    }
    if (devices_.empty()) {
        error = "这台电脑上没有录音设备。";
        return false;
    }
    if (!device.empty() && std::find(devices_.begin(), devices_.end(), device) == devices_.end()) {
        error = "无法打开录音设备“" + device + "”（没有这个设备）。";
        return false;
    }
    open_ = true;
    opened_ = device.empty() ? devices_.front() : device;
    openedAt_ = ClockMs();
    delivered_ = 0;
    onBlock_ = std::move(onBlock);
    return true;
}

// Leaves the samples, opened_ and openedAt_ as they are, so a test can still read the last opening
// afterwards.
void FakeMicrophone::Close() {
    open_ = false;
    onBlock_ = nullptr;
}

int FakeMicrophone::Pump() {
    if (!open_) return 0;
    const int64_t elapsedMs = static_cast<int64_t>(ClockMs()) - openedAt_;
    // Multiplies in 64 bits, then rounds down. At 44100 Hz, 100 ms gives 4410 samples: eight
    // blocks of 512 (4096) are due, and the other 314 wait for a later Pump.
    const int64_t captured = elapsedMs * kCaptureRate / 1000;
    const auto block = static_cast<int64_t>(block_);
    int blocks = 0;
    std::vector<float> buffer(block_);
    while (open_ && delivered_ + block <= captured) {
        for (int64_t i = 0; i < block; ++i) {
            const int64_t at = delivered_ + i;
            buffer[static_cast<size_t>(i)] =
                at < static_cast<int64_t>(samples_.size()) ? samples_[static_cast<size_t>(at)] : 0.0f;
        }
        const int64_t position = delivered_;
        // Counted before the callback runs, so a Pump called from inside it would go on with the
        // next block; position keeps this block's own start.
        delivered_ += block;
        ++blocks;
        if (onBlock_) onBlock_(buffer.data(), block_, position);
    }
    return blocks;
}

}  // namespace platform
