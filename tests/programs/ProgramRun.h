// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Runs one of the kit's programs as a user would from a shell without a display: DISPLAY,
// WAYLAND_DISPLAY and QT_QPA_PLATFORM removed from the environment.
#include <functional>
#include <string>
#include <vector>

namespace programs {

struct ProgramRun {
    int status = -1;  // exit status; -1 when it did not exit normally
    int signal = 0;   // the signal that ended it, if one did
    bool stillRunning = false;  // it was ended with SIGTERM
    bool untilHeld = false;     // RunProgramUntil: the condition held before the time was up
    std::string out;
    std::string err;
};

// Runs the program to its end.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args);

// Starts the program, lets it run for the given number of seconds, and ends it with SIGTERM
// if it is still running then.
ProgramRun RunProgramFor(const std::string& program, const std::vector<std::string>& args,
                         int seconds);

// As RunProgramFor, with these variables (NAME=value) set over the usual ones, and ended as
// soon as `until` (asked every 20 ms) holds.
ProgramRun RunProgramUntil(const std::string& program, const std::vector<std::string>& args,
                           const std::vector<std::string>& environment,
                           const std::function<bool()>& until, int seconds);

}  // namespace programs
