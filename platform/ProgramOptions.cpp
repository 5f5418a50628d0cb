// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ProgramOptions.h"

#include <algorithm>
#include <array>
#include <iostream>
#include <ostream>

namespace platform {
namespace {

// Qt's own options that take the next argument as their value.
constexpr std::array<std::string_view, 15> kQtOptionsWithValue{"platform",
                                                               "platformpluginpath",
                                                               "platformtheme",
                                                               "plugin",
                                                               "qwindowgeometry",
                                                               "qwindowicon",
                                                               "qwindowtitle",
                                                               "session",
                                                               "display",
                                                               "geometry",
                                                               "title",
                                                               "name",
                                                               "icon",
                                                               "style",
                                                               "stylesheet"};
// Qt's own options without a value.
constexpr std::array<std::string_view, 6> kQtFlags{"reverse", "widgetcount", "nograb",
                                                   "dograb",  "sync",        "testability"};
// Qt's own options written as name=value.
constexpr std::array<std::string_view, 5> kQtOptionsWithEquals{
    "style=", "stylesheet=", "qmljsdebugger=", "dialogs=", "fontengine="};

// Compares whole names, so an abbreviation such as "plat" is not accepted for "platform".
template <size_t N>
bool Contains(const std::array<std::string_view, N>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The prefixes passed in end with '=', so "style=fusion" matches while "styles" does not.
template <size_t N>
bool StartsWithAny(const std::array<std::string_view, N>& prefixes, std::string_view text) {
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [text](std::string_view p) { return text.starts_with(p); });
}

// The line break after the details is written only when there are any, so that empty details leave
// a single blank line before the closing text.
void PrintHelp(const WindowProgram& program, std::ostream& out) {
    out << "usage: " << program.name << " [--help] [--version] [QT-OPTION...]\n"
        << program.description << "\n\n"
        << "  -h, --help     print this help and exit\n"
        << "  -v, --version  print the program's name and version and exit\n\n"
        << program.details << (program.details.empty() ? "" : "\n")
        << "Qt's own options are accepted as well, e.g. '-platform offscreen' to run without a\n"
        << "display or '-style fusion'. See " << program.name << "(1).\n";
}

}  // namespace

// Goes through the arguments from left to right, and the first one that settles the matter ends
// the scan. "--help --bogus" therefore prints the help and returns 0, while "--bogus --help"
// returns 2. argv is only read, so Qt's options remain in it for the application object.
std::optional<int> HandleWindowOptions(int argc, const char* const* argv,
                                       const WindowProgram& program, std::ostream& out,
                                       std::ostream& err) {
    for (int i = 1; i < argc; ++i) {
        // A null entry is read as an empty string, which ends up refused as an unexpected
        // argument.
        const std::string_view arg = argv[i] ? argv[i] : "";
        if (arg == "--help" || arg == "-h") {
            PrintHelp(program, out);
            // The flush brings out a write error that buffering could hide; a failed stream turns
            // the status into 2.
            return out.flush() ? 0 : 2;
        }
        if (arg == "--version" || arg == "-v") {
            out << VersionLine(program.name) << '\n';
            return out.flush() ? 0 : 2;
        }
        // Qt reads its options with one dash or two.
        std::string_view name = arg;
        // An argument without a dash gets an empty name. Otherwise a bare "style" would pass for
        // the option "-style".
        if (name.starts_with("--"))
            name.remove_prefix(2);
        else if (name.starts_with("-"))
            name.remove_prefix(1);
        else
            name = {};
        if (!name.empty() && Contains(kQtOptionsWithValue, name)) {
            if (i + 1 >= argc) {
                err << program.name << ": the option '" << arg << "' needs a value\n"
                    << "Try '" << program.name << " --help'.\n";
                return 2;
            }
            // Steps over the value so that it is not judged as an argument itself: in "-platform
            // offscreen" the word "offscreen" would be refused. A value that looks like an option
            // is skipped too, so "-title --help" prints no help.
            ++i;
            continue;
        }
        if (!name.empty() &&
            (Contains(kQtFlags, name) || StartsWithAny(kQtOptionsWithEquals, name))) {
            continue;
        }
        // Both kinds of refusal return 2; only the message differs. A lone "-" counts as an
        // unknown option.
        if (arg.starts_with("-")) {
            err << program.name << ": unknown option '" << arg << "'\n";
        } else {
            err << program.name << ": unexpected argument '" << arg
                << "': the program takes no files on its command line\n";
        }
        err << "Try '" << program.name << " --help'.\n";
        return 2;
    }
    // Reached when there were no arguments or when all of them were Qt's.
    return std::nullopt;
}

std::optional<int> HandleWindowOptions(int argc, char** argv, const WindowProgram& program) {
    return HandleWindowOptions(argc, argv, program, std::cout, std::cerr);
}

}  // namespace platform
