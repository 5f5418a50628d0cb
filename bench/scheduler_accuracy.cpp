// SPDX-License-Identifier: GPL-3.0-or-later
// How late the trainer's notes go out on the real Qt timer: plays the built-in
// exercises with "演奏全部" several times against a recording MIDI port and
// prints the lateness of every note-on against its due time (the list's start
// clock plus the event's time): median, 95th percentile and maximum.
//
// Usage: scheduler_accuracy [runs]   (default 3; one run takes about 14 s)
#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/MidiOut.h"
#include "platform/WindowHost.h"
#include "platform/fake/RecordingMidiOut.h"
#include "platform/qt/WindowTimers.h"
#include "trainer/practice/LirvaneDlg.h"

namespace {

// A window host with real Qt window timers and no widgets.
class QtTimerHost final : public platform::WindowHost {
  public:
    explicit QtTimerHost(std::function<void(unsigned)> onTick) : timers_{std::move(onTick)} {}
    bool SetTimer(unsigned id, unsigned periodMs) override { return timers_.Set(id, periodMs); }
    bool KillTimer(unsigned id) override { return timers_.Kill(id); }
    std::string TakeEditText() override { return {}; }
    void ShowEditText(const std::string&) override {}
    QWidget* Owner() override { return nullptr; }

  private:
    platform::WindowTimers timers_;
};

double Percentile(std::vector<int>& values, double p) {
    std::sort(values.begin(), values.end());
    const double rank = p * static_cast<double>(values.size() - 1);
    const size_t lo = static_cast<size_t>(rank);
    const size_t hi = std::min(lo + 1, values.size() - 1);
    return values[lo] + (rank - static_cast<double>(lo)) * (values[hi] - values[lo]);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;

    platform::RecordingMidiOut port{1};
    platform::InstallMidiOut(&port);
    CLirvaneDlg* trainer = nullptr;
    QtTimerHost host{[&trainer](unsigned id) {
        if (trainer) trainer->OnTimer(id);
    }};
    CLirvaneDlg dlg{host};
    trainer = &dlg;
    dlg.OnInitDialog();

    std::vector<int> lateness;
    std::vector<int> laterNotes;  // without each run's first note, due at list time 0
    std::vector<int> perRunMax;
    for (int run = 0; run < runs; ++run) {
        port.ClearRecords();
        dlg.OnPlayAll();
        const int32_t start = dlg.StartClock();
        std::vector<int32_t> due;
        for (int32_t i = 0; i < dlg.Events().count; ++i) {
            const NoteEvent& e = dlg.Events().items[i];
            if (e.key > 0 && e.key <= 127) due.push_back(start + e.time);
        }

        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!dlg.TimerRunning()) app.quit();
        });
        poll.start(50);
        app.exec();

        const std::vector<platform::RecordedMidiMessage> sent = port.Messages();
        if (sent.size() != due.size()) {
            std::fprintf(stderr, "run %d: %zu note-ons sent, %zu due\n", run + 1, sent.size(),
                         due.size());
            return 1;
        }
        int worst = 0;
        for (size_t i = 0; i < sent.size(); ++i) {
            const int late = sent[i].timeMs - due[i];
            lateness.push_back(late);
            if (i > 0) laterNotes.push_back(late);
            worst = std::max(worst, late);
        }
        perRunMax.push_back(worst);
        std::printf("run %d: %zu note-ons, worst %d ms\n", run + 1, sent.size(), worst);
    }

    std::vector<int> sorted = lateness;
    std::printf(
        "note-on lateness over %zu notes (1 ms clock): median %.1f ms, p95 %.1f ms, "
        "max %d ms, min %d ms\n",
        lateness.size(), Percentile(sorted, 0.5), Percentile(sorted, 0.95),
        *std::max_element(lateness.begin(), lateness.end()),
        *std::min_element(lateness.begin(), lateness.end()));
    // The first tick comes a period after the start, so the note due at time 0 is always about
    // 10 ms late; the others show the timer's own jitter.
    std::vector<int> sortedLater = laterNotes;
    std::printf(
        "without each run's first note (%zu notes): median %.1f ms, p95 %.1f ms, max %d ms\n",
        laterNotes.size(), Percentile(sortedLater, 0.5), Percentile(sortedLater, 0.95),
        *std::max_element(laterNotes.begin(), laterNotes.end()));
    std::printf("histogram (ms: notes):");
    for (int ms = 0; ms <= *std::max_element(lateness.begin(), lateness.end()); ++ms) {
        const auto n = std::count(lateness.begin(), lateness.end(), ms);
        if (n > 0) std::printf(" %d:%ld", ms, static_cast<long>(n));
    }
    std::printf("\n");
    platform::InstallMidiOut(nullptr);
    return 0;
}
