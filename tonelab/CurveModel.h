// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The arithmetic of the curve view, free of any window system: the visible
// window over the values, the cursor, the two scroll bars' positions, zoom,
// panning with the mouse, the layout of the plot and the vertices to draw.
// The widget (CCurve) forwards its events here and paints what this computes.
#include <cstdint>
#include <string>
#include <vector>

namespace tonelab {

struct CurveRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool operator==(const CurveRect&) const = default;
};

struct CurvePoint {
    int x = 0;
    int y = 0;
    bool operator==(const CurvePoint&) const = default;
};

// The scroll bars' notification codes; the vertical bar's up and down arrows
// share the values of left and right.
enum class ScrollCode {
    LineLeft = 0,
    LineRight = 1,
    PageLeft = 2,
    PageRight = 3,
    ThumbPosition = 4,
    ThumbTrack = 5,
    Left = 6,
    Right = 7,
    EndScroll = 8,
    LineUp = LineLeft,
    LineDown = LineRight,
};

class CurveModel final {
  public:
    static constexpr int kBarThickness = 10;
    static constexpr int kBarRange = 100;  // both bars run 0..100
    static constexpr int kReadoutBlankLength = 45;

    // The client rectangle changed: places the bars and the plot.
    void Layout(const CurveRect& client);
    const CurveRect& PlotRect() const { return m_plotRect; }
    const CurveRect& HorizontalBarRect() const { return m_hBarRect; }
    const CurveRect& VerticalBarRect() const { return m_vBarRect; }
    CurveRect FieldRect() const;  // the black field: the plot grown by 2 pixels

    // Copies count values (nothing happens for count <= 0) and shows all of them.
    void SetData(const double* values, int count, double xScale, double xOffset);
    void SetData(const int16_t* samples, int count, double xScale, double xOffset);

    // "x=%7.3f, y=%7.3f" for the value under the cursor; empty without values.
    std::string Readout() const;
    // One vertex per visible value; none without values.
    int VertexCount() const;
    CurvePoint Vertex(int i) const;
    std::vector<CurvePoint> Vertices() const;
    int CursorX() const;

    // Horizontal bar: moves the cursor. Always asks for a repaint.
    void HScroll(ScrollCode code, int pos);
    // Vertical bar: zooms around the cursor. True when the view changed.
    bool VScroll(ScrollCode code, int pos);
    // Left button down at client x: starts panning.
    void MouseDown(int x);
    // Mouse at client x: pans while dragging. True when the view changed.
    bool MouseMove(int x);
    void MouseUp();

    int First() const { return m_first; }
    int Last() const { return m_last; }
    int Cursor() const { return m_cursor; }
    int Count() const { return m_count; }
    int Capacity() const { return m_capacity; }
    double YMin() const { return m_yMin; }
    double YMax() const { return m_yMax; }
    double XScale() const { return m_xScale; }
    double XOffset() const { return m_xOffset; }
    double ZoomStep() const { return m_zoomStep; }
    double Value(int index) const { return m_data[index]; }
    bool Dragging() const { return m_dragging != 0; }
    int DragAnchor() const { return m_dragAnchor; }
    int HorizontalPosition() const { return m_hPos; }
    int VerticalPosition() const { return m_vPos; }

  private:
    template <typename T>
    void Store(const T* values, int count, double xScale, double xOffset);
    int ThumbForCursor() const;

    int m_dragFirst = 0;
    int m_dragLast = 0;
    int m_dragCursor = 0;
    int m_dragAnchor = 0;
    int m_dragging = 0;
    int m_capacity = 0;
    double m_zoomStep = 0.0;
    CurveRect m_plotRect{};
    int m_last = 100;
    int m_first = 0;
    double m_xScale = 1.0;
    double m_xOffset = 0.0;
    double m_yMin = 0.0;
    double m_yMax = 1.0;
    int m_count = 0;
    std::vector<double> m_data;
    int m_cursor = 0;
    // What the two scroll bar controls hold.
    int m_hPos = 0;
    int m_vPos = kBarRange;
    CurveRect m_hBarRect{};
    CurveRect m_vBarRect{};
};

}  // namespace tonelab
