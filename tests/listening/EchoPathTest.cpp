// SPDX-License-Identifier: GPL-3.0-or-later
// The real sound path end to end: SDL's disk output writes into a named pipe, a relay thread
// plays the room (echo path, added delay, the singer, noise) and writes into a second pipe that
// SDL's disk capture reads as the microphone.
#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/listening/TestRecordings.h"
#include "tools/simulated-room/SimulatedRoom.h"
#include "tools/synthetic-singer/SyntheticSinger.h"
#include "trainer/listening/DelayCalibration.h"
#include "trainer/listening/RoomEchoCanceller.h"
#include "trainer/listening/PitchTracker.h"
#include "trainer/listening/SingingEvaluation.h"
#include "trainer/listening/TargetNotes.h"

namespace {

constexpr int kRate = 44100;
namespace fs = std::filesystem;

// What the microphone hears at sample i, given the output stream so far (output[0..i]).
using RoomFunction = std::function<float(const std::vector<float>& output, size_t i)>;

class PipeLoop {
  public:
    PipeLoop() {
        char pattern[] = "/tmp/echo-loop-XXXXXX";
        if (!mkdtemp(pattern)) return;
        dir_ = pattern;
        out_ = dir_ / "out.raw";
        in_ = dir_ / "in.raw";
        ok_ = mkfifo(out_.c_str(), 0600) == 0 && mkfifo(in_.c_str(), 0600) == 0;
    }
    ~PipeLoop() {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    bool Ok() const { return ok_; }

    // Plays `played` and records `captureCount` samples of the microphone. The output's silence
    // before the program's first sample (written while the device was paused, a length that
    // depends on thread timing) is left out by the relay, so both streams start together.
    std::vector<float> Run(const std::vector<float>& played, const RoomFunction& room,
                           size_t captureCount, std::string& error) {
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", out_.c_str(), 1);
        setenv("SDL_DISKAUDIOFILEIN", in_.c_str(), 1);
        setenv("SDL_DISKAUDIODELAY", "0", 1);  // paced by the pipes, not by a clock
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            error = SDL_GetError();
            return {};
        }
        std::thread relay([&] { Relay(room); });

        Output output{&played};
        SDL_AudioSpec want{}, got{};
        want.freq = kRate;
        want.format = AUDIO_F32SYS;
        want.channels = 1;
        want.samples = 512;
        want.callback = &Output::Fill;
        want.userdata = &output;
        const SDL_AudioDeviceID out = SDL_OpenAudioDevice(nullptr, 0, &want, &got, 0);
        Capture capture(captureCount);
        want.callback = &Capture::Take;
        want.userdata = &capture;
        const SDL_AudioDeviceID in = out ? SDL_OpenAudioDevice(nullptr, 1, &want, &got, 0) : 0;
        if (!out || !in) {
            error = SDL_GetError();
            // Unblock the relay's opens, then let it finish.
            std::FILE* a = std::fopen(out_.c_str(), "wb");
            if (a) std::fclose(a);
            std::FILE* b = std::fopen(in_.c_str(), "rb");
            if (b) std::fclose(b);
            if (out) SDL_CloseAudioDevice(out);
            relay.join();
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return {};
        }
        SDL_PauseAudioDevice(in, 0);
        SDL_PauseAudioDevice(out, 0);
        {
            // A safety net against a stuck pipe, not a measurement.
            std::unique_lock<std::mutex> lock(capture.mutex);
            capture.full.wait_for(lock, std::chrono::minutes(2),
                                  [&] { return capture.samples.size() >= capture.wanted; });
        }
        SDL_CloseAudioDevice(out);  // the relay sees the end, closes its pipe, capture ends
        relay.join();
        SDL_CloseAudioDevice(in);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        for (const char* name : {"SDL_AUDIODRIVER", "SDL_DISKAUDIOFILE", "SDL_DISKAUDIOFILEIN",
                                 "SDL_DISKAUDIODELAY"}) {
            unsetenv(name);
        }
        if (capture.samples.size() < captureCount) error = "the capture ended early";
        capture.samples.resize(std::min(capture.samples.size(), captureCount));
        return capture.samples;
    }

  private:
    struct Output {
        const std::vector<float>* samples;
        size_t at = 0;
        static void Fill(void* user, Uint8* stream, int bytes) {
            auto* self = static_cast<Output*>(user);
            auto* out = reinterpret_cast<float*>(stream);
            const size_t n = static_cast<size_t>(bytes) / sizeof(float);
            for (size_t i = 0; i < n; ++i, ++self->at) {
                // The first sample marks where the program's sound starts.
                const float v = self->at < self->samples->size() ? (*self->samples)[self->at] : 0.0f;
                out[i] = self->at == 0 ? 1e-3f : v;
            }
        }
    };
    struct Capture {
        explicit Capture(size_t count) : wanted(count) {}
        size_t wanted;
        std::vector<float> samples;
        std::mutex mutex;
        std::condition_variable full;
        static void Take(void* user, Uint8* stream, int bytes) {
            auto* self = static_cast<Capture*>(user);
            const auto* in = reinterpret_cast<const float*>(stream);
            std::lock_guard<std::mutex> lock(self->mutex);
            self->samples.insert(self->samples.end(), in, in + bytes / sizeof(float));
            if (self->samples.size() >= self->wanted) self->full.notify_all();
        }
    };

    void Relay(const RoomFunction& room) {
        std::FILE* from = std::fopen(out_.c_str(), "rb");
        std::FILE* to = std::fopen(in_.c_str(), "wb");
        std::vector<float> output;
        std::vector<float> block(1024), heard;
        bool started = false;
        size_t n = 0;
        while (from && to && (n = std::fread(block.data(), sizeof(float), block.size(), from)) > 0) {
            heard.clear();
            for (size_t k = 0; k < n; ++k) {
                if (!started && block[k] == 0.0f) continue;
                // The marker stands for the signal's first sample.
                output.push_back(started ? block[k] : 0.0f);
                started = true;
                heard.push_back(room(output, output.size() - 1));
            }
            if (!heard.empty() &&
                std::fwrite(heard.data(), sizeof(float), heard.size(), to) != heard.size()) {
                break;
            }
        }
        if (from) std::fclose(from);
        if (to) std::fclose(to);
    }

    fs::path dir_, out_, in_;
    bool ok_ = false;
};

// A room as a function of the output so far: delay, sparse response, gain, plus other sound.
RoomFunction Room(double delayMs, double decayMs, double gain, const std::vector<float>* other) {
    const std::vector<float> h = RoomResponse({delayMs, decayMs, 21});
    std::vector<std::pair<size_t, float>> taps;
    for (size_t k = 0; k < h.size(); ++k) {
        if (h[k] != 0.0f) taps.emplace_back(k, h[k]);
    }
    return [taps, gain, other](const std::vector<float>& x, size_t i) {
        double v = 0.0;
        for (const auto& [k, g] : taps) {
            if (k <= i) v += g * x[i - k];
        }
        const float extra = other && i < other->size() ? (*other)[i] : 0.0f;
        return static_cast<float>(gain * v) + extra;
    };
}

TEST(EchoPath, CalibrationFindsAddedDelayThroughSdlDiskOutputAndCapture) {
    const CalibrationSignal s = MakeCalibrationSignal();
    const std::vector<float> noise = Noise(s.samples.size() * 2, 1e-4, 5);
    double base = 0.0;
    for (const double added : {0.0, 37.0, 120.0}) {
        PipeLoop loop;
        ASSERT_TRUE(loop.Ok()) << "cannot make named pipes";
        std::string error;
        const std::vector<float> heard =
            loop.Run(s.samples, Room(8.0 + added, 100, 0.3, &noise),
                     s.samples.size() + kRate / 2, error);
        ASSERT_TRUE(error.empty()) << error;
        const CalibrationResult r = MeasureDelay(s, heard.data(), heard.size());
        ASSERT_TRUE(r.heard) << added;
        if (added == 0.0) base = r.delayMs;
        EXPECT_NEAR(r.delayMs - base, added, 5.0);
        EXPECT_TRUE(r.headphonesAdvised);
    }

    // A muted microphone: nothing of the tones arrives.
    PipeLoop muted;
    ASSERT_TRUE(muted.Ok());
    std::string error;
    const std::vector<float> heard =
        muted.Run(s.samples, Room(8.0, 100, 0.0, &noise), s.samples.size() + kRate / 2, error);
    ASSERT_TRUE(error.empty()) << error;
    EXPECT_FALSE(MeasureDelay(s, heard.data(), heard.size()).heard);
}

TEST(EchoPath, SungNotesJudgedRightUnderThePianoAfterCalibrationAndCancelling) {
    // Calibration tones first, then the score as the built-in synthesizer plays it; the room
    // (20 ms, decaying in 50 ms) brings both back at -13 dB against the singer, who sings the
    // score (with its faults).
    const auto score = listening_test::Compile(RandomMelodyScore(15, 12.0));
    std::string renderError;
    const std::vector<float> piano = RenderPlayAll(*score, 600.0, renderError);
    if (piano.empty()) GTEST_SKIP() << renderError;
    const std::vector<TargetNote> targets = PlayAllTargets(*score);
    SingerOptions singerOptions;
    singerOptions.seed = 15;
    singerOptions.quietTail = false;
    const SungRecording voice = SingTargets(targets, singerOptions);

    const CalibrationSignal s = MakeCalibrationSignal();
    // The score after the calibration's recording ends, as in the trainer.
    const size_t scoreStart =
        s.samples.size() +
        static_cast<size_t>(kCalibrationMaxDelayMs * kRate / 1000.0) + static_cast<size_t>(s.toneLength);
    std::vector<float> played = s.samples;
    played.resize(scoreStart, 0.0f);
    played.insert(played.end(), piano.begin(), piano.end());
    const size_t total = played.size() + kRate / 5;

    // The echo's level against the voice, measured on the render through the room.
    const double delayMs = 20.0, decayMs = 50.0;
    const std::vector<float> echo = ThroughRoom(piano, RoomResponse({delayMs, decayMs, 21}));
    const double gain = Rms(voice.samples) * std::pow(10.0, -13.0 / 20.0) / Rms(echo);

    for (const bool singing : {true, false}) {
        SCOPED_TRACE(singing ? "singing" : "silent");
        std::vector<float> other = Noise(total, Rms(voice.samples) * 0.005, 6);
        if (singing) {
            for (size_t i = 0; i < voice.samples.size() && scoreStart + i < total; ++i) {
                other[scoreStart + i] += voice.samples[i];
            }
        }
        PipeLoop loop;
        ASSERT_TRUE(loop.Ok());
        std::string error;
        const std::vector<float> mic = loop.Run(played, Room(delayMs, decayMs, gain, &other), total, error);
        ASSERT_TRUE(error.empty()) << error;

        const CalibrationResult calibrated = MeasureDelay(s, mic.data(), scoreStart);
        ASSERT_TRUE(calibrated.heard);
        EXPECT_NEAR(calibrated.delayMs, delayMs, 3.0);

        // The room the calibration measured through the path, as the trainer cancels it.
        RoomEchoCanceller canceller(calibrated.room);
        ASSERT_TRUE(canceller.Cancelling());
        std::vector<float> cleaned;
        for (size_t at = 0; at < mic.size(); at += 512) {
            const size_t n = std::min<size_t>(512, mic.size() - at);
            if (at < played.size()) {
                canceller.PushFarEnd(static_cast<int64_t>(at), played.data() + at,
                                     std::min(n, played.size() - at));
            }
            canceller.PushNearEnd(mic.data() + at, n, cleaned);
        }
        PitchTracker tracker;
        std::vector<PitchFrame> frames;
        tracker.Push(cleaned.data() + scoreStart, cleaned.size() - scoreStart, frames);
        SingingEvaluator evaluator(targets, 0.0);
        for (const PitchFrame& f : frames) evaluator.Add(f);
        evaluator.Finish();
        const std::vector<NoteResult>& results = evaluator.Results();
        ASSERT_EQ(results.size(), voice.notes.size());
        if (!singing) {
            // The piano alone: at least 95 % of its notes are not taken for singing.
            size_t notSung = 0;
            std::string taken;
            for (size_t i = 0; i < results.size(); ++i) {
                notSung += results[i].sung ? 0 : 1;
                if (results[i].sung) taken += " " + std::to_string(i);
            }
            EXPECT_GE(static_cast<double>(notSung), 0.95 * static_cast<double>(results.size()))
                << notSung << " of " << results.size() << "; taken for singing:" << taken;
            continue;
        }
        for (size_t i = 0; i < results.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "note " << i << " key " << targets[i].key);
            EXPECT_EQ(results[i].sung, voice.notes[i].sung);
            if (!results[i].sung || !voice.notes[i].sung) continue;
            EXPECT_EQ(results[i].octave, voice.notes[i].octave);
            EXPECT_NEAR(results[i].cents, voice.notes[i].cents, 5.0);
        }
    }
}

}  // namespace
