// SPDX-License-Identifier: GPL-3.0-or-later
// What cancelling the built-in synthesizer's sound costs live: the live listening path fed at
// real-time pace (a microphone block every 11.6 ms on one thread, the synthesizer's periods
// into the far-end tap on another, as the audio threads do), once with the echo reference and
// once without, side by side in one run. Prints the process's processor time in each as a share
// of one core.
#include <time.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/FarEndTap.h"
#include "tools/simulated-room/SimulatedRoom.h"
#include "trainer/live/LiveListening.h"

namespace {

constexpr int kRate = 44100;
constexpr int kBlock = 512;

double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A piano-like far end: struck harmonic notes, one every 400 ms.
std::vector<float> Piano(size_t n) {
    std::vector<float> out(n, 0.0f);
    const size_t step = kRate * 4 / 10;
    for (size_t start = 0, k = 0; start < n; start += step, ++k) {
        const double hz = 220.0 * std::pow(2.0, static_cast<double>(k % 12) / 12.0);
        for (size_t i = start; i < std::min(n, start + 2 * step); ++i) {
            const double t = static_cast<double>(i - start) / kRate;
            double v = 0.0;
            for (int h = 1; h <= 6; ++h) v += std::sin(2.0 * M_PI * h * hz * t) / (h * h);
            out[i] += static_cast<float>(0.2 * v * std::exp(-3.0 * t));
        }
    }
    return out;
}

struct Figures {
    double wall = 0.0;
    double cpu = 0.0;
    uint64_t dropped = 0;
};

Figures Run(const std::vector<float>& far, const std::vector<float>& mic,
            const std::shared_ptr<const EchoRoom>& room, bool withReference) {
    auto clockStart = std::chrono::steady_clock::now();
    auto nowMs = [clockStart] {
        return static_cast<int32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - clockStart)
                                        .count());
    };
    LiveListening live{nowMs};
    auto tap = std::make_shared<platform::FarEndTap>();
    if (withReference) live.SetEchoReference(EchoReference{tap, kRate, room});
    const double cpu0 = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    std::atomic<bool> stop{false};
    std::thread output([&] {
        // The synthesizer's audio thread: a period every 11.6 ms, written to the tap.
        for (size_t at = 0, k = 0; at + kBlock <= far.size() && !stop; at += kBlock, ++k) {
            std::this_thread::sleep_until(start + std::chrono::microseconds(k * kBlock * 1'000'000 / kRate));
            const int64_t us = static_cast<int64_t>(at) * 1'000'000 / kRate;
            if (withReference) {
                tap->Write(static_cast<int64_t>(at), us, 1e6 / kRate, far.data() + at, kBlock, 1);
            }
        }
    });
    size_t frames = 0;
    for (size_t at = 0, k = 1; at + kBlock <= mic.size(); at += kBlock, ++k) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(k * kBlock * 1'000'000 / kRate));
        live.OnCapture(mic.data() + at, kBlock, static_cast<int64_t>(at));
        frames += live.TakeFrames().size();
    }
    live.Drain();
    stop = true;
    output.join();
    Figures f;
    f.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    f.cpu = CpuSeconds() - cpu0;
    f.dropped = tap->Dropped();
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 20.0;
    const auto n = static_cast<size_t>(seconds * kRate);
    const std::vector<float> far = Piano(n);
    // The microphone: the piano through a room, 40 ms late, at -13 dB, with a little noise.
    const std::vector<float> response = RoomResponse({40.0, 200.0, 21});
    std::vector<float> mic = ThroughRoom(far, response);
    const std::vector<float> noise = Noise(n, 1e-3, 5);
    for (size_t i = 0; i < n; ++i) mic[i] = 0.22f * mic[i] + noise[i];
    // The room as a calibration would have measured it (the output's clock is the
    // microphone's here, so its delay is the air's).
    auto room = std::make_shared<EchoRoom>();
    room->delaySamples = kRate * 40 / 1000;
    room->leadSamples = std::llround(kRoomLeadMs * kRate / 1000.0);
    room->levelDb = -13.0;
    const auto taps = static_cast<size_t>(kRoomLengthMs * kRate / 1000.0);
    for (size_t k = 0; k < taps; ++k) {
        const size_t at = static_cast<size_t>(room->delaySamples - room->leadSamples) + k;
        room->response.push_back(at < response.size() ? 0.22f * response[at] : 0.0f);
    }

    std::printf("live listening at real-time pace, %.0f s each, 512-sample blocks\n", seconds);
    // Alternating, so that the machine's load falls on both alike.
    Figures without = Run(far, mic, room, false);
    Figures with = Run(far, mic, room, true);
    const Figures without2 = Run(far, mic, room, false);
    const Figures with2 = Run(far, mic, room, true);
    without.cpu += without2.cpu;
    without.wall += without2.wall;
    with.cpu += with2.cpu;
    with.wall += with2.wall;
    std::printf("tracking only:            %.3f s processor in %.1f s = %.2f %% of one core\n",
                without.cpu, without.wall, 100.0 * without.cpu / without.wall);
    std::printf("tracking + canceller/tap: %.3f s processor in %.1f s = %.2f %% of one core\n",
                with.cpu, with.wall, 100.0 * with.cpu / with.wall);
    std::printf("the canceller and the tap: %.2f %% of one core (difference); far-end blocks dropped: %llu\n",
                100.0 * (with.cpu / with.wall - without.cpu / without.wall),
                static_cast<unsigned long long>(with.dropped + with2.dropped));
    return 0;
}
