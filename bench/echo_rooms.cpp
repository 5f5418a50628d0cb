// SPDX-License-Identifier: GPL-3.0-or-later
// Echo cancellation in simulated rooms: the trainer's canceller (the room's response as the
// calibration measured it), speexdsp's adaptive one and WebRTC's audio processing module side
// by side on the same material.
//
//   bench_echo_rooms [--seeds N] [--seconds S] [--live S] [--cell D/R/L] [--levels L,L,...]
//                    [--frame N] [--filter-ms MS] [--margin-ms MS] [--suppress-db DB]
//                    [--suppress-active-db DB] [--gate-db DB] [--webrtc-lead-ms MS]
//                    [--webrtc-extended 0|1] [--webrtc-agnostic 0|1] [--webrtc-level 0|1|2]
//                    [--other-tune] [--wrong-notes]
//   bench_echo_rooms --cost S    (each canceller once over S s of one cell, for callgrind)
//
// For each seed: a random melody, the built-in synthesizer's render of it (FluidSynth offline,
// the kit's soundfont and gain) and the synthetic singer singing it with known truth. The
// render reaches the microphone through a room (delay 5/20/40 ms x response decaying by 60 dB
// in 50/200 ms x level -20/-13/-6 dB against the voice's RMS, or the --levels given), with
// white noise 45 dB below the voice. In every cell the delay is first calibrated through the
// same room with the calibration tones, and the cancellers use that delay. Per cell:
//   - the voice alone, no bleed: notes right (the ceiling: what the tracker makes of the voice);
//   - no canceller: share of notes reported not sung with only the piano, notes right with the
//     voice and the piano;
//   - for each canceller the same two, on the first playing ("cold") and on a second one right
//     after it ("warm": the filter has learnt the room).
// Notes right: sung and octave as sung, cents within 5 of the truth. --levels -60 leaves the
// bleed out in effect: what the cancellers themselves do to a voice sung with the piano.
// --other-tune has the voice sing another melody than the piano plays (a control: a voice that
// does not sing the piano's notes). --wrong-notes lists every note judged wrong on standard
// error.
// Then each canceller running live, interleaved: 512-sample blocks at real-time pace on a
// thread of its own, its processor time against the wall time.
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
#include "trainer/listening/RoomEchoCanceller.h"
#include "trainer/listening/SingingEvaluation.h"
#include "trainer/listening/TargetNotes.h"
#include "trainer/notation/Score.h"
#include "bench/WebRtcEchoCanceller.h"

namespace {

constexpr int kRate = 44100;
EchoCancellerOptions g_options;
EchoRoom g_liveRoom;  // the first cell's, for the live run
bool g_listWrong = false;
bool g_otherTune = false;
// A bleed this far under the voice leaves next to nothing to take out.
constexpr double kNoBleedDb = -40.0;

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

// The cancellers: the same interface, told apart by type.
enum class Engine { Room, Speex, WebRtc };
constexpr Engine kEngines[] = {Engine::Room, Engine::Speex, Engine::WebRtc};
constexpr int kEngineCount = 3;
const char* EngineName(Engine e) {
    return e == Engine::Room ? "room model" : e == Engine::Speex ? "speexdsp" : "WebRTC";
}
WebRtcEchoOptions g_webrtc;
RoomEchoOptions g_room;

// Far end = the render on the output timeline, near end = the microphone, handed over in
// 512-sample blocks as a live stream would. Not inlined: callgrind's inclusive count of each
// instance is that canceller's cost.
template <class Canceller>
__attribute__((noinline)) void RunCanceller(Canceller& canceller, const std::vector<float>& far,
                                            const std::vector<float>& mic,
                                            std::vector<float>& cleaned) {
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
}

template <class Canceller>
std::vector<float> CancelWith(Canceller& canceller, const std::vector<float>& far,
                              const std::vector<float>& mic, double delayMs, double& cpuSeconds) {
    canceller.SetDelaySamples(std::llround(delayMs * kRate / 1000.0));
    std::vector<float> cleaned;
    cleaned.reserve(mic.size());
    const double start = ThreadSeconds();
    RunCanceller(canceller, far, mic, cleaned);
    cpuSeconds += ThreadSeconds() - start;
    cleaned.resize(mic.size(), 0.0f);  // the last partial frame: silence
    return cleaned;
}

std::vector<float> Cancel(Engine engine, const std::vector<float>& far,
                          const std::vector<float>& mic, double delayMs, const EchoRoom& room,
                          double& cpuSeconds) {
    if (engine == Engine::Room) {
        RoomEchoCanceller canceller(room, g_room);
        return CancelWith(canceller, far, mic, delayMs, cpuSeconds);
    }
    if (engine == Engine::Speex) {
        EchoCanceller canceller(g_options);
        return CancelWith(canceller, far, mic, delayMs, cpuSeconds);
    }
    WebRtcEchoCanceller canceller(g_webrtc);
    return CancelWith(canceller, far, mic, delayMs, cpuSeconds);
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


struct EngineCell {
    int silentCold = 0, silentWarm = 0;  // notes reported not sung, voice silent
    Right voiceCold, voiceWarm;
    double cpu = 0, audio = 0;
    // With next to no bleed: what the far end made the canceller change in the voice (its
    // output against its output without a far end), and the voice's own energy.
    double altered = 0, voiceEnergy = 0;
};

struct Cell {
    double delayMs = 0, decayMs = 0, levelDb = 0;
    std::vector<double> calibratedMs;
    int notes = 0;
    int silentNone = 0;
    Right voiceAlone, voiceNone;
    EngineCell engine[kEngineCount];
};

std::string Pct(int a, int b) {
    char s[32];
    std::snprintf(s, sizeof s, "%.1f %%", b > 0 ? 100.0 * a / b : 0.0);
    return s;
}

std::string RightText(const Right& r) {
    char s[96];
    if (r.right == r.total) {
        std::snprintf(s, sizeof s, "**%d/%d** (max %.1f)", r.right, r.total, r.worstCents);
    } else {
        std::snprintf(s, sizeof s, "%d/%d (s%d o%d c%d, max %.1f)", r.right, r.total,
                      r.sungWrong, r.octaveWrong, r.centsWrong, r.worstCents);
    }
    return s;
}

void Add(Right& sum, const Right& r) {
    sum.right += r.right;
    sum.total += r.total;
    sum.sungWrong += r.sungWrong;
    sum.octaveWrong += r.octaveWrong;
    sum.centsWrong += r.centsWrong;
    sum.worstCents = std::max(sum.worstCents, r.worstCents);
}

// One seed's material in one room: the two playings back to back on the output's timeline,
// and what the microphone hears of them with and without the voice.
struct Material {
    std::vector<TargetNote> targets;
    SungRecording voice;
    size_t length = 0;  // samples of one playing
    std::vector<float> far, silent, singing;
    double calibratedMs = -1.0;
    EchoRoom room;  // as the calibration measured it
};

Material MakeMaterial(int seed, double seconds, const Cell& cell, std::string& error) {
    Material m;
    const std::string text = RandomMelodyScore(static_cast<uint32_t>(seed), seconds);
    auto score = std::make_unique<Score>();
    CompileScore(static_cast<int>(text.size()), *score, text.c_str());
    m.targets = PlayAllTargets(*score);
    const std::vector<float> piano = RenderPlayAll(*score, 1000.0, error);
    if (piano.empty()) return m;
    if (g_otherTune) {
        // The voice sings another melody than the piano plays, and is judged against it.
        const std::string other = RandomMelodyScore(static_cast<uint32_t>(seed + 1000), seconds);
        auto otherScore = std::make_unique<Score>();
        CompileScore(static_cast<int>(other.size()), *otherScore, other.c_str());
        m.targets = PlayAllTargets(*otherScore);
    }
    SingerOptions singer;
    singer.seed = static_cast<uint32_t>(seed);
    singer.quietTail = false;
    m.voice = SingTargets(m.targets, singer);
    m.length = std::max(piano.size(), m.voice.samples.size()) + kRate / 10;
    const std::vector<float> voiceFull = Shifted(m.voice.samples, 0, m.length);
    const double voiceRms = Rms(m.voice.samples);

    const std::vector<float> room =
        RoomResponse({cell.delayMs, cell.decayMs, static_cast<uint32_t>(seed)});
    // Two playings of the score back to back: the first is the cold start, the second what
    // every later playing of a session meets (the filter has learnt the room).
    m.far = Shifted(piano, 0, m.length);
    m.far.insert(m.far.end(), m.far.begin(), m.far.end());
    const std::vector<float> echo = ThroughRoom(m.far, room);
    const double scale = voiceRms * std::pow(10.0, cell.levelDb / 20.0) /
                         Rms(std::vector<float>(echo.begin(), echo.begin() + m.length));
    const std::vector<float> noise =
        Noise(2 * m.length, voiceRms * std::pow(10.0, -45.0 / 20.0), static_cast<uint32_t>(seed));
    m.silent.resize(2 * m.length);
    m.singing.resize(2 * m.length);
    for (size_t i = 0; i < 2 * m.length; ++i) {
        m.silent[i] = static_cast<float>(echo[i] * scale) + noise[i];
        m.singing[i] = m.silent[i] + voiceFull[i % m.length];
    }

    // Calibration through the same room and gain.
    static const CalibrationSignal calibration = MakeCalibrationSignal();
    // Recorded for as long as the trainer records it: the longest delay beyond the signal.
    std::vector<float> played = calibration.samples;
    played.resize(played.size() + static_cast<size_t>(kCalibrationMaxDelayMs * kRate / 1000.0) +
                  static_cast<size_t>(calibration.toneLength), 0.0f);
    std::vector<float> heard = ThroughRoom(played, room);
    for (size_t i = 0; i < heard.size(); ++i)
        heard[i] = static_cast<float>(heard[i] * scale) + noise[i % noise.size()];
    const CalibrationResult found = MeasureDelay(calibration, heard.data(), heard.size());
    m.calibratedMs = found.heard ? found.delayMs : -1.0;
    m.room = found.room;
    return m;
}

// Without a far end a canceller must hand the microphone on unchanged in time: the lag at
// which its output best matches noise fed to it (the grid's judging depends on it).
template <class Canceller>
int LagOfOutput(Canceller& canceller) {
    const std::vector<float> x = Noise(kRate, 0.05, 8);
    canceller.SetDelaySamples(kRate / 50);
    std::vector<float> y;
    RunCanceller(canceller, {}, x, y);
    int best = 0;
    double bestDot = -1.0;
    const size_t from = y.size() / 4, to = y.size() - 1000;
    for (int lag = -500; lag <= 500; ++lag) {
        double dot = 0.0;
        for (size_t i = from; i < to; ++i) {
            dot += static_cast<double>(y[i]) * x[static_cast<size_t>(static_cast<int64_t>(i) - lag)];
        }
        if (dot > bestDot) {
            bestDot = dot;
            best = lag;
        }
    }
    return best;
}

bool OutputsAligned() {
    EchoRoom unit;
    unit.response = {1.0f};
    unit.levelDb = 0.0;
    RoomEchoCanceller room(unit, g_room);
    EchoCanceller speex(g_options);
    WebRtcEchoCanceller webrtc(g_webrtc);
    const int lags[] = {LagOfOutput(room), LagOfOutput(speex), LagOfOutput(webrtc)};
    bool aligned = true;
    for (const Engine e : kEngines) {
        const int lag = lags[static_cast<int>(e)];
        if (std::abs(lag) > 3) {
            std::fprintf(stderr, "bench_echo_rooms: %s's output is %d samples late\n",
                         EngineName(e), lag);
            aligned = false;
        }
    }
    return aligned;
}

// Each canceller run over the same material, for callgrind's instruction counts (run it as
// `valgrind --tool=callgrind --toggle-collect='RunCanceller*' bench_echo_rooms --cost S`).
int Cost(double seconds) {
    Cell cell;
    cell.delayMs = 20;
    cell.decayMs = 200;
    cell.levelDb = -6;
    std::string error;
    const Material m = MakeMaterial(1, seconds, cell, error);
    if (m.far.empty()) {
        std::fprintf(stderr, "bench_echo_rooms: %s\n", error.c_str());
        return 1;
    }
    for (const Engine e : kEngines) {
        double cpu = 0.0;
        Cancel(e, m.far, m.singing, cell.delayMs, m.room, cpu);
        std::printf("%s: %.1f s of audio, %.3f s of processor time\n", EngineName(e),
                    static_cast<double>(m.singing.size()) / kRate, cpu);
    }
    return 0;
}

template <class Canceller>
double LiveShare(Canceller& canceller, double seconds, const std::vector<float>& far,
                 const std::vector<float>& mic) {
    // The canceller as the live path runs it: a block every 11.6 ms, on a thread of its own.
    double cpu = 0.0, wall = 0.0;
    std::thread worker([&] {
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
            std::this_thread::sleep_until(begin + std::chrono::microseconds(static_cast<int64_t>(
                                                      (b + 1) * 512 * 1e6 / kRate)));
        }
        cpu = ThreadSeconds() - cpuBegin;
        wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    });
    worker.join();
    return 100.0 * cpu / wall;
}

void Live(double seconds, const std::vector<float>& far, const std::vector<float>& mic) {
    // Interleaved, so that both meet the same load.
    double share[3] = {0, 0, 0};
    const int rounds = 4;
    for (int r = 0; r < rounds; ++r) {
        RoomEchoCanceller room(g_liveRoom, g_room);
        share[0] += LiveShare(room, seconds / rounds, far, mic) / rounds;
        EchoCanceller speex(g_options);
        share[1] += LiveShare(speex, seconds / rounds, far, mic) / rounds;
        WebRtcEchoCanceller webrtc(g_webrtc);
        share[2] += LiveShare(webrtc, seconds / rounds, far, mic) / rounds;
    }
    std::printf("\nLive: %.1f s each of 512-sample blocks at real-time pace, interleaved in %d "
                "rounds: room model %.2f %%, speexdsp %.2f %%, WebRTC %.2f %% of one core\n",
                seconds, rounds, share[0], share[1], share[2]);
}

}  // namespace

int main(int argc, char** argv) {
    int seeds = 2;
    double seconds = 30.0;
    double liveSeconds = 20.0;
    double costSeconds = 0.0;
    std::string only, levelList;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--wrong-notes") {
            g_listWrong = true;
            continue;
        }
        if (name == "--other-tune") {
            g_otherTune = true;
            continue;
        }
        if (i + 1 >= argc) break;
        const char* value = argv[++i];
        if (name == "--seeds") seeds = std::atoi(value);
        if (name == "--seconds") seconds = std::atof(value);
        if (name == "--live") liveSeconds = std::atof(value);
        if (name == "--cost") costSeconds = std::atof(value);
        if (name == "--cell") only = value;
        if (name == "--levels") levelList = value;
        if (name == "--frame") g_options.frameSize = std::atoi(value);
        if (name == "--filter-ms") g_options.filterMs = std::atof(value);
        if (name == "--margin-ms") g_options.marginMs = std::atof(value);
        if (name == "--suppress-db") g_options.residualSuppressDb = std::atoi(value);
        if (name == "--suppress-active-db") g_options.residualSuppressActiveDb = std::atoi(value);
        if (name == "--gate-db") g_options.residualGateDb = std::atof(value);
        if (name == "--webrtc-lead-ms") g_webrtc.leadMs = std::atof(value);
        if (name == "--webrtc-extended") g_webrtc.extendedFilter = std::atoi(value) != 0;
        if (name == "--webrtc-agnostic") g_webrtc.delayAgnostic = std::atoi(value) != 0;
        if (name == "--webrtc-level") g_webrtc.suppressionLevel = std::atoi(value);
    }
    SetTraceFolder(std::nullopt);
    if (!OutputsAligned()) return 1;
    if (costSeconds > 0) return Cost(costSeconds);
    const double delays[] = {5, 20, 40};
    const double decays[] = {50, 200};
    std::vector<double> levels = {-20, -13, -6};
    if (!levelList.empty()) {
        levels.clear();
        for (size_t at = 0; at < levelList.size();) {
            size_t used = 0;
            levels.push_back(std::stod(levelList.substr(at), &used));
            at += used + 1;
        }
    }
    std::vector<Cell> cells;
    for (double d : delays)
        for (double r : decays)
            for (double l : levels) {
                Cell cell;
                cell.delayMs = d;
                cell.decayMs = r;
                cell.levelDb = l;
                char name[48];
                std::snprintf(name, sizeof name, "%.0f/%.0f/%.0f", d, r, l);
                if (only.empty() || only == name) cells.push_back(cell);
            }

    if (cells.empty()) {
        std::fprintf(stderr, "bench_echo_rooms: no cell %s in the grid\n", only.c_str());
        return 2;
    }
    std::vector<float> lastFar, lastMic;
    for (int seed = 1; seed <= seeds; ++seed) {
        for (Cell& cell : cells) {
            std::string error;
            const Material m = MakeMaterial(seed, seconds, cell, error);
            if (m.far.empty()) {
                std::fprintf(stderr, "bench_echo_rooms: %s\n", error.c_str());
                return 1;
            }
            if (&cell == &cells.front()) {
                std::fprintf(stderr, "seed %d: %zu notes, %.1f s, voice RMS %.1f dBFS\n", seed,
                             m.targets.size(), static_cast<double>(m.length) / kRate,
                             20 * std::log10(Rms(m.voice.samples)));
            }
            auto first = [&](const std::vector<float>& x) {
                return std::vector<float>(x.begin(), x.begin() + static_cast<ptrdiff_t>(m.length));
            };
            auto second = [&](const std::vector<float>& x) {
                return std::vector<float>(x.begin() + static_cast<ptrdiff_t>(m.length), x.end());
            };
            cell.calibratedMs.push_back(m.calibratedMs);
            const double delayMs = m.calibratedMs >= 0 ? m.calibratedMs : cell.delayMs;
            cell.notes += static_cast<int>(m.targets.size());
            cell.silentNone += NotSung(Evaluate(first(m.silent), m.targets));
            if (g_listWrong) {
                std::fprintf(stderr, "seed %d, cell %.0f/%.0f/%.0f: the voice alone, then no "
                             "canceller:\n", seed, cell.delayMs, cell.decayMs, cell.levelDb);
            }
            Judge(Evaluate(Shifted(m.voice.samples, 0, m.length), m.targets), m.voice,
                  cell.voiceAlone);
            Judge(Evaluate(first(m.singing), m.targets), m.voice, cell.voiceNone);
            for (const Engine e : kEngines) {
                EngineCell& out = cell.engine[static_cast<int>(e)];
                const std::vector<float> silentClean =
                    Cancel(e, m.far, m.silent, delayMs, m.room, out.cpu);
                out.silentCold += NotSung(Evaluate(first(silentClean), m.targets));
                out.silentWarm += NotSung(Evaluate(second(silentClean), m.targets));
                if (g_listWrong) {
                    std::fprintf(stderr, "%s, seed %d, cell %.0f/%.0f/%.0f (cold, then warm):\n",
                                 EngineName(e), seed, cell.delayMs, cell.decayMs, cell.levelDb);
                }
                const std::vector<float> singingClean =
                    Cancel(e, m.far, m.singing, delayMs, m.room, out.cpu);
                Judge(Evaluate(first(singingClean), m.targets), m.voice, out.voiceCold);
                Judge(Evaluate(second(singingClean), m.targets), m.voice, out.voiceWarm);
                out.audio += 4.0 * static_cast<double>(m.length) / kRate;
                if (cell.levelDb <= kNoBleedDb) {
                    double unused = 0.0;
                    const std::vector<float> alone =
                        Cancel(e, {}, m.singing, delayMs, m.room, unused);
                    for (size_t i = 0; i < alone.size(); ++i) {
                        const double d = static_cast<double>(singingClean[i]) - alone[i];
                        out.altered += d * d;
                        const double v = m.voice.samples.size() > i % m.length
                                             ? m.voice.samples[i % m.length] : 0.0;
                        out.voiceEnergy += v * v;
                    }
                }
            }
            if (seed == 1 && lastMic.empty()) {
                lastFar = first(m.far);
                lastMic = first(m.singing);
                g_liveRoom = m.room;
                // The live run feeds the far end at its own fixed delay.
                g_liveRoom.delaySamples = kRate * 20 / 1000;
            }
        }
    }

    std::printf("| delay ms | decay ms | level dB | calibrated ms | voice alone: right | no canceller: not sung | right ");
    for (const Engine e : kEngines) {
        std::printf("| %s: not sung, cold | warm | right, cold | warm ", EngineName(e));
    }
    std::printf("|\n|---|---|---|---|---|---|---|");
    for (int k = 0; k < kEngineCount; ++k) std::printf("---|---|---|---|");
    std::printf("\n");
    Cell all;
    for (const Cell& c : cells) {
        std::string cal;
        for (double v : c.calibratedMs) {
            char s[16];
            std::snprintf(s, sizeof s, "%s%.1f", cal.empty() ? "" : " ", v);
            cal += s;
        }
        std::printf("| %.0f | %.0f | %.0f | %s | %s | %s | %s ", c.delayMs, c.decayMs, c.levelDb,
                    cal.c_str(), RightText(c.voiceAlone).c_str(), Pct(c.silentNone, c.notes).c_str(),
                    RightText(c.voiceNone).c_str());
        Add(all.voiceAlone, c.voiceAlone);
        all.notes += c.notes;
        all.silentNone += c.silentNone;
        Add(all.voiceNone, c.voiceNone);
        for (int k = 0; k < kEngineCount; ++k) {
            const EngineCell& x = c.engine[k];
            std::printf("| %s | %s | %s | %s ", Pct(x.silentCold, c.notes).c_str(),
                        Pct(x.silentWarm, c.notes).c_str(), RightText(x.voiceCold).c_str(),
                        RightText(x.voiceWarm).c_str());
            EngineCell& sum = all.engine[k];
            sum.silentCold += x.silentCold;
            sum.silentWarm += x.silentWarm;
            Add(sum.voiceCold, x.voiceCold);
            Add(sum.voiceWarm, x.voiceWarm);
            sum.cpu += x.cpu;
            sum.audio += x.audio;
            sum.altered += x.altered;
            sum.voiceEnergy += x.voiceEnergy;
        }
        std::printf("|\n");
    }
    std::printf("| all | | | | %s | %s | %s ", RightText(all.voiceAlone).c_str(),
                Pct(all.silentNone, all.notes).c_str(), RightText(all.voiceNone).c_str());
    for (const EngineCell& x : all.engine) {
        std::printf("| %s | %s | %s | %s ", Pct(x.silentCold, all.notes).c_str(),
                    Pct(x.silentWarm, all.notes).c_str(), RightText(x.voiceCold).c_str(),
                    RightText(x.voiceWarm).c_str());
    }
    std::printf("|\n\nright/total (s = sung wrong, o = octave wrong, c = cents off by more than "
                "5; max = largest cents error among notes sung in the right octave). cold: the "
                "first playing, warm: the second, right after it.\n");
    for (int k = 0; k < kEngineCount; ++k) {
        const EngineCell& x = all.engine[k];
        if (x.voiceEnergy > 0) {
            std::printf("%s: its output with the far end differs from its output without one by "
                        "%.1f dB against the voice\n",
                        EngineName(static_cast<Engine>(k)),
                        10 * std::log10(x.altered / x.voiceEnergy));
        }
    }
    for (int k = 0; k < kEngineCount; ++k) {
        const EngineCell& x = all.engine[k];
        std::printf("Offline: %s took %.2f s of processor time for %.1f s of audio = %.2f %% of "
                    "one core\n",
                    EngineName(static_cast<Engine>(k)), x.cpu, x.audio, 100.0 * x.cpu / x.audio);
    }
    if (liveSeconds > 0 && !lastMic.empty()) Live(liveSeconds, lastFar, lastMic);
    return 0;
}
