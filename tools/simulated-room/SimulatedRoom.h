// SPDX-License-Identifier: GPL-3.0-or-later
// Material for measuring echo cancellation without a room: the piano exactly as the built-in
// synthesizer plays a score, and a room that brings it back to the microphone late, smeared
// and quieter.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Score;

// The whole score as "play all" sounds on the built-in synthesizer (same soundfont and gain,
// a note-on at velocity 127 per event), mono at 44100 Hz, with `tailMs` after the list's end.
// Empty with `error` set when no soundfont or synthesizer is available.
std::vector<float> RenderPlayAll(const Score& score, double tailMs, std::string& error);

struct RoomOptions {
    double delayMs = 20.0;   // speakers to microphone, on top of the stream latencies
    double decayMs = 200.0;  // the response falls by 60 dB in this time
    uint32_t seed = 1;
};

// Impulse response at 44100 Hz: the direct sound after the delay, then a sparse tail of
// reflections of random sign at about 2000 per second, decaying exponentially.
std::vector<float> RoomResponse(const RoomOptions& options);

// x convolved with a response that is mostly zeros (only its non-zero taps cost), same length
// as x.
std::vector<float> ThroughRoom(const std::vector<float>& x, const std::vector<float>& response);

double Rms(const std::vector<float>& x);

// Gaussian noise at `rms`.
std::vector<float> Noise(size_t count, double rms, uint32_t seed);
