// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/sound/Soundfonts.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace platform {

std::vector<std::string> DefaultSoundfontCandidates() {
    std::vector<std::string> list;
    for (const char* name : {"FluidR3_GM.sf2", "TimGM6mb.sf2", "default-GM.sf2"}) {
        for (const char* dir : {"/usr/share/sounds/sf2/", "/usr/share/soundfonts/"}) {
            list.push_back(std::string(dir) + name);
        }
    }
    return list;
}

bool LooksLikeSoundfont(const std::string& path) {
    // "RIFF", the chunk's size (not checked here), then the form type.
    char head[12];
    std::ifstream file(path, std::ios::binary);
    if (!file.read(head, sizeof head)) return false;
    return std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "sfbk", 4) == 0;
}

std::string FindSoundfont(const std::vector<std::string>& candidates) {
    for (const std::string& path : candidates) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec)) continue;
        if (LooksLikeSoundfont(path)) return path;
    }
    return {};
}

double GainForSoundfont(const std::string& path) {
    std::error_code ec;
    std::filesystem::path real = std::filesystem::canonical(path, ec);
    const std::string name =
        ec ? std::filesystem::path(path).filename().string() : real.filename().string();
    // Measured: peak of a four-note chord (C3 C4 E4 G4) at velocity 127.
    if (name == "TimGM6mb.sf2") return 1.7;
    return 0.8;  // FluidR3_GM, and a safe level for others
}

}  // namespace platform
