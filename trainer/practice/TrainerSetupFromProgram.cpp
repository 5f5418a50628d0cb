// SPDX-License-Identifier: GPL-3.0-or-later
#include "trainer/practice/TrainerSetupFromProgram.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

// Builds the ordered list of paths where the prompt sound may lie, then picks from it. The
// one-argument overload passes the running executable's folder and the build's data folders to the
// full one. FindPromptSound walks the finished list, so the order of the add calls decides which
// copy wins.
TrainerSetup TrainerSetupFromProgram(const char* argv0, const std::string& programFolder,
                                     const std::string& dataFromProgram,
                                     const std::string& dataFolder) {
    TrainerSetup setup;
    const fs::path program{argv0 ? argv0 : ""};
    const std::string name = program.stem().string();
    if (!name.empty()) setup.applicationName = name;

    std::vector<std::string>& paths = setup.promptSoundPaths;
    paths = {PromptSoundFileName};
    const auto add = [&paths](const fs::path& folder) {
        // Normalizing before the search makes /opt/bin/../share and /opt/share one entry instead
        // of two.
        const std::string path = (folder / PromptSoundFileName).lexically_normal().string();
        if (std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(path);
    };
    const fs::path beside = programFolder.empty() ? program.parent_path() : fs::path{programFolder};
    if (!beside.empty()) {
        add(beside);
        if (!dataFromProgram.empty()) add(beside / dataFromProgram);
    }
    if (!dataFolder.empty()) add(dataFolder);
    return setup;
}

TrainerSetup TrainerSetupFromProgram(const char* argv0) {
    std::error_code ignored;
    // If the link can't be read, this path is empty and the program folder is taken from argv0.
    const fs::path executable = fs::read_symlink("/proc/self/exe", ignored);
    return TrainerSetupFromProgram(argv0, executable.parent_path().string(), KIT_DATA_FROM_PROGRAM,
                                   KIT_DATA_INSTALL_DIR);
}

std::string FindPromptSound(const TrainerSetup& setup) {
    std::error_code ignored;
    for (const std::string& path : setup.promptSoundPaths) {
        if (fs::is_regular_file(path, ignored)) {
            const fs::path absolute = fs::absolute(path, ignored);
            // On failure fs::absolute gives an empty path, so the path as listed is returned.
            return (absolute.empty() ? fs::path{path} : absolute).string();
        }
    }
    return {};
}
