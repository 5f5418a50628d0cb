// SPDX-License-Identifier: GPL-3.0-or-later
// The curve view as a widget, offscreen: what it paints, where its bars sit, and
// how the bars and the mouse reach its arithmetic.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QScrollBar>
#include <cmath>
#include <vector>

#include "tonelab/Curve.h"

namespace {

constexpr QRgb kBlack = 0xff000000;
constexpr QRgb kGreen = 0xff00ff00;
constexpr QRgb kRed = 0xffff0000;

class CurveWidgetTest : public testing::Test {
  protected:
    void SetUp() override {
        // A client area of 1016 × 234 inside the one-pixel border: the plot is 4..1004 × 22..222.
        host.resize(1100, 300);
        curve.Create(&host, QRect(0, 0, 1018, 236), 112233);
        host.show();
        QApplication::processEvents();
    }

    QImage Picture() { return curve.grab().toImage().convertToFormat(QImage::Format_ARGB32); }
    // A pixel of the client area (the border is one pixel wide).
    static QRgb At(const QImage& image, int x, int y) { return image.pixel(x + 1, y + 1); }

    void Mouse(QEvent::Type type, int clientX, Qt::MouseButtons buttons) {
        const QPointF pos(clientX + 1, 100);
        QMouseEvent event(type, pos, curve.mapToGlobal(pos), Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(&curve, &event);
    }

    void Show(int count) {
        std::vector<double> values(count);
        for (int i = 0; i < count; ++i) values[i] = std::sin(i * 0.05);
        curve.SetData(values.data(), count, 1.0, 0.0);
    }

    QWidget host;
    CCurve curve;  // after the host, so it leaves the host before the host goes
};

TEST_F(CurveWidgetTest, PaintsFieldCurveCursorAndReadout) {
    const double table[] = {0, 1, 0};
    curve.SetData(table, 3, 1.0, 0.0);
    const QImage image = Picture();
    EXPECT_EQ(image.pixel(0, 0), kBlack);     // the border
    EXPECT_EQ(At(image, 2, 20), kBlack);      // the field's corner, 2 pixels out
    EXPECT_EQ(At(image, 900, 200), kBlack);   // inside the field, off the curve
    EXPECT_EQ(At(image, 504, 22), kGreen);    // the middle vertex
    EXPECT_EQ(At(image, 254, 122), kGreen);   // halfway along the first segment
    EXPECT_EQ(At(image, 1004, 222), kGreen);  // the last vertex
    EXPECT_EQ(At(image, 4, 120), kRed);       // the cursor line at the first value
    // The readout: dark text on an opaque light background in the strip at the top.
    int dark = 0;
    int light = 0;
    for (int x = 0; x < 300; ++x) {
        for (int y = 0; y < 16; ++y) {
            const int gray = qGray(At(image, x, y));
            if (gray < 64) ++dark;
            if (gray > 192) ++light;
        }
    }
    EXPECT_GT(dark, 50);
    EXPECT_GT(light, 1000);
    if (qEnvironmentVariableIsSet("TONVALE_GRAB_DIR")) {
        image.save(qEnvironmentVariable("TONVALE_GRAB_DIR") + QStringLiteral("/curve-table.png"));
    }
}

TEST_F(CurveWidgetTest, BarsSitAlongTheBottomAndTheRight) {
    QScrollBar* h = curve.HorizontalBar();
    QScrollBar* v = curve.VerticalBar();
    EXPECT_EQ(h->objectName(), QStringLiteral("111"));
    EXPECT_EQ(v->objectName(), QStringLiteral("112"));
    EXPECT_EQ(h->geometry(), QRect(1, 1 + 224, 1006, 10));
    EXPECT_EQ(v->geometry(), QRect(1 + 1006, 1, 10, 224));
    EXPECT_EQ(h->minimum(), 0);
    EXPECT_EQ(h->maximum(), 100);
    EXPECT_EQ(v->value(), 100);
}

TEST_F(CurveWidgetTest, HorizontalBarMovesTheCursor) {
    Show(44100);
    curve.HorizontalBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(curve.Model().Cursor(), 1);
    EXPECT_EQ(curve.HorizontalBar()->value(), 0);  // 1 × 100 / 44099
    curve.HorizontalBar()->setSliderPosition(50);  // dragging the thumb
    EXPECT_EQ(curve.Model().Cursor(), 44099 * 50 / 100);
    EXPECT_EQ(curve.HorizontalBar()->value(), 50);
    curve.HorizontalBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(curve.Model().Cursor(), 44099 * 50 / 100);
    EXPECT_EQ(curve.HorizontalBar()->value(), 50);
}

TEST_F(CurveWidgetTest, VerticalBarZoomsAndIgnoresPageClicks) {
    Show(44100);
    curve.VerticalBar()->triggerAction(QAbstractSlider::SliderPageStepSub);
    EXPECT_EQ(curve.VerticalBar()->value(), 100);
    EXPECT_EQ(curve.Model().Last(), 44099);
    curve.VerticalBar()->setSliderPosition(50);
    EXPECT_EQ(curve.VerticalBar()->value(), 50);
    EXPECT_EQ(curve.Model().Last(), 664);
    curve.VerticalBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    EXPECT_EQ(curve.VerticalBar()->value(), 49);
    EXPECT_EQ(curve.Model().Last(), static_cast<int>(10 * std::exp(49 * curve.Model().ZoomStep())));
}

TEST_F(CurveWidgetTest, DraggingPansTheView) {
    Show(44100);
    curve.VerticalBar()->setSliderPosition(50);  // 0..664
    Mouse(QEvent::MouseButtonPress, 4 + 500, Qt::LeftButton);
    Mouse(QEvent::MouseMove, 4 + 400, Qt::LeftButton);
    EXPECT_EQ(curve.Model().First(), 67);
    EXPECT_EQ(curve.Model().Last(), 731);
    EXPECT_EQ(curve.Model().Cursor(), 67);
    Mouse(QEvent::MouseButtonRelease, 4 + 400, Qt::NoButton);
    Mouse(QEvent::MouseMove, 4 + 900, Qt::NoButton);
    EXPECT_EQ(curve.Model().First(), 67);
}

TEST_F(CurveWidgetTest, NewDataShowsEverythingAndResetsTheBars) {
    Show(44100);
    curve.VerticalBar()->setSliderPosition(20);
    curve.HorizontalBar()->setSliderPosition(70);
    Show(500);
    EXPECT_EQ(curve.HorizontalBar()->value(), 0);
    EXPECT_EQ(curve.VerticalBar()->value(), 100);
    EXPECT_EQ(curve.Model().Last(), 499);
}

}  // namespace
