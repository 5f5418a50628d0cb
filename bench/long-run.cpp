// SPDX-License-Identifier: GPL-3.0-or-later
// A long "反复演奏" on the trainer's real window and the built-in synthesizer: the built-in
// exercises repeated for the given number of minutes, with each note-on timed against its due
// time (the playing's start clock plus the event's time) and the process's resident size read
// every minute.
//
// Usage: long_run [minutes]   (default 10)
#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/fake/ForwardingMidiOut.h"
#include "platform/MidiOut.h"
#include "platform/sound/SoundBackends.h"
#include "trainer/app/LirvaneWindow.h"

namespace {

// Resident set size of this process in KiB.
long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return -1;
}

struct SentNote {
    int32_t atMs = 0;  // since the repetition began
    int latenessMs = 0;
};

// Passes everything on to the real MIDI service and times each note-on against the schedule
// of the list being played.
class TimingMidiOut final : public platform::ForwardingMidiOut {
  public:
    TimingMidiOut(platform::MidiOutService& real, CLirvaneDlg*& trainer, int32_t& originMs)
        : ForwardingMidiOut{real}, trainer_{trainer}, originMs_{originMs} {}

    std::vector<SentNote> notes;
    int playings = 0;

    platform::MidiResult ShortMessage(platform::MidiOutHandle h, uint32_t message) override {
        const int32_t now = platform::ClockMs();
        CLirvaneDlg* t = trainer_;
        // Note-ons of the playing list: the tick has just passed the event it sends.
        if (t && t->TimerRunning() && t->Events().cursor > 0) {
            if (t->StartClock() != lastStart_) {
                lastStart_ = t->StartClock();
                ++playings;
            }
            const NoteEvent& e = t->Events().items[t->Events().cursor - 1];
            notes.push_back({now - originMs_, now - (t->StartClock() + e.time)});
        }
        return ForwardingMidiOut::ShortMessage(h, message);
    }

  private:
    CLirvaneDlg*& trainer_;
    int32_t& originMs_;
    int32_t lastStart_ = 0;
};

struct Figures {
    size_t count = 0;
    double median = 0;
    int p95 = 0;
    int max = 0;
};

Figures Lateness(const std::vector<SentNote>& notes, int32_t fromMs, int32_t toMs) {
    std::vector<int> late;
    for (const SentNote& n : notes) {
        if (n.atMs >= fromMs && n.atMs < toMs) late.push_back(n.latenessMs);
    }
    Figures f;
    f.count = late.size();
    if (late.empty()) return f;
    std::sort(late.begin(), late.end());
    const size_t mid = late.size() / 2;
    f.median = late.size() % 2 ? late[mid] : (late[mid - 1] + late[mid]) / 2.0;
    f.p95 = late[std::min(late.size() - 1, late.size() * 95 / 100)];
    f.max = late.back();
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int minutes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;

    platform::InstallRealSoundBackends();
    CLirvaneDlg* trainer = nullptr;
    int32_t originMs = 0;
    TimingMidiOut timing{platform::MidiOut(), trainer, originMs};
    timing.notes.reserve(static_cast<size_t>(minutes) * 60 * 100);  // no growth while measuring
    platform::InstallMidiOut(&timing);

    int status = 0;
    {
        lirvane::LirvaneWindow window;
        trainer = &window.Logic();
        window.InitDialog();
        if (!trainer->OutputOpen()) {
            std::fprintf(stderr,
                         "the built-in synthesizer did not open: no soundfont or no sound "
                         "output (try SDL_AUDIODRIVER=disk)\n");
            status = 1;
        } else {
            window.show();
            originMs = platform::ClockMs();
            const long startKiB = ResidentKiB();
            std::printf("minute  resident KiB  note-ons  lateness median / p95 / max (ms)\n");
            std::printf("%6d  %12ld\n", 0, startKiB);
            qobject_cast<QPushButton*>(window.Control(1012))->click();  // "反复演奏"

            int minute = 0;
            long endKiB = startKiB;
            QTimer everyMinute;
            QObject::connect(&everyMinute, &QTimer::timeout, [&] {
                ++minute;
                endKiB = ResidentKiB();
                const Figures f = Lateness(timing.notes, (minute - 1) * 60000, minute * 60000);
                std::printf("%6d  %12ld  %8zu  %6.1f / %d / %d\n", minute, endKiB, f.count,
                            f.median, f.p95, f.max);
                std::fflush(stdout);
                if (minute >= minutes) app.quit();
            });
            everyMinute.start(60000);
            app.exec();

            const Figures first = Lateness(timing.notes, 0, 60000);
            const Figures last = Lateness(timing.notes, (minutes - 1) * 60000, minutes * 60000);
            std::printf(
                "%d min of repeat: %d playings, %zu note-ons; resident size %ld KiB at the start, "
                "%ld KiB at the end (%+ld KiB)\n",
                minutes, timing.playings, timing.notes.size(), startKiB, endKiB, endKiB - startKiB);
            std::printf(
                "note-on lateness, first minute: median %.1f, p95 %d, max %d ms; last minute: "
                "median %.1f, p95 %d, max %d ms\n",
                first.median, first.p95, first.max, last.median, last.p95, last.max);
        }
        trainer = nullptr;
    }
    platform::InstallMidiOut(nullptr);
    platform::UninstallRealSoundBackends();
    return status;
}
