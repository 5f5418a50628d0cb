// SPDX-License-Identifier: GPL-3.0-or-later
// The built-in synthesizer's soundfont in "设置": the default, a chosen file loaded on a
// worker thread and kept, a file that does not load, a saved file gone at start. The
// synthesizer, MIDI, time and dialogs are fakes; the settings live in this run's folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <memory>
#include <string>

#include "platform/fake/FakeClock.h"
#include "platform/fake/FakeSynthSoundfont.h"
#include "platform/fake/RecordingMidiOut.h"
#include "platform/fake/RecordingSoundPlayback.h"
#include "platform/fake/ScopedInstall.h"
#include "platform/fake/ScriptedDialogs.h"
#include "trainer/app/LirvaneWindow.h"
#include "trainer/app/SettingsDialog.h"
#include "trainer/app/SoundfontChoice.h"
#include "tests/lirvane-window/TrainerFakes.h"

namespace {

using lirvane::kSoundfontKey;
using lirvane::LoadSetting;
using lirvane::SaveSetting;
using lirvane::SettingsDialog;
using lirvane::SoundfontChoice;

// A SoundfontChoice sits between the settings dialog, the saved setting and the synthesizer, and
// the tests watch all three sides. Choosing a file starts a load on a worker; when that succeeds
// the path is saved, the synthesizer is told to use it and the applied callback runs, and when it
// fails a box is shown and the rest stays as it was. The fake synthesizer can hold a load, which
// lets a test look at the state in between. StartUp must run first, as it hands the saved choice
// to the synthesizer.
const std::string kDefault = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
const std::string kGrand = "/home/user/音色/Grand Piano.sf2";
const std::string kOther = "/home/user/音色/Strings.sf3";

class SoundfontSettingsTest : public ::testing::Test {
  protected:
    void SetUp() override { Clear(); }
    void TearDown() override { Clear(); }
    static void Clear() { QSettings(QStringLiteral("lirvane"), QStringLiteral("lirvane")).clear(); }

    // A settings dialog over `choice`, as the window opens it.
    std::unique_ptr<SettingsDialog> Dialog(SoundfontChoice& choice) {
        auto dialog = std::make_unique<SettingsDialog>(
            nullptr, QStringList{QStringLiteral("内置软件合成器")}, 0, QStringList{}, nullptr);
        dialog->SetSoundfontChoice(&choice);
        return dialog;
    }
    // Picks a file with "选择文件..." and waits for its load to end.
    void ChooseFile(SettingsDialog& dialog, SoundfontChoice& choice, const std::string& path) {
        // The answer has to be queued before the click, because the file dialog is asked for while
        // the click is being handled.
        dialogs.AnswerNextFileDialog(path);
        dialog.SoundfontFileButton()->click();
        WaitForLoad(choice);
    }
    static void WaitForLoad(SoundfontChoice& choice) {
        // qWaitFor keeps the event loop running, so work the loader hands back to this thread can
        // be done. A timeout here ends this helper alone; the calling test goes on to its own
        // checks.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !choice.Loading(); }, 10000));
    }

    // The fakes come before the scopes that install them, so on destruction each scope ends while
    // its fake still exists.
    platform::FakeSynthSoundfont synth{kDefault};
    platform::ScopedSynthSoundfont scopedSynth{synth};
    platform::ScriptedDialogs dialogs;
    platform::ScopedDialogs scopedDialogs{dialogs};
    // Counts the runs of the callback given to SoundfontChoice. StartUp must leave it unchanged; a
    // load that succeeds adds one.
    int applied = 0;
};

TEST_F(SoundfontSettingsTest, ByDefaultTheDefaultSoundfontIsUsedAndShown) {
    SoundfontChoice choice([&] { ++applied; });
    EXPECT_EQ(choice.StartUp(), QString());
    // An empty path asks the synthesizer for its default, while InUse gives the real path of that
    // default. Saved uses the empty form too.
    EXPECT_EQ(synth.UsesAsked(), std::vector<std::string>{""});
    EXPECT_EQ(choice.Saved(), QString());
    EXPECT_EQ(choice.InUse(), QString::fromStdString(kDefault));
    auto dialog = Dialog(choice);
    EXPECT_EQ(dialog->SoundfontLabel()->text(), QStringLiteral("FluidR3_GM.sf2（默认）"));
    EXPECT_TRUE(dialog->SoundfontFileButton()->isEnabled());
    EXPECT_TRUE(dialog->SoundfontDefaultButton()->isEnabled());
    EXPECT_TRUE(dialog->SoundfontProgress()->isHidden());
    EXPECT_TRUE(synth.LoadsAsked().empty()) << "nothing is loaded ahead with the defaults";
    EXPECT_EQ(applied, 0);
}

TEST_F(SoundfontSettingsTest, AChosenFileLoadsOnAWorkerIsKeptAndComesBackAtStart) {
    synth.AddFile(kGrand);
    {
        SoundfontChoice choice([&] { ++applied; });
        choice.StartUp();
        auto dialog = Dialog(choice);
        // Set before the click; otherwise the load could be over before the checks on the loading
        // state run.
        synth.HoldLoads();
        dialogs.AnswerNextFileDialog(kGrand);
        dialog->SoundfontFileButton()->click();
        ASSERT_EQ(dialogs.FileDialogs().size(), 1u);
        EXPECT_EQ(dialogs.FileDialogs()[0].request.filter, "SoundFont音色库(*.sf2;*.sf3)|*.sf2;*.sf3||");
        // The click has returned while the load waits on its thread: the dialog shows it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return synth.LoadWaiting(); }, 10000));
        EXPECT_TRUE(choice.Loading());
        EXPECT_FALSE(dialog->SoundfontProgress()->isHidden());
        EXPECT_FALSE(dialog->SoundfontStatus()->isHidden());
        EXPECT_EQ(dialog->SoundfontStatus()->text(), QStringLiteral("正在装入“Grand Piano.sf2”……"));
        EXPECT_FALSE(dialog->SoundfontFileButton()->isEnabled());
        EXPECT_FALSE(dialog->SoundfontDefaultButton()->isEnabled());
        // The refused call must leave no trace: LoadsAsked below still holds kGrand alone.
        EXPECT_FALSE(choice.Choose(QString::fromStdString(kOther), {})) << "one load at a time";
        EXPECT_EQ(LoadSetting(kSoundfontKey), QString()) << "nothing saved before it loaded";
        EXPECT_EQ(applied, 0);
        synth.ReleaseLoads();
        WaitForLoad(choice);
        EXPECT_EQ(synth.LoadsAsked(), std::vector<std::string>{kGrand});
        EXPECT_EQ(LoadSetting(kSoundfontKey), QString::fromStdString(kGrand));
        // The load and the use are separate requests, and the use comes once the load has
        // succeeded.
        EXPECT_EQ(synth.UsesAsked().back(), kGrand);
        EXPECT_EQ(applied, 1);
        EXPECT_TRUE(dialog->SoundfontProgress()->isHidden());
        EXPECT_TRUE(dialog->SoundfontStatus()->isHidden());
        EXPECT_TRUE(dialog->SoundfontFileButton()->isEnabled());
        EXPECT_EQ(dialog->SoundfontLabel()->text(), QStringLiteral("Grand Piano.sf2"));
        EXPECT_TRUE(dialogs.Boxes().empty());
    }
    // The next start gives the saved file to the synthesizer, and says nothing.
    SoundfontChoice again([&] { ++applied; });
    EXPECT_EQ(again.StartUp(), QString());
    EXPECT_EQ(synth.UsesAsked().back(), kGrand);
    EXPECT_EQ(again.InUse(), QString::fromStdString(kGrand));

    // "默认音色库" loads the default and saves the choice as empty.
    auto dialog = Dialog(again);
    dialog->SoundfontDefaultButton()->click();
    WaitForLoad(again);
    // The default is loaded by its real path, but it is saved and asked for as the empty string,
    // so the setting does not tie the user to one path.
    EXPECT_EQ(synth.LoadsAsked().back(), kDefault);
    EXPECT_EQ(LoadSetting(kSoundfontKey), QString());
    EXPECT_EQ(synth.UsesAsked().back(), "");
    EXPECT_EQ(dialog->SoundfontLabel()->text(), QStringLiteral("FluidR3_GM.sf2（默认）"));
    // One for the chosen file and one for the return to the default; the second StartUp added
    // nothing.
    EXPECT_EQ(applied, 2);
}

// Three ways for a chosen file to fail. The fake is told to fail the load, is given the file
// together with a reason, or is told nothing about the path; the outcome must be the same apart
// from the reason shown.
struct FailingCase {
    const char* name;
    enum { LoadFails, NotASoundfont, Gone } kind;
    const char* reason;  // what the synthesizer answers
};

class FailingFileTest : public SoundfontSettingsTest,
                        public ::testing::WithParamInterface<FailingCase> {};

TEST_P(FailingFileTest, KeepsThePreviousSoundfontAndSaysWhichFileAndWhy) {
    const FailingCase& c = GetParam();
    synth.AddFile(kGrand);
    SaveSetting(kSoundfontKey, QString::fromStdString(kGrand));
    switch (c.kind) {
        case FailingCase::LoadFails: synth.FailLoad(kOther, c.reason); break;
        case FailingCase::NotASoundfont: synth.AddFile(kOther, c.reason); break;
        // Nothing to prepare: kOther was never added, so to the fake it does not exist.
        case FailingCase::Gone: break;
    }
    SoundfontChoice choice([&] { ++applied; });
    choice.StartUp();
    auto dialog = Dialog(choice);
    // Taken after StartUp, which makes a request of its own, so the comparison below covers the
    // failed choice alone.
    const size_t usesBefore = synth.UsesAsked().size();
    ChooseFile(*dialog, choice, kOther);
    ASSERT_EQ(dialogs.Boxes().size(), 1u);
    const std::string& text = dialogs.Boxes()[0].text;
    // The box must name the full path, not just the file name that the label shows, along with the
    // synthesizer's reason.
    EXPECT_NE(text.find(kOther), std::string::npos) << text;
    EXPECT_NE(text.find(c.reason), std::string::npos) << text;
    EXPECT_EQ(dialogs.Boxes()[0].caption, "设置");
    EXPECT_EQ(LoadSetting(kSoundfontKey), QString::fromStdString(kGrand));
    EXPECT_EQ(synth.UsesAsked().size(), usesBefore) << "the synthesizer keeps its soundfont";
    EXPECT_EQ(applied, 0);
    EXPECT_EQ(dialog->SoundfontLabel()->text(), QStringLiteral("Grand Piano.sf2"));
    EXPECT_TRUE(dialog->SoundfontFileButton()->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(
    Files, FailingFileTest,
    ::testing::Values(FailingCase{"LoadFails", FailingCase::LoadFails, "Not a RIFF file"},
                      FailingCase{"NotASoundfont", FailingCase::NotASoundfont,
                                  "不是SoundFont音色库（.sf2或.sf3文件）"},
                      FailingCase{"Gone", FailingCase::Gone, "文件不存在"}),
    [](const ::testing::TestParamInfo<FailingCase>& info) { return std::string(info.param.name); });

TEST_F(SoundfontSettingsTest, AFailureAfterTheDialogClosedIsStillSaid) {
    synth.FailLoad(kOther, "Not a RIFF file");
    SoundfontChoice choice([&] { ++applied; });
    choice.StartUp();
    auto dialog = Dialog(choice);
    // Holding the load makes sure the dialog is gone before the failure arrives. The choice
    // outlives the dialog and reports the failure itself, so the load must not depend on the
    // dialog.
    synth.HoldLoads();
    dialogs.AnswerNextFileDialog(kOther);
    dialog->SoundfontFileButton()->click();
    dialog.reset();
    synth.ReleaseLoads();
    WaitForLoad(choice);
    ASSERT_EQ(dialogs.Boxes().size(), 1u);
    EXPECT_NE(dialogs.Boxes()[0].text.find("Not a RIFF file"), std::string::npos);
}

TEST_F(SoundfontSettingsTest, ASavedFileGoneAtStartFallsBackToTheDefaultAndIsSaidOnce) {
    SaveSetting(kSoundfontKey, QString::fromStdString(kGrand));  // not among the fake's files
    TrainerFakes fakes;
    platform::RecordingMidiOut& midi = fakes.midi;
    auto window = std::make_unique<lirvane::LirvaneWindow>();
    window->InitDialog();
    // The missing file is not passed to the synthesizer; the default is asked for instead, in its
    // empty form.
    EXPECT_EQ(synth.UsesAsked(), std::vector<std::string>{""});
    EXPECT_TRUE(dialogs.Boxes().empty()) << "said when playing starts, not over the start";
    // The message waits for the first start of playing. The pause and second start show that it is
    // not repeated, since one box is expected in total.
    window->Logic().OnPlayAll();
    window->Logic().OnPause();
    window->Logic().OnPlayAll();
    ASSERT_EQ(dialogs.Boxes().size(), 1u);
    EXPECT_NE(dialogs.Boxes()[0].text.find(kGrand), std::string::npos) << dialogs.Boxes()[0].text;
    EXPECT_NE(dialogs.Boxes()[0].text.find("默认音色库"), std::string::npos);
    // The choice stays saved, for when the file is back, and "设置" shows what plays.
    EXPECT_EQ(LoadSetting(kSoundfontKey), QString::fromStdString(kGrand));
    QString shown;
    // Queued before OnSettings, which does not return while its modal dialog is open. The timer
    // fires inside that dialog's event loop, reads the label and closes the dialog, which lets
    // OnSettings return.
    QTimer::singleShot(0, [&] {
        auto* dialog = dynamic_cast<SettingsDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        shown = dialog->SoundfontLabel()->text();
        dialog->CloseButton()->click();
    });
    window->OnSettings();
    // The label names the soundfont that plays and also the chosen file that could not be found.
    EXPECT_EQ(shown, QStringLiteral("FluidR3_GM.sf2（默认），找不到所选的“Grand Piano.sf2”"));
    window.reset();
}

TEST_F(SoundfontSettingsTest, TheWindowReopensTheBuiltInSynthesizerWithTheNewSoundfont) {
    SaveSetting(lirvane::kInstrumentKey, QStringLiteral("73"));
    synth.AddFile(kGrand);
    TrainerFakes fakes;
    platform::RecordingMidiOut& midi = fakes.midi;
    auto window = std::make_unique<lirvane::LirvaneWindow>();
    window->InitDialog();
    // The start opens the built-in synthesizer once, so the count of 2 after the change means
    // exactly one reopening.
    EXPECT_EQ(midi.OpenCount(), 1);
    QTimer::singleShot(0, [&] {
        auto* dialog = dynamic_cast<SettingsDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        dialogs.AnswerNextFileDialog(kGrand);
        dialog->SoundfontFileButton()->click();
        // The file button is disabled while a load runs, so its being enabled again marks the end.
        // Closing the dialog earlier would let the checks below run before the new soundfont was
        // in place.
        QTest::qWaitFor([&] { return dialog->SoundfontFileButton()->isEnabled(); }, 10000);
        dialog->CloseButton()->click();
    });
    window->OnSettings();
    EXPECT_EQ(LoadSetting(kSoundfontKey), QString::fromStdString(kGrand));
    EXPECT_EQ(midi.OpenCount(), 2);
    EXPECT_TRUE(midi.IsOpen());
    // The new synthesizer gets the chosen instrument, as at start.
    std::vector<uint32_t> sent;
    for (const auto& m : midi.Messages()) sent.push_back(m.message);
    // One program change to 73 for each opening and nothing else. A newly opened synthesizer does
    // not know the earlier choice, so without the second message the instrument would be lost with
    // the change of soundfont.
    EXPECT_EQ(sent, (std::vector<uint32_t>{0x49C0u, 0x49C0u}));
    window.reset();
}

}  // namespace
