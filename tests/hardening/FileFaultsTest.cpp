// SPDX-License-Identifier: GPL-3.0-or-later
// Saving and reading when the file system refuses: a read-only folder or file, a full disk, a
// save cut off between writing and renaming, a folder or a pipe or an unreadable file chosen
// to read. The user is told, and no existing file is harmed.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "tests/hardening/FileFaults.h"
#include "tests/hardening/ToolRun.h"
#include "tests/trainer/TestFiles.h"
#include "tests/trainer/TrainerFixture.h"
#include "tools/lirvane-export/FileAccess.h"
#include "trainer/midi/MidiFile.h"

namespace {

namespace fs = std::filesystem;
using hardening::RunTool;
using hardening::ToolRun;

// What each target holds before a fault is set up. It differs from everything the saves write, so
// finding these exact bytes afterwards proves that the old file was neither replaced nor cut
// short.
const char kOldBytes[] = "old content, kept safe";
// One phrase of two notes, written as beat and pitch pairs: one beat of pitch 1 (key 60), then one
// beat of pitch 2 (key 62). The trainer tests put it in the edit box, and the export tool reads it
// from score.txt.
const char kScore[] = "1,1,1,2";

// File names only, without their folder and without descending into subfolders. As a set it can be
// compared whatever order the folder lists them in, and a forgotten temporary file shows up as one
// name too many.
std::set<std::string> Names(const fs::path& folder) {
    std::set<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
        names.insert(e.path().filename().string());
    }
    return names;
}

// What the trainer's export writes for a text.
std::string MidiBytesOf(const std::string& text) {
    auto score = std::make_unique<Score>();
    // The expected bytes come from the same compile, event list and MIDI steps, called directly,
    // so the tests compare whole files without storing a sample. A mistake inside those steps
    // would change both sides alike and go unnoticed here.
    CompileScore(static_cast<int>(text.size()), *score, text.c_str());
    auto events = std::make_unique<EventList>();
    BuildPlayAllEvents(*score, *events);
    const std::vector<uint8_t> bytes = BuildMidiFileBytes(*events);
    return {bytes.begin(), bytes.end()};
}

enum class Button { SaveText, SaveMidi };

const char* Name(Button b) { return b == Button::SaveText ? "SaveText" : "SaveMidi"; }

// GoogleTest finds this overload through the argument's namespace and uses it to show the
// parameter by name in its messages.
void PrintTo(Button b, std::ostream* os) { *os << Name(b); }

class SavingTrainer : public TrainerTest {
  protected:
    void Press(Button button, const fs::path& target) {
        // The answer has to be waiting before the button is pressed, because the handler asks for
        // the file name within its own call.
        dialogs.AnswerNextFileDialog(target.string());
        host.SetEditText(kScore);
        if (button == Button::SaveText) {
            dlg->OnSaveText();
        } else {
            dlg->OnSaveMidi();
        }
    }
    // The text is expected in the file exactly as typed, with no line end or other mark added; the
    // MIDI file is rebuilt from the same text.
    static std::string SavedBytes(Button button) {
        return button == Button::SaveText ? std::string{kScore} : MidiBytesOf(kScore);
    }
    static std::string FileName(Button button) {
        return button == Button::SaveText ? "score.txt" : "score.mid";
    }
    void ExpectSaveFailureBox(const fs::path& target) {
        // A failed ASSERT leaves only this helper, and the calling test goes on with its own
        // checks. It also keeps Boxes()[0] below from being read when there is no box.
        ASSERT_EQ(dialogs.Boxes().size(), 1u);
        const std::string prefix = "无法保存文件“" + target.string() + "”：";
        // rfind with position 0 can match only at the very start, so this is a "starts with" test.
        // What follows the prefix differs from fault to fault, so only its presence is checked.
        EXPECT_EQ(dialogs.Boxes()[0].text.rfind(prefix, 0), 0u) << dialogs.Boxes()[0].text;
        EXPECT_GT(dialogs.Boxes()[0].text.size(), prefix.size()) << "no reason given";
        EXPECT_EQ(dialogs.Boxes()[0].caption, "lirvane");
        EXPECT_EQ(dialogs.Boxes()[0].type, platform::kMbIconStop);
    }
};

// ---- Saves that the file system refuses ----------------------------------------------------

enum class SaveFault { ReadOnlyFolder, ReadOnlyFile, FullDisk, RenameFails };

struct SaveFaultCase {
    SaveFault fault;
    Button button;
};

// The array is indexed by the enum's value and must keep the order of SaveFault. ReadOnlyFile (1)
// with SaveMidi gives "ReadOnlyFileSaveMidi". GoogleTest needs these names to be unique and made
// of letters, digits and underscores.
std::string CaseName(const SaveFaultCase& c) {
    const char* faults[] = {"ReadOnlyFolder", "ReadOnlyFile", "FullDisk", "RenameFails"};
    return std::string{faults[static_cast<int>(c.fault)]} + Name(c.button);
}

void PrintTo(const SaveFaultCase& c, std::ostream* os) { *os << CaseName(c); }

class RefusedSave : public SavingTrainer, public ::testing::WithParamInterface<SaveFaultCase> {};

TEST_P(RefusedSave, TellsTheUserAndLeavesTheOldFileWhole) {
    const SaveFaultCase& c = GetParam();
    // Declared first so that it is destroyed last: the fault and the disk below are undone before
    // the folder is removed, also when the test skips or an ASSERT ends it early.
    hardening::ScratchFolder root;
    const fs::path folder = root / "scores";
    fs::create_directories(folder);
    // Kept apart from the other faults because FillUp belongs to SmallDisk alone, and because the
    // disk must stay mounted after fault.reset() for the second save.
    std::unique_ptr<hardening::SmallDisk> disk;
    if (c.fault == SaveFault::FullDisk) {
        // The mount comes before the old file is written, since a file system mounted on a folder
        // hides what the folder held until then.
        disk = std::make_unique<hardening::SmallDisk>(folder);
        if (!disk->InForce()) GTEST_SKIP() << disk->Why();
    }
    const fs::path target = folder / FileName(c.button);
    WriteAll(target, kOldBytes);
    std::set<std::string> before = Names(folder);

    std::unique_ptr<hardening::FileFault> fault;
    switch (c.fault) {
        case SaveFault::ReadOnlyFolder:
            fault = std::make_unique<hardening::ReadOnlyFolder>(folder);
            break;
        case SaveFault::ReadOnlyFile:
            fault = std::make_unique<hardening::ReadOnlyFile>(target);
            break;
        case SaveFault::FullDisk:
            ASSERT_TRUE(disk->FillUp());
            // FillUp has added its filler file, so the list is taken again; otherwise the filler
            // would count as a file left behind.
            before = Names(folder);
            break;
        case SaveFault::RenameFails:
            hardening::ArmRenameFault(target, hardening::RenameFault::Fail, EIO);
            break;
    }
    // For FullDisk and RenameFails there is no object here and the pointer is null: the disk was
    // checked when it was mounted, and the rename fault is armed by a plain call.
    if (fault && !fault->InForce()) GTEST_SKIP() << fault->Why();

    Start();
    Press(c.button, target);
    // The count is read while the fault is still armed. The fault belongs to the whole process, so
    // it is then disarmed before any check can end the test, and before the second save needs its
    // rename.
    const int renames = hardening::RenamesOntoTarget();
    hardening::DisarmRenameFault();

    ExpectSaveFailureBox(target);
    EXPECT_EQ(ReadAll(target), kOldBytes);
    EXPECT_EQ(Names(folder), before) << "a temporary file was left behind";
    EXPECT_EQ(host.EditText(), kScore);
    if (c.fault == SaveFault::RenameFails) {
        // Shows that the refusal came from the rename and not from an earlier step, and that the
        // save did not try the rename again.
        EXPECT_EQ(renames, 1) << "the save never came to its rename";
    }

    // Once the file system takes files again, the same save goes through.
    fault.reset();
    // Removing the filler frees the space on the disk, which stays mounted. The name must be the
    // one FillUp uses: remove does not complain about a missing file, so a mismatch would show
    // only as a second failed save.
    if (disk) fs::remove(folder / "filler");
    dialogs.ClearRecords();
    Press(c.button, target);
    // The streamed part is evaluated only when the expectation fails, and then there is at least
    // one box to read.
    EXPECT_TRUE(dialogs.Boxes().empty()) << dialogs.Boxes()[0].text;
    EXPECT_EQ(ReadAll(target), SavedBytes(c.button));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, RefusedSave,
    ::testing::Values(SaveFaultCase{SaveFault::ReadOnlyFolder, Button::SaveText},
                      SaveFaultCase{SaveFault::ReadOnlyFolder, Button::SaveMidi},
                      SaveFaultCase{SaveFault::ReadOnlyFile, Button::SaveText},
                      SaveFaultCase{SaveFault::ReadOnlyFile, Button::SaveMidi},
                      SaveFaultCase{SaveFault::FullDisk, Button::SaveText},
                      SaveFaultCase{SaveFault::FullDisk, Button::SaveMidi},
                      SaveFaultCase{SaveFault::RenameFails, Button::SaveText},
                      SaveFaultCase{SaveFault::RenameFails, Button::SaveMidi}),
    [](const ::testing::TestParamInfo<SaveFaultCase>& info) { return CaseName(info.param); });

// ---- A save cut off between writing and renaming -------------------------------------------

class InterruptedSave : public SavingTrainer, public ::testing::WithParamInterface<Button> {};

TEST_P(InterruptedSave, LeavesTheOldFileWholeAndTheNextSaveWorks) {
    hardening::ScratchFolder folder;
    const fs::path target = folder / FileName(GetParam());
    WriteAll(target, kOldBytes);
    Start();

    // The save runs in a copy of the process, which ends at the rename as a crash would.
    const pid_t child = ::fork();
    // Arming happens in the child alone, so the parent's later save renames normally. If the save
    // returns without reaching its rename, the child ends with status 0, which the parent reports.
    // Leaving by _exit skips the destructors, so the child does not remove the folder that the
    // parent is about to examine.
    if (child == 0) {
        hardening::ArmRenameFault(target, hardening::RenameFault::EndProcess);
        Press(GetParam(), target);
        ::_exit(0);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // WEXITSTATUS means something only for a process that exited by itself; a child killed by a
    // signal stops the test here.
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), hardening::kEndedAtRename)
        << "the save never reached its rename";

    EXPECT_EQ(ReadAll(target), kOldBytes);
    // What the cut-off save left beside the target (a temporary file it had not yet renamed).
    std::string leftBehind;
    for (const std::string& name : Names(folder.Path())) {
        if (name != target.filename().string()) leftBehind += name + " ";
    }
    // Leftovers are noted in the test report and are not a failure, since a process that ends at
    // the rename has no chance to clean up. What is required is that they do not get in the way of
    // the next save.
    RecordProperty("LeftBehind", leftBehind);
    Press(GetParam(), target);
    EXPECT_TRUE(dialogs.Boxes().empty()) << dialogs.Boxes()[0].text;
    EXPECT_EQ(ReadAll(target), SavedBytes(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Buttons, InterruptedSave,
                         ::testing::Values(Button::SaveText, Button::SaveMidi),
                         [](const ::testing::TestParamInfo<Button>& info) {
                             return std::string{Name(info.param)};
                         });

// ---- Files that cannot be read -------------------------------------------------------------

// Unblocks a reader stuck in opening a named pipe: if `done` is not called within the grace
// time, it opens the pipe's other end, so a test that would hang fails instead.
class PipeWatchdog {
  public:
    explicit PipeWatchdog(fs::path pipe) : pipe_{std::move(pipe)}, thread_{[this] { Watch(); }} {}
    // Done() comes first so that join() does not sit out the 20 seconds when a test leaves early.
    // The join is needed because destroying a thread that is still joinable ends the program.
    // Calling Done() a second time does no harm.
    ~PipeWatchdog() {
        Done();
        thread_.join();
    }
    void Done() {
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = true;
        cv_.notify_one();
    }
    // Final once Done() has returned. Watch() either sees done_ and gives up, or holds the mutex
    // from setting fired_ until the pipe is closed again, so there is no state in between to
    // observe.
    bool Fired() {
        std::lock_guard<std::mutex> lock(mutex_);
        return fired_;
    }

  private:
    void Watch() {
        std::unique_lock<std::mutex> lock(mutex_);
        // The condition is tested before the first wait, so a Done() that came before this thread
        // got going is not lost, and a spurious wake-up does not end the wait. It is false only
        // when 20 seconds passed with done_ still unset.
        if (cv_.wait_for(lock, std::chrono::seconds(20), [this] { return done_; })) return;
        fired_ = true;
        // O_NONBLOCK keeps the watchdog from hanging as well: with no reader at the pipe the open
        // fails at once. With a reader waiting it succeeds, which lets the reader's open return,
        // and the close then gives it an end of file.
        const int fd = ::open(pipe_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
    }

    fs::path pipe_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
    bool fired_ = false;
    // Must stay the last member. Members are initialized in the order of declaration and the
    // thread starts running Watch() at once, so the mutex, the condition variable and both flags
    // have to exist by then.
    std::thread thread_;
};

enum class ReadFault { Folder, Unreadable, NamedPipe };

// The order must follow ReadFault, whose value is the index.
const char* Name(ReadFault f) {
    const char* names[] = {"Folder", "Unreadable", "NamedPipe"};
    return names[static_cast<int>(f)];
}

void PrintTo(ReadFault f, std::ostream* os) { *os << Name(f); }

class RefusedRead : public TrainerTest, public ::testing::WithParamInterface<ReadFault> {};

TEST_P(RefusedRead, TellsTheUserAndLeavesTheBoxAsItWas) {
    hardening::ScratchFolder folder;
    fs::path chosen = folder / "chosen.txt";
    std::unique_ptr<hardening::FileFault> fault;
    switch (GetParam()) {
        case ReadFault::Folder:
            fs::create_directory(chosen);
            break;
        case ReadFault::Unreadable:
            // A valid score that differs from the "1,1" in the box, so a read that went through
            // after all would show in the checks below.
            WriteAll(chosen, "1,5");
            fault = std::make_unique<hardening::UnreadableFile>(chosen);
            if (!fault->InForce()) GTEST_SKIP() << fault->Why();
            break;
        case ReadFault::NamedPipe:
            // Nobody opens the writing end, so an ordinary blocking open for reading would wait
            // forever.
            ASSERT_EQ(::mkfifo(chosen.c_str(), 0644), 0);
            break;
    }
    Start();
    host.SetEditText("1,1");
    // Loads a score of one phrase, so that the text, the compiled text and the phrase count
    // checked at the end are known values and not the four built-in exercises.
    dlg->OnLoad();
    dialogs.ClearRecords();
    dialogs.AnswerNextFileDialog(chosen.string());
    {
        PipeWatchdog watchdog{chosen};
        dlg->OnReadText();
        watchdog.Done();
        EXPECT_FALSE(watchdog.Fired()) << "reading hung until the watchdog opened the pipe";
    }
    // Gives the file its mode back and, as root, this thread its capabilities, before the checks
    // run.
    fault.reset();

    ASSERT_EQ(dialogs.Boxes().size(), 1u);
    const std::string prefix = "无法读入文件“" + chosen.string() + "”：";
    EXPECT_EQ(dialogs.Boxes()[0].text.rfind(prefix, 0), 0u) << dialogs.Boxes()[0].text;
    EXPECT_GT(dialogs.Boxes()[0].text.size(), prefix.size()) << "no reason given";
    EXPECT_EQ(host.EditText(), "1,1");
    EXPECT_EQ(dlg->m_scoreText, "1,1");
    EXPECT_EQ(dlg->m_score.phraseCount, 1);
}

INSTANTIATE_TEST_SUITE_P(Faults, RefusedRead,
                         ::testing::Values(ReadFault::Folder, ReadFault::Unreadable,
                                           ReadFault::NamedPipe),
                         [](const ::testing::TestParamInfo<ReadFault>& info) {
                             return std::string{Name(info.param)};
                         });

// ---- The same faults for lirvane-export ----------------------------------------------------

enum class ToolFault { ReadOnlyFolder, ReadOnlyFile, FullDisk };

const char* Name(ToolFault f) {
    const char* names[] = {"ReadOnlyFolder", "ReadOnlyFile", "FullDisk"};
    return names[static_cast<int>(f)];
}

void PrintTo(ToolFault f, std::ostream* os) { *os << Name(f); }

class ExportToolRefused : public ::testing::TestWithParam<ToolFault> {};

TEST_P(ExportToolRefused, ExitsWithTheReasonAndLeavesTheOldFileWhole) {
    hardening::ScratchFolder root;
    const fs::path folder = root / "out";
    fs::create_directories(folder);
    std::unique_ptr<hardening::SmallDisk> disk;
    if (GetParam() == ToolFault::FullDisk) {
        disk = std::make_unique<hardening::SmallDisk>(folder);
        if (!disk->InForce()) GTEST_SKIP() << disk->Why();
    }
    // The input lies outside the folder with the fault, so only the output can be refused.
    hardening::WriteBytes(root / "score.txt", kScore);
    const fs::path target = folder / "score.mid";
    hardening::WriteBytes(target, kOldBytes);

    std::unique_ptr<hardening::FileFault> fault;
    switch (GetParam()) {
        case ToolFault::ReadOnlyFolder:
            fault = std::make_unique<hardening::ReadOnlyFolder>(folder);
            break;
        case ToolFault::ReadOnlyFile:
            fault = std::make_unique<hardening::ReadOnlyFile>(target);
            break;
        case ToolFault::FullDisk:
            ASSERT_TRUE(disk->FillUp());
            break;
    }
    if (fault && !fault->InForce()) GTEST_SKIP() << fault->Why();
    // Taken after the fault is in place, so the filler of a full disk is already in the list.
    const std::set<std::string> before = Names(folder);

    const ToolRun run = RunTool(LIRVANE_EXPORT, {"score.txt", "out/score.mid"}, root.Path());
    // Status 2 stands for a file that cannot be written; a score without any notes ends the tool
    // with 1.
    EXPECT_EQ(run.status, 2);
    // The tool runs in the root folder and names the file as it was given on the command line, so
    // the message holds the relative path.
    const std::string prefix = "lirvane-export: cannot write out/score.mid: ";
    EXPECT_EQ(run.FirstErrorLine().rfind(prefix, 0), 0u) << run.err;
    EXPECT_GT(run.FirstErrorLine().size(), prefix.size());
    EXPECT_EQ(hardening::ReadBytes(target), kOldBytes);
    EXPECT_EQ(Names(folder), before) << "a temporary file was left behind";

    fault.reset();
    if (disk) fs::remove(folder / "filler");
    const ToolRun again = RunTool(LIRVANE_EXPORT, {"score.txt", "out/score.mid"}, root.Path());
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(hardening::ReadBytes(target), MidiBytesOf(kScore));
}

INSTANTIATE_TEST_SUITE_P(Faults, ExportToolRefused,
                         ::testing::Values(ToolFault::ReadOnlyFolder, ToolFault::ReadOnlyFile,
                                           ToolFault::FullDisk),
                         [](const ::testing::TestParamInfo<ToolFault>& info) {
                             return std::string{Name(info.param)};
                         });

// tonvale-render writes its four files only when all four could be written.
class RenderToolRefused : public ::testing::TestWithParam<ToolFault> {};

TEST_P(RenderToolRefused, ExitsWithTheReasonAndLeavesTheOldFilesWhole) {
    hardening::ScratchFolder root;
    const fs::path folder = root / "sounds";
    fs::create_directories(folder);
    std::unique_ptr<hardening::SmallDisk> disk;
    if (GetParam() == ToolFault::FullDisk) {
        // Room for the four new files once the old ones are gone.
        disk = std::make_unique<hardening::SmallDisk>(folder, 1024);
        if (!disk->InForce()) GTEST_SKIP() << disk->Why();
    }
    hardening::WriteBytes(root / "values.txt", "0 1 0.5");
    const char* const files[] = {"single.wav", "periodic.wav", "decaying.wav", "eight.wav"};
    for (const char* name : files) hardening::WriteBytes(folder / name, kOldBytes);

    std::unique_ptr<hardening::FileFault> fault;
    if (GetParam() == ToolFault::ReadOnlyFolder) {
        fault = std::make_unique<hardening::ReadOnlyFolder>(folder);
    } else if (GetParam() == ToolFault::ReadOnlyFile) {
        // Only one of the four files is protected. The other three could be replaced, so finding
        // them unchanged shows that one refusal holds back the whole set.
        fault = std::make_unique<hardening::ReadOnlyFile>(folder / "eight.wav");
    } else {
        ASSERT_TRUE(disk->FillUp());
    }
    if (fault && !fault->InForce()) GTEST_SKIP() << fault->Why();
    const std::set<std::string> before = Names(folder);

    const ToolRun run = RunTool(TONVALE_RENDER, {"values.txt", "sounds"}, root.Path());
    EXPECT_EQ(run.status, 2) << run.out;
    EXPECT_NE(run.err.find("cannot"), std::string::npos) << run.err;
    for (const char* name : files) {
        // Compared inside EXPECT_TRUE so that a failure prints the file's name and not the bytes
        // of a whole sound file.
        EXPECT_TRUE(hardening::ReadBytes(folder / name) == kOldBytes) << name << " was replaced";
    }
    EXPECT_EQ(Names(folder), before) << "a temporary file was left behind";

    fault.reset();
    if (disk) fs::remove(folder / "filler");
    const ToolRun again = RunTool(TONVALE_RENDER, {"values.txt", "sounds"}, root.Path());
    EXPECT_EQ(again.status, 0) << again.err;
    // The old content starts with "old ", so the opening mark of a WAV file proves that the file
    // was replaced.
    EXPECT_EQ(hardening::ReadBytes(folder / "eight.wav").substr(0, 4), "RIFF");
}

INSTANTIATE_TEST_SUITE_P(Faults, RenderToolRefused,
                         ::testing::Values(ToolFault::ReadOnlyFolder, ToolFault::ReadOnlyFile,
                                           ToolFault::FullDisk),
                         [](const ::testing::TestParamInfo<ToolFault>& info) {
                             return std::string{Name(info.param)};
                         });

// The tool's own safe replacement, cut off at its rename: by a failing call, and by the end of
// the process.
TEST(ExportToolReplace, AFailedRenameLeavesTheOldFileAndNoTemporaryFile) {
    hardening::ScratchFolder folder;
    const fs::path target = folder / "score.mid";
    hardening::WriteBytes(target, kOldBytes);
    hardening::ArmRenameFault(target, hardening::RenameFault::Fail, EIO);
    std::string error;
    // Called directly and not through RunTool, because an armed rename fault acts only inside this
    // process.
    const bool written = WriteFileSafely(target.string(), "new bytes", error);
    const int renames = hardening::RenamesOntoTarget();
    hardening::DisarmRenameFault();

    EXPECT_FALSE(written);
    EXPECT_EQ(renames, 1);
    // The reason must be that of the rename, even though removing the temporary file comes after
    // it and could change errno.
    EXPECT_EQ(error, std::strerror(EIO));
    EXPECT_EQ(hardening::ReadBytes(target), kOldBytes);
    EXPECT_EQ(Names(folder.Path()), std::set<std::string>{"score.mid"});
}

TEST(ExportToolReplace, AProcessEndedAtTheRenameLeavesTheOldFileWhole) {
    hardening::ScratchFolder folder;
    const fs::path target = folder / "score.mid";
    hardening::WriteBytes(target, kOldBytes);
    const pid_t child = ::fork();
    if (child == 0) {
        hardening::ArmRenameFault(target, hardening::RenameFault::EndProcess);
        std::string error;
        WriteFileSafely(target.string(), "new bytes", error);
        ::_exit(0);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), hardening::kEndedAtRename);
    EXPECT_EQ(hardening::ReadBytes(target), kOldBytes);
    std::string leftBehind;
    for (const std::string& name : Names(folder.Path())) {
        if (name != "score.mid") leftBehind += name + " ";
    }
    RecordProperty("LeftBehind", leftBehind);

    std::string error;
    // The fault was armed in the child only, so this write can finish, whatever the child left
    // beside the target.
    EXPECT_TRUE(WriteFileSafely(target.string(), "new bytes", error)) << error;
    EXPECT_EQ(hardening::ReadBytes(target), "new bytes");
}

TEST(ExportToolRead, ADeviceThatNeverEndsIsReadOnlyAsFarAsAScoreCanReach) {
    hardening::ScratchFolder folder;
    // /dev/zero has no end of file, so a tool that read until the end would never return. It has
    // to stop by itself, find no notes in the zero bytes and write no output.
    const ToolRun run = RunTool(LIRVANE_EXPORT, {"/dev/zero", "out.mid"}, folder.Path());
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.FirstErrorLine(), "lirvane-export: the score has no phrase with notes");
    EXPECT_FALSE(fs::exists(folder / "out.mid"));
}

}  // namespace
