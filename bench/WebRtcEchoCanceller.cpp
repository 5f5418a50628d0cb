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

// Holds the WebRTC objects, so that the header needs only a forward declaration and no WebRTC
// include.
struct WebRtcEchoCanceller::State {
    std::unique_ptr<webrtc::AudioProcessing> apm;
    webrtc::StreamConfig stream;
};

namespace {

// The module works on frames of 10 ms.
size_t FrameOf(int sampleRate) { return static_cast<size_t>(sampleRate / 100); }

}  // namespace

// The lead is rounded to whole milliseconds first, and frames_ takes its lead in samples from the
// rounded value, so it agrees with the delay told to the module: 30 ms at 44100 Hz gives 1323
// samples. This relies on leadMs_ being declared before frames_.
WebRtcEchoCanceller::WebRtcEchoCanceller(WebRtcEchoOptions options)
    : options_(options),
      state_(std::make_unique<State>()),
      leadMs_(static_cast<int>(std::lround(options_.leadMs))),
      frames_{FrameOf(options_.sampleRate), std::llround(leadMs_ * options_.sampleRate / 1000.0),
              options_.sampleRate} {
    webrtc::Config config;
    // The config takes ownership of each object passed to Set.
    config.Set<webrtc::ExtendedFilter>(new webrtc::ExtendedFilter(options_.extendedFilter));
    config.Set<webrtc::DelayAgnostic>(new webrtc::DelayAgnostic(options_.delayAgnostic));
    config.Set<webrtc::ExperimentalAgc>(new webrtc::ExperimentalAgc(false));
    state_->apm.reset(webrtc::AudioProcessing::Create(config));
    if (!state_->apm) throw std::runtime_error("echo canceller: cannot create the module");
    state_->stream = webrtc::StreamConfig(options_.sampleRate, 1, false);
    webrtc::ProcessingConfig processing;
    // Near and reverse streams, in and out, share the one mono format that ProcessFrame passes.
    for (auto& s : processing.streams) s = state_->stream;
    if (state_->apm->Initialize(processing) != webrtc::AudioProcessing::kNoError) {
        throw std::runtime_error("echo canceller: the module refuses the stream");
    }
    webrtc::EchoCancellation* aec = state_->apm->echo_cancellation();
    aec->enable_drift_compensation(false);
    const webrtc::EchoCancellation::SuppressionLevel levels[] = {
        webrtc::EchoCancellation::kLowSuppression, webrtc::EchoCancellation::kModerateSuppression,
        webrtc::EchoCancellation::kHighSuppression};
    // Out-of-range levels are clamped: -1 acts as low, 5 as high.
    aec->set_suppression_level(levels[std::clamp(options_.suppressionLevel, 0, 2)]);
    aec->Enable(true);
    // ProcessFrame hands over bare pointers, and the module takes the length from the stream
    // config; a differing frame size would run past the buffers.
    if (state_->stream.num_frames() != frames_.FrameSize()) {
        throw std::runtime_error("echo canceller: the module's frame is not 10 ms");
    }
    playOut_.resize(frames_.FrameSize());
    out_.resize(frames_.FrameSize());
    toSkip_ = kLatency;
}

// Defined here because unique_ptr can only delete State where the type is complete.
WebRtcEchoCanceller::~WebRtcEchoCanceller() = default;

void WebRtcEchoCanceller::PushFarEnd(int64_t position, const float* samples, size_t count) {
    frames_.PushFarEnd(position, samples, count);
}

void WebRtcEchoCanceller::PushNearEnd(const float* samples, size_t count,
                                      std::vector<float>& cleaned) {
    frames_.PushNearEnd(samples, count, [&](const std::vector<float>& near,
                                            const std::vector<float>& far) {
        ProcessFrame(near, far, cleaned);
    });
}

// Runs one 10 ms pair of frames: the far end goes in first, as the reference for the near end that
// follows.
void WebRtcEchoCanceller::ProcessFrame(const std::vector<float>& near,
                                       const std::vector<float>& far,
                                       std::vector<float>& cleaned) {
    webrtc::AudioProcessing& apm = *state_->apm;
    const float* farIn[] = {far.data()};
    float* farOut[] = {playOut_.data()};
    apm.ProcessReverseStream(farIn, state_->stream, state_->stream, farOut);
    // The module wants the delay set anew before every ProcessStream call while echo cancellation
    // is on.
    apm.set_stream_delay_ms(leadMs_);
    const float* nearIn[] = {near.data()};
    float* nearOut[] = {out_.data()};
    apm.ProcessStream(nearIn, state_->stream, state_->stream, nearOut);
    for (size_t k = 0; k < out_.size(); ++k) {
        // The count carries over between frames and is never reset: at 441 samples a frame, the
        // first call drops 383 and appends 58, later calls append all 441.
        if (toSkip_ > 0) {
            --toSkip_;
            continue;
        }
        cleaned.push_back(out_[k]);
    }
}
