// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "platform/capture/SdlMicrophone.h"

namespace {

// SDL's disk driver captures from a file of raw samples in the opened format.
class DiskInput {
  public:
    // The temporary stream is closed at the end of its statement, so the file is complete before a
    // device can read it. The variables must be set before SDL starts its audio, so build this
    // before opening the microphone. The process id in the name keeps test programs running side
    // by side apart.
    explicit DiskInput(const std::vector<float>& samples) {
        path_ = (std::filesystem::temp_directory_path() /
                 ("mic-in-" + std::to_string(::getpid()) + ".raw"))
                    .string();
        std::ofstream(path_, std::ios::binary)
            .write(reinterpret_cast<const char*>(samples.data()),
                   static_cast<std::streamsize>(samples.size() * sizeof(float)));
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILEIN", path_.c_str(), 1);
        setenv("SDL_DISKAUDIODELAY", "0", 1);
    }
    ~DiskInput() {
        std::filesystem::remove(path_);
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("SDL_DISKAUDIOFILEIN");
        unsetenv("SDL_DISKAUDIODELAY");
    }

  private:
    std::string path_;
};

TEST(SdlMicrophone, CapturesTheSamplesWithTheirPositions) {
    // Half a second at 44100 Hz.
    std::vector<float> tone(22050);
    for (size_t i = 0; i < tone.size(); ++i) {
        tone[i] = static_cast<float>(0.5 * std::sin(2 * M_PI * 220.0 * static_cast<double>(i) / 44100.0));
    }
    // Declared before the microphone and so destroyed after it: the file and the driver choice
    // outlast the device.
    DiskInput input{tone};
    platform::SdlMicrophone mic;

    std::mutex mutex;
    std::condition_variable enough;
    std::vector<float> captured;
    bool contiguous = true;
    std::string error;
    ASSERT_TRUE(mic.Open(
        "",
        [&](const float* s, size_t n, int64_t position) {
            std::lock_guard<std::mutex> lock{mutex};
            // A block must start where the previous ones ended: after 1000 captured samples the
            // next position has to be 1000.
            contiguous = contiguous && position == static_cast<int64_t>(captured.size());
            captured.insert(captured.end(), s, s + n);
            if (captured.size() >= tone.size()) enough.notify_all();
        },
        error))
        << error;
    EXPECT_TRUE(mic.IsOpen());
    {
        std::unique_lock<std::mutex> lock{mutex};
        // Only a guard against a hang: the driver delivers at once without its delay.
        enough.wait_for(lock, std::chrono::seconds(20), [&] { return captured.size() >= tone.size(); });
    }
    // The mutex is free again here. Holding it across Close could hang if Close waits for a
    // callback that wants the same mutex.
    mic.Close();
    EXPECT_FALSE(mic.IsOpen());
    std::lock_guard<std::mutex> lock{mutex};
    // Capture runs on until Close, so more than the tone may have arrived.
    ASSERT_GE(captured.size(), tone.size());
    EXPECT_TRUE(contiguous);
    for (size_t i = 0; i < tone.size(); ++i) ASSERT_EQ(captured[i], tone[i]) << i;
}

TEST(SdlMicrophone, ADeviceThatDoesNotExistIsNamedInTheReason) {
    // One sample will do: the object is here to select the disk driver, so no real sound hardware
    // is involved.
    DiskInput input{{0.0f}};
    platform::SdlMicrophone mic;
    std::string error;
    EXPECT_FALSE(mic.Open("没有这个麦克风", [](const float*, size_t, int64_t) {}, error));
    // Searching backwards from position 0 can only match at the start, so this is a prefix test;
    // the reason after the bracket is left open.
    EXPECT_EQ(error.rfind("无法打开录音设备“没有这个麦克风”（", 0), 0u) << error;
    EXPECT_FALSE(mic.IsOpen());
}

}  // namespace
