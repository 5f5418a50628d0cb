// SPDX-License-Identifier: GPL-3.0-or-later
// "听音反馈" in the trainer's window, offscreen: the button swaps the help labels for the live
// pitch view and the choice is kept; a missing microphone is said in a line that wraps while
// playback goes on, and nothing is judged; the view goes on drawing through the trainer's blocking reference wait, while
// nothing else of the window runs. Clock, sound, MIDI and microphone are fakes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "platform/fake/FakeClock.h"
#include "platform/fake/FakeMicrophone.h"
#include "platform/fake/RecordingMidiOut.h"
#include "platform/fake/RecordingSoundPlayback.h"
#include "platform/fake/ScopedInstall.h"
#include "platform/fake/ScriptedDialogs.h"
#include "platform/qt/DialogUnits.h"
#include "platform/qt/Fonts.h"
#include "trainer/app/LirvaneWindow.h"
#include "trainer/app/LirvaneWindowLayout.h"
#include "trainer/live/ListeningSession.h"
#include "trainer/app/ListeningView.h"
#include "trainer/app/SettingsDialog.h"
#include "trainer/app/TransposeBar.h"
#include "trainer/practice/VoiceRangeSettings.h"
#include "trainer/live/CalibrationRun.h"
#include "trainer/practice/ListeningSettings.h"
#include "tests/lirvane-window/TrainerFakes.h"
#include "tools/synthetic-singer/SyntheticSinger.h"
#include "trainer/listening/TargetNotes.h"
#include "trainer/notation/Score.h"

namespace {

using lirvane::LirvaneWindow;
using lirvane::ListeningView;

// QSettings can't be copied, so returning it by value relies on C++17 building the object directly
// at the caller. Each call opens the same store by name, and QSettings objects in one process see
// each other's changes at once, so a test can read a value right after the window saves it.
QSettings Store() { return QSettings(QStringLiteral("lirvane"), QStringLiteral("lirvane")); }

// The clock and midi members the tests use come from TrainerFakes. As a base class it is built
// before the members here and destroyed after them.
class ListeningViewTest : public ::testing::Test, public TrainerFakes {
  public:
    ListeningViewTest() : TrainerFakes(1000) {}
    // The store outlives a test, so it is emptied on both sides. Otherwise a kept choice such as
    // listening/viewShown would open the view by itself in the next test.
    void SetUp() override { Store().clear(); }
    void TearDown() override {
        // The window goes before the store is cleared, so nothing it might save while closing can
        // be left behind for the next test.
        window.reset();
        Store().clear();
    }

    // Builds the window without showing it, which is why the tests ask isVisibleTo(window) rather
    // than isVisible. To act out a restart, reset the window first: make_unique would otherwise
    // build the new one while the old one still lives.
    void Open() {
        window = std::make_unique<LirvaneWindow>();
        window->InitDialog();
    }
    void Click(int id) {
        auto* button = qobject_cast<QPushButton*>(window->Control(id));
        // A failed ASSERT leaves only Click, not the test that called it. The failure is recorded
        // and the test body carries on as if the click had happened.
        ASSERT_NE(button, nullptr) << id;
        button->click();
    }
    // Finds label1 to label12 by object name. A missing label stays in the list as nullptr, so
    // callers have to check before using an entry.
    std::vector<QLabel*> HelpLabels() const {
        std::vector<QLabel*> labels;
        for (int n = 1; n <= 12; ++n) {
            labels.push_back(window->findChild<QLabel*>(QStringLiteral("label%1").arg(n)));
        }
        return labels;
    }

    platform::ScriptedDialogs dialogs;
    // Holds a reference to dialogs, so it must be declared after it and is therefore destroyed
    // first.
    platform::ScopedDialogs scopedDialogs{dialogs};
    std::unique_ptr<LirvaneWindow> window;  // last: goes before the fakes it uses
};

TEST_F(ListeningViewTest, ListenButtonSwapsTheHelpLabelsForTheViewAndTheChoiceIsKept) {
    platform::FakeMicrophone microphone;
    platform::ScopedMicrophone scopedMicrophone{microphone};
    Open();
    // Taken before the click, to show later that swapping the labels for the view leaves the
    // window's size alone.
    const QSize size = window->size();
    // The view is not created until it is first wanted, so the pointer is null here. After a
    // second click it is only hidden, and the pointer stays valid.
    EXPECT_EQ(window->ListeningViewWidget(), nullptr);
    EXPECT_FALSE(window->ListeningShown());

    Click(lirvane::kListenButtonId);
    ListeningView* view = window->ListeningViewWidget();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->isVisibleTo(window.get()));
    const platform::DialogBaseUnits units = platform::BaseUnitsFor(platform::DialogFont(9));
    // The expected rectangle is worked out from dialog units and the dialog font, not written in
    // pixels, so the check holds whatever size the font has on the machine.
    EXPECT_EQ(view->geometry(), platform::DuToPixels(units, 7, 43, 567, 198));
    for (QLabel* label : HelpLabels()) {
        ASSERT_NE(label, nullptr);
        EXPECT_FALSE(label->isVisibleTo(window.get()));
    }
    EXPECT_EQ(window->size(), size);
    EXPECT_TRUE(microphone.IsOpen());
    EXPECT_EQ(Store().value(QStringLiteral("listening/viewShown")).toBool(), true);

    // A new start shows the view again.
    window.reset();
    EXPECT_FALSE(microphone.IsOpen()) << "the window closes the microphone when it goes";
    // No click follows this Open: the view must come up from the stored choice alone, and the
    // microphone with it.
    Open();
    ASSERT_TRUE(window->ListeningShown());
    ASSERT_NE(window->ListeningViewWidget(), nullptr);
    EXPECT_TRUE(window->ListeningViewWidget()->isVisibleTo(window.get()));
    EXPECT_TRUE(microphone.IsOpen());

    Click(lirvane::kListenButtonId);
    EXPECT_FALSE(window->ListeningViewWidget()->isVisibleTo(window.get()));
    for (QLabel* label : HelpLabels()) EXPECT_TRUE(label->isVisibleTo(window.get()));
    EXPECT_FALSE(microphone.IsOpen());
    EXPECT_EQ(Store().value(QStringLiteral("listening/viewShown")).toBool(), false);
}

TEST_F(ListeningViewTest, AMicrophoneChosenInTheSettingsIsTakenUpByTheView) {
    platform::FakeMicrophone microphone({"Built-in", "USB Mic"});
    platform::ScopedMicrophone scopedMicrophone{microphone};
    Open();
    // Gives the window the same two names the fake microphone knows, so the device picked in the
    // settings is one the fake can open.
    window->SetMicrophoneLister(
        [] { return QStringList{QStringLiteral("Built-in"), QStringLiteral("USB Mic")}; });
    Click(lirvane::kListenButtonId);
    ASSERT_TRUE(microphone.IsOpen());
    EXPECT_NE(microphone.OpenedDevice(), "USB Mic");
    EXPECT_EQ(window->ListeningViewWidget()->MicrophoneBox()->currentData().toString(), QString());
    // OnSettings does not return until its dialog is closed, so the choice is queued beforehand
    // and runs inside the dialog's own event loop. Closing the dialog at the end is what lets the
    // test go on.
    QTimer::singleShot(0, [] {
        auto* dialog = dynamic_cast<lirvane::SettingsDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        // Two devices are listed but the index is 2, because an entry for no particular device
        // comes first: 1 is "Built-in" and 2 is "USB Mic".
        dialog->MicrophoneBox()->setCurrentIndex(2);
        // Qt sends activated only when a user picks an entry, not on setCurrentIndex, so the test
        // emits it itself.
        emit dialog->MicrophoneBox()->activated(2);
        dialog->CloseButton()->click();
    });
    window->OnSettings();
    EXPECT_TRUE(microphone.IsOpen());
    EXPECT_EQ(microphone.OpenedDevice(), "USB Mic");
    EXPECT_EQ(window->ListeningViewWidget()->MicrophoneBox()->currentData().toString(),
              QStringLiteral("USB Mic"));
}

// One way of being without a microphone. When fake is false, reason is not read.
struct NoMicrophoneCase {
    const char* name;
    bool fake;           // a fake microphone that fails, else the default service (no device)
    const char* reason;  // the fake's reason
    const char* shown;   // the whole status line
};

class NoMicrophone : public ListeningViewTest,
                     public ::testing::WithParamInterface<NoMicrophoneCase> {};

TEST_P(NoMicrophone, TheViewSaysWhyInOneLineAndPlaybackGoesOn) {
    const NoMicrophoneCase& c = GetParam();
    platform::FakeMicrophone microphone;
    // Held by pointer so that the fake is installed only for the cases that want it; otherwise the
    // default service stays in place. Declared after microphone, it is uninstalled before the fake
    // is destroyed.
    std::unique_ptr<platform::ScopedMicrophone> scoped;
    if (c.fake) {
        microphone.FailOpen(c.reason);
        scoped = std::make_unique<platform::ScopedMicrophone>(microphone);
    }
    Open();
    Click(lirvane::kListenButtonId);
    ListeningView* view = window->ListeningViewWidget();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->StatusLine()->text(), QString::fromUtf8(c.shown));
    // The DeviceFails reason contains a line break, which the status line must show as a space.
    EXPECT_FALSE(view->StatusLine()->text().contains(QLatin1Char('\n')));
    EXPECT_FALSE(window->Session().MicrophoneOpen());
    // However long the reason, the line wraps within the view instead of being cut off.
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QLabel* line = view->StatusLine();
    EXPECT_TRUE(line->wordWrap());
    EXPECT_LE(line->geometry().right(), view->width());
    // heightForWidth gives the height the wrapped text needs at the label's real width. A label at
    // least that tall shows every line of it.
    EXPECT_GE(line->height(), line->heightForWidth(line->width()));

    // Emptied first, so that any message seen below was sent by the playback.
    midi.ClearRecords();
    Click(1004);  // "演奏全部"
    EXPECT_TRUE(window->IsTimerSet(1));
    // Runs the event loop while it waits, which lets the playback timer fire; it stops at the
    // first message or after 5 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(!midi.Messages().empty(), 5000);
    // Nothing is listened to: the playing is not judged (no "未唱", no score of 0).
    ASSERT_TRUE(window->Session().HasPlaying());
    EXPECT_FALSE(window->Session().ShownListened());
    EXPECT_FALSE(window->Session().LastScore().has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, NoMicrophone,
    ::testing::Values(
        NoMicrophoneCase{"NoDevice", false, "", "没有找到麦克风：这台电脑上没有录音设备。"},
        NoMicrophoneCase{"DeviceFails", true, "无法打开录音设备“USB Mic”：\n设备正忙。",
                         "没有找到麦克风：无法打开录音设备“USB Mic”： 设备正忙。"},
        NoMicrophoneCase{"LongReason", true,
                         "无法打开录音设备“USB Audio Device Analog Stereo”：Audio subsystem is "
                         "not initialized; the driver 'nosuchdriver' is not available on this "
                         "system, and no other capture driver could be opened either.",
                         "没有找到麦克风：无法打开录音设备“USB Audio Device Analog Stereo”：Audio "
                         "subsystem is not initialized; the driver 'nosuchdriver' is not "
                         "available on this system, and no other capture driver could be opened "
                         "either."}),
    [](const ::testing::TestParamInfo<NoMicrophoneCase>& info) {
        // The name becomes the end of the test's full name, as in
        // Reasons/NoMicrophone.TheViewSaysWhyInOneLineAndPlaybackGoesOn/NoDevice. GoogleTest needs
        // these names to be unique and free of spaces and punctuation.
        return std::string(info.param.name);
    });

TEST_F(ListeningViewTest, RowsAreNamedInNumberedNotationOrByNoteNamesAndTheChoiceIsKept) {
    platform::FakeMicrophone microphone;
    platform::ScopedMicrophone scopedMicrophone{microphone};
    Open();
    Click(lirvane::kListenButtonId);
    QComboBox* names = window->ListeningViewWidget()->NoteNamesBox();
    ASSERT_NE(names, nullptr);
    ASSERT_EQ(names->count(), 2);
    EXPECT_EQ(names->itemText(0), QStringLiteral("简谱"));
    EXPECT_EQ(names->itemText(1), QStringLiteral("音名"));
    EXPECT_EQ(names->currentIndex(), 0) << "numbered notation by default";

    names->setCurrentIndex(1);
    emit names->activated(1);
    // The choice is stored as a word, not as the box's index.
    EXPECT_EQ(Store().value(QStringLiteral("listening/noteNames")).toString(),
              QStringLiteral("letters"));
    window.reset();
    Open();
    ASSERT_NE(window->ListeningViewWidget(), nullptr);
    EXPECT_EQ(window->ListeningViewWidget()->NoteNamesBox()->currentIndex(), 1);

    // The key sung as "1": the phrase's, raised with practice.
    window->EditBox()->setPlainText(QStringLiteral("do=F,1,1,1,2|do=G,1,5,1,6"));
    Click(1006);  // "装入": all phrases, the first one's key
    // 65 is the MIDI number of F4, five semitones above C4 at 60. Taking the second phrase's do=G
    // would give 67.
    EXPECT_EQ(window->Session().ShownDoKey(), 65);
}

// "移调" under the view's choosers: nothing to suggest before a range is measured; a score
// above the range is pointed out, "适合我的音域" moves it inside and what plays follows.
TEST_F(ListeningViewTest, TheRangeLineSuggestsAShiftAndFitAppliesIt) {
    platform::FakeMicrophone microphone;
    platform::ScopedMicrophone scopedMicrophone{microphone};
    Open();
    Click(lirvane::kListenButtonId);
    lirvane::TransposeBar* bar = window->ListeningViewWidget()->Transpose();
    EXPECT_EQ(bar->Line()->text(), QStringLiteral("还没有测过音域"));
    EXPECT_FALSE(bar->FitButton()->isEnabled());
    EXPECT_EQ(bar->ShiftBox()->currentText(), QStringLiteral("原调"));

    SaveVoiceRange({45, 65});  // A2 to F4
    window->EditBox()->setPlainText(QStringLiteral("do=G,1,1,1,3,1,5,1,10"));  // G4 B4 D5 G5
    Click(1006);  // "装入"
    EXPECT_EQ(bar->Line()->text(), QStringLiteral("这首歌比你的音域高14个半音，可以移调"));
    ASSERT_TRUE(bar->FitButton()->isEnabled());
    bar->FitButton()->click();
    EXPECT_EQ(bar->ShiftBox()->currentText(), QStringLiteral("降12个半音"));
    EXPECT_EQ(bar->Line()->text(), QStringLiteral("降12个半音：还有1个音高于你的音域"));
    EXPECT_EQ(window->Logic().Transpose(), -12);
    EXPECT_EQ(window->Logic().Events().items[0].key, 67 - 12);

    // Back to the score as written from the list.
    const int written = bar->ShiftBox()->findData(0);
    bar->ShiftBox()->setCurrentIndex(written);
    emit bar->ShiftBox()->activated(written);
    EXPECT_EQ(window->Logic().Transpose(), 0);
    EXPECT_EQ(window->Logic().Events().items[0].key, 67);
}

// Counts the canvas's paints and notes what the window had done by each of them.
class PaintWatch final : public QObject {
  public:
    std::function<void()> onPaint;

  protected:
    // An event filter runs before the canvas handles the event, so onPaint sees the state just
    // ahead of the drawing. Returning false passes the event on; true would swallow the paint.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && onPaint) onPaint();
        return false;
    }
};

TEST_F(ListeningViewTest, TheViewKeepsDrawingThroughTheReferenceWaitAndNothingElseRuns) {
    // The learner sings C4, the first exercise's reference tone, 20 cents sharp.
    platform::FakeMicrophone microphone;
    // Six seconds of samples at 44100 Hz, so the voice outlasts the two-second wait.
    std::vector<float> voice(44100 * 6);
    // MIDI note 69 is A4 at 440 Hz and each semitone is a factor of 2^(1/12). Note 60 plus 0.2
    // semitone, which is 20 cents, gives about 264.7 Hz instead of 261.6.
    const double hz = 440.0 * std::pow(2.0, (60 - 69 + 0.2) / 12.0);
    for (size_t i = 0; i < voice.size(); ++i) {
        voice[i] = static_cast<float>(0.3 * std::sin(2 * M_PI * hz * static_cast<double>(i) / 44100));
    }
    microphone.Feed(voice);
    platform::ScopedMicrophone scopedMicrophone{microphone};
    Open();
    Click(lirvane::kListenButtonId);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ListeningView* view = window->ListeningViewWidget();
    ASSERT_NE(view, nullptr);

    // What held at one paint, copied by value because the checks run only after the wait is over.
    struct Seen {
        int32_t clockMs;
        size_t midiMessages;
        bool queuedRan;
        bool timerSet;
        std::string reading;
    };
    std::vector<Seen> seen;
    bool queuedRan = false;
    PaintWatch watch;
    watch.onPaint = [&] {
        ListeningSession& session = window->Session();
        const std::optional<double> now = session.ReadingListMs();
        // The snapshot is taken before the pump and drain below, so each reading rests on sound
        // delivered at earlier paints. It is empty while the session has no reading time.
        seen.push_back({clock.NowMs(), midi.Messages().size(), queuedRan, window->IsTimerSet(1),
                        now ? session.Model().CurrentDeviation(*now).text : std::string{}});
        // Blocks captured meanwhile reach the tracker, as the capture thread would hand them.
        microphone.Pump();
        session.Live().Drain();
    };
    view->Canvas()->installEventFilter(&watch);
    QTimer::singleShot(0, [&] { queuedRan = true; });  // stands for a click waiting in the queue
    // Records are cleared right before the click, so the single message and the sleeps counted
    // below belong to the click alone.
    midi.ClearRecords();
    clock.ClearSleeps();
    const int32_t start = clock.NowMs();

    Click(1000);  // "练音模式": the reference tone, two seconds of waiting, then the list

    // Removed before the checks, since later paints would go on adding to seen and the list's own
    // playing would break the expectations.
    view->Canvas()->removeEventFilter(&watch);
    // 2000 ms at 16 ms a frame makes 125 frames; asking for more than 100 leaves some slack.
    ASSERT_GT(seen.size(), 100u) << "a frame every 16 ms of the wait";
    for (const Seen& s : seen) {
        SCOPED_TRACE(s.clockMs - start);
        EXPECT_EQ(s.midiMessages, 1u) << "only the reference tone during the wait";
        EXPECT_FALSE(s.queuedRan);
        EXPECT_FALSE(s.timerSet);
        EXPECT_LT(s.clockMs, start + 2000);
    }
    EXPECT_EQ(seen.back().reading, "偏高 20 音分");
    uint32_t slept = 0;
    for (const platform::RecordedSleep& s : clock.Sleeps()) {
        EXPECT_LE(s.ms, 16u);
        slept += s.ms;
    }
    // The sleeps must add up to the wait exactly: drawing in between may neither lengthen nor
    // shorten it.
    EXPECT_EQ(slept, 2000u);
    EXPECT_TRUE(window->IsTimerSet(1)) << "the list starts after the wait";
    EXPECT_FALSE(queuedRan);
    // The queued call was held back, not lost: it runs once the event loop does. Waiting for it
    // also keeps queuedRan alive until the lambda holding a reference to it has run.
    QTRY_VERIFY_WITH_TIMEOUT(queuedRan, 5000);
}

TEST_F(ListeningViewTest, CalibrationKeepsTheDelayFoundAndShowsTheHeadphonesLine) {
    platform::FakeMicrophone microphone;
    platform::ScopedMicrophone scopedMicrophone{microphone};
    Open();
    Click(lirvane::kListenButtonId);
    ListeningView* view = window->ListeningViewWidget();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->CalibrateButton()->isVisibleTo(window.get()));
    EXPECT_EQ(view->CalibrateButton()->text(), QStringLiteral("校准延迟"));
    // The trainer's port renders its own sound here: it is handed to the view's listening
    // while the microphone is open, and taken back when the view closes it.
    EXPECT_NE(midi.AttachedFarEnd(), nullptr);

    struct Case {
        CalibrationOutcome::Status status;
        int delayMs;
        const char* message;
        bool advised;
        int delayShown;  // in the view's box, and kept
        bool roomKept;   // the way to the microphone the calibration measured
    };
    const Case cases[] = {
        {CalibrationOutcome::Status::Measured, 83, "校准完成：83 毫秒。", true, 80, true},
        {CalibrationOutcome::Status::NotHeard, 80,
         "没有听到校准音（戴着耳机或麦克风静音？），延迟仍为 80 毫秒。", false, 80, false},
        {CalibrationOutcome::Status::Measured, 146, "校准完成：146 毫秒。", false, 150, true},
    };
    for (const Case& c : cases) {
        CalibrationOutcome o;
        o.status = c.status;
        o.delayMs = c.delayMs;
        o.message = c.message;
        if (c.advised) o.headphonesAdvice = HeadphonesAdviceText();
        if (c.status == CalibrationOutcome::Status::Measured) {
            o.result.room.delaySamples = c.delayMs * 441 / 10;
            o.result.room.response = {0.0f, 0.3f, 0.1f};
            o.result.room.levelDb = -12.0;
        }
        window->ApplyCalibration(o);
        const std::optional<EchoRoom> kept = LoadListeningSettings(0).echoRoom;
        EXPECT_EQ(kept.has_value(), c.roomKept) << c.message;
        if (kept) {
            EXPECT_EQ(kept->delaySamples, c.delayMs * 441 / 10);
        }
        EXPECT_EQ(view->DelayBox()->value(), c.delayShown) << c.message;
        EXPECT_EQ(Store().value(QStringLiteral("listening/delayMs")).toInt(), c.delayShown);
        EXPECT_EQ(Store().value(QStringLiteral("listening/headphonesAdvised")).toBool(), c.advised);
        QString line = QString::fromUtf8(c.message);
        if (c.advised) line += QStringLiteral(" ") + QString::fromStdString(HeadphonesAdviceText());
        EXPECT_EQ(view->StatusLine()->text(), line);
        EXPECT_TRUE(view->CalibrateButton()->isEnabled());
    }

    // Advised once, the line is there again when the view next opens, and the room measured
    // is what the listening takes out of the microphone.
    CalibrationOutcome last{CalibrationOutcome::Status::Measured, {}, 60, "校准完成：60 毫秒。",
                            HeadphonesAdviceText()};
    last.result.room.response = {0.0f, 0.3f};
    last.result.room.levelDb = -12.0;
    window->ApplyCalibration(last);
    window.reset();
    EXPECT_EQ(midi.AttachedFarEnd(), nullptr) << "the microphone closed: nothing is handed over";
    Open();
    ASSERT_NE(window->ListeningViewWidget(), nullptr);
    EXPECT_EQ(window->ListeningViewWidget()->StatusLine()->text(),
              QString::fromStdString(HeadphonesAdviceText()));
    EXPECT_EQ(window->ListeningViewWidget()->DelayBox()->value(), 60);
    ASSERT_NE(midi.AttachedFarEnd(), nullptr);
    midi.AttachedFarEnd()->SetSampleRate(44100);
    window->Session().Update(0);
    EXPECT_TRUE(window->Session().EchoCancelling());
    EXPECT_TRUE(window->Session().Live().EchoCancelling());
}

TEST_F(ListeningViewTest, CalibratingWithoutAMicrophoneSaysWhyAtOnce) {
    Open();  // the default microphone service: no device
    Click(lirvane::kListenButtonId);
    ListeningView* view = window->ListeningViewWidget();
    ASSERT_NE(view, nullptr);
    // Read before the click, to show that a calibration that cannot start leaves the delay as it
    // was.
    const int delay = view->DelayBox()->value();
    view->CalibrateButton()->click();
    EXPECT_FALSE(window->Calibrating());
    EXPECT_EQ(view->StatusLine()->text(), QStringLiteral("没有找到麦克风：这台电脑上没有录音设备。"));
    EXPECT_EQ(view->DelayBox()->value(), delay);
    EXPECT_EQ(midi.AttachedFarEnd(), nullptr);
}

}  // namespace

namespace pixels {

// Pixels where two pictures differ; the first of them in `where`.
int Differing(const QImage& a, const QImage& b, QPoint& where) {
    if (a.size() != b.size()) return -1;
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            if (p[col] == q[col]) continue;
            if (count++ == 0) where = QPoint(col, row);
        }
    }
    return count;
}

bool Holds(const QImage& image, QRgb colour) {
    const QImage x = image.convertToFormat(QImage::Format_RGB32);
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            if ((p[col] & 0xFFFFFFu) == (colour & 0xFFFFFFu)) return true;
        }
    }
    return false;
}

}  // namespace pixels

// The canvas keeps what scrolls (grid, bars, timing marks, the sung line behind the now line) on
// a strip and draws only what changed on it: frame after frame its picture is the one a whole
// repaint gives, while the line grows and breaks, the view scrolls past the strip's end, notes
// are judged (their colours and marks), the canvas is resized and a new, transposed playing
// begins.
TEST_F(ListeningViewTest, TheKeptLayerDrawsWhatAWholeRepaintDraws) {
    SetTraceFolder(std::nullopt);
    std::string text = "s=120";
    const char* pitches[] = {"1", "5", "3", "10", "7", "6", "0", "4", "3", "2", "5", "1"};
    for (int i = 0; i < 60; ++i) text += std::string(i % 5 == 4 ? ",1," : ",0.1,") + pitches[i % 12];
    Score score;
    CompileScore(static_cast<int>(text.size()), score, text.c_str());
    ASSERT_GT(score.phraseCount, 0);
    const std::vector<TargetNote> targets = PlayAllTargets(score);
    ASSERT_GT(targets.size(), 40u);
    SingerOptions options;
    options.seed = 7;
    options.skipChance = 0.1;
    options.timingJitterMs = 120.0;  // starts early and late: timing marks
    const SungRecording sung = SingTargets(targets, options);

    platform::FakeMicrophone microphone;
    std::vector<float> voice(44100 / 10, 0.0f);  // the list starts 100 ms after the microphone
    voice.insert(voice.end(), sung.samples.begin(), sung.samples.end());
    microphone.Feed(voice);
    platform::ScopedMicrophone scopedMicrophone{microphone};
    ListeningSession session;
    ASSERT_TRUE(session.StartMicrophone(""));
    lirvane::PitchCanvas kept(session, nullptr);
    lirvane::PitchCanvas whole(session, nullptr);
    whole.SetKeepsDrawnLayer(false);
    for (lirvane::PitchCanvas* c : {&kept, &whole}) c->resize(850, 240);

    PlayingStart start;
    start.mode = PlayMode::PlayAll;
    start.score = &score;
    int frames = 0;
    bool judged = false, marked = false;
    auto play = [&](int32_t forMs) {
        session.OnPlayingBegins(start);
        const int32_t runs = clock.NowMs() + std::max(100, start.referenceLengthMs);
        bool running = false;
        const int32_t until = runs + forMs;
        while (clock.NowMs() < until) {
            if (!running && clock.NowMs() >= runs) {
                session.OnPlaybackRuns(clock.NowMs(), 0);
                running = true;
            }
            clock.Advance(34);
            microphone.Pump();
            session.Live().Drain();
            session.Update(clock.NowMs());
            if (frames == 260) {  // the learner widens the window
                for (lirvane::PitchCanvas* c : {&kept, &whole}) c->resize(990, 300);
            }
            // Drawn as on the opaque surface of a window, at the screen's pixel ratio.
            const qreal ratio = kept.devicePixelRatioF();
            QImage a(kept.size() * ratio, QImage::Format_RGB32);
            QImage b(whole.size() * ratio, QImage::Format_RGB32);
            a.setDevicePixelRatio(ratio);
            b.setDevicePixelRatio(ratio);
            kept.render(&a);
            whole.render(&b);
            QPoint where;
            const int differing = pixels::Differing(a, b, where);
            ASSERT_EQ(differing, 0) << "frame " << frames << " at list time "
                                    << session.NowListMs().value_or(-1) << ", first at ("
                                    << where.x() << ", " << where.y() << ")";
            judged = judged || pixels::Holds(a, QColor(0x2E7D32).lighter(165).rgb());
            marked = marked || pixels::Holds(a, 0xB26A00) || pixels::Holds(a, 0x1565C0);
            ++frames;
        }
        session.OnPlaybackStops(clock.NowMs());
    };
    play(14000);  // past the strip's end
    EXPECT_TRUE(judged) << "notes judged in tune drew their colour";
    EXPECT_TRUE(marked) << "timing marks were drawn";
    // Practice of the first phrase a fourth higher, after its reference tone: another playing,
    // other rows, the reference tone's bar.
    start.mode = PlayMode::Practice;
    start.transpose = 5;
    start.referenceKey = 65;
    start.referenceClockMs = clock.NowMs();
    start.referenceLengthMs = 1500;
    play(3000);
    EXPECT_GT(frames, 500);
}
