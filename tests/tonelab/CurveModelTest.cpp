// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

#include "tonelab/CurveModel.h"
#include "tonelab/Synthesis.h"

namespace tonelab {
namespace {

// A client area whose plot is 1000 pixels wide (4..1004) and 200 high (22..222).
constexpr CurveRect kClient{0, 0, 1016, 234};

// Sine values, so despite the name they rise and fall; the first peak is near index 157. The
// window and cursor tests depend only on how many there are.
std::vector<double> Ramp(int count) {
    std::vector<double> v(count);
    for (int i = 0; i < count; ++i) v[i] = std::sin(i * 0.01);
    return v;
}

// Scale 1 and offset 0 make the readout's x the plain index. Callers pass temporaries such as {0,
// 1, 0} and read the model afterwards, so the tests rely on the model keeping its own values.
CurveModel ModelWith(const std::vector<double>& values) {
    CurveModel m;
    m.Layout(kClient);
    m.SetData(values.data(), static_cast<int>(values.size()), 1.0, 0.0);
    return m;
}

// The horizontal state compared as a whole, so that a step which moves the cursor correctly but
// disturbs the window or the thumb still fails.
struct Window {
    int first, last, cursor, thumb;
    bool operator==(const Window&) const = default;
};
// Lets GoogleTest print a failed comparison as readable positions instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Window& w) {
    return os << w.first << ".." << w.last << " cursor " << w.cursor << " thumb " << w.thumb;
}
Window WindowOf(const CurveModel& m) {
    return {m.First(), m.Last(), m.Cursor(), m.HorizontalPosition()};
}

void Press(CurveModel& m, ScrollCode code, int times) {
    for (int k = 0; k < times; ++k) m.HScroll(code, 0);
}

// Both bars are 10 pixels thick, leaving 1006 by 224. The field starts at (2, 20) in that area,
// and the plot lies 2 pixels inside the field on each side.
TEST(CurveModelLayout, PlacesBarsAndPlot) {
    CurveModel m;
    m.Layout(kClient);
    EXPECT_EQ(m.PlotRect(), (CurveRect{4, 22, 1004, 222}));
    EXPECT_EQ(m.FieldRect(), (CurveRect{2, 20, 1006, 224}));
    EXPECT_EQ(m.HorizontalBarRect(), (CurveRect{0, 224, 1006, 234}));
    EXPECT_EQ(m.VerticalBarRect(), (CurveRect{1006, 0, 1016, 224}));
}

// A client under 20 wide or under 30 high gets no bars or margins. At exactly 20 by 30 the normal
// layout applies and the plot's bottom, 18, lies above its top, 22, so a positive plot height
// cannot be assumed.
TEST(CurveModelLayout, SmallClientPlotsOverAllOfIt) {
    CurveModel m;
    m.Layout({0, 0, 100, 29});
    EXPECT_EQ(m.PlotRect(), (CurveRect{0, 0, 100, 29}));
    m.Layout({0, 0, 19, 300});
    EXPECT_EQ(m.PlotRect(), (CurveRect{0, 0, 19, 300}));
    m.Layout({0, 0, 20, 30});
    EXPECT_EQ(m.PlotRect(), (CurveRect{4, 22, 8, 18}));
}

// With no data the cursor runs over 0..100 like the bar: 150 steps right stop at 100, 30 left give
// 70, and 100 more stop at 0.
TEST(CurveModelEmpty, DrawsNothingAndArrowsMoveWithinTheBarRange) {
    CurveModel m;
    m.Layout(kClient);
    EXPECT_EQ(m.VertexCount(), 0);
    EXPECT_EQ(m.Readout(), "");
    Press(m, ScrollCode::LineRight, 150);
    EXPECT_EQ(WindowOf(m), (Window{0, 100, 100, 100}));
    Press(m, ScrollCode::LineLeft, 30);
    EXPECT_EQ(WindowOf(m), (Window{0, 100, 70, 70}));
    Press(m, ScrollCode::LineLeft, 100);
    EXPECT_EQ(WindowOf(m), (Window{0, 100, 0, 0}));
    EXPECT_FALSE(m.VScroll(ScrollCode::LineUp, 0));  // the bar moves, the view does not
    EXPECT_EQ(m.VerticalPosition(), 99);
    EXPECT_EQ(WindowOf(m), (Window{0, 100, 0, 0}));
    m.MouseDown(500);
    EXPECT_FALSE(m.MouseMove(100));
}

// Three values make two intervals of 500 pixels, and the range 0..1 spans the 200 pixels of
// height. Vertical position 100 stands for the whole curve.
TEST(CurveModelData, TriangleTable) {
    CurveModel m = ModelWith({0, 1, 0});
    EXPECT_EQ(m.Readout(), "x=  0.000, y=  0.000");
    EXPECT_EQ(m.YMin(), 0.0);
    EXPECT_EQ(m.YMax(), 1.0);
    EXPECT_EQ(m.Vertices(), (std::vector<CurvePoint>{{4, 222}, {504, 22}, {1004, 222}}));
    EXPECT_EQ(m.CursorX(), 4);
    EXPECT_EQ(WindowOf(m), (Window{0, 2, 0, 0}));
    EXPECT_EQ(m.VerticalPosition(), 100);
}

TEST(CurveModelData, SamplesOfThePeriodicSound) {
    WaveTable table;
    ParseWaveTable(L"0 1", table);
    const std::vector<int16_t> samples = MakePeriodicSound(table);
    CurveModel m;
    m.Layout(kClient);
    m.SetData(samples.data(), static_cast<int>(samples.size()), 1.0, 0.0);
    EXPECT_EQ(m.Readout(), "x=  0.000, y=-30000.000");
    EXPECT_EQ(m.Count(), 44100);
    // One vertex for each value, even with 44 values to a pixel column.
    EXPECT_EQ(m.VertexCount(), 44100);
    EXPECT_EQ(m.YMin(), -30000.0);
    EXPECT_EQ(m.Vertex(0), (CurvePoint{4, 222}));
    EXPECT_EQ(m.Vertex(44099).x, 1004);
    // The bar's 100 steps divide the span logarithmically from 10 values to all of them. Position
    // 50 therefore shows 10 × √4410, about 664 values, a number many tests below use.
    EXPECT_DOUBLE_EQ(m.ZoomStep(), (std::log(44100.0) - std::log(10.0)) / 100);
}

// Index 1 reads as 1 × 0.5 + 10 = 10.5, while y is shown unscaled. No layout is needed for the
// readout.
TEST(CurveModelData, ReadoutUsesScaleAndOffset) {
    CurveModel m;
    const double values[] = {2.5, -1.25};
    m.SetData(values, 2, 0.5, 10.0);
    m.HScroll(ScrollCode::LineRight, 0);
    EXPECT_EQ(m.Readout(), "x= 10.500, y= -1.250");
}

// A flat curve gets a range of 1, so placing its values never divides by zero.
TEST(CurveModelData, EqualValuesLieAlongTheBottom) {
    CurveModel m = ModelWith({0, 0});
    EXPECT_EQ(m.YMax(), m.YMin() + 1);
    EXPECT_EQ(m.Vertices(), (std::vector<CurvePoint>{{4, 222}, {1004, 222}}));
}

// An empty update is ignored, so SetData cannot be used to clear the curve.
TEST(CurveModelData, CountOfZeroOrLessKeepsTheCurve) {
    CurveModel m = ModelWith({0, 1, 0});
    const double other[] = {5};
    m.SetData(other, 0, 1.0, 0.0);
    m.SetData(other, -3, 1.0, 0.0);
    EXPECT_EQ(m.Count(), 3);
    EXPECT_EQ(m.Readout(), "x=  0.000, y=  0.000");
}

TEST(CurveModelData, BufferOnlyGrows) {
    CurveModel m = ModelWith(Ramp(100));
    EXPECT_EQ(m.Capacity(), 100);
    // The temporary vector lives until the end of the statement, so the pointer is valid
    // throughout the call.
    m.SetData(Ramp(10).data(), 10, 1.0, 0.0);
    EXPECT_EQ(m.Capacity(), 100);
    EXPECT_EQ(m.Count(), 10);
    m.SetData(Ramp(200).data(), 200, 1.0, 0.0);
    EXPECT_EQ(m.Capacity(), 200);
}

// The zoom and the cursor are moved first, to show that new data resets both and nothing carries
// over from the old curve.
TEST(CurveModelData, SetDataShowsTheWholeNewCurve) {
    CurveModel m = ModelWith(Ramp(44100));
    m.VScroll(ScrollCode::ThumbTrack, 30);
    Press(m, ScrollCode::LineRight, 5);
    m.SetData(Ramp(500).data(), 500, 1.0, 0.0);
    EXPECT_EQ(WindowOf(m), (Window{0, 499, 0, 0}));
    EXPECT_EQ(m.VerticalPosition(), 100);
}

// One value leaves no interval to divide by, so its vertex sits at the left edge. The thumb still
// follows the bar to 60 although the cursor has nowhere to go; the next arrow sets it back to 0.
TEST(CurveModelDegenerate, SingleValueIsOnePointAtTheLeft) {
    CurveModel m = ModelWith({0.75});
    EXPECT_EQ(m.Vertices(), (std::vector<CurvePoint>{{4, 222}}));
    EXPECT_EQ(m.CursorX(), 4);
    m.HScroll(ScrollCode::LineRight, 0);
    m.HScroll(ScrollCode::ThumbTrack, 60);
    EXPECT_EQ(WindowOf(m), (Window{0, 0, 0, 60}));
    m.HScroll(ScrollCode::LineLeft, 0);
    EXPECT_EQ(WindowOf(m), (Window{0, 0, 0, 0}));
    m.MouseDown(300);
    EXPECT_FALSE(m.MouseMove(900));
    EXPECT_EQ(m.Readout(), "x=  0.000, y=  0.750");
}

// A plot without width has no pixels to convert into values, so the anchor falls back to the first
// value and dragging reports no change.
TEST(CurveModelDegenerate, ZeroWidthPlotDrawsAtOneColumnAndDoesNotPan) {
    CurveModel m;
    m.Layout({0, 0, 0, 50});
    const std::vector<double> values = Ramp(50);
    m.SetData(values.data(), 50, 1.0, 0.0);
    for (const CurvePoint& p : m.Vertices()) EXPECT_EQ(p.x, 0);
    m.MouseDown(10);
    EXPECT_EQ(m.DragAnchor(), 0);
    EXPECT_FALSE(m.MouseMove(-40));
    EXPECT_EQ(WindowOf(m), (Window{0, 49, 0, 0}));
}

struct ZoomCase {
    int cursorSteps;  // right-arrow presses from the first value, whole curve visible
    int zoom;
    Window expected;
};

class CurveModelZoomTest : public testing::TestWithParam<ZoomCase> {};

// The window extends half the span to each side of the cursor: at position 50, 1000 − 332 = 668 to
// 1000 + 332 = 1332. The thumb is then the cursor's place in the window in percent.
TEST_P(CurveModelZoomTest, CentresTheWindowOnTheCursor) {
    CurveModel m = ModelWith(Ramp(44100));
    Press(m, ScrollCode::LineRight, GetParam().cursorSteps);
    EXPECT_TRUE(m.VScroll(ScrollCode::ThumbTrack, GetParam().zoom));
    EXPECT_EQ(WindowOf(m), GetParam().expected);
    EXPECT_EQ(m.VerticalPosition(), GetParam().zoom);
}

// The ends differ. At the start the window keeps its full span, 0..664, but at the other end it is
// cut: cursor 44098 gives 44093..44099, only 6 wide, and a thumb of 5 × 100 / 6 = 83.
INSTANTIATE_TEST_SUITE_P(Cases, CurveModelZoomTest,
                         testing::Values(ZoomCase{0, 50, {0, 664, 0, 0}},
                                         ZoomCase{0, 0, {0, 10, 0, 0}},
                                         ZoomCase{1000, 0, {995, 1005, 1000, 50}},
                                         ZoomCase{1000, 50, {668, 1332, 1000, 50}},
                                         ZoomCase{44099 - 1, 0, {44093, 44099, 44098, 83}},
                                         ZoomCase{0, 100, {0, 44099, 0, 0}}));

// An arrow at either end of the bar still returns true although the position stays put. One step
// up from 100 reduces the span from 44099 to about 40550.
TEST(CurveModelZoom, ArrowsStepTheZoomAndTheBarKeepsItsRange) {
    CurveModel m = ModelWith(Ramp(44100));
    EXPECT_TRUE(m.VScroll(ScrollCode::LineDown, 0));
    EXPECT_EQ(m.VerticalPosition(), 100);
    EXPECT_TRUE(m.VScroll(ScrollCode::LineUp, 0));
    EXPECT_EQ(m.VerticalPosition(), 99);
    EXPECT_EQ(m.Last(), static_cast<int>(10 * std::exp(99 * m.ZoomStep())));
    m.VScroll(ScrollCode::ThumbTrack, 0);
    EXPECT_TRUE(m.VScroll(ScrollCode::LineUp, 0));
    EXPECT_EQ(m.VerticalPosition(), 0);
    EXPECT_EQ(WindowOf(m), (Window{0, 10, 0, 0}));
}

TEST(CurveModelZoom, OtherCodesDoNothing) {
    CurveModel m = ModelWith(Ramp(44100));
    m.VScroll(ScrollCode::ThumbTrack, 40);
    const Window before = WindowOf(m);
    for (ScrollCode code : {ScrollCode::PageLeft, ScrollCode::PageRight, ScrollCode::EndScroll,
                            ScrollCode::Left, ScrollCode::Right}) {
        EXPECT_FALSE(m.VScroll(code, 3));
    }
    EXPECT_EQ(m.VerticalPosition(), 40);
    EXPECT_EQ(WindowOf(m), before);
}

// The smallest span is 10, so these curves are always shown whole. The bar's position still
// changes to 0 although the call reports no change of view.
TEST(CurveModelZoom, TenValuesOrFewerDoNotZoom) {
    for (int count = 3; count <= 10; ++count) {
        CurveModel m = ModelWith(Ramp(count));
        EXPECT_FALSE(m.VScroll(ScrollCode::ThumbTrack, 0));
        EXPECT_EQ(m.VerticalPosition(), 0);
        EXPECT_EQ(WindowOf(m), (Window{0, count - 1, 0, 0})) << count << " values";
    }
}

// With a span of 10 the cursor is near both edges at once, so every arrow moves window and cursor
// together and the thumb stays at 50.
TEST(CurveModelCursor, ArrowsInsideAZoomedWindow) {
    CurveModel m = ModelWith(Ramp(44100));
    Press(m, ScrollCode::LineRight, 1000);
    m.VScroll(ScrollCode::ThumbTrack, 0);
    ASSERT_EQ(WindowOf(m), (Window{995, 1005, 1000, 50}));
    m.HScroll(ScrollCode::LineLeft, 0);
    EXPECT_EQ(WindowOf(m), (Window{994, 1004, 999, 50}));
    m.HScroll(ScrollCode::Right, 0);  // SB_RIGHT acts as a line step
    EXPECT_EQ(WindowOf(m), (Window{995, 1005, 1000, 50}));
}

// The window shifts once the cursor is less than 20 from the edge it moves towards. At 644 the
// distance to 664 is exactly 20 and nothing shifts; at 645 it is 19, so the window becomes 1..665.
TEST(CurveModelCursor, WindowFollowsWithinTwentyValuesOfTheEdge) {
    CurveModel m = ModelWith(Ramp(44100));
    m.VScroll(ScrollCode::ThumbTrack, 50);  // 0..664
    Press(m, ScrollCode::LineRight, 644);
    EXPECT_EQ(WindowOf(m), (Window{0, 664, 644, 96}));
    m.HScroll(ScrollCode::LineRight, 0);
    EXPECT_EQ(WindowOf(m), (Window{1, 665, 645, 96}));
    Press(m, ScrollCode::LineLeft, 624);
    EXPECT_EQ(WindowOf(m), (Window{1, 665, 21, 3}));
    m.HScroll(ScrollCode::LineLeft, 0);
    EXPECT_EQ(WindowOf(m), (Window{0, 664, 20, 3}));
    m.HScroll(ScrollCode::LineLeft, 0);  // the window is at the start: only the cursor moves
    EXPECT_EQ(WindowOf(m), (Window{0, 664, 19, 2}));
}

TEST(CurveModelCursor, WholeCurveArrowAndEnds) {
    CurveModel m = ModelWith(Ramp(44100));
    m.HScroll(ScrollCode::LineRight, 0);
    // One value in 44099 is under one percent, so the thumb stays at 0 while the cursor moves.
    EXPECT_EQ(WindowOf(m), (Window{0, 44099, 1, 0}));
    m.HScroll(ScrollCode::ThumbPosition, 100);
    EXPECT_EQ(WindowOf(m), (Window{0, 44099, 44099, 100}));
    m.HScroll(ScrollCode::LineRight, 0);
    EXPECT_EQ(WindowOf(m), (Window{0, 44099, 44099, 100}));
    m.HScroll(ScrollCode::ThumbTrack, 0);
    m.HScroll(ScrollCode::LineLeft, 0);
    EXPECT_EQ(WindowOf(m), (Window{0, 44099, 0, 0}));
}

// Position 25 lands on 668 + 166 = 834. Positions over 100 count as 100, and the page and end
// codes must not use the position they carry, or the cursor would jump to 10 percent.
TEST(CurveModelCursor, ThumbPlacesTheCursorWithinTheWindow) {
    CurveModel m = ModelWith(Ramp(44100));
    Press(m, ScrollCode::LineRight, 1000);
    m.VScroll(ScrollCode::ThumbTrack, 50);  // 668..1332
    m.HScroll(ScrollCode::ThumbTrack, 25);
    EXPECT_EQ(WindowOf(m), (Window{668, 1332, 668 + 664 * 25 / 100, 25}));
    m.HScroll(ScrollCode::ThumbTrack, 250);  // beyond the control's range
    EXPECT_EQ(WindowOf(m), (Window{668, 1332, 1332, 100}));
    for (ScrollCode code : {ScrollCode::PageLeft, ScrollCode::PageRight, ScrollCode::EndScroll}) {
        m.HScroll(code, 10);
    }
    EXPECT_EQ(WindowOf(m), (Window{668, 1332, 1332, 100}));
}

// Pixel 500 of 1000 over a span of 664 is value 332, the anchor. At pixel 400 value 265 is under
// the mouse, so the window moves by 332 − 265 = 67 to bring the anchor back there.
TEST(CurveModelDrag, PansTheWindowAndCarriesTheCursor) {
    CurveModel m = ModelWith(Ramp(44100));
    m.VScroll(ScrollCode::ThumbTrack, 50);  // 0..664, plot 4..1004
    m.MouseDown(4 + 500);
    EXPECT_EQ(m.DragAnchor(), 332);
    EXPECT_TRUE(m.Dragging());
    EXPECT_EQ(WindowOf(m), (Window{0, 664, 0, 0}));  // a click alone moves nothing
    EXPECT_TRUE(m.MouseMove(4 + 400));
    EXPECT_EQ(WindowOf(m), (Window{67, 731, 67, 0}));  // the thumb is not touched
    // Here value 67 + 398 = 465 is under the mouse, which asks for a shift of −133; the window
    // stops at 0.
    EXPECT_TRUE(m.MouseMove(4 + 600));
    EXPECT_EQ(WindowOf(m), (Window{0, 664, 0, 0}));
    EXPECT_FALSE(m.MouseMove(4 + 500));  // back over the anchor
    m.MouseUp();
    EXPECT_FALSE(m.Dragging());
    EXPECT_FALSE(m.MouseMove(4 + 100));
    EXPECT_EQ(WindowOf(m), (Window{0, 664, 0, 0}));
}

// Unlike a zoom near the end, a pan never shortens the window, and the cursor keeps its distance
// of 332 from the first value. INT_MIN minus the plot's left edge does not fit in an int, so the
// conversion needs a wider type.
TEST(CurveModelDrag, StopsAtBothEndsWithTheSameSpan) {
    CurveModel m = ModelWith(Ramp(44100));
    Press(m, ScrollCode::LineRight, 1000);
    m.VScroll(ScrollCode::ThumbTrack, 50);  // 668..1332
    m.MouseDown(4);
    EXPECT_EQ(m.DragAnchor(), 668);
    m.MouseMove(INT_MIN);  // captured far outside the window
    EXPECT_EQ(WindowOf(m), (Window{44099 - 664, 44099, 44099 - 664 + 332, 50}));
    m.MouseMove(INT_MAX);
    EXPECT_EQ(WindowOf(m), (Window{0, 664, 332, 50}));
}

// The anchor is an index into the old curve, here far beyond the three new values, so it must not
// survive the change of data.
TEST(CurveModelDrag, NewDataEndsTheDrag) {
    CurveModel m = ModelWith(Ramp(44100));
    m.MouseDown(900);
    m.SetData(Ramp(3).data(), 3, 1.0, 0.0);
    EXPECT_FALSE(m.Dragging());
    EXPECT_FALSE(m.MouseMove(10));
    EXPECT_EQ(WindowOf(m), (Window{0, 2, 0, 0}));
}

// A press beside the plot takes the nearest visible value, so the anchor is a valid index.
TEST(CurveModelDrag, AnchorIsClampedToTheWindow) {
    CurveModel m = ModelWith(Ramp(100));
    m.MouseDown(-50);
    EXPECT_EQ(m.DragAnchor(), 0);
    m.MouseDown(5000);
    EXPECT_EQ(m.DragAnchor(), 99);
}

}  // namespace
}  // namespace tonelab
