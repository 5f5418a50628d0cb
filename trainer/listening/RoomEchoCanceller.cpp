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
inline std::complex<float> MulConj(std::complex<float> a, std::complex<float> b) {  // a* b
    return {a.real() * b.real() + a.imag() * b.imag(), a.real() * b.imag() - a.imag() * b.real()};
}

double Energy(const std::vector<float>& x) {
    double e = 0.0;
    for (const float v : x) e += static_cast<double>(v) * v;
    return e;
}

// Far-end frames this quiet (RMS) teach nothing and doubt nothing.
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
      farPower_(bins_, 0.0f),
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
    const double echoEnergy = Energy(echo_);
    const double micEnergy = Energy(near);
    const bool farHeard = farEnergy > kQuietFar * kQuietFar * static_cast<double>(frame_);
    if (farHeard) {
        // A model that predicts far more echo than the microphone holds at all is not this
        // room's: cancelling it would add the piano rather than take it out.
        doubtMic_ += micEnergy;
        doubtEcho_ += echoEnergy;
        if (++doubtFrames_ >= kDoubtFrames) {
            if (doubtMic_ * std::pow(10.0, options_.doubtBelowDb / 10.0) < doubtEcho_) {
                cancelling_ = false;
                cleaned.insert(cleaned.end(), near.begin(), near.end());
                return;
            }
            doubtMic_ = doubtEcho_ = 0.0;
            doubtFrames_ = 0;
        }
    }
    for (size_t b = 0; b < bins_; ++b) {
        farPower_[b] = 0.9f * farPower_[b] + 0.1f * std::norm(newest[b]);
    }
    if (options_.adaptStep > 0.0 && farHeard && echoEnergy > 0.0 &&
        Energy(error_) * std::pow(10.0, options_.adaptBelowDb / 10.0) < echoEnergy) {
        Adapt(error_);
    }
    cleaned.insert(cleaned.end(), error_.begin(), error_.end());
}

void RoomEchoCanceller::Adapt(const std::vector<float>& error) {
    // Normalised least mean squares per bin and partition on the error's spectrum (a frame of
    // zeros, then the error: the linear part of the overlap-save output).
    for (size_t k = 0; k < frame_; ++k) {
        work_[k] = 0.0f;
        work_[frame_ + k] = error[k];
    }
    fft_.Forward(work_);
    float mean = 0.0f;
    for (const float v : farPower_) mean += v;
    mean /= static_cast<float>(bins_);
    const auto parts = static_cast<float>(weights_.size());
    const float floor = 1e-3f * mean + 1e-12f;
    for (size_t p = 0; p < weights_.size(); ++p) {
        const Spectrum& x = history_[(newest_ + p) % history_.size()];
        Spectrum& w = weights_[p];
        for (size_t b = 0; b < bins_; ++b) {
            const float step =
                static_cast<float>(options_.adaptStep) / (parts * farPower_[b] + floor);
            w[b] += step * MulConj(x[b], work_[b]);
        }
    }
    // Keep one partition a frame a true frame-long response (the rest of its transform's
    // length zero), in turn: without it the weights would drift into circular wrap-around.
    Spectrum& w = weights_[constrainNext_];
    constrainNext_ = (constrainNext_ + 1) % weights_.size();
    const size_t n = 2 * frame_;
    for (size_t b = 0; b < bins_; ++b) work_[b] = w[b];
    for (size_t b = 1; b < frame_; ++b) work_[n - b] = std::conj(work_[b]);
    fft_.Inverse(work_);
    for (size_t k = frame_; k < n; ++k) work_[k] = 0.0f;
    for (size_t k = 0; k < frame_; ++k) work_[k] = work_[k].real();
    fft_.Forward(work_);
    std::copy(work_.begin(), work_.begin() + static_cast<std::ptrdiff_t>(bins_), w.begin());
}
