// SPDX-License-Identifier: GPL-3.0-or-later
// Removes the program's own output from the microphone with the room's response as the
// calibration measured it (a broadband sweep): the far end convolved with that response is
// the echo, subtracted from the microphone. The model is never learnt from what the
// microphone hears: a learner sings the very notes the piano plays, and a filter adapting to
// the microphone then learns part of the voice as echo and takes it out (and a piano alone,
// being tonal, teaches a filter little about the rest of the band). It is dropped for good
// when subtracting it leaves more than the microphone held (the room is not the one measured,
// say headphones on since). A room whose bleed is not worth cancelling passes the microphone
// on untouched.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "trainer/listening/DelayCalibration.h"
#include "trainer/listening/EchoFrames.h"
#include "trainer/listening/Fft.h"

// Below this level of the calibration tones in the microphone the piano is not cancelled: it
// lies far under any voice, and a voice is then never touched.
inline constexpr double kEchoWorthCancellingDb = -60.0;

struct RoomEchoOptions {
    int frameSize = 256;  // samples per block (5.8 ms at 44100 Hz)
    // The model is taken to be wrong when, over a second of far end, what is left after
    // cancelling is this much louder than the microphone was.
    double doubtAboveDb = 3.0;
};

class RoomEchoCanceller final {
  public:
    explicit RoomEchoCanceller(EchoRoom room, RoomEchoOptions options = {});

    // Whether a room measured so is cancelled at all.
    static bool Worth(const EchoRoom& room);
    // Cancelling now (a room worth it, and its model not found wrong).
    bool Cancelling() const { return cancelling_; }

    // Same timeline as the calibration's: far-end sample p is heard at microphone position
    // p + delay. The room's own delay is used until this is called.
    void SetDelaySamples(int64_t delay) { frames_.SetDelaySamples(delay); }
    void PushFarEnd(int64_t position, const float* samples, size_t count);
    // Appends the cleaned samples frame by frame on the input's positions (up to one frame
    // behind the input); a room not cancelled passes the samples on as they are.
    void PushNearEnd(const float* samples, size_t count, std::vector<float>& cleaned);
    int64_t NearPosition() const { return frames_.NearPosition(); }

  private:
    using Spectrum = std::vector<std::complex<float>>;
    void ProcessFrame(const std::vector<float>& near, const std::vector<float>& far,
                      std::vector<float>& cleaned);

    RoomEchoOptions options_;
    size_t frame_;
    size_t bins_;  // frame_ + 1: the non-negative frequencies of a 2-frame transform
    EchoFrames frames_;
    Fft fft_;
    bool cancelling_ = false;
    std::vector<Spectrum> weights_;  // one per partition of the response
    std::vector<Spectrum> history_;  // far-end spectra, newest at history_[newest_]
    size_t newest_ = 0;
    std::vector<float> previousFar_;
    double doubtMic_ = 0.0, doubtLeft_ = 0.0;
    int doubtFrames_ = 0;
    Spectrum work_;
    std::vector<float> echo_, error_;
};
