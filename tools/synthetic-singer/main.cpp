// SPDX-License-Identifier: GPL-3.0-or-later
// synthetic-singer: writes a recording of a synthetic singer with its score and its truth.
//
//   synthetic-singer melody|steps [--seed N] [--rate HZ] [--channels N] [--seconds S]
//                    [--offset-ms N] [--format pcm16|pcm24|float] [--close-vowels]
//                    [--accompaniment-db N] [--buzz-db N] [--noise-db N]
//                    [--timing-jitter-ms N] OUT
//
// melody: a random melody in the notation, sung with deliberate faults; with --close-vowels,
// low (80 to 300 Hz) on the close vowels i, y and u with their narrow first formants.
// --accompaniment-db N adds an instrument playing the score N dB under the voice, --buzz-db N a
// buzz in the rests N dB under it; --noise-db N puts the breath noise N dB under the voice
// (else 20 to 35 dB, drawn per recording); --timing-jitter-ms N starts each note up to N ms
// early or late (--offset-ms N: every note N ms late). steps: one sustained vowel that jumps to another key every
// 400 ms. Writes OUT.wav, OUT.txt (the score) and OUT.truth.json: per note whether it was sung
// and its true cents and octave, the synthesised pitch at every millisecond, the stretches
// without voice and (steps) the step times.
#include <sndfile.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>

#include "tools/synthetic-singer/SyntheticSinger.h"
#include "trainer/notation/Score.h"

namespace {

constexpr const char* kUsage =
    "usage: synthetic-singer melody|steps [--seed N] [--rate HZ] [--channels N] [--seconds S]\n"
    "                        [--offset-ms N] [--format pcm16|pcm24|float] [--close-vowels]\n"
    "                        [--accompaniment-db N] [--buzz-db N] [--noise-db N]\n"
    "                        [--timing-jitter-ms N] OUT\n";

// The format must take exactly one double. snprintf stops at the buffer's size, so a very long
// value is cut off, not written past the end; 3.14159 gives "3.14" by default.
std::string Number(double v, const char* format = "%.2f") {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, v);
    return buffer;
}

bool WriteWav(const std::string& path, const SungRecording& rec, int format, std::string& error) {
    SF_INFO info{};
    info.samplerate = rec.sampleRate;
    info.channels = rec.channels;
    // libsndfile wants container and sample encoding in one value, so callers pass the encoding
    // alone.
    info.format = SF_FORMAT_WAV | format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) {
        error = sf_strerror(nullptr);
        return false;
    }
    // A frame holds one sample per channel: 88200 samples in 2 channels are 44100 frames. The
    // channel count must not be 0 here, which main ensures.
    const auto frames = static_cast<sf_count_t>(rec.samples.size() / static_cast<size_t>(rec.channels));
    const bool ok = sf_writef_float(file, rec.samples.data(), frames) == frames;
    // The message belongs to the open handle, so it is fetched before sf_close frees it.
    if (!ok) error = sf_strerror(file);
    sf_close(file);
    return ok;
}

// Needs at least as many targets as recorded notes, because both are read with the same index.
std::string TruthJson(const SungRecording& rec, const std::vector<TargetNote>& targets) {
    std::string out = "{\"rate\": " + std::to_string(rec.sampleRate) +
                      ", \"channels\": " + std::to_string(rec.channels) + ", \"notes\": [";
    for (size_t i = 0; i < rec.notes.size(); ++i) {
        const SungNote& n = rec.notes[i];
        if (i > 0) out += ", ";
        // An unsung note gets null for cents and octave, so that it can't be taken for one sung
        // exactly in tune.
        out += "{\"key\": " + std::to_string(targets[i].key) +
               ", \"start_ms\": " + std::to_string(targets[i].startMs) +
               ", \"end_ms\": " + std::to_string(targets[i].endMs) +
               ", \"sung\": " + (n.sung ? "true" : "false") +
               ", \"cents\": " + (n.sung ? Number(n.cents, "%.3f") : "null") +
               ", \"octave\": " + (n.sung ? std::to_string(n.octave) : "null") +
               ", \"sung_from_ms\": " + Number(n.startMs) + ", \"sung_to_ms\": " +
               Number(n.endMs) + "}";
    }
    out += "], \"quiet\": [";
    for (size_t i = 0; i < rec.quiet.size(); ++i) {
        out += (i > 0 ? ", [" : "[") + Number(rec.quiet[i].first) + ", " +
               Number(rec.quiet[i].second) + "]";
    }
    out += "], \"steps\": [";
    for (size_t i = 0; i < rec.steps.size(); ++i) {
        out += (i > 0 ? ", [" : "[") + Number(rec.steps[i].first) + ", " +
               std::to_string(rec.steps[i].second) + "]";
    }
    out += "], \"f0\": [";
    for (size_t i = 0; i < rec.f0PerMs.size(); ++i) {
        if (i > 0) out += ",";
        // The array index is the time in milliseconds, so unvoiced entries are written as 0 and
        // not left out.
        out += rec.f0PerMs[i] > 0.0f ? Number(rec.f0PerMs[i]) : "0";
    }
    out += "]}\n";
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << kUsage;
        return 2;
    }
    const std::string mode = argv[1];
    SingerOptions options;
    double seconds = 30.0;
    int format = SF_FORMAT_PCM_16;
    std::string out;
    for (int i = 2; i < argc; ++i) {
        const std::string_view a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--seed" && hasValue) {
            options.seed = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        } else if (a == "--rate" && hasValue) {
            options.sampleRate = std::atoi(argv[++i]);
        } else if (a == "--channels" && hasValue) {
            options.channels = std::atoi(argv[++i]);
        } else if (a == "--seconds" && hasValue) {
            seconds = std::atof(argv[++i]);
        } else if (a == "--offset-ms" && hasValue) {
            options.offsetMs = std::atof(argv[++i]);
        } else if (a == "--accompaniment-db" && hasValue) {
            options.accompanimentDb = std::atof(argv[++i]);
        } else if (a == "--timing-jitter-ms" && hasValue) {
            options.timingJitterMs = std::atof(argv[++i]);
        } else if (a == "--noise-db" && hasValue) {
            options.snrDbLow = options.snrDbHigh = std::atof(argv[++i]);
        } else if (a == "--buzz-db" && hasValue) {
            options.buzzDb = std::atof(argv[++i]);
        } else if (a == "--close-vowels") {
            options.closeVowels = true;
        } else if (a == "--format" && hasValue) {
            const std::string_view f = argv[++i];
            format = f == "float" ? SF_FORMAT_FLOAT : f == "pcm24" ? SF_FORMAT_PCM_24 : SF_FORMAT_PCM_16;
        } else if (!a.starts_with("-") && out.empty()) {
            out = a;
        } else {
            std::cerr << kUsage;
            return 2;
        }
    }
    if (out.empty() || (mode != "melody" && mode != "steps") || options.sampleRate < 8000 ||
        options.channels < 1 || options.channels > 8) {
        std::cerr << kUsage;
        return 2;
    }

    std::string scoreText;
    SungRecording rec;
    SetTraceFolder(std::nullopt);
    auto score = std::make_unique<Score>();
    if (mode == "melody") {
        // Close vowels low: keys 40 to 62 (82 to 294 Hz).
        scoreText = options.closeVowels ? RandomMelodyScore(options.seed, seconds, 52, 55)
                                        : RandomMelodyScore(options.seed, seconds);
    } else {
        rec = SingSteps(seconds, 400.0, options, scoreText);
    }
    CompileScore(static_cast<int>(scoreText.size()), *score, scoreText.c_str());
    const std::vector<TargetNote> targets = PlayAllTargets(*score);
    if (mode == "melody") rec = SingTargets(targets, options);

    std::string error;
    if (!WriteWav(out + ".wav", rec, format, error)) {
        std::cerr << "synthetic-singer: cannot write " << out << ".wav: " << error << '\n';
        return 1;
    }
    std::ofstream(out + ".txt", std::ios::binary) << scoreText;
    std::ofstream(out + ".truth.json", std::ios::binary) << TruthJson(rec, targets);
    return 0;
}
