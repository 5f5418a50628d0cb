// SPDX-License-Identifier: GPL-3.0-or-later
// Finding how late the microphone hears the output: a few short tones are played, found again
// in the recording, and the median of their delays is the answer. The same tones tell how loud
// the speakers reach the microphone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// What is played: tones (short rising sweeps, which correlate with one sharp peak where a
// steady tone would have one per period) at known positions, silence between them; then one
// long sweep over nearly all the audible band, from which the room's response is measured.
struct CalibrationSignal {
    int sampleRate = 44100;
    std::vector<float> samples;
    std::vector<int64_t> toneStarts;  // positions in `samples`
    int toneLength = 0;               // samples
    int64_t sweepStart = 0;           // position of the broadband sweep in `samples`
    int sweepLength = 0;              // samples
};

// The way from the speakers to the microphone as the calibration measured it: far-end sample
// p (what the output was given) is heard at microphone position
// p + delaySamples - leadSamples + k with the weight response[k].
struct EchoRoom {
    int sampleRate = 44100;
    int64_t delaySamples = 0;
    int64_t leadSamples = 0;
    std::vector<float> response;
    double levelDb = -200.0;  // the tones' level in the microphone against the played
};

struct CalibrationResult {
    bool heard = false;     // enough tones found, and found at one delay
    double delayMs = 0.0;   // the median delay of the tones found (when heard)
    double levelDb = 0.0;   // speakers to microphone: captured tone level against the played
    int tonesPlayed = 0;
    int tonesHeard = 0;
    bool headphonesAdvised = false;  // the speakers reach the microphone clearly
    EchoRoom room;  // when heard: the response measured with the sweep, else empty
};

// Longest delay looked for. Spacing of the tones is larger, so that a tone is never mistaken
// for the next one.
inline constexpr double kCalibrationMaxDelayMs = 500.0;
// A tone counts as found when the recording matches its shape this well (normalised
// correlation, 0 to 1): noise alone reaches about 0.15 over the searched delays.
inline constexpr double kCalibrationMatch = 0.35;
// Speakers reaching the microphone louder than this (tone level against the played level)
// will be heard under the voice; headphones would keep them out.
inline constexpr double kHeadphonesAdviceDb = -40.0;
// The room's response is measured from this long before the calibrated delay (an arrival a
// little earlier than the strongest one is still modelled) for this long after it.
inline constexpr double kRoomLeadMs = 10.0;
inline constexpr double kRoomLengthMs = 250.0;

// Five tones of 40 ms, one every 600 ms, after 200 ms of silence, then a sweep of 500 ms and
// the room's length of silence, at `amplitude` peak.
CalibrationSignal MakeCalibrationSignal(int sampleRate = 44100, double amplitude = 0.5);

// `captured` is the microphone's recording on the signal's timeline: captured[0] was recorded
// when samples[0] was handed to the output. A shorter recording finds the tones it contains.
CalibrationResult MeasureDelay(const CalibrationSignal& signal, const float* captured,
                               size_t count);

// The response from the speakers to the microphone around `delaySamples`, from the sweep in
// the recording (same timeline as MeasureDelay's); empty when the recording does not reach it.
EchoRoom MeasureRoom(const CalibrationSignal& signal, const float* captured, size_t count,
                     int64_t delaySamples);
