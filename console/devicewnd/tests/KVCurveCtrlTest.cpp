// The trend chart's geometry, value range, labels, hit testing and selection on fixed
// inputs, drawn into images rather than onto a screen.
#include "console/devicewnd/KVCurveCtrl.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cstdint>
#include <vector>

namespace {

using namespace qvconsole;

// 410 x 300 with the owners' margins: plot (79, 29) - (299 + 70, 259), 290 x 230.
class KVCurveCtrlTest : public ::testing::Test {
protected:
    // The margins run left, top, right, bottom. On the 400 x 300 layout they give a plot from 80 -
    // 1 = 79 to 400 - 30 - 1 = 369 across and from 29 to 259 down, which the pixel numbers in the
    // tests below depend on. LayoutFor is called by hand because no window is shown.
    KVCurveCtrlTest()
    {
        chart.SetMargins(80, 30, 30, 40);
        chart.resize(400, 300);
        chart.LayoutFor(QSize(400, 300));
        curve = chart.GetCurve(chart.AddCurve("MyCurve"));
    }
    CKVCurveCtrl chart;
    CKVCurve* curve = nullptr;
};

TEST_F(KVCurveCtrlTest, CurvesAreNamedOnceAndLookedUpByIndex)
{
    // An empty name and a taken name both give -1 and add no curve, so the next accepted name gets
    // index 1, right after the fixture's curve at 0.
    EXPECT_EQ(chart.AddCurve(""), -1);
    EXPECT_EQ(chart.AddCurve("MyCurve"), -1);
    EXPECT_EQ(chart.AddCurve("mycurve"), 1); // names compare with case
    EXPECT_EQ(chart.GetCurve(2), nullptr);
    EXPECT_EQ(chart.GetCurve(-1), nullptr);
    // The first curve's default colour; the single point test searches its image for exactly this
    // colour.
    EXPECT_EQ(curve->m_crColor, KVRgb(63, 71, 204));
    EXPECT_FALSE(chart.AddPoint(0, 1, 1, nullptr));
}

// Times, values, qualities and screen points are parallel vectors, so an insert has to put its
// entry at the same index in all four. InsertPoint returns that index.
TEST_F(KVCurveCtrlTest, PointsStayInTimeOrder)
{
    EXPECT_EQ(curve->InsertPoint(10, 1, 0), 0);
    EXPECT_EQ(curve->InsertPoint(30, 3, 0), 1);
    EXPECT_EQ(curve->InsertPoint(20, 2, 1), 1);
    EXPECT_EQ(curve->InsertPoint(20, 9, 0), 1); // before the equal time
    EXPECT_EQ(curve->m_times, (std::vector<double>{10, 20, 20, 30}));
    EXPECT_EQ(curve->m_values, (std::vector<double>{1, 9, 2, 3}));
    EXPECT_EQ(curve->m_qualities, (std::vector<int>{0, 0, 1, 0}));
    ASSERT_EQ(curve->m_screen.size(), 4u);
    // A new point holds (-1, -1) as its screen position here, since nothing has been laid out or
    // drawn after the insert.
    EXPECT_EQ(curve->m_screen[1], QPoint(-1, -1));
    curve->RemoveAllPoints();
    EXPECT_EQ(curve->Count(), 0u);
    EXPECT_TRUE(curve->m_screen.empty());
}

TEST_F(KVCurveCtrlTest, ValueRangeGrowsByTheLeadingDigitInFloatingPoint)
{
    struct Step {
        double value, max, min;
    };
    // 50 -> 45..55; 50 again changes nothing (step 1); 523 -> max 533 (step 10); values
    // with more than ten digits grow by a tenth of their leading digit's weight.
    const Step steps[] = {
        {50, 55, 45},
        {50, 55, 45},
        {523, 533, 45},
        {-7, 533, -7.1},
        {12345678901234.0, 12345678901234.0 + 1e12, -7.1},
        {-98765432109876.0, 12345678901234.0 + 1e12, -98765432109876.0 - 1e12},
    };
    // The steps build on one another, so their order matters. For 523 the leading digit weighs 100
    // and a tenth of it is 10, giving 533 while the minimum stays 45. For -7 the step is 0.1,
    // giving -7.1. The fourteen-digit values have a leading weight of 1e13 and so grow by 1e12.
    for (const Step& s : steps) {
        ASSERT_TRUE(chart.AddPoint(0, 1, s.value, curve));
        EXPECT_DOUBLE_EQ(chart.ValueMax(), s.max) << s.value;
        EXPECT_DOUBLE_EQ(chart.ValueMin(), s.min) << s.value;
    }
}

TEST_F(KVCurveCtrlTest, FirstPointRangeIsAroundItsMagnitude)
{
    // The first point spreads the range by a tenth of its size, here 5, to both sides. Using the
    // magnitude keeps the maximum above the minimum for a negative value.
    chart.AddPoint(0, 1, -50, curve);
    EXPECT_DOUBLE_EQ(chart.ValueMax(), -45);
    EXPECT_DOUBLE_EQ(chart.ValueMin(), -55);
    // A first point of 0 leaves an empty range until the next point widens it.
    chart.SetFirstPointReset(true);
    // After the reset this point starts a new range instead of widening -55 to -45. A tenth of 0
    // is 0, so both ends meet.
    chart.AddPoint(0, 1, 0, curve);
    EXPECT_EQ(chart.ValueMax(), chart.ValueMin());
    // A later 0 has no leading digit to take a step from and widens the range by 0.1 each way.
    chart.AddPoint(0, 2, 0, curve);
    EXPECT_DOUBLE_EQ(chart.ValueMax(), 0.1);
    EXPECT_DOUBLE_EQ(chart.ValueMin(), -0.1);
}

TEST_F(KVCurveCtrlTest, MapsValuesToPlotPixelsAndBack)
{
    const CKVCurveCtrl::TRect plot{79, 29, 369, 259};
    ASSERT_EQ(chart.Plot(), plot);
    // 290 seconds over 290 pixels, and below it 230 units over 230 pixels, so one pixel is one
    // second and one unit. SetValueRange takes the maximum first.
    chart.SetViewTimeRange(1000, 1290);
    chart.SetValueRange(230, 0);
    EXPECT_EQ(chart.MapToScreen(1000, 0), QPoint(79, 259));
    // x is 79 + 145 = 224. Screen y runs downwards, so y is 259 - 115 = 144.
    EXPECT_EQ(chart.MapToScreen(1145, 115), QPoint(224, 144));
    EXPECT_EQ(chart.MapToScreen(1290, 230), QPoint(369, 29));
    // Above the range: above the plot, even for a value that would overflow an int.
    EXPECT_EQ(chart.MapToScreen(1000, 460), QPoint(79, 29 - 230));
    // Converting a double that does not fit an int is undefined in C++, so the test asks only for
    // a point somewhere above the plot and not for an exact y.
    const auto far = chart.MapToScreen(1000, 1e30);
    ASSERT_TRUE(far);
    EXPECT_LT(far->y(), plot.top);
    EXPECT_FALSE(chart.MapToScreen(999.5, 10));  // before the view
    EXPECT_FALSE(chart.MapToScreen(1290.5, 10)); // after it
    // The two ends of the value range differ: a value above it still maps, to a place over the
    // plot, while one below it gives no point.
    EXPECT_FALSE(chart.MapToScreen(1100, -1));   // below the range
    chart.SetValueRange(0, 230);
    EXPECT_FALSE(chart.MapToScreen(1100, 10));   // inverted range
    chart.SetValueRange(230, 0);

    const auto tv = chart.PixelToValue(QPoint(224, 144));
    ASSERT_TRUE(tv);
    // The inverse of the mapping above: 1000 + (224 - 79) = 1145 and 259 - 144 = 115.
    EXPECT_DOUBLE_EQ(tv->first, 1145);
    EXPECT_DOUBLE_EQ(tv->second, 115);
    EXPECT_TRUE(chart.PixelToValue(QPoint(79, 29)));
    // Time 1290 maps to x 369, yet x 369 does not read back, because the plot is half open for
    // pixels.
    EXPECT_FALSE(chart.PixelToValue(QPoint(369, 100))); // right edge excluded
    EXPECT_FALSE(chart.PixelToValue(QPoint(100, 259))); // bottom edge excluded
    CKVCurveCtrl empty;
    empty.LayoutFor(QSize(400, 300));
    empty.SetViewTimeRange(1000, 1290);
    EXPECT_FALSE(empty.PixelToValue(QPoint(224, 144))); // no curve
}

TEST_F(KVCurveCtrlTest, TimeLabelsThinOutWhenTheyDoNotFit)
{
    // Ten steps across 300 pixels put eleven labels 30 pixels apart.
    chart.LayoutFor(QSize(410, 300)); // plot 300 wide
    chart.SetViewTimeRange(0, 1000);
    // The text width is passed in as a function, so the result does not depend on the fonts of the
    // machine.
    const auto widths = [&](int w) {
        std::vector<int> at;
        for (const auto& l : chart.TimeLabels([w](const std::string&) { return w; }))
            at.push_back(l.pos);
        return at;
    };
    // Eleven labels of 40 pixels need 440, more than the 300 there are, so every second one is
    // kept, 60 pixels apart.
    EXPECT_EQ(widths(40), (std::vector<int>{79, 139, 199, 259, 319, 379}));
    // 11 x 27 = 297 still fits into 300, so no label is dropped.
    EXPECT_EQ(widths(27).size(), 11u);
    chart.SetViewTimeRange(5, 5 + 1e-6); // a span too small for labels
    EXPECT_TRUE(widths(10).empty());
}

TEST_F(KVCurveCtrlTest, ValueLabelsRoundToHundredthsWithoutOverflow)
{
    // In hundredths this maximum is 1e14, far outside a 32-bit integer.
    chart.SetValueRange(1e12, 0);
    auto labels = chart.ValueLabels(10);
    ASSERT_EQ(labels.size(), 11u);
    // Labels run from the bottom of the plot to the top, 23 pixels apart.
    EXPECT_EQ(labels[0], (CKVCurveCtrl::TLabel{"0.00", 259}));
    EXPECT_EQ(labels[5].text, "500000000000.00");
    EXPECT_EQ(labels[10], (CKVCurveCtrl::TLabel{"1000000000000.00", 29}));
    chart.SetValueRange(1, 0);
    labels = chart.ValueLabels(10);
    EXPECT_EQ(labels[3].text, "0.30");
    EXPECT_EQ(chart.ValueLabels(21).size(), 6u); // 11 x 21 > 230: even t only
    // Equal ends leave no span to divide, the state a first point of 0 produces.
    chart.SetValueRange(1, 1);
    EXPECT_TRUE(chart.ValueLabels(10).empty());
}

TEST_F(KVCurveCtrlTest, SinglePointIsATwoPixelSquare)
{
    chart.SetViewTimeRange(1000, 1290);
    chart.SetValueRange(230, 0);
    chart.SetFirstPointReset(false);
    // With one pixel per second and unit this point maps to (224, 144). The square covers that
    // pixel and its neighbours to the left and above.
    curve->InsertPoint(1145, 115, 0);
    QImage image(400, 300, QImage::Format_RGB32);
    QPainter p(&image);
    chart.Render(p, QSize(400, 300), true);
    // Painting ends before the pixels are read.
    p.end();
    const QRgb ink = qRgb(63, 71, 204);
    std::vector<QPoint> inked;
    // The scan goes row by row, which fixes the order of the expected points. It compares colours
    // exactly, so smoothed edges or this colour anywhere else in the image would fail the test.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == ink)
                inked.emplace_back(x, y);
    EXPECT_EQ(inked, (std::vector<QPoint>{{223, 143}, {224, 143}, {223, 144}, {224, 144}}));
}

TEST_F(KVCurveCtrlTest, HitTestFindsPointsAndSegments)
{
    // Screen positions are set directly, so no layout or drawing is needed. The other vectors get
    // the same length to keep the four parallel.
    curve->m_screen = {QPoint(100, 100), QPoint(102, 200)};
    curve->m_times = {1, 2};
    curve->m_values = {0, 0};
    curve->m_qualities = {0, 0};
    struct Case {
        QPoint at;
        bool hit;
        int index;
    };
    // Points 2 pixels apart in x: between them, a hit only strictly between their y.
    const Case narrow[] = {{{101, 150}, true, -1}, {{101, 250}, false, -1}, {{101, 50}, false, -1},
                           {{102, 202}, true, 1},  {{99, 101}, true, 0},    {{95, 100}, false, -1}};
    for (const Case& c : narrow) {
        const auto hit = curve->HitTest(c.at);
        EXPECT_EQ(hit.hit, c.hit) << c.at.x() << "," << c.at.y();
        // An index of -1 with a hit means the segment was hit and not a point. On a miss the index
        // is not compared.
        if (c.hit) {
            EXPECT_EQ(hit.index, c.index) << c.at.x() << "," << c.at.y();
        }
    }
    // Farther apart: near the line through them.
    curve->m_screen = {QPoint(100, 100), QPoint(200, 200)};
    // This spot is 3 pixels under the diagonal, about 2.1 from it at right angles; the next one is
    // 10 under, about 7.1 away, and misses.
    EXPECT_TRUE(curve->HitTest(QPoint(150, 153)).hit);
    EXPECT_FALSE(curve->HitTest(QPoint(150, 160)).hit);
    EXPECT_EQ(curve->HitTest(QPoint(203, 202)).index, 1);
}

TEST_F(KVCurveCtrlTest, ClicksSelectUnselectAndNotify)
{
    curve->m_screen = {QPoint(100, 100), QPoint(200, 200)};
    curve->m_times = {1, 2};
    curve->m_values = {0, 0};
    curve->m_qualities = {0, 0};
    std::vector<int> codes;
    int answer = 0;
    // The handler records the codes in order and returns the owner's answer, where 0 lets the
    // selection go ahead.
    chart.SetNotifyHandler([&](const CKVCurveCtrl::TNMCurveCtrl& nm) {
        codes.push_back(nm.code);
        return answer;
    });
    chart.OnLButtonDown(QPoint(150, 150), false);
    EXPECT_EQ(curve->m_bSelected, 1);
    chart.OnLButtonDown(QPoint(150, 150), true); // shift-click on a selected curve
    EXPECT_EQ(curve->m_bSelected, 0);
    chart.OnLButtonDown(QPoint(150, 150), true);
    EXPECT_EQ(curve->m_bSelected, 1);
    // Far from the line, so the curve is unselected. The owner gets only the empty click code for
    // this, without a separate unselect.
    chart.OnLButtonDown(QPoint(300, 120), false); // empty plot area
    EXPECT_EQ(curve->m_bSelected, 0);
    answer = 1; // the owner refuses the selection
    // The select code is still sent, as the last entry below shows, but the answer of 1 keeps the
    // curve unselected.
    chart.OnLButtonDown(QPoint(150, 150), false);
    EXPECT_EQ(curve->m_bSelected, 0);
    EXPECT_EQ(codes, (std::vector<int>{CKVCurveCtrl::CKVN_SELECT, CKVCurveCtrl::CKVN_UNSELECT,
                                       CKVCurveCtrl::CKVN_SELECT, CKVCurveCtrl::CKVN_EMPTYCLICK,
                                       CKVCurveCtrl::CKVN_SELECT}));
}

TEST_F(KVCurveCtrlTest, HoverOnASelectedPointSetsItsTooltip)
{
    EXPECT_EQ(chart.ToolTipText(), "Control ToolTips");
    curve->m_screen = {QPoint(100, 100), QPoint(200, 200)};
    curve->m_times = {0, 1.25};
    curve->m_values = {0, 3.14159};
    curve->m_qualities = {0, 192};
    chart.OnMouseMove(QPoint(201, 201)); // not selected: no tooltip
    EXPECT_EQ(chart.ToolTipText(), "Control ToolTips");
    curve->m_bSelected = 1;
    chart.OnMouseMove(QPoint(201, 201));
    // The value has two decimals and the quality follows in braces. Only the start and the end are
    // compared, not the time text between them.
    EXPECT_EQ(chart.ToolTipText().substr(0, 14), "3.14  {Q=192} ");
    // Time 1.25 ends in 250 milliseconds.
    EXPECT_EQ(chart.ToolTipText().substr(chart.ToolTipText().size() - 5), ".250]");
}

} // namespace
