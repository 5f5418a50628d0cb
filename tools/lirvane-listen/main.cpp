// SPDX-License-Identifier: GPL-3.0-or-later
// lirvane-listen: how a recording of someone singing along a score sang each note.
//
//   lirvane-listen [--json] [--track] [--offset-ms N] SCORE.txt SINGING.wav
//
// The score is laid out as the trainer plays it all ("演奏全部"); time 0 of the recording lies
// at the playing's first event, and --offset-ms says how many milliseconds the voice is late
// (negative: early).
//
// Exit status: 0 done; 1 the score cannot be turned into music; 2 bad arguments, a file that
// cannot be read, or audio that cannot be decoded.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ProgramOptions.h"
#include "tools/lirvane-export/JsonOutput.h"
#include "tools/lirvane-export/ScoreInput.h"
#include "tools/lirvane-listen/ListenReport.h"
#include "trainer/listening/PitchTracker.h"
#include "trainer/listening/RecordingReader.h"
#include "trainer/listening/NoteName.h"
#include "trainer/listening/VoiceRange.h"
#include "trainer/listening/SingingEvaluation.h"
#include "trainer/listening/TargetNotes.h"
#include "trainer/notation/Score.h"

namespace {

// Compares a recording with a score and prints how each note was sung. ParseArguments fills
// Options, and range mode then branches off to ReportRange before any score is read. Otherwise the
// score becomes target notes, the recording is decoded block by block, PitchTracker turns the
// samples into frames, and SingingEvaluator collects those until Finish is called. The report is
// printed only after the whole recording has been decoded, so a decoding failure leaves no half
// report on the standard output.
constexpr int kDone = 0;
constexpr int kNoMusic = 1;
constexpr int kBadUse = 2;

constexpr const char* kUsage =
    "usage: lirvane-listen [--json] [--track] [--offset-ms N] [--tolerance-ms N] SCORE.txt "
    "SINGING.wav\n"
    "       lirvane-listen --range SINGING.wav\n";

constexpr const char* kHelp =
    "Tells how a recording of someone singing along a score sang each note (sung or not, cents\n"
    "off, octave) and scores each phrase from 0 to 100.\n\n"
    "  --json         print the report as JSON\n"
    "  --track        with --json, add the pitch of every frame of the recording\n"
    "  --offset-ms N  the voice is N milliseconds late against the score (may be negative)\n"
    "  --tolerance-ms N\n"
    "                 judge each note from where it was started when that lies within N\n"
    "                 milliseconds of its onset (default 150; 0: every note on its own time)\n"
    "  --range        no score: print as JSON the voice range found in a recording of the range\n"
    "                 test (a low note held, a high note held, a glide): the MIDI keys of the\n"
    "                 lowest and the highest pitch held steadily for half a second\n"
    "  -h, --help     print this help and exit\n"
    "  -v, --version  print the program's name and version and exit\n\n"
    "Exit status: 0 done; 1 the score cannot be turned into music, or (--range) no pitch was\n"
    "held long enough; 2 bad arguments, a file\n"
    "that cannot be read, or audio that cannot be decoded. See lirvane-listen(1).\n";

// The defaults hold for whatever the command line leaves out. In range mode `score` stays empty,
// as only a recording is named.
struct Options {
    bool json = false;
    bool track = false;
    bool range = false;
    long offsetMs = 0;
    long toleranceMs = static_cast<long>(DefaultTimingToleranceMs);
    std::string score;
    std::string recording;
};

// Accepts a text only when strtol consumes all of it, so "12ms" fails at the 'm'. The empty text
// is refused first, because strtol would stop at its end and make it look like a valid 0. `value`
// is written only on success.
bool ParseMilliseconds(const char* text, long& value) {
    if (*text == '\0') return false;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old value would look
    // like a failure here.
    errno = 0;
    const long parsed = std::strtol(text, &end, 10);
    // A day either way is far beyond any latency; it keeps the arithmetic exact.
    if (errno != 0 || *end != '\0' || parsed < -86400000L || parsed > 86400000L) return false;
    value = parsed;
    return true;
}

// Reads the command line; returns what is wrong with it, or nothing.
std::optional<std::string> ParseArguments(int argc, char** argv, Options& options) {
    std::vector<std::string> files;
    bool onlyFiles = false;
    const auto badOffset = [](std::string_view value) {
        return "the option '--offset-ms' needs a whole number of milliseconds, not '" +
               std::string{value} + "'";
    };
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        // A lone "-" counts as a file name, and after "--" so does everything else, which lets a
        // name begin with a dash.
        if (onlyFiles || a == "-" || !a.starts_with("-")) {
            files.emplace_back(a);
        } else if (a == "--") {
            onlyFiles = true;
        } else if (a == "--json") {
            options.json = true;
        } else if (a == "--track") {
            options.track = true;
        } else if (a == "--range") {
            options.range = true;
        } else if (a == "--offset-ms") {
            if (i + 1 >= argc) return "the option '--offset-ms' needs a value";
            // Stepping `i` here takes the value out of the loop's sight, so the "-50" in
            // "--offset-ms -50" is not mistaken for an option. The error then names that same
            // value.
            if (!ParseMilliseconds(argv[++i], options.offsetMs)) return badOffset(argv[i]);
        } else if (a.starts_with("--offset-ms=")) {
            // Points into argv itself, not into the string_view, because strtol needs text that
            // ends in a null character.
            const char* value = argv[i] + std::strlen("--offset-ms=");
            if (!ParseMilliseconds(value, options.offsetMs)) return badOffset(value);
        } else if (a == "--tolerance-ms" || a.starts_with("--tolerance-ms=")) {
            const char* value = nullptr;
            if (a == "--tolerance-ms") {
                if (i + 1 >= argc) return "the option '--tolerance-ms' needs a value";
                value = argv[++i];
            } else {
                value = argv[i] + std::strlen("--tolerance-ms=");
            }
            // ParseMilliseconds alone would let a day through, so the narrower limits from 0 to
            // 1000 are checked on the parsed number.
            if (!ParseMilliseconds(value, options.toleranceMs) || options.toleranceMs < 0 ||
                options.toleranceMs > 1000) {
                return "the option '--tolerance-ms' needs a whole number of milliseconds from 0 "
                       "to 1000, not '" + std::string{value} + "'";
            }
        } else {
            return "unknown option '" + std::string{a} + "'";
        }
    }
    if (options.range) {
        // The range needs no score, and its report is always JSON.
        if (options.track || options.offsetMs != 0 || options.json) {
            return std::string{"the option '--range' takes no other option"};
        }
        if (files.empty()) return std::string{"the recording is missing"};
        if (files.size() > 1) return "unexpected argument '" + files[1] + "'";
        options.recording = files[0];
        return std::nullopt;
    }
    // The frame track is a part of the JSON report; the plain report has no place for it.
    if (options.track && !options.json) return "the option '--track' needs '--json'";
    if (files.size() < 2) return std::string{files.empty() ? "the score and the recording are"
                                                           : "the recording is"} + " missing";
    if (files.size() > 2) return "unexpected argument '" + files[2] + "'";
    // The files are told apart by position alone: first the score, then the recording.
    options.score = files[0];
    options.recording = files[1];
    return std::nullopt;
}

// Reports a score that gives no music: the message goes to the standard error in either mode, and
// with --json an error object also goes to the standard output, so that a program reading it still
// gets JSON.
int NoMusic(const Options& options, const std::string& message) {
    std::cerr << message << '\n';
    // The JSON error names no program, whichever check refused the score.
    if (options.json) std::cout << ErrorToJson(WithoutProgramName(message, "lirvane-listen")) << '\n';
    return kNoMusic;
}

// The voice range in a recording of the range test.
int ReportRange(const Options& options) {
    RecordingReader reader;
    std::string error;
    if (!reader.Open(options.recording, error)) {
        std::cerr << "lirvane-listen: cannot read " << options.recording << ": " << error << '\n';
        return kBadUse;
    }
    PitchTracker tracker;
    std::vector<float> samples;
    // These frames pile up over the whole recording and are not cleared between blocks as in main,
    // because FindVoiceRange takes them all in one call.
    std::vector<PitchFrame> frames;
    while (reader.Read(samples, error)) tracker.Push(samples.data(), samples.size(), frames);
    // Read returns false both at the end and on a failure; only a filled `error` tells the two
    // apart.
    if (!error.empty()) {
        std::cerr << "lirvane-listen: cannot decode " << options.recording << ": " << error
                  << '\n';
        return kBadUse;
    }
    const VoiceRange range = FindVoiceRange(frames);
    // Finding no held pitch is a result, not bad use: it gives status 1 and still prints a JSON
    // error, since this mode's output is JSON throughout.
    if (range.outcome != VoiceRangeOutcome::Found) {
        std::cerr << "lirvane-listen: " << options.recording
                  << ": no pitch is held steadily for half a second\n";
        std::cout << ErrorToJson("no pitch is held steadily for half a second") << '\n';
        return kNoMusic;
    }
    std::cout << "{\"low\": " << range.lowKey << ", \"high\": " << range.highKey
              << ", \"low_name\": \"" << NoteName(range.lowKey) << "\", \"high_name\": \""
              << NoteName(range.highKey) << "\", \"doubtful\": " << (range.doubtful ? "true" : "false")
              << ", \"holds\": " << range.holds.size() << "}\n";
    std::cout.flush();
    // Output is buffered, so a failed write, as on a full disk, may show only after the flush.
    // Without this check the program would end with status 0 and a truncated report.
    if (!std::cout) {
        std::cerr << "lirvane-listen: cannot write the standard output\n";
        return kBadUse;
    }
    return kDone;
}

// Closes a temporary file when it goes.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

int main(int argc, char** argv) {
    Options options;
    // Help and version are recognised only as the sole argument. Beside others they reach
    // ParseArguments, which calls them unknown options.
    if (argc == 2 && (std::string_view{argv[1]} == "--help" || std::string_view{argv[1]} == "-h")) {
        std::cout << kUsage << '\n' << kHelp;
        return kDone;
    }
    if (argc == 2 && (std::string_view{argv[1]} == "--version" || std::string_view{argv[1]} == "-v")) {
        std::cout << platform::VersionLine("lirvane-listen") << '\n';
        return kDone;
    }
    if (const std::optional<std::string> wrong = ParseArguments(argc, argv, options)) {
        std::cerr << "lirvane-listen: " << *wrong << '\n' << kUsage;
        return kBadUse;
    }
    if (options.range) return ReportRange(options);
    SetTraceFolder(std::nullopt);  // a report has no use for the compile's trace files

    ScoreInput input = ReadScoreInput("lirvane-listen", options.score);
    if (input.status == ScoreInputStatus::Unreadable) {
        std::cerr << input.message << '\n';
        return kBadUse;
    }
    const std::string fullWidth = FullWidthNote("lirvane-listen", input.fullWidth);
    // The note on full-width characters is printed in both outcomes, here after the error message,
    // so that the reason for the failure comes first.
    if (input.status == ScoreInputStatus::NoMusic) {
        const int status = NoMusic(options, input.message);
        if (!fullWidth.empty()) std::cerr << fullWidth << '\n';
        return status;
    }
    if (!fullWidth.empty()) std::cerr << fullWidth << '\n';
    const int phraseCount = input.score->phraseCount;
    std::vector<TargetNote> targets = PlayAllTargets(*input.score);
    // The score is let go before the recording is read; the phrase count and the targets were
    // taken out above, and nothing below needs more of it.
    input.score.reset();

    RecordingReader reader;
    std::string error;
    if (!reader.Open(options.recording, error)) {
        std::cerr << "lirvane-listen: cannot read " << options.recording << ": " << error << '\n';
        return kBadUse;
    }

    // The track can be far longer than memory should hold: it waits in a temporary file until
    // the report in front of it is complete.
    std::unique_ptr<std::FILE, FileCloser> trackFile;
    // The file is created before any decoding, so a failure here ends the run before a long
    // recording has been worked through. A file from tmpfile is removed when it is closed.
    if (options.json && options.track) {
        trackFile.reset(std::tmpfile());
        if (!trackFile) {
            std::cerr << "lirvane-listen: cannot create a temporary file: " << std::strerror(errno)
                      << '\n';
            return kBadUse;
        }
    }

    // A first reading finds how loud the learner sings, so that an instrument or a buzz heard
    // before their first note is judged against that level too (a pipe is read once).
    std::optional<double> singingDb;
    std::error_code notAFile;
    // Only a regular file can be read a second time from its start. The overload with an error
    // code returns false instead of throwing, so a path that cannot be examined just skips this
    // pass.
    if (options.recording != "-" && std::filesystem::is_regular_file(options.recording, notAFile)) {
        PitchTracker first;
        std::vector<float> levels;
        std::vector<float> block;
        std::vector<PitchFrame> found;
        while (reader.Read(block, error)) {
            found.clear();
            first.Push(block.data(), block.size(), found);
            for (const PitchFrame& f : found) {
                // Frames without a pitch are left out, so rests and silence do not pull the level
                // down.
                if (f.hz > 0.0f) levels.push_back(f.levelDb);
            }
        }
        if (error.empty() && !levels.empty()) {
            // Takes the level that about nine tenths of the pitched frames do not exceed: with 200
            // levels it is the one at index 180 in sorted order. The index stays below the size,
            // even for a single level, and nth_element puts the right value there without a full
            // sort.
            const auto at = levels.begin() + static_cast<std::ptrdiff_t>(levels.size() * 9 / 10);
            std::nth_element(levels.begin(), at, levels.end());
            singingDb = *at;
        }
        // Opening the recording again starts it from the beginning for the pass that counts.
        if (error.empty() && !reader.Open(options.recording, error)) {
            std::cerr << "lirvane-listen: cannot read " << options.recording << ": " << error
                      << '\n';
            return kBadUse;
        }
    }
    // A new tracker, so that nothing the first pass left in the other one reaches the evaluation.
    // The level has to be set before the first Push.
    PitchTracker tracker;
    if (singingDb) tracker.SetSingingLevelDb(*singingDb);
    // The targets are moved into the evaluator, so the reports below read them back through
    // Targets() and not from the emptied local vector.
    SingingEvaluator evaluator{std::move(targets), static_cast<double>(options.offsetMs)};
    evaluator.SetTimingToleranceMs(static_cast<double>(options.toleranceMs));
    std::vector<float> samples;
    std::vector<PitchFrame> frames;
    bool firstFrame = true;
    size_t samplesRead = 0;
    while (reader.Read(samples, error)) {
        samplesRead += samples.size();
        // Without this, frames of earlier blocks would be added to the evaluator and the track
        // again.
        frames.clear();
        tracker.Push(samples.data(), samples.size(), frames);
        for (const PitchFrame& frame : frames) {
            evaluator.Add(frame);
            if (trackFile) {
                // The separator goes in front of each frame but the first, so the file holds a
                // finished list body and needs no trimming at the end.
                const std::string text = (firstFrame ? "" : ", ") + JsonFrame(frame);
                firstFrame = false;
                if (std::fwrite(text.data(), 1, text.size(), trackFile.get()) != text.size()) {
                    std::cerr << "lirvane-listen: cannot write a temporary file: "
                              << std::strerror(errno) << '\n';
                    return kBadUse;
                }
            }
        }
    }
    if (!error.empty()) {
        std::cerr << "lirvane-listen: cannot decode " << options.recording << ": " << error
                  << '\n';
        return kBadUse;
    }
    // Finish comes after the last frame and before the results are read.
    evaluator.Finish();
    // A recording shorter than its header says is still evaluated. This only warns, and the exit
    // status stays 0.
    if (const double announced = reader.AnnouncedSecondsOfCutFile(); announced > 0) {
        char seconds[160];
        std::snprintf(seconds, sizeof seconds,
                      "%.2f s of the %.2f s its header announces; notes after that count as "
                      "not sung",
                      static_cast<double>(samplesRead) / PitchTracker::SampleRate, announced);
        std::cerr << "lirvane-listen: warning: " << options.recording
                  << " is cut short: read " << seconds << '\n';
    }

    if (!options.json) {
        std::cout << PlainReport(evaluator.Targets(), evaluator.Results(), phraseCount);
    } else {
        std::cout << JsonReportOpen(evaluator.Targets(), evaluator.Results(), phraseCount);
        if (trackFile) {
            // Continues the object that JsonReportOpen left open; the closing brace follows below,
            // with or without a track.
            std::cout << ", \"track\": [";
            // The stream was being written until now. C requires a repositioning call or a flush
            // before reading it, and the copy has to start at the first byte anyway.
            std::rewind(trackFile.get());
            char buffer[1 << 16];
            size_t got = 0;
            while ((got = std::fread(buffer, 1, sizeof buffer, trackFile.get())) > 0) {
                std::cout.write(buffer, static_cast<std::streamsize>(got));
            }
            std::cout << "]";
        }
        std::cout << "}\n";
    }
    std::cout.flush();
    if (!std::cout) {
        std::cerr << "lirvane-listen: cannot write the standard output\n";
        return kBadUse;
    }
    return kDone;
}
