// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/listening/TestRecordings.h"
#include "trainer/listening/PitchTracker.h"
#include "trainer/listening/RecordingReader.h"

namespace {

namespace fs = std::filesystem;

// Sound files of several formats are written to a temporary directory and read back through
// RecordingReader, to check that the samples come out as mono at 44100 Hz. Each test gets its own
// directory, made in SetUp and removed with its contents in TearDown. ReadAll opens a file and
// joins the blocks until the reader has no more; the tests then judge length and pitch, or the
// error text when a file can't be opened.
class RecordingReaderTest : public testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "listening-XXXXXX").string();
        // mkdtemp replaces the X's in the string itself, so it needs the writable buffer, and
        // pattern holds the real name afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::vector<float> ReadAll(const std::string& path) {
        RecordingReader reader;
        std::string error;
        EXPECT_TRUE(reader.Open(path, error)) << error;
        std::vector<float> all;
        std::vector<float> block;
        while (reader.Read(block, error)) all.insert(all.end(), block.begin(), block.end());
        // Read returns false at the end of the file and on failure alike; only an empty error
        // tells that the end was reached.
        EXPECT_EQ(error, "");
        return all;
    }

    fs::path dir_;
};

// Any rate, channel count and sample format comes out as mono at the tracker's rate, the
// same length in time and the same pitch.
TEST_F(RecordingReaderTest, MixesToMonoAndResamples) {
    struct Case {
        int rate;
        int channels;
        int format;
    };
    const Case cases[] = {
        {22050, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16}, {44100, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_24},
        {48000, 2, SF_FORMAT_WAV | SF_FORMAT_FLOAT},  {8000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_U8},
        {44100, 1, SF_FORMAT_FLAC | SF_FORMAT_PCM_16}, {32000, 3, SF_FORMAT_WAV | SF_FORMAT_PCM_32},
    };
    for (const Case& c : cases) {
        const std::vector<float> tone = listening_test::HarmonicTone(220.0, 1.0, c.rate);
        std::vector<float> interleaved;
        for (float s : tone) {
            // The further channels carry the same tone at half strength, so a mix of them keeps
            // the pitch whatever the channel count.
            for (int ch = 0; ch < c.channels; ++ch) interleaved.push_back(ch == 0 ? s : 0.5f * s);
        }
        // WAV and FLAC files get the same name, which therefore says nothing about the format.
        // Each case overwrites the file of the one before.
        const std::string path = (dir_ / "in.snd").string();
        listening_test::WriteSound(path, interleaved, c.rate, c.channels, c.format);
        const std::vector<float> mono = ReadAll(path);
        // One second has to come out as 44100 samples from any rate, be it 8000 or 48000. The
        // tolerance of 2 allows for rounding at the ends.
        EXPECT_NEAR(static_cast<double>(mono.size()), 44100.0, 2.0) << c.rate << "/" << c.channels;
        PitchTracker tracker;
        std::vector<PitchFrame> frames;
        tracker.Push(mono.data(), mono.size(), frames);
        ASSERT_GT(frames.size(), 100u);
        // Of about 172 frames this is number 86, near half a second, far from the edges of the
        // sound.
        const PitchFrame& middle = frames[frames.size() / 2];
        EXPECT_NEAR(1200.0 * std::log2(middle.hz / 220.0), 0.0, 3.0) << c.rate << "/" << c.channels;
    }
}

TEST_F(RecordingReaderTest, EmptyAndUndecodableFiles) {
    const std::string empty = (dir_ / "empty.wav").string();
    // A valid file with no samples is no error: it opens and yields nothing.
    listening_test::WriteSound(empty, {}, 48000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_TRUE(ReadAll(empty).empty());

    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the reader opens it.
    std::ofstream(dir_ / "text.wav") << "not a sound at all\n";
    RecordingReader reader;
    std::string error;
    EXPECT_FALSE(reader.Open((dir_ / "text.wav").string(), error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(reader.Open((dir_ / "missing.wav").string(), error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
