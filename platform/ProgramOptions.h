// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The command line of the two windows, read before the application object exists, so that
// --help and --version need neither a display nor a sound device. Qt's own options
// (-platform offscreen, -style fusion, ...) are left for the application object.
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// "lirvane 1.0": the program name and the kit's version.
std::string VersionLine(std::string_view program);

// What a window program says about itself.
struct WindowProgram {
    std::string_view name;         // the command's name, e.g. "lirvane"
    std::string_view description;  // one line: what the program is for
    std::string details;           // more lines for the help, e.g. the files it uses
};

// Answers --help (-h) and --version (-v) and refuses anything the program and Qt do not know.
// Returns the exit status when the program should end now (0 after --help or --version,
// 2 after a bad argument, with a message on err), or nothing when the window should start.
std::optional<int> HandleWindowOptions(int argc, const char* const* argv,
                                       const WindowProgram& program, std::ostream& out,
                                       std::ostream& err);

// The same on standard output and standard error.
std::optional<int> HandleWindowOptions(int argc, char** argv, const WindowProgram& program);

}  // namespace platform
