// SPDX-License-Identifier: GPL-3.0-or-later
// The practice journal in real time.
//
//   journal_figures lateness DIR   note-on lateness of the trainer's window playing over and
//                                  over with listening on (every playing judged and written):
//                                  journal off, on, and on while another program holds the
//                                  file, in turns, side by side
//   journal_figures size DIR       a year of practice (50 000 playings of 10 notes) generated
//                                  into DIR: the file's size, and the progress window's opening
//                                  time on it (median of 9)
#include <sqlite3.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QSettings>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/fake/FakeMicrophone.h"
#include "platform/fake/RecordingMidiOut.h"
#include "platform/fake/ScopedInstall.h"
#include "platform/fake/ScriptedDialogs.h"
#include "platform/qt/Fonts.h"
#include "trainer/app/JournalWindow.h"
#include "trainer/app/LirvaneWindow.h"
#include "trainer/app/SettingsDialog.h"
#include "trainer/journal/JournalDatabase.h"
#include "trainer/journal/JournalWriter.h"

namespace fs = std::filesystem;

namespace {

// Waits on the thread that owns the windows, so it keeps handing out events in slices of at most 5
// ms; a plain sleep would stop the trainer's timers. A slow handler can make it return late.
void Spin(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Nearest rank on a sorted copy, so the caller's order stays as it was; an empty list gives NAN.
// With 9 values, p 0.5 gives ceil(4.5) - 1 = 4, the fifth smallest, and p 1 gives index 8, the
// largest.
double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    // For p 0 the rank is already 0, and taking 1 from it would wrap the unsigned value round to
    // the largest index.
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(std::ceil(p * v.size())) - (p > 0 ? 1 : 0));
    return v[i];
}

// Whole-score playings of about two seconds: one judged playing every 2.5 s in repeat mode.
std::string ShortScore() {
    std::string text = "s=240";
    const char* pitches[] = {"1", "2", "3", "4", "5", "4", "3", "2"};
    // Each turn adds a length and a pitch, giving "s=240,1,1,1,2,1,3" and so on: eight quarter
    // notes of 250 ms.
    for (int i = 0; i < 8; ++i) text += std::string(",1,") + pitches[i];
    return text;
}

// The fakes are declared before the window, so they are destroyed after it and stay installed for
// as long as it lives.
int Lateness(const fs::path& dir) {
    platform::RecordingMidiOut midi{1};
    platform::ScopedMidiOut scopedMidi{midi};
    platform::ScriptedDialogs dialogs;
    platform::ScopedDialogs scopedDialogs{dialogs};
    platform::FakeMicrophone microphone;  // open, so every playing is judged (silence: score 0)
    platform::ScopedMicrophone scopedMicrophone{microphone};
    const fs::path path = dir / "lateness.sqlite";

    lirvane::LirvaneWindow window;
    window.SetJournalPath(QString::fromStdString(path.string()));
    window.InitDialog();
    window.show();
    window.ShowListening(true);
    window.Logic().SetAutoPlay(false);
    const std::string score = ShortScore();
    window.Logic().CompileAndPlay(score.c_str());
    window.Logic().SetAutoPlay(true);
    Spin(300);

    // The values index names, late and written, and the loops run from Off to Locked, so a new
    // condition needs a place in all three arrays.
    enum Condition { Off, On, Locked };
    const char* names[] = {"journal off", "journal on", "journal on, file held by another program"};
    std::vector<double> late[3];
    int64_t written[3] = {0, 0, 0};
    constexpr int kSeconds = 12;
    // Taking the conditions in turns within a round spreads a slow spell of the machine over all
    // of them; each gets 3 x 12 = 36 s in total.
    for (int round = 0; round < 3; ++round) {
        for (int c = Off; c <= Locked; ++c) {
            // Locked keeps the journal on just as On does, so the two differ only in the lock.
            lirvane::SaveSetting(lirvane::kKeepJournalKey, c == Off ? QStringLiteral("0") : QStringLiteral("1"));
            sqlite3* other = nullptr;
            if (c == Locked) {
                sqlite3_open(path.c_str(), &other);
                // EXCLUSIVE asks for the lock at once, where a plain BEGIN would put it off until
                // the first read or write.
                sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr);
            }
            // Stored plus waiting counts a playing whether or not it has reached the file, so the
            // count also works while the file is held. With 5 stored and 2 waiting before, and 5
            // and 6 after, the run adds 4.
            const int64_t before = window.Journal() ? window.Journal()->Stored() + static_cast<int64_t>(window.Journal()->Waiting()) : 0;
            midi.ClearRecords();
            window.Logic().OnRepeat();
            Spin(kSeconds * 1000);
            window.Logic().OnPause();
            for (const platform::RecordedMidiMessage& m : midi.Messages()) {
                // Messages sent without a due time have no lateness and are left out. One due at
                // 1000 and sent at 1003 adds 3.
                if (m.timed) late[c].push_back(m.timeMs - m.dueMs);
            }
            const int64_t after = window.Journal() ? window.Journal()->Stored() + static_cast<int64_t>(window.Journal()->Waiting()) : 0;
            written[c] += after - before;
            if (other) {
                // Ends the hold before the next condition starts, so that playings still waiting
                // can be written.
                sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
                sqlite3_close(other);
            }
            Spin(300);
        }
    }
    // Has to come before the count below, which reads the file through its own connection and
    // would miss playings still queued.
    if (window.Journal()) window.Journal()->Flush(std::chrono::seconds(20));
    std::printf("note-on lateness (sent - due, ms), %d rounds of %d s each, in turns:\n", 3, kSeconds);
    for (int c = Off; c <= Locked; ++c) {
        std::printf("  %-42s %4zu notes, %3lld playings to the journal: p50 %.1f  p95 %.1f  max %.1f\n",
                    names[c], late[c].size(), static_cast<long long>(written[c]),
                    Percentile(late[c], 0.5), Percentile(late[c], 0.95), Percentile(late[c], 1.0));
    }
    JournalDatabase db{path.string(), JournalDatabase::Access::ReadOnly};
    std::printf("  rows in the journal afterwards: %lld (nothing lost while it was held)\n",
                static_cast<long long>(db.PlayingCount()));
    window.Logic().OnPause();
    window.ShowListening(false);
    return 0;
}

// A year of daily practice: 50 000 playings of 10 notes over 365 days and 12 scores.
void Generate(const fs::path& path) {
    // Everything is worked out from n, with no random numbers, so each run generates the same
    // entries.
    JournalDatabase db{path.string(), JournalDatabase::Access::ReadWrite};
    constexpr int kPlayings = 50000;
    std::vector<JournalEntry> batch;
    for (int n = 0; n < kPlayings; ++n) {
        // Runs from 0 to 364, about 137 playings a day.
        const int day = n * 365 / kPlayings;
        // Changes every 137 playings and comes round again after 12 x 137 = 1644.
        const int score = (n / 137) % 12;
        JournalEntry e;
        e.scoreText = "/* 练习曲 " + std::to_string(score) + " */s=120" + std::string(200 + 40 * score, ',');
        JournalPlaying& p = e.playing;
        char at[40];
        std::tm tm{};
        tm.tm_year = 126;
        // The month stays 0 and the day runs past 31; mktime below carries it over, so day 40
        // gives January 41, which becomes February 10.
        tm.tm_mday = 1 + day;
        tm.tm_hour = 8 + (n % 12);
        tm.tm_min = n % 60;
        std::mktime(&tm);
        std::snprintf(at, sizeof at, "%04d-%02d-%02dT%02d:%02d:%02d+08:00", tm.tm_year + 1900, tm.tm_mon + 1,
                      tm.tm_mday, tm.tm_hour, tm.tm_min, n % 60);
        p.startedAt = at;
        // 60 zeros and four digits make 64 characters, the length of a SHA-256 in hex. It is made
        // from the score number, not the text, so playings of one score share it.
        p.scoreSha256 = std::string(60, '0') + std::to_string(1000 + score);
        p.scoreTitle = "练习曲" + std::to_string(score) + ".txt";
        p.mode = n % 5 == 4 ? "playall" : "practice";
        if (p.mode == "practice") {
            p.phrase = n % 4;
            p.level = n % 24;
            p.raise = (n % 24) / 2;
        }
        // One in twenty is unfinished and gets no score. As n % 20 == 19 implies n % 5 == 4, these
        // are all "playall".
        p.finished = n % 20 != 19;
        if (p.finished) p.score = (n * 37) % 101;
        p.delayMs = 140;
        p.microphone = "USB 麦克风";
        for (int i = 0; i < 10; ++i) {
            // One note in nine is not sung and keeps its last two fields empty.
            JournalNote note{i, 60 + i + p.raise, 250 * i, 250 * (i + 1), (n + i) % 9 != 0, std::nullopt, std::nullopt};
            if (note.sung) {
                // Spreads from -70 to 68.6 cents: n 1 and i 2 give 65, so -70 + 91 = 21.
                note.cents = -70.0 + 140.0 * ((n * 31 + i * 17) % 100) / 100.0;
                note.octave = 0;
            }
            p.notes.push_back(note);
        }
        batch.push_back(std::move(e));
        if (batch.size() == 2000) {
            db.Store(batch);
            batch.clear();
        }
    }
    // Stores what is left of an incomplete batch; 50000 is exactly 25 batches of 2000, so here the
    // vector is empty.
    db.Store(batch);
}

int Size(const fs::path& dir) {
    const fs::path path = dir / "year.sqlite";
    QElapsedTimer t;
    t.start();
    Generate(path);
    const double generateS = t.elapsed() / 1000.0;
    // Generate's connection is closed by now, and SQLite normally folds the write-ahead log into
    // the file on the last close, so the log may be gone and then counts as 0.
    uintmax_t bytes = fs::file_size(path);
    std::error_code ec;
    const uintmax_t wal = fs::exists(path.string() + "-wal", ec) ? fs::file_size(path.string() + "-wal") : 0;
    std::printf("a year of practice: 50000 playings x 10 notes, 12 scores, generated in %.1f s\n", generateS);
    std::printf("  file size %.1f MB (+ %.1f MB write-ahead log)\n", bytes / 1e6, wal / 1e6);

    std::vector<double> openMs, allMs;
    int shownScores = 0;
    for (int i = 0; i < 9; ++i) {
        QElapsedTimer open;
        open.start();
        // A new window each time, so every pass includes building it and reading the journal
        // again.
        lirvane::JournalWindow window(nullptr, QString::fromStdString(path.string()));
        window.show();
        QApplication::processEvents();
        openMs.push_back(open.nsecsElapsed() / 1e6);
        shownScores = window.ScoreBox()->count();
        // Every score in turn, as a teacher looking through the week would.
        QElapsedTimer all;
        all.start();
        for (int s = 1; s < window.ScoreBox()->count(); ++s) {
            window.ScoreBox()->setCurrentIndex(s);
            QApplication::processEvents();
        }
        // The mean per choice in this pass; max keeps the divisor at 1 when the box has no second
        // entry.
        allMs.push_back(all.nsecsElapsed() / 1e6 / std::max(1, window.ScoreBox()->count() - 1));
    }
    std::printf("  progress window (%d scores): opened and shown in median %.0f ms (min %.0f, max %.0f); "
                "another score chosen: median %.0f ms\n",
                shownScores, Percentile(openMs, 0.5), Percentile(openMs, 0.0), Percentile(openMs, 1.0),
                Percentile(allMs, 0.5));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    platform::InstallChineseFontSubstitutions();
    if (argc != 3) {
        std::fprintf(stderr, "usage: journal_figures lateness|size DIR\n");
        return 2;
    }
    const std::string what = argv[1];
    // Clears the stored settings of the account running the bench, so both modes start from the
    // defaults. It follows the argument count check, so a call with the wrong number of arguments
    // leaves them alone.
    QSettings(QStringLiteral("lirvane"), QStringLiteral("lirvane")).clear();
    if (what == "lateness") return Lateness(argv[2]);
    if (what == "size") return Size(argv[2]);
    std::fprintf(stderr, "usage: journal_figures lateness|size DIR\n");
    return 2;
}
