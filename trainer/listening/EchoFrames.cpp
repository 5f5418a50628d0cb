// SPDX-License-Identifier: GPL-3.0-or-later
#include "trainer/listening/EchoFrames.h"

#include <algorithm>

// Keeps the played samples in a buffer addressed by output position and picks from it the stretch
// that belongs to each microphone frame. PushNearEnd sets the order: FillFarWindow while
// nearPosition_ still marks the frame's start, then the callback, then NextFrame, which moves on
// and trims the buffer. farBase_ is the position of far_[0] and must move whenever the front does.
EchoFrames::EchoFrames(size_t frameSize, int64_t leadSamples, int sampleRate)
    : frame_{frameSize}, lead_{leadSamples}, sampleRate_{sampleRate}, window_(frameSize) {
    near_.reserve(frame_);
}

void EchoFrames::PushFarEnd(int64_t position, const float* samples, size_t count) {
    const int64_t end = position + static_cast<int64_t>(count);
    if (end <= farBase_) return;  // no frame needs these any more
    // An empty buffer starts at the position given, not padded with silence up to it.
    if (far_.empty() && farEnd_ == farBase_) farBase_ = std::max(farBase_, position);
    const int64_t from = std::max(position, farBase_);
    if (end - farBase_ > static_cast<int64_t>(far_.size())) {
        far_.resize(static_cast<size_t>(end - farBase_), 0.0f);
    }
    std::copy(samples + (from - position), samples + count,
              far_.begin() + static_cast<std::ptrdiff_t>(from - farBase_));
    farEnd_ = std::max(farEnd_, end);
}

void EchoFrames::FillFarWindow() {
    // With delay 4410 and lead 441, near sample 4410 is paired with far sample 441.
    const int64_t farStart = nearPosition_ - (delay_ - lead_);
    for (size_t k = 0; k < frame_; ++k) {
        const int64_t p = farStart + static_cast<int64_t>(k);
        const bool have = p >= farBase_ && p < farBase_ + static_cast<int64_t>(far_.size());
        window_[k] = have ? far_[static_cast<size_t>(p - farBase_)] : 0.0f;
    }
}

void EchoFrames::NextFrame() {
    near_.clear();
    nearPosition_ += static_cast<int64_t>(frame_);
    // Drop far-end samples that no later frame can need, in large steps.
    const int64_t needed = nearPosition_ - (delay_ - lead_);
    const int64_t dead = needed - farBase_;
    // Erasing shifts every sample that stays, so it waits for over four seconds of dead ones.
    if (dead > 4 * static_cast<int64_t>(sampleRate_)) {
        const int64_t drop = std::min<int64_t>(dead, static_cast<int64_t>(far_.size()));
        far_.erase(far_.begin(), far_.begin() + static_cast<std::ptrdiff_t>(drop));
        farBase_ += drop;
    }
}
