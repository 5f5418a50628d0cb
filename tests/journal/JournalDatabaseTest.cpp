// SPDX-License-Identifier: GPL-3.0-or-later
// The journal file: its schema and the steps from older files, storing and reading back, the
// figures of a score, and the export that a teacher's spreadsheet reads.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "JournalTestSupport.h"
#include "tests/hardening/FileFaults.h"
#include "trainer/journal/JournalDatabase.h"
#include "trainer/journal/JournalExport.h"

namespace fs = std::filesystem;

namespace {

// Stores made-up entries 0 to count-1 in a single Store call and returns their playings for
// comparison with what is read back. The playings are copied only after Store, because Store
// writes the new ids into the entries it is given.
std::vector<JournalPlaying> StoreMadeUp(JournalDatabase& db, int count) {
    std::vector<JournalEntry> entries;
    for (int n = 0; n < count; ++n) entries.push_back(MadeUpEntry(n));
    db.Store(entries);
    std::vector<JournalPlaying> stored;
    for (const JournalEntry& e : entries) stored.push_back(e.playing);
    return stored;
}

// Runs one query over its own read-only SQLite connection, so a check does not rest on
// JournalDatabase's reading code. Columns are joined by "|" and each row ends in a newline: a row
// of 1 and NULL gives "1|NULL\n". A query that does not compile gives "", so expect some text, as
// the callers here do, or a failed query would pass.
std::string Sql(const fs::path& path, const std::string& query) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* s = nullptr;
    std::string out;
    if (sqlite3_prepare_v2(db, query.c_str(), -1, &s, nullptr) == SQLITE_OK) {
        while (sqlite3_step(s) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(s); ++c) {
                // SQLite returns a null pointer for an SQL NULL, and a std::string must not be
                // built from one.
                const unsigned char* t = sqlite3_column_text(s, c);
                out += (c ? "|" : "") + std::string{t ? reinterpret_cast<const char*>(t) : "NULL"};
            }
            out += "\n";
        }
    }
    // The statement has to be finalized before the connection is closed, or sqlite3_close refuses
    // with SQLITE_BUSY. Finalizing a null statement, after a failed prepare, does nothing.
    sqlite3_finalize(s);
    sqlite3_close(db);
    return out;
}

}  // namespace

TEST(JournalDatabase, ANewFileHasTheSchemaInWalMode) {
    hardening::ScratchFolder folder;
    const fs::path path = folder / "journal.sqlite";
    { JournalDatabase db{path, JournalDatabase::Access::ReadWrite}; }
    // The database object is already destroyed here, so these queries see what creating the file
    // left on disk.
    EXPECT_EQ(Sql(path, "PRAGMA user_version"), "3\n");
    // WAL mode is recorded in the file itself, which is why a second connection can see it.
    EXPECT_EQ(Sql(path, "PRAGMA journal_mode"), "wal\n");
    // The rows come in the order of the columns, so the expected text fixes their order as well as
    // their names.
    EXPECT_EQ(Sql(path, "SELECT name FROM pragma_table_info('playings')"),
              "id\nstarted_at\nscore_sha256\nscore_title\nmode\nphrase\nlevel\nraise\nscore\n"
              "finished\ndelay_ms\nmicrophone\n");
    EXPECT_EQ(Sql(path, "SELECT name FROM pragma_table_info('notes')"),
              "playing_id\nidx\nkey\nstart_ms\nend_ms\nsung\ncents\noctave\n");
    EXPECT_EQ(Sql(path, "SELECT name FROM pragma_table_info('scores')"),
              "sha256\ntext\ntitle\nfirst_seen\n");
    // TABLE is an SQL keyword, so the column of that name must be quoted.
    EXPECT_EQ(Sql(path, "SELECT \"table\" FROM pragma_foreign_key_list('notes')"), "playings\n");
    EXPECT_EQ(Sql(path, "SELECT name || ' ' || type FROM pragma_table_info('ranges')"),
              "id INTEGER\ntested_at TEXT\nlow INTEGER\nhigh INTEGER\ndoubtful INTEGER\nmicrophone TEXT\n");
}

// Each earlier version's file, with rows in it, is brought up to date without losing any.
TEST(JournalDatabase, OlderFilesAreBroughtUpToDateKeepingTheirRows) {
    for (int version = 0; version < JournalDatabase::SchemaVersion; ++version) {
        SCOPED_TRACE(version);
        hardening::ScratchFolder folder;
        const fs::path path = folder / "journal.sqlite";
        std::vector<JournalPlaying> stored;
        {
            JournalDatabase db{path, JournalDatabase::Access::ReadWrite};
            stored = StoreMadeUp(db, 5);
            // Back to what that version's program left: its later steps undone.
            if (version < 3) db.Execute("DROP TABLE ranges");
            // The steps undone add up: version 2 lacks only the ranges, version 1 lacks the
            // indexes too, and version 0 has no tables at all.
            if (version < 2) db.Execute("DROP INDEX playings_by_score; DROP INDEX notes_by_playing");
            if (version < 1) db.Execute("DROP TABLE notes; DROP TABLE playings; DROP TABLE scores");
            // The older number is stamped on the file, so the check of UserVersion below passes
            // only if opening the file again raised it.
            db.Execute("PRAGMA user_version=" + std::to_string(version));
        }
        JournalDatabase db{path, JournalDatabase::Access::ReadWrite};
        EXPECT_EQ(db.UserVersion(), JournalDatabase::SchemaVersion);
        // Indexes that SQLite makes by itself for keys have a NULL sql column. The condition
        // leaves them out and keeps those created by a statement.
        EXPECT_EQ(Sql(path, "SELECT name FROM sqlite_master WHERE type = 'index' AND sql NOT NULL"
                            " ORDER BY name"),
                  "notes_by_playing\nplayings_by_score\n");
        // For version 0 the tables were dropped with their rows, so the upgrade can only make
        // empty ones. From version 1 on all five playings must survive.
        EXPECT_EQ(db.PlayingCount(), version >= 1 ? 5 : 0);
        if (version >= 1) {
            EXPECT_EQ(db.Playings(std::nullopt, std::nullopt), stored);
        }
        // The new table takes ranges beside the old rows.
        EXPECT_TRUE(db.Ranges().empty());
        std::vector<JournalEntry> none;
        std::vector<JournalRange> ranges{MadeUpRange(1)};
        // With no entries passed only the range is stored, so the number of playings must stay as
        // it was.
        db.Store(none, ranges);
        EXPECT_EQ(db.Ranges(), ranges);
        EXPECT_EQ(db.PlayingCount(), version >= 1 ? 5 : 0);
    }
}

// Read only, a file of the version before the ranges reads as it is: its playings, no ranges.
TEST(JournalDatabase, AVersionTwoFileReadsWithoutRanges) {
    hardening::ScratchFolder folder;
    const fs::path path = folder / "journal.sqlite";
    std::vector<JournalPlaying> stored;
    {
        JournalDatabase db{path, JournalDatabase::Access::ReadWrite};
        stored = StoreMadeUp(db, 3);
        // The indexes stay, since they already belong to version 2.
        db.Execute("DROP TABLE ranges; PRAGMA user_version=2");
    }
    JournalDatabase db{path, JournalDatabase::Access::ReadOnly};
    EXPECT_EQ(db.Playings(std::nullopt, std::nullopt), stored);
    // The file has no ranges table, so Ranges must answer with an empty list instead of failing.
    EXPECT_TRUE(db.Ranges().empty());
    EXPECT_EQ(db.UserVersion(), 2) << "never changed by reading";
}

// Ranges and playings go in one transaction; ranges read back oldest first, by day, and go
// when the journal is emptied.
TEST(JournalDatabase, RangesReadBackAsStoredAndAreCleared) {
    hardening::ScratchFolder folder;
    JournalDatabase db{folder / "journal.sqlite", JournalDatabase::Access::ReadWrite};
    std::vector<JournalEntry> entries{MadeUpEntry(0)};
    std::vector<JournalRange> ranges;
    // The numbers are out of order on purpose: reading back in the order of storing would fail the
    // comparison with the sorted list.
    for (int n : {12, 3, 9, 4}) ranges.push_back(MadeUpRange(n));
    db.Store(entries, ranges);
    // Store writes the new ids into the caller's own entries and ranges; 0 marks one not stored
    // yet.
    EXPECT_NE(entries[0].playing.id, 0);
    for (const JournalRange& r : ranges) EXPECT_NE(r.id, 0);
    std::vector<JournalRange> sorted = ranges;
    // The times are compared as text, which gives time order as long as they share one layout and
    // one UTC offset.
    std::sort(sorted.begin(), sorted.end(),
              [](const auto& a, const auto& b) { return a.testedAt < b.testedAt; });
    EXPECT_EQ(db.Ranges(), sorted);
    // Of the four only number 12, stored first, falls on or after this day. Number 9 is dated
    // 2026-12-10, just before it.
    EXPECT_EQ(db.Ranges(std::string{"2026-12-11"}), (std::vector<JournalRange>{ranges[0]}));
    EXPECT_TRUE(sorted[1].doubtful);
    EXPECT_EQ(sorted[1].high - sorted[1].low, 2);
    db.Clear();
    EXPECT_TRUE(db.Ranges().empty());
    EXPECT_EQ(Sql(folder / "journal.sqlite", "SELECT count(*) FROM ranges"), "0\n");
}

TEST(JournalDatabase, PlayingsReadBackAsStored) {
    hardening::ScratchFolder folder;
    JournalDatabase db{folder / "journal.sqlite", JournalDatabase::Access::ReadWrite};
    const std::vector<JournalPlaying> stored = StoreMadeUp(db, 12);
    EXPECT_EQ(db.Playings(std::nullopt, std::nullopt).size(), 12u);
    // All twelve playings are of one score, so filtering by its key must keep every one of them.
    const std::vector<JournalPlaying> back = db.Playings(stored[0].scoreSha256, std::nullopt);
    std::vector<JournalPlaying> sorted = stored;
    // Playings come back by start time; the stable sort keeps those with equal times in the order
    // they were stored.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
        return a.startedAt < b.startedAt;
    });
    EXPECT_EQ(back, sorted);
    // Days from the 10th on (local dates).
    for (const JournalPlaying& p : db.Playings(std::nullopt, std::string{"2026-12-10"})) {
        // The first ten characters are YYYY-MM-DD, so comparing them as text compares the dates.
        EXPECT_GE(p.startedAt.substr(0, 10), "2026-12-10");
    }
    // The loop above would also pass on an empty result, so the count is checked as well.
    EXPECT_EQ(db.Playings(std::nullopt, std::string{"2026-12-10"}).size(), 3u);
    // The score's text is kept once.
    const std::optional<JournalScore> score = db.Score(stored[0].scoreSha256);
    ASSERT_TRUE(score.has_value());
    EXPECT_EQ(score->text, "1,1,1,2,1,3|1,5,1,6");
    EXPECT_EQ(score->title, "练习一.txt");
    // Twelve playings share one row in scores.
    EXPECT_EQ(Sql(folder / "journal.sqlite", "SELECT count(*) FROM scores"), "1\n");
}

TEST(JournalDatabase, ScoresAreListedNewestFirstAndFoundByKeyOrTitle) {
    hardening::ScratchFolder folder;
    JournalDatabase db{folder / "journal.sqlite", JournalDatabase::Access::ReadWrite};
    // The score 乙 is stored before the last playing of 甲 but was played later, so the list must go
    // by start time and not by the order of storing.
    std::vector<JournalEntry> entries{MadeUpEntry(1, "1,1", "甲"), MadeUpEntry(5, "1,1,1,2", "乙"),
                                      MadeUpEntry(3, "1,1", "甲")};
    entries[0].playing.score = 40;
    entries[2].playing.score = 90;
    entries[2].playing.finished = true;
    db.Store(entries);
    const std::vector<JournalScoreSummary> scores = db.Scores();
    ASSERT_EQ(scores.size(), 2u);
    EXPECT_EQ(scores[0].title, "乙");
    EXPECT_EQ(scores[1].title, "甲");
    EXPECT_EQ(scores[1].playings, 2);
    EXPECT_EQ(scores[1].best, 90);
    EXPECT_EQ(scores[1].lastPlayed, entries[2].playing.startedAt);
    EXPECT_EQ(db.FindScores("乙").size(), 1u);
    // The first eight characters of the key are enough to find a score.
    EXPECT_EQ(db.FindScores(scores[1].sha256.substr(0, 8)).at(0).title, "甲");
    EXPECT_TRUE(db.FindScores("丙").empty());
}

// Per phrase and day the best and mean of finished playings; per note the share sung within
// 50 cents and the median deviation of the playings in which it was sung.
TEST(JournalDatabase, FiguresOfAPhrase) {
    hardening::ScratchFolder folder;
    JournalDatabase db{folder / "journal.sqlite", JournalDatabase::Access::ReadWrite};
    // Makes a playing of phrase 1 with one note per element of `cents`; an empty element is a note
    // that was not sung. Without a score the playing counts as unfinished. Every playing starts
    // from the same made-up entry, so all belong to one score.
    auto playing = [](const char* at, std::optional<int> score, std::vector<std::optional<double>> cents) {
        JournalEntry e = MadeUpEntry(1);
        e.playing.startedAt = at;
        e.playing.phrase = 1;
        e.playing.score = score;
        e.playing.finished = score.has_value();
        e.playing.notes.clear();
        for (size_t i = 0; i < cents.size(); ++i) {
            JournalNote n{static_cast<int>(i), 60 + static_cast<int>(i), 0, 100, cents[i].has_value(),
                          cents[i], cents[i] ? std::optional<int>{0} : std::nullopt};
            e.playing.notes.push_back(n);
        }
        return e;
    };
    std::vector<JournalEntry> entries{
        playing("2026-12-01T09:00:00+08:00", 50, {10.0, std::nullopt}),
        playing("2026-12-01T21:00:00+08:00", 80, {-60.0, 20.0}),
        playing("2026-12-02T09:00:00+08:00", 70, {30.0, 49.0}),
        playing("2026-12-02T09:05:00+08:00", std::nullopt, {-20.0}),  // unfinished: no score
    };
    db.Store(entries);
    const std::string sha = entries[0].playing.scoreSha256;
    const std::vector<JournalDay> days = db.Days(sha);
    ASSERT_EQ(days.size(), 2u);
    EXPECT_EQ(days[0].day, "2026-12-01");
    EXPECT_EQ(days[0].best, 80);
    // (50 + 80) / 2.
    EXPECT_DOUBLE_EQ(days[0].mean, 65.0);
    // The second day has two playings, but the unfinished one is left out.
    EXPECT_EQ(days[1].playings, 1);
    EXPECT_EQ(db.Phrases(sha), (std::vector<std::optional<int>>{1}));
    const std::vector<JournalNoteFigure> notes = db.NoteFigures(sha, 1);
    ASSERT_EQ(notes.size(), 2u);
    // Unlike the days, the note figures include the unfinished playing.
    EXPECT_EQ(notes[0].playings, 4);
    EXPECT_EQ(notes[0].inTune, 3);  // 10, 30, -20 (not -60)
    // Sorted, the deviations are -60, -20, 10 and 30. With an even number the median is the mean
    // of the middle two, here -5.
    EXPECT_DOUBLE_EQ(*notes[0].medianCents, 0.5 * (-20.0 + 10.0));
    // The unfinished playing has no second note, so it does not count here.
    EXPECT_EQ(notes[1].playings, 3);
    EXPECT_EQ(notes[1].sung, 2);
    // The share is taken of all playings that have the note, sung or not: 20 and 49 are in tune,
    // and the third was not sung.
    EXPECT_DOUBLE_EQ(notes[1].InTuneShare(), 2.0 / 3.0);
    EXPECT_DOUBLE_EQ(*notes[1].medianCents, 34.5);
    // An empty phrase does not mean every phrase, or the notes above would come back.
    EXPECT_TRUE(db.NoteFigures(sha, std::nullopt).empty());
}

TEST(JournalDatabase, ClearingLeavesAnEmptyJournal) {
    hardening::ScratchFolder folder;
    JournalDatabase db{folder / "journal.sqlite", JournalDatabase::Access::ReadWrite};
    StoreMadeUp(db, 4);
    db.Clear();
    EXPECT_EQ(db.PlayingCount(), 0);
    EXPECT_TRUE(db.Scores().empty());
    // Counted in the table itself, because notes left behind without a playing would not show in
    // the two checks above.
    EXPECT_EQ(Sql(folder / "journal.sqlite", "SELECT count(*) FROM notes"), "0\n");
}

struct OpenFault {
    const char* name;
    // A plain function pointer, so the lambdas in the table below cannot capture anything.
    void (*make)(const fs::path&);  // makes the file (or not)
    JournalFault readFault;
};

class JournalFileFaults : public ::testing::TestWithParam<OpenFault> {};

// What reading makes of a missing or damaged file, and a newer program's.
TEST_P(JournalFileFaults, ReadingTellsWhatIsWrong) {
    hardening::ScratchFolder folder;
    const fs::path path = folder / "journal.sqlite";
    GetParam().make(path);
    try {
        JournalDatabase db{path, JournalDatabase::Access::ReadOnly};
        // SQLite may notice a damaged file only at the first read, so a query is made too. Whether
        // the constructor or the query throws, the same catch takes it.
        db.Scores();
        FAIL() << "opened";
    } catch (const JournalError& e) {
        EXPECT_EQ(e.Fault(), GetParam().readFault) << e.what();
    }
}

// The file is complete and readable; only its version number, above SchemaVersion, can be the
// reason to refuse it.
void NewerJournal(const fs::path& path) {
    JournalDatabase db{path, JournalDatabase::Access::ReadWrite};
    db.Execute("PRAGMA user_version=9");
}

INSTANTIATE_TEST_SUITE_P(
    Files, JournalFileFaults,
    ::testing::Values(OpenFault{"Missing", [](const fs::path&) {}, JournalFault::Missing},
                      OpenFault{"Garbage",
                                [](const fs::path& p) {
                                    // The temporary stream is closed at the end of this statement,
                                    // so the bytes are written before the test opens the file.
                                    // They lack the header that every SQLite database starts with.
                                    std::ofstream{p, std::ios::binary} << std::string(5000, 'x');
                                },
                                JournalFault::Damaged},
                      OpenFault{"Newer", NewerJournal, JournalFault::Newer}),
    [](const auto& info) { return std::string{info.param.name}; });

TEST(JournalExport, CsvReadsBackToTheSameNumbers) {
    std::vector<JournalPlaying> playings;
    for (int n = 0; n < 20; ++n) {
        // Odd entries have a title with a comma, quotes and a line break, which CSV must quote;
        // even ones have text outside ASCII.
        JournalEntry e = MadeUpEntry(n, "1,1", n % 2 ? "a, \"quoted\"\nline" : "练习");
        e.playing.id = n + 1;
        if (n == 4) e.playing.notes.clear();  // a playing stopped before its first note
        playings.push_back(e.playing);
    }
    const std::string csv = JournalCsv(playings);
    std::string error;
    const auto back = ReadJournalCsv(csv, error);
    ASSERT_TRUE(back.has_value()) << error;
    EXPECT_EQ(*back, playings);
    // Rows end in CR LF, so the header is everything before the first CR.
    EXPECT_EQ(csv.substr(0, csv.find('\r')),
              "playing_id,started_at,score_sha256,score_title,mode,phrase,level,raise,score,"
              "finished,delay_ms,microphone,idx,key,start_ms,end_ms,sung,cents,octave");
    EXPECT_FALSE(ReadJournalCsv("a,b\r\n", error).has_value());
    // Text cut off halfway, with a stray quote, must be refused as a whole and not give back the
    // rows before the cut.
    EXPECT_FALSE(ReadJournalCsv(csv.substr(0, csv.size() / 2) + "\"", error).has_value());
}

TEST(JournalExport, RangesAsCsvAndJson) {
    // This range has no microphone name, while the other's name holds a comma and quotes. The ids
    // are set by hand because nothing is stored here.
    JournalRange clear = MadeUpRange(0);
    clear.id = 1;
    JournalRange doubtful = MadeUpRange(9);
    doubtful.id = 2;
    // CSV writes doubtful as 0 or 1 and doubles the quotes inside a quoted field; the JSON below
    // has true or false and backslashes.
    EXPECT_EQ(JournalRangesCsv({clear, doubtful}),
              "range_id,tested_at,low,high,doubtful,microphone\r\n"
              "1,2026-12-01T20:10:00+08:00,40,60,0,\r\n"
              "2,2026-12-10T20:19:00+08:00,42,44,1,\"USB 麦克风, \"\"前\"\"\"\r\n");
    EXPECT_EQ(JournalRangesJson({clear, doubtful}),
              "[\n {\"id\": 1, \"tested_at\": \"2026-12-01T20:10:00+08:00\", \"low\": 40, \"high\": 60,"
              " \"doubtful\": false, \"microphone\": \"\"},\n"
              " {\"id\": 2, \"tested_at\": \"2026-12-10T20:19:00+08:00\", \"low\": 42, \"high\": 44,"
              " \"doubtful\": true, \"microphone\": \"USB 麦克风, \\\"前\\\"\"}\n]\n");
    // With no ranges the JSON is still a valid empty array, and the CSV keeps its header row.
    EXPECT_EQ(JournalRangesJson({}), "[]\n");
    EXPECT_EQ(JournalRangesCsv({}), "range_id,tested_at,low,high,doubtful,microphone\r\n");
}
