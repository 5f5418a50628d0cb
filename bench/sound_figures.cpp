// SPDX-License-Identifier: GPL-3.0-or-later
// Figures of the built-in synthesizer (MIDI device 0): start-up cost per
// soundfont, the configured output latency, the time from a note-on to its
// first samples in the output stream, and the render cost per period.
// Runs on SDL's disk driver (no sound card needed):
//   bench_sound_figures            all figures
//   bench_sound_figures open SF D  one start-up measurement (used internally)
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/MidiOut.h"
#include "platform/sound/BuiltinSynthMidiOut.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

long RssKb() {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
}

void UseDiskDriver(bool realTime) {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    if (realTime) {
        unsetenv("SDL_DISKAUDIODELAY");
    } else {
        setenv("SDL_DISKAUDIODELAY", "0", 1);
    }
}

// One fresh-process measurement: prints "open_ms rss_before_kb rss_after_kb".
int MeasureOpen(const std::string& soundfont, bool dynamic) {
    UseDiskDriver(true);
    platform::SynthSettings settings;
    settings.dynamicSampleLoading = dynamic;
    platform::BuiltinSynthMidiOut synth({soundfont}, settings);
    SDL_InitSubSystem(SDL_INIT_AUDIO);  // as the programs do at start
    const long before = RssKb();
    platform::MidiOutHandle handle = nullptr;
    const auto start = Clock::now();
    const platform::MidiResult result = synth.Open(&handle, 0, nullptr, 0);
    const double openMs = Ms(Clock::now() - start);
    if (result != platform::kMidiOk) return 1;
    synth.ShortMessage(handle, 0x007F3C90u);  // the piano's samples are in use now
    std::this_thread::sleep_for(100ms);
    const long after = RssKb();
    synth.Close(handle);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    std::printf("%.2f %ld %ld\n", openMs, before, after);
    return 0;
}

void StartupFigures(const char* self) {
    struct Config {
        const char* label;
        const char* file;
        bool dynamic;
    };
    const Config configs[] = {
        {"FluidR3_GM, dynamic sample loading", "/usr/share/sounds/sf2/FluidR3_GM.sf2", true},
        {"FluidR3_GM, whole file", "/usr/share/sounds/sf2/FluidR3_GM.sf2", false},
        {"TimGM6mb, dynamic sample loading", "/usr/share/sounds/sf2/TimGM6mb.sf2", true},
        {"TimGM6mb, whole file", "/usr/share/sounds/sf2/TimGM6mb.sf2", false},
    };
    std::printf(
        "Start-up of device 0 (Open, fresh process each run, median of 5, warm file "
        "cache):\n");
    for (const Config& c : configs) {
        if (!std::filesystem::exists(c.file)) {
            std::printf("  %-38s not installed\n", c.label);
            continue;
        }
        std::vector<double> open, rss;
        for (int run = 0; run < 5; ++run) {
            std::string command = std::string(self) + " open " + c.file + (c.dynamic ? " 1" : " 0");
            FILE* p = popen(command.c_str(), "r");
            double ms = 0;
            long before = 0, after = 0;
            if (p && std::fscanf(p, "%lf %ld %ld", &ms, &before, &after) == 3) {
                open.push_back(ms);
                rss.push_back((after - before) / 1024.0);
            }
            if (p) pclose(p);
        }
        std::printf("  %-38s open %7.1f ms   resident +%6.1f MB\n", c.label, Median(open),
                    Median(rss));
    }
}

// Time from ShortMessage to the period that carries the note's first samples
// into the stream (the disk driver writes each period as soon as it is rendered).
void LatencyFigures() {
    UseDiskDriver(true);
    platform::BuiltinSynthMidiOut synth;
    std::atomic<bool> armed{false};
    std::atomic<Clock::rep> heard{0};
    synth.SetRenderObserver([&](const float* samples, int frames) {
        if (!armed.load()) return;
        for (int i = 0; i < 2 * frames; ++i) {
            if (std::fabs(samples[i]) > 1e-4f) {
                heard.store(Clock::now().time_since_epoch().count());
                armed.store(false);
                return;
            }
        }
    });
    platform::MidiOutHandle handle = nullptr;
    if (synth.Open(&handle, 0, nullptr, 0) != platform::kMidiOk) {
        std::printf("Latency: device 0 could not be opened\n");
        return;
    }
    const int frames = synth.ObtainedPeriodFrames();
    const int rate = synth.ObtainedSampleRate();
    std::printf("Soundfont: %s\n", synth.Soundfont().c_str());
    std::printf(
        "Configured period: %d frames at %d Hz = %.1f ms (SDL keeps about two periods "
        "queued: %.1f ms)\n",
        frames, rate, 1000.0 * frames / rate, 2000.0 * frames / rate);

    std::mt19937 random{42};
    std::uniform_int_distribution<int> jitterUs{0, 12000};
    std::vector<double> latencies;
    for (int note = 0; note < 25; ++note) {
        synth.ShortMessage(handle, 0x000078B0u);  // all sound off: silence before each note
        std::this_thread::sleep_for(60ms + std::chrono::microseconds(jitterUs(random)));
        heard.store(0);
        armed.store(true);
        const auto sent = Clock::now();
        synth.ShortMessage(handle, 0x007F3C90u + (static_cast<uint32_t>(note % 12) << 8));
        const auto deadline = sent + 500ms;
        while (heard.load() == 0 && Clock::now() < deadline) std::this_thread::sleep_for(200us);
        if (heard.load() != 0) {
            latencies.push_back(Ms(Clock::time_point(Clock::duration(heard.load())) - sent));
        }
    }
    synth.Close(handle);
    std::sort(latencies.begin(), latencies.end());
    if (latencies.empty()) return;
    std::printf(
        "Note-on to first samples in the stream (%zu notes): median %.1f ms, "
        "min %.1f ms, max %.1f ms\n",
        latencies.size(), Median(latencies), latencies.front(), latencies.back());
}

// Periods rendered per second when the driver does not wait: the render cost
// of one period with the given number of notes sounding.
void RenderCostFigures() {
    UseDiskDriver(false);
    for (int notes : {1, 16, 64}) {
        platform::BuiltinSynthMidiOut synth;
        std::atomic<long> periods{0};
        synth.SetRenderObserver([&](const float*, int) { periods.fetch_add(1); });
        platform::MidiOutHandle handle = nullptr;
        if (synth.Open(&handle, 0, nullptr, 0) != platform::kMidiOk) return;
        // Rendering runs far ahead of real time, so notes are struck again and again
        // to keep them sounding at full strength.
        auto strike = [&] {
            for (int i = 0; i < notes; ++i) {
                synth.ShortMessage(handle, 0x007F0090u | (static_cast<uint32_t>(36 + i) << 8));
            }
        };
        strike();
        std::this_thread::sleep_for(100ms);
        const long start = periods.load();
        int voices = 0;
        const auto end = Clock::now() + 1s;
        while (Clock::now() < end) {
            strike();
            std::this_thread::sleep_for(2ms);
        }
        const long count = periods.load() - start;
        // FluidSynth's count runs ahead while stolen voices wait for the next
        // period; read it once the renderer has caught up.
        std::this_thread::sleep_for(20ms);
        voices = synth.ActiveVoices(handle);
        synth.Close(handle);
        const double periodMs = 1000.0 * synth.ObtainedPeriodFrames() / synth.ObtainedSampleRate();
        std::printf(
            "Render cost with %2d notes (%3d voices): %.3f ms per %.1f ms period "
            "(%.0fx real time)\n",
            notes, voices, count > 0 ? 1000.0 / count : 0.0, periodMs, count * periodMs / 1000.0);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "open") {
        return MeasureOpen(argv[2], std::string(argv[3]) == "1");
    }
    StartupFigures(argv[0]);
    LatencyFigures();
    RenderCostFigures();
    return 0;
}
