// SPDX-License-Identifier: GPL-3.0-or-later
#include "trainer/journal/JournalDatabase.h"

#include <sqlite3.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <thread>

#include "trainer/journal/JournalStatement.h"

namespace fs = std::filesystem;

namespace {

// Each step takes a file of the version before it to the next version; a file is brought up
// to date by the steps it lacks, each in its own transaction.
constexpr const char* kSteps[] = {
    // 0 -> 1: the tables.
    "CREATE TABLE scores(sha256 TEXT PRIMARY KEY, text TEXT, title TEXT, first_seen TEXT);"
    "CREATE TABLE playings(id INTEGER PRIMARY KEY, started_at TEXT, score_sha256 TEXT,"
    " score_title TEXT, mode TEXT, phrase INTEGER, level INTEGER, \"raise\" INTEGER, score INTEGER,"
    " finished INTEGER, delay_ms INTEGER, microphone TEXT);"
    "CREATE TABLE notes(playing_id INTEGER REFERENCES playings(id), idx INTEGER, key INTEGER,"
    " start_ms INTEGER, end_ms INTEGER, sung INTEGER, cents REAL, octave INTEGER);",
    // 1 -> 2: a score's playings and a playing's notes found without reading the whole file.
    "CREATE INDEX playings_by_score ON playings(score_sha256, started_at);"
    "CREATE INDEX notes_by_playing ON notes(playing_id, idx);",
    // 2 -> 3: each voice range the range test kept. A test stands alone (no score, no notes);
    // a few rows a year, read whole, so no index.
    "CREATE TABLE ranges(id INTEGER PRIMARY KEY, tested_at TEXT, low INTEGER, high INTEGER,"
    " doubtful INTEGER, microphone TEXT);",
};
// Step i upgrades a file from version i to i + 1, so the table's length has to equal the target
// version. Adding a step without raising SchemaVersion, or the reverse, stops the build here.
static_assert(std::size(kSteps) == JournalDatabase::SchemaVersion);

// Formats a moment on the local clock. The formatted text has to fit in 63 characters plus the
// terminator, so keep new formats short.
std::string LocalTime(const char* format, bool withOffset,
                      std::chrono::system_clock::time_point when = std::chrono::system_clock::now()) {
    const std::time_t now = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    // localtime_r fills the caller's own struct, where localtime would share one static buffer
    // between threads.
    localtime_r(&now, &local);
    char text[64];
    std::strftime(text, sizeof text, format, &local);
    std::string result = text;
    if (withOffset) {
        // %z gives +0800; ISO 8601's extended form wants +08:00.
        char offset[16];
        std::strftime(offset, sizeof offset, "%z", &local);
        const std::string z = offset;
        // Five characters such as "+0800" are split after the third, giving "+08" + ":" + "00".
        // Text of another length, such as an empty offset, is appended unchanged.
        result += z.size() == 5 ? z.substr(0, 3) + ":" + z.substr(3) : z;
    }
    return result;
}

// Reads columns by position, so the indexes here and the order in kPlayingColumns must change
// together. Phrase, level and score may be NULL and stay optional. The notes are left empty;
// Playings fills them with a second query.
JournalPlaying ReadPlaying(Statement& s) {
    JournalPlaying p;
    p.id = s.Int64(0);
    p.startedAt = s.Text(1);
    p.scoreSha256 = s.Text(2);
    p.scoreTitle = s.Text(3);
    p.mode = s.Text(4);
    p.phrase = s.OptionalInt(5);
    p.level = s.OptionalInt(6);
    p.raise = s.Int(7);
    p.score = s.OptionalInt(8);
    p.finished = s.Int(9) != 0;
    p.delayMs = s.Int(10);
    p.microphone = s.Text(11);
    return p;
}

// "raise" is quoted because RAISE is an SQLite keyword.
constexpr const char* kPlayingColumns =
    "id, started_at, score_sha256, score_title, mode, phrase, level, \"raise\", score, finished,"
    " delay_ms, microphone";

}  // namespace

// The date and time parts have a fixed width with the largest unit first, which is what lets the
// queries below sort these texts and compare their first ten characters as a day.
std::string JournalTime(std::chrono::system_clock::time_point when) {
    return LocalTime("%Y-%m-%dT%H:%M:%S", true, when);
}
std::string DefaultJournalPath() {
    // Only an absolute XDG_DATA_HOME counts. An unset, empty or relative value falls through to
    // HOME, since data[0] of an empty string is the terminator and not '/'.
    const char* data = std::getenv("XDG_DATA_HOME");
    fs::path folder;
    if (data && data[0] == '/') {
        folder = data;
    } else {
        const char* home = std::getenv("HOME");
        // With HOME unset or empty the path becomes relative to the working directory.
        folder = fs::path{home && home[0] ? home : "."} / ".local" / "share";
    }
    // Only the name is built here; no folder is created, and SQLite does not create missing
    // folders when it opens a file.
    return (folder / "lirvane" / "journal.sqlite").string();
}

// Gives text such as 20250131-094502, with no colon or offset, so that it can be part of a file
// name.
std::string JournalStamp() { return LocalTime("%Y%m%d-%H%M%S", false); }

JournalDatabase::JournalDatabase(const std::string& path, Access access, int busyTimeoutMs)
    : path_{path} {
    if (access == Access::ReadOnly) {
        // Without this check SQLite would answer SQLITE_CANTOPEN, which Fail reports as ReadOnly,
        // and a reader could not tell an absent journal from an unreadable one. The error_code
        // form of exists does not throw.
        std::error_code ec;
        if (!fs::exists(path, ec)) throw JournalError{JournalFault::Missing, "no such file"};
    }
    try {
        Open(path, access, busyTimeoutMs);
    } catch (...) {
        // No destructor runs for a constructor that throws.
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw;
    }
}

void JournalDatabase::Open(const std::string& path, Access access, int busyTimeoutMs) {
    const int flags = access == Access::ReadOnly ? SQLITE_OPEN_READONLY
                                                 : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    // NOMUTEX turns off the connection's own locking, which is why one object must not be used
    // from two threads at the same time.
    const int rc = sqlite3_open_v2(path.c_str(), &db_, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) Fail(rc, {});
    // Extended codes keep the detail of an error in the higher bits; Fail masks them off again to
    // choose the fault.
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, busyTimeoutMs);
    // Reading the version reads the file's header: a file that is not a database fails here.
    const int version = UserVersion();
    // This comes before UseWal and Migrate, so a file from a newer program is refused before
    // anything is written to it.
    if (version > SchemaVersion) {
        throw JournalError{JournalFault::Newer,
                           "schema version " + std::to_string(version) + ", this program knows " +
                               std::to_string(SchemaVersion)};
    }
    if (access == Access::ReadWrite) {
        // WAL: readers (the progress window, a second trainer) never wait for the writer, and a
        // killed process leaves every committed transaction in place.
        UseWal(busyTimeoutMs);
        // With WAL, NORMAL syncs at checkpoints and not at each commit: a power cut may lose the
        // latest commits but does not damage the file. This setting and foreign_keys belong to the
        // connection, not the file, so they are set at every opening.
        Execute("PRAGMA synchronous=NORMAL");
        Execute("PRAGMA foreign_keys=ON");
        Migrate();
    } else if (version == 0) {
        // Older versions read as they are (they lack only indexes and the ranges, which then
        // read as none); a file without the tables is some other database.
        throw JournalError{JournalFault::Damaged, "not a practice journal"};
    }
}

JournalDatabase::~JournalDatabase() { sqlite3_close_v2(db_); }

// Returns once the file is in WAL mode or the change has been accepted. With a time-out of 0 there
// is one attempt, and a lock is then reported straight away.
void JournalDatabase::UseWal(int busyTimeoutMs) {
    // WAL is kept in the file, so it is set once. Setting it takes the file's exclusive lock
    // without waiting through the busy handler: a second trainer opening a new journal at that
    // moment is told "locked" at once, so it tries again within the busy time-out.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(busyTimeoutMs);
    for (;;) {
        {
            // Asked again on each pass, because the other trainer may have switched the file while
            // this one slept. The inner block ends the query before the mode is changed.
            Statement mode{*this, "PRAGMA journal_mode"};
            if (mode.Step() && mode.Text(0) == "wal") return;
        }
        try {
            Execute("PRAGMA journal_mode=WAL");
            return;
        } catch (const JournalError& e) {
            // Waiting helps only against a lock, so other faults leave at once. The bare throw
            // passes on the original error with its fault.
            if (e.Fault() != JournalFault::Locked || std::chrono::steady_clock::now() >= deadline) {
                throw;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Turns an SQLite code into a JournalFault and throws it. Call it right after the failing call,
// since the message and the system errno are those the connection holds now.
void JournalDatabase::Fail(int code, const std::string& what) {
    // The low byte is the primary code: the extended code 517 (SQLITE_BUSY_SNAPSHOT) gives 5,
    // SQLITE_BUSY, and so counts as Locked.
    const int primary = code & 0xFF;
    const int sysErrno = db_ ? sqlite3_system_errno(db_) : 0;
    std::string reason = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
    // "not an error" is SQLite's message for success, so the connection has recorded no failure
    // and the text comes from the code itself.
    if (reason.empty() || reason == "not an error") reason = sqlite3_errstr(code);
    JournalFault fault = JournalFault::Other;
    switch (primary) {
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            fault = JournalFault::Damaged;
            break;
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            fault = JournalFault::Locked;
            break;
        case SQLITE_READONLY:
        case SQLITE_CANTOPEN:
        case SQLITE_PERM:
        case SQLITE_AUTH:
            fault = JournalFault::ReadOnly;
            break;
        case SQLITE_FULL:
            fault = JournalFault::Full;
            break;
        case SQLITE_IOERR:
            // An I/O error alone does not say what went wrong; the system errno separates a full
            // disk and a refused write from other failures.
            fault = sysErrno == ENOSPC ? JournalFault::Full
                    : sysErrno == EROFS || sysErrno == EACCES || sysErrno == EPERM
                        ? JournalFault::ReadOnly
                        : JournalFault::Other;
            break;
        default:
            break;
    }
    // Catches a full disk that came back under a code the switch does not list.
    if (fault == JournalFault::Other && sysErrno == ENOSPC) fault = JournalFault::Full;
    throw JournalError{fault, what.empty() ? reason : reason + " (" + what + ")"};
}

void JournalDatabase::Execute(const std::string& sql) {
    char* message = nullptr;
    const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
    // The message is dropped because Fail reads the same text from the connection. It has to be
    // released with sqlite3_free, which accepts null.
    sqlite3_free(message);
    if (rc != SQLITE_OK) Fail(sqlite3_extended_errcode(db_), {});
}

// The number lives in the database header and is 0 in a new file, which makes Migrate start from
// the first step.
int JournalDatabase::UserVersion() {
    Statement s{*this, "PRAGMA user_version"};
    return s.Step() ? s.Int(0) : 0;
}

// quick_check returns the single row "ok" or a row for each problem found; the first problem
// becomes the reason of the exception.
void JournalDatabase::CheckWhole() {
    Statement s{*this, "PRAGMA quick_check"};
    while (s.Step()) {
        const std::string line = s.Text(0);
        if (line != "ok") throw JournalError{JournalFault::Damaged, line};
    }
}

// A file at version 1 runs kSteps[1] and then kSteps[2]. If a step fails, those before it stay
// committed and the next opening continues from there.
void JournalDatabase::Migrate() {
    for (int version = UserVersion(); version < SchemaVersion; ++version) {
        // IMMEDIATE takes the write lock at the start, so the version read below cannot change
        // before the commit.
        Execute("BEGIN IMMEDIATE");
        try {
            // Another trainer may have taken the same step meanwhile.
            if (UserVersion() == version) {
                Execute(kSteps[version]);
                // The version number is part of the same transaction as the tables, so a rollback
                // undoes both and the file never claims a step it lacks.
                Execute("PRAGMA user_version=" + std::to_string(version + 1));
            }
            Execute("COMMIT");
        } catch (...) {
            // Called directly and not through Execute, so that a failing rollback cannot throw and
            // hide the first error.
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }
}

void JournalDatabase::Store(std::vector<JournalEntry>& entries) {
    std::vector<JournalRange> none;
    Store(entries, none);
}

void JournalDatabase::Store(std::vector<JournalEntry>& entries, std::vector<JournalRange>& ranges) {
    // Nothing to store means no transaction, and so no wait for the write lock.
    if (entries.empty() && ranges.empty()) return;
    // Taking the write lock now lets the busy time-out do its waiting before the first insert and
    // not halfway through.
    Execute("BEGIN IMMEDIATE");
    try {
        // A score's text is stored once per hash. For a hash already present IGNORE skips the
        // insert, so the first text, title and first_seen stay.
        Statement score{*this,
                        "INSERT OR IGNORE INTO scores(sha256, text, title, first_seen)"
                        " VALUES(?, ?, ?, ?)"};
        Statement playing{*this,
                          "INSERT INTO playings(started_at, score_sha256, score_title, mode, phrase,"
                          " level, \"raise\", score, finished, delay_ms, microphone)"
                          " VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"};
        Statement note{*this,
                       "INSERT INTO notes(playing_id, idx, key, start_ms, end_ms, sung, cents,"
                       " octave) VALUES(?, ?, ?, ?, ?, ?, ?, ?)"};
        for (JournalEntry& e : entries) {
            JournalPlaying& p = e.playing;
            // The statements are prepared once and run for many rows; each needs a Reset before
            // new values are bound.
            score.Reset();
            score.Bind(1, p.scoreSha256).Bind(2, e.scoreText).Bind(3, p.scoreTitle).Bind(4, p.startedAt);
            score.Run();
            playing.Reset();
            playing.Bind(1, p.startedAt).Bind(2, p.scoreSha256).Bind(3, p.scoreTitle).Bind(4, p.mode);
            playing.Bind(5, p.phrase).Bind(6, p.level).Bind(7, p.raise).Bind(8, p.score);
            playing.Bind(9, p.finished ? 1 : 0).Bind(10, p.delayMs).Bind(11, p.microphone);
            playing.Run();
            // Read before the notes go in, because their inserts change the last row id. The notes
            // need this id as their playing_id, which the foreign key checks.
            p.id = sqlite3_last_insert_rowid(db_);
            for (const JournalNote& n : p.notes) {
                note.Reset();
                note.Bind(1, p.id).Bind(2, n.idx).Bind(3, n.key).Bind(4, n.startMs).Bind(5, n.endMs);
                note.Bind(6, n.sung ? 1 : 0).Bind(7, n.cents).Bind(8, n.octave);
                note.Run();
            }
        }
        if (!ranges.empty()) {
            Statement range{*this,
                            "INSERT INTO ranges(tested_at, low, high, doubtful, microphone)"
                            " VALUES(?, ?, ?, ?, ?)"};
            for (JournalRange& r : ranges) {
                range.Reset();
                range.Bind(1, r.testedAt).Bind(2, r.low).Bind(3, r.high).Bind(4, r.doubtful ? 1 : 0);
                range.Bind(5, r.microphone);
                range.Run();
                r.id = sqlite3_last_insert_rowid(db_);
            }
        }
        Execute("COMMIT");
    } catch (...) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        // Some entries already carry ids of rows that the rollback has removed. Setting them all
        // back to 0 keeps a caller from using an id that points at nothing.
        for (JournalEntry& e : entries) e.playing.id = 0;
        for (JournalRange& r : ranges) r.id = 0;
        throw;
    }
}

// The rows go in one transaction. The two statements after it run once the deletion is committed,
// so an exception from them leaves an already empty journal.
void JournalDatabase::Clear() {
    Execute("BEGIN IMMEDIATE");
    try {
        // Notes refer to playings, so they go first; with foreign keys on, deleting a playing that
        // still has notes would fail.
        Execute("DELETE FROM notes; DELETE FROM playings; DELETE FROM scores; DELETE FROM ranges;");
        Execute("COMMIT");
    } catch (...) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    // Give the space back: what was cleared should not stay readable in the file.
    Execute("PRAGMA wal_checkpoint(TRUNCATE)");
    // VACUUM rewrites the file without its free pages. SQLite refuses it inside a transaction, so
    // it has to stay after the COMMIT.
    Execute("VACUUM");
}

std::vector<JournalScoreSummary> JournalDatabase::Scores() { return FindScores(""); }

// Groups the playings by hash, one summary per score. The left join keeps playings without a
// scores row, whose title then comes from the playings. The CASE gives NULL for unfinished
// playings and max skips NULL: an unfinished 80 with finished 62 and 70 gives a best of 70, and no
// finished playing gives none.
std::vector<JournalScoreSummary> JournalDatabase::FindScores(const std::string& what) {
    std::string sql =
        "SELECT p.score_sha256, coalesce(s.title, max(p.score_title)), count(*),"
        " max(p.started_at), max(CASE WHEN p.finished THEN p.score END)"
        " FROM playings p LEFT JOIN scores s ON s.sha256 = p.score_sha256";
    if (!what.empty()) {
        // The prefix is compared with substr and not LIKE, so % and _ in the input are plain
        // characters. "3A9" is lowered to "3a9" and matched against the first three characters of
        // the hash; titles must match exactly, case included.
        sql += " WHERE substr(p.score_sha256, 1, length(?1)) = lower(?1) OR s.title = ?1"
               " OR p.score_title = ?1";
    }
    sql += " GROUP BY p.score_sha256 ORDER BY max(p.started_at) DESC";
    Statement s{*this, sql};
    // Bound only when the WHERE clause was added; otherwise the SQL has no parameter. One bind
    // serves every ?1.
    if (!what.empty()) s.Bind(1, what);
    std::vector<JournalScoreSummary> out;
    while (s.Step()) {
        JournalScoreSummary sum;
        sum.sha256 = s.Text(0);
        sum.title = s.Text(1);
        sum.playings = s.Int(2);
        sum.lastPlayed = s.Text(3);
        sum.best = s.OptionalInt(4);
        out.push_back(std::move(sum));
    }
    return out;
}

std::optional<JournalScore> JournalDatabase::Score(const std::string& sha256) {
    Statement s{*this, "SELECT sha256, text, title, first_seen FROM scores WHERE sha256 = ?"};
    s.Bind(1, sha256);
    if (!s.Step()) return std::nullopt;
    return JournalScore{s.Text(0), s.Text(1), s.Text(2), s.Text(3)};
}

std::vector<JournalPlaying> JournalDatabase::Playings(const std::optional<std::string>& sha256,
                                                      const std::optional<std::string>& sinceDay) {
    // "WHERE 1" is true for each row, so either condition can be appended with AND, or neither.
    std::string where = " WHERE 1";
    if (sha256) where += " AND score_sha256 = ?1";
    // Numbered parameters keep the day at ?2 even when no hash is given and ?1 does not occur. The
    // first ten characters are the local date, and the given day itself is included.
    if (sinceDay) where += " AND substr(started_at, 1, 10) >= ?2";
    Statement s{*this, std::string{"SELECT "} + kPlayingColumns + " FROM playings" + where +
                           " ORDER BY started_at, id"};
    if (sha256) s.Bind(1, *sha256);
    if (sinceDay) s.Bind(2, *sinceDay);
    std::vector<JournalPlaying> out;
    while (s.Step()) out.push_back(ReadPlaying(s));
    // One prepared query is run again for each playing; the index on (playing_id, idx) finds its
    // rows already in order.
    Statement n{*this,
                "SELECT idx, key, start_ms, end_ms, sung, cents, octave FROM notes"
                " WHERE playing_id = ? ORDER BY idx"};
    for (JournalPlaying& p : out) {
        n.Reset();
        n.Bind(1, p.id);
        while (n.Step()) {
            JournalNote note;
            note.idx = n.Int(0);
            note.key = n.Int(1);
            note.startMs = n.Int(2);
            note.endMs = n.Int(3);
            note.sung = n.Int(4) != 0;
            // Cents and octave may be NULL and stay empty then, so a missing value is not mistaken
            // for a deviation of 0.
            note.cents = n.OptionalDouble(5);
            note.octave = n.OptionalInt(6);
            p.notes.push_back(note);
        }
    }
    return out;
}

// The id breaks ties between equal start times, so the later insert comes first. SQLite takes a
// negative LIMIT as no limit.
std::vector<JournalPlaying> JournalDatabase::LastPlayings(const std::string& sha256, int count) {
    Statement s{*this, std::string{"SELECT "} + kPlayingColumns +
                           " FROM playings WHERE score_sha256 = ? ORDER BY started_at DESC, id DESC"
                           " LIMIT ?"};
    s.Bind(1, sha256).Bind(2, count);
    std::vector<JournalPlaying> out;
    while (s.Step()) out.push_back(ReadPlaying(s));
    return out;
}

int64_t JournalDatabase::PlayingCount() {
    Statement s{*this, "SELECT count(*) FROM playings"};
    return s.Step() ? s.Int64(0) : 0;
}

std::vector<JournalRange> JournalDatabase::Ranges(const std::optional<std::string>& sinceDay) {
    std::vector<JournalRange> out;
    // A read-only connection does not migrate, so a file at version 1 or 2 gets this far;
    // preparing the query would fail there for want of the table.
    if (UserVersion() < 3) return out;
    Statement s{*this, std::string{"SELECT id, tested_at, low, high, doubtful, microphone FROM ranges"} +
                           (sinceDay ? " WHERE substr(tested_at, 1, 10) >= ?1" : "") +
                           " ORDER BY tested_at, id"};
    if (sinceDay) s.Bind(1, *sinceDay);
    while (s.Step()) {
        JournalRange r;
        r.id = s.Int64(0);
        r.testedAt = s.Text(1);
        r.low = s.Int(2);
        r.high = s.Int(3);
        r.doubtful = s.Int(4) != 0;
        r.microphone = s.Text(5);
        out.push_back(std::move(r));
    }
    return out;
}

// Close all connections to the journal before calling this, since SQLite does not expect a
// database to be renamed while in use.
std::string MoveJournalAside(const std::string& path, const std::string& stamp) {
    std::string aside = path + ".damaged-" + stamp;
    std::error_code ec;
    // Never over an earlier one moved aside in the same second.
    for (int n = 2; fs::exists(aside, ec); ++n) aside = path + ".damaged-" + stamp + "-" + std::to_string(n);
    // The main file moves first: if that fails, the companions are still beside it and nothing has
    // changed. Whatever the cause, the fault is ReadOnly, with the system's message as the reason.
    fs::rename(path, aside, ec);
    if (ec) throw JournalError{JournalFault::ReadOnly, ec.message()};
    // Its write-ahead log belongs to it: left in place, a new file would take it for its own.
    for (const char* companion : {"-wal", "-shm"}) {
        // SQLite finds a log by the database's name plus the suffix, so the suffix goes after the
        // whole new name; the moved journal can then still be opened with its log.
        if (fs::exists(path + companion, ec)) fs::rename(path + companion, aside + companion, ec);
    }
    return aside;
}
