// SPDX-License-Identifier: GPL-3.0-or-later
// Removes the program's own output from the microphone signal: the samples the speakers were
// given (far end) are known exactly, so an adaptive filter can learn the room's echo path and
// subtract it before the voice is analysed. A plain frame-by-frame loop over speexdsp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "trainer/listening/EchoFrames.h"

struct EchoCancellerOptions {
    int sampleRate = 44100;
    int frameSize = 256;         // samples per adaptation step (5.8 ms at 44100 Hz)
    double filterMs = 200.0;     // the longest echo tail it can model
    // How much earlier than the calibrated delay the far end is handed over, so that an echo
    // arriving a little before the calibrated moment is still modelled (it must be causal).
    double marginMs = 10.0;
    // The preprocessor's suppression of the echo that the filter leaves.
    bool suppressResidual = true;
    int residualSuppressDb = -40;        // largest attenuation of residual echo, voice silent
    int residualSuppressActiveDb = -15;  // the same while the voice is heard
    // A frame left this much weaker than the echo removed from it holds no voice worth
    // hearing, only what the filter missed of the echo: it is silenced (0 = never).
    double residualGateDb = 10.0;
};

// One timeline: far-end sample at output position p reaches the microphone as near-end sample
// p + delay. Both streams are mono at `sampleRate`. Not thread-safe: a live caller hands both
// streams over on one thread (or under one lock).
class EchoCanceller final {
  public:
    explicit EchoCanceller(EchoCancellerOptions options = {});
    ~EchoCanceller();
    EchoCanceller(const EchoCanceller&) = delete;
    EchoCanceller& operator=(const EchoCanceller&) = delete;

    // How many samples the microphone hears the output late (output plus input latency and the
    // way through the air): the calibrated delay.
    void SetDelaySamples(int64_t delay) { frames_.SetDelaySamples(delay); }

    // Samples the speakers were given, starting at output position `position`. Positions never
    // handed over count as silence; handing a position over again replaces its sample.
    void PushFarEnd(int64_t position, const float* samples, size_t count);

    // The next microphone samples (near-end positions count from 0, continuously). Appends the
    // cleaned samples as they complete to `cleaned`, sample for sample on the same positions
    // (the k-th sample ever appended is near-end sample k): the output runs up to one frame
    // behind the input, two with residual suppression (its overlapping windows cost a frame).
    void PushNearEnd(const float* samples, size_t count, std::vector<float>& cleaned);

    int64_t NearPosition() const { return frames_.NearPosition(); }
    const EchoCancellerOptions& Options() const { return options_; }

  private:
    void ProcessFrame(const std::vector<float>& near, const std::vector<float>& far,
                      std::vector<float>& cleaned);

    struct State;
    EchoCancellerOptions options_;
    State* state_;
    EchoFrames frames_;
    std::vector<int16_t> rec_, play_, out_;
    int64_t toSkip_ = 0;  // leading output samples that precede the first near-end sample
};
