// SPDX-License-Identifier: GPL-3.0-or-later
// The windows' command line, read before the application object exists.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ProgramOptions.h"

namespace {

struct Case {
    std::vector<const char*> args;  // after the program name
    std::optional<int> status;      // nothing: the window starts
    std::string out;                // a part of standard output
    std::string err;                // a part of standard error
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << "lirvane";
    for (const char* a : c.args) *os << ' ' << a;
}

class WindowOptions : public ::testing::TestWithParam<Case> {};

TEST_P(WindowOptions, AnswersOrLeavesItToQt) {
    const Case& c = GetParam();
    std::vector<const char*> argv{"lirvane"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::ostringstream out;
    std::ostringstream err;
    const std::optional<int> status = platform::HandleWindowOptions(
        static_cast<int>(argv.size()), argv.data(), {"lirvane", "The trainer."}, out, err);
    EXPECT_EQ(status, c.status);
    if (c.out.empty()) {
        EXPECT_EQ(out.str(), "");
    } else {
        EXPECT_NE(out.str().find(c.out), std::string::npos) << out.str();
    }
    if (c.err.empty()) {
        EXPECT_EQ(err.str(), "");
    } else {
        EXPECT_NE(err.str().find(c.err), std::string::npos) << err.str();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, WindowOptions,
    ::testing::Values(
        Case{{}, std::nullopt, "", ""}, Case{{"--version"}, 0, "lirvane " KIT_VERSION "\n", ""},
        Case{{"-v"}, 0, "lirvane " KIT_VERSION "\n", ""},
        Case{{"--help"}, 0, "usage: lirvane ", ""}, Case{{"-h"}, 0, "The trainer.", ""},
        // Help wins wherever it stands, also after Qt's options.
        Case{{"-platform", "offscreen", "--help"}, 0, "usage: lirvane ", ""},
        // Qt's options, with one dash or two, with their values.
        Case{{"-platform", "offscreen"}, std::nullopt, "", ""},
        Case{{"--platform", "offscreen", "-reverse"}, std::nullopt, "", ""},
        Case{{"-style", "fusion", "-stylesheet=a.qss", "-qwindowtitle", "x"}, std::nullopt, "", ""},
        // A value that looks like one of our options belongs to Qt's option before it.
        Case{{"-qwindowtitle", "--version"}, std::nullopt, "", ""},
        Case{{"-platform"}, 2, "", "'-platform' needs a value"},
        Case{{"--bogus"}, 2, "", "unknown option '--bogus'"},
        Case{{"-x"}, 2, "", "unknown option '-x'"},
        Case{{"-platform", "offscreen", "--versions"}, 2, "", "unknown option '--versions'"},
        Case{{"song.txt"}, 2, "", "unexpected argument 'song.txt'"}));

TEST(WindowOptions, HelpCarriesTheProgramsDetails) {
    const char* argv[] = {"lirvane", "--help"};
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(platform::HandleWindowOptions(2, argv, {"lirvane", "The trainer.", "Files: here\n"},
                                            out, err),
              0);
    EXPECT_NE(out.str().find("\nFiles: here\n"), std::string::npos) << out.str();
}

TEST(VersionLine, NamesProgramAndProjectVersion) {
    EXPECT_EQ(platform::VersionLine("tonvale-render"), "tonvale-render " KIT_VERSION);
}

}  // namespace
