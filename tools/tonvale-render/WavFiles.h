// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Writes a set of 16-bit mono 44100 Hz WAV files into one folder, safely: each
// is written in full to a temporary file beside its target, and only when all
// have been written are they renamed over their targets.
#include <cstdint>
#include <string>
#include <vector>

namespace tonvale_render {

struct WavFile {
    std::string name;  // file name inside the folder
    const std::vector<int16_t>* samples = nullptr;
};

// Empty on success, otherwise what failed and the system's reason. On failure
// no temporary file is left and no target has been replaced by a partial one.
std::string WriteWavFiles(const std::string& folder, const std::vector<WavFile>& files);

}  // namespace tonvale_render
