// SPDX-License-Identifier: GPL-3.0-or-later
// "音域测试" with a fake microphone that hears the synthetic singer sing the three steps, the
// settings' range row, and each range kept as one row of the practice journal. The settings
// live in this run's own folder (see QtTestMain).
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/lirvane-window/JournalProblemBox.h"
#include "platform/fake/FakeClock.h"
#include "platform/fake/FakeMicrophone.h"
#include "platform/fake/RecordingMidiOut.h"
#include "platform/fake/RecordingSoundPlayback.h"
#include "platform/fake/ScopedInstall.h"
#include "platform/fake/ScriptedDialogs.h"
#include "tools/synthetic-singer/SyntheticSinger.h"
#include "trainer/app/LirvaneWindow.h"
#include "trainer/app/SettingsDialog.h"
#include "trainer/app/VoiceRangeDialog.h"
#include "trainer/journal/JournalDatabase.h"
#include "trainer/journal/JournalWriter.h"
#include "trainer/practice/VoiceRangeSettings.h"

namespace {

class VoiceRangeDialogTest : public ::testing::Test {
  protected:
    void SetUp() override { QSettings(QStringLiteral("lirvane"), QStringLiteral("lirvane")).clear(); }
    void TearDown() override { SetUp(); }

    // The learner sings a low note, a high note and a glide, a step each `stepMs`, pressing
    // "下一步" (then "完成") at the end of each; the dialog looks every 50 ms.
    void SingTheTest(lirvane::VoiceRangeDialog& dialog, std::vector<float> voice, int32_t stepMs) {
        microphone.Feed(std::move(voice));
        dialog.StartButton()->click();
        for (int step = 0; step < 3; ++step) {
            for (int32_t t = 0; t < stepMs; t += 50) {
                clock.Advance(50);
                microphone.Pump();
                dialog.Poll();
            }
            dialog.NextButton()->click();
        }
    }

    platform::FakeClock clock;
    platform::ScopedClock scopedClock{clock};
    platform::FakeMicrophone microphone;
    platform::ScopedMicrophone scopedMicrophone{microphone};
};

// A low hold at `low`, a high hold at `high`, each in a step of 3 s, then the glide's step.
std::vector<float> RangeSinging(int low, int high, double holdMs = 2000.0) {
    const std::vector<TargetNote> notes =
        RangeTestNotes(low, high, static_cast<int32_t>(holdMs), 3000);
    SingerOptions options = SteadySinger(3);
    options.quietTail = false;
    return SingTargets(notes, options).samples;
}

TEST_F(VoiceRangeDialogTest, TheRangeSungIsShownAndKeptAndReplacesTheOldOne) {
    SaveVoiceRange({40, 80});
    lirvane::VoiceRangeDialog dialog(nullptr, "");
    EXPECT_EQ(dialog.ResultLabel()->text(), QStringLiteral("现在的音域：E2 – G#5"));
    SingTheTest(dialog, RangeSinging(45, 65), 3000);
    EXPECT_EQ(dialog.ResultLabel()->text(), QStringLiteral("你的音域：A2 – F4"));
    EXPECT_EQ(LoadVoiceRange(), (SavedVoiceRange{45, 65}));
    EXPECT_FALSE(dialog.SaveButton()->isEnabled());
    EXPECT_FALSE(microphone.IsOpen());
}

TEST_F(VoiceRangeDialogTest, TooLittleSingingKeepsNothingAndAsksAgain) {
    lirvane::VoiceRangeDialog dialog(nullptr, "");
    EXPECT_EQ(dialog.ResultLabel()->text(), QStringLiteral("还没有测过音域"));
    SingTheTest(dialog, RangeSinging(45, 65, 300.0), 3000);
    EXPECT_EQ(dialog.ResultLabel()->text(), QStringLiteral("没有听清，请再唱一次"));
    EXPECT_EQ(LoadVoiceRange(), std::nullopt);
}

TEST_F(VoiceRangeDialogTest, ADoubtfulRangeIsKeptOnlyWhenConfirmed) {
    lirvane::VoiceRangeDialog dialog(nullptr, "");
    SingTheTest(dialog, RangeSinging(57, 58), 3000);
    EXPECT_EQ(dialog.ResultLabel()->text(),
              QStringLiteral("你的音域：A3 – A#3。这个音域窄于三度，可能没有测准，要保存吗？"));
    EXPECT_EQ(LoadVoiceRange(), std::nullopt);
    ASSERT_TRUE(dialog.SaveButton()->isEnabled());
    dialog.SaveButton()->click();
    EXPECT_EQ(LoadVoiceRange(), (SavedVoiceRange{57, 58}));
}

TEST_F(VoiceRangeDialogTest, AMicrophoneThatCannotOpenIsSaid) {
    microphone.FailOpen("无法打开录音设备“测试麦克风”：设备正忙。");
    lirvane::VoiceRangeDialog dialog(nullptr, "测试麦克风");
    dialog.StartButton()->click();
    EXPECT_EQ(dialog.ResultLabel()->text(), QStringLiteral("无法打开录音设备“测试麦克风”：设备正忙。"));
    EXPECT_FALSE(dialog.NextButton()->isEnabled());
}

TEST_F(VoiceRangeDialogTest, TheSettingsShowTheRangeAndPracticeWithinItNeedsOne) {
    {
        lirvane::SettingsDialog settings(nullptr, {QStringLiteral("内置软件合成器")}, 0, {}, nullptr);
        EXPECT_EQ(settings.RangeLabel()->text(), QStringLiteral("还没有测过音域"));
        EXPECT_FALSE(settings.WithinRangeBox()->isEnabled());
        EXPECT_FALSE(settings.WithinRangeBox()->isChecked());
    }
    SaveVoiceRange({41, 62});
    lirvane::SettingsDialog settings(nullptr, {QStringLiteral("内置软件合成器")}, 0, {}, nullptr);
    EXPECT_EQ(settings.RangeLabel()->text(), QStringLiteral("F2 – D4"));
    ASSERT_TRUE(settings.WithinRangeBox()->isEnabled());
    settings.WithinRangeBox()->click();
    EXPECT_TRUE(LoadPracticeWithinRange());
}

// The trainer's window: "设置" → "音域测试...", sung into the fake microphone; what the test
// keeps goes to the window's journal.
class TrainerRangeJournalTest : public VoiceRangeDialogTest {
  protected:
    void SetUp() override {
        VoiceRangeDialogTest::SetUp();
        lirvane::SaveSetting(lirvane::kMicrophoneKey, QStringLiteral("测试麦克风"));
        path = folder.filePath(QStringLiteral("journal.sqlite"));
        window = std::make_unique<lirvane::LirvaneWindow>();
        window->SetJournalPath(path);
        window->InitDialog();
    }
    void TearDown() override {
        window.reset();
        VoiceRangeDialogTest::TearDown();
    }

    // Opens the test from the settings, sings `voice` into it, lets `then` act on its result
    // and closes both windows.
    void TestFromTheSettings(std::vector<float> voice,
                             std::function<void(lirvane::VoiceRangeDialog&)> then = {}) {
        bool sung = false;
        QTimer::singleShot(0, [&] {
            auto* settings = dynamic_cast<lirvane::SettingsDialog*>(QApplication::activeModalWidget());
            if (!settings) return;
            QTimer::singleShot(0, [&] {
                auto* test = dynamic_cast<lirvane::VoiceRangeDialog*>(QApplication::activeModalWidget());
                if (test) {
                    SingTheTest(*test, voice, 3000);
                    if (then) then(*test);
                    sung = true;
                }
                if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
            });
            settings->RangeTestButton()->click();
            settings->CloseButton()->click();
        });
        window->OnSettings();
        ASSERT_TRUE(sung) << "the range test was not opened from the settings";
    }

    // The ranges in the window's journal once its writer has stored what it was given.
    std::vector<JournalRange> Journaled() {
        if (window->Journal()) {
            EXPECT_TRUE(window->Journal()->Flush(std::chrono::seconds(10)));
        }
        if (!QFileInfo::exists(path)) return {};
        return JournalDatabase{path.toStdString(), JournalDatabase::Access::ReadOnly}.Ranges();
    }

    platform::RecordingMidiOut midi{1};
    platform::ScopedMidiOut scopedMidi{midi};
    platform::RecordingSoundPlayback sound;
    platform::ScopedSoundPlayback scopedSound{sound};
    platform::ScriptedDialogs dialogs;
    platform::ScopedDialogs scopedDialogs{dialogs};
    QTemporaryDir folder;
    QString path;
    std::unique_ptr<lirvane::LirvaneWindow> window;
};

// A clear range is written at once: one row with the keys, when and through which microphone;
// the next test adds its own row (the settings keep only the last).
TEST_F(TrainerRangeJournalTest, AKeptRangeBecomesOneRowOfTheJournal) {
    TestFromTheSettings(RangeSinging(45, 65));
    EXPECT_EQ(LoadVoiceRange(), (SavedVoiceRange{45, 65}));
    std::vector<JournalRange> rows = Journaled();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].low, 45);
    EXPECT_EQ(rows[0].high, 65);
    EXPECT_FALSE(rows[0].doubtful);
    EXPECT_EQ(rows[0].microphone, "测试麦克风");
    ASSERT_EQ(rows[0].testedAt.size(), 25u) << rows[0].testedAt;  // 2027-01-04T20:15:03+08:00
    EXPECT_EQ(rows[0].testedAt[10], 'T');
    EXPECT_EQ(rows[0].testedAt.substr(0, 10), JournalNow().substr(0, 10));

    TestFromTheSettings(RangeSinging(48, 69));
    rows = Journaled();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(std::pair(rows[1].low, rows[1].high), std::pair(48, 69));
    EXPECT_EQ(LoadVoiceRange(), (SavedVoiceRange{48, 69}));
}

// A doubtful range reaches the journal only with "保存", marked doubtful.
TEST_F(TrainerRangeJournalTest, ADoubtfulRangeIsJournaledOnlyWhenConfirmed) {
    TestFromTheSettings(RangeSinging(57, 58), [](lirvane::VoiceRangeDialog& test) {
        EXPECT_TRUE(test.SaveButton()->isEnabled());  // closed without it
    });
    EXPECT_TRUE(Journaled().empty());
    EXPECT_EQ(window->Journal(), nullptr) << "the journal is not even opened";

    TestFromTheSettings(RangeSinging(57, 58), [](lirvane::VoiceRangeDialog& test) {
        ASSERT_TRUE(test.SaveButton()->isEnabled());
        test.SaveButton()->click();
    });
    const std::vector<JournalRange> rows = Journaled();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(std::pair(rows[0].low, rows[0].high), std::pair(57, 58));
    EXPECT_TRUE(rows[0].doubtful);
}

TEST_F(TrainerRangeJournalTest, TooLittleSingingWritesNothing) {
    TestFromTheSettings(RangeSinging(45, 65, 300.0), [](lirvane::VoiceRangeDialog& test) {
        EXPECT_EQ(test.ResultLabel()->text(), QStringLiteral("没有听清，请再唱一次"));
    });
    EXPECT_TRUE(Journaled().empty());
    EXPECT_EQ(window->Journal(), nullptr);
    EXPECT_FALSE(QFileInfo::exists(path));
}

// A journal that cannot be written is told as for playings: once, in a message that does not
// hold the window; the range stays in the settings and waits in the writer.
TEST_F(TrainerRangeJournalTest, AJournalThatCannotBeWrittenIsToldOnce) {
    const QString unwritable = UnwritableJournalPath(folder);
    ASSERT_FALSE(unwritable.isEmpty());
    window->SetJournalPath(unwritable);
    TestFromTheSettings(RangeSinging(45, 65));
    EXPECT_EQ(LoadVoiceRange(), (SavedVoiceRange{45, 65}));
    ASSERT_NE(window->Journal(), nullptr);
    ExpectJournalUnwritableToldOnce(*window, unwritable);
    EXPECT_EQ(window->Journal()->Waiting(), 1u);
}

// "保存练习记录" off: the range is kept in the settings, nothing in the journal.
TEST_F(TrainerRangeJournalTest, NothingIsJournaledWhenKeepingIsOff) {
    lirvane::SaveSetting(lirvane::kKeepJournalKey, QStringLiteral("0"));
    TestFromTheSettings(RangeSinging(45, 65));
    EXPECT_EQ(LoadVoiceRange(), (SavedVoiceRange{45, 65}));
    EXPECT_EQ(window->Journal(), nullptr);
    EXPECT_FALSE(QFileInfo::exists(path));
}

}  // namespace
