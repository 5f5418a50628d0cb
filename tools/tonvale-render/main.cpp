// SPDX-License-Identifier: GPL-3.0-or-later
// tonvale-render: the tone lab's four sounds of a typed waveform, as WAV files.
//
//   tonvale-render VALUES.txt OUTDIR   writes single.wav, periodic.wav, decaying.wav and
//                                      eight.wav into OUTDIR and prints the table
//   tonvale-render --json VALUES.txt   prints the table as JSON and writes nothing
//
// Exit status: 0 done, 1 the text holds no number, 2 bad arguments or a file
// that cannot be read or written.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/ProgramOptions.h"
#include "tonelab/Synthesis.h"
#include "tools/tonvale-render/Utf8.h"
#include "tools/tonvale-render/WavFiles.h"

namespace {

constexpr const char* kUsage =
    "usage: tonvale-render VALUES.txt OUTDIR\n"
    "       tonvale-render --json VALUES.txt\n";

constexpr const char* kHelp =
    "Writes the tone lab's four sounds of a waveform (single.wav, periodic.wav, decaying.wav,\n"
    "eight.wav: 16-bit PCM, mono, 44100 Hz) into OUTDIR and prints the normalised table.\n\n"
    "  --json         print the table as JSON and write nothing\n"
    "  -h, --help     print this help and exit\n"
    "  -v, --version  print the program's name and version and exit\n\n"
    "Exit status: 0 done; 1 the text holds no number; 2 bad arguments or a file that\n"
    "cannot be read or written. See tonvale-render(1).\n";

// Hands the status straight back, so a caller can report and leave in one step with return Fail(2,
// error).
int Fail(int status, const std::string& message) {
    std::fprintf(stderr, "tonvale-render: %s\n", message.c_str());
    return status;
}

// Appends to bytes without clearing it first, so the caller passes an empty string. On failure
// error holds the path and the system's reason, and bytes may hold the part read so far.
bool ReadWholeFile(const std::string& path, std::string& bytes, std::string& error) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot read '" + path + "': " + std::strerror(errno);
        return false;
    }
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        // Zero means the end of the file; a short read is no sign of it, so the loop goes on until
        // read returns zero.
        if (got == 0) break;
        if (got < 0) {
            // A signal came before any byte was read; nothing is lost, so the read is simply
            // repeated.
            if (errno == EINTR) continue;
            // The message is built before close, which could overwrite errno.
            error = "cannot read '" + path + "': " + std::strerror(errno);
            close(fd);
            return false;
        }
        bytes.append(buffer, static_cast<size_t>(got));
    }
    close(fd);
    return true;
}

// Nine significant digits read back as the same single-precision float.
std::string NineDigits(float value) {
    // The longest result has a sign, nine digits, a point and a two-digit exponent, as in
    // -1.17549435e-38: 15 characters and the terminator, well inside 32.
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    return text;
}

// The shortest decimal that reads back as the same single-precision float.
std::string Shortest(float value) {
    char text[32];
    // to_chars writes no terminating zero, so the string's length comes from result.ptr. For 0.1f
    // this gives 0.1, where NineDigits gives 0.100000001.
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// The separator goes between values only, and a table with a count of zero gives an empty string.
// The format function decides the digits: Shortest for JSON, NineDigits for the plain table.
std::string Joined(const tonelab::WaveTable& table, std::string (*format)(float),
                   const char* separator) {
    std::string line;
    for (int k = 0; k < table.count; ++k) {
        if (k > 0) line += separator;
        line += format(table.values[k]);
    }
    return line;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // Help and version are honoured only as the sole argument; beside another argument they reach
    // the loop below and are reported as unknown options.
    if (args.size() == 1 && (args[0] == "-h" || args[0] == "--help")) {
        std::printf("%s\n%s", kUsage, kHelp);
        return 0;
    }
    if (args.size() == 1 && (args[0] == "--version" || args[0] == "-v")) {
        std::printf("%s\n", platform::VersionLine("tonvale-render").c_str());
        return 0;
    }
    bool json = false;
    std::vector<std::string> files;
    std::string wrong;
    // Options may stand before or after the file names. A lone "-" counts as a file name and is
    // opened as such, not as standard input. Only the first unknown option is kept for the
    // message.
    for (const std::string& a : args) {
        if (a == "--json") {
            json = true;
        } else if (a.starts_with("-") && a != "-") {
            if (wrong.empty()) wrong = "unknown option '" + a + "'";
        } else {
            files.push_back(a);
        }
    }
    const size_t wanted = json ? 1 : 2;
    // The checks run in order and the first complaint wins. With --json a b, wanted is 1 and two
    // names were given, so files[1], "b", is reported as unexpected.
    if (wrong.empty() && files.empty()) wrong = "the file of values is missing";
    if (wrong.empty() && files.size() < wanted) wrong = "the output folder is missing";
    if (wrong.empty() && files.size() > wanted) wrong = "unexpected argument '" + files[wanted] + "'";
    if (!wrong.empty()) {
        std::fprintf(stderr, "tonvale-render: %s\n%s", wrong.c_str(), kUsage);
        return 2;
    }
    const std::string valuesPath = files[0];

    std::string bytes;
    std::string error;
    if (!ReadWholeFile(valuesPath, bytes, error)) return Fail(2, error);

    tonelab::WaveTable table;
    // The table counts one entry more than was typed, its closing copy of the first value, so a
    // result of 1 or less means that no number was found.
    if (tonelab::ParseWaveTable(tonvale_render::DecodeUtf8(bytes), table) <= 1) {
        return Fail(1, "'" + valuesPath + "' holds no number: nothing to render");
    }

    // Returns before any folder is created, which keeps the promise that --json writes nothing.
    if (json) {
        // "typed" is the number of values read, what the window's label "共N个数据" shows;
        // "count" adds the closing copy of the first value.
        std::printf("{\"count\": %d, \"values\": [%s], \"typed\": %d}\n", table.count,
                    Joined(table, Shortest, ", ").c_str(), table.count - 1);
        return 0;
    }

    const std::string folder = files[1];
    std::error_code created;
    // This overload reports failure through the error code instead of throwing. Missing parent
    // folders are made too, and a folder that already exists is not an error.
    std::filesystem::create_directories(folder, created);
    if (created) return Fail(2, "cannot create '" + folder + "': " + created.message());

    // The list passed to WriteWavFiles holds only pointers to these four vectors, so they must
    // stay alive until it returns.
    const std::vector<int16_t> single = tonelab::MakeSingleWave(table);
    const std::vector<int16_t> periodic = tonelab::MakePeriodicSound(table);
    const std::vector<int16_t> decaying = tonelab::MakeDecayingSound(table);
    const std::vector<int16_t> eight = tonelab::MakeEightTones(table);
    error = tonvale_render::WriteWavFiles(folder, {{"single.wav", &single},
                                                   {"periodic.wav", &periodic},
                                                   {"decaying.wav", &decaying},
                                                   {"eight.wav", &eight}});
    if (!error.empty()) return Fail(2, error);

    std::printf("%d\n%s\n", table.count, Joined(table, NineDigits, " ").c_str());
    // The table may still sit in the output buffer, so a failed write can show up only at the
    // flush. The status is then 2, although the WAV files are already in place.
    return std::fflush(stdout) == 0 ? 0 : 2;
}
