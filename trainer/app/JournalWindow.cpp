// SPDX-License-Identifier: GPL-3.0-or-later
#include "trainer/app/JournalWindow.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "platform/qt/Fonts.h"
#include "trainer/listening/NoteName.h"

namespace lirvane {
namespace {

// Draws the learner's progress and puts journal faults into words. Opening the dialog reads the
// list of scores through a read-only database; choosing a score fills the phrase chooser and the
// table, and choosing a phrase hands its days to the chart and its notes to the strip, which keep
// them and repaint. Each chooser's row is an index into a vector held beside it, so a chooser and
// its vector have to change together. The chooser signals are blocked while items go in, and the
// next step is then called by hand. A read error ends up in the status label.
const QColor kBestColour{0x2e, 0x7d, 0x32};
const QColor kMeanColour{0x15, 0x65, 0xc0};

// Phrases are stored from zero and shown from one: 0 gives "第1句". No value means the whole piece.
QString PhraseName(const std::optional<int>& phrase) {
    return phrase ? QStringLiteral("第%1句").arg(*phrase + 1) : QStringLiteral("全曲");
}

// A mode that matches none of the three names gets the play-all text, so a newly added mode needs
// its own line here.
QString ModeName(const std::string& mode) {
    if (mode == "practice") return QStringLiteral("练音");
    if (mode == "teaching") return QStringLiteral("教歌");
    if (mode == "repeat") return QStringLiteral("反复演奏");
    return QStringLiteral("演奏全部");
}

// Red for a note never sung in tune, through yellow, to green for one always in tune.
QColor ShareColour(double share) {
    // Hue is a fraction of the colour circle: share 0 gives 0 (red), 0.5 gives 1/6 (yellow), 1
    // gives 1/3 (green). Without the division a share of 1 would come round to red again.
    const double s = std::clamp(share, 0.0, 1.0);
    return QColor::fromHsvF(static_cast<float>(s / 3.0), 0.55f, 0.95f);
}

}  // namespace

DailyChart::DailyChart(QWidget* parent) : QWidget(parent) {
    setMinimumSize(420, 170);
    setObjectName(QStringLiteral("dailyChart"));
}

// update() only schedules a repaint, so several calls in a row cost one painting.
void DailyChart::SetDays(std::vector<JournalDay> days) {
    days_ = std::move(days);
    update();
}

// Paints from days_ alone. The grid and the legend come first, so a phrase without days still
// shows them around its message.
void DailyChart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    const QFontMetrics fm(font());
    const int left = fm.horizontalAdvance(QStringLiteral("100")) + 8;
    const int bottom = fm.height() + 6;
    // Two rows of text stay free under the plot, the day labels and below them the legend. With a
    // height of 170 and a font height of 15, the plot is 126 high and ends at 133, the labels run
    // from 135 and the legend from 153.
    const QRect plot(left, 8, width() - left - 10, height() - bottom - 8 - fm.height());
    p.setPen(QColor(0xd0, 0xd0, 0xd0));
    for (int v = 0; v <= 100; v += 25) {
        const int y = plot.bottom() - plot.height() * v / 100;
        p.drawLine(plot.left(), y, plot.right(), y);
        p.setPen(Qt::darkGray);
        p.drawText(QRect(0, y - fm.height() / 2, left - 4, fm.height()), Qt::AlignRight, QString::number(v));
        p.setPen(QColor(0xd0, 0xd0, 0xd0));
    }
    // The legend above the plot's right end.
    const int legendY = height() - fm.height() - 2;
    p.setPen(kBestColour);
    p.drawText(plot.left(), legendY + fm.ascent(), QStringLiteral("■ 每天最高分"));
    p.setPen(kMeanColour);
    p.drawText(plot.left() + fm.horizontalAdvance(QStringLiteral("■ 每天最高分   ")), legendY + fm.ascent(),
               QStringLiteral("■ 每天平均分"));
    if (days_.empty()) {
        p.setPen(Qt::darkGray);
        p.drawText(plot, Qt::AlignCenter, QStringLiteral("这一句还没有评过分的演奏"));
        return;
    }
    const int n = static_cast<int>(days_.size());
    auto x = [&](int i) {
        // Days are spread evenly by position, not by the time between them, 6 pixels in from each
        // end. With the plot at 30 and 372 wide, the middle one of three days is at 30 + 6 + 360 *
        // 1 / 2 = 216. A single day is centred, which also avoids dividing by n - 1 = 0.
        return n == 1 ? plot.center().x() : plot.left() + 6 + (plot.width() - 12) * i / (n - 1);
    };
    auto y = [&](double v) { return plot.bottom() - plot.height() * v / 100.0; };
    p.setRenderHint(QPainter::Antialiasing);
    // The mean is drawn first, so the best score lies on top where both are equal.
    for (const auto& [colour, best] : {std::pair{kMeanColour, false}, std::pair{kBestColour, true}}) {
        QPolygonF line;
        for (int i = 0; i < n; ++i) line << QPointF(x(i), y(best ? days_[i].best : days_[i].mean));
        p.setPen(QPen(colour, 2));
        p.drawPolyline(line);
        p.setBrush(colour);
        // A single day has no line to draw; its dot is all that shows it.
        for (const QPointF& pt : line) p.drawEllipse(pt, 2.5, 2.5);
        p.setBrush(Qt::NoBrush);
    }
    // Day labels (month-day), as many as fit.
    p.setPen(Qt::darkGray);
    const int labelWidth = fm.horizontalAdvance(QStringLiteral("12-31")) + 8;
    // The step between labelled days, rounded up so that labels do not overlap. 30 days with
    // labels 43 wide in a plot of 372 give 1290 / 372 + 1 = 4, and four days take about 49 pixels.
    // The inner max keeps the divisor from being zero.
    const int every = std::max(1, (n * labelWidth) / std::max(1, plot.width()) + 1);
    for (int i = 0; i < n; i += every) {
        // Drops the year and its dash. substr throws for a string shorter than five characters, so
        // each day has to be a full date.
        const QString day = QString::fromStdString(days_[i].day.substr(5));
        // Kept inside the widget at both ends.
        const int left = std::clamp(x(i) - labelWidth / 2, 0, width() - labelWidth);
        p.drawText(QRect(left, plot.bottom() + 2, labelWidth, fm.height()), Qt::AlignHCenter, day);
    }
}

NoteStrip::NoteStrip(QWidget* parent) : QWidget(parent) {
    setMinimumHeight(48);
    setObjectName(QStringLiteral("noteStrip"));
}

void NoteStrip::SetNotes(std::vector<JournalNoteFigure> notes) {
    notes_ = std::move(notes);
    update();
}

// Divides the whole width evenly among the notes, whatever their length in the music.
void NoteStrip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    if (notes_.empty()) return;
    const int n = static_cast<int>(notes_.size());
    // Kept fractional so the cells fill the strip exactly: seven notes in 640 pixels get 91.43
    // each, where whole pixels would leave a gap at the end.
    const double w = static_cast<double>(width()) / n;
    for (int i = 0; i < n; ++i) {
        const JournalNoteFigure& f = notes_[static_cast<size_t>(i)];
        const QRectF cell(i * w + 1, 1, w - 2, height() - 2);
        p.fillRect(cell, ShareColour(f.InTuneShare()));
        p.setPen(QColor(0x80, 0x80, 0x80));
        p.drawRect(cell);
        p.setPen(Qt::black);
        QString text = QString::fromStdString(NoteName(f.key)) + QLatin1Char('\n') +
                       QStringLiteral("%1%").arg(std::lround(100.0 * f.InTuneShare()));
        if (f.medianCents) {
            // Only the plus has to be added, as a negative number brings its own sign. It is
            // chosen before rounding: 0.3 is written "+0" and -0.3 is written "0".
            text += QLatin1Char('\n') + QStringLiteral("%1%2").arg(*f.medianCents >= 0 ? QStringLiteral("+") : QString())
                                            .arg(std::lround(*f.medianCents));
        }
        p.drawText(cell, Qt::AlignCenter, text);
    }
}

// Builds the widgets first and reads the journal last, because a read failure needs the status
// label and ShowScore fills all the others.
JournalWindow::JournalWindow(QWidget* parent, const QString& path) : QDialog(parent) {
    setWindowTitle(QString::fromUtf8(kJournalCaption));
    setFont(platform::DialogFont(9));
    scoreBox_ = new QComboBox(this);
    scoreBox_->setObjectName(QStringLiteral("scoreBox"));
    phraseBox_ = new QComboBox(this);
    phraseBox_->setObjectName(QStringLiteral("phraseBox"));
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("status"));
    status_->setTextFormat(Qt::PlainText);
    status_->setWordWrap(true);
    chart_ = new DailyChart(this);
    strip_ = new NoteStrip(this);
    // Room for the three lines a cell may hold: note name, share and median.
    strip_->setMinimumHeight(QFontMetrics(font()).height() * 3 + 8);
    table_ = new QTableWidget(0, 5, this);
    table_->setObjectName(QStringLiteral("lastPlayings"));
    table_->setHorizontalHeaderLabels({QStringLiteral("时间"), QStringLiteral("方式"),
                                       QStringLiteral("乐句"), QStringLiteral("音高"),
                                       QStringLiteral("得分")});
    table_->verticalHeader()->hide();
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    table_->setMinimumHeight(150);

    auto* choosers = new QHBoxLayout;
    choosers->addWidget(new QLabel(QStringLiteral("乐谱："), this));
    choosers->addWidget(scoreBox_, 1);
    choosers->addWidget(new QLabel(QStringLiteral("乐句："), this));
    choosers->addWidget(phraseBox_);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* close = buttons->addButton(QStringLiteral("关闭"), QDialogButtonBox::AcceptRole);
    close->setObjectName(QStringLiteral("close"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(choosers);
    layout->addWidget(status_);
    layout->addWidget(chart_, 2);
    layout->addWidget(new QLabel(QStringLiteral("每个音唱准（50 音分以内）的比例和偏差的中位数（音分）："), this));
    layout->addWidget(strip_);
    layout->addWidget(new QLabel(QStringLiteral("最近的演奏："), this));
    layout->addWidget(table_, 1);
    layout->addWidget(buttons);
    resize(640, 620);

    // From here on a change of either chooser reaches the Show methods, so the code that fills a
    // chooser blocks its signals.
    connect(scoreBox_, &QComboBox::currentIndexChanged, this, [this](int i) { ShowScore(i); });
    connect(phraseBox_, &QComboBox::currentIndexChanged, this, [this](int i) { ShowPhrase(i); });
    try {
        db_ = std::make_unique<JournalDatabase>(path.toStdString(), JournalDatabase::Access::ReadOnly, 2000);
        scores_ = db_->Scores();
    } catch (const JournalError& e) {
        // If Scores() threw, the database is already held. Dropping it makes ShowScore and
        // ShowPhrase take their empty path through the check of db_.
        db_.reset();
        status_->setText(JournalReadProblemText(path, e));
    }
    if (db_ && scores_.empty()) {
        status_->setText(QStringLiteral("还没有练习记录：打开“听音反馈”练唱，评过分的每一遍都会记在这里。"));
    }
    status_->setVisible(!status_->text().isEmpty());
    // The first item added to an empty combo box becomes current and would call ShowScore at once,
    // before the explicit call below does the same.
    const QSignalBlocker block(scoreBox_);
    for (const JournalScoreSummary& s : scores_) {
        scoreBox_->addItem(QStringLiteral("%1（%2，%3遍）")
                               .arg(QString::fromStdString(s.title),
                                    QString::fromStdString(s.lastPlayed.substr(0, 10)))
                               .arg(s.playings));
    }
    // Comes after the filling, as ShowPhrase asks the score chooser for its current row. With no
    // scores, -1 clears everything.
    ShowScore(scores_.empty() ? -1 : 0);
}

JournalWindow::~JournalWindow() = default;

// Refills the phrase chooser and the table for one score, then shows its first phrase. An index
// outside the list, or no database, leaves all of them empty.
void JournalWindow::ShowScore(int index) {
    // clear() and the first addItem both change the current row; unblocked, they would call
    // ShowPhrase in the middle of the refill.
    const QSignalBlocker block(phraseBox_);
    phraseBox_->clear();
    phrases_.clear();
    table_->setRowCount(0);
    if (!db_ || index < 0 || index >= static_cast<int>(scores_.size())) {
        ShowPhrase(-1);
        return;
    }
    const std::string& sha = scores_[static_cast<size_t>(index)].sha256;
    try {
        phrases_ = db_->Phrases(sha);
        for (const std::optional<int>& phrase : phrases_) phraseBox_->addItem(PhraseName(phrase));
        const std::vector<JournalPlaying> last = db_->LastPlayings(sha, LastPlayingsShown);
        table_->setRowCount(static_cast<int>(last.size()));
        for (int r = 0; r < static_cast<int>(last.size()); ++r) {
            const JournalPlaying& p = last[static_cast<size_t>(r)];
            // The start time is cut after the minutes and its T becomes a space, so "T18:05:30"
            // ends as " 18:05".
            const QString when = QString::fromStdString(p.startedAt.substr(0, 16)).replace(QLatin1Char('T'), QLatin1Char(' '));
            // The level counts from zero: level 1 with a raise of 2 reads "第2遍，升2". The cell stays
            // empty for a playing without a level.
            const QString level = p.level ? QStringLiteral("第%1遍，升%2").arg(*p.level + 1).arg(p.raise) : QString();
            const QString score = p.score ? QString::number(*p.score) : QStringLiteral("未完成");
            int c = 0;
            // The same order as the five column headings set in the constructor. The table takes
            // ownership of each item.
            for (const QString& text : {when, ModeName(p.mode), PhraseName(p.phrase), level, score}) {
                table_->setItem(r, c++, new QTableWidgetItem(text));
            }
        }
    } catch (const JournalError& e) {
        // If only the last playings failed to load, the phrases read before them stay listed and
        // the first is still shown.
        status_->setText(JournalReadProblemText(QString::fromStdString(db_->Path()), e));
        status_->show();
    }
    ShowPhrase(phraseBox_->count() > 0 ? 0 : -1);
}

// Shows one row of phrases_ for the score now chosen. Any index without a phrase behind it empties
// the chart and the strip.
void JournalWindow::ShowPhrase(int index) {
    const int score = scoreBox_->currentIndex();
    if (!db_ || index < 0 || index >= static_cast<int>(phrases_.size()) || score < 0) {
        chart_->SetDays({});
        strip_->SetNotes({});
        return;
    }
    const std::string& sha = scores_[static_cast<size_t>(score)].sha256;
    const std::optional<int> phrase = phrases_[static_cast<size_t>(index)];
    try {
        std::vector<JournalDay> days;
        for (JournalDay& d : db_->Days(sha)) {
            // Days are fetched for the whole score and picked out here. Two empty optionals
            // compare equal, so the whole-piece entry gets exactly the days stored without a
            // phrase.
            if (d.phrase == phrase) days.push_back(std::move(d));
        }
        chart_->SetDays(std::move(days));
        strip_->SetNotes(db_->NoteFigures(sha, phrase));
    } catch (const JournalError& e) {
        status_->setText(JournalReadProblemText(QString::fromStdString(db_->Path()), e));
        status_->show();
    }
}

// Words a fault met while writing. Only the damaged and newer cases name the file the old journal
// was moved to.
QString JournalProblemText(const JournalProblem& problem) {
    const QString file = QString::fromStdString(problem.path);
    const QString reason = QString::fromStdString(problem.reason);
    const QString moved = QString::fromStdString(problem.movedTo);
    switch (problem.fault) {
        case JournalFault::Damaged:
            // The arg overload with several strings replaces all the places in one pass, so a "%2"
            // inside a file name is left as it is. Chained calls would fill it.
            return QStringLiteral("练习记录文件“%1”已损坏（%2），已改名为“%3”保存，从现在起记在新的文件里。")
                .arg(file, reason, moved);
        case JournalFault::Newer:
            return QStringLiteral("练习记录文件“%1”是较新版本的程序写的（%2），已改名为“%3”保存，从现在起记在新的文件里。")
                .arg(file, reason, moved);
        case JournalFault::Locked:
            return QStringLiteral("练习记录文件“%1”正被另一个程序占用，练习记录先留在内存里，稍后再写入。").arg(file);
        case JournalFault::Full:
            return QStringLiteral("磁盘已满，无法写入练习记录文件“%1”，练习记录先留在内存里，腾出空间后再写入。").arg(file);
        // Named one by one instead of a default, so a compiler that checks switches can point out
        // a fault added later. They share the general text below.
        case JournalFault::ReadOnly:
        case JournalFault::Missing:
        case JournalFault::Other:
            break;
    }
    return QStringLiteral("无法写入练习记录文件“%1”（%2），练习记录先留在内存里，能写入时再写入。").arg(file, reason);
}

// Words a fault met while reading. A missing file is no error here: it gets the same invitation to
// practise as an empty journal.
QString JournalReadProblemText(const QString& path, const JournalError& error) {
    switch (error.Fault()) {
        case JournalFault::Missing:
            return QStringLiteral("还没有练习记录：打开“听音反馈”练唱，评过分的每一遍都会记在这里。");
        case JournalFault::Damaged:
            return QStringLiteral("无法读取练习记录文件“%1”：文件已损坏（%2）。").arg(path, QString::fromUtf8(error.what()));
        case JournalFault::Newer:
            return QStringLiteral("无法读取练习记录文件“%1”：是较新版本的程序写的。").arg(path);
        case JournalFault::Locked:
            return QStringLiteral("无法读取练习记录文件“%1”：正被另一个程序占用，请稍后再打开。").arg(path);
        default:
            return QStringLiteral("无法读取练习记录文件“%1”：%2").arg(path, QString::fromUtf8(error.what()));
    }
}

}  // namespace lirvane
