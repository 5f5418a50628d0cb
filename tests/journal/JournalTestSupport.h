// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Playings made up for the journal's tests: known values, notes with and without a pitch.
#include <string>

#include "trainer/journal/JournalRecords.h"

// Builds journal entries and range tests whose fields follow from the arguments alone, so a test
// can work out the expected output by hand and gets the same data on each run. MadeUpEntry(1), for
// example, starts on 2026-12-02 at 19:01, practises phrase 1 with raise 0, scores 37 and has four
// notes from key 60 up, the last one not sung.
inline JournalEntry MadeUpEntry(int n, const std::string& scoreText = "1,1,1,2,1,3|1,5,1,6",
                                const std::string& title = "练习一.txt") {
    JournalEntry e;
    e.scoreText = scoreText;
    JournalPlaying& p = e.playing;
    p.startedAt = "2026-12-" + std::string{n % 28 < 9 ? "0" : ""} + std::to_string(n % 28 + 1) +
                  "T19:0" + std::to_string(n % 10) + ":00+08:00";
    p.scoreSha256 = std::string(64, 'a' + static_cast<char>(scoreText.size() % 6));
    p.scoreTitle = title;
    p.mode = n % 3 == 0 ? "playall" : "practice";
    if (p.mode == "practice") {
        p.phrase = n % 2;
        p.level = n % 24;
        p.raise = (n % 24) / 2;
    }
    p.finished = n % 7 != 6;
    if (p.finished) p.score = (n * 37) % 101;
    p.delayMs = 120 + n % 5;
    p.microphone = n % 2 ? "USB 麦克风, \"前\"" : "";
    for (int i = 0; i < 3 + n % 3; ++i) {
        JournalNote note;
        note.idx = i;
        note.key = 60 + i + p.raise;
        note.startMs = 250 * i;
        note.endMs = 250 * (i + 1);
        note.sung = (n + i) % 4 != 0;
        if (note.sung) {
            // Runs from about -79.7 to 80.8. The added third has no exact decimal form, so an
            // export that rounds it shows.
            note.cents = -80.0 + 13.37 * ((n * 7 + i) % 13) + 1.0 / 3.0;
            note.octave = (n + i) % 5 == 0 ? -1 : 0;
        }
        p.notes.push_back(note);
    }
    return e;
}

// A range test kept: keys around a baritone's, every fifth one doubtful.
inline JournalRange MadeUpRange(int n) {
    JournalRange r;
    r.testedAt = "2026-12-" + std::string{n % 28 < 9 ? "0" : ""} + std::to_string(n % 28 + 1) +
                 "T20:1" + std::to_string(n % 10) + ":00+08:00";
    r.low = 40 + n % 7;
    // A doubtful range spans 2 keys, a clear one 20: n = 9 gives 42 to 44, doubtful.
    r.high = r.low + (n % 5 == 4 ? 2 : 20);
    r.doubtful = n % 5 == 4;
    r.microphone = n % 2 ? "USB 麦克风, \"前\"" : "";
    return r;
}
