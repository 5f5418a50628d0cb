// SPDX-License-Identifier: GPL-3.0-or-later
// The compile's trace files when they cannot be written: a program folder that takes no files,
// and an "f2.txt" that cannot be opened. Every compile says so; no half-compiled score plays.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "tests/hardening/FileFaults.h"
#include "tests/trainer/TestFiles.h"
#include "tests/trainer/TrainerFixture.h"

namespace {

namespace fs = std::filesystem;

enum class TraceFault { FolderReadOnly, SecondFileBlocked };

struct TraceFaultCase {
    TraceFault fault;
    bool fromStart;  // the fault is there when the trainer starts, else it comes later
};

std::string CaseName(const TraceFaultCase& c) {
    return std::string{c.fault == TraceFault::FolderReadOnly ? "FolderReadOnly"
                                                             : "SecondFileBlocked"} +
           (c.fromStart ? "FromStart" : "Later");
}

void PrintTo(const TraceFaultCase& c, std::ostream* os) { *os << CaseName(c); }

class UnwritableTrace : public TrainerTest, public ::testing::WithParamInterface<TraceFaultCase> {
  protected:
    void TearDown() override { SetTraceFolder(std::nullopt); }

    // Puts the fault in place; false (and a skip) when it cannot be made here.
    bool MakeFault() {
        fs::remove(folder_ / "f1.txt");
        fs::remove(folder_ / "f2.txt");
        if (GetParam().fault == TraceFault::SecondFileBlocked) {
            fs::create_directory(folder_ / "f2.txt");  // no file can be opened under that name
            return true;
        }
        readOnly_ = std::make_unique<hardening::ReadOnlyFolder>(folder_);
        return readOnly_->InForce();
    }
    void RemoveFault() {
        readOnly_.reset();
        fs::remove(folder_ / "f2.txt");
    }
    std::string Message() const {
        return GetParam().fault == TraceFault::FolderReadOnly ? "open fail!" : "open fail 2!";
    }

    hardening::ScratchFolder root_;
    fs::path folder_ = root_ / "program";
    std::unique_ptr<hardening::ReadOnlyFolder> readOnly_;
};

TEST_P(UnwritableTrace, EveryCompileSaysSoAndThePreviousScoreStays) {
    fs::create_directories(folder_);
    SetTraceFolder(folder_.string());
    if (GetParam().fromStart && !MakeFault()) GTEST_SKIP() << readOnly_->Why();
    Start(false);
    const int phrases = GetParam().fromStart ? 0 : 4;
    if (GetParam().fromStart) {
        ASSERT_EQ(dialogs.Boxes().size(), 1u);
        EXPECT_EQ(dialogs.Boxes()[0].text, Message());
        EXPECT_EQ(dialogs.Boxes()[0].caption, "Error");
        EXPECT_EQ(dialogs.Boxes()[0].type, platform::kMbIconStop);
        EXPECT_EQ(dlg->m_events.count, 0);
    } else {
        ASSERT_TRUE(dialogs.Boxes().empty());
        dlg->OnContinue();
        RunFor(100);
        if (!MakeFault()) GTEST_SKIP() << readOnly_->Why();
    }
    ASSERT_EQ(dlg->m_score.phraseCount, phrases);
    ClearRecords();

    // "装入", "恢复系统" and "存为midi文件" each compile, and each is refused.
    host.SetEditText("1,1");
    dlg->OnLoad();
    dlg->OnRestore();
    dlg->OnSaveMidi();
    ASSERT_EQ(dialogs.Boxes().size(), 3u);
    for (const platform::RecordedMessageBox& box : dialogs.Boxes()) {
        EXPECT_EQ(box.text, Message());
        EXPECT_EQ(box.caption, "lirvane");
        EXPECT_EQ(box.type, platform::kMbOk);
    }
    EXPECT_TRUE(dialogs.FileDialogs().empty());
    EXPECT_EQ(dlg->m_score.phraseCount, phrases);
    EXPECT_EQ(dlg->m_timerRunning, !GetParam().fromStart);  // what played goes on
    if (GetParam().fault == TraceFault::SecondFileBlocked) {
        EXPECT_EQ(ReadAll(folder_ / "f1.txt"), "");  // opened, then left empty
    } else {
        EXPECT_FALSE(fs::exists(folder_ / "f1.txt"));
    }
    RunFor(3000);

    // Once the trace can be written again, the next load compiles and plays.
    RemoveFault();
    dlg->OnLoad();
    EXPECT_EQ(dialogs.Boxes().size(), 3u);
    EXPECT_EQ(dlg->m_score.phraseCount, 1);
    EXPECT_TRUE(dlg->m_timerRunning);
    EXPECT_EQ(ReadAll(folder_ / "f1.txt"), "1,1");
}

INSTANTIATE_TEST_SUITE_P(Faults, UnwritableTrace,
                         ::testing::Values(TraceFaultCase{TraceFault::FolderReadOnly, true},
                                           TraceFaultCase{TraceFault::FolderReadOnly, false},
                                           TraceFaultCase{TraceFault::SecondFileBlocked, true},
                                           TraceFaultCase{TraceFault::SecondFileBlocked, false}),
                         [](const ::testing::TestParamInfo<TraceFaultCase>& info) {
                             return CaseName(info.param);
                         });

}  // namespace
