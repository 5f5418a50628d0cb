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
#include <QRegion>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <tuple>

#include "platform/Clock.h"
#include "trainer/live/ListeningSession.h"

namespace lirvane {
namespace {

constexpr const char* kDefaultMicrophone = "系统默认的麦克风";
// At most 30 frames a second: the eye follows a sung line no better at 60, and each frame
// costs the processor.
constexpr int kFramePeriodMs = 34;
// While the microphone delivers, its frames set the pace: each frame is drawn as soon as it is
// tracked, so the voice waits for no timer (with blocks of 512 samples, every third block:
// 28.7 frames a second). The timer draws only when no frames have come for a while.
constexpr auto kShortestFrame = std::chrono::microseconds(33400);
constexpr auto kFramesFlowing = std::chrono::milliseconds(60);
constexpr auto kLongestFrame = std::chrono::milliseconds(50);

// fromRgb ignores the top byte and gives an opaque colour, so plain 0xRRGGBB literals work without
// an alpha part.
QColor Rgb(uint32_t rgb) { return QColor::fromRgb(rgb); }

// Rounds to the nearest whole number, so 79.5 reads "80"; a missing score reads "--", which keeps
// it apart from a real score of 0.
QString ScoreText(std::optional<double> score) {
    return score ? QString::number(static_cast<int>(std::lround(*score))) : QStringLiteral("--");
}

// The colour a finished note's bar takes: its band's, lightened.
QColor ResultColour(const NoteResult& r) {
    // cents counts only when the note was sung. An unsung note is passed as no value, so it gets
    // the colour for silence and not that of whatever number cents holds.
    const Deviation d = ReadDeviation(r.sung ? std::optional<double>{r.cents} : std::nullopt);
    return Rgb(d.colour).lighter(165);
}

}  // namespace

// The scrolling layer: the grid, the bars, their timing marks and the sung line, laid out on
// the list's timeline in device pixels (u = list ms / ms per device pixel). The view starts at a
// whole device pixel of that timeline, so that a strip drawn once can be copied into place
// frame after frame. The sung line is kept in chunks: one is drawn on the strip when it is
// complete and behind the now line, in order; the newest are drawn over the strip each frame.
struct PitchCanvas::Scroller {
    // How one bar looks: what changes it (a judgement, its turn) redraws it on the strip.
    struct Look {
        QRgb fill = 0;
        QString mark;  // TimingWords; empty: none
        bool late = false;
        double markMs = 0.0;
        bool operator==(const Look&) const = default;
    };
    struct Point {
        double ms;
        double y;
    };
    struct Chunk {
        size_t first, last;  // into points; a chunk begins at its predecessor's last point
                             // when the line runs on through both
        bool closed = false;
        double top, bottom;
    };
    struct Frame {
        int plotWidth = 0, height = 0, labelWidth = 0;
        int low = 0, high = 0;
        double rowHeight = 1.0;
        double ratio = 1.0;
        double msPerDevicePixel = 1.0;
        bool numbered = false;
        int doKey = 60;
        double U(double ms) const { return ms / msPerDevicePixel; }
        double Y(double key) const { return (high - key + 0.5) * rowHeight; }
    };

    static constexpr size_t kChunkSegments = 16;
    static constexpr double kLinePen = 2.5;

    QString layoutKey;
    const PitchViewModel* model = nullptr;
    int32_t playing = -1;
    std::vector<TargetNote> targets;
    std::optional<TargetNote> reference;
    std::optional<LinePoint> firstLinePoint;
    LinePlacer placer;
    size_t placedLine = 0;  // entries of the model's line placed so far
    std::vector<Point> points;  // the heard ones
    std::vector<Chunk> chunks;
    bool chunkOpen = false;
    size_t settled = 0;  // chunks [0, settled) belong to the layer behind the now line
    double lastNow = -std::numeric_limits<double>::infinity();
    std::vector<Look> wanted;  // per target, the reference tone's last

    // An image, not a pixmap: text is blended on it as on the opaque surfaces it is copied to.
    QImage strip;
    bool stripValid = false;
    int64_t origin = 0;  // u of the strip's left edge
    int stripWidth = 0;  // device pixels
    std::vector<Look> drawn;  // as on the strip
    size_t onStrip = 0;       // chunks [0, onStrip) are drawn on it

    // Keeps the strip over the view from `startU` on, each bar as wanted, the settled line on it.
    void UpdateStrip(const Frame& f, const QFont& font, int64_t startU, double visibleWidth);
    // The grid, the bars as `looks` has them, their marks and the line's first `chunkCount`
    // chunks, as far as they reach into `area`; `base` is the u at the painter's x = 0.
    void PaintLayer(QPainter& p, const Frame& f, const QFont& font, double base,
                    const QRectF& area, const std::vector<Look>& looks, size_t chunkCount) const;
    // Chunks [from, to) of the sung line, as far as they have been sung by `nowMs`.
    void PaintLine(QPainter& p, const Frame& f, double base, size_t from, size_t to,
                   double nowMs) const;
    // The columns (u) that bar `i` and its mark cover when it looks like `look`.
    std::pair<double, double> Columns(const Frame& f, const QFont& font, size_t i,
                                      const Look& look) const;
    // Words on the layer are drawn once into a picture of their own and copied to a whole device
    // pixel: text drawn straight at a fractional place is not placed alike on the strip and
    // on the canvas (its glyphs' positions round differently left of the surface's origin).
    void DrawWords(QPainter& p, const Frame& f, QPointF baseline, const QString& words,
                   const QColor& colour, const QFont& font) const;
    mutable std::map<QString, QImage> words;

    const TargetNote* BarNote(size_t i) const {
        if (i < targets.size()) return &targets[i];
        return reference ? &*reference : nullptr;
    }

    void Reset() {
        placer = LinePlacer{};
        placedLine = 0;
        points.clear();
        chunks.clear();
        chunkOpen = false;
        settled = 0;
        lastNow = -std::numeric_limits<double>::infinity();
        stripValid = false;
        drawn.clear();
        onStrip = 0;
    }

    void Place(const PitchViewModel& m, const Frame& f) {
        const std::vector<LinePoint>& line = m.Line();
        for (; placedLine < line.size(); ++placedLine) {
            const LinePlacer::Placed placed = placer.Place(m, line[placedLine]);
            if (std::isnan(placed.key)) {
                if (chunkOpen) chunks.back().closed = true;
                chunkOpen = false;
                continue;
            }
            if (placed.breaks && chunkOpen) {
                chunks.back().closed = true;
                chunkOpen = false;
            }
            const double y = std::clamp(f.Y(placed.key), 0.0, static_cast<double>(f.height));
            points.push_back({placed.listMs, y});
            const size_t at = points.size() - 1;
            if (!chunkOpen) {
                chunks.push_back({at, at, false, y, y});
                chunkOpen = true;
                continue;
            }
            Chunk* c = &chunks.back();
            if (c->last - c->first == kChunkSegments) {
                c->closed = true;
                chunks.push_back({c->last, at, false, std::min(points[c->last].y, y),
                                  std::max(points[c->last].y, y)});
                continue;
            }
            c->last = at;
            c->top = std::min(c->top, y);
            c->bottom = std::max(c->bottom, y);
        }
    }

    // The chunks that are done with: complete and clear of the now line.
    void Settle(const Frame& f, double nowMs) {
        while (settled < chunks.size() && chunks[settled].closed &&
               f.U(nowMs) - f.U(points[chunks[settled].last].ms) > 4.0 * f.ratio) {
            ++settled;
        }
    }
};

namespace {

constexpr QRgb kBarFill = 0xFFB0C4DE;
constexpr QRgb kCurrentFill = 0xFF90A4C8;
constexpr QRgb kReferenceFill = 0xFFD1C4E9;

}  // namespace

PitchCanvas::PitchCanvas(const ListeningSession& session, QWidget* parent)
    : QWidget(parent), session_{session}, scroller_{std::make_unique<Scroller>()} {
    setObjectName(QStringLiteral("pitchCanvas"));
    setAttribute(Qt::WA_OpaquePaintEvent);
}

PitchCanvas::~PitchCanvas() = default;

void PitchCanvas::SetNumberedNames(bool numbered) {
    if (numbered_ == numbered) return;
    numbered_ = numbered;
    // An emptied key matches none that paintEvent builds, so the next paint draws the row labels
    // anew in the other naming.
    rowsKey_.clear();
    update();
}

void PitchCanvas::SetKeepsDrawnLayer(bool keep) {
    keepLayer_ = keep;
    scroller_->stripValid = false;
    update();
}

void PitchCanvas::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int w = width();
    const int h = height();
    const int plotWidth = static_cast<int>(w * 0.68);
    const QFont base = font();

    if (!session_.HasPlaying()) {
        scroller_->model = nullptr;
        p.fillRect(QRect(0, 0, plotWidth, h), Qt::white);
        p.setPen(Rgb(0x8A8A8A));
        p.drawText(QRect(0, 0, plotWidth, h), Qt::AlignCenter | Qt::TextWordWrap,
                   QStringLiteral("演奏时，这里显示要唱的音（横条）和你唱出的音高（曲线）。"));
    } else {
        PaintPlot(p, plotWidth, h);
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
    // The current note's reading changes from frame to frame while it is sung: its words are
    // copied from a picture of their own. Without a microphone there is no current note to
    // tell: not "未唱".
    if (session_.HasPlaying() && session_.ReadingListMs() && session_.ShownListened()) {
        const Deviation d = session_.Model().CurrentDeviation(*session_.ReadingListMs());
        QFont large = base;
        large.setPointSizeF(base.pointSizeF() * 2.2);
        const QRect line(x0, 4 + QFontMetrics(base).height(), w - x0 - 6,
                         QFontMetrics(large).height());
        Scroller::Frame f;
        f.ratio = devicePixelRatioF();
        p.save();
        p.setClipRect(line);
        scroller_->DrawWords(p, f, QPointF(line.left(), line.top() + QFontMetricsF(large).ascent()),
                             QString::fromStdString(d.text), Rgb(d.colour), large);
        p.restore();
    }
}

std::pair<double, double> PitchCanvas::Scroller::Columns(const Frame& f, const QFont& font,
                                                          size_t i, const Look& look) const {
    const TargetNote* t = BarNote(i);
    if (!t) return {0.0, 0.0};
    double from = f.U(t->startMs) - 2.0 * f.ratio;
    double to = f.U(t->endMs) + 2.0 * f.ratio;
    if (!look.mark.isEmpty()) {
        QFont small = font;
        small.setPointSizeF(font.pointSizeF() * 0.8);
        const double x = f.U(look.markMs);
        from = std::min(from, x - 6.0 * f.ratio);
        to = std::max(to, x + (8.0 + QFontMetricsF(small).horizontalAdvance(look.mark)) * f.ratio);
    }
    return {from, to};
}

void PitchCanvas::Scroller::PaintLayer(QPainter& p, const Frame& f, const QFont& font,
                                       double base, const QRectF& area,
                                       const std::vector<Look>& looks, size_t chunkCount) const {
    auto x = [&](double ms) { return (f.U(ms) - base) / f.ratio; };
    const double fromU = area.left() * f.ratio + base;
    const double toU = area.right() * f.ratio + base;
    p.fillRect(area, Qt::white);
    p.setRenderHint(QPainter::Antialiasing);
    ViewFrame names;
    names.numbered = f.numbered;
    names.doKey = f.doKey;
    for (const KeyLabel& label : RowLabels(f.low, f.high, names, f.rowHeight)) {
        p.setPen(QPen(Rgb(0xEEEEEE), 1));
        p.drawLine(QPointF(area.left() - 2, label.y), QPointF(area.right() + 2, label.y));
    }
    p.setFont(font);
    auto barRect = [&](const TargetNote& t) {
        return QRectF(QPointF(x(t.startMs), f.Y(t.key) - f.rowHeight * 0.4),
                      QPointF(x(t.endMs), f.Y(t.key) + f.rowHeight * 0.4));
    };
    std::vector<size_t> shown;
    for (size_t i = 0; i < looks.size(); ++i) {
        const TargetNote* t = BarNote(i);
        if (!t) continue;
        const auto [from, to] = Columns(f, font, i, looks[i]);
        if (to < fromU || from > toU) continue;
        shown.push_back(i);
    }
    for (size_t i : shown) {
        const TargetNote& t = *BarNote(i);
        const QRectF r = barRect(t);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(looks[i].fill));
        p.drawRoundedRect(r, 3, 3);
        if (i >= targets.size() && r.width() > 40) {
            const QString words = QStringLiteral("参考音");
            const QFontMetricsF m(font);
            DrawWords(p, f, QPointF(r.center().x() - m.horizontalAdvance(words) / 2.0,
                                    r.center().y() - m.height() / 2.0 + m.ascent()),
                      words, Rgb(0x4A148C), font);
        }
    }
    // Where a note was started early or late: a small triangle on its bar, and the words over
    // it while there is room.
    QFont small = font;
    small.setPointSizeF(font.pointSizeF() * 0.8);
    p.setFont(small);
    const QFontMetricsF metrics(small);
    for (size_t i : shown) {
        const Look& look = looks[i];
        if (look.mark.isEmpty()) continue;
        const double y = barRect(*BarNote(i)).top();
        const double mx = x(look.markMs);
        const QColor colour = look.late ? Rgb(0xB26A00) : Rgb(0x1565C0);
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        const QPointF tip(mx, y + 5);
        p.drawPolygon(QPolygonF({tip, QPointF(mx - 4, y - 2), QPointF(mx + 4, y - 2)}));
        if (y - metrics.height() - 2 >= 0) DrawWords(p, f, QPointF(mx + 5, y - 3), look.mark, colour, small);
    }
    p.setFont(font);
    // The settled line that reaches into the area (the chunks run in time order).
    const double margin = 3.0 * f.ratio;
    const auto first = std::partition_point(
        chunks.begin(), chunks.begin() + static_cast<std::ptrdiff_t>(chunkCount),
        [&](const Chunk& c) { return f.U(points[c.last].ms) + margin < fromU; });
    size_t end = static_cast<size_t>(first - chunks.begin());
    while (end < chunkCount && f.U(points[chunks[end].first].ms) - margin <= toU) ++end;
    PaintLine(p, f, base, static_cast<size_t>(first - chunks.begin()), end,
              std::numeric_limits<double>::infinity());
}

void PitchCanvas::Scroller::DrawWords(QPainter& p, const Frame& f, QPointF baseline,
                                      const QString& text, const QColor& colour,
                                      const QFont& font) const {
    const QString key = text + QLatin1Char('|') + colour.name() + QLatin1Char('|') + font.key() +
                        QLatin1Char('|') + QString::number(f.ratio);
    auto found = words.find(key);
    const QFontMetricsF m(font);
    if (found == words.end()) {
        if (words.size() > 256) words.clear();
        const QSizeF size(std::ceil(m.horizontalAdvance(text)) + 4, std::ceil(m.height()) + 4);
        QImage image((size * f.ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(f.ratio);
        image.fill(Qt::transparent);
        QPainter q(&image);
        q.setFont(font);
        q.setPen(colour);
        q.drawText(QPointF(2, 2 + m.ascent()), text);
        found = words.emplace(key, std::move(image)).first;
    }
    const double x = std::floor((baseline.x() - 2) * f.ratio + 0.5) / f.ratio;
    const double y = std::floor((baseline.y() - m.ascent() - 2) * f.ratio + 0.5) / f.ratio;
    p.drawImage(QPointF(x, y), found->second);
}

void PitchCanvas::Scroller::PaintLine(QPainter& p, const Frame& f, double base, size_t from,
                                      size_t to, double nowMs) const {
    p.setPen(QPen(Rgb(0x1A237E), kLinePen, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    QPolygonF piece;
    for (size_t c = from; c < to; ++c) {
        piece.clear();
        for (size_t i = chunks[c].first; i <= chunks[c].last && points[i].ms <= nowMs; ++i) {
            piece.append(QPointF((f.U(points[i].ms) - base) / f.ratio, points[i].y));
        }
        if (piece.size() == 1) {
            p.drawPoint(piece[0]);
        } else if (piece.size() > 1) {
            p.drawPolyline(piece);
        }
    }
}

void PitchCanvas::PaintPlot(QPainter& p, int plotWidth, int h) {
    const QFont base = font();
    const PitchViewModel& model = session_.Model();
    const std::vector<TargetNote>& targets = model.Targets();
    double now = 0.0;
    if (session_.NowListMs()) {
        now = *session_.NowListMs();
    } else if (!targets.empty()) {
        now = targets.front().startMs;
    }
    ViewFrame view;
    view.width = plotWidth;
    view.height = h;
    view.labelWidth =
        std::max(30, QFontMetrics(base).horizontalAdvance(QStringLiteral("C#5")) + 8);
    view.numbered = numbered_;
    view.doKey = session_.ShownDoKey();
    Scroller& s = *scroller_;
    Scroller::Frame f;
    f.plotWidth = plotWidth;
    f.height = h;
    f.labelWidth = view.labelWidth;
    f.numbered = view.numbered;
    f.doKey = view.doKey;
    std::tie(f.low, f.high) = KeysInView(model);
    f.rowHeight = static_cast<double>(h) / (f.high - f.low + 1);
    f.ratio = devicePixelRatioF();
    f.msPerDevicePixel =
        (view.pastMs + view.futureMs) / std::max(1, plotWidth - view.labelWidth) / f.ratio;
    const std::vector<KeyLabel> labels = RowLabels(f.low, f.high, view, f.rowHeight);

    // Rows of the natural notes, named at the side: they change only with the range of keys,
    // so they are drawn once into a picture that each frame starts from.
    const QString rowsKey = QStringLiteral("%1x%2|%3-%4|%5|%6|%7")
                                .arg(plotWidth)
                                .arg(h)
                                .arg(f.low)
                                .arg(f.high)
                                .arg(numbered_)
                                .arg(view.doKey)
                                .arg(f.ratio);
    if (rowsKey != rowsKey_ || rows_.isNull()) {
        rows_ = QPixmap(QSize(plotWidth, h) * f.ratio);
        rows_.setDevicePixelRatio(f.ratio);
        rows_.fill(Qt::white);
        QPainter r(&rows_);
        r.setRenderHint(QPainter::Antialiasing);
        r.setFont(base);
        for (const KeyLabel& label : labels) {
            r.setPen(Rgb(0x555555));
            const QRectF box(0, label.y - 10, view.labelWidth - 4, 20);
            const QString name = QString::fromStdString(label.name);
            r.drawText(box, Qt::AlignRight | Qt::AlignVCenter, name);
            // Numbered notation's octave dots, one above the degree for each octave up, one
            // below for each octave down.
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

    // Another layout, playing or list: what was laid out goes.
    const QString layoutKey = rowsKey + QStringLiteral("|%1|%2").arg(base.key()).arg(f.msPerDevicePixel, 0, 'g', 17);
    const std::vector<LinePoint>& line = model.Line();
    const bool sameLine = s.placedLine <= line.size() &&
                          (s.placedLine == 0 || (s.firstLinePoint && line.front().listMs == s.firstLinePoint->listMs));
    if (layoutKey != s.layoutKey || s.model != &model || s.playing != session_.ShownPlaying() ||
        s.targets != targets || s.reference != model.Reference() || !sameLine || now < s.lastNow) {
        s.Reset();
        s.layoutKey = layoutKey;
        s.model = &model;
        s.playing = session_.ShownPlaying();
        s.targets = targets;
        s.reference = model.Reference();
    }
    if (!line.empty() && s.placedLine == 0) s.firstLinePoint = line.front();
    s.lastNow = now;
    s.Place(model, f);
    s.Settle(f, now);

    // How each bar looks now.
    const std::vector<NoteResult> results = model.Results();
    const std::optional<size_t> current = model.NoteAt(now);
    const bool listened = session_.ShownListened();
    s.wanted.assign(targets.size() + 1, {});
    for (size_t i = 0; i < targets.size(); ++i) {
        Scroller::Look& look = s.wanted[i];
        if (i < results.size() && listened) {
            look.fill = ResultColour(results[i]).rgba();
            if (results[i].onsetMs) {
                const double onset = *results[i].onsetMs;
                look.mark = QString::fromStdString(TimingWords(onset));
                look.late = onset > 0;
                look.markMs = std::clamp<double>(targets[i].startMs + onset, targets[i].startMs,
                                                 targets[i].endMs);
            }
        } else if (current && *current == i) {
            look.fill = kCurrentFill;
        } else {
            look.fill = kBarFill;
        }
    }
    s.wanted.back().fill = kReferenceFill;

    // The view begins at a whole device pixel of the timeline.
    const double startU = std::floor(f.U(now) - view.pastMs / f.msPerDevicePixel);
    const double screenBase = startU - view.labelWidth * f.ratio;  // u at the canvas's x = 0
    const QRectF plot(view.labelWidth, 0, plotWidth - view.labelWidth, h);
    p.save();
    p.setClipRect(plot);
    // At a fractional pixel ratio a strip copied to whole device pixels does not land where
    // drawing straight would: such screens get every frame drawn whole.
    if (keepLayer_ && f.ratio == std::floor(f.ratio)) {
        s.UpdateStrip(f, base, static_cast<int64_t>(startU), plot.width());
        p.drawImage(QPointF((static_cast<double>(s.origin) - screenBase) / f.ratio, 0), s.strip);
    } else {
        s.PaintLayer(p, f, base, screenBase, plot, s.wanted, s.settled);
    }
    p.setRenderHint(QPainter::Antialiasing);
    const double nowX = (f.U(now) - screenBase) / f.ratio;
    p.setPen(QPen(Rgb(0x9E9E9E), 1, Qt::DashLine));
    p.drawLine(QPointF(nowX, 0), QPointF(nowX, h));
    s.PaintLine(p, f, screenBase, s.settled, s.chunks.size(), now);
    p.restore();
}

void PitchCanvas::Scroller::UpdateStrip(const Frame& f, const QFont& font, int64_t startU,
                                        double visibleWidth) {
    Scroller& s = *this;
    const int visible = static_cast<int>(std::ceil(visibleWidth * f.ratio)) + 2;
    auto redraw = [&](QImage& strip, const std::vector<Look>& looks, int from, int to) {
        if (to <= from) return;
        QPainter q(&strip);
        const QRectF area(from / f.ratio, 0, (to - from) / f.ratio, f.height);
        q.setClipRect(area);
        PaintLayer(q, f, font, static_cast<double>(s.origin), area, looks, s.onStrip);
    };
    if (!s.stripValid || s.strip.height() != static_cast<int>(std::ceil(f.height * f.ratio))) {
        s.stripWidth = 2 * visible + 64;
        s.origin = startU - 8;
        s.strip = QImage(s.stripWidth, static_cast<int>(std::ceil(f.height * f.ratio)),
                         QImage::Format_RGB32);
        s.strip.setDevicePixelRatio(f.ratio);
        s.drawn = s.wanted;
        s.onStrip = s.settled;
        redraw(s.strip, s.drawn, 0, s.stripWidth);
        s.stripValid = true;
    } else if (startU < s.origin || startU + visible > s.origin + s.stripWidth) {
        // Scrolled past the strip's end: what is still in view moves along, the rest is new.
        const int64_t origin = startU - 8;
        QImage moved(s.strip.size(), QImage::Format_RGB32);
        moved.setDevicePixelRatio(f.ratio);
        const int64_t shift = s.origin - origin;  // device pixels, old content moves right by it
        {
            QPainter q(&moved);
            q.setCompositionMode(QPainter::CompositionMode_Source);
            q.drawImage(QPointF(shift / f.ratio, 0), s.strip);
        }
        const int64_t keptFrom = std::max<int64_t>(0, shift);
        const int64_t keptTo = std::min<int64_t>(s.stripWidth, shift + s.stripWidth);
        s.origin = origin;
        if (keptTo <= keptFrom) {
            redraw(moved, s.drawn, 0, s.stripWidth);
        } else {
            redraw(moved, s.drawn, 0, static_cast<int>(keptFrom));
            redraw(moved, s.drawn, static_cast<int>(keptTo), s.stripWidth);
        }
        s.strip = moved;
    }
    // Bars whose look changed are drawn again, with all that lies over them.
    if (s.drawn.size() != s.wanted.size()) s.drawn.assign(s.wanted.size(), {});
    QRegion dirty;  // columns of the strip, in device pixels
    for (size_t i = 0; i < s.wanted.size(); ++i) {
        if (s.wanted[i] == s.drawn[i]) continue;
        const auto [a0, a1] = Columns(f, font, i, s.drawn[i]);
        const auto [b0, b1] = Columns(f, font, i, s.wanted[i]);
        const int from = static_cast<int>(std::clamp<double>(std::floor(std::min(a0, b0)) - s.origin, 0, s.stripWidth));
        const int to = static_cast<int>(std::clamp<double>(std::ceil(std::max(a1, b1)) - s.origin, 0, s.stripWidth));
        if (to > from) dirty += QRect(from, 0, to - from, 1);
        s.drawn[i] = s.wanted[i];
    }
    for (const QRect& r : dirty) redraw(s.strip, s.drawn, r.left(), r.right() + 1);
    // The sung line behind the now line joins the strip, in order.
    if (s.onStrip < s.settled) {
        QPainter q(&s.strip);
        q.setRenderHint(QPainter::Antialiasing);
        PaintLine(q, f, static_cast<double>(s.origin), s.onStrip, s.settled,
                  std::numeric_limits<double>::infinity());
        s.onStrip = s.settled;
    }
}

QString PitchCanvas::PanelKey(int w, int h) const {
    QString key = QStringLiteral("%1x%2|%3|").arg(w).arg(h).arg(session_.HasPlaying());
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
    // The current note's reading (drawn over the panel each frame) comes here.
    const int largeHeight = QFontMetrics(large).height();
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
    session_.SetEchoRoom(settings_.echoRoom);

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

// The timer is a child object and still exists here, as children go only after this body. The
// session must still be alive too.
ListeningView::~ListeningView() { Stop(); }

void ListeningView::Start() {
    session_.Live().SetFramesReady([this] {
        // One call waiting in the queue is enough.
        if (framesPosted_.exchange(true)) return;
        QMetaObject::invokeMethod(this, [this] { OnFrames(); }, Qt::QueuedConnection);
    });
    OpenMicrophone();
    frameTimer_->start();
}

void ListeningView::Stop() {
    session_.Live().SetFramesReady({});
    frameTimer_->stop();
    session_.StopMicrophone();
}

// Finds the entry by its data. A device that is absent is added with a marked text but its bare
// name as data, so the next lookup finds that entry and adds no second one.
void ListeningView::SelectMicrophone(const QString& saved) {
    int index = microphoneBox_->findData(saved);
    if (index < 0) {  // not plugged in now: the choice stays
        microphoneBox_->addItem(saved + QStringLiteral("（未连接）"), saved);
        index = microphoneBox_->count() - 1;
    }
    microphoneBox_->setCurrentIndex(index);
}

// Only the microphone is taken from the reloaded settings. An unchanged name returns early, so a
// running device is not closed and opened again for nothing.
void ListeningView::FollowSavedMicrophone() {
    const std::string saved = LoadListeningSettings(settings_.delayMs).microphone;
    if (saved == settings_.microphone) return;
    settings_.microphone = saved;
    SelectMicrophone(QString::fromStdString(saved));
    OpenMicrophone();
}

// The status follows the start, because the attempt decides whether there is an error to show.
void ListeningView::OpenMicrophone() {
    session_.StartMicrophone(settings_.microphone);
    ShowStatus();
}

void ListeningView::ShowStatus() {
    QString text;
    // A closed microphone alone is no failure, as before Start; there must be an error text as
    // well. The error hides the advice, which stays in advice_ and returns once the error is gone.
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
    // Tests the member, since run has been moved from by now. Passing an empty function hides the
    // button again.
    calibrate_->setVisible(calibrationRunner_ != nullptr);
}

void ListeningView::SetAdvice(const QString& advice) {
    advice_ = advice;
    ShowStatus();
}

void ListeningView::Tick() {
    const auto now = std::chrono::steady_clock::now();
    if (now - lastFrames_ < kFramesFlowing && now - lastDraw_ < kLongestFrame) return;
    Draw();
}

void ListeningView::OnFrames() {
    framesPosted_ = false;
    if (!frameTimer_->isActive()) return;  // stopped meanwhile
    const auto now = std::chrono::steady_clock::now();
    lastFrames_ = now;
    if (now - lastDraw_ < kShortestFrame) {
        // Between paced frames only a new note is drawn at once: a step of the voice is what
        // the learner waits to see, and steps are few, so the frame rate hardly grows.
        if (session_.Update(platform::ClockMs())) undrawn_ = true;
        if (!undrawn_ || !VoiceMoved()) return;
    }
    Draw();
}

bool ListeningView::VoiceMoved() const {
    if (!session_.HasPlaying()) return false;
    const std::vector<LinePoint>& line = session_.Model().Line();
    if (line.empty()) return false;
    const double key = line.back().key;
    if (std::isnan(key) || std::isnan(drawnKey_)) return std::isnan(key) != std::isnan(drawnKey_);
    return std::abs(key - drawnKey_) >= 1.0;
}

void ListeningView::Draw() {
    if (session_.TakeFlatMicrophoneNotice()) SetAdvice(QString::fromUtf8(kFlatMicrophone));
    // Nothing new, nothing moving (stopped, or between playings): no frame to draw.
    const bool changed = session_.Update(platform::ClockMs());
    if (changed || undrawn_ || session_.HasPlaying() != drewPlaying_) {
        undrawn_ = false;
        drewPlaying_ = session_.HasPlaying();
        const std::vector<LinePoint>* line = drewPlaying_ ? &session_.Model().Line() : nullptr;
        drawnKey_ = line && !line->empty() ? line->back().key : std::nan("");
        lastDraw_ = std::chrono::steady_clock::now();
        canvas_->update();
    }
}

void ListeningView::DrawNow() {
    session_.Update(platform::ClockMs());
    // repaint draws before it returns, whereas update in Tick only queues a paint for an event
    // loop that is not running here.
    canvas_->repaint();
}

}  // namespace lirvane
