// SPDX-License-Identifier: GPL-3.0-or-later
// The practice journal's SQLite file: its schema and the steps that bring an older file up to
// it, storing playings, and reading them and their figures back. One object is one connection,
// used on one thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "trainer/journal/JournalRecords.h"

struct sqlite3;

// Why the journal could not be used.
enum class JournalFault {
    Missing,   // there is no journal file (reading only)
    Damaged,   // not a database, or a damaged one
    Newer,     // written by a newer program (its schema version is unknown here)
    Locked,    // another program holds it past the busy time-out
    ReadOnly,  // the file or its folder cannot be written
    Full,      // the disk is full
    Other,
};

class JournalError : public std::runtime_error {
  public:
    JournalError(JournalFault fault, const std::string& reason)
        : std::runtime_error{reason}, fault_{fault} {}
    JournalFault Fault() const { return fault_; }

  private:
    JournalFault fault_;
};

struct JournalScoreSummary {
    std::string sha256;
    std::string title;
    int playings = 0;
    std::string lastPlayed;   // started_at of its newest playing
    std::optional<int> best;  // best score of a finished playing
};

struct JournalScore {
    std::string sha256;
    std::string text;
    std::string title;
    std::string firstSeen;
};

// One day of one phrase (none: the whole score played through): finished playings' scores.
struct JournalDay {
    std::optional<int> phrase;
    std::string day;  // YYYY-MM-DD, local
    int playings = 0;
    int best = 0;
    double mean = 0.0;
};

// One note of a phrase over all its judged playings: how often it was sung within
// ±InTune cents and its median deviation.
struct JournalNoteFigure {
    int idx = 0;
    int key = 0;                        // as written (without the practice's raise)
    int playings = 0;                   // playings in which the note was judged
    int sung = 0;
    int inTune = 0;                     // sung within ±50 cents (any octave)
    std::optional<double> medianCents;  // of the playings in which it was sung
    double InTuneShare() const { return playings > 0 ? double(inTune) / playings : 0.0; }
};

class JournalDatabase final {
  public:
    // Version 1: the three tables. Version 2: indexes for reading a score's playings.
    // Version 3: the voice ranges kept.
    static constexpr int SchemaVersion = 3;
    static constexpr double InTuneCents = 50.0;
    enum class Access { ReadWrite, ReadOnly };

    // Opens the file (ReadWrite creates it and brings its schema up to date, in WAL mode).
    // Throws JournalError.
    JournalDatabase(const std::string& path, Access access, int busyTimeoutMs = 5000);
    ~JournalDatabase();
    JournalDatabase(const JournalDatabase&) = delete;
    JournalDatabase& operator=(const JournalDatabase&) = delete;

    const std::string& Path() const { return path_; }
    int UserVersion();
    // Reads the whole file once; throws Damaged when any page is not sound.
    void CheckWhole();

    // Stores the entries and the ranges in one transaction, giving each its id; all or nothing.
    void Store(std::vector<JournalEntry>& entries);
    void Store(std::vector<JournalEntry>& entries, std::vector<JournalRange>& ranges);
    // Empties the journal.
    void Clear();

    // Scores with playings, the most recently practised first.
    std::vector<JournalScoreSummary> Scores();
    std::optional<JournalScore> Score(const std::string& sha256);
    // Scores whose key starts with `what` or whose title is `what`.
    std::vector<JournalScoreSummary> FindScores(const std::string& what);
    // Playings with their notes, oldest first; of one score or all, from `sinceDay` on
    // (YYYY-MM-DD, local).
    std::vector<JournalPlaying> Playings(const std::optional<std::string>& sha256,
                                         const std::optional<std::string>& sinceDay);
    // The score's last `count` playings, newest first, without notes.
    std::vector<JournalPlaying> LastPlayings(const std::string& sha256, int count);
    int64_t PlayingCount();
    // The voice ranges kept, oldest first, from `sinceDay` on; none in a file older than
    // version 3 (read only: it has no table for them).
    std::vector<JournalRange> Ranges(const std::optional<std::string>& sinceDay = std::nullopt);

    // Figures of a score (JournalFigures.cpp).
    std::vector<JournalDay> Days(const std::string& sha256);
    // The phrases (none: the whole score) that have judged notes, in order.
    std::vector<std::optional<int>> Phrases(const std::string& sha256);
    std::vector<JournalNoteFigure> NoteFigures(const std::string& sha256,
                                               std::optional<int> phrase);

    // Runs SQL that returns nothing (tests, the migration steps).
    void Execute(const std::string& sql);
    // Throws the JournalError that the connection's last failure means.
    [[noreturn]] void Fail(int code, const std::string& what);
    sqlite3* Handle() { return db_; }

  private:
    void Open(const std::string& path, Access access, int busyTimeoutMs);
    void UseWal(int busyTimeoutMs);
    void Migrate();

    std::string path_;
    sqlite3* db_ = nullptr;
};

// Moves a damaged journal and its companion files (-wal, -shm) aside under
// "<path>.damaged-<stamp>" and returns that name; throws JournalError when it cannot.
std::string MoveJournalAside(const std::string& path, const std::string& stamp);

// $XDG_DATA_HOME/lirvane/journal.sqlite (default ~/.local/share/lirvane/journal.sqlite).
std::string DefaultJournalPath();

// A local time as the journal writes it (ISO 8601 with offset), and now as a file-name stamp.
std::string JournalTime(std::chrono::system_clock::time_point when);
inline std::string JournalNow() { return JournalTime(std::chrono::system_clock::now()); }
std::string JournalStamp();
