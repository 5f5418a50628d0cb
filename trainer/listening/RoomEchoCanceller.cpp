// SPDX-License-Identifier: GPL-3.0-or-later
#include "trainer/listening/RoomEchoCanceller.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// std::complex's operator* checks for infinities on every product; these are finite.
inline std::complex<float> Mul(std::complex<float> a, std::complex<float> b) {
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

double Energy(const std::vector<float>& x) {
    double e = 0.0;
    for (const float v : x) e += static_cast<double>(v) * v;
    return e;
}

// Far-end frames this quiet (RMS) tell nothing about the model.
constexpr double kQuietFar = 1e-4;
// About a second of frames with a far end decides whether the model is wrong.
constexpr int kDoubtFrames = 172;

}  // namespace

bool RoomEchoCanceller::Worth(const EchoRoom& room) {
    return !room.response.empty() && room.levelDb >= kEchoWorthCancellingDb;
}

RoomEchoCanceller::RoomEchoCanceller(EchoRoom room, RoomEchoOptions options)
    : options_{options},
      frame_{static_cast<size_t>(std::max(16, options.frameSize))},
      bins_{frame_ + 1},
      frames_{frame_, room.leadSamples, room.sampleRate},
      fft_{2 * frame_},
      cancelling_{Worth(room)},
      previousFar_(frame_, 0.0f),
      work_(2 * frame_),
      echo_(frame_),
      error_(frame_) {
    frames_.SetDelaySamples(room.delaySamples);
    if (!cancelling_) return;
    // The response cut into frame-long partitions, each as the spectrum of itself followed by
    // a frame of zeros (overlap-save).
    const size_t parts = (room.response.size() + frame_ - 1) / frame_;
    weights_.assign(parts, Spectrum(bins_));
    history_.assign(parts, Spectrum(bins_));
    for (size_t p = 0; p < parts; ++p) {
        std::fill(work_.begin(), work_.end(), std::complex<float>{});
        for (size_t k = 0; k < frame_ && p * frame_ + k < room.response.size(); ++k) {
            work_[k] = room.response[p * frame_ + k];
        }
        fft_.Forward(work_);
        std::copy(work_.begin(), work_.begin() + static_cast<std::ptrdiff_t>(bins_),
                  weights_[p].begin());
    }
}

void RoomEchoCanceller::PushFarEnd(int64_t position, const float* samples, size_t count) {
    frames_.PushFarEnd(position, samples, count);
}

void RoomEchoCanceller::PushNearEnd(const float* samples, size_t count,
                                    std::vector<float>& cleaned) {
    frames_.PushNearEnd(samples, count, [&](const std::vector<float>& near,
                                            const std::vector<float>& far) {
        ProcessFrame(near, far, cleaned);
    });
}

void RoomEchoCanceller::ProcessFrame(const std::vector<float>& near, const std::vector<float>& far,
                                     std::vector<float>& cleaned) {
    if (!cancelling_) {
        cleaned.insert(cleaned.end(), near.begin(), near.end());
        return;
    }
    const size_t n = 2 * frame_;
    // The far end's last two frames, transformed: the newest entry of the history.
    for (size_t k = 0; k < frame_; ++k) {
        work_[k] = previousFar_[k];
        work_[frame_ + k] = far[k];
    }
    previousFar_ = far;
    fft_.Forward(work_);
    newest_ = (newest_ + history_.size() - 1) % history_.size();
    Spectrum& newest = history_[newest_];
    std::copy(work_.begin(), work_.begin() + static_cast<std::ptrdiff_t>(bins_), newest.begin());

    // The echo: the sum over partitions of each one's weights times the far end it applies to.
    std::fill(work_.begin(), work_.end(), std::complex<float>{});
    for (size_t p = 0; p < weights_.size(); ++p) {
        const Spectrum& x = history_[(newest_ + p) % history_.size()];
        const Spectrum& w = weights_[p];
        for (size_t b = 0; b < bins_; ++b) work_[b] += Mul(w[b], x[b]);
    }
    for (size_t b = 1; b < frame_; ++b) work_[n - b] = std::conj(work_[b]);
    fft_.Inverse(work_);
    for (size_t k = 0; k < frame_; ++k) {
        echo_[k] = work_[frame_ + k].real();
        error_[k] = near[k] - echo_[k];
    }

    const double farEnergy = Energy(far);
    const double leftEnergy = Energy(error_);
    const bool farHeard = farEnergy > kQuietFar * kQuietFar * static_cast<double>(frame_);
    if (farHeard) {
        // Taking out the echo of the right room leaves less than the microphone held; a model
        // that leaves clearly more is not this room's (headphones on since the calibration):
        // it would add the piano rather than take it out.
        doubtMic_ += Energy(near);
        doubtLeft_ += leftEnergy;
        if (++doubtFrames_ >= kDoubtFrames) {
            if (doubtMic_ * std::pow(10.0, options_.doubtAboveDb / 10.0) < doubtLeft_) {
                cancelling_ = false;
                cleaned.insert(cleaned.end(), near.begin(), near.end());
                return;
            }
            doubtMic_ = doubtLeft_ = 0.0;
            doubtFrames_ = 0;
        }
    }
    cleaned.insert(cleaned.end(), error_.begin(), error_.end());
}
