// SPDX-License-Identifier: GPL-3.0-or-later
// Echo cancellation in simulated rooms.
//
//   bench_echo_rooms [--seeds N] [--seconds S] [--live S] [--frame N] [--filter-ms MS]
//                    [--margin-ms MS] [--suppress-db DB] [--suppress-active-db DB]
//                    [--gate-db DB] [--wrong-notes]
//
// For each seed: a random melody, the built-in synthesizer's render of it (FluidSynth offline,
// the kit's soundfont and gain) and the synthetic singer singing it with known truth. The
// render reaches the microphone through a room (delay 5/20/40 ms x response decaying by 60 dB
// in 50/200 ms x level -20/-13/-6 dB against the voice's RMS), with white noise 45 dB below
// the voice. In every cell the delay is first calibrated through the same room with the
// calibration tones, and the canceller uses that delay.
//   (a) voice silent: share of notes reported not sung, without the canceller, with the echo
//       filter alone, and with the filter plus residual echo suppression (the preprocessor's
//       and our gate of frames left far weaker than the echo removed); the last also on a
//       second playing right after the first (the filter has learnt the room: "warm");
//   (b) voice and bleed: notes right (sung and octave as sung, cents within 5 of the truth),
//       the same four ways.
// --wrong-notes lists every note judged wrong in (b) on standard error.
// Then the canceller running live: 512-sample blocks at real-time pace on a thread of its own,
// its processor time against the wall time.
#include <pthread.h>
#include <time.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tools/simulated-room/SimulatedRoom.h"
#include "tools/synthetic-singer/SyntheticSinger.h"
#include "trainer/listening/DelayCalibration.h"
#include "trainer/listening/EchoCanceller.h"
#include "trainer/listening/PitchTracker.h"
#include "trainer/listening/SingingEvaluation.h"
#include "trainer/listening/TargetNotes.h"
#include "trainer/notation/Score.h"

namespace {

constexpr int kRate = 44100;
EchoCancellerOptions g_options;
bool g_listWrong = false;

double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

std::vector<NoteResult> Evaluate(const std::vector<float>& mic,
                                 const std::vector<TargetNote>& targets) {
    PitchTracker tracker;
    std::vector<PitchFrame> frames;
    tracker.Push(mic.data(), mic.size(), frames);
    SingingEvaluator evaluator(targets, 0.0);
    for (const PitchFrame& f : frames) evaluator.Add(f);
    evaluator.Finish();
    return evaluator.Results();
}

// Far end = the render on the output timeline, near end = the microphone, handed over in
// 512-sample blocks as a live stream would.
std::vector<float> Cancel(const std::vector<float>& far, const std::vector<float>& mic,
                          double delayMs, bool suppress, double& cpuSeconds) {
    EchoCancellerOptions options = g_options;
    options.suppressResidual = suppress;
    if (!suppress) options.residualGateDb = 0.0;
    EchoCanceller canceller(options);
    canceller.SetDelaySamples(std::llround(delayMs * kRate / 1000.0));
    std::vector<float> cleaned;
    cleaned.reserve(mic.size());
    const double start = ThreadSeconds();
    // The output runs ahead of the microphone by its own latency (here 50 ms).
    const size_t ahead = kRate / 20;
    size_t farAt = 0;
    for (size_t at = 0; at < mic.size(); at += 512) {
        const size_t n = std::min<size_t>(512, mic.size() - at);
        while (farAt < far.size() && farAt < at + n + ahead) {
            const size_t m = std::min<size_t>(512, far.size() - farAt);
            canceller.PushFarEnd(static_cast<int64_t>(farAt), far.data() + farAt, m);
            farAt += m;
        }
        canceller.PushNearEnd(mic.data() + at, n, cleaned);
    }
    cpuSeconds += ThreadSeconds() - start;
    cleaned.resize(mic.size(), 0.0f);  // the last partial frame: silence
    return cleaned;
}

std::vector<float> Shifted(const std::vector<float>& x, size_t by, size_t length) {
    std::vector<float> y(length, 0.0f);
    for (size_t i = 0; i + by < length && i < x.size(); ++i) y[i + by] = x[i];
    return y;
}

int NotSung(const std::vector<NoteResult>& r) {
    int n = 0;
    for (const NoteResult& x : r) n += x.sung ? 0 : 1;
    return n;
}

struct Right {
    int right = 0, total = 0, sungWrong = 0, octaveWrong = 0, centsWrong = 0;
    double worstCents = 0.0;
};

void Judge(const std::vector<NoteResult>& r, const SungRecording& truth, Right& out) {
    for (size_t i = 0; i < r.size(); ++i) {
        const SungNote& t = truth.notes[i];
        if (g_listWrong && (r[i].sung != t.sung || (t.sung && (r[i].octave != t.octave || std::abs(r[i].cents - t.cents) > 5))))
            std::fprintf(stderr, "note %zu: truth %d %.1f %d got %d %.1f %d voiced %.2f\n", i, t.sung, t.cents, t.octave, r[i].sung, r[i].cents, r[i].octave, r[i].voiced);
        ++out.total;
        if (r[i].sung != t.sung) {
            ++out.sungWrong;
            continue;
        }
        if (!t.sung) {
            ++out.right;
            continue;
        }
        if (r[i].octave != t.octave) {
            ++out.octaveWrong;
            continue;
        }
        const double error = std::abs(r[i].cents - t.cents);
        out.worstCents = std::max(out.worstCents, error);
        if (error > 5.0) {
            ++out.centsWrong;
            continue;
        }
        ++out.right;
    }
}

struct Cell {
    double delayMs = 0, decayMs = 0, levelDb = 0;
    std::vector<double> calibratedMs;
    int notes = 0;
    int silentNone = 0, silentFilter = 0, silentBoth = 0, silentWarm = 0;
    Right voiceNone, voiceFilter, voiceBoth, voiceWarm;
    double cancelCpu = 0, cancelAudio = 0;
};

std::string Pct(int a, int b) {
    char s[32];
    std::snprintf(s, sizeof s, "%.1f %%", b > 0 ? 100.0 * a / b : 0.0);
    return s;
}

std::string RightText(const Right& r) {
    char s[96];
    std::snprintf(s, sizeof s, "%d/%d (s%d o%d c%d, max %.1f)", r.right, r.total, r.sungWrong,
                  r.octaveWrong, r.centsWrong, r.worstCents);
    return s;
}

void Live(double seconds, const std::vector<float>& far, const std::vector<float>& mic) {
    // The canceller as the live path runs it: a block every 11.6 ms, on a thread of its own.
    double cpu = 0.0, wall = 0.0;
    std::thread worker([&] {
        EchoCanceller canceller(g_options);
        canceller.SetDelaySamples(kRate * 20 / 1000);
        std::vector<float> cleaned;
        const auto begin = std::chrono::steady_clock::now();
        const double cpuBegin = ThreadSeconds();
        const auto blocks = static_cast<size_t>(seconds * kRate / 512);
        for (size_t b = 0; b < blocks; ++b) {
            const size_t at = (b * 512) % (mic.size() - 512);
            canceller.PushFarEnd(static_cast<int64_t>(b * 512), far.data() + at, 512);
            canceller.PushNearEnd(mic.data() + at, 512, cleaned);
            cleaned.clear();
            std::this_thread::sleep_until(begin + std::chrono::microseconds(
                                                      static_cast<int64_t>((b + 1) * 512 * 1e6 / kRate)));
        }
        cpu = ThreadSeconds() - cpuBegin;
        wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    });
    worker.join();
    std::printf("\nLive: %.1f s of 512-sample blocks at real-time pace: canceller %.3f s of "
                "processor time in %.1f s = %.2f %% of one core\n",
                seconds, cpu, wall, 100.0 * cpu / wall);
}

}  // namespace

int main(int argc, char** argv) {
    int seeds = 2;
    double seconds = 30.0;
    double liveSeconds = 20.0;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--wrong-notes") {
            g_listWrong = true;
            continue;
        }
        if (i + 1 >= argc) break;
        const char* value = argv[++i];
        if (name == "--seeds") seeds = std::atoi(value);
        if (name == "--seconds") seconds = std::atof(value);
        if (name == "--live") liveSeconds = std::atof(value);
        if (name == "--frame") g_options.frameSize = std::atoi(value);
        if (name == "--filter-ms") g_options.filterMs = std::atof(value);
        if (name == "--margin-ms") g_options.marginMs = std::atof(value);
        if (name == "--suppress-db") g_options.residualSuppressDb = std::atoi(value);
        if (name == "--suppress-active-db") g_options.residualSuppressActiveDb = std::atoi(value);
        if (name == "--gate-db") g_options.residualGateDb = std::atof(value);
    }
    SetTraceFolder(std::nullopt);
    const double delays[] = {5, 20, 40};
    const double decays[] = {50, 200};
    const double levels[] = {-20, -13, -6};
    std::vector<Cell> cells;
    for (double d : delays)
        for (double r : decays)
            for (double l : levels) {
                Cell cell;
                cell.delayMs = d;
                cell.decayMs = r;
                cell.levelDb = l;
                cells.push_back(cell);
            }

    const CalibrationSignal calibration = MakeCalibrationSignal();
    std::vector<float> lastFar, lastMic;
    for (int seed = 1; seed <= seeds; ++seed) {
        const std::string text = RandomMelodyScore(static_cast<uint32_t>(seed), seconds);
        auto score = std::make_unique<Score>();
        CompileScore(static_cast<int>(text.size()), *score, text.c_str());
        const std::vector<TargetNote> targets = PlayAllTargets(*score);
        std::string error;
        const std::vector<float> piano = RenderPlayAll(*score, 1000.0, error);
        if (piano.empty()) {
            std::fprintf(stderr, "bench_echo_rooms: %s\n", error.c_str());
            return 1;
        }
        SingerOptions singer;
        singer.seed = static_cast<uint32_t>(seed);
        singer.quietTail = false;
        const SungRecording voice = SingTargets(targets, singer);
        const size_t length = std::max(piano.size(), voice.samples.size()) + kRate / 10;
        const std::vector<float> voiceFull = Shifted(voice.samples, 0, length);
        const double voiceRms = Rms(voice.samples);
        std::fprintf(stderr, "seed %d: %zu notes, %.1f s, voice RMS %.1f dBFS\n", seed,
                     targets.size(), static_cast<double>(length) / kRate,
                     20 * std::log10(voiceRms));

        for (Cell& cell : cells) {
            const std::vector<float> room =
                RoomResponse({cell.delayMs, cell.decayMs, static_cast<uint32_t>(seed)});
            // Two playings of the score back to back: the first is the cold start, the second
            // what every later playing of a session meets (the filter has learnt the room).
            std::vector<float> far = Shifted(piano, 0, length);
            far.insert(far.end(), far.begin(), far.end());
            const std::vector<float> echo = ThroughRoom(far, room);
            const double scale = voiceRms * std::pow(10.0, cell.levelDb / 20.0) /
                                 Rms(std::vector<float>(echo.begin(), echo.begin() + length));
            const std::vector<float> noise = Noise(2 * length, voiceRms * std::pow(10.0, -45.0 / 20.0),
                                                   static_cast<uint32_t>(seed));
            std::vector<float> silent(2 * length), singing(2 * length);
            for (size_t i = 0; i < 2 * length; ++i) {
                silent[i] = static_cast<float>(echo[i] * scale) + noise[i];
                singing[i] = silent[i] + voiceFull[i % length];
            }
            auto first = [&](const std::vector<float>& x) {
                return std::vector<float>(x.begin(), x.begin() + static_cast<ptrdiff_t>(length));
            };
            auto second = [&](const std::vector<float>& x) {
                return std::vector<float>(x.begin() + static_cast<ptrdiff_t>(length), x.end());
            };

            // Calibration through the same room and gain.
            std::vector<float> heard = ThroughRoom(calibration.samples, room);
            for (size_t i = 0; i < heard.size(); ++i)
                heard[i] = static_cast<float>(heard[i] * scale) + noise[i % noise.size()];
            const CalibrationResult found = MeasureDelay(calibration, heard.data(), heard.size());
            cell.calibratedMs.push_back(found.heard ? found.delayMs : -1.0);
            const double delayMs = found.heard ? found.delayMs : cell.delayMs;

            cell.notes += static_cast<int>(targets.size());
            double cpu = 0.0;
            cell.silentNone += NotSung(Evaluate(first(silent), targets));
            cell.silentFilter +=
                NotSung(Evaluate(first(Cancel(far, silent, delayMs, false, cpu)), targets));
            const std::vector<float> silentClean = Cancel(far, silent, delayMs, true, cpu);
            cell.silentBoth += NotSung(Evaluate(first(silentClean), targets));
            cell.silentWarm += NotSung(Evaluate(second(silentClean), targets));
            Judge(Evaluate(first(singing), targets), voice, cell.voiceNone);
            Judge(Evaluate(first(Cancel(far, singing, delayMs, false, cpu)), targets), voice,
                  cell.voiceFilter);
            const std::vector<float> singingClean = Cancel(far, singing, delayMs, true, cpu);
            Judge(Evaluate(first(singingClean), targets), voice, cell.voiceBoth);
            Judge(Evaluate(second(singingClean), targets), voice, cell.voiceWarm);
            cell.cancelCpu += cpu;
            cell.cancelAudio += 8.0 * static_cast<double>(length) / kRate;
            if (seed == 1 && cell.delayMs == 20 && cell.decayMs == 200 && cell.levelDb == -6) {
                lastFar = first(far);
                lastMic = first(singing);
            }
        }
    }

    std::printf("| delay ms | decay ms | level dB | calibrated ms | (a) not sung: none | filter | "
                "filter+suppression | same, warm | (b) right: none | filter | "
                "filter+suppression | same, warm |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    int notes = 0, a[4] = {0, 0, 0, 0};
    Right b[4];
    double cpu = 0, audio = 0;
    for (const Cell& c : cells) {
        std::string cal;
        for (double v : c.calibratedMs) {
            char s[16];
            std::snprintf(s, sizeof s, "%s%.1f", cal.empty() ? "" : " ", v);
            cal += s;
        }
        std::printf("| %.0f | %.0f | %.0f | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n",
                    c.delayMs, c.decayMs, c.levelDb, cal.c_str(), Pct(c.silentNone, c.notes).c_str(),
                    Pct(c.silentFilter, c.notes).c_str(), Pct(c.silentBoth, c.notes).c_str(),
                    Pct(c.silentWarm, c.notes).c_str(), RightText(c.voiceNone).c_str(),
                    RightText(c.voiceFilter).c_str(), RightText(c.voiceBoth).c_str(),
                    RightText(c.voiceWarm).c_str());
        notes += c.notes;
        a[0] += c.silentNone;
        a[1] += c.silentFilter;
        a[2] += c.silentBoth;
        a[3] += c.silentWarm;
        const Right* rs[4] = {&c.voiceNone, &c.voiceFilter, &c.voiceBoth, &c.voiceWarm};
        for (int k = 0; k < 4; ++k) {
            b[k].right += rs[k]->right;
            b[k].total += rs[k]->total;
            b[k].sungWrong += rs[k]->sungWrong;
            b[k].octaveWrong += rs[k]->octaveWrong;
            b[k].centsWrong += rs[k]->centsWrong;
            b[k].worstCents = std::max(b[k].worstCents, rs[k]->worstCents);
        }
        cpu += c.cancelCpu;
        audio += c.cancelAudio;
    }
    std::printf("| all | | | | %s | %s | %s | %s | %s | %s | %s | %s |\n", Pct(a[0], notes).c_str(),
                Pct(a[1], notes).c_str(), Pct(a[2], notes).c_str(), Pct(a[3], notes).c_str(),
                RightText(b[0]).c_str(), RightText(b[1]).c_str(), RightText(b[2]).c_str(),
                RightText(b[3]).c_str());
    std::printf("\n(b) right/total (s = sung wrong, o = octave wrong, c = cents off by more than "
                "5; max = largest cents error among notes sung in the right octave)\n");
    std::printf("Offline: the canceller took %.2f s of processor time for %.1f s of audio = "
                "%.2f %% of one core\n",
                cpu, audio, 100.0 * cpu / audio);
    if (liveSeconds > 0 && !lastMic.empty()) Live(liveSeconds, lastFar, lastMic);
    return 0;
}
