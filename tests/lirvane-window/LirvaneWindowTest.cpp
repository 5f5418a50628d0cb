// SPDX-License-Identifier: GPL-3.0-or-later
// The trainer's window, offscreen: its controls, their routing to the window
// logic, the edit box, the About entry and how the window ends. Sound, time and
// dialogs are fakes, so the blocking waits of the training modes cost nothing.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/fake/FakeClock.h"
#include "platform/fake/RecordingMidiOut.h"
#include "platform/fake/RecordingSoundPlayback.h"
#include "platform/fake/ScopedInstall.h"
#include "platform/qt/AboutBox.h"
#include "platform/qt/DialogUnits.h"
#include "platform/qt/Fonts.h"
#include "platform/fake/ScriptedDialogs.h"
#include "trainer/app/LirvaneWindow.h"
#include "tests/platform-qt/ScreenSizes.h"
#include "tests/lirvane-window/TrainerFakes.h"
#include "trainer/app/LirvaneWindowLayout.h"
#include "trainer/app/SettingsDialog.h"

namespace {

using lirvane::LirvaneWindow;

// Drives one real LirvaneWindow per test through its own controls and reads the outcome from the
// window, its logic and the fakes' records. This fixture finishes InitDialog in SetUp, so its test
// bodies begin with the MIDI device open and nothing sent. Table-driven suites derive from it for
// button routing, edit text and screen sizes. The later start-up fixture leaves InitDialog to its
// tests, because when the device opens is what they check. Modal dialogs block their caller, so a
// zero timer queued beforehand inspects and ends them from inside their event loop.
class LirvaneWindowTest : public ::testing::Test, public TrainerFakes {
  public:  // the routing table below reaches in
    // InitDialog without an argument prepares and opens the output before it returns; the start-up
    // tests further down rely on the other mode.
    void SetUp() override {
        window = std::make_unique<LirvaneWindow>();
        window->InitDialog();
    }

    // Null for an id whose control is no push button, such as the edit box 1005. Callers that walk
    // the whole control table use that to skip it.
    QPushButton* Button(int id) const { return qobject_cast<QPushButton*>(window->Control(id)); }
    // A failed ASSERT returns from this helper alone, so the calling test runs on after a missing
    // button.
    void Click(int id) const {
        QPushButton* button = Button(id);
        ASSERT_NE(button, nullptr) << id;
        button->click();
    }
    // A short MIDI message packs the status in the lowest byte and the key in the next one, so
    // 0x643C90 gives (0x643C90 >> 8) & 0xFF = 0x3C = 60. The status is not looked at: whatever
    // message was recorded adds an entry, in sending order.
    std::vector<int> SentKeys() const {
        std::vector<int> keys;
        for (const auto& m : midi.Messages())
            keys.push_back(static_cast<int>((m.message >> 8) & 0xFF));
        return keys;
    }
    // Expected geometry is worked out from the dialog font as measured at run time, so the tables
    // can stay in dialog units and hold no pixel numbers.
    platform::DialogBaseUnits Units() const {
        return platform::BaseUnitsFor(platform::DialogFont(9));
    }

    // Must stay above scopedDialogs, which is initialised from it. Members are destroyed in
    // reverse order, so the window goes first, then the installation, then the dialogs it refers
    // to.
    platform::ScriptedDialogs dialogs;
    platform::ScopedDialogs scopedDialogs{dialogs};
    std::unique_ptr<LirvaneWindow> window;  // last: goes before the fakes it uses
};

// ---- the controls ---------------------------------------------------------------------------

struct ControlCase {
    // The window carries this number three times: as object name, as "controlId" property and as
    // the key of Control().
    int id;
    const char* caption;
    int x, y, width, height;  // dialog units
};

// In template order, which is also the tab order.
const ControlCase kFocusableControls[] = {
    {1000, "练音模式", 19, 7, 50, 14},
    {1001, "继续演奏", 77, 7, 50, 14},
    {1002, "暂停演奏", 136, 7, 50, 14},
    {1003, "教歌模式", 19, 25, 50, 14},
    {1004, "演奏全部", 77, 25, 50, 14},
    {1011, "恢复系统", 136, 25, 50, 14},
    {1006, "装入", 7, 255, 50, 14},
    {1007, "存为文件", 78, 255, 50, 14},
    {1008, "读入文件", 149, 255, 50, 14},
    {1009, "清空", 220, 255, 50, 14},
    {1005, "", 7, 275, 567, 134},
    {1012, "反复演奏", 195, 7, 50, 14},
    {1013, "存为midi文件", 297, 255, 50, 14},
    {1020, "设置...", 313, 7, 50, 14},  // ours, after the template's controls
    {1021, "听音反馈", 254, 7, 50, 14},  // ours: the live pitch view in place of the labels
    {1022, "练习记录", 372, 7, 50, 14},  // ours: the progress window
};

// Checks the table against the live widgets. Width units are quarters of the base width and height
// units eighths of the base height, so with base units of 8 by 16 pixels a 50 by 14 button would
// measure 100 by 28.
TEST_F(LirvaneWindowTest, EveryControlHasItsIdCaptionAndGeometry) {
    const platform::DialogBaseUnits units = Units();
    for (const ControlCase& c : kFocusableControls) {
        SCOPED_TRACE(c.id);
        // Found by object name first and then compared with Control(), so the two ways of lookup
        // must lead to the same widget.
        QWidget* control = window->findChild<QWidget*>(QString::number(c.id));
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control, window->Control(c.id));
        EXPECT_EQ(control->property("controlId").toInt(), c.id);
        EXPECT_EQ(control->geometry(), platform::DuToPixels(units, c.x, c.y, c.width, c.height));
        // The edit box has no caption to compare, hence the empty string in its row; its type is
        // checked instead.
        if (c.id == 1005) {
            EXPECT_NE(qobject_cast<QPlainTextEdit*>(control), nullptr);
        } else {
            auto* button = qobject_cast<QPushButton*>(control);
            ASSERT_NE(button, nullptr);
            EXPECT_EQ(button->text(), QString::fromUtf8(c.caption));
            EXPECT_FALSE(button->isDefault());
        }
    }
}

// Positions are not sorted from top to bottom: the fourth label lies at y 135 and the fifth at y
// 101. A row's place in the table is what ties it to its label number.
struct LabelCase {
    int x, y, width, height;
    const char* start;  // how its text begins
    const char* end;    // and ends
};

// Numbered 1 to 12, in template order after the edit box.
const LabelCase kLabels[] = {
    {7, 43, 567, 12, "在下面的输入框", "就不用字符“|”"},
    {7, 57, 567, 12, "每一个小乐句由若干对实数构成", "第二个数代表音的高低"},
    {7, 71, 567, 12, "第一个数格式：1代表一拍", "0.0001代表十六分之一拍"},
    {7, 135, 488, 12, "第二个数的格式：12345670", "不允许降半调"},
    {7, 101, 567, 12, "1.1代表一拍加半拍", "特殊情况出现在三连音"},
    {7, 118, 474, 12, "3代表三分之二拍", "四分之一拍的三分之一"},
    {9, 153, 511, 12, "在每一个乐句的一开始可以有do=", "do＝F#是升F"},
    {9, 172, 565, 12, "单击存为文件按钮", "可以试试自己输入的乐谱"},
    {9, 192, 504, 12, "单击清空键可将编辑框中的内容清除", "就是每分钟一百拍"},
    {7, 227, 541, 12, "所有的表示音符的实数都用逗号隔开", "将进到下一练习曲"},
    {7, 86, 567, 15, "可以有0拍", "可以有多个0拍构成多个音的和弦"},
    {9, 209, 506, 16, "每一个乐句也可以分为若干个声部，用字符 & 隔开", "各个声部的时长必须一样"},
};

// Label numbers start at 1 and the array at 0, so "label4" is compared with kLabels[3]. Only the
// beginning and end of a text are compared; a change in the middle goes unnoticed here.
TEST_F(LirvaneWindowTest, TwelveHelpLabelsAtTheirPlaces) {
    const platform::DialogBaseUnits units = Units();
    for (int n = 1; n <= 12; ++n) {
        SCOPED_TRACE(n);
        const LabelCase& c = kLabels[n - 1];
        auto* label = window->findChild<QLabel*>(QStringLiteral("label%1").arg(n));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->geometry(), platform::DuToPixels(units, c.x, c.y, c.width, c.height));
        EXPECT_TRUE(label->text().startsWith(QString::fromUtf8(c.start)))
            << label->text().toStdString();
        EXPECT_TRUE(label->text().endsWith(QString::fromUtf8(c.end)))
            << label->text().toStdString();
        // With automatic format detection QLabel could take text that looks like markup for rich
        // text; plain format shows the characters as they are.
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
    }
    // The stored "&&" of the last label shows as one "&".
    auto* last = window->findChild<QLabel*>(QStringLiteral("label12"));
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->text().count(QLatin1Char('&')), 1);
}

TEST_F(LirvaneWindowTest, ControlsAreCreatedAndTabbedInTemplateOrder) {
    // Children in creation order: the thirteen focusable controls and twelve labels interleaved
    // exactly as the template lists them.
    std::vector<QString> created;
    // Qt appends a child to its parent's list when it is created, but raise() and lower() move it
    // there. Restacking a control would therefore upset this order too.
    for (QObject* child : window->children()) {
        // Actions, timers and other children that are no widgets are passed over. An extra child
        // widget without a name would appear as an empty string and fail the comparison.
        if (auto* widget = qobject_cast<QWidget*>(child)) created.push_back(widget->objectName());
    }
    const std::vector<QString> expected{
        "1000",   "1001",   "1002",    "1003",    "1004",    "1011",   "1006",   "1007",   "1008",
        "1009",   "1005",   "label1",  "label2",  "label3",  "label4", "label5", "label6", "label7",
        "label8", "label9", "label10", "label11", "label12", "1012",   "1013",   "1020",
        "1021",   "1022"};
    EXPECT_EQ(created, expected);

    // Tab goes from one focusable control to the next, around to the first.
    std::vector<int> tabbed;
    // The focus chain is a ring, so the walk starts at 1000 and ends on coming back to it. The
    // limit of 40, well above the 16 expected stops, ends the loop if the chain never returns
    // there.
    QWidget* widget = window->Control(1000);
    do {
        tabbed.push_back(widget->objectName().toInt());
        // The chain also holds widgets that Tab does not stop at, labels among them, so the walk
        // moves on until one accepts Tab focus.
        widget = widget->nextInFocusChain();
        while (!(widget->focusPolicy() & Qt::TabFocus)) widget = widget->nextInFocusChain();
    } while (widget != window->Control(1000) && tabbed.size() < 40);
    std::vector<int> expectedTab;
    for (const ControlCase& c : kFocusableControls) expectedTab.push_back(c.id);
    EXPECT_EQ(tabbed, expectedTab);
}

TEST_F(LirvaneWindowTest, WindowCaptionSizeFontAndFirstFocus) {
    EXPECT_TRUE(window->windowTitle().startsWith(QStringLiteral("教歌软件---")));
    // The prefix must be followed by something; what follows is left open.
    EXPECT_GT(window->windowTitle().size(), QStringLiteral("教歌软件---").size());
    EXPECT_EQ(window->size(), platform::DuToPixels(Units(), 0, 0, 581, 416).size());
    // Equal minimum and maximum sizes are how Qt expresses a window that cannot be resized.
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    // "宋体" is mapped to an installed simplified-Chinese face.
    EXPECT_TRUE(QFontInfo(window->font()).family().contains(QStringLiteral("CJK SC")))
        << QFontInfo(window->font()).family().toStdString();
    EXPECT_FALSE(window->windowIcon().isNull());

    window->show();
    // QApplication::focusWidget() is null while no window of the program is active, so the focus
    // can be read only after this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    EXPECT_EQ(QApplication::focusWidget(), window->Control(1000));
}

// SetUp has already run the whole start. Opening the device must not send a message by itself,
// since later tests count messages from zero.
TEST_F(LirvaneWindowTest, StartUpLeavesTheBoxEmptyAndNothingSounding) {
    EXPECT_TRUE(window->EditBox()->toPlainText().isEmpty());
    EXPECT_TRUE(midi.IsOpen());
    EXPECT_TRUE(midi.Messages().empty());
    EXPECT_FALSE(window->IsTimerSet(1));
    EXPECT_TRUE(dialogs.Boxes().empty());
}

// ---- routing ---------------------------------------------------------------------------------

struct RouteCase {
    int id;
    // Serves as the failure trace and as the suffix of the test's name, so it must be unique in
    // the table and made of letters, digits or underscores.
    const char* handler;
    // Brings the window into the state the click needs. Dialog records it leaves are cleared
    // before the click, but MIDI messages and clock time are not.
    std::function<void(LirvaneWindowTest&)> before;  // may be empty
    std::function<void(LirvaneWindowTest&)> check;
};

// A short one-phrase score, so that "恢复系统" visibly brings the four exercises back.
constexpr const char* kOnePhrase = "1,1,1,2,1,3";

// The parameter is an index into RouteCases(), not the case itself. The table's functions take the
// base fixture, which is why its members are public.
class RoutingTest : public LirvaneWindowTest, public ::testing::WithParamInterface<int> {};

// Built on the first call and shared from then on, so the test count, the test names and the test
// bodies index the same rows.
const std::vector<RouteCase>& RouteCases() {
    static const std::vector<RouteCase> cases{
        {1000, "OnPractice", nullptr,
         [](LirvaneWindowTest& t) {
             // The reference tone of the first exercise, its wait, then the playing starts.
             EXPECT_EQ(t.SentKeys(), std::vector<int>{60});
             // The wait after the reference tone runs on the fake clock and has ended by the time
             // click() returns. The timer is set after it, so the tone stays the one message sent
             // so far.
             EXPECT_EQ(t.clock.NowMs(), 2000);
             EXPECT_EQ(t.window->Logic().m_mode, PlayMode::Practice);
             EXPECT_TRUE(t.window->IsTimerSet(1));
         }},
        {1001, "OnContinue", nullptr,
         [](LirvaneWindowTest& t) {
             EXPECT_TRUE(t.window->IsTimerSet(1));
             // No event loop runs between the click and this check, so the timer is set but no
             // tick has been delivered yet.
             EXPECT_TRUE(t.SentKeys().empty());
         }},
        {1002, "OnPause", [](LirvaneWindowTest& t) { t.Click(1001); },
         [](LirvaneWindowTest& t) {
             // The case presses "继续演奏" first, because without a running timer this check would
             // pass even if the button did nothing. The window's timer and the logic's own flag
             // have to agree.
             EXPECT_FALSE(t.window->IsTimerSet(1));
             EXPECT_FALSE(t.window->Logic().m_timerRunning);
         }},
        {1003, "OnTeach", nullptr,
         [](LirvaneWindowTest& t) {
             EXPECT_EQ(t.window->Logic().m_mode, PlayMode::Teach);
             EXPECT_TRUE(t.window->IsTimerSet(1));
         }},
        {1004, "OnPlayAll", nullptr,
         [](LirvaneWindowTest& t) {
             EXPECT_EQ(t.window->Logic().m_mode, PlayMode::PlayAll);
             EXPECT_TRUE(t.window->IsTimerSet(1));
         }},
        {1011, "OnRestore",
         [](LirvaneWindowTest& t) {
             t.window->EditBox()->setPlainText(QString::fromUtf8(kOnePhrase));
             t.Click(1006);
             // Makes sure the typed score really replaced the exercises; otherwise the four
             // phrases found after the restore would prove nothing.
             ASSERT_EQ(t.window->Logic().m_score.phraseCount, 1);
         },
         [](LirvaneWindowTest& t) {
             EXPECT_EQ(t.window->Logic().m_score.phraseCount, 4);
             EXPECT_EQ(t.window->Logic().m_mode, PlayMode::PlayAll);
         }},
        {1006, "OnLoad",
         [](LirvaneWindowTest& t) {
             t.window->EditBox()->setPlainText(QString::fromUtf8(kOnePhrase));
         },
         [](LirvaneWindowTest& t) {
             EXPECT_EQ(t.window->Logic().m_scoreText, kOnePhrase);
             // "1,1,1,2,1,3" is six numbers, thus three pairs of length and pitch, and with no "|"
             // in it the whole text counts as one phrase.
             EXPECT_EQ(t.window->Logic().m_score.phraseCount, 1);
             EXPECT_EQ(t.window->Logic().m_mode, PlayMode::PlayAll);
             EXPECT_TRUE(t.window->IsTimerSet(1));
         }},
        {1007, "OnSaveText", nullptr,
         [](LirvaneWindowTest& t) {
             // The box is still empty here, and the file dialog is expected all the same. Counting
             // exactly one relies on the records having been cleared just before the click.
             ASSERT_EQ(t.dialogs.FileDialogs().size(), 1u);
             EXPECT_TRUE(t.dialogs.FileDialogs()[0].request.save);
             EXPECT_EQ(t.dialogs.FileDialogs()[0].request.defaultExtension, "txt");
         }},
        {1008, "OnReadText", nullptr,
         [](LirvaneWindowTest& t) {
             ASSERT_EQ(t.dialogs.FileDialogs().size(), 1u);
             EXPECT_FALSE(t.dialogs.FileDialogs()[0].request.save);
             EXPECT_EQ(t.dialogs.FileDialogs()[0].request.defaultExtension, "txt");
         }},
        {1009, "OnClear",
         [](LirvaneWindowTest& t) { t.window->EditBox()->setPlainText(QStringLiteral("1,1")); },
         [](LirvaneWindowTest& t) {
             EXPECT_TRUE(t.window->EditBox()->toPlainText().isEmpty());
             // Emptying the box must not start the playing, unlike "装入", which sets the timer.
             EXPECT_FALSE(t.window->IsTimerSet(1));
         }},
        {1012, "OnRepeat", nullptr,
         [](LirvaneWindowTest& t) {
             EXPECT_EQ(t.window->Logic().m_mode, PlayMode::Repeat);
             EXPECT_TRUE(t.window->IsTimerSet(1));
         }},
        {1013, "OnSaveMidi",
         [](LirvaneWindowTest& t) {
             t.window->EditBox()->setPlainText(QString::fromUtf8(kOnePhrase));
         },
         [](LirvaneWindowTest& t) {
             ASSERT_EQ(t.dialogs.FileDialogs().size(), 1u);
             EXPECT_TRUE(t.dialogs.FileDialogs()[0].request.save);
             EXPECT_EQ(t.dialogs.FileDialogs()[0].request.defaultExtension, "mid");
         }},
    };
    return cases;
}

TEST_P(RoutingTest, EachButtonCallsItsHandler) {
    const RouteCase& c = RouteCases().at(static_cast<size_t>(GetParam()));
    SCOPED_TRACE(c.handler);
    // Rows with nullptr hold an empty std::function, and calling one of those would throw.
    if (c.before) c.before(*this);
    // Comes after the preparation and before the click, so the check sees the dialogs of the
    // tested button alone.
    dialogs.ClearRecords();
    Click(c.id);
    c.check(*this);
}

INSTANTIATE_TEST_SUITE_P(Buttons, RoutingTest,
                         ::testing::Range(0, static_cast<int>(RouteCases().size())),
                         [](const ::testing::TestParamInfo<int>& info) {
                             // Gives names such as
                             // Buttons/RoutingTest.EachButtonCallsItsHandler/OnPractice, which can
                             // be filtered for, where the bare index would change with the table's
                             // order.
                             return std::string(RouteCases().at(info.param).handler);
                         });

TEST_F(LirvaneWindowTest, TimerTicksReachTheScheduler) {
    Click(1001);
    // Setting the timer is not enough for a tick; the retrying comparison below runs the event
    // loop so that it can fire, and stops as soon as one message is there.
    ASSERT_TRUE(window->IsTimerSet(1));
    // The first note of the first exercise is due at once: the first tick sends it.
    QTRY_COMPARE_WITH_TIMEOUT(static_cast<int>(SentKeys().size()), 1, 5000);
    EXPECT_EQ(SentKeys().front(), 60);
}

TEST_F(LirvaneWindowTest, NoButtonIsDefaultAndEnterPressesTheFocusedOne) {
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    window->EditBox()->setFocus();
    // In a QDialog an auto-default button can become the default one by taking the focus. Passing
    // the focus over a button and back gives that a chance to happen before the flags are read.
    window->Control(1001)->setFocus();
    window->EditBox()->setFocus();
    for (const ControlCase& c : kFocusableControls) {
        if (auto* button = Button(c.id)) EXPECT_FALSE(button->isDefault()) << c.id;
    }
    // Enter in the box is a line break, not a button press.
    QTest::keyClick(window->EditBox(), Qt::Key_Return);
    EXPECT_FALSE(window->IsTimerSet(1));
    // Enter on a focused button presses it.
    window->Control(1001)->setFocus();
    // QPushButton answers Enter by itself only while it is default or auto-default, and the loop
    // above has just ruled out the first. Space would work either way and so would not show this.
    QTest::keyClick(window->Control(1001), Qt::Key_Return);
    EXPECT_TRUE(window->IsTimerSet(1));
}

// ---- the edit box ----------------------------------------------------------------------------

struct EditCase {
    const char* name;
    std::string shown;  // given to the box
    // Counted as text blocks, so a final line break adds an empty line: "a\r\nb\r\n" is shown as
    // "a", "b" and an empty third line.
    int lines;          // lines the box shows
    std::string taken;  // what comes back
};

class EditTextTest : public LirvaneWindowTest, public ::testing::WithParamInterface<EditCase> {};

// Sends a text through the box and back. Apart from carriage returns before line feeds, which are
// dropped, the UTF-8 bytes must return unchanged, since the score is taken from here.
TEST_P(EditTextTest, ShowAndTakeConvertBetweenBoxAndUtf8) {
    const EditCase& c = GetParam();
    window->ShowEditText(c.shown);
    EXPECT_EQ(window->EditBox()->document()->blockCount(), c.lines);
    EXPECT_FALSE(window->EditBox()->toPlainText().contains(QLatin1Char('\r')));
    // Qt's toPlainText() turns a no-break space into an ordinary one, so the NoBreakSpaceKept case
    // fails if TakeEditText relies on that call alone.
    EXPECT_EQ(window->TakeEditText(), c.taken);
}

// The bytes C2 A0 are the UTF-8 form of U+00A0. The "|" behind them also ends the hex escape; a
// digit or a letter from a to f in that place would be read as part of it.
INSTANTIATE_TEST_SUITE_P(
    Texts, EditTextTest,
    ::testing::Values(EditCase{"Empty", "", 1, ""},
                      EditCase{"ChineseComment", "1,1,1,2 /*小星星*/\n|1,3", 2,
                               "1,1,1,2 /*小星星*/\n|1,3"},
                      EditCase{"CrBeforeLineEndShownAsLineEnd", "a\r\nb\r\n", 3, "a\nb\n"},
                      EditCase{"NoBreakSpaceKept", "1,1\xC2\xA0|", 1, "1,1\xC2\xA0|"},
                      EditCase{"TabsKept", "\t1,1\n", 2, "\t1,1\n"}),
    [](const ::testing::TestParamInfo<EditCase>& info) { return std::string(info.param.name); });

TEST_F(LirvaneWindowTest, EnterInTheBoxBreaksTheLineWithoutPressingAnyButton) {
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    window->EditBox()->setFocus();
    QTest::keyClicks(window->EditBox(), QStringLiteral("1,1"));
    QTest::keyClick(window->EditBox(), Qt::Key_Return);
    // Shift with Enter makes Qt insert a line separator, U+2028, instead of a new block.
    // TakeEditText must give a plain "\n" for it as well, hence the two line breaks in the
    // expected text.
    QTest::keyClick(window->EditBox(), Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(window->EditBox(), QStringLiteral("1,2"));
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(midi.Messages().empty());
    EXPECT_EQ(window->TakeEditText(), "1,1\n\n1,2");
}

// ---- the About entry and the end of the window ----------------------------------------------

TEST_F(LirvaneWindowTest, AboutEntryOpensTheAboutBox) {
    QAction* entry = window->AboutAction();
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->text(), QStringLiteral("关于 Lirvane(&A)..."));
    EXPECT_EQ(entry->data().toInt(), 16);
    // Under this policy the context menu is built from the window's actions, so the order of
    // actions() checked below is the order the user sees.
    EXPECT_EQ(window->contextMenuPolicy(), Qt::ActionsContextMenu);
    EXPECT_EQ(window->actions().back(), entry);
    // The settings entry, then the journal's, come before the About entry's separator.
    const QList<QAction*> menu = window->actions();
    // Must be fatal, because the checks after it index the list.
    ASSERT_EQ(menu.size(), 4);
    EXPECT_EQ(menu[0], window->SettingsAction());
    EXPECT_EQ(menu[0]->text(), QStringLiteral("设置..."));
    EXPECT_EQ(menu[1], window->JournalAction());
    EXPECT_EQ(menu[1]->text(), QStringLiteral("练习记录"));
    EXPECT_TRUE(menu[2]->isSeparator());

    window->show();
    Click(1001);  // playback goes on behind the box
    QString caption, line1, line2, ok;
    QSize size;
    bool okIsDefault = false;
    // trigger() does not return while the box is open, so the look inside has to be queued before
    // it. The values are copied out because the box may be gone once trigger() returns.
    QTimer::singleShot(0, [&] {
        auto* box = dynamic_cast<platform::AboutBox*>(QApplication::activeModalWidget());
        if (!box) return;
        caption = box->windowTitle();
        line1 = box->line1()->text();
        line2 = box->line2()->text();
        ok = box->okButton()->text();
        okIsDefault = box->okButton()->isDefault();
        size = box->size();
        box->okButton()->click();
    });
    entry->trigger();  // returns when the box has closed
    EXPECT_EQ(caption, QStringLiteral("关于 Lirvane"));
    EXPECT_EQ(line1, QStringLiteral("Lirvane 1.0 版"));
    EXPECT_FALSE(line2.isEmpty());
    EXPECT_EQ(ok, QStringLiteral("确定"));
    EXPECT_TRUE(okIsDefault);
    EXPECT_EQ(size, platform::DuToPixels(Units(), 0, 0, 324, 56).size());
    // The timer set before the box opened must still be set after it, so showing the box has not
    // paused the playing.
    EXPECT_TRUE(window->IsTimerSet(1));
    EXPECT_TRUE(window->isVisible());
}

// Every child lies inside its window, and each label's text fits on its one line.
void ExpectChildrenInside(const QWidget& window) {
    // Direct children only: geometry() is relative to the parent, so a grandchild's rectangle
    // could not be compared with the window's.
    for (QWidget* child : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        SCOPED_TRACE(child->objectName().toStdString());
        EXPECT_TRUE(window.rect().contains(child->geometry())) << child->geometry().right();
        if (auto* label = qobject_cast<QLabel*>(child); label && !label->text().isEmpty()) {
            // The advance is that of the whole text on a single line, so a label that needs
            // wrapping to show its text fails here.
            EXPECT_LE(QFontMetrics(label->font()).horizontalAdvance(label->text()), label->width())
                << label->text().toStdString();
        }
    }
}

class ScreenFitTest : public LirvaneWindowTest,
                      public ::testing::WithParamInterface<screens::ScreenCase> {};

TEST_P(ScreenFitTest, WindowAndAboutBoxFitTheScreen) {
    // The room left for a window's content on this screen is what the sizes are held against, not
    // the full screen.
    const QRect client = screens::ClientArea(GetParam());
    EXPECT_LE(window->width(), client.width());
    EXPECT_LE(window->height(), client.height());
    ExpectChildrenInside(*window);

    // A default QSize is invalid, so the isValid() check below tells whether the timer function
    // found the box and measured it.
    QSize aboutSize;
    QTimer::singleShot(0, [&] {
        auto* box = dynamic_cast<platform::AboutBox*>(QApplication::activeModalWidget());
        if (!box) return;
        aboutSize = box->size();
        // The helper's expectations are not fatal, so the click that closes the box still follows
        // when one of them fails.
        ExpectChildrenInside(*box);
        box->okButton()->click();
    });
    window->AboutAction()->trigger();
    ASSERT_TRUE(aboutSize.isValid());
    EXPECT_LE(aboutSize.width(), client.width());
    EXPECT_LE(aboutSize.height(), client.height());
}

INSTANTIATE_TEST_SUITE_P(Common, ScreenFitTest, ::testing::ValuesIn(screens::CommonScreens()),
                         [](const ::testing::TestParamInfo<screens::ScreenCase>& info) {
                             // Built from the width alone. Test names must be unique within a
                             // suite, so two screens of equal width need a longer name here.
                             return "Screen" + std::to_string(info.param.available.width());
                         });

TEST_F(LirvaneWindowTest, SettingsButtonAndMenuEntryOpenTheSettings) {
    // Supplies a fixed list, so the expected entries do not depend on the microphones of the
    // machine running the test.
    window->SetMicrophoneLister([] { return QStringList{QStringLiteral("USB Mic")}; });
    for (const std::function<void()>& open :
         {std::function<void()>([&] { Click(1020); }),
          std::function<void()>([&] { window->SettingsAction()->trigger(); })}) {
        // Declared inside the loop, so the second way of opening cannot pass on values left by the
        // first.
        QString caption, instrument;
        QStringList outputs, microphones;
        QTimer::singleShot(0, [&] {
            auto* dialog = dynamic_cast<lirvane::SettingsDialog*>(QApplication::activeModalWidget());
            if (!dialog) return;
            caption = dialog->windowTitle();
            for (int i = 0; i < dialog->OutputBox()->count(); ++i)
                outputs << dialog->OutputBox()->itemText(i);
            for (int i = 0; i < dialog->MicrophoneBox()->count(); ++i)
                microphones << dialog->MicrophoneBox()->itemText(i);
            instrument = dialog->InstrumentBox()->currentText();
            dialog->CloseButton()->click();
        });
        open();
        EXPECT_EQ(caption, QStringLiteral("设置"));
        EXPECT_EQ(outputs, QStringList{QString::fromStdString(midi.DeviceName(0))});
        // The listed microphone comes second, after one entry the dialog adds itself. The count is
        // fatal because the next line reads index 1.
        ASSERT_EQ(microphones.size(), 2);
        EXPECT_EQ(microphones[1], QStringLiteral("USB Mic"));
        EXPECT_EQ(instrument, QStringLiteral("钢琴"));
    }
    // The one open is that of SetUp; visiting the dialog twice must not reopen the device.
    EXPECT_EQ(midi.OpenCount(), 1) << "only looking changes nothing";
    EXPECT_TRUE(midi.Messages().empty()) << "nor does it send anything";
}

TEST_F(LirvaneWindowTest, OtherWindowCommandsOpenNoBox) {
    bool opened = false;
    // If the command did open a modal box, this would record it and close it, so the test fails
    // instead of hanging.
    QTimer::singleShot(0, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            opened = true;
            modal->close();
        }
    });
    window->OnSysCommand(0xF060);  // a close command of the window menu
    // Lets the queued function run while the local flag it refers to still exists.
    QApplication::processEvents();
    EXPECT_FALSE(opened);
}

TEST_F(LirvaneWindowTest, EscapeEndsTheWindowAndClosesTheDevice) {
    Click(1001);
    // Queued before exec(), whose event loop delivers it once the window is the active modal
    // widget.
    QTimer::singleShot(0,
                       [&] { QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Escape); });
    EXPECT_EQ(window->exec(), QDialog::Rejected);
    EXPECT_TRUE(dialogs.Boxes().empty()) << "nothing typed, nothing asked";
    // The device is released by the window's destruction at the latest. The fake itself belongs to
    // the fixture and can still be asked afterwards.
    window.reset();
    EXPECT_FALSE(midi.IsOpen());
}

// With an empty box, closing gives the same result as Escape and asks nothing.
TEST_F(LirvaneWindowTest, CloseBoxEndsTheWindow) {
    QTimer::singleShot(0, [&] { QApplication::activeModalWidget()->close(); });
    EXPECT_EQ(window->exec(), QDialog::Rejected);
    EXPECT_TRUE(dialogs.Boxes().empty());
}

// A typed score is not lost without a word: Escape and the close box ask first.
TEST_F(LirvaneWindowTest, EscapeOrCloseWithATypedScoreAsksFirst) {
    for (const bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Escape" : "close box");
        // The same window runs through both passes, so without this the second pass would count
        // four boxes instead of two.
        dialogs.ClearRecords();
        window->EditBox()->setPlainText(QStringLiteral("do=F,1,1,1,2"));
        const auto end = [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (escape) {
                QTest::keyClick(modal, Qt::Key_Escape);
            } else {
                modal->close();
            }
        };
        // Answers are used up in the order they are queued: the first attempt to end meets Cancel,
        // the second meets No.
        dialogs.AnswerNextMessageBox(platform::kIdCancel);  // "取消": back to the window
        dialogs.AnswerNextMessageBox(platform::kIdNo);      // "不保存": ends
        bool stayed = false;
        // The first end() is answered with Cancel and must leave the window visible. The second
        // attempt is queued as a new zero timer, so it runs in the still living exec() loop; No
        // then lets exec() return.
        QTimer::singleShot(0, [&] {
            end();
            stayed = window->isVisible();
            QTimer::singleShot(0, end);
        });
        EXPECT_EQ(window->exec(), QDialog::Rejected);
        EXPECT_TRUE(stayed);
        ASSERT_EQ(dialogs.Boxes().size(), 2u);
        for (const platform::RecordedMessageBox& box : dialogs.Boxes()) {
            EXPECT_EQ(box.text, "乐谱还没有保存，要保存吗？");
            EXPECT_EQ(box.type, platform::kMbSaveDiscardCancel | platform::kMbIconQuestion);
        }
        // Declining to save ends the window but does not wipe the text.
        EXPECT_EQ(window->EditBox()->toPlainText(), QStringLiteral("do=F,1,1,1,2"));
    }
}

// ---- the program's start: device 0 opens after the window has been painted -----------------

class StartUpOutputTest : public ::testing::Test, public TrainerFakes {
  protected:
    // InitDialog is left to the tests. The preparation has to be set before it, because in the
    // default mode the output is already prepared and opened during that call.
    void SetUp() override {
        window = std::make_unique<LirvaneWindow>();
        // What the output needs is started once, before the device opens.
        window->SetOutputPreparation([this] {
            ++preparations;
            openWhenPrepared = midi.IsOpen();
        });
    }
    // Shows the window and returns whether the device was open when it was first painted.
    bool OpenAtFirstPaint() {
        struct PaintWatch : QObject {
            std::function<void()> painted;
            // An event filter runs before the window gets the event, so the device is looked at
            // before the first paint is handled. The callback is swapped out before it is called,
            // so later paints do nothing, and returning false lets the event go on to the window.
            bool eventFilter(QObject*, QEvent* event) override {
                if (event->type() == QEvent::Paint && painted) std::exchange(painted, nullptr)();
                return false;
            }
        } watch;
        // Starts as true, so a false result can come only from a paint that was really seen.
        bool openWhenPainted = true;
        bool painted = false;
        watch.painted = [&] {
            painted = true;
            openWhenPainted = midi.IsOpen();
        };
        // Has to precede show(), or the first paint could be missed.
        window->installEventFilter(&watch);
        window->show();
        // Waits for the paint and for the pending open, up to five seconds. EXPECT is used because
        // a fatal ASSERT cannot stand in a function that returns a value.
        EXPECT_TRUE(QTest::qWaitFor([&] { return painted && !window->StartupOutputPending(); }, 5000));
        window->removeEventFilter(&watch);
        return openWhenPainted;
    }

    int preparations = 0;
    // Starts as true, so finding it false proves that the preparation ran and that the device was
    // still closed then.
    bool openWhenPrepared = true;
    platform::ScriptedDialogs dialogs;
    platform::ScopedDialogs scopedDialogs{dialogs};
    std::unique_ptr<LirvaneWindow> window;
};

TEST_F(StartUpOutputTest, AtOnceTheOutputIsPreparedAndOpenedInTheStartUp) {
    window->InitDialog();
    EXPECT_EQ(preparations, 1);
    EXPECT_FALSE(openWhenPrepared);
    EXPECT_TRUE(midi.IsOpen());
    EXPECT_FALSE(window->StartupOutputPending());
}

TEST_F(StartUpOutputTest, DeviceZeroOpensOnceTheWindowHasBeenPainted) {
    // Postpones the output alone: the exercises are loaded when this returns, while preparation
    // and opening wait for the event loop.
    window->InitDialog(LirvaneWindow::OutputOpening::AfterFirstPaint);
    EXPECT_FALSE(midi.IsOpen());
    EXPECT_TRUE(window->StartupOutputPending());
    EXPECT_EQ(window->Logic().m_score.phraseCount, 4) << "the rest of the start-up is done";
    EXPECT_EQ(preparations, 0) << "nothing of the output starts beside the window's start";
    EXPECT_FALSE(OpenAtFirstPaint());
    EXPECT_EQ(preparations, 1);
    EXPECT_FALSE(openWhenPrepared);
    EXPECT_TRUE(midi.IsOpen());
    EXPECT_TRUE(midi.Messages().empty());
    EXPECT_TRUE(dialogs.Boxes().empty());
}

TEST_F(StartUpOutputTest, AFailingOpenIsToldOverTheShownWindowAsAtStart) {
    // Set before the window starts, so the postponed attempt is the one that fails.
    midi.FailOpen(platform::kMidiErrNoSoundfont);
    window->InitDialog(LirvaneWindow::OutputOpening::AfterFirstPaint);
    EXPECT_TRUE(dialogs.Boxes().empty()) << "nothing is told before the window shows";
    // The answer is of no interest here, but the wait inside it is: a failed open must also end
    // the pending state, or that wait would run out and fail.
    OpenAtFirstPaint();
    ASSERT_EQ(dialogs.Boxes().size(), 1u);
    EXPECT_EQ(dialogs.Boxes()[0].text, "The recording port misses its soundfont.");
    EXPECT_EQ(dialogs.Boxes()[0].caption, "Error");
    EXPECT_EQ(dialogs.Boxes()[0].type, 0x10u);
    EXPECT_FALSE(midi.IsOpen());
}

// A command that comes before the paint's turn finds the device open.
TEST_F(StartUpOutputTest, AButtonBeforeThePaintOpensTheDeviceFirst) {
    window->InitDialog(LirvaneWindow::OutputOpening::AfterFirstPaint);
    // The window is never shown in this test, so no paint can have opened the device. The click
    // itself must carry out the postponed open before its tone is sent, or the message would be
    // lost.
    qobject_cast<QPushButton*>(window->Control(1000))->click();  // "练音模式"
    EXPECT_TRUE(midi.IsOpen());
    ASSERT_FALSE(midi.Messages().empty());
    EXPECT_EQ((midi.Messages()[0].message >> 8) & 0xFF, 60u) << "the reference tone sounds";
    EXPECT_FALSE(window->StartupOutputPending());
    // Opening early takes the place of the postponed open, with the preparation still run once and
    // ahead of it.
    EXPECT_EQ(midi.OpenCount(), 1);
    EXPECT_EQ(preparations, 1);
    EXPECT_FALSE(openWhenPrepared);
}

// A doubled "&" stands for one shown "&", and a single one is dropped. In "a&&&b" the first two
// give "&" and the third goes, leaving "a&b"; in "end&" the marker has nothing after it and goes
// as well.
TEST(StaticTextShown, MnemonicMarkersAreProcessed) {
    const std::pair<const char*, const char*> cases[] = {{"用字符 && 隔开", "用字符 & 隔开"},
                                                         {"&A", "A"},
                                                         {"a&&&b", "a&b"},
                                                         {"end&", "end"},
                                                         {"no marker", "no marker"}};
    for (const auto& [stored, shown] : cases) {
        EXPECT_EQ(lirvane::StaticTextShown(QString::fromUtf8(stored)), QString::fromUtf8(shown))
            << stored;
    }
}

}  // namespace
