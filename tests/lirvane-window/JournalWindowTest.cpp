// SPDX-License-Identifier: GPL-3.0-or-later
// "练习记录": the progress window over a generated week of practice, the button and the menu
// entry that open it, and the journal's two settings. With LIRVANE_SCREENSHOT_DIR set, the
// window is also saved there as a PNG (run under Xvfb to see it as a user does).
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>

#include "platform/fake/FakeClock.h"
#include "platform/fake/FakeMicrophone.h"
#include "platform/fake/RecordingMidiOut.h"
#include "platform/fake/RecordingSoundPlayback.h"
#include "platform/fake/ScopedInstall.h"
#include "platform/fake/ScriptedDialogs.h"
#include "tests/journal/GeneratedPractice.h"
#include "tests/lirvane-window/JournalProblemBox.h"
#include "trainer/app/JournalWindow.h"
#include "trainer/app/LirvaneWindow.h"
#include "trainer/app/ListeningView.h"
#include "trainer/live/ListeningSession.h"
#include "trainer/app/SettingsDialog.h"

namespace {

using lirvane::JournalWindow;

// Checks how the journal appears to a user: in the progress window itself, through the trainer's
// button and menu entry, in the settings and when the file cannot be written. The base fixture
// stores a generated week in a temporary journal, and the two derived ones put a whole trainer
// window on top, with fakes in place of clock, sound and dialogs. A modal dialog holds the test
// inside the call that opens it, so the steps to take in it are queued with a single-shot timer
// beforehand. They leave their findings in local variables, which are checked once the dialog has
// closed.
constexpr int kDays = 7;
// Playings of each phrase on each day.
constexpr int kPerPhrase = 24;

class JournalWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The settings outlast a test, so one that switched the journal off would change the next
        // one's defaults.
        QSettings(QStringLiteral("lirvane"), QStringLiteral("lirvane")).clear();
        path = folder.filePath(QStringLiteral("journal.sqlite"));
        JournalDatabase db{path.toStdString(), JournalDatabase::Access::ReadWrite};
        std::vector<JournalEntry> week = GeneratedPractice(std::string(64, 'e'), kDays, kPerPhrase);
        // An older score, practised once before the week.
        JournalEntry older = week.front();
        // A copy of the week's first playing under another text, key, title and date; the rest
        // stays as generated.
        older.scoreText = "1,1,1,2";
        older.playing.scoreSha256 = std::string(64, 'a');
        older.playing.scoreTitle = "音阶练习";
        older.playing.startedAt = "2026-12-01T09:00:00+08:00";
        // Stored last although it is the oldest, so a list that is newest first cannot come from
        // the order of storing.
        week.push_back(older);
        db.Store(week);
    }
    void TearDown() override { QSettings(QStringLiteral("lirvane"), QStringLiteral("lirvane")).clear(); }

    QTemporaryDir folder;
    QString path;
};

TEST_F(JournalWindowTest, AWeekOfPracticeShowsPerPhraseDaysNotesAndLastPlayings) {
    JournalWindow window(nullptr, path);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("练习记录"));
    // isHidden and not isVisible: the window has not been shown, so a child of it would not be
    // visible in either case.
    EXPECT_TRUE(window.Status()->isHidden());
    // The scores practised, newest first.
    ASSERT_EQ(window.ScoreBox()->count(), 2);
    EXPECT_TRUE(window.ScoreBox()->itemText(0).startsWith(QStringLiteral("送别.txt（2026-12-16，")))
        << window.ScoreBox()->itemText(0).toStdString();
    EXPECT_TRUE(window.ScoreBox()->itemText(1).startsWith(QStringLiteral("音阶练习")));
    ASSERT_EQ(window.PhraseBox()->count(), 3);
    // The box has no entry for all phrases; entry 1 is the second phrase.
    EXPECT_EQ(window.PhraseBox()->itemText(1), QStringLiteral("第2句"));

    // Phrase 2: seven days; its third note flat until the last two days.
    window.PhraseBox()->setCurrentIndex(1);
    // Read after the phrase is chosen, because the chart follows the choice.
    const std::vector<JournalDay>& days = window.Chart()->Days();
    ASSERT_EQ(days.size(), static_cast<size_t>(kDays));
    EXPECT_EQ(days.front().day, "2026-12-10");
    EXPECT_EQ(days.back().day, "2026-12-16");
    // 24 - 1 = 23: a playing stopped early has no score and is left out of the day's figures.
    EXPECT_EQ(days.front().playings, kPerPhrase - 1);  // one playing a day stopped early
    // With one of four notes flat, at most three are right, which is 75 of 100.
    EXPECT_LE(days.front().best, 75);
    EXPECT_EQ(days.back().best, 100);
    EXPECT_GT(days.back().mean, days.front().mean);
    const std::vector<JournalNoteFigure>& notes = window.Strip()->Notes();
    ASSERT_EQ(notes.size(), 4u);
    // In tune on two days of seven, about 0.29.
    EXPECT_LT(notes[2].InTuneShare(), 0.35);
    EXPECT_GT(notes[0].InTuneShare(), 0.85);
    // There may be no median, so this has to hold before the value is read.
    ASSERT_TRUE(notes[2].medianCents.has_value());
    // Five of the seven days are flat, so the middle value lies among the flat ones.
    EXPECT_NEAR(*notes[2].medianCents, -60.0, 8.0);

    // The last playings, newest first; one stopped early says so.
    ASSERT_EQ(window.Table()->rowCount(), JournalWindow::LastPlayingsShown);
    EXPECT_TRUE(window.Table()->item(0, 0)->text().startsWith(QStringLiteral("2026-12-16 ")));
    EXPECT_EQ(window.Table()->item(0, 1)->text(), QStringLiteral("练音"));
    // The table is not limited to the phrase chosen above: the newest playing is of the third.
    EXPECT_EQ(window.Table()->item(0, 2)->text(), QStringLiteral("第3句"));
    EXPECT_EQ(window.Table()->item(0, 4)->text(), QStringLiteral("未完成"));  // step 24 of 25

    const QString shots = qEnvironmentVariable("LIRVANE_SCREENSHOT_DIR");
    if (!shots.isEmpty()) {
        // Shown and given its events first, so that the picture has the final layout.
        window.show();
        QApplication::processEvents();
        EXPECT_TRUE(window.grab().save(QDir(shots).filePath(QStringLiteral("journal-window.png"))));
    }
}

TEST_F(JournalWindowTest, NoJournalOrADamagedOneIsSaidInTheWindow) {
    {
        // A path with no file: the window must open all the same and say so.
        JournalWindow window(nullptr, folder.filePath(QStringLiteral("none.sqlite")));
        EXPECT_FALSE(window.Status()->isHidden());
        EXPECT_TRUE(window.Status()->text().startsWith(QStringLiteral("还没有练习记录")));
        EXPECT_EQ(window.ScoreBox()->count(), 0);
    }
    const QString damaged = folder.filePath(QStringLiteral("damaged.sqlite"));
    QFile file(damaged);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'x'));
    // Closed so that the bytes are in the file before the window reads it.
    file.close();
    JournalWindow window(nullptr, damaged);
    EXPECT_TRUE(window.Status()->text().startsWith(
        QStringLiteral("无法读取练习记录文件“%1”：文件已损坏").arg(damaged)))
        << window.Status()->text().toStdString();
}

// The trainer's window: "练习记录" beside "设置..." and in the context menu open it, on the
// window's journal.
class TrainerJournalTest : public JournalWindowTest {
  protected:
    void SetUp() override {
        JournalWindowTest::SetUp();
        // Made here and not as a plain member, so the settings are cleared and the journal filled
        // before the window exists.
        window = std::make_unique<lirvane::LirvaneWindow>();
        window->SetJournalPath(path);
        window->InitDialog();
    }
    void TearDown() override {
        // The window goes first, while the fakes it uses are still installed and its journal's
        // folder still exists.
        window.reset();
        JournalWindowTest::TearDown();
    }

    // Each fake stands before the object that installs it, so it is uninstalled before it is
    // destroyed.
    platform::FakeClock clock{0};
    platform::ScopedClock scopedClock{clock};
    platform::RecordingMidiOut midi{1};
    platform::ScopedMidiOut scopedMidi{midi};
    platform::RecordingSoundPlayback sound;
    platform::ScopedSoundPlayback scopedSound{sound};
    platform::ScriptedDialogs dialogs;
    platform::ScopedDialogs scopedDialogs{dialogs};
    std::unique_ptr<lirvane::LirvaneWindow> window;
};

TEST_F(TrainerJournalTest, ButtonAndMenuEntryOpenTheProgressWindow) {
    // Both ways in must lead to the same window, so they share one set of checks.
    for (const std::function<void()>& open :
         {std::function<void()>([&] { static_cast<QPushButton*>(window->Control(1022))->click(); }),
          std::function<void()>([&] { window->JournalAction()->trigger(); })}) {
        // Stays -1 if the window never opens, which then fails the check below.
        int scores = -1;
        QString caption;
        // Has to be queued before open(), which returns only when the modal window closes.
        QTimer::singleShot(0, [&] {
            auto* shown = dynamic_cast<JournalWindow*>(QApplication::activeModalWidget());
            if (!shown) return;
            caption = shown->windowTitle();
            scores = shown->ScoreBox()->count();
            // Ends the modal loop, so that open() returns.
            shown->accept();
        });
        open();
        EXPECT_EQ(caption, QStringLiteral("练习记录"));
        EXPECT_EQ(scores, 2);
    }
}

TEST_F(TrainerJournalTest, KeepingIsOnByDefaultAndSwitchedOffInTheSettings) {
    // SetUp cleared the settings, so this is the default.
    EXPECT_TRUE(lirvane::KeepJournalSetting());
    bool checked = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = dynamic_cast<lirvane::SettingsDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        // Read before the click below turns it off.
        checked = dialog->KeepJournalBox()->isChecked();
        EXPECT_EQ(dialog->KeepJournalBox()->text(), QStringLiteral("保存练习记录"));
        EXPECT_EQ(dialog->ClearJournalButton()->text(), QStringLiteral("清空练习记录…"));
        dialog->KeepJournalBox()->click();
        dialog->CloseButton()->click();
    });
    // Runs the steps queued above and returns once the dialog is closed.
    window->OnSettings();
    EXPECT_TRUE(checked);
    EXPECT_FALSE(lirvane::KeepJournalSetting());
    // Also looks at the stored text, so that the value has been saved and not merely changed in
    // the dialog.
    EXPECT_EQ(lirvane::LoadSetting(lirvane::kKeepJournalKey), QStringLiteral("0"));
}

// Emptying asks first: "否" keeps everything, "是" empties the journal.
TEST_F(TrainerJournalTest, EmptyingTheJournalAsksFirst) {
    // The order matters: the first round must leave the journal full for the second to empty.
    for (const int answer : {platform::kIdNo, platform::kIdYes}) {
        // Given in advance, since the question comes up inside the click on the button.
        dialogs.AnswerNextMessageBox(answer);
        QTimer::singleShot(0, [&] {
            auto* dialog = dynamic_cast<lirvane::SettingsDialog*>(QApplication::activeModalWidget());
            if (!dialog) return;
            dialog->ClearJournalButton()->click();
            dialog->CloseButton()->click();
        });
        window->OnSettings();
        ASSERT_EQ(dialogs.Boxes().size(), 1u);
        EXPECT_EQ(dialogs.Boxes()[0].text, lirvane::kClearJournalQuestion);
        // Lets the next round count its question from zero again.
        dialogs.ClearRecords();
        // There may be no writer, as after a refusal. If there is one, the emptying happens on its
        // thread and must finish before the rows are counted.
        if (window->Journal()) {
            EXPECT_TRUE(window->Journal()->Flush(std::chrono::seconds(10)));
        }
        JournalDatabase db{path.toStdString(), JournalDatabase::Access::ReadOnly};
        // Three phrases: 7 * 24 * 3 = 504 playings of the week, and the older one makes 505.
        EXPECT_EQ(db.PlayingCount(), answer == platform::kIdNo ? kDays * kPerPhrase * 3 + 1 : 0);
    }
}

}  // namespace

namespace {

// A journal that cannot be written is told once, naming the file and the reason, in a message
// that does not hold the window.
TEST_F(TrainerJournalTest, AJournalThatCannotBeWrittenIsToldOnceWithoutHoldingTheWindow) {
    const QString unwritable = UnwritableJournalPath(folder);
    ASSERT_FALSE(unwritable.isEmpty());
    // Replaces the good path from SetUp before anything has been written.
    window->SetJournalPath(unwritable);
    dialogs.AnswerNextMessageBox(platform::kIdYes);
    QTimer::singleShot(0, [&] {
        auto* dialog = dynamic_cast<lirvane::SettingsDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        dialog->ClearJournalButton()->click();  // the journal is opened to be emptied
        dialog->CloseButton()->click();
    });
    window->OnSettings();
    // The writer exists even though its file cannot be opened; it is what reports the problem.
    ASSERT_NE(window->Journal(), nullptr);
    ExpectJournalUnwritableToldOnce(*window, unwritable);
}

}  // namespace

namespace {

// With the listening view shown (the only time playings are judged), the problem goes to the
// view's line instead of a new window.
class ListeningJournalTest : public JournalWindowTest {
  protected:
    void SetUp() override {
        JournalWindowTest::SetUp();
        window = std::make_unique<lirvane::LirvaneWindow>();
        window->InitDialog();
        // After InitDialog, and with the fake microphone already installed, so that listening can
        // open it.
        window->ShowListening(true);
    }
    void TearDown() override {
        // Ends the listening while the fake microphone is still there.
        window.reset();
        JournalWindowTest::TearDown();
    }

    platform::FakeClock clock{0};
    platform::ScopedClock scopedClock{clock};
    platform::RecordingMidiOut midi{1};
    platform::ScopedMidiOut scopedMidi{midi};
    platform::RecordingSoundPlayback sound;
    platform::ScopedSoundPlayback scopedSound{sound};
    platform::ScriptedDialogs dialogs;
    platform::ScopedDialogs scopedDialogs{dialogs};
    platform::FakeMicrophone microphone;
    platform::ScopedMicrophone scopedMicrophone{microphone};
    std::unique_ptr<lirvane::LirvaneWindow> window;
};

TEST_F(ListeningJournalTest, AProblemWhileListeningIsSaidInTheViewsLine) {
    const QString unwritable = UnwritableJournalPath(folder);
    ASSERT_FALSE(unwritable.isEmpty());
    window->SetJournalPath(unwritable);
    ASSERT_NE(window->ListeningViewWidget(), nullptr);
    // Makes sure the window really is listening; otherwise the problem would take the other way,
    // into a message box.
    ASSERT_TRUE(window->Session().MicrophoneOpen());
    dialogs.AnswerNextMessageBox(platform::kIdYes);
    QTimer::singleShot(0, [&] {
        auto* dialog = dynamic_cast<lirvane::SettingsDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        dialog->ClearJournalButton()->click();
        dialog->CloseButton()->click();
    });
    window->OnSettings();
    // The beginning only; the reason that follows is not compared.
    const QString said = QStringLiteral("无法写入练习记录文件“%1”").arg(unwritable);
    // The writer reports from its own thread, so this looks again every 10 ms, for about 5 seconds
    // at most.
    for (int i = 0; i < 500 && !window->ListeningViewWidget()->StatusLine()->text().startsWith(said); ++i) {
        QTest::qWait(10);
        window->TellJournalProblems();
    }
    EXPECT_TRUE(window->ListeningViewWidget()->StatusLine()->text().startsWith(said))
        << window->ListeningViewWidget()->StatusLine()->text().toStdString();
    // The view's line takes the place of the message box; the problem must not appear in both.
    EXPECT_TRUE(window->findChildren<QMessageBox*>(QStringLiteral("journalProblem")).isEmpty());
}

}  // namespace
