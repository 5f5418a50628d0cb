// SPDX-License-Identifier: GPL-3.0-or-later
// Delay calibration as the view runs it: the program's wave output and microphone services,
// here SDL's disk output and disk capture joined through named pipes by a relay that plays a
// room at the pace of a sound card (a few milliseconds a step).
#include <SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/capture/SdlMicrophone.h"
#include "platform/fake/ScopedInstall.h"
#include "platform/sound/BuiltinSynthMidiOut.h"
#include "platform/sound/SdlWaveOut.h"
#include "tools/simulated-room/SimulatedRoom.h"
#include "trainer/listening/RoomEchoCanceller.h"
#include "trainer/live/CalibrationRun.h"

namespace {

namespace fs = std::filesystem;
constexpr int kRate = 44100;

// The output's sample format in the pipe: the built-in synthesizer's stream, or the wave output.
enum class Format { F32Stereo, S16Mono };

// What the program writes to its output comes back to its microphone `addedMs` later, at
// `gain`, with a little noise: a loop through real devices (SDL's disk driver) on both ends.
class PipeRoom {
  public:
    PipeRoom(double addedMs, double gain, Format format = Format::F32Stereo)
        : gain_{gain}, format_{format} {
        delay_ = static_cast<size_t>(std::llround(addedMs * kRate / 1000.0));
        char pattern[] = "/tmp/calibration-loop-XXXXXX";
        if (!mkdtemp(pattern)) return;
        dir_ = pattern;
        const fs::path out = dir_ / "out.raw", in = dir_ / "in.raw";
        if (mkfifo(out.c_str(), 0600) != 0 || mkfifo(in.c_str(), 0600) != 0) return;
        // Both ends held here from the start, so that neither device waits for the other to
        // open. What the output has written but the room has not yet taken is latency: it is
        // the same in every run when the output keeps the pipe full. The pipe holds sixteen of
        // the synthesizer's periods (4096 bytes each, written whole, 186 ms), so that the room
        // does not run dry while a busy machine is slow to run the output's thread.
        outFd_ = open(out.c_str(), O_RDWR | O_NONBLOCK);
        inFd_ = open(in.c_str(), O_RDWR | O_NONBLOCK);
        if (outFd_ < 0 || inFd_ < 0 || fcntl(outFd_, F_SETPIPE_SZ, 65536) < 0) return;
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);
        setenv("SDL_DISKAUDIOFILEIN", in.c_str(), 1);
        setenv("SDL_DISKAUDIODELAY", "0", 1);  // the relay keeps the pace
        ok_ = true;
        relay_ = std::thread([this] { Relay(); });
    }
    ~PipeRoom() {
        stop_ = true;
        if (relay_.joinable()) relay_.join();
        if (outFd_ >= 0) close(outFd_);
        if (inFd_ >= 0) close(inFd_);
        for (const char* name : {"SDL_AUDIODRIVER", "SDL_DISKAUDIOFILE", "SDL_DISKAUDIOFILEIN",
                                 "SDL_DISKAUDIODELAY"}) {
            unsetenv(name);
        }
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    bool Ok() const { return ok_; }

  private:
    void Relay() {
        constexpr size_t kStep = 64;  // 1.45 ms
        const std::vector<float> noise = Noise(kRate, 1e-4, 3);
        std::vector<float> line(delay_ + kStep, 0.0f);  // delay line, oldest first
        const size_t frameBytes = format_ == Format::F32Stereo ? 2 * sizeof(float) : 2;
        std::vector<unsigned char> taken(kStep * frameBytes);
        std::vector<float> heard(kStep);
        size_t n = 0;
        const auto start = std::chrono::steady_clock::now();
        bool flowing = false;  // the output has begun to write
        for (uint64_t step = 0; !stop_; ++step) {
            std::this_thread::sleep_until(
                start + std::chrono::microseconds(step * kStep * 1'000'000 / kRate));
            // What the output has written by now: silence before it opens. Once it writes, a
            // step it has not written yet is waited for (a stalled thread on a busy machine)
            // rather than filled with silence, which would shift everything after it.
            size_t got = 0;
            for (int waited = 0; got < taken.size() && !stop_; ++waited) {
                const ssize_t n = read(outFd_, taken.data() + got, taken.size() - got);
                if (n > 0) got += static_cast<size_t>(n);
                if (got == taken.size() || (!flowing && got == 0) || waited >= 500) break;
                pollfd p{outFd_, POLLIN, 0};
                poll(&p, 1, 1);
            }
            if (got > 0) flowing = true;
            const size_t frames = got / frameBytes;
            for (size_t k = 0; k < kStep; ++k) {
                float v = 0.0f;
                if (k < frames && format_ == Format::F32Stereo) {
                    float lr[2];
                    std::memcpy(lr, taken.data() + k * frameBytes, sizeof lr);
                    v = 0.5f * (lr[0] + lr[1]);
                } else if (k < frames) {
                    int16_t x;
                    std::memcpy(&x, taken.data() + k * frameBytes, sizeof x);
                    v = x / 32768.0f;
                }
                line.push_back(v);
            }
            for (size_t k = 0; k < kStep; ++k, ++n) {
                heard[k] = static_cast<float>(gain_ * line[k]) + noise[n % noise.size()];
            }
            line.erase(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(kStep));
            // A microphone that is not recording yet loses what it does not take.
            if (write(inFd_, heard.data(), kStep * sizeof(float)) < 0) continue;
        }
    }

    double gain_;
    Format format_;
    size_t delay_ = 0;
    fs::path dir_;
    int outFd_ = -1, inFd_ = -1;
    bool ok_ = false;
    std::atomic<bool> stop_{false};
    std::thread relay_;
};

constexpr char kNoSoundfont[] =
    "No General MIDI soundfont is installed: the built-in synthesizer cannot play the tones.";

// The trainer's situation: the built-in synthesizer open as the MIDI output, the microphone
// service, the wave output service, all on SDL's disk driver.
class CalibrationLoop {
  public:
    CalibrationLoop() : installMidi_{synth_}, installOut_{out_}, installMic_{mic_} {}
    ~CalibrationLoop() {
        if (port_) platform::MidiOut().Close(port_);
    }
    // Opens device 0; false (with the reason) when there is no soundfont or output.
    bool OpenSynth(std::string& why) {
        if (synth_.Soundfont().empty()) {
            why = kNoSoundfont;
            return false;
        }
        const platform::MidiResult r = platform::MidiOut().Open(&port_, 0, nullptr, 0);
        if (r != platform::kMidiOk) why = platform::MidiOut().ErrorText(r);
        return r == platform::kMidiOk;
    }
    platform::MidiOutHandle Port() const { return port_; }

  private:
    platform::BuiltinSynthMidiOut synth_;
    platform::SdlWaveOut out_;
    platform::SdlMicrophone mic_;
    platform::ScopedMidiOut installMidi_;
    platform::ScopedWaveOut installOut_;
    platform::ScopedMicrophone installMic_;
    platform::MidiOutHandle port_ = nullptr;
};

TEST(CalibrationRun, FindsTheAddedDelayOfTheSynthesizersStreamThroughOutputAndMicrophone) {
    double base = 0.0;
    for (const double added : {0.0, 37.0, 120.0}) {
        SCOPED_TRACE(testing::Message() << added << " ms added");
        PipeRoom room{added, 0.3};
        ASSERT_TRUE(room.Ok()) << "cannot make the named pipes";
        CalibrationLoop loop;
        std::string why;
        if (!loop.OpenSynth(why)) GTEST_SKIP() << why;
        const CalibrationOutcome o = CalibrateDelay("", 90, loop.Port());
        ASSERT_EQ(o.status, CalibrationOutcome::Status::Measured) << o.message;
        EXPECT_EQ(o.result.tonesHeard, o.result.tonesPlayed);
        if (added == 0.0) base = o.result.delayMs;
        EXPECT_NEAR(o.result.delayMs - base, added, 5.0) << "base " << base;
        EXPECT_EQ(o.delayMs, std::lround(o.result.delayMs));
        EXPECT_NE(o.message.find(std::to_string(o.delayMs) + " 毫秒"), std::string::npos)
            << o.message;
        // -10 dB of the played level reaches the microphone: headphones would help.
        EXPECT_NEAR(o.result.levelDb, 20.0 * std::log10(0.3), 1.5);
        EXPECT_EQ(o.headphonesAdvice, HeadphonesAdviceText());
        // The sweep measured the way as it is here: the played sound at 0.3, at the delay
        // found, and next to nothing else.
        const EchoRoom& r = o.result.room;
        ASSERT_FALSE(r.response.empty());
        EXPECT_EQ(r.delaySamples, std::llround(o.result.delayMs * 44100 / 1000.0));
        // The played sound at 0.3 at the delay found: the response (band-limited by the
        // sweep) brings a piano's band through exactly so.
        std::vector<float> x(r.response.size() + 4410);
        for (size_t n = 0; n < x.size(); ++n) {
            for (const double hz : {220.0, 587.3, 1318.5, 3520.0}) {
                x[n] += static_cast<float>(0.2 * std::sin(2.0 * M_PI * hz * n / 44100.0 + hz));
            }
        }
        double truth = 0.0, error = 0.0;
        for (size_t n = r.response.size(); n < x.size(); ++n) {
            double y = 0.0;
            for (size_t k = 0; k < r.response.size(); ++k) y += r.response[k] * x[n - k];
            const double t = 0.3 * x[n - static_cast<size_t>(r.leadSamples)];
            truth += t * t;
            error += (y - t) * (y - t);
        }
        EXPECT_LT(10.0 * std::log10(error / truth), -30.0);
        EXPECT_TRUE(RoomEchoCanceller::Worth(r));
    }
}

TEST(CalibrationRun, WithoutTheBuiltInSynthesizerTheWaveOutputPlaysTheTones) {
    PipeRoom room{0.0, 0.05, Format::S16Mono};
    ASSERT_TRUE(room.Ok());
    platform::SdlWaveOut out;
    platform::SdlMicrophone mic;
    platform::ScopedWaveOut installOut{out};
    platform::ScopedMicrophone installMic{mic};
    const CalibrationOutcome o = CalibrateDelay("", 90);  // no MIDI port open
    ASSERT_EQ(o.status, CalibrationOutcome::Status::Measured) << o.message;
    EXPECT_EQ(o.result.tonesHeard, o.result.tonesPlayed);
    EXPECT_GE(o.result.delayMs, 0.0);
    EXPECT_NEAR(o.result.levelDb, 20.0 * std::log10(0.05), 1.5);
    EXPECT_EQ(o.headphonesAdvice, HeadphonesAdviceText());
}

TEST(CalibrationRun, TonesNotHeardKeepThePreviousDelayAndSaySo) {
    PipeRoom room{0.0, 0.0};  // a muted microphone: only its noise
    ASSERT_TRUE(room.Ok());
    CalibrationLoop loop;
    std::string why;
    if (!loop.OpenSynth(why)) GTEST_SKIP() << why;
    const CalibrationOutcome o = CalibrateDelay("", 90, loop.Port());
    EXPECT_EQ(o.status, CalibrationOutcome::Status::NotHeard);
    EXPECT_EQ(o.delayMs, 90);
    EXPECT_EQ(o.message,
              "没有听到校准音（戴着耳机或麦克风静音？），延迟仍为 90 毫秒。");
    EXPECT_TRUE(o.headphonesAdvice.empty());
    // Nothing to take out of the voice.
    EXPECT_FALSE(RoomEchoCanceller::Worth(o.result.room));
}

TEST(CalibrationRun, WithoutMicrophoneSoundOrOutputItReturnsSayingWhy) {
    // The installed defaults: no microphone, no output.
    const CalibrationOutcome none = CalibrateDelay("", 70, nullptr, std::chrono::milliseconds(200));
    EXPECT_EQ(none.status, CalibrationOutcome::Status::NoMicrophone);
    EXPECT_EQ(none.delayMs, 70);
    EXPECT_EQ(none.message.rfind("没有找到麦克风：", 0), 0u) << none.message;

    // A microphone that never delivers a block: a time-out, not a hang.
    CalibrationPlayer player;
    DelayCalibrationRun silent{70};
    const CalibrationOutcome timedOut = silent.Run(player, std::chrono::milliseconds(200));
    EXPECT_EQ(timedOut.status, CalibrationOutcome::Status::Silent);
    EXPECT_EQ(timedOut.delayMs, 70);
    EXPECT_EQ(timedOut.message, "麦克风没有送来声音，延迟仍为 70 毫秒。");

    // The microphone records, but there is no output for the tones.
    DelayCalibrationRun noOutput{70};
    const std::vector<float> block(512, 0.0f);
    noOutput.OnCapture(block.data(), block.size(), 0);
    const CalibrationOutcome unplayed = noOutput.Run(player, std::chrono::milliseconds(200));
    EXPECT_EQ(unplayed.status, CalibrationOutcome::Status::NoOutput);
    EXPECT_EQ(unplayed.delayMs, 70);
    EXPECT_EQ(unplayed.message.rfind("校准音放不出来：", 0), 0u) << unplayed.message;
}

}  // namespace
