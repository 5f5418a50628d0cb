// SPDX-License-Identifier: GPL-3.0-or-later
// When the built-in synthesizer's notes are heard, measured from the audio alone: a PulseAudio
// server of the bench's own records its pipe sink (the server's exact mix), and each note's
// start is found by correlating the recording with the same key rendered alone (to the sample).
// The notes are handed over as the trainer does: the volume set as the playing starts, then
// each note timed at the 10 ms tick that finds it due, a tick late or less.
//
//  1. `playings` playings of an even scale (8 notes, 300 ms apart) after the stream was closed
//     for idleness, interleaved with as many while it is open: the first interval of each
//     against the others;
//  2. `seconds` of the scale played over and over without a pause (as "反复演奏"), with `busy`
//     busy loops running meanwhile: every interval, and stretches of silence inside the music.
// Prints p50/p95/p99/max; no assertion. The busy loops are ended by their PIDs.
//
// Usage: synth_timing [playings] [seconds] [busy]   (defaults: 20, 0, 0)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/sound/BuiltinSynthMidiOut.h"
#include "platform/sound/SoundIdentity.h"
#include "platform/sound/Soundfonts.h"
#include "platform/sound/SynthLoading.h"
#include "tests/pulse/PulseServer.h"
#include "bench/Percentiles.h"

namespace {

using namespace std::chrono_literals;
constexpr int kRate = 44100;
constexpr int kKeys[] = {60, 62, 64, 65, 67, 69, 71, 72};
constexpr int32_t kStepMs = 300;


void Print(const char* what, const std::vector<double>& v) {
    const Stats s = Percentiles(v);
    std::printf("  %-46s n=%zu  min %.2f  p50 %.2f  p95 %.2f  p99 %.2f  max %.2f ms\n", what, s.n,
                s.min, s.p50, s.p95, s.p99, s.max);
}

// Each key rendered alone from silence, mixed to mono as the sink does: the first 30 ms.
std::vector<std::vector<float>> Templates(const std::string& soundfont) {
    std::vector<std::vector<float>> out(128);
    std::unique_ptr<platform::LoadedSynth> s =
        platform::LoadSynth(soundfont, platform::SynthSettings{}, kRate);
    if (s->error != platform::kMidiOk) return out;
    const int n = kRate * 30 / 1000;
    std::vector<float> stereo(2 * static_cast<size_t>(n));
    for (int key : kKeys) {
        fluid_synth_all_sounds_off(s->synth, -1);
        std::vector<float> flush(2 * 8192);
        fluid_synth_write_float(s->synth, 8192, flush.data(), 0, 2, flush.data(), 1, 2);
        fluid_synth_noteon(s->synth, 0, key, 127);
        fluid_synth_write_float(s->synth, n, stereo.data(), 0, 2, stereo.data(), 1, 2);
        std::vector<float>& t = out[static_cast<size_t>(key)];
        t.resize(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) t[static_cast<size_t>(i)] = 0.5f * (stereo[2 * i] + stereo[2 * i + 1]);
    }
    return out;
}

// Where the key's sound starts in `x` within [from, to): normalised cross-correlation with
// `t`, the best score among the earliest places that come within kTie of the best overall.
// While the note before still sounds, its sustain lowers the score at the true start, so a
// place well inside the new note's own sustain can score a hair higher (0.001 higher, 137 ms
// late, was seen); before the start the key is not there and nothing comes near. Peaks within
// kSameStart of each other are the pitch periods of one start: the best of them stands.
long Match(const std::vector<int16_t>& x, const std::vector<float>& t, long from, long to) {
    constexpr double kTie = 0.02;
    constexpr long kSameStart = kRate / 100;  // 10 ms, above the period of every key played
    double tt = 0;
    for (float v : t) tt += double(v) * v;
    from = std::max(0L, from);
    to = std::min(to, static_cast<long>(x.size()) - static_cast<long>(t.size()) + 1);
    if (to <= from) return -1;
    std::vector<double> score(static_cast<size_t>(to - from), -1.0);
    double bestScore = -1;
    for (long l = from; l < to; ++l) {
        double xt = 0, xx = 0;
        for (size_t i = 0; i < t.size(); ++i) {
            const double v = x[static_cast<size_t>(l) + i];
            xt += v * t[i];
            xx += v * v;
        }
        if (xx <= 0) continue;
        score[static_cast<size_t>(l - from)] = xt / std::sqrt(xx * tt);
        bestScore = std::max(bestScore, score[static_cast<size_t>(l - from)]);
    }
    if (bestScore <= -1) return -1;  // nothing but silence
    size_t first = 0;
    while (score[first] < bestScore - kTie) ++first;
    size_t best = first;
    for (size_t i = first; i < score.size() && i < first + static_cast<size_t>(kSameStart); ++i) {
        if (score[i] > score[best]) best = i;
    }
    return from + static_cast<long>(best);
}

struct Handed {
    int key = 0;
    int32_t dueMs = 0;
    size_t recordedAt = 0;  // recording length when it was handed over
    int playing = 0;
    bool afterIdle = false;
};

// One playing of the scale, handed over at the ticks of a 10 ms timer set now.
void Play(platform::BuiltinSynthMidiOut& synth, platform::MidiOutHandle h,
          pulse_test::SinkRecording& rec, std::vector<Handed>& handed, int playing, bool afterIdle,
          int times = 1) {
    synth.SetVolume(h, platform::kMidiFullVolume);  // as the trainer starts its timer
    const int32_t start = platform::ClockMs();
    const auto t0 = std::chrono::steady_clock::now();
    int next = 0;
    const int total = times * static_cast<int>(std::size(kKeys));
    for (int tick = 1; next < total; ++tick) {
        std::this_thread::sleep_until(t0 + std::chrono::milliseconds(10 * tick));
        while (next < total && next * kStepMs <= 10 * tick) {
            const int key = kKeys[next % std::size(kKeys)];
            const int32_t due = start + next * kStepMs;
            handed.push_back({key, due, rec.Samples(), playing + next / 8, afterIdle && next == 0});
            synth.ShortMessageAt(h, 0x007F0090u | static_cast<uint32_t>(key << 8), due);
            ++next;
        }
    }
}

struct Found {
    const Handed* note;
    long sample;
};

std::vector<Found> FindAll(const std::vector<int16_t>& rec, const std::vector<Handed>& handed,
                           const std::vector<std::vector<float>>& templates) {
    std::vector<Found> found;
    for (const Handed& h : handed) {
        const long from = static_cast<long>(h.recordedAt);
        // The sound follows its hand-over by the delay, the stream's latency and, after the
        // idle close, the reopening: well within half a second; the next note is another key.
        const long at = Match(rec, templates[static_cast<size_t>(h.key)], from, from + kRate / 2);
        if (at >= 0) found.push_back({&h, at});
    }
    return found;
}

// Silent stretches (|x| ≤ 2 for over 10 ms) between the first and last found note.
std::vector<double> Gaps(const std::vector<int16_t>& rec, long from, long to) {
    std::vector<double> gaps;
    long run = 0;
    for (long i = std::max(0L, from); i < to && i < static_cast<long>(rec.size()); ++i) {
        if (std::abs(rec[static_cast<size_t>(i)]) <= 2) {
            ++run;
        } else {
            if (run > kRate / 100) gaps.push_back(run * 1000.0 / kRate);
            run = 0;
        }
    }
    return gaps;
}

std::vector<pid_t> StartBusyLoops(int n) {
    std::vector<pid_t> pids;
    for (int i = 0; i < n; ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
            volatile unsigned long x = 0;
            for (;;) x = x + 1;
        }
        if (pid > 0) pids.push_back(pid);
    }
    return pids;
}

void EndBusyLoops(const std::vector<pid_t>& pids) {
    for (pid_t pid : pids) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int playings = argc > 1 ? std::max(0, std::atoi(argv[1])) : 20;
    const int seconds = argc > 2 ? std::max(0, std::atoi(argv[2])) : 0;
    const int busy = argc > 3 ? std::max(0, std::atoi(argv[3])) : 0;

    const std::string soundfont = platform::FindSoundfont(platform::DefaultSoundfontCandidates());
    if (soundfont.empty()) {
        std::printf("skipped: no soundfont\n");
        return 0;
    }
    const std::vector<std::vector<float>> templates = Templates(soundfont);
    pulse_test::PulseServer server;
    if (!server.Ok()) {
        std::printf("skipped: %s\n", server.Reason().c_str());
        return 0;
    }
    platform::SetSoundIdentity("bench", "bench");
    pulse_test::SinkRecording recording(server);
    platform::BuiltinSynthMidiOut synth;
    platform::MidiOutHandle h = nullptr;
    if (synth.Open(&h, 0, nullptr, 0) != platform::kMidiOk) {
        std::printf("skipped: the synthesizer did not open: %s\n", synth.ErrorText(1).c_str());
        return 0;
    }
    synth.SetVolume(h, platform::kMidiFullVolume);
    std::vector<Handed> handed;
    handed.reserve(static_cast<size_t>(playings * 16 + seconds * 4 + 64));
    std::this_thread::sleep_for(500ms);
    int playing = 0;
    for (int i = 0; i < playings; ++i) {
        // After the idle close ...
        const auto limit = std::chrono::steady_clock::now() + 20s;
        while (synth.OutputOpen(h) && std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(50ms);
        }
        Play(synth, h, recording, handed, playing++, !synth.OutputOpen(h));
        // ... and with the stream open.
        std::this_thread::sleep_for(600ms);
        Play(synth, h, recording, handed, playing++, false);
        std::this_thread::sleep_for(600ms);
    }
    const size_t repeatFrom = handed.size();
    std::vector<pid_t> loops;
    if (seconds > 0) {
        loops = StartBusyLoops(busy);
        Play(synth, h, recording, handed, playing, false, seconds * 1000 / (8 * kStepMs));
        EndBusyLoops(loops);
    }
    recording.WaitForMore(600);
    synth.Close(h);
    const std::vector<int16_t> rec = recording.Stop();

    const std::vector<Found> found = FindAll(rec, handed, templates);
    std::vector<double> firstIdle, firstOpen, others, repeatErr;
    for (size_t i = 1; i < found.size(); ++i) {
        const Found& a = found[i - 1];
        const Found& b = found[i];
        if (b.note->playing != a.note->playing && static_cast<size_t>(b.note - handed.data()) < repeatFrom) continue;
        const double interval = (b.sample - a.sample) * 1000.0 / kRate;
        const double due = b.note->dueMs - a.note->dueMs;
        if (static_cast<size_t>(b.note - handed.data()) >= repeatFrom) {
            if (static_cast<size_t>(a.note - handed.data()) >= repeatFrom) {
                repeatErr.push_back(std::fabs(interval - due));
            }
            continue;
        }
        if (a.note->key == kKeys[0]) {
            (a.note->afterIdle ? firstIdle : firstOpen).push_back(interval);
        } else {
            others.push_back(interval);
        }
    }
    std::printf("built-in synthesizer through a PulseAudio pipe sink: %zu notes handed over, %zu "
                "found; load: see uptime\n",
                handed.size(), found.size());
    std::vector<double> soundIdle, soundOpen;
    for (const Found& f : found) {
        if (f.note->key != kKeys[0] || static_cast<size_t>(f.note - handed.data()) >= repeatFrom) continue;
        (f.note->afterIdle ? soundIdle : soundOpen)
            .push_back((f.sample - static_cast<long>(f.note->recordedAt)) * 1000.0 / kRate);
    }
    Print("first note, hand-over to sound, after idle close", soundIdle);
    Print("first note, hand-over to sound, stream open", soundOpen);
    Print("first interval after the idle close (300 due)", firstIdle);
    Print("first interval, stream open (300 due)", firstOpen);
    Print("the other intervals (300 due)", others);
    std::printf("  first intervals after the idle close: ");
    for (double f : firstIdle) std::printf("%.2f ", f);
    std::printf("\n");
    if (seconds > 0) {
        std::printf(" %d s of the scale over and over, %d busy loops:\n", seconds, busy);
        Print("|interval - 300|", repeatErr);
        long from = -1, to = -1;
        for (const Found& f : found) {
            if (static_cast<size_t>(f.note - handed.data()) < repeatFrom) continue;
            if (from < 0) from = f.sample;
            to = f.sample;
        }
        const std::vector<double> gaps = Gaps(rec, from, to);
        std::printf("  silent stretches over 10 ms inside the music: %zu", gaps.size());
        for (double g : gaps) std::printf(" %.1f", g);
        std::printf(" ms\n");
    }
    return 0;
}
