// SPDX-License-Identifier: GPL-3.0-or-later
#include "tonelab/CurveModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tonelab {
namespace {

// Products of an index span and a pixel distance (or a mouse position, which
// may lie far outside the window while the mouse is captured) overflow 32 bits.
int64_t MulDiv(int64_t a, int64_t b, int64_t divisor) { return a * b / divisor; }

// Saturates at the int limits, where a plain cast would wrap to an unrelated coordinate.
int ClampToInt(int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

}  // namespace

void CurveModel::Layout(const CurveRect& client) {
    // The bars leave a free corner of 10 by 10 pixels at the bottom right. A 200 by 100 client
    // gives {0, 90, 190, 100} here and {190, 0, 200, 90} for the vertical bar.
    m_hBarRect = {client.left, client.bottom - kBarThickness, client.right - kBarThickness,
                  client.bottom};
    m_vBarRect = {client.right - kBarThickness, client.top, client.right,
                  client.bottom - kBarThickness};
    if (client.Height() >= 30 && client.Width() >= 20) {
        // The 22 pixels on top leave room for the readout. For a 200 by 100 client the plot is {4,
        // 22, 188, 88}, and the field, 2 pixels larger on each side, ends at 190 and 90, exactly
        // where the bars begin.
        m_plotRect = {client.left + 4, client.top + 22, client.right - 12, client.bottom - 12};
    } else {
        m_plotRect = client;
    }
}

CurveRect CurveModel::FieldRect() const {
    return {m_plotRect.left - 2, m_plotRect.top - 2, m_plotRect.right + 2, m_plotRect.bottom + 2};
}

template <typename T>
void CurveModel::Store(const T* values, int count, double xScale, double xOffset) {
    if (count <= 0) return;
    m_count = count;
    // The buffer grows but never shrinks, so after a shorter set old values remain behind the new
    // ones. Loops must therefore stop at m_count, not at m_data.size().
    if (m_capacity < count) {
        m_data = std::vector<double>(count);
        m_capacity = count;
    }
    std::copy(values, values + count, m_data.begin());
    m_xScale = xScale;
    m_xOffset = xOffset;
    m_yMin = 1e200;
    m_yMax = -1e200;
    for (int i = 0; i < count; ++i) {
        const double v = m_data[i];
        if (m_yMin > v) m_yMin = v;
        if (m_yMax < v) m_yMax = v;
    }
    // Vertex divides by this range, so equal values must not leave it at zero. If all are 5, the
    // range becomes 5..6 and the curve runs along the bottom edge.
    if (m_yMin == m_yMax) m_yMax = m_yMin + 1;
    m_first = 0;
    m_last = count - 1;
    m_cursor = 0;
    // Chosen so that 10 * exp(position * step) runs from 10 values at position 0 to count at
    // position 100. For 1000 values the step is about 0.046, and position 50 shows about 100. With
    // fewer than 10 values it is negative, but VScroll returns before using it.
    m_zoomStep = (std::log(count) - std::log(10.0)) / 100;
    m_hPos = 0;
    m_vPos = kBarRange;
    // A drag that began over the old values must not pan over the new ones.
    m_dragging = 0;
}

void CurveModel::SetData(const double* values, int count, double xScale, double xOffset) {
    Store(values, count, xScale, xOffset);
}

void CurveModel::SetData(const int16_t* samples, int count, double xScale, double xOffset) {
    Store(samples, count, xScale, xOffset);
}

std::string CurveModel::Readout() const {
    if (m_count == 0) return {};
    const double x = m_cursor * m_xScale + m_xOffset;
    const double y = m_data[m_cursor];
    // The first call only measures, because %7.3f sets a minimum width and large numbers take
    // more. The second may write size() + 1 characters, the last being the string's own
    // terminator.
    const int length = std::snprintf(nullptr, 0, "x=%7.3f, y=%7.3f", x, y);
    std::string text(static_cast<size_t>(length), '\0');
    std::snprintf(text.data(), text.size() + 1, "x=%7.3f, y=%7.3f", x, y);
    return text;
}

// Both ends of the window are included, hence the + 1. The test for no values is needed because
// m_last starts at 100, which would otherwise give 101 vertices.
int CurveModel::VertexCount() const { return m_count == 0 ? 0 : m_last - m_first + 1; }

// i counts from m_first and must be below VertexCount(). The first vertex falls on the plot's left
// edge and the last on its right.
CurvePoint CurveModel::Vertex(int i) const {
    const CurveRect& r = m_plotRect;
    const int span = m_last - m_first;
    // A single visible value stands at the left edge.
    const int x = span == 0 ? r.left : ClampToInt(r.left + MulDiv(r.Width(), i, span));
    // Scaled by the extremes of all values, not just the visible ones, so zooming and panning
    // leave the vertical scale alone. The minimum lands on the bottom edge and the maximum on the
    // top.
    const double offset = (m_data[m_first + i] - m_yMin) * r.Height() / (m_yMax - m_yMin);
    const double y = std::trunc(r.bottom - offset);
    // Only values beyond any sensible range (NaN, or a span that overflows) get here.
    const int safeY = std::isnan(y) ? r.bottom : static_cast<int>(std::clamp(y, -1e9, 1e9));
    return {x, safeY};
}

std::vector<CurvePoint> CurveModel::Vertices() const {
    std::vector<CurvePoint> points(static_cast<size_t>(VertexCount()));
    for (int i = 0; i < VertexCount(); ++i) points[i] = Vertex(i);
    return points;
}

int CurveModel::CursorX() const {
    const CurveRect& r = m_plotRect;
    const int span = m_last - m_first;
    if (span == 0) return r.left;
    // The same mapping as in Vertex with i = m_cursor - m_first, so the red line passes through
    // the vertex of the cursor's value.
    return ClampToInt(r.left + MulDiv(r.Width(), m_cursor - m_first, span));
}

int CurveModel::ThumbForCursor() const {
    const int span = m_last - m_first;
    if (span == 0) return 0;
    return static_cast<int>(MulDiv(m_cursor - m_first, kBarRange, span));
}

void CurveModel::HScroll(ScrollCode code, int pos) {
    switch (code) {
        case ScrollCode::LineLeft:
        case ScrollCode::Left:
            m_cursor = std::max(m_cursor - 1, 0);
            // Keeps 20 values visible to the left of the cursor while there are more to show. With
            // window 100..199, stepping from 120 to 119 leaves 19, so the window becomes 99..198.
            if (m_cursor - m_first < 20 && m_first > 0) {
                --m_first;
                --m_last;
            }
            m_hPos = ThumbForCursor();
            break;
        case ScrollCode::LineRight:
        case ScrollCode::Right:
            ++m_cursor;
            if (m_count == 0) {
                // Without values the window is still 0..100, so the cursor and the thumb can move
                // over that range.
                m_cursor = std::min(m_cursor, kBarRange);
            } else if (m_cursor >= m_count) {
                m_cursor = m_count - 1;
            }
            if (m_last - m_cursor < 20 && m_last < m_count - 1) {
                ++m_first;
                ++m_last;
            }
            m_hPos = ThumbForCursor();
            break;
        case ScrollCode::ThumbPosition:
        case ScrollCode::ThumbTrack:
            // The control only carries positions within its range.
            pos = std::clamp(pos, 0, kBarRange);
            // The thumb moves the cursor within the visible window and never scrolls it: 0 is the
            // first visible value, 100 the last.
            m_cursor = m_first + static_cast<int>(MulDiv(m_last - m_first, pos, kBarRange));
            // Stores pos itself because both conversions round down. In window 0..999, position 50
            // gives cursor 499, which ThumbForCursor would turn into 49, pulling the thumb back.
            m_hPos = pos;
            break;
        default:
            break;
    }
}

bool CurveModel::VScroll(ScrollCode code, int pos) {
    int z = 0;
    switch (code) {
        case ScrollCode::LineUp:
            z = m_vPos - 1;
            break;
        case ScrollCode::LineDown:
            z = m_vPos + 1;
            break;
        case ScrollCode::ThumbPosition:
        case ScrollCode::ThumbTrack:
            z = pos;
            break;
        default:
            return false;
    }
    z = std::clamp(z, 0, kBarRange);
    // Stored before the test below, so the bar keeps its new position even when there are too few
    // values to zoom.
    m_vPos = z;
    if (m_count <= 10) return false;
    const int width = static_cast<int>(std::trunc(10 * std::exp(z * m_zoomStep)));
    const int half = width / 2;
    // Centres the window on the cursor: cursor 500 and width 100 give 450..550. At the left end
    // the window is moved to start at 0 with its width kept; at the right end it is cut at the
    // last value, as Vertex must not read past the data.
    m_first = m_cursor - half;
    m_last = m_first + width;
    if (m_first < 0) {
        m_first = 0;
        m_last = width;
    }
    if (m_last >= m_count) m_last = m_count - 1;
    m_hPos = ThumbForCursor();
    return true;
}

void CurveModel::MouseDown(int x) {
    // MouseMove calculates every position from this snapshot rather than from the previous move,
    // so rounding errors do not add up during a drag.
    m_dragFirst = m_first;
    m_dragLast = m_last;
    m_dragCursor = m_cursor;
    const int width = m_plotRect.Width();
    const int64_t anchor =
        width == 0 ? m_first
                   : m_first + MulDiv(m_last - m_first, int64_t{x} - m_plotRect.left, width);
    // A press beside the plot counts as one on its nearest edge.
    m_dragAnchor = static_cast<int>(std::clamp<int64_t>(anchor, m_first, m_last));
    m_dragging = 1;
}

bool CurveModel::MouseMove(int x) {
    if (m_count <= 0 || m_dragging != 1) return false;
    const int width = m_plotRect.Width();
    if (width == 0) return false;  // no pixel maps to another value
    const int64_t span = int64_t{m_dragLast} - m_dragFirst;
    // The value that was under this x when the drag began. With window 100..200, plot left 4 and
    // width 100, a press at 54 anchors 150. Moving to 74 gives 170, so d is -20 and the window
    // becomes 80..180: the curve follows the pointer.
    const int64_t idx = m_dragFirst + MulDiv(int64_t{x} - m_plotRect.left, span, width);
    if (idx == m_dragAnchor) return false;
    const int64_t d = m_dragAnchor - idx;
    int64_t first = 0;
    int64_t last = 0;
    if (d > 0) {
        // Limits the end that could leave the data and derives the other from it, so the number of
        // visible values stays the same at either limit.
        last = std::min<int64_t>(m_dragLast + d, m_count - 1);
        first = last - span;
    } else {
        first = std::max<int64_t>(m_dragFirst + d, 0);
        last = first + span;
    }
    m_first = static_cast<int>(first);
    m_last = static_cast<int>(last);
    // Moves the cursor by the shift actually made, after limiting, so the red line stays at its
    // place on screen.
    m_cursor = m_dragCursor + (m_first - m_dragFirst);
    return true;
}

void CurveModel::MouseUp() { m_dragging = 0; }

}  // namespace tonelab
