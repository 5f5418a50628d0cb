// SPDX-License-Identifier: GPL-3.0-or-later
#include "bench/WebRtcEchoCanceller.h"

#include <webrtc/modules/audio_processing/include/audio_processing.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace {
// The module's output lags its input by this much at 44100 Hz (its resampling to 48 kHz and
// band splitting), measured on noise: dropped, so that positions stay the input's.
constexpr int64_t kLatency = 383;
}  // namespace

struct WebRtcEchoCanceller::State {
    std::unique_ptr<webrtc::AudioProcessing> apm;
    webrtc::StreamConfig stream;
};

WebRtcEchoCanceller::WebRtcEchoCanceller(WebRtcEchoOptions options)
    : options_(options), state_(std::make_unique<State>()) {
    webrtc::Config config;
    config.Set<webrtc::ExtendedFilter>(new webrtc::ExtendedFilter(options_.extendedFilter));
    config.Set<webrtc::DelayAgnostic>(new webrtc::DelayAgnostic(options_.delayAgnostic));
    config.Set<webrtc::ExperimentalAgc>(new webrtc::ExperimentalAgc(false));
    state_->apm.reset(webrtc::AudioProcessing::Create(config));
    if (!state_->apm) throw std::runtime_error("echo canceller: cannot create the module");
    state_->stream = webrtc::StreamConfig(options_.sampleRate, 1, false);
    webrtc::ProcessingConfig processing;
    for (auto& s : processing.streams) s = state_->stream;
    if (state_->apm->Initialize(processing) != webrtc::AudioProcessing::kNoError) {
        throw std::runtime_error("echo canceller: the module refuses the stream");
    }
    webrtc::EchoCancellation* aec = state_->apm->echo_cancellation();
    aec->enable_drift_compensation(false);
    const webrtc::EchoCancellation::SuppressionLevel levels[] = {
        webrtc::EchoCancellation::kLowSuppression, webrtc::EchoCancellation::kModerateSuppression,
        webrtc::EchoCancellation::kHighSuppression};
    aec->set_suppression_level(levels[std::clamp(options_.suppressionLevel, 0, 2)]);
    aec->Enable(true);
    frame_ = state_->stream.num_frames();
    leadMs_ = static_cast<int>(std::lround(options_.leadMs));
    lead_ = std::llround(leadMs_ * options_.sampleRate / 1000.0);
    nearFrame_.reserve(frame_);
    play_.resize(frame_);
    playOut_.resize(frame_);
    out_.resize(frame_);
    toSkip_ = kLatency;
}

WebRtcEchoCanceller::~WebRtcEchoCanceller() = default;

void WebRtcEchoCanceller::PushFarEnd(int64_t position, const float* samples, size_t count) {
    const int64_t end = position + static_cast<int64_t>(count);
    if (end <= farBase_) return;
    if (far_.empty() && farEnd_ == farBase_) farBase_ = std::max(farBase_, position);
    const int64_t from = std::max(position, farBase_);
    if (end - farBase_ > static_cast<int64_t>(far_.size())) {
        far_.resize(static_cast<size_t>(end - farBase_), 0.0f);
    }
    std::copy(samples + (from - position), samples + count,
              far_.begin() + static_cast<ptrdiff_t>(from - farBase_));
    farEnd_ = std::max(farEnd_, end);
}

void WebRtcEchoCanceller::PushNearEnd(const float* samples, size_t count,
                                      std::vector<float>& cleaned) {
    for (size_t i = 0; i < count;) {
        const size_t take = std::min(count - i, frame_ - nearFrame_.size());
        nearFrame_.insert(nearFrame_.end(), samples + i, samples + i + take);
        i += take;
        if (nearFrame_.size() == frame_) ProcessFrame(cleaned);
    }
}

void WebRtcEchoCanceller::ProcessFrame(std::vector<float>& cleaned) {
    const auto frame = static_cast<int64_t>(frame_);
    // The far end whose sound reaches the microphone `lead_` samples after this frame.
    const int64_t farStart = nearPosition_ - (delay_ - lead_);
    for (int64_t k = 0; k < frame; ++k) {
        const int64_t p = farStart + k;
        const bool have = p >= farBase_ && p < farBase_ + static_cast<int64_t>(far_.size());
        play_[static_cast<size_t>(k)] = have ? far_[static_cast<size_t>(p - farBase_)] : 0.0f;
    }
    webrtc::AudioProcessing& apm = *state_->apm;
    const float* farIn[] = {play_.data()};
    float* farOut[] = {playOut_.data()};
    apm.ProcessReverseStream(farIn, state_->stream, state_->stream, farOut);
    apm.set_stream_delay_ms(leadMs_);
    const float* nearIn[] = {nearFrame_.data()};
    float* nearOut[] = {out_.data()};
    apm.ProcessStream(nearIn, state_->stream, state_->stream, nearOut);
    for (int64_t k = 0; k < frame; ++k) {
        if (toSkip_ > 0) {
            --toSkip_;
            continue;
        }
        cleaned.push_back(out_[static_cast<size_t>(k)]);
    }
    nearFrame_.clear();
    nearPosition_ += frame;

    const int64_t needed = nearPosition_ - (delay_ - lead_);
    const int64_t dead = needed - farBase_;
    if (dead > 4 * options_.sampleRate) {
        const int64_t drop = std::min<int64_t>(dead, static_cast<int64_t>(far_.size()));
        far_.erase(far_.begin(), far_.begin() + static_cast<ptrdiff_t>(drop));
        farBase_ += drop;
    }
}
