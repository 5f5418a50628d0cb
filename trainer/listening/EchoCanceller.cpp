// SPDX-License-Identifier: GPL-3.0-or-later
#include "trainer/listening/EchoCanceller.h"

#include <speex/speex_echo.h>
#include <speex/speex_preprocess.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

// Runs speexdsp's echo filter over 16-bit frames and returns the microphone signal with the
// predicted echo subtracted. PushFarEnd stores what was played; PushNearEnd lets EchoFrames cut
// the microphone into frames, and each full one passes through ProcessFrame: conversion to PCM,
// the filter, the residual gate, the preprocessor if there is one, and back to float. The filter
// adapts from frame to frame, so microphone samples must come in order, and the far end a frame
// needs must be pushed before it, or it counts as silence.
struct EchoCanceller::State {
    SpeexEchoState* echo = nullptr;
    SpeexPreprocessState* preprocess = nullptr;
};

namespace {

int16_t ToPcm(float x) {
    // Clamping keeps a sample beyond full scale from overflowing the 16-bit cast: 1.5 becomes
    // 32767, not 49150.
    const float scaled = std::clamp(x, -1.0f, 1.0f) * 32767.0f;
    return static_cast<int16_t>(std::lrint(scaled));
}

}  // namespace

namespace {

// options_ is initialised from this before frames_, so the frame cutter, the filter and the
// buffers share one corrected size.
EchoCancellerOptions Checked(EchoCancellerOptions options) {
    options.frameSize = std::max(16, options.frameSize);
    return options;
}

}  // namespace

EchoCanceller::EchoCanceller(EchoCancellerOptions options)
    : options_(Checked(options)),
      state_(new State),
      frames_{static_cast<size_t>(options_.frameSize),
              std::llround(options_.marginMs * options_.sampleRate / 1000.0),
              options_.sampleRate} {
    const int frame = options_.frameSize;
    // The filter is at least one frame long; the defaults give 200 * 44100 / 1000 = 8820 taps.
    const int taps = std::max(frame, static_cast<int>(std::lround(options_.filterMs *
                                                                  options_.sampleRate / 1000.0)));
    state_->echo = speex_echo_state_init(frame, taps);
    if (!state_->echo) {
        // The destructor does not run when the constructor throws, so the state is freed here.
        delete state_;
        throw std::runtime_error("echo canceller: cannot create the filter");
    }
    int rate = options_.sampleRate;
    speex_echo_ctl(state_->echo, SPEEX_ECHO_SET_SAMPLING_RATE, &rate);
    if (options_.suppressResidual) {
        state_->preprocess = speex_preprocess_state_init(frame, rate);
        // Without a preprocessor the canceller still works: toSkip_ stays 0 and the filter's
        // output goes out directly.
        if (state_->preprocess) {
            // Only the echo suppression is wanted: gain control would change the voice that the
            // pitch tracker and the score judge. The spectral gains (which carry the echo
            // suppression) are applied only with noise suppression on: keep that at its mildest.
            int off = 0, on = 1, noiseDb = -1;
            speex_preprocess_ctl(state_->preprocess, SPEEX_PREPROCESS_SET_DENOISE, &on);
            speex_preprocess_ctl(state_->preprocess, SPEEX_PREPROCESS_SET_NOISE_SUPPRESS, &noiseDb);
            speex_preprocess_ctl(state_->preprocess, SPEEX_PREPROCESS_SET_AGC, &off);
            speex_preprocess_ctl(state_->preprocess, SPEEX_PREPROCESS_SET_VAD, &off);
            speex_preprocess_ctl(state_->preprocess, SPEEX_PREPROCESS_SET_DEREVERB, &off);
            speex_preprocess_ctl(state_->preprocess, SPEEX_PREPROCESS_SET_ECHO_SUPPRESS,
                                 &options_.residualSuppressDb);
            speex_preprocess_ctl(state_->preprocess, SPEEX_PREPROCESS_SET_ECHO_SUPPRESS_ACTIVE,
                                 &options_.residualSuppressActiveDb);
            // The preprocessor estimates the residual echo from the filter's state through this
            // pointer, so the filter must outlive its last run.
            speex_preprocess_ctl(state_->preprocess, SPEEX_PREPROCESS_SET_ECHO_STATE,
                                 state_->echo);
            // Its output lags its input by one frame: dropped, so positions stay the input's.
            toSkip_ = frame;
        }
    }
    rec_.resize(static_cast<size_t>(frame));
    play_.resize(static_cast<size_t>(frame));
    out_.resize(static_cast<size_t>(frame));
}

EchoCanceller::~EchoCanceller() {
    if (state_->preprocess) speex_preprocess_state_destroy(state_->preprocess);
    speex_echo_state_destroy(state_->echo);
    delete state_;
}

void EchoCanceller::PushFarEnd(int64_t position, const float* samples, size_t count) {
    frames_.PushFarEnd(position, samples, count);
}

void EchoCanceller::PushNearEnd(const float* samples, size_t count, std::vector<float>& cleaned) {
    frames_.PushNearEnd(samples, count, [&](const std::vector<float>& near,
                                            const std::vector<float>& far) {
        ProcessFrame(near, far, cleaned);
    });
}

void EchoCanceller::ProcessFrame(const std::vector<float>& near, const std::vector<float>& far,
                                 std::vector<float>& cleaned) {
    const int64_t frame = options_.frameSize;
    for (size_t k = 0; k < near.size(); ++k) {
        play_[k] = ToPcm(far[k]);
        rec_[k] = ToPcm(near[k]);
    }
    speex_echo_cancellation(state_->echo, rec_.data(), play_.data(), out_.data());
    if (options_.residualGateDb > 0.0) {
        // What the filter removed (the echo it predicted) against what it left.
        double removed = 0.0, left = 0.0;
        for (int64_t k = 0; k < frame; ++k) {
            const double r = rec_[static_cast<size_t>(k)], o = out_[static_cast<size_t>(k)];
            removed += (r - o) * (r - o);
            left += o * o;
        }
        // At 10 dB the factor is 10: with 1,000,000 removed, 50,000 left silences the frame and
        // 200,000 left keeps it. A frame from which nothing was removed is kept.
        if (left * std::pow(10.0, options_.residualGateDb / 10.0) < removed) {
            std::fill(out_.begin(), out_.end(), int16_t{0});
        }
    }
    // A silenced frame goes through as well, because the overlapping windows still hold part of
    // the frame before it.
    if (state_->preprocess) speex_preprocess_run(state_->preprocess, out_.data());
    for (int64_t k = 0; k < frame; ++k) {
        // With frames of 256, the first 256 outputs are dropped and the second run's output begins
        // at near-end sample 0.
        if (toSkip_ > 0) {
            --toSkip_;
            continue;
        }
        cleaned.push_back(static_cast<float>(out_[static_cast<size_t>(k)]) / 32767.0f);
    }
}
