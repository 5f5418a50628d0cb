// SPDX-License-Identifier: GPL-3.0-or-later
#include "trainer/listening/FlatSignalWatch.h"

// Carries the run of equal samples across calls, counting in a local and publishing the total once
// per block for other threads.
void FlatSignalWatch::Add(const float* samples, size_t count) {
    int64_t flat = flat_.load(std::memory_order_relaxed);
    for (size_t i = 0; i < count; ++i) {
        if (flat > 0 && samples[i] == value_) {
            ++flat;
        } else {
            value_ = samples[i];
            flat = 1;
        }
    }
    flat_.store(flat, std::memory_order_relaxed);
}
