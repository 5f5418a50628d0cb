// SPDX-License-Identifier: GPL-3.0-or-later
// What every frame-by-frame echo canceller needs around its filter: the far end kept on the
// output's positions, the microphone cut into frames, and for each frame the far-end samples
// whose sound reaches the microphone then (handed over `lead` samples early).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

class EchoFrames final {
  public:
    // `sampleRate` only sets how much old far end is kept before it is dropped.
    EchoFrames(size_t frameSize, int64_t leadSamples, int sampleRate);

    void SetDelaySamples(int64_t delay) { delay_ = delay; }
    // Positions never handed over count as silence; handing one over again replaces it.
    void PushFarEnd(int64_t position, const float* samples, size_t count);

    // Cuts the microphone samples into frames; for each full one calls
    // `process(near, far)` with the frame and its far end (both `frameSize` long).
    template <class Process>
    void PushNearEnd(const float* samples, size_t count, Process&& process) {
        for (size_t i = 0; i < count;) {
            const size_t take = std::min(count - i, frame_ - near_.size());
            near_.insert(near_.end(), samples + i, samples + i + take);
            i += take;
            if (near_.size() == frame_) {
                FillFarWindow();
                process(near_, window_);
                NextFrame();
            }
        }
    }

    size_t FrameSize() const { return frame_; }
    int64_t NearPosition() const { return nearPosition_; }

  private:
    void FillFarWindow();
    void NextFrame();

    size_t frame_;
    int64_t lead_;
    int sampleRate_;
    int64_t delay_ = 0;
    // Far-end samples from farBase_ on (older ones are dropped once no frame needs them).
    std::vector<float> far_;
    int64_t farBase_ = 0;
    int64_t farEnd_ = 0;  // one past the newest far-end position handed over
    std::vector<float> near_;    // microphone samples of the frame being filled
    int64_t nearPosition_ = 0;   // position of the first sample of near_
    std::vector<float> window_;  // the far end of the frame being processed
};
