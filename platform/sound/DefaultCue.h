// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The short cue played when a prompt sound file is missing or unreadable: two
// soft bell tones a fifth apart, 44100 Hz mono 16-bit, about 0.35 s.
#include <cstdint>
#include <vector>

namespace platform {

inline constexpr int kDefaultCueRate = 44100;

std::vector<int16_t> MakeDefaultCue();

}  // namespace platform
