// SPDX-License-Identifier: GPL-3.0-or-later
#include "trainer/app/TrainerSetupFromProgram.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

TrainerSetup TrainerSetupFromProgram(const char* argv0, const std::string& programFolder,
                                     const std::string& dataFolder) {
    TrainerSetup setup;
    // A null argv0 becomes an empty path, since a path cannot be built from a null pointer.
    const fs::path program{argv0 ? argv0 : ""};
    const std::string name = program.stem().string();
    // The stem drops folder and extension, so "/opt/bin/lirvane.bin" gives "lirvane"; an empty
    // stem leaves the setup's own default name.
    if (!name.empty()) setup.applicationName = name;

    setup.promptSoundPaths = {PromptSoundFileName};
    const fs::path beside = programFolder.empty() ? program.parent_path() : fs::path{programFolder};
    // A bare "lirvane" has no parent folder, so without programFolder no second entry is added.
    if (!beside.empty()) setup.promptSoundPaths.push_back((beside / PromptSoundFileName).string());
    if (!dataFolder.empty()) {
        setup.promptSoundPaths.push_back((fs::path{dataFolder} / PromptSoundFileName).string());
    }
    return setup;
}

TrainerSetup TrainerSetupFromProgram(const char* argv0) {
    std::error_code ignored;
    // With an error_code the call does not throw on a failed read but returns an empty path, which
    // makes the folder fall back to argv0's.
    const fs::path executable = fs::read_symlink("/proc/self/exe", ignored);
    return TrainerSetupFromProgram(argv0, executable.parent_path().string(), KIT_DATA_INSTALL_DIR);
}
