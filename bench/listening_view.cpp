// SPDX-License-Identifier: GPL-3.0-or-later
// The trainer's live pitch view in real time, with a singer that follows the sound into a
// microphone of its own (a thread delivering 512-sample blocks at the capture's pace); MIDI and
// the prompt sound are fakes, so nothing sounds.
//
//   listening_view shots OUTDIR   pictures of the screen during a practice cycle (run it on a
//                                 display of the size wanted, e.g. under xvfb-run)
//   listening_view onsets         the sound's note-on lateness through the built-in synthesizer
//                                 (SDL output: use SDL_AUDIODRIVER=disk on a machine without
//                                 a sound card), listening off and on side by side
//   listening_view frames [N]     N frames of the view (default 600) drawn in virtual time, 34 ms
//                                 apart, while a steady voice sings the list: the processor time
//                                 of each paint on this thread (run it under callgrind with
//                                 --toggle-collect on PitchCanvas::paintEvent for instructions)
//   listening_view figures        note-on lateness with listening off and on side by side, the
//                                 process's CPU share in both, the view's paint time per frame,
//                                 and voice to pixel with its parts
#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <ctime>
#include <functional>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/Microphone.h"
#include "platform/MidiOut.h"
#include "platform/fake/FakeClock.h"
#include "platform/fake/FakeMicrophone.h"
#include "platform/fake/ForwardingMidiOut.h"
#include "platform/fake/RecordingMidiOut.h"
#include "platform/sound/BuiltinSynthMidiOut.h"
#include "platform/sound/SoundBackends.h"
#include "platform/fake/ScopedInstall.h"
#include "platform/fake/ScriptedDialogs.h"
#include "platform/qt/Fonts.h"
#include "trainer/app/LirvaneWindow.h"
#include "trainer/app/LirvaneWindowLayout.h"
#include "trainer/live/ListeningSession.h"
#include "trainer/app/ListeningView.h"
#include "trainer/listening/TargetNotes.h"
#include "trainer/notation/Score.h"

namespace {

// The prompt sound takes as long as the real one, without sounding.
class QuietPrompt final : public platform::SoundPlaybackService {
  public:
    // The file name is ignored. The call blocks its caller for 700 ms, so code that waits for the
    // prompt to finish keeps its usual timing.
    void PlayFileSync(const std::string&) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
    }
};

// Sings the latest note the port was given, `lagMs` after it sounds, detuned by
// `detune(key, ms)` cents; or, with a fixed key, that key with steps to another.
class ThreadedSinger final : public platform::MicrophoneService {
  public:
    using Detune = std::function<double(int key, double ms)>;
    using Messages = std::function<std::vector<platform::RecordedMidiMessage>()>;
    // Holds a reference to `midi`, not a copy, so the port must outlive the singer. Declaring the
    // port first in the same scope ensures that.
    ThreadedSinger(const platform::RecordingMidiOut& midi, int lagMs, Detune detune)
        : midi_{[&midi] { return midi.Messages(); }}, lag_{lagMs}, detune_{std::move(detune)} {}
    // For ports that are not a RecordingMidiOut: the function is called on the singing thread once
    // per block and has to be safe to call from there.
    ThreadedSinger(Messages messages, int lagMs, Detune detune)
        : midi_{std::move(messages)}, lag_{lagMs}, detune_{std::move(detune)} {}
    // The thread has to be joined before the members it uses are destroyed; destroying a
    // std::thread that is still joinable would end the process.
    ~ThreadedSinger() override { Close(); }

    // Instead of following: key `low`, stepping to `high` for `stepMs` every `everyMs`.
    void SingSteps(int low, int high, int everyMs, int stepMs) {
        stepLow_ = low;
        stepHigh_ = high;
        stepEvery_ = everyMs;
        stepLength_ = stepMs;
    }
    // Clock times (ms) of the steps up sung so far, and when each block was handed over.
    std::vector<double> StepTimes() {
        std::lock_guard<std::mutex> lock(mutex_);
        return steps_;
    }
    double OpenedAtMs() const { return openedAt_; }
    // Processor time the singing thread has used since it was opened (seconds): the singer
    // stands for the sound card, so its cost is not the listening path's.
    double ThreadCpuSeconds() {
        clockid_t id{};
        timespec ts{};
        if (!running_ || pthread_getcpuclockid(thread_.native_handle(), &id) != 0 ||
            clock_gettime(id, &ts) != 0) {
            return 0.0;
        }
        return ts.tv_sec + ts.tv_nsec / 1e9;
    }

    std::vector<std::string> DeviceNames() override { return {"跟唱的人"}; }
    // The device name and the error text are not used, and opening succeeds each time. A second
    // Open first ends the earlier thread. The callback and the opening time are stored before the
    // new thread starts, because Run() reads both from its first block on.
    bool Open(const std::string&, platform::CaptureCallback onBlock, std::string&) override {
        Close();
        onBlock_ = std::move(onBlock);
        openedAt_ = platform::ClockUs() / 1000.0;
        running_ = true;
        thread_ = std::thread([this] { Run(); });
        return true;
    }
    void Close() override {
        // Run() looks at the flag once per block, so the join waits for the current block and its
        // callback to finish. Calling this again is harmless, but calling it from the capture
        // callback is not possible: a thread cannot join itself.
        running_ = false;
        if (thread_.joinable()) thread_.join();
    }
    bool IsOpen() const override { return running_; }

  private:
    void Run() {
        constexpr int kBlock = 512;
        std::vector<float> block(kBlock);
        int64_t delivered = 0;
        double phase = 0.0;
        while (running_) {
            // The due time comes from the total number of samples delivered, not from the last
            // wake-up, so late sleeps do not add up. With 1024 samples delivered, the next block
            // is due 1536 / 44.1 = 34.8 ms after opening. A block is handed over only once its
            // last sample's time has come, as with a real capture.
            const double blockEnd = openedAt_ + 1000.0 * static_cast<double>(delivered + kBlock) / 44100.0;
            const double wait = blockEnd - platform::ClockUs() / 1000.0;
            // A block that is already late is not waited for, so the thread catches up by
            // delivering several blocks in a row.
            if (wait > 0) std::this_thread::sleep_for(std::chrono::microseconds(static_cast<int64_t>(wait * 1000)));
            // One snapshot serves the whole block. It is taken after the sleep, so it includes
            // messages sent while the block's own time was passing.
            const std::vector<platform::RecordedMidiMessage> messages = midi_();
            for (int i = 0; i < kBlock; ++i) {
                const double t = openedAt_ + 1000.0 * static_cast<double>(delivered + i) / 44100.0;
                double key = 0.0;
                if (stepEvery_ > 0) {
                    // With 900 and 300 ms, the low key is sung from 0 to 600 ms of each cycle and
                    // the high key from 600 to 900 ms.
                    const double inCycle = std::fmod(t - openedAt_, stepEvery_);
                    key = inCycle < stepEvery_ - stepLength_ ? stepLow_ : stepHigh_;
                    // Only the change from low to high is logged, so each cycle adds one time: 600
                    // ms, 1500 ms, 2400 ms after opening and so on. `lastKey_` starts at 0, so the
                    // first low sample logs nothing.
                    if (key == stepHigh_ && lastKey_ == stepLow_) {
                        std::lock_guard<std::mutex> lock(mutex_);
                        steps_.push_back(t);
                    }
                    lastKey_ = static_cast<int>(key);
                } else {
                    // The last message in the list whose time plus the lag has passed wins, and
                    // its key is held until a later one replaces it. Timed messages count from
                    // when they are due, not from when they were sent. The key is the second byte:
                    // 0x643C90 gives 0x3C = 60.
                    for (const platform::RecordedMidiMessage& m : messages) {
                        if ((m.timed ? m.dueMs : m.timeMs) + lag_ <= t) key = (m.message >> 8) & 0x7F;
                    }
                    // Cents become fractions of a key: -80 cents on key 71 gives 70.2. Key 0 means
                    // that no message has come due yet; it stays 0, which gives silence below.
                    if (key > 0) key += detune_(static_cast<int>(key), t) / 100.0;
                }
                float s = 0.0f;
                if (key > 0) {
                    const double hz = 440.0 * std::pow(2.0, (key - 69) / 12.0);
                    // The phase runs on across samples, blocks and pitch changes, so a new note
                    // starts without a click. One subtraction is enough to wrap it, since a single
                    // step is far less than a full turn, and the harmonics at two and three times
                    // the phase are unaffected by the wrap.
                    phase += 2.0 * M_PI * hz / 44100.0;
                    if (phase > 2.0 * M_PI) phase -= 2.0 * M_PI;
                    // The amplitudes add up to 0.47 at most, so the sample cannot leave the range
                    // of -1 to 1.
                    s = static_cast<float>(0.3 * std::sin(phase) + 0.12 * std::sin(2 * phase) +
                                           0.05 * std::sin(3 * phase));
                }
                block[static_cast<size_t>(i)] = s;
            }
            // Runs on the singing thread. The last argument is the index of the block's first
            // sample since opening. The same buffer is filled again on the next pass.
            onBlock_(block.data(), block.size(), delivered);
            delivered += kBlock;
        }
    }

    Messages midi_;
    int lag_;
    Detune detune_;
    platform::CaptureCallback onBlock_;
    double openedAt_ = 0.0;
    // Atomic because Close() clears it on one thread while Run() polls it on another.
    std::atomic<bool> running_{false};
    std::thread thread_;
    int stepLow_ = 0, stepHigh_ = 0, stepEvery_ = 0, stepLength_ = 0, lastKey_ = 0;
    // Guards `steps_` only.
    std::mutex mutex_;
    std::vector<double> steps_;
};

// Counts the processor time of all threads in the process, so the singer's own synthesis is
// included while it is open.
double CpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

double WallSeconds() { return platform::ClockUs() / 1e6; }

// Takes the values by copy so that sorting leaves the caller's order alone. With no values the
// result is NaN, which is printed as such.
double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    // Nearest rank: the smallest value that at least the share p of the values do not exceed. For
    // 5 values and p = 0.5, ceil(2.5) = 3 gives index 2, the middle one; p = 1 gives the last, the
    // maximum.
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(std::ceil(p * v.size())) - (p > 0 ? 1 : 0));
    return v[i];
}

// Waits on the main thread while timers, input and paint events keep being handled; a plain sleep
// would freeze the window. The 1 ms sleep per turn keeps the wait from taking a whole core, which
// would swamp the CPU figures.
void Spin(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// A practice phrase of four quarter notes, C4 D4 E4 G4, at 240 beats a minute.
constexpr const char* kPhrase = "s=240,1,1,1,2,1,3,1,5";
// A longer list for the figures: eighth notes at 120 beats a minute (four a second) up and
// down an octave, for about 40 seconds.
std::string LongScore() {
    // The 14 pitches end on 2, so wrapping round to 1 never puts the same pitch twice in a row.
    std::string text = "s=120";
    const char* pitches[] = {"1", "2", "3", "4", "5", "6", "7", "10", "7", "6", "5", "4", "3", "2"};
    for (int i = 0; i < 160; ++i) text += std::string(",0.1,") + pitches[i % 14];
    return text;
}

// Two hooks take the pictures: the session's wait drawer for those during waits, and a 20 ms timer
// for those while a list plays. Each picture has a flag so that it is taken once. The fakes are
// declared before the window and so outlive it.
int Shots(const QString& outDir) {
    platform::RecordingMidiOut midi{1};
    QuietPrompt prompt;
    platform::ScopedMidiOut scopedMidi{midi};
    platform::ScopedSoundPlayback scopedPrompt{prompt};
    platform::ScriptedDialogs dialogs;
    platform::ScopedDialogs scopedDialogs{dialogs};
    // A learner 150 ms behind the sound, with a little vibrato, whose voice does not reach
    // above B-flat 4 (80 cents flat there).
    ThreadedSinger singer(midi, 150, [](int key, double ms) {
        // The vibrato swings 12 cents either way five times a second, so keys above 70 are sung 68
        // to 92 cents flat and the others between 6 flat and 18 sharp. `ms` is clock time, so the
        // vibrato does not restart with each note.
        return 12.0 * std::sin(2 * M_PI * 5.0 * ms / 1000.0) + (key > 70 ? -80.0 : 6.0);
    });
    platform::ScopedMicrophone scopedSinger{singer};
    // Equal to the singer's lag of 150 ms, and stored before the window is created.
    QSettings(QStringLiteral("lirvane"), QStringLiteral("lirvane")).setValue("listening/delayMs", 150);

    lirvane::LirvaneWindow window;
    window.SetMicrophoneLister([] { return QStringList{QStringLiteral("跟唱的人")}; });
    window.InitDialog();
    window.show();
    window.move(40, 30);
    Spin(500);
    window.ShowListening(true);
    window.Logic().SetAutoPlay(false);
    window.Logic().CompileAndPlay(kPhrase);
    window.Logic().SetAutoPlay(true);
    Spin(300);

    ListeningSession& session = window.Session();
    lirvane::ListeningView* view = window.ListeningViewWidget();
    int shot = 0;
    // Grabs the whole screen, not just the window. The running number puts the files in the order
    // they were taken, and it advances even when saving fails.
    auto grab = [&](const char* name) {
        const QString path = QStringLiteral("%1/%2-%3.png").arg(outDir).arg(++shot).arg(name);
        QScreen* screen = QGuiApplication::primaryScreen();
        const bool saved = screen->grabWindow(0).save(path);
        std::fprintf(stderr, "%s %s (screen %dx%d)\n", saved ? "saved" : "NOT saved",
                     path.toUtf8().constData(), screen->geometry().width(),
                     screen->geometry().height());
    };
    // During the waits only the view draws: pictures are taken there, after the view's frame.
    double waitStarted = -1;
    int waitPlaying = -1;
    bool tookReference = false, tookPrompt = false, tookChart = false;
    session.SetWaitDrawer([&] {
        // repaint() draws at once, where update() would only queue the drawing, so the view's
        // frame is done before a picture is taken below.
        view->Canvas()->repaint();
        const int playing = session.ShownPlaying();
        // A change of the playing shown restarts the clock, so `inWait` is the time since the
        // first wait call with that number. The thresholds below let the screen settle before the
        // picture.
        if (playing != waitPlaying) {
            waitPlaying = playing;
            waitStarted = WallSeconds();
        }
        const double inWait = WallSeconds() - waitStarted;
        if (!tookReference && playing == 4 && inWait > 1.2) {
            tookReference = true;
            grab("reference-wait-level3");
        }
        if (!tookPrompt && playing == 5 && inWait > 0.5) {
            tookPrompt = true;
            grab("prompt-after-playing5");
        }
        // Playing 0 also occurs at the start of the first cycle. Requiring a score at 23 tells the
        // next cycle apart from it.
        if (!tookChart && playing == 0 && session.PracticeScores().At(23) && inWait > 0.8) {
            tookChart = true;
            grab("next-cycle-reference-chart");
        }
    });
    bool tookPlaying = false, tookHigh = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const std::optional<double> now = session.NowListMs();
        // `now` may hold no value, so it is tested before it is read. Quarter notes last 250 ms
        // here, so 620 ms is about two and a half notes into the list, and 820 ms below is about
        // three and a quarter.
        if (!tookPlaying && session.ShownPlaying() == 2 && now && *now > 620) {
            tookPlaying = true;
            grab("playing-level1");
        }
        if (!tookHigh && session.ShownPlaying() == 18 && now && *now > 820) {
            tookHigh = true;
            grab("playing-level9-out-of-reach");
        }
    });
    poll.start(20);
    // click() calls the button's handler directly, so the wait drawer and the timer have to be in
    // place beforehand.
    qobject_cast<QPushButton*>(window.Control(1000))->click();  // "练音模式"
    // The chart is the picture that ends the loop. If it has not come within 90 s, the function
    // gives up and returns 1.
    const double limit = WallSeconds() + 90;
    while (!tookChart && WallSeconds() < limit) Spin(50);
    poll.stop();
    window.Logic().OnPause();
    window.ShowListening(false);
    return tookChart ? 0 : 1;
}

struct Run {
    std::vector<double> lateness;  // ms, note-on sent minus due
    double cpuShare = 0;           // of one core, whole process
    double singerShare = 0;        // of it the singing thread (the stand-in for the sound card)
    double framesPerSecond = 0;    // the canvas's paints
};

// Counts the canvas's paints.
struct PaintCount final : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

Run PlayOnce(lirvane::LirvaneWindow& window, platform::RecordingMidiOut& midi, int seconds,
             ThreadedSinger& singer) {
    midi.ClearRecords();
    PaintCount count;
    lirvane::ListeningView* view = window.ListeningViewWidget();
    if (view && view->isVisible()) view->Canvas()->installEventFilter(&count);
    const double singer0 = singer.ThreadCpuSeconds();
    const double cpu0 = CpuSeconds();
    const double wall0 = WallSeconds();
    window.Logic().OnPlayAll();
    Spin(seconds * 1000);
    window.Logic().OnPause();
    Run run;
    const double wall = WallSeconds() - wall0;
    run.cpuShare = (CpuSeconds() - cpu0) / wall;
    run.singerShare = (singer.ThreadCpuSeconds() - singer0) / wall;
    run.framesPerSecond = count.paints / wall;
    if (view) view->Canvas()->removeEventFilter(&count);
    for (const platform::RecordedMidiMessage& m : midi.Messages()) {
        if (m.timed) run.lateness.push_back(m.timeMs - m.dueMs);
    }
    return run;
}

int Figures() {
    platform::RecordingMidiOut midi{1};
    QuietPrompt prompt;
    platform::ScopedMidiOut scopedMidi{midi};
    platform::ScopedSoundPlayback scopedPrompt{prompt};
    platform::ScriptedDialogs dialogs;
    platform::ScopedDialogs scopedDialogs{dialogs};
    ThreadedSinger singer(midi, 0, [](int, double) { return 0.0; });
    platform::ScopedMicrophone scopedSinger{singer};
    QSettings(QStringLiteral("lirvane"), QStringLiteral("lirvane")).setValue("listening/delayMs", 0);

    lirvane::LirvaneWindow window;
    window.InitDialog();
    window.show();
    window.Logic().SetAutoPlay(false);
    const std::string score = LongScore();
    window.Logic().CompileAndPlay(score.c_str());
    window.Logic().SetAutoPlay(true);
    Spin(300);
    ListeningSession& session = window.Session();

    // 1. Listening off and on, side by side: note-on lateness and the process's CPU share; the
    // tracking thread's own share while on.
    constexpr int kSeconds = 15;
    std::vector<double> offLate, onLate;
    double offCpu = 0, onCpu = 0, worker = 0, singing = 0, fps = 0;
    for (int round = 0; round < 2; ++round) {
        window.ShowListening(false);
        Spin(300);
        Run off = PlayOnce(window, midi, kSeconds, singer);
        window.ShowListening(true);
        Spin(300);
        const double worker0 = session.Live().WorkerCpuSeconds();
        const double wall0 = WallSeconds();
        Run on = PlayOnce(window, midi, kSeconds, singer);
        singing += on.singerShare / 2;
        fps += on.framesPerSecond / 2;
        worker += (session.Live().WorkerCpuSeconds() - worker0) / (WallSeconds() - wall0) / 2;
        offLate.insert(offLate.end(), off.lateness.begin(), off.lateness.end());
        onLate.insert(onLate.end(), on.lateness.begin(), on.lateness.end());
        offCpu += off.cpuShare / 2;
        onCpu += on.cpuShare / 2;
    }
    std::printf("note-on lateness (sent - due, ms) over %zu / %zu notes:\n", offLate.size(), onLate.size());
    std::printf("  listening off: p50 %.1f  p95 %.1f  max %.1f\n", Percentile(offLate, 0.5),
                Percentile(offLate, 0.95), Percentile(offLate, 1.0));
    std::printf("  listening on:  p50 %.1f  p95 %.1f  max %.1f\n", Percentile(onLate, 0.5),
                Percentile(onLate, 0.95), Percentile(onLate, 1.0));
    std::printf("process CPU while playing (share of one core): off %.1f %%, on %.1f %% "
                "(difference %.1f %%); of it the tracking thread %.1f %%\n",
                100 * offCpu, 100 * onCpu, 100 * (onCpu - offCpu), 100 * worker);
    std::printf("  the singing thread (the stand-in for the sound card, in \"on\") %.1f %%: the "
                "listening path without it %.1f %%; the view drew %.1f frames a second\n",
                100 * singing, 100 * (onCpu - offCpu - singing), fps);

    // 2. Paint time of the view's frames while a list plays.
    std::vector<double> paintMs;
    {
        QElapsedTimer paintTimer;
        QTimer painter;
        QObject::connect(&painter, &QTimer::timeout, [&] {
            paintTimer.start();
            window.ListeningViewWidget()->Canvas()->repaint();
            paintMs.push_back(paintTimer.nsecsElapsed() / 1e6);
        });
        window.Logic().OnPlayAll();
        painter.start(16);
        Spin(10000);
        painter.stop();
        window.Logic().OnPause();
    }
    std::printf("paint time per frame (ms, %zu frames, canvas %dx%d): p50 %.2f  p95 %.2f  max %.2f\n",
                paintMs.size(), window.ListeningViewWidget()->Canvas()->width(),
                window.ListeningViewWidget()->Canvas()->height(), Percentile(paintMs, 0.5),
                Percentile(paintMs, 0.95), Percentile(paintMs, 1.0));

    // 3. Voice to pixel: the singer steps from C4 to G4 for 300 ms every 900 ms while the list
    // plays (three times, about 66 steps); the first of the view's own frames that draws the
    // new pitch is timed.
    singer.Close();
    singer.SingSteps(60, 67, 900, 300);
    window.ShowListening(false);
    window.ShowListening(true);  // opens the stepping singer
    std::vector<double> shownAt;
    bool high = false;
    struct PaintWatch final : QObject {
        std::function<void()> onPaint;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint && onPaint) onPaint();
            return false;
        }
    } watch;
    watch.onPaint = [&] {
        const std::vector<LinePoint>& line = session.Model().Line();
        const std::optional<double> now = session.NowListMs();
        double key = NAN;
        for (auto it = line.rbegin(); it != line.rend(); ++it) {
            if (now && it->listMs > *now) continue;
            if (!std::isnan(it->key)) {
                key = it->key;
                break;
            }
        }
        const bool isHigh = !std::isnan(key) && key > 63.5;
        if (isHigh && !high) shownAt.push_back(platform::ClockUs() / 1000.0);
        if (!std::isnan(key)) high = isHigh;
    };
    window.ListeningViewWidget()->Canvas()->installEventFilter(&watch);
    for (int round = 0; round < 3; ++round) {
        window.Logic().OnPlayAll();
        Spin(20000);
        window.Logic().OnPause();
        Spin(300);
    }
    window.ListeningViewWidget()->Canvas()->removeEventFilter(&watch);
    const std::vector<double> steps = singer.StepTimes();
    std::vector<double> total;
    for (double shown : shownAt) {
        double step = NAN;
        for (double s : steps) if (s <= shown) step = s;
        if (!std::isnan(step) && shown - step < 400) total.push_back(shown - step);
    }
    const double block = 1000.0 * 512 / 44100;
    const double paint = Percentile(paintMs, 0.5);
    std::printf("voice to pixel over %zu steps (ms, frame start, plus the paint of p50 %.2f): "
                "p50 %.1f  p95 %.1f  max %.1f\n",
                total.size(), paint, Percentile(total, 0.5) + paint,
                Percentile(total, 0.95) + paint, Percentile(total, 1.0) + paint);
    std::printf("  parts: the capture block (0 to %.1f, mean %.1f); the tracker: its analysis "
                "delay %.1f, then frames of %.1f until the new pitch holds the smoothing; the "
                "worker's pickup; the wait for the view's next frame (up to 34); the paint %.2f\n",
                block, block / 2, PitchTracker::AnalysisDelayMs(), PitchTracker::HopMs(), paint);
    window.ShowListening(false);
    return 0;
}

double ThreadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// The view alone, frame by frame in virtual time, on a canvas of the size the figures' window
// gives it: the same frames on every build and every load.
int Frames(int count) {
    platform::FakeClock clock{1000};
    platform::ScopedClock scopedClock{clock};
    SetTraceFolder(std::nullopt);
    const std::string text = LongScore();
    Score score;
    CompileScore(static_cast<int>(text.size()), score, text.c_str());
    const std::vector<TargetNote> targets = PlayAllTargets(score);
    // A voice on every note, 100 ms after the microphone opens, with a little vibrato.
    std::vector<float> voice(44100 / 10, 0.0f);
    double phase = 0.0;
    for (const TargetNote& t : targets) {
        for (int i = t.startMs * 441 / 10; i < t.endMs * 441 / 10; ++i) {
            const double ms = i / 44.1;
            const double key = t.key + 0.15 * std::sin(2 * M_PI * 5.0 * ms / 1000.0);
            phase += 2.0 * M_PI * 440.0 * std::pow(2.0, (key - 69) / 12.0) / 44100.0;
            voice.push_back(static_cast<float>(0.3 * std::sin(phase) + 0.1 * std::sin(2 * phase)));
        }
    }
    platform::FakeMicrophone microphone;
    microphone.Feed(voice);
    platform::ScopedMicrophone scopedMicrophone{microphone};
    ListeningSession session;
    if (!session.StartMicrophone("")) return 1;
    lirvane::PitchCanvas canvas(session, nullptr);
    canvas.resize(850, 237);
    QImage image(canvas.size(), QImage::Format_RGB32);
    PlayingStart start;
    start.score = &score;
    session.OnPlayingBegins(start);
    clock.Advance(100);
    session.OnPlaybackRuns(clock.NowMs(), 0);
    std::vector<double> paintMs;
    for (int frame = 0; frame < count; ++frame) {
        clock.Advance(34);
        microphone.Pump();
        session.Live().Drain();
        session.Update(clock.NowMs());
        const double t0 = ThreadCpuMs();
        canvas.render(&image);
        paintMs.push_back(ThreadCpuMs() - t0);
    }
    double sum = 0;
    for (double ms : paintMs) sum += ms;
    std::printf("%d frames (canvas %dx%d, %zu points of sung line): processor time per paint "
                "(this thread, ms) mean %.3f  p50 %.3f  p95 %.3f  max %.3f\n",
                count, canvas.width(), canvas.height(), session.Model().Line().size(),
                sum / count, Percentile(paintMs, 0.5), Percentile(paintMs, 0.95),
                Percentile(paintMs, 1.0));
    return 0;
}

// Passes every message on to the real synthesizer and records the timed ones.
class RecordingForward final : public platform::ForwardingMidiOut {
  public:
    explicit RecordingForward(platform::MidiOutService& real) : ForwardingMidiOut(real) {}
    // The time is taken before the message is passed on, so the synthesizer's own work is not part
    // of it. The lock is released before forwarding, so the singing thread calling Sent() never
    // waits for the synthesizer.
    platform::MidiResult ShortMessageAt(platform::MidiOutHandle h, uint32_t message,
                                        int32_t dueMs) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            sent_.push_back({platform::ClockMs(), message, true, dueMs});
        }
        return ForwardShortMessageAt(h, message, dueMs);
    }
    std::vector<platform::RecordedMidiMessage> Sent() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return sent_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<platform::RecordedMidiMessage> sent_;
};

// The sound's own note-on lateness with the built-in synthesizer (its output wherever SDL
// sends it): when each note's sound started, from the port's note-start log, against its due
// time, with listening off and on.
int Onsets() {
    platform::InstallRealSoundBackends();
    auto* synth = dynamic_cast<platform::BuiltinSynthMidiOut*>(&platform::MidiOut());
    if (!synth || synth->Soundfont().empty()) {
        std::fprintf(stderr, "no built-in synthesizer (no soundfont)\n");
        return 1;
    }
    RecordingForward port(*synth);
    platform::InstallMidiOut(&port);
    QuietPrompt prompt;
    platform::ScopedSoundPlayback scopedPrompt{prompt};
    platform::ScriptedDialogs dialogs;
    platform::ScopedDialogs scopedDialogs{dialogs};
    ThreadedSinger singer([&port] { return port.Sent(); }, 0, [](int, double) { return 0.0; });
    std::unique_ptr<platform::ScopedMicrophone> scopedSinger;
    if (!std::getenv("LV_NO_SINGER")) scopedSinger = std::make_unique<platform::ScopedMicrophone>(singer);
    int status = 0;
    {
        lirvane::LirvaneWindow window;
        window.InitDialog();
        window.show();
        window.Logic().SetAutoPlay(false);
        const std::string score = LongScore();
        window.Logic().CompileAndPlay(score.c_str());
        window.Logic().SetAutoPlay(true);
        Spin(500);
        std::vector<double> off, on, offTick, onTick;
        // The process's processor share while playing, the tracking thread's (with the echo
        // canceller: the built-in synthesizer's sound is taken out of the microphone) and the
        // singing thread's, per round.
        double cpuShare[2] = {0, 0}, workerShare = 0, singerShare = 0;
        for (int round = 0; round < 2; ++round) {
            for (const bool listening : {false, true}) {
                window.ShowListening(listening);
                Spin(300);
                const auto log = window.Logic().OutputNoteOnsets();
                const uint64_t from = log ? log->LastSequence() : 0;
                const size_t sentFrom = port.Sent().size();
                // The longest the event loop went without turning, while playing.
                double longest = 0;
                QElapsedTimer gap;
                gap.start();
                QTimer beat;
                QObject::connect(&beat, &QTimer::timeout, [&] {
                    longest = std::max(longest, gap.nsecsElapsed() / 1e6);
                    gap.restart();
                });
                beat.start(1);
                const double cpu0 = CpuSeconds(), wall0 = WallSeconds();
                const double worker0 = window.Session().Live().WorkerCpuSeconds();
                const double singer0 = singer.ThreadCpuSeconds();
                window.Logic().OnPlayAll();
                Spin(15000);
                window.Logic().OnPause();
                const double wall = WallSeconds() - wall0;
                cpuShare[listening ? 1 : 0] += (CpuSeconds() - cpu0) / wall / 2;
                if (listening) {
                    workerShare += (window.Session().Live().WorkerCpuSeconds() - worker0) / wall / 2;
                    singerShare += (singer.ThreadCpuSeconds() - singer0) / wall / 2;
                }
                beat.stop();
                std::printf("  (%s: longest event-loop gap %.1f ms)\n", listening ? "on" : "off", longest);
                Spin(300);
                std::vector<double>& into = listening ? on : off;
                if (log) {
                    for (const platform::NoteOnset& o : log->Since(from)) {
                        into.push_back(o.startUs / 1000.0 - o.dueMs);
                    }
                }
                const std::vector<platform::RecordedMidiMessage> sent = port.Sent();
                for (size_t i = sentFrom; i < sent.size(); ++i) {
                    (listening ? onTick : offTick).push_back(sent[i].timeMs - sent[i].dueMs);
                }
            }
        }
        window.ShowListening(false);
        if (off.empty() || on.empty()) status = 1;
        std::printf("sound's note-on lateness (start - due, ms; includes the fixed timed delay) "
                    "over %zu / %zu notes:\n", off.size(), on.size());
        std::printf("  listening off: p50 %.2f  p95 %.2f  max %.2f\n", Percentile(off, 0.5),
                    Percentile(off, 0.95), Percentile(off, 1.0));
        std::printf("  listening on:  p50 %.2f  p95 %.2f  max %.2f\n", Percentile(on, 0.5),
                    Percentile(on, 0.95), Percentile(on, 1.0));
        std::printf("process CPU while playing through the built-in synthesizer (share of one "
                    "core): off %.1f %%, on %.1f %% (difference %.1f %%); of it the tracking "
                    "thread with the echo canceller %.1f %%, the singing thread %.1f %%: the "
                    "listening path without the singer %.1f %%\n",
                    100 * cpuShare[0], 100 * cpuShare[1], 100 * (cpuShare[1] - cpuShare[0]),
                    100 * workerShare, 100 * singerShare,
                    100 * (cpuShare[1] - cpuShare[0] - singerShare));
        std::printf("the scheduler tick's lateness (sent - due, ms): off p95 %.1f max %.1f, on p95 "
                    "%.1f max %.1f\n", Percentile(offTick, 0.95), Percentile(offTick, 1.0),
                    Percentile(onTick, 0.95), Percentile(onTick, 1.0));
    }
    platform::InstallMidiOut(nullptr);
    platform::UninstallRealSoundBackends();
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || (std::strcmp(argv[1], "shots") == 0 && argc != 3)) {
        std::fprintf(stderr, "usage: %s shots OUTDIR | figures | onsets | frames [N]\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    platform::InstallChineseFontSubstitutions();
    if (std::strcmp(argv[1], "shots") == 0) return Shots(QString::fromLocal8Bit(argv[2]));
    if (std::strcmp(argv[1], "figures") == 0) return Figures();
    if (std::strcmp(argv[1], "onsets") == 0) return Onsets();
    if (std::strcmp(argv[1], "frames") == 0) return Frames(argc > 2 ? std::atoi(argv[2]) : 600);
    std::fprintf(stderr, "unknown mode %s\n", argv[1]);
    return 2;
}
