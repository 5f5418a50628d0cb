// SPDX-License-Identifier: GPL-3.0-or-later
// Every program of the kit answers --help and --version without a display and refuses an
// unknown option; the windows still take Qt's own options.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/programs/ProgramRun.h"

namespace {

using programs::ProgramRun;
using programs::RunProgram;
using programs::RunProgramFor;

struct Program {
    std::string name;
    std::string path;
    bool window;
};

std::vector<Program> Programs() {
    std::vector<Program> all{{"lirvane", LIRVANE, true},
                             {"tonvale", TONVALE, true},
                             {"lirvane-export", LIRVANE_EXPORT, false},
                             {"lirvane-import", LIRVANE_IMPORT, false},
                             {"lirvane-journal", LIRVANE_JOURNAL, false},
                             {"tonvale-render", TONVALE_RENDER, false}};
#ifdef LIRVANE_LISTEN
    all.push_back({"lirvane-listen", LIRVANE_LISTEN, false});
#endif
    return all;
}

void PrintTo(const Program& p, std::ostream* os) { *os << p.name; }

std::string NameOf(const ::testing::TestParamInfo<Program>& info) {
    std::string name = info.param.name;
    for (char& c : name) {
        if (c == '-') c = '_';
    }
    return name;
}

class EveryProgram : public ::testing::TestWithParam<Program> {};

TEST_P(EveryProgram, VersionPrintsNameAndProjectVersion) {
    // One rule for the windows and the tools: -v is --version.
    for (const char* option : {"--version", "-v"}) {
        const ProgramRun run = RunProgram(GetParam().path, {option});
        EXPECT_EQ(run.status, 0) << option << ": " << run.err;
        EXPECT_EQ(run.out, GetParam().name + " " + KIT_VERSION + "\n") << option;
    }
}

TEST_P(EveryProgram, HelpPrintsUsageOnStandardOutput) {
    for (const char* option : {"--help", "-h"}) {
        const ProgramRun run = RunProgram(GetParam().path, {option});
        EXPECT_EQ(run.status, 0) << option << ": " << run.err;
        EXPECT_NE(run.out.find("usage: " + GetParam().name), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("--version"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find(GetParam().name + "(1)"), std::string::npos) << run.out;
    }
}

TEST_P(EveryProgram, UnknownOptionIsAUsageError) {
    const ProgramRun run = RunProgram(GetParam().path, {"--no-such-option"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(GetParam().name), std::string::npos) << run.err;
    // The option is named, not just the usage printed.
    EXPECT_NE(run.err.find("unknown option '--no-such-option'"), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Table, EveryProgram, ::testing::ValuesIn(Programs()), NameOf);

// Qt's -platform reaches Qt: offscreen starts the window without a display (it is still
// running when it is ended), a plugin that does not exist makes Qt give up.
struct PlatformCase {
    std::string program;
    std::vector<std::string> args;
    bool running;
};

void PrintTo(const PlatformCase& c, std::ostream* os) {
    *os << c.program.substr(c.program.rfind('/') + 1);
    for (const std::string& a : c.args) *os << ' ' << a;
}

class WindowPlatform : public ::testing::TestWithParam<PlatformCase> {};

TEST_P(WindowPlatform, QtOptionReachesQt) {
    const PlatformCase& c = GetParam();
    const ProgramRun run = RunProgramFor(c.program, c.args, 3);
    EXPECT_EQ(run.stillRunning, c.running) << run.err;
    if (!c.running) {
        EXPECT_NE(run.status, 0);
        EXPECT_NE(run.err.find("no-such-plugin"), std::string::npos) << run.err;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, WindowPlatform,
    ::testing::Values(PlatformCase{LIRVANE, {"-platform", "offscreen"}, true},
                      PlatformCase{TONVALE, {"-platform", "offscreen"}, true},
                      PlatformCase{TONVALE, {"--platform", "offscreen", "-reverse"}, true},
                      PlatformCase{LIRVANE, {"-platform", "no-such-plugin"}, false},
                      PlatformCase{TONVALE, {"-platform", "no-such-plugin"}, false}));

}  // namespace
