// SPDX-License-Identifier: GPL-3.0-or-later
// When each note really starts, side by side: the trainer's real window on the real Qt
// timer and the built-in synthesizer through SDL's disk driver, every playing made twice,
// once with note-ons sent at once when the tick finds them ("at once": the way a port
// that cannot time messages is driven) and once handed their due times ("timed").
//
// Each note's start frame comes from the port's onset log (a note sent at once starts with
// the next period rendered, a timed one at its block; the tests check both against the
// rendered samples). It is turned into program-clock time through the callbacks' own clock
// readings around it (a least-squares line over ±2 s, which takes out the disk driver's
// pace) and compared with its due time plus the port's fixed delay. Also: the intervals of
// the first exercise's even scale, and the audio callback's cost in each mode.
//
// Usage: onset_timing [rounds] [repeat-seconds-per-mode]   (defaults: 2 rounds, 300 s)
//   a round plays all of the built-in exercises and the same exercises at "s=70," in both
//   modes; then "反复演奏" runs for the given time in each mode.
#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/MidiOut.h"
#include "platform/fake/ForwardingMidiOut.h"
#include "platform/sound/BuiltinSynthMidiOut.h"
#include "platform/sound/SoundBackends.h"
#include "platform/sound/Soundfonts.h"
#include "platform/sound/TimedSynthRenderer.h"
#include "trainer/app/LirvaneWindow.h"
#include "trainer/notation/Score.h"
#include "bench/Percentiles.h"

namespace {

enum class Mode { AtOnce = 0, Timed = 1 };
const char* Name(Mode m) { return m == Mode::Timed ? "timed" : "at once"; }

struct SentNote {
    int key = 0;
    int32_t dueMs = 0;
    int64_t sentUs = 0;
    Mode mode = Mode::AtOnce;
    std::string set;  // which playing it belongs to
    int indexInSet = 0;
};

// Passes everything on; note-ons go timed or at once as the bench says.
class Switch final : public platform::ForwardingMidiOut {
  public:
    using ForwardingMidiOut::ForwardingMidiOut;
    Mode mode = Mode::AtOnce;
    std::string set;
    int indexInSet = 0;
    std::vector<SentNote> notes;

    platform::MidiResult ShortMessageAt(platform::MidiOutHandle h, uint32_t message,
                                        int32_t dueMs) override {
        if ((message & 0xF0u) == 0x90u && set.size()) {
            notes.push_back({static_cast<int>((message >> 8) & 0x7F), dueMs, platform::ClockUs(),
                             mode, set, indexInSet++});
        }
        return mode == Mode::Timed ? ForwardShortMessageAt(h, message, dueMs)
                                   : ShortMessage(h, message);
    }
};

// Per period the audio callback rendered: its first frame and the clock reading right after.
struct Capture {
    std::mutex mutex;
    std::vector<std::pair<int64_t, int64_t>> periods;  // (first frame, clock µs)
    int64_t frames = 0;

    void Add(const float* stereo, int count) {
        const int64_t now = platform::ClockUs();
        std::lock_guard<std::mutex> lock(mutex);
        (void)stereo;
        periods.emplace_back(frames, now);
        frames += count;
    }
};

// Frame ↔ clock near one moment: a least-squares line through the callbacks within ±2 s.
struct Line {
    double frame0 = 0, clock0 = 0, usPerFrame = 0;
    double ClockAt(double f) const { return clock0 + (f - frame0) * usPerFrame; }
    double FrameAt(double t) const { return frame0 + (t - clock0) / usPerFrame; }
};

Line LocalLine(const std::vector<std::pair<int64_t, int64_t>>& periods, int64_t aroundUs) {
    auto lo = std::lower_bound(periods.begin(), periods.end(), aroundUs - 2'000'000,
                               [](const auto& p, int64_t t) { return p.second < t; });
    auto hi = std::lower_bound(periods.begin(), periods.end(), aroundUs + 2'000'000,
                               [](const auto& p, int64_t t) { return p.second < t; });
    Line line;
    const size_t n = static_cast<size_t>(hi - lo);
    if (n < 8) return line;
    double sx = 0, sy = 0;
    const double fx = static_cast<double>(lo->first), fy = static_cast<double>(lo->second);
    for (auto it = lo; it != hi; ++it) {
        sx += static_cast<double>(it->first) - fx;
        sy += static_cast<double>(it->second) - fy;
    }
    const double mx = sx / n, my = sy / n;
    double sxx = 0, sxy = 0;
    for (auto it = lo; it != hi; ++it) {
        const double dx = static_cast<double>(it->first) - fx - mx;
        const double dy = static_cast<double>(it->second) - fy - my;
        sxx += dx * dx;
        sxy += dx * dy;
    }
    line.usPerFrame = sxy / sxx;
    line.frame0 = fx + mx;
    line.clock0 = fy + my;
    return line;
}


void RunEventsFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void RunUntilStopped(CLirvaneDlg& trainer) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!trainer.TimerRunning()) loop.quit();
    });
    poll.start(20);
    loop.exec();
}

// The callback's work without SDL, in memory, on one synthesizer: a period rendered in one
// piece as before, through the timed renderer with nothing queued, and through it with a
// note-on due in the middle of every period. Interleaved in batches, so the machine's load
// falls on all three alike. Returns false when no soundfont is installed.
bool RenderCostInMemory() {
    const std::string soundfont = platform::FindSoundfont(platform::DefaultSoundfontCandidates());
    if (soundfont.empty()) return false;
    fluid_settings_t* settings = new_fluid_settings();
    fluid_settings_setnum(settings, "synth.sample-rate", 44100);
    fluid_settings_setint(settings, "synth.dynamic-sample-loading", 1);
    fluid_settings_setint(settings, "synth.cpu-cores", 1);
    fluid_synth_t* synth = new_fluid_synth(settings);
    fluid_synth_sfload(synth, soundfont.c_str(), 1);
    platform::TimedSynthRenderer renderer(synth, 44100, 30);
    std::vector<float> out(2 * 512);
    using Clock = std::chrono::steady_clock;
    double ns[3] = {0, 0, 0};
    long count[3] = {0, 0, 0};
    int64_t clockUs = 0;
    const double usPerPeriod = 512e6 / 44100;
    int key = 0;
    for (int batch = 0; batch < 60; ++batch) {
        for (int turn = 0; turn < 3; ++turn) {
            const int way = (turn + batch) % 3;  // each goes first, second and third in turn
            for (int i = 0; i < 100; ++i) {
                // A note every 16 periods (186 ms), as fast as the exercises go.
                if (i % 16 == 0 && way != 2) fluid_synth_noteon(synth, 0, 48 + key++ % 24, 127);
                if (i % 16 == 0 && way == 2) {
                    renderer.Queue(0x007F0090u | static_cast<uint32_t>((48 + key++ % 24) << 8),
                                   static_cast<int32_t>((clockUs + usPerPeriod / 2) / 1000) - 30);
                }
                const auto t0 = Clock::now();
                if (way == 0) {
                    fluid_synth_write_float(synth, 512, out.data(), 0, 2, out.data(), 1, 2);
                } else {
                    renderer.Render(out.data(), 512, clockUs);
                }
                ns[way] += std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
                ++count[way];
                clockUs += static_cast<int64_t>(usPerPeriod);
            }
        }
    }
    std::printf("render cost per 512-frame period, in memory (%ld periods each):\n", count[0]);
    std::printf("  one piece, as before:              %7.1f µs\n", ns[0] / 1000 / count[0]);
    std::printf("  timed renderer, nothing due:       %7.1f µs\n", ns[1] / 1000 / count[1]);
    std::printf("  timed renderer, the same notes placed mid-period: %7.1f µs\n\n",
                ns[2] / 1000 / count[2]);
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // SDL's disk driver stands for the sound card unless the caller chose an output.
    setenv("SDL_AUDIODRIVER", "disk", 0);
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 0);
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(0, std::atoi(argv[1])) : 2;
    const int repeatSeconds = argc > 2 ? std::max(0, std::atoi(argv[2])) : 300;

    RenderCostInMemory();
    platform::InstallRealSoundBackends();
    auto* synth = dynamic_cast<platform::BuiltinSynthMidiOut*>(&platform::MidiOut());
    if (!synth || synth->Soundfont().empty()) {
        std::fprintf(stderr, "no built-in synthesizer (no soundfont installed)\n");
        return 1;
    }
    Capture capture;
    capture.periods.reserve(static_cast<size_t>(rounds * 200 + 2 * repeatSeconds + 120) * 90);
    synth->SetRenderObserver([&](const float* s, int n) { capture.Add(s, n); });
    Switch sw{*synth};
    sw.notes.reserve(100000);
    platform::InstallMidiOut(&sw);

    const int32_t delayMs = platform::SynthSettings{}.timedDelayMs;
    int status = 0;
    platform::RenderCost cost[2]{};
    std::shared_ptr<const platform::NoteOnsetLog> log;
    {
        lirvane::LirvaneWindow window;
        CLirvaneDlg& trainer = window.Logic();
        window.InitDialog();
        if (!trainer.OutputOpen()) {
            std::fprintf(stderr, "the built-in synthesizer did not open\n");
            return 1;
        }
        window.show();
        RunEventsFor(1000);
        const platform::MidiOutHandle handle = trainer.OutputHandle();
        log = synth->NoteOnsets(handle);
        std::string slow = BuiltInExerciseScore;
        slow = "s=70," + slow.substr(6);

        auto play = [&](Mode mode, const std::string& set, const std::function<void()>& start) {
            sw.mode = mode;
            sw.set = set;
            sw.indexInSet = 0;
            const platform::RenderCost before = synth->RenderCostOf(handle);
            start();
            RunUntilStopped(trainer);
            RunEventsFor(1500);  // the last note sounds, and the next playing starts in quiet
            const platform::RenderCost after = synth->RenderCostOf(handle);
            cost[static_cast<int>(mode)].callbacks += after.callbacks - before.callbacks;
            cost[static_cast<int>(mode)].nanoseconds += after.nanoseconds - before.nanoseconds;
            sw.set.clear();
        };
        for (int r = 0; r < rounds; ++r) {
            for (Mode mode : {Mode::AtOnce, Mode::Timed}) {
                play(mode, "exercises", [&] { trainer.OnRestore(); });
                play(mode, "s=70", [&] { trainer.CompileAndPlay(slow.c_str()); });
            }
        }
        trainer.OnRestore();
        RunUntilStopped(trainer);
        for (Mode mode : {Mode::AtOnce, Mode::Timed}) {
            if (repeatSeconds == 0) break;
            play(mode, "repeat", [&] {
                trainer.OnRepeat();
                RunEventsFor(repeatSeconds * 1000);
                trainer.OnPause();
            });
        }
    }
    platform::InstallMidiOut(synth);
    platform::UninstallRealSoundBackends();

    // ---- analysis
    std::lock_guard<std::mutex> lock(capture.mutex);
    std::printf("delay of timed messages: %d ms; %zu periods captured, %zu note-ons sent\n",
                delayMs, capture.periods.size(), sw.notes.size());
    if (capture.periods.size() > 2) {
        const auto& a = capture.periods.front();
        const auto& b = capture.periods.back();
        std::printf("disk driver's pace: %.4f s of sound per second of program clock\n",
                    static_cast<double>(b.first - a.first) / 44100.0 /
                        (static_cast<double>(b.second - a.second) / 1e6));
    }
    // Each note-on the trainer sent, in order, against the port's log of when it started
    // (the tests check the logged frames against the rendered samples).
    struct Found {
        const SentNote* note;
        double errorMs;     // start against due + delay, by the local line through the callbacks
        double ownErrorMs;  // the same by the port's own timeline when it placed the note
        int64_t frame;
        double clockMs;
    };
    std::vector<Found> found;
    size_t unmatched = 0;
    if (log) {
        const std::vector<platform::NoteOnset> logged = log->Since(0);
        size_t next = 0;
        for (const SentNote& n : sw.notes) {
            // A timed note is logged with its due time, one sent at once with the time it was
            // sent; notes of playings that were not measured are passed over.
            const int32_t loggedAs =
                n.mode == Mode::Timed ? n.dueMs : static_cast<int32_t>(n.sentUs / 1000);
            while (next < logged.size() &&
                   (logged[next].key != n.key || std::abs(logged[next].dueMs - loggedAs) > 1)) {
                ++next;
            }
            if (next == logged.size()) {
                ++unmatched;
                continue;
            }
            const platform::NoteOnset& o = logged[next++];
            const double dueUs = n.dueMs * 1000.0;
            const Line line = LocalLine(capture.periods, static_cast<int64_t>(dueUs));
            if (line.usPerFrame <= 0) {
                ++unmatched;
                continue;
            }
            const double clockUs = line.ClockAt(static_cast<double>(o.startFrame));
            found.push_back({&n, (clockUs - dueUs) / 1000.0 - delayMs,
                             (static_cast<double>(o.startUs) - dueUs) / 1000.0 - delayMs,
                             o.startFrame, clockUs / 1000.0});
        }
    }
    std::printf("notes measured: %zu, not matched in the log: %zu\n\n", found.size(), unmatched);

    auto table = [&](const char* title, double Found::*field) {
        std::printf("%s (ms)\n", title);
        std::printf("%-10s %-8s %6s %8s %8s %8s %8s %8s   %s\n", "playing", "mode", "notes", "min",
                    "p50", "p95", "p99", "max", "p99-p50 / max-min");
        for (const char* set : {"exercises", "s=70", "repeat", "all"}) {
            for (bool withFirst : {true, false}) {
                for (Mode mode : {Mode::AtOnce, Mode::Timed}) {
                    std::vector<double> e;
                    for (const Found& f : found) {
                        if (f.note->mode != mode) continue;
                        if (std::string(set) != "all" && f.note->set != set) continue;
                        if (!withFirst && f.note->indexInSet == 0) continue;
                        e.push_back(f.*field);
                    }
                    if (e.empty()) continue;
                    const Stats s = Percentiles(e);
                    std::printf("%-10s %-8s %6zu %8.2f %8.2f %8.2f %8.2f %8.2f   %.2f / %.2f%s\n",
                                set, Name(mode), s.n, s.min, s.p50, s.p95, s.p99, s.max,
                                s.p99 - s.p50, s.max - s.min,
                                withFirst ? "" : "   (each playing's first note left out)");
                }
            }
        }
        std::printf("\n");
    };
    table("onset error: start against due time + delay, frames mapped to the program clock by a "
          "least-squares line through the callbacks within 2 s either side",
          &Found::errorMs);
    table("onset error by the port's own timeline when it placed the note", &Found::ownErrorMs);

    // What the delay has to cover: how late the tick handed each note over.
    {
        std::vector<double> late;
        for (const SentNote& n : sw.notes) late.push_back(n.sentUs / 1000.0 - n.dueMs);
        const Stats s = Percentiles(late);
        std::printf("tick lateness (sent - due, ms), both modes, %zu notes: p50 %.2f  p95 %.2f  "
                    "p99 %.2f  max %.2f\n",
                    s.n, s.p50, s.p95, s.p99, s.max);
        size_t placedLate = 0;
        for (const Found& f : found) placedLate += f.note->mode == Mode::Timed && f.ownErrorMs > 0.75;
        std::printf("timed notes that arrived after their block was rendered: %zu\n\n", placedLate);
    }

    // The even scale: the first eight notes of each play-all of the exercises, 300 ms apart.
    for (int way = 0; way < 2; ++way) {
        std::printf("intervals of the even scale (ms of program clock %s), target 300:\n",
                    way == 0 ? "by the local line" : "by the port's own timeline");
        for (Mode mode : {Mode::AtOnce, Mode::Timed}) {
            const Found* previous = nullptr;
            std::vector<double> off;
            for (const Found& f : found) {
                if (f.note->mode != mode || f.note->set != "exercises" ||
                    f.note->indexInSet >= 8) {
                    continue;
                }
                if (f.note->indexInSet == 0) {
                    std::printf("%s  %-8s", previous ? "\n" : "", Name(mode));
                } else if (previous) {
                    const double gap = way == 0 ? f.clockMs - previous->clockMs
                                                : f.ownErrorMs - previous->ownErrorMs +
                                                      (f.note->dueMs - previous->note->dueMs);
                    off.push_back(std::fabs(gap - 300.0));
                    std::printf(" %6.1f", gap);
                }
                previous = &f;
            }
            if (!off.empty()) {
                std::printf("   | worst |gap - 300|: %.1f ms",
                            *std::max_element(off.begin(), off.end()));
            }
            std::printf("\n");
        }
    }

    // How far the callbacks themselves stray from a straight line: what limits any mapping of
    // the disk driver's frames onto the clock.
    {
        std::vector<double> residual;
        for (size_t i = 0; i < capture.periods.size(); i += 50) {
            const Line line = LocalLine(capture.periods, capture.periods[i].second);
            if (line.usPerFrame <= 0) continue;
            residual.push_back(std::fabs(static_cast<double>(capture.periods[i].second) -
                                         line.ClockAt(static_cast<double>(capture.periods[i].first))) /
                               1000.0);
        }
        const Stats s = Percentiles(residual);
        std::printf("\ncallbacks off their local line (|ms|, every 50th): p50 %.2f  p95 %.2f  p99 %.2f  "
                    "max %.2f\n",
                    s.p50, s.p95, s.p99, s.max);
    }
    std::printf("\naudio callback: mean cost per period\n");
    for (Mode mode : {Mode::AtOnce, Mode::Timed}) {
        const platform::RenderCost& c = cost[static_cast<int>(mode)];
        std::printf("  %-8s %8lld callbacks  %7.1f µs per callback\n", Name(mode),
                    static_cast<long long>(c.callbacks),
                    c.callbacks ? c.nanoseconds / 1000.0 / c.callbacks : 0.0);
    }
    return status;
}
