// SPDX-License-Identifier: GPL-3.0-or-later
// What a soundfont costs to load into the built-in synthesizer, with FluidSynth's
// dynamic sample loading and whole, and how the window's timer keeps ticking while
// the settings load one on their worker thread.
//
//   soundfont_load_bench load dynamic|whole FILE     time and memory of one load
//   soundfont_load_bench window dynamic|whole FILE   longest gap between 10 ms timer
//                                                    ticks while the settings load FILE
//   soundfont_load_bench blocking dynamic|whole FILE the same with the load on the
//                                                    window's own thread, for comparison
// One load per process (memory that was freed is not always given back); the script
// bench/soundfont-load.sh runs them in turn.
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "platform/SynthSoundfont.h"
#include "platform/sound/BuiltinSynthMidiOut.h"
#include "trainer/app/SoundfontChoice.h"

namespace {

// Resident memory of this process, in MiB.
double ResidentMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    }
    return -1;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int Load(platform::BuiltinSynthMidiOut& synth, const std::string& mode, const std::string& file) {
    const double before = ResidentMiB();
    const auto start = std::chrono::steady_clock::now();
    const std::string reason = synth.LoadSoundfont(file);
    const double seconds = SecondsSince(start);
    const double after = ResidentMiB();
    if (!reason.empty()) {
        std::fprintf(stderr, "%s: %s\n", file.c_str(), reason.c_str());
        return 1;
    }
    std::printf("load %-7s %6.3f s  +%6.1f MiB resident\n", mode.c_str(), seconds, after - before);
    return 0;
}

// Ticks a 10 ms timer and notes the longest gap between two ticks while `busy` is true.
class TickWatch {
  public:
    TickWatch() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            if (last_ >= 0) longest_ = std::max(longest_, now - last_);
            last_ = now;
            ++ticks_;
        });
    }
    void Start() {
        longest_ = 0;
        last_ = -1;
        ticks_ = 0;
        clock_.start();
        timer_.start();
    }
    void Stop() { timer_.stop(); }
    double LongestMs() const { return static_cast<double>(longest_) / 1e6; }
    int Ticks() const { return ticks_; }

  private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = -1;
    qint64 longest_ = 0;
    int ticks_ = 0;
};

int Window(int argc, char** argv, platform::BuiltinSynthMidiOut& synth, const std::string& mode,
           const std::string& file, bool blocking) {
    QApplication app(argc, argv);
    platform::InstallSynthSoundfont(&synth);
    lirvane::SoundfontChoice choice;
    TickWatch watch;
    int status = 0;

    if (blocking) {
        // On the window's own thread: what the settings would do without their worker.
        QTimer::singleShot(200, [&] {
            watch.Start();
            QTimer::singleShot(20, [&] {
                const auto start = std::chrono::steady_clock::now();
                const std::string reason = synth.LoadSoundfont(file);
                const double seconds = SecondsSince(start);
                if (!reason.empty()) {
                    std::fprintf(stderr, "%s: %s\n", file.c_str(), reason.c_str());
                    status = 1;
                }
                QTimer::singleShot(50, [&, seconds] {
                    watch.Stop();
                    std::printf("window %-7s own thread:    load %6.3f s, %4d ticks, longest gap %6.1f ms\n",
                                mode.c_str(), seconds, watch.Ticks(), watch.LongestMs());
                    app.quit();
                });
            });
        });
    } else {
        // On the worker thread, as "设置" does it.
        QTimer::singleShot(200, [&] {
            watch.Start();
            const auto start = std::chrono::steady_clock::now();
            choice.Choose(QString::fromStdString(file), [&, start](bool loaded, const QString& message) {
                const double seconds = SecondsSince(start);
                watch.Stop();
                if (!loaded) {
                    std::fprintf(stderr, "%s\n", message.toUtf8().constData());
                    status = 1;
                }
                std::printf("window %-7s worker thread: load %6.3f s, %4d ticks, longest gap %6.1f ms\n",
                            mode.c_str(), seconds, watch.Ticks(), watch.LongestMs());
                app.quit();
            });
        });
    }
    app.exec();
    platform::InstallSynthSoundfont(nullptr);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 || (std::string(argv[2]) != "dynamic" && std::string(argv[2]) != "whole")) {
        std::fprintf(stderr, "usage: %s load|window|blocking dynamic|whole FILE\n", argv[0]);
        return 2;
    }
    const std::string what = argv[1];
    const std::string mode = argv[2];
    const std::string file = argv[3];
    platform::SynthSettings settings;
    settings.dynamicSampleLoading = mode == "dynamic";
    platform::BuiltinSynthMidiOut synth({}, settings);
    if (what == "load") return Load(synth, mode, file);
    if (what == "window" || what == "blocking") {
        return Window(argc, argv, synth, mode, file, what == "blocking");
    }
    std::fprintf(stderr, "unknown measurement: %s\n", what.c_str());
    return 2;
}
