// SPDX-License-Identifier: GPL-3.0-or-later
// Figures of the sound path through a PulseAudio server started for the
// purpose (its pipe sink recorded): note-on to sound for the built-in
// synthesizer, its stream's latency as the server reports it, the first note's
// delay after the synthesizer has closed its idle stream, and how much longer
// PlaySamples blocks than its sound lasts.
//   bench_pulse_figures [notes]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/fake/ScopedInstall.h"
#include "platform/sound/BuiltinSynthMidiOut.h"
#include "platform/sound/SdlWaveOut.h"
#include "platform/sound/SoundIdentity.h"
#include "tests/pulse/PulseServer.h"
#include "tonelab/WaveOutput.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

void Summary(const char* what, std::vector<double> v) {
    if (v.empty()) {
        std::printf("%s: no figures\n", what);
        return;
    }
    std::sort(v.begin(), v.end());
    std::printf("%s: median %.1f ms, min %.1f, max %.1f (n=%zu)\n", what, v[v.size() / 2], v.front(),
                v.back(), v.size());
}

// When the recording grew to hold each length: the server hands the sink's
// samples out as it renders them, so this maps a sample to when it sounded.
struct Arrival {
    Clock::time_point at;
    size_t samples;
};

// Milliseconds from the send to the arrival of the note's first loud sample.
double OnsetDelayMs(const std::vector<int16_t>& rec, size_t sentAt, Clock::time_point sentTime,
                    const std::vector<Arrival>& arrivals) {
    // Louder than what was still sounding from the note before (its release).
    int background = 0;
    for (size_t i = sentAt > 882 ? sentAt - 882 : 0; i < sentAt && i < rec.size(); ++i) {
        background = std::max(background, std::abs(static_cast<int>(rec[i])));
    }
    const int threshold = std::max(300, 4 * background);
    for (size_t i = sentAt; i < rec.size(); ++i) {
        if (std::abs(rec[i]) <= threshold) continue;
        for (const Arrival& a : arrivals) {
            if (a.samples > i) return std::chrono::duration<double, std::milli>(a.at - sentTime).count();
        }
        return -1;
    }
    return -1;
}

std::string SynthLatencies(const pulse_test::PulseServer& server) {
    const std::string list = server.Run({"pactl", "list", "sink-inputs"});
    std::string out;
    for (const char* key : {"Buffer Latency:", "Sink Latency:"}) {
        size_t at = list.find(key);
        if (at != std::string::npos) out += list.substr(at, list.find('\n', at) - at) + "  ";
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const int notes = argc > 1 ? std::atoi(argv[1]) : 10;
    pulse_test::PulseServer server;
    if (!server.Ok()) {
        std::printf("no PulseAudio server: %s\n", server.Reason().c_str());
        return 1;
    }
    pulse_test::SinkRecording recording(server);
    if (!recording.Ok()) {
        std::printf("no recording: %s\n", recording.Reason().c_str());
        return 1;
    }
    platform::SetSoundIdentity("bench", "bench");
    std::printf("(note delays: from the send to when the note's first loud sample reached the "
                "pipe sink as the fixture read it: upper bounds)\n");

    std::vector<Arrival> arrivals;
    std::atomic<bool> polling{true};
    std::thread poller([&] {
        size_t last = 0;
        while (polling) {
            const size_t n = recording.Samples();
            if (n != last) arrivals.push_back({Clock::now(), n});
            last = n;
            std::this_thread::sleep_for(500us);
        }
    });
    std::vector<size_t> sent, sentAfterIdle;
    std::vector<Clock::time_point> sentTimes, sentAfterIdleTimes;
    {
        platform::BuiltinSynthMidiOut synth;
        platform::MidiOutHandle h = nullptr;
        if (synth.Open(&h, 0, nullptr, 0) != platform::kMidiOk) {
            std::printf("the synthesizer did not open\n");
            return 1;
        }
        std::this_thread::sleep_for(500ms);
        std::printf("synthesizer stream: %s\n", SynthLatencies(server).c_str());
        for (int i = 0; i < notes; ++i) {
            sent.push_back(recording.Samples());
            sentTimes.push_back(Clock::now());
            synth.ShortMessage(h, 0x007F4590u);
            std::this_thread::sleep_for(250ms);
            synth.ShortMessage(h, 0x00004580u);
            // Time for the release to fade, at a different phase against the period each time.
            std::this_thread::sleep_for(std::chrono::milliseconds(600 + 7 * i));
        }
        for (int i = 0; i < 3; ++i) {
            const auto start = Clock::now();
            while (synth.OutputOpen(h)) std::this_thread::sleep_for(10ms);
            std::printf("idle stream closed %.1f s after the last note-off\n",
                        std::chrono::duration<double>(Clock::now() - start).count());
            std::this_thread::sleep_for(300ms);
            sentAfterIdle.push_back(recording.Samples());
            sentAfterIdleTimes.push_back(Clock::now());
            synth.ShortMessage(h, 0x007F4590u);
            std::this_thread::sleep_for(250ms);
            synth.ShortMessage(h, 0x00004580u);
        }
        synth.Close(h);
    }

    std::vector<double> added;
    {
        platform::SdlWaveOut wave;
        platform::ScopedWaveOut install{wave};
        for (int len : {169, 22050, 44100, 22050, 44100}) {
            std::vector<int16_t> s(static_cast<size_t>(len), 1000);
            const auto start = Clock::now();
            PlaySamples(s.data(), s.size());
            added.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count() -
                            len * 1000.0 / 44100.0);
        }
    }
    recording.WaitForMore(300);
    polling = false;
    poller.join();
    const std::vector<int16_t> rec = recording.Stop();
    std::vector<double> delays, idleDelays;
    for (size_t i = 0; i < sent.size(); ++i) {
        delays.push_back(OnsetDelayMs(rec, sent[i], sentTimes[i], arrivals));
    }
    for (size_t i = 0; i < sentAfterIdle.size(); ++i) {
        idleDelays.push_back(OnsetDelayMs(rec, sentAfterIdle[i], sentAfterIdleTimes[i], arrivals));
    }
    Summary("synthesizer note-on to sound in the monitor", delays);
    Summary("first note after the idle stream closed, note-on to sound", idleDelays);
    Summary("PlaySamples blocks longer than its sound by", added);
    return 0;
}
