// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLocale>
#include <QMimeDatabase>
#include <QTemporaryDir>
#include <QTreeView>
#include <QFontInfo>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>

#include "platform/qt/AboutBox.h"
#include "platform/qt/DialogUnits.h"
#include "platform/qt/Fonts.h"
#include "platform/qt/PngIcon.h"
#include "platform/qt/QtDialogs.h"
#include "platform/qt/Translations.h"
#include "platform/qt/WindowTimers.h"

namespace {

// Runs the Qt side of the platform layer on real Qt objects and checks it against literal values
// worked out by hand or, for icons, against what Qt itself reads from the same files. Tests that
// need fonts, widgets or pixmaps belong to QtFixture, which brings up one QApplication and leaves
// it running; the plain tests do without it. Some effects outlast a test, such as installed
// translations, so the translation test tries the failing folder first. Waits on the event loop
// give up after five seconds, and the checks that follow them then fail.
struct FilterCase {
    const char* filter;
    // One entry for each description and pattern pair, in the order of the list, with the patterns
    // separated by spaces where the input has semicolons.
    QStringList expected;
};

// A description that already shows its pattern in brackets stays as it is, so "文本文件(*.txt)" gains
// nothing, while "Scores" with "*.txt;*.sco" becomes "Scores (*.txt *.sco)". The closing double
// bar adds no empty entry, and an empty string gives an empty list.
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
    // A horizontal unit is a quarter of the width and a vertical one an eighth of the height, so 4
    // units across give the whole 7 pixels and 8 units down the whole 16.
    platform::DialogBaseUnits units{7, 16};
    EXPECT_EQ(platform::DuToPixelsX(units, 4), 7);
    EXPECT_EQ(platform::DuToPixelsY(units, 8), 16);
    EXPECT_EQ(platform::DuToPixelsX(units, 581), 1017);  // 581·7/4 = 1016.75
    // Each of the four values is rounded to the nearest pixel, halves going up: 19·7/4 = 33.25
    // gives 33 and 50·7/4 = 87.5 gives 88. Downwards a unit is exactly 2 pixels here, so 7 and 14
    // give 14 and 28.
    EXPECT_EQ(platform::DuToPixels(units, 19, 7, 50, 14), QRect(33, 14, 88, 28));
}

TEST(DialogUnits, BaseUnitsAreHalfTheEmAcrossAndTheEmDown) {
    struct Case {
        int em;
        int width, height;
    };
    // The odd size shows the rounding: half of 11 is 5.5, and the width becomes 6.
    const Case cases[] = {{12, 6, 12}, {11, 6, 11}, {16, 8, 16}, {46, 23, 46}, {48, 24, 48}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.em);
        const platform::DialogBaseUnits units = platform::BaseUnitsForEm(c.em);
        EXPECT_EQ(units.width, c.width);
        EXPECT_EQ(units.height, c.height);
    }
}

// Shared start for the tests that need a running QApplication. The set-up runs once before the
// suite's first test, not before each one, so whatever a test changes in the application is still
// there for the next.
class QtFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // QApplication keeps a reference to argc and the argv pointer for as long as it lives, so
        // these are static and outlast this function.
        static int argc = 1;
        static char arg0[] = "platform_qt_tests";
        static char* argv[] = {arg0, nullptr};
        // As the programs start: the font configuration read on a worker while Qt starts.
        if (!QApplication::instance()) {
            platform::StartReadingFontConfiguration();
            // Not deleted anywhere here: the application serves the whole suite and lasts until
            // the process ends.
            new QApplication(argc, argv);
        }
        platform::InstallChineseFontSubstitutions();
    }
};

TEST_F(QtFixture, DialogFontResolvesToSimplifiedChineseFont) {
    // QFontInfo tells which font is really used, not which one was asked for, so this passes only
    // where a Simplified Chinese CJK font is installed and the substitutions lead to it.
    QFontInfo info(platform::DialogFont(9));
    EXPECT_TRUE(info.family().contains(QStringLiteral("CJK SC"))) << info.family().toStdString();
    auto units = platform::BaseUnitsFor(platform::DialogFont(9));
    EXPECT_GT(units.width, 0);
    EXPECT_GT(units.height, units.width);
}

TEST_F(QtFixture, BaseUnitsFollowTheFontSize) {
    struct Case {
        int points;  // at the test screen's 96 dpi
        int width, height;
        // At 96 dpi, 9 points are 12 pixels, which gives base units of 6 × 12. The width is then
        // 581·6/4 = 871.5, rounded to 872, and the height 416·12/8 = 624.
        QSize trainer;  // the trainer's 581 × 416 units
    };
    const Case cases[] = {
        {9, 6, 12, QSize(872, 624)},
        {12, 8, 16, QSize(1162, 832)},
        {36, 24, 48, QSize(3486, 2496)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.points);
        const platform::DialogBaseUnits units = platform::BaseUnitsFor(platform::DialogFont(c.points));
        EXPECT_EQ(units.width, c.width);
        EXPECT_EQ(units.height, c.height);
        EXPECT_EQ(platform::DuToPixels(units, 0, 0, 581, 416).size(), c.trainer);
    }
    QFont pixels = platform::DialogFont(9);
    // A size set in pixels must work as well as one in points: half of 23 is 11.5, so the width is
    // 12.
    pixels.setPixelSize(23);
    EXPECT_EQ(platform::BaseUnitsFor(pixels).width, 12);
    EXPECT_EQ(platform::BaseUnitsFor(pixels).height, 23);
}

TEST_F(QtFixture, FontShrinksOnlyWhenTheDialogIsWiderThanTheScreen) {
    struct Case {
        int availableWidth;
        int em;  // of the font used for a 214-unit dialog designed at 36 points (48 px)
    };
    // At 48 pixels the base width is 24 and the dialog takes 214·24/4 = 1284 pixels, which just
    // fits 1284 but not 1283. An em of 47 still has a base width of 24, so the next that fits is
    // 46, with 1231 pixels. For 800 pixels, 29 would need 803, and 28 needs 749.
    const Case cases[] = {{1920, 48}, {1366, 48}, {1284, 48}, {1283, 46}, {1280, 46}, {800, 28}};
    const QFont designed = platform::DialogFont(36);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.availableWidth);
        const QFont fitted = platform::FontFittingWidth(designed, 214, c.availableWidth);
        EXPECT_EQ(QFontInfo(fitted).pixelSize(), c.em);
        // A font that fits must come back still sized in points; a QFont sized in pixels would
        // report -1 here.
        if (c.em == 48) {
            EXPECT_EQ(fitted.pointSize(), 36);
        }
        EXPECT_LE(platform::DuToPixelsX(platform::BaseUnitsFor(fitted), 214), c.availableWidth);
        EXPECT_EQ(fitted.family(), designed.family());
    }
}

// The rows of a grab that hold ink (anything darker than the background).
std::pair<int, int> InkRows(const QImage& image) {
    // Both stay -1 when no row holds ink, which the caller has to check before it compares rows.
    int first = -1, last = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Only pixels darker than middle grey count, so the faint edges of smoothed glyphs are
            // not taken for ink.
            if (qGray(image.pixel(x, y)) < 128) {
                if (first < 0) first = y;
                last = y;
                // One dark pixel is enough for the row. The scan goes on with the next row, so
                // that last ends at the lowest row with ink.
                break;
            }
        }
    }
    return {first, last};
}

TEST_F(QtFixture, OneEmTallLabelsKeepTheirInkInside) {
    struct Case {
        int points;
        const char* text;
    };
    const Case cases[] = {
        {9, "Lirvane 1.0 版"},
        {9, "Tonvale 1.0 版"},
        {9, "唱准每一个音：边听边唱 一步一步升高"},
        {9, "输入波形 试听四种声音"},
        {36, "共2个数据"},
        {36, "共1000个数据"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QLabel label(QString::fromUtf8(c.text));
        label.setFont(platform::DialogFont(c.points));
        label.setAlignment(Qt::AlignLeft | Qt::AlignTop);
        const int em = QFontInfo(label.font()).pixelSize();
        // The label is exactly one em tall, the height at which a line of text that needs more
        // room would lose ink at the top or bottom.
        label.setGeometry(0, 0, 40 * em, em);
        platform::FitLabelInkToEmBox(&label);
        // Drawn one em lower in a label three ems tall, the ink must lie in the
        // middle em: whatever lies outside it would be cut off in the real label.
        const QMargins margins = label.contentsMargins();
        // Only the top margin grows, by one em, so the text keeps the place the fitting gave it
        // and is merely moved down.
        label.setContentsMargins(margins.left(), margins.top() + em, margins.right(),
                                 margins.bottom());
        label.resize(40 * em, 3 * em);
        const auto [first, last] = InkRows(label.grab().toImage());
        ASSERT_GE(first, 0) << "no ink at all";
        EXPECT_GE(first, em);
        // The last row is itself an ink row, hence the strict comparison: with an em of 12, ink
        // may lie in rows 12 to 23.
        EXPECT_LT(last, 2 * em);
    }
}

TEST_F(QtFixture, LabelsTallerThanTheLineAreLeftAsTheyAre) {
    QLabel label(QStringLiteral("共2个数据"));
    label.setFont(platform::DialogFont(9));
    // Three lines of height leave ample room for the ink, so the fitting has nothing to correct
    // and the margins must remain zero.
    label.setGeometry(0, 0, 300, 3 * QFontMetrics(label.font()).height());
    platform::FitLabelInkToEmBox(&label);
    EXPECT_EQ(label.contentsMargins(), QMargins());
}

TEST_F(QtFixture, QtOwnTextsAreChineseWhenTheTranslationLoads) {
    struct Case {
        QString folder;
        bool loads;
        QString cancel;  // a standard button's text afterwards
    };
    // The missing folder first: a failed load must leave Qt's English texts.
    const Case cases[] = {
        {QStringLiteral("/nonexistent/translations"), false, QStringLiteral("&Cancel")},
        {platform::QtTranslationsFolder(), true, QStringLiteral("取消")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        EXPECT_EQ(platform::InstallQtChineseTranslations(c.folder), c.loads);
        // Built anew for each case, because a standard button gets its text when it is created and
        // one made earlier could still show the old language.
        QDialogButtonBox buttons(QDialogButtonBox::Cancel);
        // The ampersand only marks the shortcut letter, and it is removed on both sides so that
        // just the words are compared.
        EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text().remove(QLatin1Char('&')),
                  QString(c.cancel).remove(QLatin1Char('&')));
    }
    // The file dialog built after that speaks Chinese too.
    QFileDialog dialog;
    // A native dialog would have no Qt child widgets, and the label and the model looked up below
    // could not be found.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    auto* lookIn = dialog.findChild<QLabel*>(QStringLiteral("lookInLabel"));
    ASSERT_NE(lookIn, nullptr);
    EXPECT_FALSE(lookIn->text().contains(QStringLiteral("Look in"))) << lookIn->text().toStdString();
    // One character in the range U+4E00 to U+9FFF is enough, so the test does not depend on the
    // exact wording of the translation.
    EXPECT_TRUE(lookIn->text().contains(QRegularExpression(QStringLiteral("[\\x{4e00}-\\x{9fff}]"))))
        << lookIn->text().toStdString();
    // Its columns and what they show: names, sizes and file types in Chinese too.
    auto* model = dialog.findChild<QFileSystemModel*>();
    ASSERT_NE(model, nullptr);
    const QStringList headers{QStringLiteral("名称"), QStringLiteral("体积"), QStringLiteral("类型"),
                              QStringLiteral("修改日期")};
    for (int column = 0; column < 4; ++column) {
        EXPECT_EQ(model->headerData(column, Qt::Horizontal).toString(), headers[column]) << column;
    }
    EXPECT_EQ(QLocale().formattedDataSize(217), QStringLiteral("217 字节"));
    // The type is judged by the file name alone, so score.txt need not exist.
    EXPECT_EQ(QMimeDatabase().mimeTypeForFile(QStringLiteral("score.txt"),
                                              QMimeDatabase::MatchExtension)
                  .comment(),
              QStringLiteral("纯文本文档"));
}

TEST(PreferChineseSystemLocale, SetsMessagesAndTimeUnlessALocaleIsForced) {
    // The variables as the test found them, put back at the end.
    struct Saved {
        const char* name;
        // Empty optional means the variable was not set, which is different from set to an empty
        // string. The text is copied because a later setenv may invalidate the pointer that getenv
        // returned.
        std::optional<std::string> value;
    };
    std::vector<Saved> saved;
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LC_MESSAGES", "LC_TIME"}) {
        const char* v = std::getenv(name);
        saved.push_back({name, v ? std::optional<std::string>{v} : std::nullopt});
    }
    const auto get = [](const char* name) {
        const char* v = std::getenv(name);
        return v ? std::string{v} : std::string{"(unset)"};
    };

    // LC_ALL overrides the other locale variables, so it has to be gone for the first half, where
    // the preference is expected to take effect.
    unsetenv("LC_ALL");
    setenv("LC_CTYPE", "en_US.UTF-8", 1);
    platform::PreferChineseSystemLocale();
    EXPECT_EQ(get("LC_MESSAGES"), "zh_CN.UTF-8");
    EXPECT_EQ(get("LC_TIME"), "zh_CN.UTF-8");
    EXPECT_EQ(get("LC_CTYPE"), "en_US.UTF-8") << "typing and numbers stay as the user has them";

    // With a locale forced through LC_ALL the call must change nothing: the two variables are
    // removed first and must still be unset afterwards.
    setenv("LC_ALL", "C", 1);
    unsetenv("LC_MESSAGES");
    unsetenv("LC_TIME");
    platform::PreferChineseSystemLocale();
    EXPECT_EQ(get("LC_MESSAGES"), "(unset)");
    EXPECT_EQ(get("LC_TIME"), "(unset)");

    // The checks above are all EXPECTs, which do not leave the test on failure, so this loop is
    // reached and later tests find the environment as it was.
    for (const Saved& s : saved) {
        if (s.value) {
            setenv(s.name, s.value->c_str(), 1);
        } else {
            unsetenv(s.name);
        }
    }
}

TEST_F(QtFixture, FileDialogColumnsFitWhatTheyShow) {
    platform::InstallQtChineseTranslations();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile file(folder.filePath(QStringLiteral("a-score-with-a-long-name.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(217, '1'));
    file.close();

    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setViewMode(QFileDialog::Detail);
    // Called before the folder is set and the dialog shown, so the columns must also fit rows that
    // arrive later.
    platform::FitDetailColumns(dialog);
    auto* model = dialog.findChild<QFileSystemModel*>();
    auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_NE(model, nullptr);
    ASSERT_NE(tree, nullptr);
    bool loaded = false;
    // Connected before setDirectory: the model reads folders in the background and reports through
    // the event loop, and the signal must not be missed.
    QObject::connect(model, &QFileSystemModel::directoryLoaded, &dialog, [&] { loaded = true; });
    dialog.setDirectory(folder.path());
    dialog.show();
    QElapsedTimer waited;
    waited.start();
    while (!loaded && waited.elapsed() < 5000) QApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(loaded);
    // Handles what is still queued after the signal, so that the widths are read once the dialog
    // has settled.
    QApplication::processEvents();
    EXPECT_GE(dialog.width(), 760);
    for (int column = 0; column < tree->header()->count(); ++column) {
        if (tree->isColumnHidden(column)) continue;
        const QAbstractItemView* view = tree;  // QTreeView hides the size hint
        EXPECT_GE(tree->columnWidth(column), view->sizeHintForColumn(column)) << column;
    }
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
    // Two ticks, not one, show that the timer repeats by itself after a single Set.
    ASSERT_GE(ticks.size(), 2u);
    EXPECT_EQ(ticks[0], 7u);
    EXPECT_TRUE(timers.Kill(7));
    EXPECT_FALSE(timers.IsSet(7));
    // Forgets the ticks counted so far, so that any entry after the next round of events could
    // only come from the killed timer.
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
    // One call adds two actions, a separator and then the entry. The window offers them as its
    // context menu through the policy checked below.
    ASSERT_EQ(window.actions().size(), 2);
    EXPECT_TRUE(window.actions()[0]->isSeparator());
    EXPECT_EQ(entry->text(), QStringLiteral("关于 X(&A)..."));
    EXPECT_EQ(window.contextMenuPolicy(), Qt::ActionsContextMenu);
    entry->trigger();
    // The callback is handed the command id given at creation, and kAboutCommandId is 16. Since
    // called starts at 0, this also proves that the callback ran.
    EXPECT_EQ(called, 16);
}

TEST_F(QtFixture, AboutBoxHasLinesAndDefaultOkButton) {
    // All measures are in dialog units. The first is the width of the box, which is compared below
    // after conversion with the base units of the box's own font.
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
    // The box is never shown or run; the click alone must close it with Accepted.
    box.okButton()->click();
    EXPECT_EQ(box.result(), QDialog::Accepted);
}

TEST_F(QtFixture, PngIconIsTheIconQIconReadsFromTheSameFiles) {
    // Each size its own picture (a colour and a corner mark), so that a size taken
    // from the wrong file or scaled from another one shows.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString pattern = folder.filePath(QStringLiteral("icon-%1.png"));
    const int sizes[] = {16, 32, 48};
    for (int size : sizes) {
        QImage image(size, size, QImage::Format_ARGB32);
        // Hue and opacity both depend on the size: 16 gives hue 80 and alpha 239, 48 gives hue 240
        // and alpha 207. Partly transparent pixels are thus compared too.
        image.fill(QColor::fromHsv(size * 5, 200, 220, 255 - size));
        QPainter painter(&image);
        painter.fillRect(0, 0, size / 4, size / 4, Qt::black);
        painter.end();
        ASSERT_TRUE(image.save(pattern.arg(size), "PNG"));
    }
    // A file that is not there is left out by both.
    const QIcon ours = platform::PngIcon(pattern, {16, 32, 48, 64});
    QIcon qts;
    for (int size : {16, 32, 48, 64}) qts.addFile(pattern.arg(size), QSize(size, size));

    EXPECT_EQ(ours.availableSizes(), qts.availableSizes());
    EXPECT_EQ(ours.availableSizes(), (QList<QSize>{{16, 16}, {32, 32}, {48, 48}}));
    // The sizes of the files and sizes between and beyond them, which are scaled.
    for (int size : {16, 32, 48, 24, 40, 64, 256}) {
        SCOPED_TRACE(size);
        // Both sides are brought to the same format first, since QImage treats pictures of
        // different formats as unequal.
        const QImage a = ours.pixmap(QSize(size, size)).toImage().convertToFormat(QImage::Format_ARGB32);
        const QImage b = qts.pixmap(QSize(size, size)).toImage().convertToFormat(QImage::Format_ARGB32);
        EXPECT_FALSE(a.isNull());
        // Compared with each other and not with the requested size, because QIcon may return a
        // pixmap smaller than the one asked for.
        EXPECT_EQ(a.size(), b.size());
        EXPECT_TRUE(a == b);
    }
    EXPECT_TRUE(platform::PngIcon(folder.filePath(QStringLiteral("none-%1.png")), {16}).isNull());
}

// The icons decoded ahead (libpng on a worker) are the pixels Qt's own reader gives: for every
// icon the programs ship, for generated pictures with partly transparent pixels, and taken by
// PngIcon in place of its own decoding.
TEST_F(QtFixture, IconDecodedAheadIsTheIconQtDecodes) {
    const QString shipped[] = {QStringLiteral(KIT_SOURCE_DIR "/trainer/app/icons/lirvane-%1.png"),
                               QStringLiteral(KIT_SOURCE_DIR "/tonelab/icons/tonvale-%1.png")};
    for (const QString& pattern : shipped) {
        for (int size : {16, 24, 32, 48, 64, 128, 256}) {
            SCOPED_TRACE(pattern.arg(size).toStdString());
            QFile file(pattern.arg(size));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QImage ahead = platform::DecodePngAhead(file.readAll());
            // Only Qt's picture is converted. The one decoded ahead is compared as it comes, so it
            // has to be in ARGB32 already.
            const QImage qt = QImage(pattern.arg(size)).convertToFormat(QImage::Format_ARGB32);
            ASSERT_FALSE(ahead.isNull());
            EXPECT_EQ(ahead.size(), QSize(size, size));
            EXPECT_TRUE(ahead == qt);
        }
    }
    EXPECT_TRUE(platform::DecodePngAhead(QByteArray("not a picture")).isNull());

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString pattern = folder.filePath(QStringLiteral("ahead-%1.png"));
    for (int size : {16, 32, 48}) {
        QImage image(size, size, QImage::Format_ARGB32);
        // Opacity falls steeply with size, with alpha 191, 127 and 63 for 16, 32 and 48, so a
        // mistake in handling partly transparent colours would show.
        image.fill(QColor::fromHsv(size * 5, 200, 220, 255 - 4 * size));
        QPainter painter(&image);
        painter.fillRect(0, 0, size / 4, size / 4, QColor(0, 0, 0, 0));  // fully transparent
        painter.end();
        ASSERT_TRUE(image.save(pattern.arg(size), "PNG"));
    }
    // Made before any decoding ahead is started for this pattern, so this icon comes from
    // PngIcon's own decoding and can serve as the reference. Size 64 has no file and must be left
    // out both ways.
    const QIcon own = platform::PngIcon(pattern, {16, 32, 48, 64});
    platform::StartDecodingPngIcon(pattern, {16, 32, 48, 64});
    const QIcon ahead = platform::PngIcon(pattern, {16, 32, 48, 64});  // takes the images
    EXPECT_EQ(ahead.availableSizes(), own.availableSizes());
    EXPECT_EQ(ahead.availableSizes(), (QList<QSize>{{16, 16}, {32, 32}, {48, 48}}));
    for (int size : {16, 32, 48, 24, 256}) {
        SCOPED_TRACE(size);
        const QImage a = ahead.pixmap(QSize(size, size)).toImage().convertToFormat(QImage::Format_ARGB32);
        const QImage b = own.pixmap(QSize(size, size)).toImage().convertToFormat(QImage::Format_ARGB32);
        EXPECT_FALSE(a.isNull());
        EXPECT_TRUE(a == b);
    }
}

}  // namespace
