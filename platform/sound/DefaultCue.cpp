// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/sound/DefaultCue.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace platform {
namespace {

// Adds a struck tone: quick attack, exponential decay, a little octave partial.
void AddBell(std::vector<int16_t>& out, double startS, double lengthS, double hz, double peak) {
    const int begin = static_cast<int>(startS * kDefaultCueRate);
    const int count = static_cast<int>(lengthS * kDefaultCueRate);
    // The attack ramps up over 4 ms, about 176 samples, so the tone does not start with a click.
    const double attack = 0.004 * kDefaultCueRate;
    for (int i = 0; i < count && begin + i < static_cast<int>(out.size()); ++i) {
        const double t = static_cast<double>(i) / kDefaultCueRate;
        // The decay constant is a quarter of the length, so the envelope has fallen to e^-4, about
        // 2 %, at the end; fadeOut takes the last 10 ms (441 samples) down from there.
        double envelope = std::exp(-t / (lengthS / 4.0));
        if (i < attack) envelope *= i / attack;
        const double fadeOut = std::min(1.0, (count - i) / (0.01 * kDefaultCueRate));
        const double phase = 2.0 * std::numbers::pi * hz * t;
        const double v =
            peak * envelope * fadeOut * (std::sin(phase) + 0.25 * std::sin(2.0 * phase)) / 1.25;
        // Added to what is there because the two bells overlap from 0.1 to 0.2 s.
        const double sum = out[begin + i] + v;
        out[begin + i] = static_cast<int16_t>(std::lround(std::clamp(sum, -32767.0, 32767.0)));
    }
}

}  // namespace

std::vector<int16_t> MakeDefaultCue() {
    // Long enough for the later bell, which starts at 0.1 s and lasts 0.25 s.
    std::vector<int16_t> cue(static_cast<size_t>(0.35 * kDefaultCueRate), 0);
    AddBell(cue, 0.0, 0.2, 659.26, 9000.0);   // E5
    AddBell(cue, 0.1, 0.25, 987.77, 9000.0);  // B5
    return cue;
}

}  // namespace platform
