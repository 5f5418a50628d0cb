// SPDX-License-Identifier: GPL-3.0-or-later
// The journal written on its own thread: nothing waits for the disk, and a locked, damaged,
// read-only or full journal loses nothing that was stored or is still to be stored.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "JournalTestSupport.h"
#include "tests/hardening/FileFaults.h"
#include "trainer/journal/JournalWriter.h"

// Drives JournalWriter from outside while its file is locked, damaged, unwritable, full or shared.
// Add and AddRange only queue, so a test calls Flush, which waits until everything is stored or
// the time is up, before it counts rows through a database connection of its own. Faults come back
// through TakeProblem, and a test checks both that one is told and that it is not told again. The
// last test runs the writer in a separate process, so that it can be killed in the middle of its
// work.
extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Short waits, so that a failed try and the next one both fit into the time a test allows.
JournalWriterOptions Quick(const fs::path& path) {
    return JournalWriterOptions{.path = path, .busyTimeoutMs = 100, .retryAfter = 50ms};
}

// Opens a new connection for each count, so it sees committed rows only.
int64_t Rows(const fs::path& path) {
    JournalDatabase db{path, JournalDatabase::Access::ReadOnly};
    return db.PlayingCount();
}

// Problems told while waiting up to `wait` for `count` of them.
std::vector<JournalProblem> Problems(JournalWriter& writer, size_t count,
                                     std::chrono::milliseconds wait = 5000ms) {
    std::vector<JournalProblem> out;
    // The steady clock keeps the limit right even if the system time is changed meanwhile.
    const auto until = std::chrono::steady_clock::now() + wait;
    while (out.size() < count && std::chrono::steady_clock::now() < until) {
        if (auto p = writer.TakeProblem()) {
            out.push_back(*p);
        } else {
            std::this_thread::sleep_for(5ms);
        }
    }
    // May hold fewer than asked for when the time runs out, so check the size before using an
    // element.
    return out;
}

// The whole file, unconverted; empty if it cannot be opened.
std::string Bytes(const fs::path& path) {
    std::ifstream in{path, std::ios::binary};
    return std::string{std::istreambuf_iterator<char>{in}, {}};
}

}  // namespace

TEST(JournalWriter, StoresEveryPlayingAddedOnItsThread) {
    hardening::ScratchFolder folder;
    const fs::path path = folder / "lirvane" / "journal.sqlite";  // its folder is made too
    JournalWriter writer{Quick(path)};
    for (int n = 0; n < 50; ++n) writer.Add(MadeUpEntry(n));
    // The rows are written on another thread, so the counts below mean something only after this.
    ASSERT_TRUE(writer.Flush(10s));
    EXPECT_EQ(writer.Stored(), 50);
    EXPECT_EQ(Rows(path), 50);
    EXPECT_FALSE(writer.TakeProblem().has_value());
}

// Another program holds the file: adding returns at once, the problem is told once however
// often the writer tries, and everything (playings and a range) is stored once the file is free.
TEST(JournalWriter, ALockedJournalKeepsThePlayingsUntilItIsFree) {
    hardening::ScratchFolder folder;
    const fs::path path = folder / "journal.sqlite";
    { JournalDatabase db{path, JournalDatabase::Access::ReadWrite}; }
    sqlite3* other = nullptr;
    // A plain SQLite connection plays the other program.
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    // No other connection can write until this one commits.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

    JournalWriter writer{Quick(path)};
    for (int n = 0; n < 3; ++n) writer.Add(MadeUpEntry(n));  // returns while the lock is held
    writer.AddRange(MadeUpRange(4));
    const std::vector<JournalProblem> told = Problems(writer, 1);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].fault, JournalFault::Locked);
    EXPECT_EQ(told[0].path, path.string());
    // At 100 ms of waiting for the lock and 50 ms between tries, this leaves time for about two
    // more.
    EXPECT_FALSE(writer.Flush(300ms)) << "several tries meanwhile";
    EXPECT_FALSE(writer.TakeProblem().has_value()) << "told once";
    // Three playings and one range; a failed try must not drop anything from the queue.
    EXPECT_EQ(writer.Waiting(), 4u);

    ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    ASSERT_TRUE(writer.Flush(5s));
    // Rows counts playings, so the range is checked separately below.
    EXPECT_EQ(Rows(path), 3);
    JournalRange kept = MadeUpRange(4);
    // The database numbers the ranges itself, and the first one gets 1.
    kept.id = 1;
    EXPECT_EQ(JournalDatabase(path, JournalDatabase::Access::ReadOnly).Ranges(),
              (std::vector<JournalRange>{kept}));
}

// A range alone wakes the writer too, and emptying the journal takes the ranges with it.
TEST(JournalWriter, ARangeAloneIsStoredAndClearingTakesItAway) {
    hardening::ScratchFolder folder;
    const fs::path path = folder / "journal.sqlite";
    JournalWriter writer{Quick(path)};
    writer.AddRange(MadeUpRange(0));
    ASSERT_TRUE(writer.Flush(5s));
    EXPECT_EQ(JournalDatabase(path, JournalDatabase::Access::ReadOnly).Ranges().size(), 1u);
    EXPECT_EQ(writer.Waiting(), 0u);
    writer.AddRange(MadeUpRange(1));
    // The range may still be queued or already be stored when this is called; it has to be gone in
    // both cases.
    writer.Clear();
    ASSERT_TRUE(writer.Flush(5s));
    EXPECT_TRUE(JournalDatabase(path, JournalDatabase::Access::ReadOnly).Ranges().empty());
    EXPECT_FALSE(writer.TakeProblem().has_value());
}

// One way to spoil a journal and the fault it must be told as. The name becomes part of the test's
// name, so it has to be letters and digits. spoil is a plain function pointer, so its lambdas
// cannot capture anything.
struct DamageCase {
    const char* name;
    JournalFault fault;
    // Spoils the journal at the path (which holds 300 playings).
    void (*spoil)(const fs::path&);
};

class DamagedJournal : public ::testing::TestWithParam<DamageCase> {};

// The damaged file is moved aside untouched, a new one takes the playing, and one problem
// names both files.
TEST_P(DamagedJournal, IsMovedAsideAndANewOneStarted) {
    hardening::ScratchFolder folder;
    const fs::path path = folder / "journal.sqlite";
    {
        // Closed at the end of the block, before the file is spoilt, so no open connection writes
        // to it afterwards.
        JournalDatabase db{path, JournalDatabase::Access::ReadWrite};
        std::vector<JournalEntry> entries;
        for (int n = 0; n < 300; ++n) entries.push_back(MadeUpEntry(n));
        db.Store(entries);
    }
    GetParam().spoil(path);
    // Taken before the writer starts, to show later that the file was moved and not altered.
    const std::string spoilt = Bytes(path);

    JournalWriter writer{Quick(path)};
    writer.Add(MadeUpEntry(1));
    // Succeeds despite the damage, because the playing goes into the new file.
    ASSERT_TRUE(writer.Flush(5s));
    const std::vector<JournalProblem> told = Problems(writer, 1);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].fault, GetParam().fault) << told[0].reason;
    EXPECT_EQ(told[0].path, path.string());
    ASSERT_FALSE(told[0].movedTo.empty());
    // Found at position 0, that is, the new name starts with the old one.
    EXPECT_EQ(told[0].movedTo.rfind(path.string() + ".damaged-", 0), 0u) << told[0].movedTo;
    EXPECT_EQ(Bytes(told[0].movedTo), spoilt);
    // Only the new playing: the 300 old ones stay in the file moved aside.
    EXPECT_EQ(Rows(path), 1);
    EXPECT_FALSE(writer.TakeProblem().has_value());
}

// Each case becomes a test of its own, named by the last argument, such as
// Files/DamagedJournal.IsMovedAsideAndANewOneStarted/Garbage.
INSTANTIATE_TEST_SUITE_P(
    Files, DamagedJournal,
    ::testing::Values(
        DamageCase{"Garbage", JournalFault::Damaged,
                   [](const fs::path& p) { std::ofstream{p, std::ios::binary} << std::string(9000, '#'); }},
        DamageCase{"Truncated", JournalFault::Damaged,
                   [](const fs::path& p) { fs::resize_file(p, fs::file_size(p) / 2); }},
        DamageCase{"PagesOverwritten", JournalFault::Damaged,
                   [](const fs::path& p) {
                       // Both in and out, since out alone would empty the file on opening.
                       std::fstream f{p, std::ios::in | std::ios::out | std::ios::binary};
                       // From the middle on, so the header stays valid and the damage lies further
                       // inside.
                       f.seekp(static_cast<std::streamoff>(fs::file_size(p) / 2));
                       const std::string junk(8192, '\x5a');
                       f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
                   }},
        DamageCase{"Newer", JournalFault::Newer,
                   [](const fs::path& p) {
                       // The database itself is sound; its version number alone makes the writer
                       // put it aside.
                       JournalDatabase db{p, JournalDatabase::Access::ReadWrite};
                       db.Execute("PRAGMA user_version=7");
                   }}),
    [](const auto& info) { return std::string{info.param.name}; });

TEST(JournalWriter, AFolderThatCannotBeWrittenKeepsThePlayingsInMemory) {
    hardening::ScratchFolder folder;
    const fs::path path = folder / "journal.sqlite";
    // The writer exists before the folder is closed to it, and must cope with meeting that later.
    JournalWriter writer{Quick(path)};
    {
        hardening::ReadOnlyFolder readOnly{folder.Path()};
        if (!readOnly.InForce()) GTEST_SKIP() << readOnly.Why();
        writer.Add(MadeUpEntry(0));
        writer.Add(MadeUpEntry(1));
        const std::vector<JournalProblem> told = Problems(writer, 1);
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].fault, JournalFault::ReadOnly) << told[0].reason;
        EXPECT_FALSE(fs::exists(path));
        // Both playings are still held, though no file could be made for them.
        EXPECT_EQ(writer.Waiting(), 2u);
    }
    // The folder takes files again once readOnly is gone, so the same writer now succeeds without
    // a new Add.
    ASSERT_TRUE(writer.Flush(5s));
    EXPECT_EQ(Rows(path), 2);
}

TEST(JournalWriter, AFullDiskLosesNothingStoredOrToBeStored) {
    hardening::ScratchFolder folder;
    hardening::SmallDisk disk{folder / "disk", 256};
    if (!disk.InForce()) GTEST_SKIP() << disk.Why();
    const fs::path path = disk.Folder() / "journal.sqlite";
    JournalWriter writer{Quick(path)};
    for (int n = 0; n < 5; ++n) writer.Add(MadeUpEntry(n));
    // These five must be on the disk before it is filled, as they are the stored rows that may not
    // be lost.
    ASSERT_TRUE(writer.Flush(5s));
    ASSERT_TRUE(disk.FillUp());
    // A new score of some size: its text needs pages the disk no longer has.
    for (int n = 0; n < 20; ++n) writer.Add(MadeUpEntry(n, std::string(40000, '1'), "长曲"));
    const std::vector<JournalProblem> told = Problems(writer, 1);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].fault, JournalFault::Full) << told[0].reason;
    // The old rows can still be read, and none of the twenty new ones has been counted in.
    EXPECT_EQ(Rows(path), 5);
    // Gives the space back; the writer then stores what it kept, 5 + 20 = 25 rows.
    fs::remove(disk.Folder() / "filler");
    ASSERT_TRUE(writer.Flush(5s));
    EXPECT_EQ(Rows(path), 25);
}

// Two trainers at once: both write, each waiting its turn, and no row is lost.
TEST(JournalWriter, TwoTrainersWriteTheSameJournalWithoutLosingARow) {
    hardening::ScratchFolder folder;
    const fs::path path = folder / "journal.sqlite";
    {
        // The waiting times are the writer's own here, not the short ones of Quick.
        JournalWriter first{JournalWriterOptions{.path = path}};
        JournalWriter second{JournalWriterOptions{.path = path}};
        std::thread a{[&] {
            for (int n = 0; n < 200; ++n) first.Add(MadeUpEntry(n));
        }};
        std::thread b{[&] {
            for (int n = 0; n < 200; ++n) {
                second.Add(MadeUpEntry(n));
                // The result is not checked, because the flush after the joins decides.
                if (n % 10 == 0) second.Flush(1s);  // many small transactions
            }
        }};
        a.join();
        b.join();
        EXPECT_TRUE(first.Flush(20s));
        EXPECT_TRUE(second.Flush(20s));
        // Kept in variables, since taking a problem removes it from the writer. The messages below
        // read the value only when the check fails, which is when there is one.
        const auto p1 = first.TakeProblem();
        const auto p2 = second.TakeProblem();
        EXPECT_FALSE(p1.has_value()) << p1->reason << " fault " << static_cast<int>(p1->fault);
        EXPECT_FALSE(p2.has_value()) << p2->reason << " fault " << static_cast<int>(p2->fault);
    }
    // Both writers add the same made-up playings, and equal ones still count as separate rows: 200
    // + 200.
    EXPECT_EQ(Rows(path), 400);
}

// A trainer killed while it writes leaves a journal that opens with every playing it had
// stored before the kill.
TEST(JournalWriter, AKilledWriterLeavesEveryStoredPlaying) {
    hardening::ScratchFolder folder;
    const fs::path path = folder / "journal.sqlite";
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // What the helper prints goes into the pipe, and its copy of the reading end is closed.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string helper = JOURNAL_KILL_HELPER;
    const std::string target = path.string();
    // posix_spawn wants a list ended by a null pointer; the two strings must outlive the call.
    char* argv[] = {const_cast<char*>(helper.c_str()), const_cast<char*>(target.c_str()), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, helper.c_str(), &actions, nullptr, argv, environ), 0);
    // Our writing end is closed next. While it stayed open, read would wait forever if the helper
    // ended early.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);

    int acknowledged = -1;
    std::string pending;
    char buffer[256];
    // The helper counts from 0, so 60 means that at least 61 playings were stored.
    while (acknowledged < 60) {
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        pending.append(buffer, static_cast<size_t>(n));
        size_t end;
        // A read can end inside a number, so an unfinished line waits in pending for the rest.
        // Several lines may arrive at once, which can take the count past 60.
        while ((end = pending.find('\n')) != std::string::npos) {
            acknowledged = std::stoi(pending.substr(0, end));
            pending.erase(0, end + 1);
        }
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(out[0]);
    // The helper returns only when something failed; a normal exit would mean that the kill did
    // not interrupt it.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the helper ended by itself: " << status;
    ASSERT_GE(acknowledged, 60);

    // Opened for writing, so that SQLite can clean up a transaction the kill left unfinished.
    JournalDatabase db{path, JournalDatabase::Access::ReadWrite};
    EXPECT_NO_THROW(db.CheckWhole());
    const std::vector<JournalPlaying> stored = db.Playings(std::nullopt, std::nullopt);
    // One place for each number from 0 to the last one read.
    std::vector<bool> seen(static_cast<size_t>(acknowledged) + 1);
    for (const JournalPlaying& p : stored) {
        // The helper puts its number into delayMs. Playings stored after the last line read may be
        // there too and are passed over.
        if (p.delayMs <= acknowledged) seen[static_cast<size_t>(p.delayMs)] = true;
    }
    for (int n = 0; n <= acknowledged; ++n) EXPECT_TRUE(seen[static_cast<size_t>(n)]) << n;
}
