// SPDX-License-Identifier: GPL-3.0-or-later
#include "trainer/app/ListeningView.h"
#include "trainer/app/TransposeBar.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "platform/Clock.h"
#include "trainer/live/ListeningSession.h"

namespace lirvane {
namespace {

constexpr const char* kDefaultMicrophone = "系统默认的麦克风";
// At most 30 frames a second: the eye follows a sung line no better at 60, and each frame
// costs the processor.
constexpr int kFramePeriodMs = 34;

QColor Rgb(uint32_t rgb) { return QColor::fromRgb(rgb); }

QString ScoreText(std::optional<double> score) {
    return score ? QString::number(static_cast<int>(std::lround(*score))) : QStringLiteral("--");
}

// The colour a finished note's bar takes: its band's, lightened.
QColor ResultColour(const NoteResult& r) {
    const Deviation d = ReadDeviation(r.sung ? std::optional<double>{r.cents} : std::nullopt);
    return Rgb(d.colour).lighter(165);
}

}  // namespace

PitchCanvas::PitchCanvas(const ListeningSession& session, QWidget* parent)
    : QWidget(parent), session_{session} {
    setObjectName(QStringLiteral("pitchCanvas"));
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PitchCanvas::SetNumberedNames(bool numbered) {
    if (numbered_ == numbered) return;
    numbered_ = numbered;
    rowsKey_.clear();
    update();
}

void PitchCanvas::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int w = width();
    const int h = height();
    const int plotWidth = static_cast<int>(w * 0.68);
    const QFont base = font();

    const PitchViewModel& model = session_.Model();
    if (!session_.HasPlaying()) {
        p.fillRect(QRect(0, 0, plotWidth, h), Qt::white);
        p.setPen(Rgb(0x8A8A8A));
        p.drawText(QRect(0, 0, plotWidth, h), Qt::AlignCenter | Qt::TextWordWrap,
                   QStringLiteral("演奏时，这里显示要唱的音（横条）和你唱出的音高（曲线）。"));
    } else {
        const std::vector<TargetNote>& targets = model.Targets();
        double now = 0.0;
        if (session_.NowListMs()) {
            now = *session_.NowListMs();
        } else if (!targets.empty()) {
            now = targets.front().startMs;
        }
        ViewFrame frame;
        frame.width = plotWidth;
        frame.height = h;
        frame.labelWidth = std::max(30, QFontMetrics(base).horizontalAdvance(QStringLiteral("C#5")) + 8);
        frame.numbered = numbered_;
        frame.doKey = session_.ShownDoKey();
        const ViewGeometry g = LayOut(model, now, frame);

        // Rows of the natural notes, named at the side: they change only with the range of
        // keys, so they are drawn once into a picture that each frame starts from.
        const QString rowsKey = QStringLiteral("%1x%2|%3-%4|%5|%6")
                                    .arg(plotWidth)
                                    .arg(h)
                                    .arg(g.lowKey)
                                    .arg(g.highKey)
                                    .arg(numbered_)
                                    .arg(frame.doKey);
        if (rowsKey != rowsKey_ || rows_.isNull()) {
            const qreal ratio = devicePixelRatioF();
            rows_ = QPixmap(QSize(plotWidth, h) * ratio);
            rows_.setDevicePixelRatio(ratio);
            rows_.fill(Qt::white);
            QPainter r(&rows_);
            r.setRenderHint(QPainter::Antialiasing);
            r.setFont(base);
            for (const KeyLabel& label : g.labels) {
                r.setPen(QPen(Rgb(0xEEEEEE), 1));
                r.drawLine(QPointF(frame.labelWidth, label.y), QPointF(plotWidth, label.y));
                r.setPen(Rgb(0x555555));
                const QRectF box(0, label.y - 10, frame.labelWidth - 4, 20);
                const QString name = QString::fromStdString(label.name);
                r.drawText(box, Qt::AlignRight | Qt::AlignVCenter, name);
                // Numbered notation's octave dots, one above the degree for each octave up,
                // one below for each octave down.
                if (label.dots != 0) {
                    const QFontMetricsF m(base);
                    const double cx = box.right() - m.horizontalAdvance(name) / 2.0;
                    const double half = m.ascent() * 0.5;
                    r.setPen(Qt::NoPen);
                    r.setBrush(Rgb(0x555555));
                    for (int d = 0; d < std::abs(label.dots); ++d) {
                        const double dy = (half + 2.5 + d * 3.5) * (label.dots > 0 ? -1 : 1);
                        r.drawEllipse(QPointF(cx, label.y + dy), 1.3, 1.3);
                    }
                }
            }
            rowsKey_ = rowsKey;
        }
        p.drawPixmap(0, 0, rows_);
        p.setRenderHint(QPainter::Antialiasing);
        p.setFont(base);
        const std::vector<NoteResult> results = model.Results();
        const std::optional<size_t> current = model.NoteAt(now);
        for (const Bar& bar : g.bars) {
            const QRectF r(QPointF(bar.x0, bar.y0), QPointF(bar.x1, bar.y1));
            QColor fill = Rgb(0xB0C4DE);
            if (bar.reference) {
                fill = Rgb(0xD1C4E9);
            } else if (bar.note < results.size() && session_.ShownListened()) {
                fill = ResultColour(results[bar.note]);
            } else if (current && *current == bar.note) {
                fill = Rgb(0x90A4C8);
            }
            p.setPen(Qt::NoPen);
            p.setBrush(fill);
            p.drawRoundedRect(r, 3, 3);
            if (bar.reference && r.width() > 40) {
                p.setPen(Rgb(0x4A148C));
                p.drawText(r, Qt::AlignCenter, QStringLiteral("参考音"));
            }
        }
        // Where a note was started early or late: a small triangle on its bar, and the words
        // over it while there is room.
        if (session_.ShownListened()) {
            QFont small = base;
            small.setPointSizeF(base.pointSizeF() * 0.8);
            p.setFont(small);
            const QFontMetricsF metrics(small);
            for (const TimingMark& mark : g.marks) {
                const QColor colour = mark.late ? Rgb(0xB26A00) : Rgb(0x1565C0);
                p.setPen(Qt::NoPen);
                p.setBrush(colour);
                const QPointF tip(mark.x, mark.y + 5);
                p.drawPolygon(QPolygonF({tip, QPointF(mark.x - 4, mark.y - 2),
                                         QPointF(mark.x + 4, mark.y - 2)}));
                const QString words = QString::fromStdString(mark.text);
                if (mark.y - metrics.height() - 2 >= 0) {
                    p.setPen(colour);
                    p.drawText(QPointF(mark.x + 5, mark.y - 3), words);
                }
            }
            p.setFont(base);
        }
        p.setPen(QPen(Rgb(0x9E9E9E), 1, Qt::DashLine));
        p.drawLine(QPointF(g.nowX, 0), QPointF(g.nowX, h));
        p.setPen(QPen(Rgb(0x1A237E), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        for (const auto& piece : g.lines) {
            if (piece.size() == 1) {
                p.drawPoint(QPointF(piece[0].first, piece[0].second));
                continue;
            }
            QPainterPath path(QPointF(piece[0].first, piece[0].second));
            for (size_t i = 1; i < piece.size(); ++i) {
                path.lineTo(QPointF(piece[i].first, piece[i].second));
            }
            p.drawPath(path);
        }
    }

    // The panel at the right changes a few times a second at most: drawn once per change.
    const int x0 = plotWidth + 10;
    const QString key = PanelKey(w, h);
    if (key != panelKey_ || panel_.isNull()) {
        const qreal ratio = devicePixelRatioF();
        panel_ = QPixmap(QSize(std::max(1, w - plotWidth), h) * ratio);
        panel_.setDevicePixelRatio(ratio);
        panel_.fill(Qt::white);
        QPainter q(&panel_);
        q.setRenderHint(QPainter::Antialiasing);
        q.translate(-plotWidth, 0);
        q.setFont(base);
        DrawPanel(q, x0, w, h);
        panelKey_ = key;
    }
    p.drawPixmap(plotWidth, 0, panel_);
}

QString PitchCanvas::PanelKey(int w, int h) const {
    QString key = QStringLiteral("%1x%2|%3|").arg(w).arg(h).arg(session_.HasPlaying());
    if (session_.HasPlaying() && session_.ReadingListMs() && session_.ShownListened()) {
        const Deviation d = session_.Model().CurrentDeviation(*session_.ReadingListMs());
        key += QString::fromStdString(d.text) + QString::number(d.colour);
    }
    key += QLatin1Char('|') + ScoreText(session_.LastScore());
    const PlayMode mode = session_.HasPlaying() ? session_.ShownMode() : session_.LastScoredMode();
    key += QStringLiteral("|%1|%2|").arg(static_cast<int>(mode)).arg(session_.ShownPlaying());
    for (int k = 0; k < PlayingScores::PracticePlayings / 2; ++k) {
        key += ScoreText(session_.PracticeScores().Level(k)) + QLatin1Char(',');
    }
    key += ScoreText(session_.TeachScore(0)) + QLatin1Char(',') + ScoreText(session_.TeachScore(1));
    return key;
}

void PitchCanvas::DrawPanel(QPainter& p, int x0, int w, int h) const {
    const QFont base = font();
    const PitchViewModel& model = session_.Model();
    const int plotWidth = x0 - 10;
    const int panelWidth = w - x0 - 6;
    p.setPen(QPen(Rgb(0xDDDDDD), 1));
    p.drawLine(plotWidth + 4, 4, plotWidth + 4, h - 4);
    QFont caption = base;
    QFont large = base;
    large.setPointSizeF(base.pointSizeF() * 2.2);
    QFont huge = base;
    huge.setPointSizeF(base.pointSizeF() * 3.6);
    huge.setBold(true);
    int y = 4;
    const int captionHeight = QFontMetrics(caption).height();
    p.setFont(caption);
    p.setPen(Rgb(0x555555));
    p.drawText(QRect(x0, y, panelWidth, captionHeight), Qt::AlignLeft, QStringLiteral("当前的音"));
    y += captionHeight;
    const int largeHeight = QFontMetrics(large).height();
    // Without a microphone there is no current note to tell: not "未唱".
    if (session_.HasPlaying() && session_.ReadingListMs() && session_.ShownListened()) {
        const Deviation d = model.CurrentDeviation(*session_.ReadingListMs());
        p.setFont(large);
        p.setPen(Rgb(d.colour));
        p.drawText(QRect(x0, y, panelWidth, largeHeight), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::fromStdString(d.text));
    }
    y += largeHeight + 4;
    p.setFont(caption);
    p.setPen(Rgb(0x555555));
    p.drawText(QRect(x0, y, panelWidth, captionHeight), Qt::AlignLeft,
               QStringLiteral("上一遍的得分"));
    y += captionHeight;
    const int hugeHeight = QFontMetrics(huge).height();
    p.setFont(huge);
    const std::optional<double> score = session_.LastScore();
    p.setPen(score ? Rgb(ReadDeviation(*score >= 80 ? 0.0 : (*score >= 50 ? 40.0 : 100.0)).colour)
                   : Rgb(0x8A8A8A));
    p.drawText(QRect(x0, y, panelWidth, hugeHeight), Qt::AlignLeft | Qt::AlignVCenter,
               ScoreText(score));
    y += hugeHeight + 4;

    const PlayMode mode = session_.HasPlaying() ? session_.ShownMode() : session_.LastScoredMode();
    p.setFont(caption);
    if (mode == PlayMode::Practice) {
        p.setPen(Rgb(0x555555));
        p.drawText(QRect(x0, y, panelWidth, captionHeight), Qt::AlignLeft,
                   QStringLiteral("练音：每个音高的得分"));
        y += captionHeight + 2;
        const int chartBottom = h - captionHeight - 4;
        const int chartHeight = std::max(10, chartBottom - y);
        const PlayingScores& scores = session_.PracticeScores();
        const double column = static_cast<double>(panelWidth) / (PlayingScores::PracticePlayings / 2);
        const int level = session_.ShownPlaying() / 2;
        p.setPen(QPen(Rgb(0xDDDDDD), 1));
        p.drawLine(x0, chartBottom, x0 + panelWidth, chartBottom);
        for (int k = 0; k < PlayingScores::PracticePlayings / 2; ++k) {
            const double cx = x0 + k * column;
            if (const std::optional<double> s = scores.Level(k)) {
                const double barHeight = std::max(3.0, chartHeight * *s / 100.0);
                p.setPen(Qt::NoPen);
                p.setBrush(Rgb(ReadDeviation(*s >= 80 ? 0.0 : (*s >= 50 ? 40.0 : 100.0)).colour));
                p.drawRect(QRectF(cx + column * 0.15, chartBottom - barHeight, column * 0.7, barHeight));
            }
            p.setPen(k == level ? Rgb(0x1A237E) : Rgb(0x777777));
            p.drawText(QRectF(cx, chartBottom + 2, column, captionHeight), Qt::AlignHCenter,
                       QString::number(k + 1));
        }
    } else if (mode == PlayMode::Teach) {
        p.setPen(Rgb(0x555555));
        p.drawText(QRect(x0, y, panelWidth, captionHeight), Qt::AlignLeft,
                   QStringLiteral("教歌：这一句两遍的得分"));
        y += captionHeight + 2;
        p.setFont(large);
        const int lh = QFontMetrics(large).height();
        for (int i = 0; i < 2; ++i) {
            p.setPen(Rgb(0x333333));
            p.drawText(QRect(x0, y + i * lh, panelWidth, lh), Qt::AlignLeft | Qt::AlignVCenter,
                       QStringLiteral("第%1遍  %2").arg(i + 1).arg(ScoreText(session_.TeachScore(i))));
        }
    }
}

ListeningView::ListeningView(ListeningSession& session, QStringList microphones,
                             int defaultDelayMs, QWidget* parent)
    : QWidget(parent), session_{session}, settings_{LoadListeningSettings(defaultDelayMs)} {
    setObjectName(QStringLiteral("listeningView"));
    microphoneBox_ = new QComboBox(this);
    microphoneBox_->setObjectName(QStringLiteral("viewMicrophoneBox"));
    microphoneBox_->addItem(QString::fromUtf8(kDefaultMicrophone), QString());
    for (const QString& name : microphones) microphoneBox_->addItem(name, name);
    SelectMicrophone(QString::fromStdString(settings_.microphone));
    microphoneBox_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    microphoneBox_->setMinimumContentsLength(12);

    delayBox_ = new QSpinBox(this);
    delayBox_->setObjectName(QStringLiteral("delayBox"));
    delayBox_->setRange(0, ListeningSettings::MaxDelayMs);
    delayBox_->setSingleStep(ListeningSettings::DelayStepMs);
    delayBox_->setSuffix(QStringLiteral(" 毫秒"));
    delayBox_->setValue(settings_.delayMs);
    session_.SetDelayMs(settings_.delayMs);

    toleranceBox_ = new QSpinBox(this);
    toleranceBox_->setObjectName(QStringLiteral("timingToleranceBox"));
    toleranceBox_->setRange(0, ListeningSettings::MaxTimingToleranceMs);
    toleranceBox_->setSingleStep(ListeningSettings::DelayStepMs);
    toleranceBox_->setPrefix(QStringLiteral("±"));
    toleranceBox_->setSuffix(QStringLiteral(" 毫秒"));
    toleranceBox_->setToolTip(
        QStringLiteral("唱早或唱晚不超过这么多时，这个音从你开始唱的地方算起"));
    toleranceBox_->setValue(settings_.timingToleranceMs);
    session_.SetTimingToleranceMs(settings_.timingToleranceMs);

    calibrate_ = new QPushButton(QString::fromUtf8(kCalibrateText), this);
    calibrate_->setObjectName(QStringLiteral("calibrateButton"));
    calibrate_->setAutoDefault(false);
    calibrate_->hide();

    noteNamesBox_ = new QComboBox(this);
    noteNamesBox_->setObjectName(QStringLiteral("noteNamesBox"));
    noteNamesBox_->addItem(QStringLiteral("简谱"), true);
    noteNamesBox_->addItem(QStringLiteral("音名"), false);
    noteNamesBox_->setToolTip(QStringLiteral("要唱的音用简谱（按乐谱的调）还是用音名表示"));
    noteNamesBox_->setCurrentIndex(settings_.numberedNames ? 0 : 1);

    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("statusLine"));
    status_->setTextFormat(Qt::PlainText);
    // A long reason (a device's own error text) wraps instead of being cut off.
    status_->setWordWrap(true);
    status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    canvas_ = new PitchCanvas(session_, this);
    transpose_ = new TransposeBar(this);
    canvas_->SetNumberedNames(settings_.numberedNames);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new QLabel(QStringLiteral("麦克风："), this));
    row->addWidget(microphoneBox_);
    row->addSpacing(8);
    row->addWidget(new QLabel(QStringLiteral("延迟："), this));
    row->addWidget(delayBox_);
    row->addWidget(calibrate_);
    row->addSpacing(8);
    row->addWidget(new QLabel(QStringLiteral("节奏宽容度："), this));
    row->addWidget(toleranceBox_);
    row->addSpacing(8);
    row->addWidget(noteNamesBox_);
    row->addSpacing(8);
    row->addWidget(status_, 1);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addLayout(row);
    column->addWidget(transpose_);
    column->addWidget(canvas_, 1);

    frameTimer_ = new QTimer(this);
    frameTimer_->setInterval(kFramePeriodMs);
    connect(frameTimer_, &QTimer::timeout, this, [this] { Tick(); });

    connect(microphoneBox_, &QComboBox::activated, this, [this](int index) {
        if (index < 0) return;
        settings_.microphone = microphoneBox_->itemData(index).toString().toStdString();
        SaveListeningMicrophone(settings_.microphone);
        OpenMicrophone();
    });
    connect(delayBox_, &QSpinBox::valueChanged, this, [this](int value) {
        const int rounded = RoundDelay(value);
        if (rounded != value) {
            delayBox_->setValue(rounded);
            return;
        }
        settings_.delayMs = rounded;
        session_.SetDelayMs(rounded);
        SaveListeningDelay(rounded);
    });
    connect(toleranceBox_, &QSpinBox::valueChanged, this, [this](int value) {
        const int rounded = RoundTimingTolerance(value);
        if (rounded != value) {
            toleranceBox_->setValue(rounded);
            return;
        }
        settings_.timingToleranceMs = rounded;
        session_.SetTimingToleranceMs(rounded);
        SaveListeningTimingTolerance(rounded);
    });
    connect(noteNamesBox_, &QComboBox::activated, this, [this](int index) {
        if (index < 0) return;
        settings_.numberedNames = noteNamesBox_->itemData(index).toBool();
        SaveListeningNumberedNames(settings_.numberedNames);
        canvas_->SetNumberedNames(settings_.numberedNames);
    });
    connect(calibrate_, &QPushButton::clicked, this, [this] {
        if (calibrationRunner_) calibrationRunner_();
    });
    ShowStatus();
}

ListeningView::~ListeningView() { Stop(); }

void ListeningView::Start() {
    OpenMicrophone();
    frameTimer_->start();
}

void ListeningView::Stop() {
    frameTimer_->stop();
    session_.StopMicrophone();
}

void ListeningView::SelectMicrophone(const QString& saved) {
    int index = microphoneBox_->findData(saved);
    if (index < 0) {  // not plugged in now: the choice stays
        microphoneBox_->addItem(saved + QStringLiteral("（未连接）"), saved);
        index = microphoneBox_->count() - 1;
    }
    microphoneBox_->setCurrentIndex(index);
}

void ListeningView::FollowSavedMicrophone() {
    const std::string saved = LoadListeningSettings(settings_.delayMs).microphone;
    if (saved == settings_.microphone) return;
    settings_.microphone = saved;
    SelectMicrophone(QString::fromStdString(saved));
    OpenMicrophone();
}

void ListeningView::OpenMicrophone() {
    session_.StartMicrophone(settings_.microphone);
    ShowStatus();
}

void ListeningView::ShowStatus() {
    QString text;
    if (!session_.MicrophoneOpen() && !session_.MicrophoneError().empty()) {
        // The reason's own line breaks go: the line wraps where the view's width ends.
        text = QString::fromUtf8(kNoMicrophone) +
               QString::fromStdString(session_.MicrophoneError()).simplified();
        status_->setStyleSheet(QStringLiteral("color: #C62828;"));
    } else {
        text = advice_;
        status_->setStyleSheet(QString());
    }
    status_->setText(text);
    status_->setToolTip(text);
}

void ListeningView::SetCalibrationRunner(std::function<void()> run) {
    calibrationRunner_ = std::move(run);
    calibrate_->setVisible(calibrationRunner_ != nullptr);
}

void ListeningView::SetAdvice(const QString& advice) {
    advice_ = advice;
    ShowStatus();
}

void ListeningView::Tick() {
    if (session_.TakeFlatMicrophoneNotice()) SetAdvice(QString::fromUtf8(kFlatMicrophone));
    // Nothing new, nothing moving (stopped, or between playings): no frame to draw.
    if (session_.Update(platform::ClockMs()) || session_.HasPlaying() != drewPlaying_) {
        drewPlaying_ = session_.HasPlaying();
        canvas_->update();
    }
}

void ListeningView::DrawNow() {
    session_.Update(platform::ClockMs());
    canvas_->repaint();
}

}  // namespace lirvane
