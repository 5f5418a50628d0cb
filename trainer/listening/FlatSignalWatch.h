// SPDX-License-Identifier: GPL-3.0-or-later
// How long a microphone has delivered one and the same sample value: digital silence from a
// muted input, or a constant level from a device that sends nothing. A real room is never
// that still, not even a quiet one.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

class FlatSignalWatch final {
  public:
    // Capture thread: the next samples of the stream.
    void Add(const float* samples, size_t count);
    // Any thread: how many of the latest samples had the same value (0 before any).
    int64_t FlatSamples() const { return flat_.load(std::memory_order_relaxed); }
    // A new stream: nothing seen yet.
    void Reset() { flat_.store(0, std::memory_order_relaxed); }

  private:
    float value_ = 0.0f;
    std::atomic<int64_t> flat_{0};
};
