// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Practice made up with a known truth, for the progress window's tests, its screenshot and the
// journal's size benchmark: a learner practises a score of three phrases every day; each
// phrase's score rises day by day, and one note (the third of phrase 2) is sung 60 cents flat
// until the last days, so the strip shows where the points were lost.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "trainer/journal/JournalRecords.h"

struct PracticeDay {
    int day = 0;       // 0: the first
    int playings = 0;  // per phrase
};

inline constexpr const char* kGeneratedScore =
    "/* 送别 */do=F,s=90,1,5,1,3,1,5,2,1|1,6,1,1,1,5,2,1|1,5,1,1,1,2,1,3,2,2";
inline constexpr int kGeneratedPhraseKeys[3][4] = {
    {65 + 7, 65 + 4, 65 + 7, 65 + 12}, {65 + 9, 65 + 12, 65 + 7, 65 + 12}, {65 + 7, 65, 65 + 2, 65 + 4}};

// The cents a learner sings `note` of `phrase` on `day` of `days`, in playing `k`.
inline double GeneratedCents(int phrase, int note, int day, int days, int k) {
    const double wobble = 8.0 * std::sin(1.7 * k + 0.9 * note + phrase);
    if (phrase == 1 && note == 2 && day < days - 2) return -60.0 + wobble;
    return wobble + (day < days / 2 ? 15.0 : 0.0);
}

// `days` days of practice ending on `lastDay` (YYYY-MM-DD) with `perPhrase` playings of each
// phrase a day (a practice cycle's levels in turn), keyed as the trainer keys the score.
inline std::vector<JournalEntry> GeneratedPractice(const std::string& sha256, int days, int perPhrase,
                                                   int firstDayOfMonth = 10) {
    std::vector<JournalEntry> out;
    out.reserve(static_cast<size_t>(days * perPhrase * 3));
    int64_t serial = 0;
    for (int day = 0; day < days; ++day) {
        // Days past the month's end go on in the next ones (28 days each keeps dates valid).
        const int month = 12 + (firstDayOfMonth - 1 + day) / 28;
        const int dom = (firstDayOfMonth - 1 + day) % 28 + 1;
        const int year = 2026 + (month - 1) / 12;
        const int m = (month - 1) % 12 + 1;
        char date[24];
        std::snprintf(date, sizeof date, "%04d-%02d-%02d", year, m, dom);
        for (int phrase = 0; phrase < 3; ++phrase) {
            for (int k = 0; k < perPhrase; ++k, ++serial) {
                JournalEntry e;
                e.scoreText = kGeneratedScore;
                JournalPlaying& p = e.playing;
                const int second = static_cast<int>(serial % 86400);
                char at[40];
                std::snprintf(at, sizeof at, "%sT%02d:%02d:%02d+08:00", date, 8 + (second / 3600) % 14,
                              (second / 60) % 60, second % 60);
                p.startedAt = at;
                p.scoreSha256 = sha256;
                p.scoreTitle = "送别.txt";
                p.mode = "practice";
                p.phrase = phrase;
                p.level = k % 24;
                p.raise = (k % 24) / 2;
                p.finished = k % 24 != 23;
                p.delayMs = 140;
                p.microphone = "USB 麦克风";
                double inTune = 0.0;
                for (int i = 0; i < 4; ++i) {
                    JournalNote n;
                    n.idx = i;
                    n.key = kGeneratedPhraseKeys[phrase][i] + p.raise;
                    n.startMs = 667 * i;
                    n.endMs = 667 * (i + 1);
                    n.sung = (k + i + day) % 11 != 0;
                    if (n.sung) {
                        n.cents = GeneratedCents(phrase, i, day, days, k);
                        n.octave = 0;
                        if (std::fabs(*n.cents) <= 50.0) inTune += 1.0;
                    }
                    p.notes.push_back(n);
                    if (!p.finished && i == 1) break;  // stopped during the second note
                }
                if (p.finished) p.score = static_cast<int>(std::lround(25.0 * inTune));
                out.push_back(std::move(e));
            }
        }
    }
    return out;
}
