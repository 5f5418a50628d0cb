// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/FarEndTap.h"

#include <algorithm>
#include <cmath>

namespace platform {

// Hands mono blocks from one writer thread to one reader thread without a lock. Write fills the
// slot at head_ modulo capacity_ and then advances head_; Read copies the slot at tail_ and then
// advances tail_. Both counters only grow, so their difference is the number of blocks waiting.
FarEndTap::FarEndTap(size_t blocks)
    : slots_{std::make_unique<Slot[]>(std::max<size_t>(2, blocks))},
      capacity_{std::max<size_t>(2, blocks)} {}

void FarEndTap::Write(int64_t frame, int64_t clockUs, double usPerFrame, const float* interleaved,
                      int frames, int channels) {
    if (channels < 1) return;
    const float scale = 1.0f / static_cast<float>(channels);
    for (int done = 0; done < frames;) {
        const int n = std::min(kBlockFrames, frames - done);
        const uint64_t head = head_.load(std::memory_order_relaxed);
        if (head - tail_.load(std::memory_order_acquire) >= capacity_) {
            dropped_.fetch_add(1, std::memory_order_relaxed);
        } else {
            Slot& s = slots_[head % capacity_];
            s.frame = frame + done;
            // Timed from the offset within the call: 1500 frames become blocks of 1024 and 476,
            // the second stamped 1024 frames later, even if the first was dropped.
            s.clockUs = clockUs + static_cast<int64_t>(std::llround(done * usPerFrame));
            s.count = n;
            const float* in = interleaved + static_cast<ptrdiff_t>(done) * channels;
            for (int i = 0; i < n; ++i) {
                float sum = 0.0f;
                for (int c = 0; c < channels; ++c) sum += in[i * channels + c];
                s.samples[i] = sum * scale;
            }
            // Release publishes the filled slot; Read's acquire load of head_ pairs with it.
            head_.store(head + 1, std::memory_order_release);
        }
        done += n;
    }
}

bool FarEndTap::Read(FarEndBlock& out) {
    const uint64_t tail = tail_.load(std::memory_order_relaxed);
    if (tail == head_.load(std::memory_order_acquire)) return false;
    const Slot& s = slots_[tail % capacity_];
    out.frame = s.frame;
    out.clockUs = s.clockUs;
    out.samples.assign(s.samples, s.samples + s.count);
    tail_.store(tail + 1, std::memory_order_release);
    return true;
}

}  // namespace platform
