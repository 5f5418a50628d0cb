// SPDX-License-Identifier: GPL-3.0-or-later
#include "tonelab/Curve.h"

#include <QFontDatabase>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QScrollBar>
#include <algorithm>
#include <vector>

namespace {

using tonelab::CurveModel;
using tonelab::CurveRect;
using tonelab::ScrollCode;

// A CurveRect's right and bottom lie just outside it, while QRect's two-corner constructor counts
// the second corner as inside, so this goes through a size instead. Left 4 and right 104 give
// width 100, covering pixels 4 to 103. A client narrower than the bars makes Layout produce
// negative extents, which become 0 here.
QRect ToQRect(const CurveRect& r) {
    return QRect(QPoint(r.left, r.top), QSize(std::max(r.Width(), 0), std::max(r.Height(), 0)));
}

// The scroll bar's action, as the code its notification would carry.
ScrollCode CodeFor(int action) {
    // Both bars share this mapping. The vertical one can use it because LineUp and LineDown are
    // aliases of LineLeft and LineRight.
    switch (action) {
        case QAbstractSlider::SliderSingleStepSub:
            return ScrollCode::LineLeft;
        case QAbstractSlider::SliderSingleStepAdd:
            return ScrollCode::LineRight;
        case QAbstractSlider::SliderPageStepSub:
            return ScrollCode::PageLeft;
        case QAbstractSlider::SliderPageStepAdd:
            return ScrollCode::PageRight;
        case QAbstractSlider::SliderToMinimum:
            return ScrollCode::Left;
        case QAbstractSlider::SliderToMaximum:
            return ScrollCode::Right;
        case QAbstractSlider::SliderMove:
            return ScrollCode::ThumbTrack;
        default:
            return ScrollCode::EndScroll;
    }
}

QScrollBar* MakeBar(Qt::Orientation orientation, int id, int position, QWidget* parent) {
    auto* bar = new QScrollBar(orientation, parent);
    bar->setObjectName(QString::number(id));
    bar->setProperty("controlId", id);
    // The range must come before the value: a new slider ends at 99, so the vertical bar's
    // starting 100 would be cut to 99.
    bar->setRange(0, CurveModel::kBarRange);
    bar->setValue(position);
    bar->setFocusPolicy(Qt::NoFocus);
    return bar;
}

}  // namespace

CCurve::CCurve() {
    // Nothing erases the view: it paints its readout, field and curve over
    // whatever was there.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    setCursor(Qt::ArrowCursor);
    setContentsMargins(1, 1, 1, 1);  // the border
    // A fixed-pitch face, so that the blank line always covers the last readout.
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_hScroll = MakeBar(Qt::Horizontal, kHorizontalBarId, 0, this);
    m_vScroll = MakeBar(Qt::Vertical, kVerticalBarId, CurveModel::kBarRange, this);
    // actionTriggered fires for a user's action but not for setValue, so the positions this class
    // writes back with setValue do not return as new scroll requests.
    connect(m_hScroll, &QAbstractSlider::actionTriggered, this, &CCurve::OnHScroll);
    connect(m_vScroll, &QAbstractSlider::actionTriggered, this, &CCurve::OnVScroll);
}

void CCurve::Create(QWidget* parent, const QRect& rect, int id) {
    setParent(parent);
    setObjectName(QString::number(id));
    setProperty("controlId", id);
    setGeometry(rect);
    // Needed even if the view was visible before, because setParent hides a widget.
    show();
}

void CCurve::SetData(const double* values, int count, double xScale, double xOffset) {
    if (count <= 0) return;
    m_model.SetData(values, count, xScale, xOffset);
    // Must follow the model's SetData, which resets the positions to 0 and 100 that are copied
    // into the bars here.
    ShowBarPositions();
    update();
}

void CCurve::SetData(const int16_t* samples, int count, double xScale, double xOffset) {
    if (count <= 0) return;
    m_model.SetData(samples, count, xScale, xOffset);
    ShowBarPositions();
    update();
}

void CCurve::ShowBarPositions() {
    m_hScroll->setValue(m_model.HorizontalPosition());
    m_vScroll->setValue(m_model.VerticalPosition());
}

void CCurve::resizeEvent(QResizeEvent*) {
    const QRect client = ClientRect();
    // The model works with an origin of (0, 0) inside the border, whereas child widgets are placed
    // in this widget's own coordinates, so the bars are shifted back by the border. A 202 by 102
    // widget has a 200 by 100 client, and its horizontal bar goes from the model's (0, 90) to (1,
    // 91).
    m_model.Layout({0, 0, client.width(), client.height()});
    const QPoint origin = client.topLeft();
    m_hScroll->setGeometry(ToQRect(m_model.HorizontalBarRect()).translated(origin));
    m_vScroll->setGeometry(ToQRect(m_model.VerticalBarRect()).translated(origin));
}

void CCurve::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(Qt::black);
    // A one-pixel outline reaches one pixel beyond the given width and height, hence the -1 to
    // keep it inside the widget.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));

    const QRect client = ClientRect();
    // The clip is given in widget coordinates and so has to be set before the translation. From
    // there on everything is drawn in the model's client coordinates.
    painter.setClipRect(client);
    painter.translate(client.topLeft());
    const QRect all(0, 0, client.width(), client.height());
    // Where the view draws nothing, it shows the window's background beneath it:
    // Qt keeps no earlier picture there (only undefined pixels), so that
    // background is painted here.
    if (m_model.Count() == 0) {
        painter.fillRect(all, palette().window());
        return;
    }
    const QString blank(CurveModel::kReadoutBlankLength, QLatin1Char(' '));
    const QRect line(0, 0, client.width(), fontMetrics().height());
    const QRect field = ToQRect(m_model.FieldRect());
    // Only the area outside the readout strip and the black field is filled with the window
    // background, as those two are painted completely below.
    QRegion untouched(all);
    untouched -=
        QRect(line.topLeft(), QSize(fontMetrics().horizontalAdvance(blank), line.height()));
    untouched -= field;
    for (const QRect& part : untouched) painter.fillRect(part, palette().window());

    // The blank line wipes out the previous readout, since nothing else erases it.
    painter.setBackgroundMode(Qt::OpaqueMode);
    painter.setBackground(Qt::white);
    painter.setPen(Qt::black);
    painter.drawText(line, Qt::AlignLeft | Qt::AlignTop, blank);
    painter.drawText(line, Qt::AlignLeft | Qt::AlignTop, QString::fromStdString(m_model.Readout()));
    painter.setBackgroundMode(Qt::TransparentMode);

    painter.fillRect(field, Qt::black);

    // At least one vertex exists here, since an empty model returned above. A polyline needs two
    // points to show anything, so a single value is drawn as a point.
    const int n = m_model.VertexCount();
    std::vector<QPoint> points(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const tonelab::CurvePoint p = m_model.Vertex(i);
        points[i] = QPoint(p.x, p.y);
    }
    painter.setPen(QPen(QColor(0, 255, 0), 1));
    if (n == 1) {
        painter.drawPoint(points[0]);
    } else {
        painter.drawPolyline(points.data(), n);
    }

    const CurveRect& plot = m_model.PlotRect();
    const int x = m_model.CursorX();
    painter.setPen(QPen(QColor(255, 0, 0), 1));
    painter.drawLine(x, plot.bottom, x, plot.top);
}

// Removes the border's offset to get the x the model expects. The result can be negative or beyond
// the client width during a drag.
int CCurve::ClientX(const QMouseEvent* event) const {
    return event->position().toPoint().x() - ClientRect().left();
}

void CCurve::mousePressEvent(QMouseEvent* event) {
    // Qt keeps sending this widget the mouse until the button is released.
    if (event->button() == Qt::LeftButton) m_model.MouseDown(ClientX(event));
    QWidget::mousePressEvent(event);
}

void CCurve::mouseMoveEvent(QMouseEvent* event) {
    // The model answers true only when a drag has reached another value, which spares repaints for
    // movements within the same one.
    if (m_model.MouseMove(ClientX(event))) update();
    QWidget::mouseMoveEvent(event);
}

void CCurve::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) m_model.MouseUp();
    QWidget::mouseReleaseEvent(event);
}

void CCurve::OnHScroll(int action) {
    const ScrollCode code = CodeFor(action);
    // sliderPosition already holds the position the bar proposes, but the model uses it only for
    // thumb moves. An arrow click moves the cursor by one value: with 1000 values shown, going
    // from value 0 to 1 gives 1 * 100 / 999 = 0, so the thumb stays at 0 although the bar proposed
    // 1.
    m_model.HScroll(code, m_hScroll->sliderPosition());
    // Called before the bar takes its new position: this one replaces it.
    m_hScroll->setSliderPosition(m_model.HorizontalPosition());
    update();
}

void CCurve::OnVScroll(int action) {
    const ScrollCode code = CodeFor(action);
    if (m_model.VScroll(code, m_vScroll->sliderPosition())) {
        // Zooming changes which values are visible, so the cursor's share of the window, and with
        // it the horizontal thumb, changes too.
        m_hScroll->setValue(m_model.HorizontalPosition());
        update();
    }
    // Done even when VScroll returns false. The model may have stored a new position without
    // zooming (10 values or fewer), or ignored the action (a page step), in which case the bar is
    // put back.
    m_vScroll->setSliderPosition(m_model.VerticalPosition());
}
