// SPDX-License-Identifier: GPL-3.0-or-later
// The tone lab's window, offscreen, with a recording wave output and recording
// message boxes: its controls, the four buttons, the About entry and the view.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "platform/fake/RecordingWaveOut.h"
#include "platform/fake/ScopedInstall.h"
#include "platform/qt/AboutBox.h"
#include "platform/qt/DialogUnits.h"
#include "platform/qt/Fonts.h"
#include "platform/fake/ScriptedDialogs.h"
#include "tonelab/Synthesis.h"
#include "tests/platform-qt/ScreenSizes.h"
#include "tonelab/TonvaleDlg.h"

namespace {

// Parses the text with the same routine the expected sounds are built from, so the tests compare
// the window with the tonelab functions instead of with fixed sample lists.
tonelab::WaveTable TableOf(const std::wstring& text) {
    tonelab::WaveTable table;
    tonelab::ParseWaveTable(text, table);
    return table;
}

// The recording wave output and scripted message boxes are installed as members, before SetUp
// creates the dialog. No test therefore needs a sound device or a user to answer a box.
class TonvaleWindowTest : public testing::Test {
  protected:
    void SetUp() override {
        dialog = std::make_unique<CTonvaleDlg>();
        dialog->OnInitDialog();
        // The window system maximises the window; the view is placed when that arrives.
        for (int k = 0; k < 20 && !dialog->Curve().parentWidget(); ++k) {
            // At most 20 rounds of events are handled, stopping as soon as the view has a parent.
            // Running out of rounds is not reported here; the start-up test asserts the parent
            // itself.
            QApplication::processEvents();
        }
    }

    // Null when the id has no control or the control is not a push button.
    QPushButton* Button(int id) const { return qobject_cast<QPushButton*>(dialog->Control(id)); }
    void Click(int id) const {
        // A fatal assertion in a helper leaves only the helper: with a missing button the click is
        // skipped, a failure is recorded and the calling test goes on.
        ASSERT_NE(Button(id), nullptr) << id;
        Button(id)->click();
    }
    // Replaces the whole text of the edit box. Nothing is parsed until button 1000 is clicked.
    void Type(const QString& text) const {
        qobject_cast<QPlainTextEdit*>(dialog->Control(CTonvaleDlg::kEditId))->setPlainText(text);
    }
    QString Label() const {
        return qobject_cast<QLabel*>(dialog->Control(CTonvaleDlg::kLabelId))->text();
    }
    // The states come in the order 1000, 1001, 1002, 1005, so {true, false, false, false} means
    // that only the single-wave button can be pressed.
    std::vector<bool> Enabled() const {
        std::vector<bool> states;
        for (int id : {1000, 1001, 1002, 1005}) states.push_back(Button(id)->isEnabled());
        return states;
    }
    // Copies the samples of each recorded buffer in recording order. The copy stays valid when a
    // test clears the records or plays more.
    std::vector<std::vector<int16_t>> Played() const {
        std::vector<std::vector<int16_t>> buffers;
        for (const auto& b : wave.Buffers()) buffers.push_back(b.samples);
        return buffers;
    }

    // Declaration order matters: each fake comes before the scoped object that refers to it, and
    // members are destroyed in reverse, so a fake outlives its installation.
    platform::RecordingWaveOut wave;
    platform::ScopedWaveOut scopedWave{wave};
    platform::ScriptedDialogs boxes;
    platform::ScopedDialogs scopedBoxes{boxes};
    std::unique_ptr<CTonvaleDlg> dialog;  // last: goes before the fakes it uses
};

// One row of the expected dialog template. The caption is compared for push buttons only, so the
// label and edit box rows leave it empty.
struct ControlCase {
    int id;
    const char* caption;
    int x, y, width, height;  // dialog units
    bool enabled;
};

class TonvaleControlsTest : public TonvaleWindowTest,
                            public testing::WithParamInterface<ControlCase> {};

TEST_P(TonvaleControlsTest, SitAtTheirDialogUnitPositions) {
    const ControlCase& c = GetParam();
    QWidget* control = dialog->Control(c.id);
    ASSERT_NE(control, nullptr);
    // The expected pixels are derived from the 36-point dialog font, because dialog units scale
    // with the font's metrics; fixed pixel numbers would hold for one font only.
    const auto units = platform::BaseUnitsFor(platform::DialogFont(36));
    EXPECT_EQ(control->geometry(), platform::DuToPixels(units, c.x, c.y, c.width, c.height));
    EXPECT_EQ(control->objectName(), QString::number(c.id));
    EXPECT_EQ(control->property("controlId").toInt(), c.id);
    EXPECT_EQ(control->isEnabled(), c.enabled);
    if (auto* button = qobject_cast<QPushButton*>(control)) {
        EXPECT_EQ(button->text(), QString::fromUtf8(c.caption));
    }
}

// The first three buttons touch: 1 + 37 = 38 and 38 + 37 = 75. The fourth starts one unit after
// the third ends, at 110 instead of 75 + 34 = 109. Three sound buttons start disabled because no
// table has been read yet.
INSTANTIATE_TEST_SUITE_P(Template, TonvaleControlsTest,
                         testing::Values(ControlCase{1000, "单个波形", 1, 1, 37, 14, true},
                                         ControlCase{1001, "周期声音", 38, 1, 37, 14, false},
                                         ControlCase{1002, "衰减周期", 75, 1, 34, 14, false},
                                         ControlCase{1005, "演奏八音", 110, 1, 43, 14, false},
                                         ControlCase{1003, "", 155, 8, 57, 8, true},
                                         ControlCase{1004, "", 1, 16, 152, 22, true}));

TEST_F(TonvaleWindowTest, StartsMaximisedWithTheViewBelowTheControls) {
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("乐音试验程序"));
    EXPECT_TRUE(dialog->windowState() & Qt::WindowMaximized);
    EXPECT_EQ(dialog->font().pointSize(), 36);
    EXPECT_EQ(Label(), QString());
    const CCurve& curve = dialog->Curve();
    // Fatal, because the geometry checks below mean nothing while the view has not been placed in
    // the dialog.
    ASSERT_EQ(curve.parentWidget(), dialog.get());
    EXPECT_EQ(curve.objectName(), QStringLiteral("112233"));
    EXPECT_TRUE(curve.isVisible());
    // 250 pixels down, or just under the edit box when the font's metrics put it lower.
    const int editBottom = dialog->Control(CTonvaleDlg::kEditId)->geometry().bottom() + 1;
    // QRect::bottom() is the last row inside the rectangle, hence the added 1 above. setTop moves
    // only the upper edge and keeps the lower one: with the edit box ending at 200 the view starts
    // at 250, with 300 it starts at 300.
    QRect expected = dialog->rect();
    expected.setTop(std::max(250, editBottom));
    EXPECT_EQ(curve.geometry(), expected);
    EXPECT_EQ(curve.Model().Count(), 0);
}

// The view keeps the rectangle it got at start-up, even when the window becomes smaller than that.
TEST_F(TonvaleWindowTest, ViewIsNeverMovedAfterwards) {
    const QRect placed = dialog->Curve().geometry();
    dialog->showNormal();
    dialog->resize(500, 400);
    // Lets pending resize and layout events arrive first; otherwise the comparison could pass
    // before the dialog had a chance to react.
    QApplication::processEvents();
    EXPECT_EQ(dialog->Curve().geometry(), placed);
}

// Empty text before any table was read is ignored silently: no sound, no message box, and the
// other buttons stay disabled.
TEST_F(TonvaleWindowTest, SingleWaveWithEmptyTextDoesNothing) {
    Click(1000);
    EXPECT_TRUE(Played().empty());
    EXPECT_EQ(Label(), QString());
    EXPECT_EQ(Enabled(), (std::vector<bool>{true, false, false, false}));
    EXPECT_EQ(dialog->Curve().Model().Count(), 0);
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(TonvaleWindowTest, SingleWaveShowsTheTablePlaysOnePeriodAndEnablesTheRest) {
    Type(QStringLiteral("0 1"));
    Click(1000);
    EXPECT_EQ(Label(), QStringLiteral("共2个数据"));
    EXPECT_EQ(Enabled(), (std::vector<bool>{true, true, true, true}));
    const tonelab::CurveModel& view = dialog->Curve().Model();
    // Two values give three points: the curve ends by returning to the first value, here 0, 1, 0,
    // while the label still counts two.
    ASSERT_EQ(view.Count(), 3);
    EXPECT_EQ(view.Value(0), 0.0);
    EXPECT_EQ(view.Value(1), 1.0);
    EXPECT_EQ(view.Value(2), 0.0);
    EXPECT_EQ(view.Readout(), "x=  0.000, y=  0.000");
    EXPECT_EQ(Played(),
              (std::vector<std::vector<int16_t>>{tonelab::MakeSingleWave(TableOf(L"0 1"))}));
    // One period is 169 samples of two bytes each, so the buffer must be 338 bytes long.
    EXPECT_EQ(wave.Buffers()[0].bytes, 2u * 169);
    // The edit box keeps the text that was read.
    EXPECT_EQ(qobject_cast<QPlainTextEdit*>(dialog->Control(1004))->toPlainText(),
              QStringLiteral("0 1"));
}

// Pairs a button with the synthesis function whose result it must both play and show.
struct SoundButtonCase {
    int id;
    std::vector<int16_t> (*make)(const tonelab::WaveTable&);
};

class TonvaleSoundButtonTest : public TonvaleWindowTest,
                               public testing::WithParamInterface<SoundButtonCase> {};

TEST_P(TonvaleSoundButtonTest, UsesTheLastTableEvenAfterTheTextChanged) {
    Type(QStringLiteral("0 1"));
    Click(1000);
    Type(QStringLiteral("3,1,2 9 9"));  // not read: only "单个波形" reads the text
    // Drops the single wave recorded by the first click, so that the comparison below sees only
    // what the tested button played.
    wave.ClearRecords();
    Click(GetParam().id);
    const std::vector<int16_t> expected = GetParam().make(TableOf(L"0 1"));
    EXPECT_EQ(Played(), (std::vector<std::vector<int16_t>>{expected}));
    const tonelab::CurveModel& view = dialog->Curve().Model();
    // A sound is shown sample for sample, without the extra closing point that the table view has.
    ASSERT_EQ(view.Count(), static_cast<int>(expected.size()));
    EXPECT_EQ(view.Value(1), expected[1]);
    EXPECT_EQ(view.Last(), view.Count() - 1);
    EXPECT_EQ(Label(), QStringLiteral("共2个数据"));
    EXPECT_EQ(Enabled(), (std::vector<bool>{true, true, true, true}));
}

INSTANTIATE_TEST_SUITE_P(Buttons, TonvaleSoundButtonTest,
                         testing::Values(SoundButtonCase{1001, tonelab::MakePeriodicSound},
                                         SoundButtonCase{1002, tonelab::MakeDecayingSound},
                                         SoundButtonCase{1005, tonelab::MakeEightTones}));

// Reading empty text after a good table changes the stored table but not what the user sees:
// label, buttons and curve stay as they were. The sound buttons then work from the new table,
// whose count is 1.
TEST_F(TonvaleWindowTest, ClearedTextLeavesAWaveformlessTableAndTheLabel) {
    Type(QStringLiteral("0 1"));
    Click(1000);
    Type(QString());
    wave.ClearRecords();
    Click(1000);
    EXPECT_TRUE(Played().empty());
    EXPECT_EQ(Label(), QStringLiteral("共2个数据"));
    EXPECT_EQ(Enabled(), (std::vector<bool>{true, true, true, true}));
    EXPECT_EQ(dialog->Table().count, 1);
    EXPECT_EQ(dialog->Curve().Model().Count(), 3);  // still the last table shown

    Click(1001);
    Click(1002);
    const auto played = Played();
    // Fatal, since both buffers are indexed below.
    ASSERT_EQ(played.size(), 2u);
    // With this table the periodic sound is a constant 30000. ASSERT stops at the first wrong
    // sample instead of reporting thousands of them.
    for (int16_t s : played[0]) ASSERT_EQ(s, 30000);
    for (int i = 0; i < 44100; i += 1000) {
        // The same constant under an exponential decay, cut towards zero: sample 0 is 30000, and
        // sample 11000 is 30000 * exp(-11000 / 11025) = 11061.4, so 11061. Checking every
        // thousandth sample is enough to follow the curve.
        EXPECT_EQ(played[1][i], static_cast<int16_t>(std::trunc(30000 * std::exp(-i / 11025.0))));
    }
}

// A failed open costs only the sound. The table is still read, the buttons are enabled and the
// curves are drawn, and later failures do not bring up the box again.
TEST_F(TonvaleWindowTest, WithoutSoundOutputTellsOnceAndWorksOn) {
    wave.FailOpen();
    wave.SetErrorText("没有可用的声音输出设备，所以听不到声音。（测试）");
    Type(QStringLiteral("0 1"));
    Click(1000);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].caption, "乐音试验程序");
    EXPECT_EQ(boxes.Boxes()[0].type, platform::kMbIconExclamation);
    // Searches for the error text instead of comparing the whole message, so the dialog may put
    // its own words around it.
    EXPECT_NE(boxes.Boxes()[0].text.find("没有可用的声音输出设备，所以听不到声音。（测试）"),
              std::string::npos);
    EXPECT_EQ(Label(), QStringLiteral("共2个数据"));
    EXPECT_EQ(Enabled(), (std::vector<bool>{true, true, true, true}));
    Click(1001);
    Click(1005);
    EXPECT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(dialog->Curve().Model().Count(), 176400);
}

// Counts pixels of one colour inside a rectangle of an image.
int CountPixels(const QImage& image, const QRect& area, QRgb colour) {
    // QRect's bottom and right are inclusive, hence <= in both loops. The area must lie inside the
    // image, because QImage::pixel has no valid result outside it.
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) count += image.pixel(x, y) == colour;
    }
    return count;
}

TEST_F(TonvaleWindowTest, WindowShowsTheCurveInItsFieldBelowTheControls) {
    const auto grab = [&](const char* name) {
        QApplication::processEvents();
        // RGB32 pixels read back with alpha 255, just as qRgb builds them, so colours can be
        // compared with plain equality.
        const QImage image = dialog->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // Setting TONVALE_GRAB_DIR to an existing directory keeps the pictures for viewing; the
        // checks do not depend on it.
        if (qEnvironmentVariableIsSet("TONVALE_GRAB_DIR")) {
            image.save(qEnvironmentVariable("TONVALE_GRAB_DIR") + QLatin1Char('/') +
                       QLatin1String(name));
        }
        return image;
    };
    Type(QStringLiteral("0 1"));
    Click(1000);
    const QRect view = dialog->Curve().geometry();
    const QImage table = grab("tonvale-table.png");
    EXPECT_GT(CountPixels(table, view, qRgb(0, 255, 0)), view.width() / 2);
    EXPECT_GT(CountPixels(table, view, qRgb(255, 0, 0)), view.height() / 2);
    // No curve colour may appear in the strip above the view, where the controls are.
    EXPECT_EQ(CountPixels(table, QRect(0, 0, view.width(), view.top()), qRgb(0, 255, 0)), 0);
    // The typed text shows in the edit box, which the view leaves uncovered.
    const QRect edit = dialog->Control(CTonvaleDlg::kEditId)->geometry() & dialog->rect();
    EXPECT_FALSE(edit.intersects(view));
    EXPECT_GT(CountPixels(table, edit, qRgb(0, 0, 0)), 20);

    Click(1005);
    const QImage eight = grab("tonvale-eight.png");
    // The eight tones must cover more of the view in green than the two-value table did, which
    // shows that the picture was really redrawn after the click.
    EXPECT_GT(CountPixels(eight, view, qRgb(0, 255, 0)), CountPixels(table, view, qRgb(0, 255, 0)));
}

TEST_F(TonvaleWindowTest, AboutEntryOpensTheAboutBox) {
    QAction* entry = nullptr;
    for (QAction* action : dialog->actions()) {
        if (action->text() == QStringLiteral("关于 Tonvale(&A)...")) entry = action;
    }
    ASSERT_NE(entry, nullptr);
    // The same number is what OnSysCommand receives to open the About box.
    EXPECT_EQ(entry->data().toInt(), 16);
    EXPECT_EQ(dialog->contextMenuPolicy(), Qt::ActionsContextMenu);

    QString caption, line1, line2, ok;
    // Queued before the trigger because the About box is modal: trigger() returns only after the
    // box closes, so the timer has to run inside the box's own event loop, read the texts and
    // press OK.
    QTimer::singleShot(0, [&] {
        auto* box = dynamic_cast<platform::AboutBox*>(QApplication::activeModalWidget());
        // Without an About box the strings stay empty and the expectations below fail.
        if (!box) return;
        caption = box->windowTitle();
        line1 = box->line1()->text();
        line2 = box->line2()->text();
        ok = box->okButton()->text();
        box->okButton()->click();
    });
    entry->trigger();
    EXPECT_EQ(caption, QStringLiteral("关于 Tonvale"));
    EXPECT_EQ(line1, QStringLiteral("Tonvale 1.0 版"));
    EXPECT_FALSE(line2.isEmpty());
    EXPECT_EQ(ok, QStringLiteral("确定"));
}

struct FitCase {
    screens::ScreenCase screen;
    int em;  // of the dialog font: 48 px is the designed 36 points at 96 dpi
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to name the case in
// failure messages.
void PrintTo(const FitCase& c, std::ostream* out) { *out << c.screen.name << ", em " << c.em; }

class TonvaleScreenFitTest : public TonvaleWindowTest,
                             public testing::WithParamInterface<FitCase> {};

// Looks at direct children only, since a child's geometry is relative to its parent and deeper
// widgets would be measured in other coordinates. A label must also be wide enough for its text,
// which a check of the rectangle alone would miss.
void ExpectInside(const QWidget& window, const QRect& area) {
    for (QWidget* child : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        SCOPED_TRACE(child->objectName().toStdString());
        EXPECT_TRUE(area.contains(child->geometry())) << child->geometry().right();
        if (auto* label = qobject_cast<QLabel*>(child); label && !label->text().isEmpty()) {
            EXPECT_LE(QFontMetrics(label->font()).horizontalAdvance(label->text()), label->width());
        }
    }
}

TEST_P(TonvaleScreenFitTest, ControlsAndAboutBoxFitTheScreen) {
    const FitCase& c = GetParam();
    const QRect client = screens::ClientArea(c.screen);
    // A second dialog next to the fixture's own, built for the given screen area; the checks below
    // use this one.
    CTonvaleDlg fitted(nullptr, c.screen.available);
    EXPECT_EQ(QFontInfo(fitted.font()).pixelSize(), c.em);
    // The point size is checked only where the designed size fits. The case with em 46 has a
    // reduced font.
    if (c.em == 48) {
        EXPECT_EQ(fitted.font().pointSize(), 36);
    }
    EXPECT_LE(fitted.width(), client.width());
    EXPECT_LE(fitted.height(), c.screen.available.height());
    // With the label as "单个波形" leaves it for the longest table there is.
    qobject_cast<QLabel*>(fitted.Control(CTonvaleDlg::kLabelId))->setText(QStringLiteral("共1000个数据"));
    ExpectInside(fitted, client);
    // Units come from the font actually chosen, so the label's template position must hold for the
    // reduced font too.
    const platform::DialogBaseUnits units = platform::BaseUnitsFor(fitted.font());
    EXPECT_EQ(fitted.Control(CTonvaleDlg::kLabelId)->geometry(),
              platform::DuToPixels(units, 155, 8, 57, 8));

    // A default QSize is invalid, so the assertion after the command fails if the timer never
    // found the About box.
    QSize aboutSize;
    QTimer::singleShot(0, [&] {
        auto* box = dynamic_cast<platform::AboutBox*>(QApplication::activeModalWidget());
        if (!box) return;
        aboutSize = box->size();
        ExpectInside(*box, box->rect());
        box->okButton()->click();
    });
    fitted.OnSysCommand(16);
    ASSERT_TRUE(aboutSize.isValid());
    EXPECT_LE(aboutSize.width(), client.width());
    EXPECT_LE(aboutSize.height(), client.height());
}

// The available width becomes part of the test name, so the listed screens must differ in width
// for the names to be unique.
INSTANTIATE_TEST_SUITE_P(Common, TonvaleScreenFitTest,
                         testing::Values(FitCase{screens::CommonScreens()[0], 46},
                                         FitCase{screens::CommonScreens()[1], 48},
                                         FitCase{screens::CommonScreens()[2], 48}),
                         [](const testing::TestParamInfo<FitCase>& info) {
                             return "Screen" + std::to_string(info.param.screen.available.width());
                         });

TEST_F(TonvaleWindowTest, OtherSystemCommandsOpenNothing) {
    bool opened = false;
    // Closes any modal window it finds, so a wrongly opened box fails the test instead of blocking
    // it.
    QTimer::singleShot(0, [&] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            opened = true;
            box->close();
        }
    });
    dialog->OnSysCommand(0xF020);  // minimise: the window system's business
    // The command returns without an event loop of its own, so the queued check runs here, while
    // the captured flag still exists.
    QApplication::processEvents();
    EXPECT_FALSE(opened);
}

}  // namespace
