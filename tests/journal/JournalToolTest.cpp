// SPDX-License-Identifier: GPL-3.0-or-later
// lirvane-journal as a teacher uses it: the scores, a score's figures, the playings exported
// for a spreadsheet (and read back to the same numbers), and what it says when it cannot.
#include <gtest/gtest.h>

#include <filesystem>

#include "JournalTestSupport.h"
#include "tests/hardening/FileFaults.h"
#include "tests/hardening/ToolRun.h"
#include "trainer/journal/JournalDatabase.h"
#include "trainer/journal/JournalExport.h"

namespace fs = std::filesystem;
using hardening::RunTool;
using hardening::ToolRun;

namespace {

// Runs the journal tool on scratch journals and checks its exit status, its output and its first
// error line. The fixture fills a journal directly through JournalDatabase, so what the tool
// prints is compared with data that did not pass through the tool, and Run puts the journal's path
// in front of a test's own arguments. The JournalToolFiles tests need a missing, damaged, older or
// default journal instead, so they make their own files and call RunTool themselves.
class JournalTool : public ::testing::Test {
  public:
    void SetUp() override {
        path = folder / "journal.sqlite";
        JournalDatabase db{path, JournalDatabase::Access::ReadWrite};
        std::vector<JournalEntry> entries;
        // The day is n % 28 + 1, so 28 and 29 fall back to the 1st and 2nd and the newest playing
        // is n = 27, on the 28th.
        for (int n = 0; n < 30; ++n) entries.push_back(MadeUpEntry(n, "/* 小星星 */1,1,1,1", "小星星.txt"));
        // The two texts have to end up with different keys, or the tool would count all 34
        // playings as one score. The text lengths choose the key below: this text has 7 characters
        // and takes the one beginning with c0ffee.
        for (int n = 0; n < 4; ++n) entries.push_back(MadeUpEntry(40 + n, "1,5,1,6", "音阶"));
        // Keys as the trainer gives them: one per text.
        for (JournalEntry& e : entries)
            e.playing.scoreSha256 = e.scoreText.size() > 10 ? std::string(64, 'b') : "c0ffee" + std::string(58, '0');
        // Two range tests: a clear one, then a doubtful one confirmed.
        std::vector<JournalRange> tests{MadeUpRange(0), MadeUpRange(9)};
        db.Store(entries, tests);
        // Read back from the database, so the exports are held against what the file contains and
        // not against the entries handed in.
        stored = db.Playings(std::nullopt, std::nullopt);
    }
    // Takes the arguments by value, since the journal option is inserted before them.
    ToolRun Run(std::vector<std::string> args) {
        args.insert(args.begin(), {"--journal", path.string()});
        return RunTool(LIRVANE_JOURNAL, args, folder.Path());
    }

    hardening::ScratchFolder folder;
    fs::path path;
    // The playings in the order Playings gives them; the CSV test compares the order as well as
    // the values.
    std::vector<JournalPlaying> stored;
};

}  // namespace

TEST_F(JournalTool, ListsTheScoresNewestFirst) {
    const ToolRun run = Run({"list"});
    ASSERT_EQ(run.status, 0) << run.err;
    // Key prefix, number of playings, newest day, best score, title. The best score need not be
    // the newest: n = 19 gives 19 * 37 % 101 = 97, while the newest, n = 27, has 90.
    EXPECT_EQ(run.out,
              "bbbbbbbbbbbb      30  2026-12-28    97  小星星.txt\n"
              "c0ffee000000       4  2026-12-16    76  音阶\n");
}

TEST_F(JournalTool, ShowsPerPhraseAndPerNoteFigures) {
    // The beginning of a key is enough to name a score.
    const ToolRun run = Run({"show", "c0ffee"});
    ASSERT_EQ(run.status, 0) << run.err;
    // Playings 40..43 as MadeUpEntry makes them: 40, 41 and 43 practise phrases 1 and 2, 42
    // plays the whole score.
    EXPECT_NE(run.out.find("音阶  (c0ffee"), std::string::npos) << run.out;
    // Phrases are stored from 0 and shown from 1: playing 40 has phrase 0.
    EXPECT_NE(run.out.find("phrase 1: "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("whole score: "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("% within 50 cents  median "), std::string::npos) << run.out;
    EXPECT_EQ(Run({"show", "音阶"}).out, run.out) << "by title too";
}

TEST_F(JournalTool, CsvExportReadsBackToTheStoredNumbers) {
    const ToolRun run = Run({"export", "--csv"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::string error;
    // Gives no value when the text cannot be read, and the reason is then in error.
    const auto back = ReadJournalCsv(run.out, error);
    ASSERT_TRUE(back.has_value()) << error;
    EXPECT_EQ(*back, stored);

    // A day and a score together: both conditions must hold for a playing to be exported.
    const ToolRun one = Run({"export", "--csv", "--since", "2026-12-20", "bbbb"});
    ASSERT_EQ(one.status, 0) << one.err;
    const auto some = ReadJournalCsv(one.out, error);
    ASSERT_TRUE(some.has_value()) << error;
    // Without this an empty export would pass the loop below unchecked. Playings 19 to 27 qualify,
    // on the 20th to the 28th.
    ASSERT_FALSE(some->empty());
    for (const JournalPlaying& p : *some) {
        // Text comparison is enough for dates written year first, and a time on the 20th itself
        // sorts after the bare day.
        EXPECT_GE(p.startedAt, "2026-12-20");
        EXPECT_EQ(p.scoreTitle, "小星星.txt");
    }
}

TEST_F(JournalTool, JsonExportHasEveryPlaying) {
    const ToolRun run = Run({"export", "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    size_t count = 0;
    // Counts the key with its quotes, one per playing; starting again at + 1 keeps the search
    // moving forward.
    for (size_t at = run.out.find("\"started_at\""); at != std::string::npos;
         at = run.out.find("\"started_at\"", at + 1))
        ++count;
    EXPECT_EQ(count, stored.size());
    EXPECT_NE(run.out.find("\"microphone\": \"USB 麦克风, \\\"前\\\"\""), std::string::npos);
}

TEST_F(JournalTool, RangesNewestFirst) {
    const ToolRun run = Run({"ranges"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The journal got these two in the opposite order, so the tool has to sort them. Key 60 is C4,
    // which makes 42 F#2 and 40 E2. An empty microphone name is shown as the default microphone.
    EXPECT_EQ(run.out,
              "2026-12-10T20:19:00+08:00  F#2 - G#2    42-44    doubtful  USB 麦克风, \"前\"\n"
              "2026-12-01T20:10:00+08:00  E2 - C4      40-60              (default microphone)\n");
}

TEST_F(JournalTool, RangesExportAsJsonAndCsvApartFromThePlayings) {
    const ToolRun json = Run({"export", "--ranges", "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    // The export goes by id, oldest first, unlike the list that the ranges command prints.
    EXPECT_EQ(json.out,
              "[\n {\"id\": 1, \"tested_at\": \"2026-12-01T20:10:00+08:00\", \"low\": 40, \"high\": 60,"
              " \"doubtful\": false, \"microphone\": \"\"},\n"
              " {\"id\": 2, \"tested_at\": \"2026-12-10T20:19:00+08:00\", \"low\": 42, \"high\": 44,"
              " \"doubtful\": true, \"microphone\": \"USB 麦克风, \\\"前\\\"\"}\n]\n");
    const ToolRun csv = Run({"export", "--csv", "--ranges", "--since", "2026-12-05"});
    ASSERT_EQ(csv.status, 0) << csv.err;
    // The day given leaves out the range of the 1st. Doubtful is 1 here where JSON has true, lines
    // end in CR LF, and the microphone's name is quoted with its inner quotes doubled.
    EXPECT_EQ(csv.out,
              "range_id,tested_at,low,high,doubtful,microphone\r\n"
              "2,2026-12-10T20:19:00+08:00,42,44,1,\"USB 麦克风, \"\"前\"\"\"\r\n");
    // The playings' export is what it was: an array of playings only.
    const ToolRun playings = Run({"export", "--json"});
    ASSERT_EQ(playings.status, 0) << playings.err;
    EXPECT_EQ(playings.out.find("\"tested_at\""), std::string::npos);
}

// A journal of the version before the ranges: read as it is, no ranges.
TEST(JournalToolFiles, AnOlderJournalHasNoRanges) {
    hardening::ScratchFolder folder;
    const fs::path path = folder / "journal.sqlite";
    {
        // The block closes the database before the tool opens the file.
        JournalDatabase db{path, JournalDatabase::Access::ReadWrite};
        std::vector<JournalEntry> entries{MadeUpEntry(1)};
        db.Store(entries);
        // Takes the journal back to the older layout: the table goes and the version number with
        // it.
        db.Execute("DROP TABLE ranges; PRAGMA user_version=2");
    }
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"ranges"}, std::vector<std::string>{"export", "--ranges", "--json"}}) {
        std::vector<std::string> all{"--journal", path.string()};
        all.insert(all.end(), args.begin(), args.end());
        const ToolRun run = RunTool(LIRVANE_JOURNAL, all, folder.Path());
        EXPECT_EQ(run.status, 0) << run.err;
        // No ranges is no error. The list prints nothing, but the JSON must still be an array that
        // a reader can parse.
        EXPECT_EQ(run.out, args[0] == "ranges" ? "" : "[]\n");
    }
}

// One wrong command line, without the journal option, and the words its first error line must
// contain.
struct BadUse {
    std::vector<std::string> args;
    const char* says;
};

TEST_F(JournalTool, BadArgumentsExitTwoAndSayWhy) {
    const BadUse cases[] = {
        {{}, "a command is missing"},
        {{"lists"}, "unknown command 'lists'"},
        {{"show"}, "show needs a SCORE"},
        {{"export"}, "export needs --csv or --json"},
        {{"export", "--csv", "--json"}, "choose one of --csv and --json"},
        {{"export", "--csv", "--since", "16.12.2026"}, "--since needs a day as YYYY-MM-DD"},
        {{"list", "--csv"}, "belong to export"},
        {{"list", "extra"}, "unexpected argument 'extra'"},
        {{"show", "0"}, "no score '0'"},
        {{"ranges", "bbbb"}, "unexpected argument 'bbbb'"},
        {{"list", "--ranges"}, "--ranges belongs to export"},
        {{"export", "--ranges"}, "export needs --csv or --json"},
        {{"export", "--ranges", "--json", "bbbb"}, "the ranges belong to no score"},
    };
    for (const BadUse& c : cases) {
        const ToolRun run = Run(c.args);
        SCOPED_TRACE(c.says);
        // A score that is not found is a well-formed question with no answer and exits 1; the
        // other cases are misuse and exit 2. Both keys begin with a letter, so '0' matches
        // neither.
        EXPECT_EQ(run.status, std::string{c.says}.starts_with("no score") ? 1 : 2);
        EXPECT_NE(run.FirstErrorLine().find(c.says), std::string::npos) << run.err;
        // Nothing may reach the output, where a redirected export would take it for data.
        EXPECT_EQ(run.out, "");
    }
}

TEST(JournalToolFiles, AMissingOrDamagedJournalExitsOneNamingTheFile) {
    hardening::ScratchFolder folder;
    const fs::path missing = folder / "none.sqlite";
    ToolRun run = RunTool(LIRVANE_JOURNAL, {"--journal", missing.string(), "list"}, folder.Path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.FirstErrorLine(),
              "lirvane-journal: cannot read " + missing.string() +
                  ": there is no journal (the trainer writes it once a playing has been judged)");
    const fs::path garbage = folder / "garbage.sqlite";
    // 4096 bytes without the header of an SQLite file.
    hardening::WriteBytes(garbage, std::string(4096, 'g'));
    run = RunTool(LIRVANE_JOURNAL, {"--journal", garbage.string(), "list"}, folder.Path());
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.FirstErrorLine().find("cannot read " + garbage.string() + ": it is damaged"),
              std::string::npos)
        << run.err;
    // The tool leaves a damaged file where it is, unlike JournalWriter, which moves it aside.
    EXPECT_EQ(hardening::ReadBytes(garbage), std::string(4096, 'g')) << "never changed";
}

TEST(JournalToolFiles, TheDefaultJournalIsUnderXdgDataHome) {
    hardening::ScratchFolder folder;
    fs::create_directories(folder / "data" / "lirvane");
    {
        // Opening for writing is enough to create an empty journal.
        JournalDatabase db{(folder / "data" / "lirvane" / "journal.sqlite").string(),
                           JournalDatabase::Access::ReadWrite};
    }
    ::setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
    // No journal option here, so the tool has to find the file from the environment it inherits.
    const ToolRun run = RunTool(LIRVANE_JOURNAL, {"list"}, folder.Path());
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(run.status, 0) << run.err;
    // Empty output with status 0 shows that the file was found, since a missing journal exits 1.
    EXPECT_EQ(run.out, "");
}
