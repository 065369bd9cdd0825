/*
 * Drives an editable curve: points on a scale from 0 to 10000, 257 samples computed from them, and
 * the steps of a pointer that presses, drags and releases. A press selects or inserts the current
 * point, which drag and release then move. After changing points the tests call UpdateSamples
 * before they read samples. Drawing is checked through a canvas that records its calls as text.
 */
#include "core/Curve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

std::vector<CurvePoint> Pts(std::initializer_list<CurvePoint> l) { return l; }

TEST(Curve, FreshCurveIsTheDiagonal)
{
    CCurve c;
    ASSERT_EQ(c.m_nCount, 2);
    EXPECT_FALSE(c.IsEditable(0));
    EXPECT_FALSE(c.IsEditable(1));
    for (int i = 0; i < CCurve::kSampleCount; ++i) {
        // Integer division cuts x down, so sample 1 is at 39; y may be up to 1 higher, which is
        // why the checks allow a small gap.
        EXPECT_EQ(c.m_samples[i].x, i * 10000 / 256);
        EXPECT_GE(c.m_samples[i].y - c.m_samples[i].x, 0);
        EXPECT_LE(c.m_samples[i].y - c.m_samples[i].x, 1);
    }
}

TEST(Curve, ConstraintStopsShortOfNeighbours)
{
    CCurve c;
    auto p = Pts({{0, 0}, {3000, 3000}, {6000, 6000}, {10000, 10000}});
    c.SetPoints(p.data(), 4);
    CurvePoint q{7000, 500};
    // SetPoint writes the position it really took back into q. x stops 10 short of the next point,
    // 6000 - 10 = 5990, while y is free.
    ASSERT_TRUE(c.SetPoint(1, &q));
    EXPECT_EQ(q, (CurvePoint{5990, 500}));
    q = {-50, 20000};
    c.SetPoint(2, &q);
    EXPECT_EQ(q.x, 6000); // 5990 + 10
    EXPECT_EQ(q.y, 20000);
    EXPECT_FALSE(c.SetPoint(4, &q));

    CCurveDouble d;
    d.SetPoints(p.data(), 4);
    q = {4000, 9000};
    // This class limits y the same way, so 9000 becomes 6000 - 10 = 5990.
    d.SetPoint(1, &q);
    EXPECT_EQ(q, (CurvePoint{4000, 5990}));
}

TEST(Curve, PressInsertsOnLineAndDropMerges)
{
    CCurve c;
    c.PressStep({5000, 5000});
    ASSERT_EQ(c.m_nCount, 3);
    EXPECT_EQ(c.m_nCurrent, 1);
    c.DragStep({5000, 8000});
    EXPECT_EQ(c.m_points[1], (CurvePoint{5000, 8000}));
    // Past the right neighbour: 10 short of it.
    c.DragStep({12000, 9000});
    EXPECT_EQ(c.m_points[1].x, 9990);
    // Dropped within 625 of the next (end) point: removed, index stays.
    c.ReleaseStep({9800, 9700});
    EXPECT_EQ(c.m_nCount, 2);

    c.UpdateSamples();
    c.PressStep({3000, 3000});
    c.PressStep({6000, 6000});
    c.UpdateSamples();
    ASSERT_EQ(c.m_nCount, 4);
    c.PressAt({6000, 6000});
    ASSERT_EQ(c.m_nCurrent, 2);
    // 3400 is 400 from the point at 3000, within the merge distance of 625, so the dragged point
    // vanishes and the current index steps down to its neighbour.
    c.ReleaseStep({3400, 3300}); // near the previous one
    EXPECT_EQ(c.m_nCount, 3);
    EXPECT_EQ(c.m_nCurrent, 1);

    c.m_dwFlags |= kCurveNoMerge;
    c.PressStep({6000, 6000});
    c.UpdateSamples();
    c.ReleaseStep({3100, 3000});
    EXPECT_EQ(c.m_nCount, 4);
}

TEST(Curve, PressOffTheLineAndFullCurve)
{
    CCurve c;
    c.PressAt({9000, 1000});
    EXPECT_EQ(c.m_nCount, 2);
    EXPECT_EQ(c.m_nCurrent, 0);
    std::vector<CurvePoint> many;
    for (int i = 0; i < 101; ++i)
        many.push_back({i * 100, i * 100});
    // Asking for 150 gives 101, the most a curve holds and exactly what the vector contains.
    c.SetPoints(many.data(), 150);
    ASSERT_EQ(c.m_nCount, 101);
    c.UpdateSamples();
    EXPECT_FALSE(c.CanAddPoint());
    // A full curve takes no new point, so the press selects an existing one. Points 42 and 43 are
    // equally far off (60 and 40 against 40 and 60), and the lower index wins.
    c.PressAt({4260, 4240});
    EXPECT_EQ(c.m_nCount, 101);
    EXPECT_EQ(c.m_nCurrent, 42);
}

TEST(Curve, EndsKeepXAndCannotBeDeleted)
{
    CCurve c;
    c.m_dwFlags = kCurveFirstEditable | kCurveLastEditable | kCurveEndsKeepX;
    c.UpdateSamples();
    c.PressStep({0, 0});
    ASSERT_EQ(c.m_nCurrent, 0);
    c.DragStep({2000, 3000});
    EXPECT_EQ(c.m_points[0], (CurvePoint{0, 3000}));
    EXPECT_FALSE(c.DeletePoint(0));
    EXPECT_EQ(c.m_nCount, 2);
}

TEST(Curve, DeleteAndNeighbourChoice)
{
    CCurve c;
    auto p = Pts({{0, 0}, {2000, 2000}, {3000, 3000}, {7000, 7000}, {10000, 10000}});
    c.SetPoints(p.data(), 5);
    EXPECT_EQ(c.m_nCurrent, 2);
    EXPECT_EQ(c.NeighbourIndex(2), 1); // previous is nearer
    EXPECT_FALSE(c.DeletePoint(0));
    EXPECT_TRUE(c.DeletePoint(2));
    EXPECT_EQ(c.m_nCurrent, 1);
    EXPECT_EQ(c.m_nCount, 4);
    EXPECT_EQ(c.m_points[2], (CurvePoint{7000, 7000}));
    // The ends are not editable here, so asking for one selects the nearest inner point.
    c.SetCurrentIndex(0);
    EXPECT_EQ(c.m_nCurrent, 1);
    c.SetCurrentIndex(3);
    EXPECT_EQ(c.m_nCurrent, 2);
}

TEST(Curve, PeakIsFlatAndSamplerCallback)
{
    CCurve c;
    auto p = Pts({{0, 0}, {5000, 8000}, {10000, 0}});
    c.SetPoints(p.data(), 3);
    c.UpdateSamples();
    EXPECT_EQ(c.m_samples[128].y, 8000);
    EXPECT_LE(c.m_samples[127].y, 8000);
    EXPECT_LE(c.m_samples[129].y, 8000);
    EXPECT_GE(c.m_samples[127].y, 7995);

    CCurveEx e;
    int calls = 0;
    struct Data { int* calls; int answer; } data{&calls, 1};
    // No captures, so the lambda converts to a plain function pointer; its state comes through the
    // last argument. A return of 0 declines, and the curve then computes the samples itself:
    // sample 10 lies at 10 * 10000 / 256 = 390.
    e.m_pfnSampler = [](const CurvePoint*, int, int, CurvePoint* s, int n, void* u) {
        auto* d = static_cast<Data*>(u);
        ++*d->calls;
        if (d->answer)
            for (int i = 0; i < n; ++i)
                s[i] = {i, 42};
        return d->answer;
    };
    e.m_pSamplerData = &data;
    e.UpdateSamples();
    EXPECT_EQ(e.m_samples[10], (CurvePoint{10, 42}));
    data.answer = 0;
    e.UpdateSamples();
    EXPECT_EQ(e.m_samples[10].x, 390);
    EXPECT_EQ(calls, 2);
}

struct RecordingCanvas : ICurveCanvas
{
    std::vector<std::string> ops;
    void SetPen(CurveColor c, int w, int rop) override { ops.push_back("pen " + std::to_string(c) + " " + std::to_string(w) + " " + std::to_string(rop)); }
    void SetBrush(CurveColor c, int rop) override { ops.push_back("brush " + std::to_string(c) + " " + std::to_string(rop)); }
    void Polyline(const CurvePoint*, int n) override { ops.push_back("line " + std::to_string(n)); }
    void Rectangle(int l, int t, int r, int b) override { ops.push_back("rect " + std::to_string(l) + " " + std::to_string(t) + " " + std::to_string(r) + " " + std::to_string(b)); }
    void Ellipse(int l, int t, int r, int b) override { ops.push_back("ellipse " + std::to_string(l) + " " + std::to_string(t) + " " + std::to_string(r) + " " + std::to_string(b)); }
};

TEST(Curve, DrawMarkersAndDragColours)
{
    CCurve c;
    auto p = Pts({{0, 0}, {4000, 5000}, {6000, 6000}, {10000, 10000}});
    c.SetPoints(p.data(), 4);
    c.SetColor(0x0000FF);
    c.m_bSelected = true;
    RecordingCanvas rc;
    c.Draw(rc, true, true);
    ASSERT_GE(rc.ops.size(), 4u);
    EXPECT_EQ(rc.ops[0], "pen 255 79 13");
    EXPECT_EQ(rc.ops[1], "line 257");
    EXPECT_EQ(rc.ops[3], "rect 3850 4850 4150 5150"); // current: 300 wide
    EXPECT_EQ(rc.ops[4], "rect 5900 5900 6100 6100");

    // Drag drawing in xor mode uses the colour's 24-bit complement, 0x0000FF to 0xFFFF00; EndDrag
    // has to follow to bring the colour back.
    c.BeginDrag();
    EXPECT_EQ(c.m_pen.m_nRop, kCurveRopXor);
    EXPECT_EQ(c.m_pen.m_crColor, 0xFFFF00u);
    c.EndDrag();
    EXPECT_EQ(c.m_pen.m_crColor, 0x0000FFu);
    c.m_dwFlags |= kCurveRepaintDrag;
    c.BeginDrag();
    EXPECT_EQ(c.m_pen.m_nRop, kCurveRopCopy);

    c.m_bSelected = false;
    c.m_dwFlags |= kCurveMarkersAlways | kCurveNoCurrentUnselected;
    c.m_nMarkerShape = 1;
    RecordingCanvas r2;
    c.Draw(r2, true, true);
    EXPECT_EQ(r2.ops[0], "pen 255 0 13");
    EXPECT_EQ(c.m_nCurrent, -1);
    int ellipses = 0;
    // Adds 1 for each string that begins with the word. The two inner points get a marker and the
    // ends do not.
    for (auto& s : r2.ops)
        ellipses += s.rfind("ellipse", 0) == 0;
    EXPECT_EQ(ellipses, 2);
}

} // namespace
