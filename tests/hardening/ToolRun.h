// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Runs one of the kit's command-line tools in a folder, as a user would from a shell, and
// keeps its exit status and what it printed.
#include <filesystem>
#include <string>
#include <vector>

namespace hardening {

struct ToolRun {
    int status = -1;  // exit status; -1 when it did not exit normally
    std::string out;
    std::string err;

    std::string FirstErrorLine() const { return err.substr(0, err.find('\n')); }
};

ToolRun RunTool(const std::string& program, const std::vector<std::string>& args,
                const std::filesystem::path& folder);

std::string ReadBytes(const std::filesystem::path& path);
void WriteBytes(const std::filesystem::path& path, const std::string& bytes);

}  // namespace hardening
