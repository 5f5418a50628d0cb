// SPDX-License-Identifier: GPL-3.0-or-later
// lirvane-export: turns a score text file into a Standard MIDI File as the trainer exports it,
// or prints the compiled score as JSON.
//
//   lirvane-export SCORE.txt OUT.mid
//   lirvane-export --json SCORE.txt
//
// Exit status: 0 done; 1 the score cannot be turned into music; 2 bad arguments or a file that
// cannot be read or written.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ProgramOptions.h"
#include "tools/lirvane-export/FileAccess.h"
#include "tools/lirvane-export/JsonOutput.h"
#include "tools/lirvane-export/ScoreInput.h"
#include "trainer/midi/MidiFile.h"
#include "trainer/notation/Score.h"
#include "trainer/playback/EventList.h"

namespace {

// Plain stdio rather than iostreams: the streams' start-up (locales, facets) would cost more than
// a whole conversion of a short score.
void Print(std::FILE* to, std::string_view text) { std::fwrite(text.data(), 1, text.size(), to); }

constexpr int kDone = 0;
constexpr int kNoMusic = 1;
constexpr int kBadUse = 2;

constexpr const char* kUsage =
    "usage: lirvane-export SCORE.txt OUT.mid\n"
    "       lirvane-export --json SCORE.txt\n";

constexpr const char* kHelp =
    "Turns a score text file into a Standard MIDI File, as the trainer's export does, or\n"
    "prints the compiled score as JSON.\n\n"
    "  --json         print the compiled score as JSON instead of writing a file\n"
    "  -h, --help     print this help and exit\n"
    "  -v, --version  print the program's name and version and exit\n\n"
    "Exit status: 0 done; 1 the score cannot be turned into music; 2 bad arguments or a\n"
    "file that cannot be read or written. See lirvane-export(1).\n";

struct Options {
    bool json = false;
    std::string input;
    std::string output;
};

// Reads the command line; returns what is wrong with it, or nothing.
std::optional<std::string> ParseArguments(int argc, char** argv, Options& options) {
    std::vector<std::string_view> files;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--json") {
            options.json = true;
        } else if (a.starts_with("-") && a != "-") {
            return "unknown option '" + std::string{a} + "'";
        } else {
            files.push_back(a);
        }
    }
    const size_t wanted = options.json ? 1 : 2;
    if (files.empty()) return std::string{"the score file is missing"};
    if (files.size() < wanted) return std::string{"the output file is missing"};
    if (files.size() > wanted) return "unexpected argument '" + std::string{files[wanted]} + "'";
    options.input = files[0];
    if (!options.json) options.output = files[1];
    return std::nullopt;
}

// A failure to turn the text into music: the message alone on the first line of standard
// error and, for --json, as an error object on standard output.
int NoMusic(const Options& options, const std::string& message) {
    Print(stderr, message + '\n');
    // The JSON error names no program, whichever check refused the score.
    if (options.json) {
        Print(stdout, ErrorToJson(WithoutProgramName(message, "lirvane-export")) + '\n');
    }
    return kNoMusic;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (argc == 2 && (std::string_view{argv[1]} == "--help" || std::string_view{argv[1]} == "-h")) {
        Print(stdout, std::string{kUsage} + '\n' + kHelp);
        return kDone;
    }
    if (argc == 2 && (std::string_view{argv[1]} == "--version" || std::string_view{argv[1]} == "-v")) {
        Print(stdout, platform::VersionLine("lirvane-export") + '\n');
        return kDone;
    }
    if (const std::optional<std::string> wrong = ParseArguments(argc, argv, options)) {
        Print(stderr, "lirvane-export: " + *wrong + '\n' + kUsage);
        return kBadUse;
    }
    SetTraceFolder(std::nullopt);  // the JSON output carries the trace texts instead

    ScoreInput input = ReadScoreInput("lirvane-export", options.input);
    if (input.status == ScoreInputStatus::Unreadable) {
        Print(stderr, input.message + '\n');
        return kBadUse;
    }
    const std::string fullWidth = FullWidthNote("lirvane-export", input.fullWidth);
    if (input.status == ScoreInputStatus::NoMusic) {
        const int status = NoMusic(options, input.message);
        if (!fullWidth.empty()) Print(stderr, fullWidth + '\n');
        return status;
    }
    if (!fullWidth.empty()) Print(stderr, fullWidth + '\n');
    const Score* score = input.score.get();

    auto events = std::make_unique<EventList>();
    BuildPlayAllEvents(*score, *events);

    if (options.json) {
        Print(stdout, ScoreToJson(*score, *events, TheVoiceSplitTrace()) + '\n');
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            Print(stderr, "lirvane-export: cannot write the standard output\n");
            return kBadUse;
        }
        return kDone;
    }

    std::string error;
    const std::vector<uint8_t> midi = BuildMidiFileBytes(*events);
    if (!WriteFileSafely(options.output, {reinterpret_cast<const char*>(midi.data()), midi.size()},
                         error)) {
        Print(stderr, "lirvane-export: cannot write " + options.output + ": " + error + '\n');
        return kBadUse;
    }
    return kDone;
}
