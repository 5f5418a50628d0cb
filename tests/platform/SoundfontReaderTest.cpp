// SPDX-License-Identifier: GPL-3.0-or-later
// The soundfont reader's callbacks behave as stdio does on the same file, and a soundfont
// loaded through them sounds exactly as one loaded by FluidSynth's own reader.
#include <fluidsynth.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/sound/SoundfontReader.h"

namespace {

namespace fs = std::filesystem;

// A file whose every byte says where it is, a little over three of the reader's buffers long.
class SoundfontReaderFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        path_ = fs::temp_directory_path() /
                ("soundfont-reader-" + std::to_string(::getpid()) + ".bin");
        bytes_.resize(200'003);
        for (size_t i = 0; i < bytes_.size(); ++i) bytes_[i] = static_cast<char>((i * 131) >> 3);
        std::ofstream(path_, std::ios::binary).write(bytes_.data(), static_cast<std::streamsize>(bytes_.size()));
    }
    void TearDown() override { fs::remove(path_); }

    fs::path path_;
    std::vector<char> bytes_;
};

struct Step {
    enum Kind { kRead, kSeek } kind;
    long long amount;  // bytes to read, or the seek's offset
    int origin;        // for a seek
};

// Each step done by the reader and by stdio; results, positions and bytes read must agree.
void RunOnBoth(const std::string& path, const std::vector<Step>& steps) {
    void* reader = platform::SoundfontOpen(path.c_str());
    ASSERT_NE(reader, nullptr);
    FILE* stdio = std::fopen(path.c_str(), "rb");
    ASSERT_NE(stdio, nullptr);
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        SCOPED_TRACE("step " + std::to_string(i) + (step.kind == Step::kRead ? " read " : " seek ") +
                     std::to_string(step.amount));
        if (step.kind == Step::kRead) {
            std::vector<char> got(static_cast<size_t>(step.amount), '\x5a');
            std::vector<char> want(static_cast<size_t>(step.amount), '\x5a');
            const bool wantOk = std::fread(want.data(), 1, want.size(), stdio) == want.size();
            const int result = platform::SoundfontRead(got.data(), step.amount, reader);
            EXPECT_EQ(result, wantOk ? FLUID_OK : FLUID_FAILED);
            if (wantOk) {
                EXPECT_EQ(got, want);
            } else {
                // stdio stops at the end; a failed read leaves both somewhere the next seek fixes.
                std::clearerr(stdio);
                ASSERT_EQ(std::fseek(stdio, 0, SEEK_SET), 0);
                ASSERT_EQ(platform::SoundfontSeek(reader, 0, SEEK_SET), FLUID_OK);
            }
        } else {
            const bool wantOk = std::fseek(stdio, static_cast<long>(step.amount), step.origin) == 0;
            EXPECT_EQ(platform::SoundfontSeek(reader, step.amount, step.origin),
                      wantOk ? FLUID_OK : FLUID_FAILED);
        }
        EXPECT_EQ(platform::SoundfontTell(reader), std::ftell(stdio));
    }
    std::fclose(stdio);
    EXPECT_EQ(platform::SoundfontClose(reader), FLUID_OK);
}

TEST_F(SoundfontReaderFileTest, ChosenReadsAndSeeksAgreeWithStdio) {
    const long long buffer = 64 << 10;
    RunOnBoth(path_.string(), {
        {Step::kRead, 4, 0},                         // the first refill
        {Step::kRead, 2, 0},
        {Step::kSeek, buffer - 7, SEEK_SET},         // a read across the buffer's end
        {Step::kRead, 20, 0},
        {Step::kSeek, -30, SEEK_CUR},                // back into what was read before
        {Step::kRead, 30, 0},
        {Step::kRead, buffer + 5, 0},                // larger than the buffer: straight in
        {Step::kRead, 8, 0},
        {Step::kSeek, -10, SEEK_END},
        {Step::kRead, 10, 0},                        // exactly to the end
        {Step::kRead, 1, 0},                         // past it: fails
        {Step::kSeek, -3, SEEK_END},
        {Step::kRead, 4, 0},                         // runs over the end: fails
        {Step::kSeek, 1000, SEEK_END},               // beyond the end is a place...
        {Step::kRead, 1, 0},                         // ...where nothing can be read
        {Step::kSeek, -1, SEEK_SET},                 // before the start: refused
        {Step::kRead, 0, 0},
        {Step::kSeek, 199'000, SEEK_SET},
        {Step::kRead, 1003, 0},                      // the tail, in a refill shorter than the buffer
    });
}

TEST_F(SoundfontReaderFileTest, RandomReadsAndSeeksAgreeWithStdio) {
    std::mt19937 random(25);
    std::vector<Step> steps;
    const long long size = static_cast<long long>(bytes_.size());
    for (int i = 0; i < 3000; ++i) {
        switch (random() % 5) {
            case 0: steps.push_back({Step::kSeek, static_cast<long long>(random() % size), SEEK_SET}); break;
            case 1: steps.push_back({Step::kSeek, static_cast<long long>(random() % 2001) - 1000, SEEK_CUR}); break;
            case 2: steps.push_back({Step::kRead, static_cast<long long>(random() % 150'000), 0}); break;
            default: steps.push_back({Step::kRead, static_cast<long long>(random() % 5), 0}); break;
        }
    }
    RunOnBoth(path_.string(), steps);
}

TEST_F(SoundfontReaderFileTest, OnlyAReadableFileOpens) {
    EXPECT_EQ(platform::SoundfontOpen((path_.string() + ".missing").c_str()), nullptr);
    EXPECT_EQ(platform::SoundfontOpen(fs::temp_directory_path().c_str()), nullptr);
}

// Renders a few notes of the piano and of the drum kit on a synthesizer made fresh.
std::vector<float> Render(const std::string& soundfont, bool buffered) {
    fluid_settings_t* settings = new_fluid_settings();
    fluid_settings_setnum(settings, "synth.sample-rate", 44100);
    fluid_settings_setint(settings, "synth.dynamic-sample-loading", 1);
    fluid_settings_setint(settings, "synth.reverb.active", 0);
    fluid_settings_setint(settings, "synth.chorus.active", 0);
    fluid_synth_t* synth = new_fluid_synth(settings);
    if (buffered) platform::AddBufferedSoundfontLoader(synth, settings);
    std::vector<float> out;
    if (fluid_synth_sfload(synth, soundfont.c_str(), 1) != FLUID_FAILED) {
        fluid_synth_noteon(synth, 0, 60, 100);
        fluid_synth_noteon(synth, 0, 67, 90);
        fluid_synth_noteon(synth, 9, 38, 110);  // the kit's samples are read when first played
        out.resize(2 * 22050);
        fluid_synth_write_float(synth, 22050, out.data(), 0, 2, out.data(), 1, 2);
    }
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);
    return out;
}

TEST(SoundfontReaderLoadTest, ASoundfontSoundsTheSameThroughEitherReader) {
    const std::string soundfont = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    if (!fs::is_regular_file(soundfont)) GTEST_SKIP() << soundfont << " is not installed";
    const std::vector<float> own = Render(soundfont, false);
    const std::vector<float> buffered = Render(soundfont, true);
    ASSERT_FALSE(own.empty());
    float peak = 0;
    for (float s : own) peak = std::max(peak, std::abs(s));
    EXPECT_GT(peak, 0.01f);  // something sounded
    EXPECT_EQ(buffered, own);
}

TEST(SoundfontReaderLoadTest, AFileThatIsNoSoundfontFailsThroughItAsWithout) {
    const fs::path text = fs::temp_directory_path() / ("not-a-soundfont-" + std::to_string(::getpid()) + ".sf2");
    std::ofstream(text) << "RIFF but not really a soundfont";
    EXPECT_TRUE(Render(text.string(), true).empty());
    EXPECT_TRUE(Render(text.string(), false).empty());
    fs::remove(text);
}

}  // namespace
