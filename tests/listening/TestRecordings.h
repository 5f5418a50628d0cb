// SPDX-License-Identifier: GPL-3.0-or-later
// Small helpers for tests that need recordings and compiled scores.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/synthetic-singer/SyntheticSinger.h"
#include "trainer/notation/Score.h"

namespace listening_test {

std::unique_ptr<Score> Compile(const std::string& text);

// Writes interleaved float samples as a sound file (libsndfile format flags, WAV by default).
void WriteSound(const std::string& path, const std::vector<float>& samples, int rate,
                int channels, int format);

// A steady voice-like tone: harmonics with falling amplitude, `seconds` long.
std::vector<float> HarmonicTone(double hz, double seconds, int rate = 44100);

}  // namespace listening_test
