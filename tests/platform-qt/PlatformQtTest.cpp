// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QLabel>
#include <QPushButton>

#include "platform/qt/AboutBox.h"
#include "platform/qt/DialogUnits.h"
#include "platform/qt/Fonts.h"
#include "platform/qt/QtDialogs.h"
#include "platform/qt/WindowTimers.h"

namespace {

struct FilterCase {
    const char* filter;
    QStringList expected;
};

TEST(QtNameFilters, ConvertsBarSeparatedLists) {
    const FilterCase cases[] = {
        {"文本文件(*.txt)|*.txt||", {QStringLiteral("文本文件(*.txt)")}},
        {"mid文件(*.mid)|*.mid||", {QStringLiteral("mid文件(*.mid)")}},
        {"Scores|*.txt;*.sco|All|*||",
         {QStringLiteral("Scores (*.txt *.sco)"), QStringLiteral("All (*)")}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::QtNameFilters(c.filter), c.expected) << c.filter;
}

TEST(DialogUnits, ScalesByQuarterWidthAndEighthHeight) {
    platform::DialogBaseUnits units{7, 16};
    EXPECT_EQ(platform::DuToPixelsX(units, 4), 7);
    EXPECT_EQ(platform::DuToPixelsY(units, 8), 16);
    EXPECT_EQ(platform::DuToPixelsX(units, 581), 1017);  // 581·7/4 = 1016.75
    EXPECT_EQ(platform::DuToPixels(units, 19, 7, 50, 14), QRect(33, 14, 88, 28));
}

class QtFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char arg0[] = "platform_qt_tests";
        static char* argv[] = {arg0, nullptr};
        if (!QApplication::instance()) new QApplication(argc, argv);
        platform::InstallChineseFontSubstitutions();
    }
};

TEST_F(QtFixture, DialogFontResolvesToSimplifiedChineseFont) {
    QFontInfo info(platform::DialogFont(9));
    EXPECT_TRUE(info.family().contains(QStringLiteral("CJK SC"))) << info.family().toStdString();
    auto units = platform::BaseUnitsFor(platform::DialogFont(9));
    EXPECT_GT(units.width, 0);
    EXPECT_GT(units.height, units.width);
}

TEST_F(QtFixture, TimerTicksWithItsIdUntilKilled) {
    std::vector<unsigned> ticks;
    platform::WindowTimers timers([&](unsigned id) { ticks.push_back(id); });
    EXPECT_FALSE(timers.Kill(1));
    timers.Set(7, 1);
    EXPECT_TRUE(timers.IsSet(7));
    QElapsedTimer wait;
    wait.start();
    while (ticks.size() < 2 && wait.elapsed() < 5000) QApplication::processEvents();
    ASSERT_GE(ticks.size(), 2u);
    EXPECT_EQ(ticks[0], 7u);
    EXPECT_TRUE(timers.Kill(7));
    EXPECT_FALSE(timers.IsSet(7));
    ticks.clear();
    QApplication::processEvents();
    EXPECT_TRUE(ticks.empty());
}

TEST_F(QtFixture, SystemMenuEntryCarriesCommandIdAndCallsBack) {
    QWidget window;
    int called = 0;
    QAction* entry = platform::AddSystemMenuEntry(&window, QStringLiteral("关于 X(&A)..."),
                                                  platform::kAboutCommandId,
                                                  [&](int id) { called = id; });
    ASSERT_EQ(window.actions().size(), 2);
    EXPECT_TRUE(window.actions()[0]->isSeparator());
    EXPECT_EQ(entry->text(), QStringLiteral("关于 X(&A)..."));
    EXPECT_EQ(window.contextMenuPolicy(), Qt::ActionsContextMenu);
    entry->trigger();
    EXPECT_EQ(called, 16);
}

TEST_F(QtFixture, AboutBoxHasLinesAndDefaultOkButton) {
    platform::AboutBoxLayout layout{324, 56, {11, 17, 21, 21}, {40, 10, 119, 8}, {40, 25, 227, 8},
                                    {267, 7, 50, 16}};
    platform::AboutBox box(nullptr, QStringLiteral("关于 X"), QIcon(), QStringLiteral("X 1.0 版"),
                           QStringLiteral("second"), layout);
    EXPECT_EQ(box.windowTitle(), QStringLiteral("关于 X"));
    EXPECT_EQ(box.line1()->text(), QStringLiteral("X 1.0 版"));
    EXPECT_EQ(box.okButton()->text(), QStringLiteral("确定"));
    EXPECT_TRUE(box.okButton()->isDefault());
    auto units = platform::BaseUnitsFor(box.font());
    EXPECT_EQ(box.width(), platform::DuToPixelsX(units, 324));
    box.okButton()->click();
    EXPECT_EQ(box.result(), QDialog::Accepted);
}

}  // namespace
