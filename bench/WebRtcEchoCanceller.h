// SPDX-License-Identifier: GPL-3.0-or-later
// The same job as EchoCanceller (the program's own output taken out of the microphone), done
// by WebRTC's audio processing module (AEC with its non-linear suppression) instead of
// speexdsp, behind the same interface, so that the room grid can run both side by side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "trainer/listening/EchoFrames.h"

struct WebRtcEchoOptions {
    int sampleRate = 44100;
    // How much earlier than the calibrated delay the far end is handed over; also the delay
    // the module is told. Its extended filter distrusts reported delays under 20 ms.
    double leadMs = 30.0;
    // The defaults are what did best on the room grid: the moderate and high suppression and
    // the extended filter (128 ms instead of 48 ms) each lost more notes.
    bool extendedFilter = false;
    bool delayAgnostic = false;   // the module's own delay estimate instead of ours
    int suppressionLevel = 0;     // 0 low, 1 moderate, 2 high
};

// One timeline: far-end sample at output position p reaches the microphone as near-end sample
// p + delay. Both streams mono at `sampleRate`, handed over in any cuts. Not thread-safe.
class WebRtcEchoCanceller final {
  public:
    explicit WebRtcEchoCanceller(WebRtcEchoOptions options = {});
    ~WebRtcEchoCanceller();
    WebRtcEchoCanceller(const WebRtcEchoCanceller&) = delete;
    WebRtcEchoCanceller& operator=(const WebRtcEchoCanceller&) = delete;

    void SetDelaySamples(int64_t delay) { frames_.SetDelaySamples(delay); }
    void PushFarEnd(int64_t position, const float* samples, size_t count);
    // Appends the cleaned samples, sample k of all appended being near-end sample k (the
    // module's own latency is taken out).
    void PushNearEnd(const float* samples, size_t count, std::vector<float>& cleaned);

  private:
    void ProcessFrame(const std::vector<float>& near, const std::vector<float>& far,
                      std::vector<float>& cleaned);

    struct State;
    WebRtcEchoOptions options_;
    std::unique_ptr<State> state_;
    int leadMs_ = 0;
    EchoFrames frames_;
    std::vector<float> playOut_, out_;
    int64_t toSkip_ = 0;
};
