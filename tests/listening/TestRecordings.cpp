// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/listening/TestRecordings.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>

namespace listening_test {

// Makes the inputs that tests work on: a score compiled from text held in memory, a tone summed
// from sine waves, and a sound file written from float samples. The functions share no data, so a
// test may call them in any order.
std::unique_ptr<Score> Compile(const std::string& text) {
    SetTraceFolder(std::nullopt);
    auto score = std::make_unique<Score>();
    CompileScore(static_cast<int>(text.size()), *score, text.c_str());
    return score;
}

void WriteSound(const std::string& path, const std::vector<float>& samples, int rate,
                int channels, int format) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    // Integer division drops an incomplete last frame: 5 samples in 2 channels give 2 frames.
    const auto frames = static_cast<sf_count_t>(samples.size() / static_cast<size_t>(channels));
    EXPECT_EQ(sf_writef_float(file, samples.data(), frames), frames);
    sf_close(file);
}

std::vector<float> HarmonicTone(double hz, double seconds, int rate) {
    std::vector<float> out(static_cast<size_t>(seconds * rate));
    for (size_t n = 0; n < out.size(); ++n) {
        double v = 0.0;
        // Stops at 12 harmonics or below 5000 Hz, whichever comes first: 440 Hz gets 11, the last
        // at 4840 Hz.
        for (int h = 1; h * hz < 5000.0 && h <= 12; ++h) {
            v += std::sin(2.0 * M_PI * h * hz * static_cast<double>(n) / rate) / h;
        }
        out[n] = static_cast<float>(0.2 * v);
    }
    return out;
}

}  // namespace listening_test
