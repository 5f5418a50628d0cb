// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/NoteOnsets.h"

#include <algorithm>
#include <cmath>

namespace platform {

// Converts between output frames and clock time, keeps a numbered log of note starts, and fits the
// line that links the two scales. StreamTimeline takes one report per Observe call and returns the
// refitted FrameClock; it has no lock of its own. NoteOnsetLog guards its ring, timeline and rate
// with one mutex, and its readers get copies.
int64_t FrameClock::ClockUsAt(int64_t f) const {
    return clockUs + static_cast<int64_t>(std::llround(static_cast<double>(f - frame) * usPerFrame));
}

int64_t FrameClock::FrameAt(int64_t t) const {
    return frame + static_cast<int64_t>(std::llround(static_cast<double>(t - clockUs) / usPerFrame));
}

NoteOnsetLog::NoteOnsetLog(size_t capacity) : capacity_{std::max<size_t>(1, capacity)} {
    ring_.reserve(capacity_);
}

void NoteOnsetLog::Add(NoteOnset onset) {
    std::lock_guard<std::mutex> lock(mutex_);
    onset.sequence = ++last_;
    if (ring_.size() < capacity_) {
        ring_.push_back(onset);
    } else {
        // Sequence n lives at index (n - 1) % capacity_, the place push_back gave it while
        // filling. With 4096 places, onset 4097 overwrites onset 1.
        ring_[(onset.sequence - 1) % capacity_] = onset;
    }
}

void NoteOnsetLog::SetTimeline(const FrameClock& timeline) {
    std::lock_guard<std::mutex> lock(mutex_);
    timeline_ = timeline;
}

void NoteOnsetLog::SetSampleRate(int rate) {
    std::lock_guard<std::mutex> lock(mutex_);
    sampleRate_ = rate;
}

std::vector<NoteOnset> NoteOnsetLog::Since(uint64_t sequence) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<NoteOnset> out;
    // With 5000 onsets logged and 4096 kept, the oldest is 905; a reader who last saw 100 resumes
    // there and misses those between.
    const uint64_t oldest = last_ >= ring_.size() ? last_ - ring_.size() + 1 : 1;
    for (uint64_t s = std::max(sequence + 1, oldest); s <= last_; ++s) {
        out.push_back(ring_[(s - 1) % capacity_]);
    }
    return out;
}

uint64_t NoteOnsetLog::LastSequence() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return last_;
}

FrameClock NoteOnsetLog::Timeline() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return timeline_;
}

int NoteOnsetLog::SampleRate() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sampleRate_;
}

StreamTimeline::StreamTimeline(int sampleRate)
    : nominalUsPerFrame_{1e6 / std::max(1, sampleRate)}, knownUsPerFrame_{nominalUsPerFrame_} {}

FrameClock StreamTimeline::Observe(int64_t frame, int64_t clockUs) {
    if (count_ > 0) {
        const int64_t predicted = current_.ClockUsAt(frame);
        const int64_t off = clockUs - predicted;
        // Resetting the count is enough to forget the old reports, as Fit reads only the first
        // count_ entries. knownUsPerFrame_ survives and serves until kMinForSlope new reports are
        // in.
        if (off > kRestartUs || off < -kRestartUs) {
            count_ = 0;
            next_ = 0;
            ++restarts_;
        }
    }
    frames_[next_] = frame;
    clocks_[next_] = clockUs;
    next_ = (next_ + 1) % kWindow;
    count_ = std::min(count_ + 1, kWindow);
    current_ = Fit();
    if (count_ >= kMinForSlope) knownUsPerFrame_ = current_.usPerFrame;
    return current_;
}

void StreamTimeline::Restart() {
    count_ = 0;
    next_ = 0;
    ++restarts_;
}

FrameClock StreamTimeline::Fit() const {
    // Centred on the newest report, so the sums stay small and exact enough.
    const int newest = (next_ + kWindow - 1) % kWindow;
    FrameClock line;
    line.frame = frames_[newest];
    line.clockUs = clocks_[newest];
    line.usPerFrame = knownUsPerFrame_;
    // Too few reports for a rate: the rate known so far, through the earliest place the
    // reports allow. A callback comes when its period is asked for or later, never sooner,
    // so one held up (the server or the thread was late once) does not carry the line.
    if (count_ < kMinForSlope) {
        for (int i = 0; i < count_; ++i) {
            const double at = static_cast<double>(clocks_[i]) -
                              line.usPerFrame * static_cast<double>(frames_[i] - line.frame);
            line.clockUs = std::min(line.clockUs, static_cast<int64_t>(std::llround(at)));
        }
        return line;
    }
    double sx = 0, sy = 0;
    for (int i = 0; i < count_; ++i) {
        sx += static_cast<double>(frames_[i] - line.frame);
        sy += static_cast<double>(clocks_[i] - line.clockUs);
    }
    const double mx = sx / count_;
    const double my = sy / count_;
    double sxx = 0, sxy = 0;
    for (int i = 0; i < count_; ++i) {
        const double dx = static_cast<double>(frames_[i] - line.frame) - mx;
        const double dy = static_cast<double>(clocks_[i] - line.clockUs) - my;
        sxx += dx * dx;
        sxy += dx * dy;
    }
    // A stream runs within a few per cent of its nominal rate; anything else is noise.
    double slope = knownUsPerFrame_;
    if (sxx > 0) slope = std::clamp(sxy / sxx, 0.8 * nominalUsPerFrame_, 1.25 * nominalUsPerFrame_);
    line.clockUs += static_cast<int64_t>(std::llround(my - slope * mx));
    line.usPerFrame = slope;
    return line;
}

}  // namespace platform
