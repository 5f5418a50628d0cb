// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The tone lab's waveform: a table of typed values normalised into 0..1, the
// interpolating wave function over one period, and the four sample buffers
// built from it (16-bit mono at 44100 Hz, full scale ±30000).
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tonelab {

inline constexpr int kMaxWaveValues = 1000;  // typed values; one more entry closes the period
inline constexpr int kSampleRate = 44100;
inline constexpr double kToneFrequency = 261.6;
inline constexpr double kDecaySamples = 11025.0;
inline constexpr int kSingleWaveLength = 169;
inline constexpr int kNoteLength = 22050;
inline constexpr int kEightToneLength = 8 * kNoteLength;
inline constexpr double kAmplitude = 30000.0;

struct WaveTable {
    int32_t count = 0;  // entries in use, closing copy included
    std::array<float, kMaxWaveValues + 1> values{};
};

// The major scale from 261.6 Hz, with the slightly sharp semitone ratio the
// tone lab has always used (its octave lands at 523.2000334269335 Hz).
inline constexpr std::array<double, 8> ScaleFrequencies{
    261.6,
    293.6360749644373,
    329.5953536717149,
    349.1941151466315,
    391.9571459187179,
    439.9570255421847,
    493.8350693166505,
    523.2000334269335,
};

// Rebuilds table from the numbers in text and returns its new count (n values
// read give n + 1; a text without numbers gives 1). Numbers are read as the C
// library's "%f" scan reads them, in single precision; reading stops at the
// first run that does not convert to a finite value, and after 1000 values.
int ParseWaveTable(std::wstring_view text, WaveTable& table);

// The waveform at phase x (0 <= x < 1), in -1..+1; 1.0 for a table of at most one entry.
double WaveAt(const WaveTable& table, double x);

std::vector<int16_t> MakeSingleWave(const WaveTable& table);     // 169 samples
std::vector<int16_t> MakePeriodicSound(const WaveTable& table);  // 44100 samples
std::vector<int16_t> MakeDecayingSound(const WaveTable& table);  // 44100 samples
std::vector<int16_t> MakeEightTones(const WaveTable& table);     // 176400 samples

}  // namespace tonelab
