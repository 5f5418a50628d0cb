// SPDX-License-Identifier: GPL-3.0-or-later
// The real SDL2 output path, captured with SDL's disk driver: what goes in
// must come out sample for sample.
#include <SDL.h>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/fake/ScopedInstall.h"
#include "platform/sound/DefaultCue.h"
#include "platform/sound/SdlAudioSession.h"
#include "platform/sound/SdlSoundPlayback.h"
#include "platform/sound/SdlWaveOut.h"
#include "tests/platform/DiskCapture.h"
#include "tonelab/WaveOutput.h"

namespace {

// Plays 16-bit samples through SdlWaveOut and SdlSoundPlayback while a DiskCapture collects the
// output, then looks for the exact sample sequence in it. The capture is created before the
// player, and in the tests that search it the player lives in an inner scope that ends before the
// capture is read. Seeded noise serves as test sound because a long run of it will not turn up by
// chance. Other tests cover a missing driver, an unplayable file and the process's signal
// handlers.
std::vector<int16_t> Noise(size_t count, uint32_t seed) {
    std::vector<int16_t> samples(count);
    for (auto& s : samples) {
        // Unsigned overflow wraps, so a seed gives the same noise on each run. The next line takes
        // the upper 16 bits because the low bits of such a generator repeat after short cycles.
        seed = seed * 1664525u + 1013904223u;
        // The remainder lies in 0..60000, so samples lie in -30000..30000. For example, upper bits
        // of 65535 leave 5534 and give -24466.
        s = static_cast<int16_t>(static_cast<int>(seed >> 16) % 60001 - 30000);
        if (s == 0) s = 1;  // never confused with the leading silence
    }
    return samples;
}

TEST(PlaySamplesEndToEnd, CaptureHoldsTheBufferExactlyAndTheCallLastsItsDuration) {
    DiskCapture capture;
    const std::vector<int16_t> samples = Noise(22050, 7);  // 0.5 s
    std::chrono::milliseconds elapsed{};
    {
        platform::SdlWaveOut wave;
        // Declared after the output it refers to, so it is destroyed first and the installation
        // ends while the output still exists.
        platform::ScopedWaveOut install{wave};
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(PlaySamples(samples.data(), samples.size()), 0);
        elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
        EXPECT_FALSE(LastPlaybackFailed()) << LastPlaybackError();
    }
    // The sequence may start at any position, since silence can come before it; a negative result
    // means it was not found.
    EXPECT_GE(FindSequence(capture.Read<int16_t>(), samples), 0);
    // The disk driver plays in real time: the call cannot end before the sound has.
    EXPECT_GE(elapsed.count(), 500);
}

TEST(PlaySamplesEndToEnd, SinglePeriodBufferComesOutWhole) {
    DiskCapture capture;
    const std::vector<int16_t> samples = Noise(169, 1);  // shorter than one period of the device
    {
        platform::SdlWaveOut wave;
        platform::ScopedWaveOut install{wave};
        PlaySamples(samples.data(), samples.size());
        EXPECT_FALSE(LastPlaybackFailed()) << LastPlaybackError();
    }
    EXPECT_GE(FindSequence(capture.Read<int16_t>(), samples), 0);
}

TEST(PlaySamplesEndToEnd, NoOutputReturnsAtOnceWithAReason) {
    DiskCapture capture{"no-such-audio-driver"};
    platform::SdlWaveOut wave;
    platform::ScopedWaveOut install{wave};
    // A call that waited for this sound to end would hold the test up for a whole minute.
    const std::vector<int16_t> samples = Noise(44100 * 60, 3);  // a minute, were it played

    PlaySamples(samples.data(), samples.size());

    EXPECT_TRUE(LastPlaybackFailed());
    // rfind with position 0 tests for a prefix: it returns 0 when the message starts with this
    // text and npos otherwise, so further detail may follow.
    EXPECT_EQ(LastPlaybackError().rfind("没有可用的声音输出设备", 0), 0u) << LastPlaybackError();
}

// Writes a 16-bit PCM WAV file.
void WriteWav(const std::string& path, const std::vector<int16_t>& samples, int channels,
              int rate) {
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = rate;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    // A fatal assertion returns from the function it stands in, so this helper has to return void.
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    // sf_write_short counts single samples over all channels, not frames: 4000 stereo frames are
    // 8000 items.
    sf_write_short(f, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(f);
}

struct WavCase {
    const char* name;
    int channels;
    int rate;
};

// GoogleTest finds this overload by the argument's type and shows the case's name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const WavCase& c, std::ostream* os) { *os << c.name; }

class PlayFileEndToEnd : public ::testing::TestWithParam<WavCase> {};

TEST_P(PlayFileEndToEnd, WavFileComesOutExactlyInItsOwnFormat) {
    DiskCapture capture;
    const std::string wavPath = capture.Path() + ".wav";
    // 4000 frames in either format: 4000 samples for mono, 8000 interleaved ones for stereo.
    const std::vector<int16_t> samples = Noise(4000 * GetParam().channels, 11);
    WriteWav(wavPath, samples, GetParam().channels, GetParam().rate);
    {
        platform::SdlSoundPlayback sound;
        platform::ScopedSoundPlayback install{sound};
        platform::PlaySoundFileSync(wavPath);
        EXPECT_EQ(sound.LastError(), "");
    }
    std::filesystem::remove(wavPath);
    // Resampling or mixing channels would change the values, so an exact match also shows that the
    // file's rate and channel count were kept.
    EXPECT_GE(FindSequence(capture.Read<int16_t>(), samples), 0);
}

INSTANTIATE_TEST_SUITE_P(Formats, PlayFileEndToEnd,
                         ::testing::Values(WavCase{"Mono44100", 1, 44100},
                                           WavCase{"Stereo22050", 2, 22050}),
                         [](const auto& info) { return std::string(info.param.name); });

class DefaultCueEndToEnd : public ::testing::TestWithParam<const char*> {};

TEST_P(DefaultCueEndToEnd, UnplayableFileGivesTheDefaultCue) {
    DiskCapture capture;
    std::string path = capture.Path() + GetParam();
    // Just the .txt.wav case creates a file, one that starts like a WAV but has no valid content.
    // In the other case the path stays absent.
    if (std::string(GetParam()) == ".txt.wav") std::ofstream(path) << "RIFF but not really";
    {
        platform::SdlSoundPlayback sound;
        platform::ScopedSoundPlayback install{sound};
        platform::PlaySoundFileSync(path);
    }
    // remove reports a path that does not exist by returning false, without throwing, so both
    // cases can share this line.
    std::filesystem::remove(path);
    const std::vector<int16_t> cue = platform::MakeDefaultCue();
    // More than 4410 samples, a tenth of a second at 44100 Hz, so the search below cannot succeed
    // on an empty or tiny cue.
    EXPECT_GT(cue.size(), 44100u / 10);
    EXPECT_GE(FindSequence(capture.Read<int16_t>(), cue), 0);
}

INSTANTIATE_TEST_SUITE_P(Files, DefaultCueEndToEnd, ::testing::Values(".missing.wav", ".txt.wav"),
                         [](const auto& info) {
                             // The character after the dot tells the cases apart: 'm' in
                             // .missing.wav, 't' in .txt.wav. Test names may not contain dots, so
                             // the parameter cannot serve as the name itself.
                             return std::string(info.param[1] == 'm' ? "Missing" : "NotAWav");
                         });

TEST(PlayFileEndToEndNoOutput, ReturnsAtOnceAndSaysWhy) {
    DiskCapture capture{"no-such-audio-driver"};
    platform::SdlSoundPlayback sound;
    sound.PlayFileSync("sungo.wav");
    EXPECT_NE(sound.LastError(), "");
}

}  // namespace

namespace {

// The committed prompt sound is a short WAV that SDL plays as it is.
TEST(PromptSoundEndToEnd, CommittedPromptSoundPlaysWhole) {
    const std::string path = std::string(KIT_SOURCE_DIR) + "/data/sungo.wav";
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr) << path;
    std::vector<int16_t> samples(static_cast<size_t>(info.frames * info.channels));
    sf_read_short(f, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(f);
    EXPECT_LT(info.frames, info.samplerate * 2);  // under two seconds
    // A silent file could match the silence in any capture; a peak above 3000 rules that out.
    EXPECT_GT(*std::max_element(samples.begin(), samples.end()), 3000);

    DiskCapture capture;
    {
        platform::SdlSoundPlayback sound;
        sound.PlayFileSync(path);
    }
    EXPECT_GE(FindSequence(capture.Read<int16_t>(), samples), 0);
}

}  // namespace

namespace {

// Bringing SDL's audio up must leave the program's signals alone (Ctrl+C ends it).
TEST(SdlAudioSessionTest, LeavesSignalHandlersAlone) {
    DiskCapture capture;
    platform::SdlWaveOut wave;  // brings SDL's audio (and its event queue) up
    struct sigaction action {};
    // With a null new action, sigaction reports the current handler and changes nothing. SDL's
    // event code can install its own handlers for SIGINT and SIGTERM, which would turn Ctrl+C into
    // a quit event.
    ASSERT_EQ(sigaction(SIGINT, nullptr, &action), 0);
    EXPECT_EQ(action.sa_handler, SIG_DFL);
    ASSERT_EQ(sigaction(SIGTERM, nullptr, &action), 0);
    EXPECT_EQ(action.sa_handler, SIG_DFL);
}

// Brought up ahead on a worker, SDL's audio is taken over by the first session (no second
// initialisation is left behind when the sessions end), and the signals stay the program's.
TEST(SdlAudioSessionTest, TheFirstSessionTakesTheInitialisationAheadOver) {
    DiskCapture capture;
    ASSERT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
    platform::InitSdlAudioAhead();
    {
        const platform::SdlAudioSession first;
        ASSERT_TRUE(first.Ok()) << first.Error();
        EXPECT_NE(SDL_WasInit(SDL_INIT_AUDIO), 0u);
        {
            const platform::SdlAudioSession second;
            EXPECT_TRUE(second.Ok()) << second.Error();
        }
        EXPECT_NE(SDL_WasInit(SDL_INIT_AUDIO), 0u);  // the first session still holds it
        struct sigaction action {};
        ASSERT_EQ(sigaction(SIGINT, nullptr, &action), 0);
        EXPECT_EQ(action.sa_handler, SIG_DFL);
    }
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
    // A wave output afterwards brings it up again as before.
    {
        const platform::SdlAudioSession again;
        EXPECT_TRUE(again.Ok()) << again.Error();
        EXPECT_NE(SDL_WasInit(SDL_INIT_AUDIO), 0u);
    }
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
}

// Each service makes its session where it is first used, on whichever thread: sessions made
// and ended on many threads at once leave SDL's count of its users right.
TEST(SdlAudioSessionTest, SessionsOnManyThreadsAtOnceKeepTheCountRight) {
    DiskCapture capture;
    ASSERT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
    {
        const platform::SdlAudioSession held;
        ASSERT_TRUE(held.Ok()) << held.Error();
        std::vector<std::thread> threads;
        std::atomic<int> failed{0};
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&failed] {
                for (int i = 0; i < 1000; ++i) {
                    const platform::SdlAudioSession session;
                    if (!session.Ok()) failed.fetch_add(1);
                }
            });
        }
        for (std::thread& thread : threads) thread.join();
        EXPECT_EQ(failed.load(), 0);
        EXPECT_NE(SDL_WasInit(SDL_INIT_AUDIO), 0u) << "the held session still holds it";
    }
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u) << "nobody holds it any more";
}

}  // namespace
