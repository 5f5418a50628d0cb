// SPDX-License-Identifier: GPL-3.0-or-later
// When the trainer's notes reach an external MIDI port, measured on the port's own frame
// clock: a JACK server of the bench's own (dummy driver), a receiving client that records
// each event's frame, and the trainer's real window on the real Qt timer playing to it.
//
// Each part is played twice, side by side: "at the tick" (each note-on sent when the
// playback tick finds it, as the port was driven before it could time messages) and
// "timed" (handed its due time; the port sends it at due + its fixed delay).
//  1. `playings` playings of the first exercise ("恢复系统") in each mode, interleaved: the
//     first interval of each against the other intervals;
//  2. "反复演奏" for `seconds` in each mode: every interval, and each note's lateness to its
//     due time plus the port's fixed delay (on JACK's clock, which the steady clock is
//     tied to).
// Prints p50/p95/p99/max; no assertion.
//
// Usage: external_timing [playings] [seconds] [period-frames]   (defaults: 21, 120, 256)
#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/fake/ForwardingMidiOut.h"
#include "platform/fake/RecordingMidiOut.h"
#include "platform/midi/ExternalPortsMidiOut.h"
#include "platform/midi/RtMidiPorts.h"
#include "tests/midiports/JackFixture.h"
#include "trainer/app/LirvaneWindow.h"
#include "bench/Percentiles.h"

namespace {

constexpr char kPort[] = "JACK: kit-timing-receiver:in";

enum Mode { kAtTick = 0, kTimed = 1 };
const char* const kModeNames[] = {"at the tick (before)", "timed"};

// Notes each note-on's due time as the trainer hands it over, then passes it on timed or
// at once.
class DueTimes final : public platform::ForwardingMidiOut {
  public:
    using ForwardingMidiOut::ForwardingMidiOut;
    Mode mode = kTimed;
    std::vector<int32_t> due;
    std::vector<int64_t> handedUs;  // program clock when the tick handed it over
    std::vector<Mode> modes;
    std::vector<bool> timed;  // false: a note-on sent without a due time (a reference tone)
    std::vector<int> keys;
    platform::MidiResult ShortMessageAt(platform::MidiOutHandle h, uint32_t message,
                                        int32_t dueMs) override {
        Note(message, dueMs, true);
        return mode == kTimed ? ForwardShortMessageAt(h, message, dueMs)
                              : ForwardingMidiOut::ShortMessage(h, message);
    }
    platform::MidiResult ShortMessage(platform::MidiOutHandle h, uint32_t message) override {
        Note(message, platform::ClockMs(), false);
        return ForwardingMidiOut::ShortMessage(h, message);
    }

  private:
    void Note(uint32_t message, int32_t dueMs, bool isTimed) {
        if ((message & 0xF0u) != 0x90u || ((message >> 16) & 0x7F) == 0) return;
        due.push_back(dueMs);
        handedUs.push_back(platform::ClockUs());
        modes.push_back(mode);
        timed.push_back(isTimed);
        keys.push_back(static_cast<int>((message >> 8) & 0x7F));
    }
};


void Print(const char* what, const std::vector<double>& values) {
    const Stats s = Percentiles(values);
    std::printf("  %-44s n=%zu  min %.3f  p50 %.3f  p95 %.3f  p99 %.3f  max %.3f  (mean %.3f) ms\n",
                what, s.n, s.min, s.p50, s.p95, s.p99, s.max, s.mean);
}

void RunEventsFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Heard {
    size_t index = 0;  // in the order handed over
    Mode mode = kTimed;
    bool timed = true;
    int32_t dueMs = 0;
    int64_t handedUs = 0;
    double frameMs = 0;  // on the server's frame clock
    double jackMs = 0;   // that frame on JACK's clock
};

// Pairs the note-ons received with the due times handed over (both in order), and
// splits them into playings where the due times jump by more than `gapMs`.
// Pairs each note-on received with the note-on handed over that it is: the same key, where
// it was to arrive (its due time plus the delay when timed, its hand-over when sent at the
// tick) within 250 ms. Splits them into playings where the due times jump by more than
// `gapMs`.
std::vector<std::vector<Heard>> Playings(const DueTimes& sent, const jacktest::Receiver& receiver,
                                         double rate, int32_t gapMs, double jackMinusProgramMs,
                                         int32_t delayMs) {
    std::vector<Heard> heard;
    size_t next = 0;
    for (const jacktest::ReceivedEvent& e : receiver.Events()) {
        if (e.size != 3 || (e.bytes[0] & 0xF0) != 0x90 || e.bytes[2] == 0) continue;
        const double at = static_cast<double>(e.frameUsec) / 1000.0 - jackMinusProgramMs;
        for (size_t i = next; i < sent.due.size() && i < next + 32; ++i) {
            const bool timed = sent.timed[i] && sent.modes[i] == kTimed;
            const double expected = timed ? sent.due[i] + delayMs : sent.handedUs[i] / 1000.0;
            if (sent.keys[i] != e.bytes[1] || std::fabs(at - expected) > 250) continue;
            heard.push_back({i, sent.modes[i], sent.timed[i], sent.due[i], sent.handedUs[i],
                             e.frame * 1000.0 / rate, static_cast<double>(e.frameUsec) / 1000.0});
            next = i + 1;
            break;
        }
    }
    // Only the timed notes are measured; one sent at once ends a playing.
    std::vector<std::vector<Heard>> playings;
    for (size_t i = 0; i < heard.size(); ++i) {
        if (!heard[i].timed) {
            playings.emplace_back();
            continue;
        }
        if (playings.empty() || heard[i].dueMs - heard[i - 1].dueMs > gapMs ||
            heard[i].index != heard[i - 1].index + 1 || heard[i].mode != heard[i - 1].mode) {
            playings.emplace_back();
        }
        playings.back().push_back(heard[i]);
    }
    return playings;
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const int playings = argc > 1 ? std::max(0, std::atoi(argv[1])) : 21;
    const int seconds = argc > 2 ? std::max(0, std::atoi(argv[2])) : 120;
    const int period = argc > 3 ? std::max(16, std::atoi(argv[3])) : 256;

    jacktest::JackServer server(period);
    if (!server.Running()) {
        std::printf("skipped: no JACK server: %s\n", server.Reason().c_str());
        return 0;
    }
    jacktest::Receiver receiver("kit-timing-receiver");
    if (!receiver.Ok()) {
        std::printf("skipped: the receiving client could not start\n");
        return 0;
    }
    const double rate = jack_get_sample_rate(receiver.Client());
    platform::RtMidiPortLister lister{"kit-timing"};
    platform::RecordingMidiOut builtin{1};
    platform::ExternalPortsMidiOut external{builtin, lister};
    DueTimes sent{external};
    sent.due.reserve(100000);
    sent.handedUs.reserve(100000);
    platform::InstallMidiOut(&sent);
    // The program clock against JACK's: both are the monotonic clock, apart by a constant.
    const double jackMinusProgramMs =
        (static_cast<double>(jack_get_time()) - static_cast<double>(platform::ClockUs())) / 1000.0;
    int32_t delayMs = 0;
    size_t firstRepeatPlaying = 0;
    {
        lirvane::LirvaneWindow window;
        CLirvaneDlg& trainer = window.Logic();
        trainer.SetOutputPortChoice(kPort);
        window.InitDialog();
        if (trainer.OutputPortInUse() != kPort) {
            std::printf("skipped: the trainer did not open %s (%s)\n", kPort,
                        trainer.OutputPortInUse().c_str());
            platform::InstallMidiOut(nullptr);
            return 0;
        }
        delayMs = external.TimedDelayMs(trainer.OutputHandle());
        window.show();
        RunEventsFor(500);
        for (int i = 0; i < playings; ++i) {
            for (Mode mode : {kAtTick, kTimed}) {
                sent.mode = mode;
                // "恢复系统" plays every exercise: the first one only, then a pause.
                trainer.OnRestore();
                RunEventsFor(8 * 300 + 200);
                trainer.OnPause();
                RunEventsFor(700);
            }
        }
        firstRepeatPlaying = sent.due.size();
        for (Mode mode : {kAtTick, kTimed}) {
            if (seconds == 0) break;
            sent.mode = mode;
            trainer.OnRepeat();
            RunEventsFor(seconds * 1000);
            trainer.OnPause();
            RunEventsFor(1000);
        }
    }
    platform::InstallMidiOut(nullptr);
    receiver.WaitFor(receiver.Count(), std::chrono::milliseconds(200));

    std::printf("external port timing through JACK (dummy driver, %.0f Hz, %d-frame periods), "
                "port delay %d ms; %zu note-ons handed over, %d events received\n",
                rate, period, delayMs, sent.due.size(), receiver.Count());
    const std::vector<std::vector<Heard>> all =
        Playings(sent, receiver, rate, 600, jackMinusProgramMs, delayMs);
    size_t matched = 0;
    for (const auto& p : all) matched += p.size();
    std::printf(" %zu note-ons matched to what was handed over\n", matched);
    struct Figures {
        std::vector<double> first, others, late, repeatErr, repeatLate, repeatIntervals, handed;
    } f[2];
    // The first playings are the first exercise alone, then the repeats.
    for (const std::vector<Heard>& p : all) {
        if (p.empty()) continue;
        const bool repeat = p.front().index >= firstRepeatPlaying;
        Figures& m = f[p.front().mode];
        const int32_t delay = p.front().mode == kTimed ? delayMs : 0;
        for (size_t i = 0; i < p.size(); ++i) {
            const double lateness = p[i].jackMs - jackMinusProgramMs - (p[i].dueMs + delay);
            (repeat ? m.repeatLate : m.late).push_back(lateness);
            m.handed.push_back(p[i].handedUs / 1000.0 - p[i].dueMs);
            if (i == 0) continue;
            // On JACK's clock (see the JACK port test: the dummy driver's frames fall behind
            // real time on a busy machine).
            const double interval = p[i].jackMs - p[i - 1].jackMs;
            const double error = std::fabs(interval - (p[i].dueMs - p[i - 1].dueMs));
            if (repeat) {
                m.repeatIntervals.push_back(interval);
                m.repeatErr.push_back(error);
            } else {
                (i == 1 ? m.first : m.others).push_back(interval);
            }
        }
    }
    for (Mode mode : {kAtTick, kTimed}) {
        const Figures& m = f[mode];
        std::printf(" %s:\n", kModeNames[mode]);
        std::printf("  the first exercise, %d playings:\n", playings);
        Print("first interval of each playing (300 due)", m.first);
        Print("the other intervals (300 due)", m.others);
        Print("lateness to due + delay", m.late);
        std::printf("  \"反复演奏\", %d s:\n", seconds);
        Print("|interval - due interval|", m.repeatErr);
        Print("lateness to due + delay", m.repeatLate);
        Print("tick hand-over after the due time", m.handed);
        std::printf("  first intervals: ");
        for (double x : m.first) std::printf("%.1f ", x);
        std::printf("\n");
    }
    return 0;
}
