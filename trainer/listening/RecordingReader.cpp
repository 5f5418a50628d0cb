// SPDX-License-Identifier: GPL-3.0-or-later
#include "trainer/listening/RecordingReader.h"

#include <samplerate.h>
#include <sndfile.h>

#include "trainer/listening/PitchTracker.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <sstream>

namespace {
// Decodes a sound file in fixed-size blocks, averages its channels to mono and converts the rate
// when it differs from the pitch tracker's. Open prepares the decoder, converter and buffers in a
// State and installs it only once everything has succeeded; each Read then takes one block through
// them. Two flags in the State track the end: one for the file running out, the other for nothing
// more to return.
constexpr sf_count_t kBlockFrames = 8192;

// libsndfile reads a cut-off file as far as it goes and notes the sound chunk's announced
// and real lengths in its log: "data : 882000 (should be 293970)".
double AnnouncedFactor(SNDFILE* file) {
    char log[16384] = {};
    sf_command(file, SFC_GET_LOG_INFO, log, sizeof log);
    std::istringstream lines{log};
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.starts_with("data ") && !line.starts_with("SSND ")) continue;
        const size_t colon = line.find(':');
        const size_t should = line.find("(should be ");
        if (colon == std::string::npos || should == std::string::npos) continue;
        const double announced = std::strtod(line.c_str() + colon + 1, nullptr);
        // 11 is the length of "(should be ", so parsing starts at the number.
        const double real = std::strtod(line.c_str() + should + 11, nullptr);
        // A ratio is returned because the log counts the chunk's bytes while the caller knows
        // frames: 882000 / 293970 is about 3.
        if (real > 0 && announced > real) return announced / real;
    }
    return 0.0;
}
}  // namespace

// Owns the C handles of both libraries. An Open that fails midway drops its State, and this
// destructor releases whatever had been created by then.
struct RecordingReader::State {
    ~State() {
        if (resampler) src_delete(resampler);
        if (file) sf_close(file);
    }
    SNDFILE* file = nullptr;
    SF_INFO info{};
    SRC_STATE* resampler = nullptr;
    double ratio = 1.0;
    double announcedSeconds = 0.0;  // of a cut-off file, else 0
    bool ended = false;  // the file has no more frames (the resampler may still hold some)
    bool drained = false;
    std::vector<float> interleaved;
    std::vector<float> mono;
};

RecordingReader::RecordingReader() = default;
RecordingReader::~RecordingReader() = default;

int RecordingReader::FileRate() const { return state_ ? state_->info.samplerate : 0; }
int RecordingReader::FileChannels() const { return state_ ? state_->info.channels : 0; }

double RecordingReader::AnnouncedSecondsOfCutFile() const {
    return state_ ? state_->announcedSeconds : 0.0;
}

bool RecordingReader::Open(const std::string& path, std::string& error) {
    std::error_code ignored;
    // The error_code overload does not throw; a path that cannot be queried counts as no folder
    // and is left for sf_open to report.
    if (std::filesystem::is_directory(path, ignored)) {
        error = "it is a folder, not a sound file";
        return false;
    }
    // Built aside, so a failed Open leaves a file that was already open readable.
    auto state = std::make_unique<State>();
    state->file = sf_open(path.c_str(), SFM_READ, &state->info);
    if (!state->file) {
        // There is no handle to ask after a failed open, so null asks libsndfile for its general
        // error.
        error = sf_strerror(nullptr);
        return false;
    }
    if (state->info.channels < 1 || state->info.samplerate < 1) {
        error = "the file has no channels or no sample rate";
        return false;
    }
    if (const double factor = AnnouncedFactor(state->file); factor > 0) {
        // info.frames is what the file really holds: 10 seconds of it with a factor of 3 were
        // announced as 30.
        state->announcedSeconds =
            static_cast<double>(state->info.frames) * factor / state->info.samplerate;
    }
    if (state->info.samplerate != PitchTracker::SampleRate) {
        int code = 0;
        // One channel is enough, since Read mixes to mono before it converts.
        state->resampler = src_new(SRC_SINC_FASTEST, 1, &code);
        if (!state->resampler) {
            error = src_strerror(code);
            return false;
        }
        state->ratio = static_cast<double>(PitchTracker::SampleRate) / state->info.samplerate;
    }
    state->interleaved.resize(static_cast<size_t>(kBlockFrames * state->info.channels));
    state->mono.resize(static_cast<size_t>(kBlockFrames));
    state_ = std::move(state);
    return true;
}

bool RecordingReader::Read(std::vector<float>& samples, std::string& error) {
    error.clear();
    samples.clear();
    if (!state_ || state_->drained) return false;
    State& s = *state_;
    sf_count_t frames = 0;
    if (!s.ended) {
        frames = sf_readf_float(s.file, s.interleaved.data(), kBlockFrames);
        // A short block means either the end or a decoding error, and only sf_error tells them
        // apart. A file of an exact multiple of kBlockFrames ends with a read of 0 frames.
        if (frames < kBlockFrames) {
            if (sf_error(s.file) != SF_ERR_NO_ERROR) {
                error = sf_strerror(s.file);
                s.drained = true;
                return false;
            }
            s.ended = true;
        }
        const int channels = s.info.channels;
        for (sf_count_t f = 0; f < frames; ++f) {
            float sum = 0.0f;
            const float* frame = s.interleaved.data() + f * channels;
            for (int c = 0; c < channels; ++c) sum += frame[c];
            s.mono[static_cast<size_t>(f)] = sum / static_cast<float>(channels);
        }
    }
    if (!s.resampler) {
        samples.assign(s.mono.begin(), s.mono.begin() + frames);
        if (s.ended) s.drained = true;
        return frames > 0;
    }
    // The resampler keeps a few samples back until it is told the input has ended.
    samples.resize(static_cast<size_t>(static_cast<double>(frames) * s.ratio) + 4096);
    SRC_DATA data{};
    data.data_in = s.mono.data();
    data.input_frames = static_cast<long>(frames);
    data.src_ratio = s.ratio;
    data.end_of_input = s.ended ? 1 : 0;
    size_t produced = 0;
    // One call may stop with input left over because the output is full, and after the end the
    // tail may take several calls. The loop runs until the input is used up and, once the file has
    // ended, a call yields nothing.
    for (;;) {
        // Worked out afresh each turn, because the resize below can move the buffer.
        data.data_out = samples.data() + produced;
        data.output_frames = static_cast<long>(samples.size() - produced);
        const int code = src_process(s.resampler, &data);
        if (code != 0) {
            error = src_strerror(code);
            s.drained = true;
            return false;
        }
        produced += static_cast<size_t>(data.output_frames_gen);
        data.data_in += data.input_frames_used;
        data.input_frames -= data.input_frames_used;
        const bool more = data.input_frames > 0 || (s.ended && data.output_frames_gen > 0);
        if (!more) break;
        if (produced == samples.size()) samples.resize(samples.size() * 2);
    }
    samples.resize(produced);
    if (s.ended) s.drained = true;
    // The converter may take in a block and give nothing back yet. That returns true with no
    // samples, so a caller must go by the return value and not by the size.
    return !samples.empty() || !s.drained;
}
