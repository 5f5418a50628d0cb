// SPDX-License-Identifier: GPL-3.0-or-later
// lirvane-import: turns a MusicXML file (.musicxml, .xml, compressed .mxl) or a Standard MIDI
// File into a score text file that the trainer reads and lirvane-export compiles.
//
//   lirvane-import [--part N|NAME] [--voice N] [--phrase-bars N] [--list-parts] [-o OUT.txt] FILE
//
// Exit status: 0 done; 1 the file cannot be turned into a score (or only in part: the score
// was cut at one of the trainer's limits); 2 bad arguments or a file that cannot be read or
// written.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ProgramOptions.h"
#include "tools/lirvane-export/FileAccess.h"
#include "trainer/scorefile/ScoreTextFile.h"
#include "trainer/import/SongImport.h"

namespace {

// Converts one song file into score text in a single straight run. The command line fills an
// Options, the whole file is read into memory, ReadSong parses it, and ConvertSong makes the text,
// which is then encoded and written to a file or standard output. Each stage that fails ends the
// run with its own message and exit status, so later stages can count on the earlier results.
// Messages go to standard error, so that the score on standard output can be piped. Print ignores
// a short write; main looks at the stream's error state after writing the score.
void Print(std::FILE* to, std::string_view text) { std::fwrite(text.data(), 1, text.size(), to); }

constexpr int kDone = 0;
constexpr int kNoScore = 1;
constexpr int kBadUse = 2;

constexpr const char* kUsage =
    "usage: lirvane-import [--part N|NAME] [--voice N] [--phrase-bars N] [--list-parts]\n"
    "                      [-o OUT.txt] FILE\n";

constexpr const char* kHelp =
    "Turns a MusicXML file (.musicxml, .xml, compressed .mxl) or a Standard MIDI File\n"
    "(.mid, .midi; format 0 or 1) into a score text file for the trainer (UTF-8, CR LF).\n\n"
    "  --part N|NAME     the part to take, by its number in --list-parts or its name\n"
    "                    (default: the part with lyrics, else one named as sung, else the first)\n"
    "  --voice N         the voice of the part to take (default: its first voice)\n"
    "  --phrase-bars N   a phrase ends at the latest after N bars (default 4)\n"
    "  --list-parts      list the file's parts and exit\n"
    "  -o OUT.txt        write the score there (default: standard output)\n"
    "  -h, --help        print this help and exit\n"
    "  -v, --version     print the program's name and version and exit\n\n"
    "What could not be carried over exactly is listed on standard error.\n"
    "Exit status: 0 done; 1 the file cannot be turned into a score, or the score was cut\n"
    "at one of the trainer's limits (what fits is written); 2 bad arguments or a file that\n"
    "cannot be read or written. See lirvane-import(1).\n";

// Filled by ParseArguments. An empty output stands for standard output, and an empty input for a
// song file that was not named.
struct Options {
    ImportOptions import;
    bool listParts = false;
    std::string input;
    std::string output;
};

// Reads the command line; returns what is wrong with it, or nothing.
std::optional<std::string> ParseArguments(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        const bool takesValue = a == "--part" || a == "--voice" || a == "--phrase-bars" || a == "-o";
        // Checked before any branch moves i on, so each ++i below stays inside argv and yields a
        // non-empty value. The value may itself begin with a dash: "--part --list-parts" takes
        // "--list-parts" as the part's name.
        if (takesValue && (i + 1 >= argc || argv[i + 1][0] == '\0'))
            return "the option '" + std::string{a} + "' needs a value";
        if (a == "--part") {
            options.import.part = argv[++i];
        } else if (a == "--voice") {
            options.import.voice = argv[++i];
        } else if (a == "--phrase-bars") {
            const std::string n = argv[++i];
            // The order of the tests matters: at most four characters, all of them digits, reach
            // std::stoi, so it can neither throw nor overflow. "0012" gives 12, while "0", "-3"
            // and "12345" are refused.
            if (n.size() > 4 || n.find_first_not_of("0123456789") != std::string::npos ||
                std::stoi(n) < 1)
                return "--phrase-bars needs a number of bars from 1, not '" + n + "'";
            options.import.phraseBars = std::stoi(n);
        } else if (a == "--list-parts") {
            options.listParts = true;
        } else if (a == "-o") {
            // An option given twice keeps its last value, unlike the song file, where a second
            // name is an error.
            options.output = argv[++i];
        } else if (a.starts_with("-") && a != "-") {
            // A lone "-" is not taken for an option; it falls through and becomes the input name.
            return "unknown option '" + std::string{a} + "'";
        } else if (!options.input.empty()) {
            return "unexpected argument '" + std::string{a} + "'";
        } else {
            options.input = a;
        }
    }
    if (options.input.empty()) return std::string{"the song file is missing"};
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    // Help and version count only as the sole argument; beside others they reach ParseArguments,
    // which refuses them as unknown options.
    if (argc == 2 && (std::string_view{argv[1]} == "--help" || std::string_view{argv[1]} == "-h")) {
        Print(stdout, std::string{kUsage} + '\n' + kHelp);
        return kDone;
    }
    if (argc == 2 && (std::string_view{argv[1]} == "--version" || std::string_view{argv[1]} == "-v")) {
        Print(stdout, platform::VersionLine("lirvane-import") + '\n');
        return kDone;
    }
    Options options;
    if (const std::optional<std::string> wrong = ParseArguments(argc, argv, options)) {
        Print(stderr, "lirvane-import: " + *wrong + '\n' + kUsage);
        return kBadUse;
    }
    const std::string prefix = "lirvane-import: " + options.input + ": ";
    std::string error;
    constexpr size_t limit = ImportFileLimitMegabytes * 1024 * 1024;
    // One byte more than the limit is asked for, so that a file of exactly the limit can be told
    // from a larger one without reading all of the larger one.
    const std::optional<std::string> bytes = ReadWholeFile(options.input, error, limit + 1);
    if (!bytes) {
        Print(stderr, "lirvane-import: cannot read " + options.input + ": " + error + '\n');
        return kBadUse;
    }
    if (bytes->size() > limit) {
        Print(stderr, prefix + EnglishText({ImportProblemKind::FileTooLarge, {},
                                            std::to_string(ImportFileLimitMegabytes), {}}) +
                          '\n');
        return kNoScore;
    }
    SongReadResult read = ReadSong(*bytes);
    if (!read.ok) {
        Print(stderr, prefix + EnglishText(read.failure) + '\n');
        return kNoScore;
    }
    // Listing comes before the conversion, so --part, --voice and --phrase-bars have no effect on
    // it.
    if (options.listParts) {
        for (const std::string& line : DescribeParts(read.song)) Print(stdout, line + '\n');
        return kDone;
    }
    const ImportResult result = ConvertSong(read.song, options.import);
    for (const ImportProblem& p : result.problems)
        Print(stderr, prefix + "note: " + EnglishText(p) + '\n');
    // A result that is not ok can still carry text, when the score was cut. Only without text does
    // the run end here; otherwise the text is written first and the failure is reported at the
    // end.
    if (!result.ok && result.text.empty()) {
        Print(stderr, prefix + EnglishText(result.failure) + '\n');
        return kNoScore;
    }
    const std::string fileBytes = EncodeScoreFileBytes(result.text);
    if (options.output.empty()) {
        Print(stdout, fileBytes);
        // Output may still sit in the stream's buffer, where a full disk goes unnoticed until it
        // is flushed. ferror also catches a write that failed earlier in Print.
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            Print(stderr, "lirvane-import: cannot write the standard output\n");
            return kBadUse;
        }
    } else if (!WriteFileSafely(options.output, fileBytes, error)) {
        Print(stderr, "lirvane-import: cannot write " + options.output + ": " + error + '\n');
        return kBadUse;
    }
    // Reached with a cut score already written: the status is 1 although the output exists.
    if (!result.ok) {
        Print(stderr, prefix + EnglishText(result.failure) + '\n');
        return kNoScore;
    }
    return kDone;
}
