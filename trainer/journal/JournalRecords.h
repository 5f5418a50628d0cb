// SPDX-License-Identifier: GPL-3.0-or-later
// What the practice journal keeps of one judged playing, as plain values: the rows of its
// three tables; and of one voice range kept by the range test.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One note of a playing as the evaluation judged it; `key` is the key as played (after the
// practice's raise).
struct JournalNote {
    int idx = 0;
    int key = 0;
    int32_t startMs = 0;
    int32_t endMs = 0;
    bool sung = false;
    std::optional<double> cents;  // when sung
    std::optional<int> octave;    // when sung

    bool operator==(const JournalNote&) const = default;
};

// The modes as the journal names them.
inline constexpr const char* kJournalModes[] = {"practice", "teaching", "playall", "repeat"};

struct JournalPlaying {
    int64_t id = 0;          // given by the journal when stored
    std::string startedAt;   // ISO 8601 local time with its offset: 2026-12-16T20:15:03+08:00
    std::string scoreSha256;
    std::string scoreTitle;
    std::string mode;                 // practice, teaching, playall or repeat
    std::optional<int> phrase;        // practice and teaching: the phrase; else the whole score
    std::optional<int> level;         // practice: its step 0..23
    int raise = 0;
    std::optional<int> score;         // 0..100; none when unfinished
    bool finished = false;
    int delayMs = 0;
    std::string microphone;           // empty: the system's default
    std::vector<JournalNote> notes;

    bool operator==(const JournalPlaying&) const = default;
};

// A playing to store, with the text of its score (kept once per score).
struct JournalEntry {
    JournalPlaying playing;
    std::string scoreText;
};

// A voice range the range test kept (a doubtful one only once the learner confirmed it).
struct JournalRange {
    int64_t id = 0;          // given by the journal when stored
    std::string testedAt;    // as JournalPlaying::startedAt
    int low = 0;             // MIDI keys of the lowest and the highest pitch held
    int high = 0;
    bool doubtful = false;   // narrower than a minor third or wider than three octaves
    std::string microphone;  // empty: the system's default

    bool operator==(const JournalRange&) const = default;
};
