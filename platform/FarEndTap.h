// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What an output port rendered, handed on for echo cancellation: the port's audio thread writes
// each period (mixed to mono) with its output frame position and the program-clock time of its
// first frame; one reader thread takes the periods in order. The writer never blocks and never
// allocates: a period that finds the ring full is dropped and counted.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace platform {

struct FarEndBlock {
    int64_t frame = 0;    // output frame of samples[0]
    int64_t clockUs = 0;  // program clock (ClockUs) at that frame, by the port's timeline
    std::vector<float> samples;
};

class FarEndTap final {
  public:
    static constexpr int kBlockFrames = 1024;  // longer periods are written as several blocks

    // Room for `blocks` blocks of up to kBlockFrames (256: about 6 s of 1024-frame blocks).
    explicit FarEndTap(size_t blocks = 256);
    FarEndTap(const FarEndTap&) = delete;
    FarEndTap& operator=(const FarEndTap&) = delete;

    // Writer (audio thread): `frames` frames of interleaved audio with `channels` channels,
    // starting at output frame `frame`, which the port places at `clockUs` on the program
    // clock; `usPerFrame` spaces the following frames.
    void Write(int64_t frame, int64_t clockUs, double usPerFrame, const float* interleaved,
               int frames, int channels);

    // Reader: the oldest block not taken yet, copied into `out` (its vector's storage is
    // reused). False when there is none.
    bool Read(FarEndBlock& out);

    // Blocks the writer had to drop because the reader fell behind.
    uint64_t Dropped() const { return dropped_.load(std::memory_order_relaxed); }

    // The writer's sample rate (set by the port it is attached to; 0: not known).
    void SetSampleRate(int rate) { sampleRate_.store(rate); }
    int SampleRate() const { return sampleRate_.load(); }

  private:
    struct Slot {
        int64_t frame = 0;
        int64_t clockUs = 0;
        int count = 0;
        float samples[kBlockFrames];
    };
    std::unique_ptr<Slot[]> slots_;
    size_t capacity_;
    std::atomic<uint64_t> head_{0};  // next slot the writer fills
    std::atomic<uint64_t> tail_{0};  // next slot the reader takes
    std::atomic<uint64_t> dropped_{0};
    std::atomic<int> sampleRate_{0};
};

}  // namespace platform
