// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Runs one of the kit's programs as a user would from a shell without a display: DISPLAY,
// WAYLAND_DISPLAY and QT_QPA_PLATFORM removed from the environment.
#include <string>
#include <vector>

namespace programs {

struct ProgramRun {
    int status = -1;  // exit status; -1 when it did not exit normally
    int signal = 0;   // the signal that ended it, if one did
    bool stillRunning = false;
    std::string out;
    std::string err;
};

// Runs the program to its end.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args);

// Starts the program, lets it run for the given number of seconds, and ends it with SIGTERM
// if it is still running then.
ProgramRun RunProgramFor(const std::string& program, const std::vector<std::string>& args,
                         int seconds);

}  // namespace programs
