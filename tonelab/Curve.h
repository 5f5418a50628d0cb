// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// CCurve: a child window that plots values as a green line on a black field,
// with a red cursor line, a readout of the cursor's x and y, a horizontal bar
// that moves the cursor, a vertical bar that zooms and panning by dragging.
// The arithmetic lives in CurveModel; this class paints and forwards events.
#include <QWidget>
#include <cstdint>

#include "tonelab/CurveModel.h"

class QScrollBar;

class CCurve final : public QWidget {
  public:
    static constexpr int kHorizontalBarId = 111;
    static constexpr int kVerticalBarId = 112;

    // Constructed empty and hidden, not yet a child of any window.
    CCurve();

    // Makes the view a visible child of parent with a one-pixel border, at rect
    // (the border included) in the parent's coordinates, with the given id.
    void Create(QWidget* parent, const QRect& rect, int id);

    void SetData(const double* values, int count, double xScale, double xOffset);
    void SetData(const int16_t* samples, int count, double xScale, double xOffset);

    const tonelab::CurveModel& Model() const { return m_model; }
    QScrollBar* HorizontalBar() const { return m_hScroll; }
    QScrollBar* VerticalBar() const { return m_vScroll; }
    // The client area: the widget without its border.
    QRect ClientRect() const { return contentsRect(); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    void OnHScroll(int action);
    void OnVScroll(int action);
    void ShowBarPositions();
    int ClientX(const QMouseEvent* event) const;

    tonelab::CurveModel m_model;
    QScrollBar* m_vScroll = nullptr;
    QScrollBar* m_hScroll = nullptr;
};
