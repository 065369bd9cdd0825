/*
 * Samples, hit-tests, edits and draws a curve given by control points. A press picks a point or
 * inserts one on the curve, drags move it through ConstrainPoint, and a release may merge it into
 * a neighbour. Insertion and constraining both rely on the first m_nCount entries of m_points
 * being in ascending x. HitCurve looks at m_samples, so it sees the curve as of the last
 * UpdateSamples, which Draw runs unless the curve is straight. BeginDrag and EndDrag touch only
 * the pen and brush.
 */
#include "core/Curve.h"

#include "core/CurveInterpolation.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

namespace {

double Distance(const CurvePoint& a, const CurvePoint& b)
{
    // Converted before subtracting, so far-apart coordinates cannot overflow int.
    const double dx = static_cast<double>(a.x) - b.x;
    const double dy = static_cast<double>(a.y) - b.y;
    return std::sqrt(dx * dx + dy * dy);
}

int Manhattan(const CurvePoint& a, const CurvePoint& b)
{
    return std::abs(a.x - b.x) + std::abs(a.y - b.y);
}

} // namespace

void CCurvePen::Assign(const CCurvePen& other)
{
    m_nRop = other.m_nRop;
    m_crColor = other.m_crColor;
    m_nWidth = other.m_nWidth;
}

CCurvePen* CCurvePen::Clone() const
{
    auto* pen = new CCurvePen;
    pen->Assign(*this);
    return pen;
}

void CCurveBrush::Assign(const CCurveBrush& other)
{
    m_nRop = other.m_nRop;
    m_crColor = other.m_crColor;
}

CCurveBrush* CCurveBrush::Clone() const
{
    auto* brush = new CCurveBrush;
    brush->Assign(*this);
    return brush;
}

// Samples are written only once the interpolation has succeeded, so a non-zero return leaves the
// old ones. Without points they all become (0, 0) and the result is 0.
int ComputeCurveSamples(const CurvePoint* points, int n, int range, CurvePoint* samples, int nOut)
{
    if (nOut < 1)
        return 0;
    if (n < 1 || !points) {
        std::fill(samples, samples + nOut, CurvePoint{});
        return 0;
    }
    std::vector<double> xs;
    std::vector<double> ys;
    std::vector<double> values;
    try {
        xs.resize(static_cast<size_t>(n));
        ys.resize(static_cast<size_t>(n));
        values.resize(static_cast<size_t>(nOut));
    } catch (const std::bad_alloc&) {
        return 2;
    }
    for (int i = 0; i < n; ++i) {
        xs[i] = points[i].x;
        ys[i] = points[i].y;
    }
    const int rc = InterpolateCurveValues(1, xs.data(), ys.data(), n, 0.0, range, 0.0, range, nOut, values.data());
    if (rc != 0)
        return rc;
    for (int i = 0; i < nOut; ++i) {
        // With 257 samples over 10000, sample 1 lies at x = 39 (39.06 cut off) and sample 128 at
        // 5000. A single sample is treated apart to avoid dividing by zero.
        samples[i].x = nOut == 1 ? 0 : static_cast<int>(static_cast<long long>(i) * range / (nOut - 1));
        samples[i].y = static_cast<int>(values[i] + 0.5);
    }
    return 0;
}

// ---- CCurve --------------------------------------------------------------

CCurve::CCurve()
{
    m_points[0] = {0, 0};
    m_points[1] = {kRange, kRange};
    UpdateSamples();
}

// Between neighbours at 1000 and 2000, x is kept in 1010..1990; y is not limited here. The left
// neighbour is applied last, so it wins when both gaps cannot be met.
void CCurve::ConstrainPoint(const CurvePoint& proposed, int index, CurvePoint* out) const
{
    CurvePoint r = proposed;
    if (index + 1 < m_nCount && r.x > m_points[index + 1].x - kMinGap)
        r.x = m_points[index + 1].x - kMinGap;
    if (index > 0 && r.x < m_points[index - 1].x + kMinGap)
        r.x = m_points[index - 1].x + kMinGap;
    *out = r;
}

// The base class settles x first; y then gets the same gap to both neighbours.
void CCurveDouble::ConstrainPoint(const CurvePoint& proposed, int index, CurvePoint* out) const
{
    CCurveEx::ConstrainPoint(proposed, index, out);
    if (index + 1 < m_nCount && out->y > m_points[index + 1].y - kMinGap)
        out->y = m_points[index + 1].y - kMinGap;
    if (index > 0 && out->y < m_points[index - 1].y + kMinGap)
        out->y = m_points[index - 1].y + kMinGap;
}

int CCurve::ComputeSamples(const CurvePoint* points, int count, int range, CurvePoint* samples, int sampleCount)
{
    return ComputeCurveSamples(points, count, range, samples, sampleCount);
}

int CCurveEx::ComputeSamples(const CurvePoint* points, int count, int range, CurvePoint* samples,
                             int sampleCount)
{
    // A sampler that is missing or returns 0 leaves the work to the built-in sampling.
    if (m_pfnSampler && m_pfnSampler(points, count, range, samples, sampleCount, m_pSamplerData) != 0)
        return 0;
    return CCurve::ComputeSamples(points, count, range, samples, sampleCount);
}

// The middle point becomes current, index 2 of 5. Flags, marker settings and samples keep their
// old values, so HitCurve fits the new points only after UpdateSamples.
void CCurve::Assign(const CCurve& other)
{
    m_points = other.m_points;
    m_nCount = other.m_nCount;
    m_pen.Assign(other.m_pen);
    m_brush.Assign(other.m_brush);
    m_crColor = other.m_crColor;
    m_nCurrent = (m_nCount - 1) / 2;
}

// The result is a plain CCurve owned by the caller; its samples show the constructor's diagonal
// until they are updated.
CCurve* CCurve::Clone() const
{
    auto* curve = new CCurve;
    curve->m_bStraight = m_bStraight;
    curve->SetColor(m_crColor);
    curve->SetPoints(m_points.data(), m_nCount);
    return curve;
}

void CCurve::SetColor(CurveColor colour)
{
    m_crColor = colour & 0xFFFFFF;
    m_pen.SetColor(m_crColor);
    m_brush.SetColor(m_crColor);
}

// Points are taken as given, without sorting or spacing, so the caller must supply ascending x.
// Those beyond kMaxPoints are dropped, and null counts as none.
void CCurve::SetPoints(const CurvePoint* points, int n)
{
    n = std::clamp(n, 0, kMaxPoints);
    if (!points)
        n = 0;
    std::copy(points, points + n, m_points.begin());
    m_nCount = n;
    m_nCurrent = (n - 1) / 2;
}

// The constrained position is also written back to *point, so the caller sees where the point
// landed.
bool CCurve::SetPoint(int i, CurvePoint* point)
{
    if (i < 0 || i >= m_nCount || !point)
        return false;
    ConstrainPoint(*point, i, point);
    m_points[i] = *point;
    return true;
}

void CCurve::SetCurrentIndex(int i)
{
    m_nCurrent = IsEditable(i) ? i : NeighbourIndex(i);
}

int CCurve::FirstEditable() const
{
    if (m_nCount == 0)
        return 0;
    return (m_dwFlags & kCurveFirstEditable) ? 0 : 1;
}

// Without the two end flags, five points give 1..3 as editable, while two points give first 1 and
// last 0, an empty range.
int CCurve::LastEditable() const
{
    const int last = (m_dwFlags & kCurveLastEditable) ? m_nCount - 1 : m_nCount - 2;
    return std::max(last, 0);
}

bool CCurve::IsEditable(int i) const
{
    return i >= 0 && i < m_nCount && i >= FirstEditable() && i <= LastEditable();
}

bool CCurve::CanDeletePoint(int i) const
{
    return IsEditable(i) && !((m_dwFlags & kCurveEndsKeepX) && IsEndPoint(i));
}

// Returns the first sample in reach, not the nearest. At size 300, offsets of 200 and 99 hit; 200
// and 100 miss.
bool CCurve::HitCurve(const CurvePoint& p, CurvePoint* hit) const
{
    for (const CurvePoint& s : m_samples)
        if (Manhattan(s, p) < m_nCurrentMarkerSize) {
            if (hit)
                *hit = s;
            return true;
        }
    return false;
}

bool CCurve::HitPoint(const CurvePoint& p, int* index) const
{
    for (int i = 0; i < m_nCount; ++i)
        if (IsEditable(i) && Manhattan(m_points[i], p) < m_nCurrentMarkerSize) {
            if (index)
                *index = i;
            return true;
        }
    return false;
}

int CCurve::NearestPoint(const CurvePoint& p) const
{
    int best = 0;
    double bestDistance = 0.0;
    bool found = false;
    for (int i = 0; i < m_nCount; ++i) {
        if (!IsEditable(i))
            continue;
        const double d = Distance(m_points[i], p);
        if (!found || d < bestDistance) {
            found = true;
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

// A point with the same x as an existing one goes behind it.
int CCurve::InsertPosition(const CurvePoint& p) const
{
    for (int i = 0; i < m_nCount; ++i)
        if (m_points[i].x > p.x)
            return i;
    return m_nCount;
}

int CCurve::NeighbourIndex(int i) const
{
    const int first = FirstEditable();
    const int last = LastEditable();
    // These tests come before the distances so that i - 1 and i + 1 exist below, even when i is
    // out of range.
    if (m_nCount <= 2 || i <= first)
        return first;
    if (i >= last)
        return last;
    const float toPrevious = static_cast<float>(Distance(m_points[i], m_points[i - 1]));
    const double toNext = Distance(m_points[i], m_points[i + 1]);
    return toNext > toPrevious ? i - 1 : i + 1;
}

void CCurve::PressAt(const CurvePoint& p)
{
    int index = 0;
    if (HitPoint(p, &index)) {
        m_nCurrent = index;
        return;
    }
    // With all 101 places taken nothing can be inserted, so the press selects the nearest point
    // instead.
    if (m_nCount > 100) {
        m_nCurrent = NearestPoint(p);
        return;
    }
    CurvePoint s;
    if (HitCurve(p, &s)) {
        const int at = InsertPosition(s);
        // The ranges overlap, so the tail is moved up starting from its end.
        std::copy_backward(m_points.begin() + at, m_points.begin() + m_nCount, m_points.begin() + m_nCount + 1);
        m_points[at] = s;
        ++m_nCount;
        m_nCurrent = at;
        return;
    }
    // MoveCurrentTo refuses index 0 unless kCurveFirstEditable is set.
    m_nCurrent = 0;
}

bool CCurve::DeletePoint(int i)
{
    if (!CanDeletePoint(i))
        return false;
    // The neighbour is chosen by the old indices and corrected after the shift: deleting point 2
    // with neighbour 3 leaves index 2, the same point.
    if (i == m_nCurrent)
        m_nCurrent = NeighbourIndex(i);
    std::copy(m_points.begin() + i + 1, m_points.begin() + m_nCount, m_points.begin() + i);
    if (m_nCurrent > i)
        --m_nCurrent;
    --m_nCount;
    return true;
}

void CCurve::MergeOnDrop(int i)
{
    if ((m_dwFlags & kCurveNoMerge) || !IsEditable(i))
        return;
    if (i > 0 && Distance(m_points[i], m_points[i - 1]) <= m_nMergeDistance) {
        DeletePoint(i);
        m_nCurrent = i - 1;
    } else if (i + 1 < m_nCount && Distance(m_points[i], m_points[i + 1]) <= m_nMergeDistance) {
        DeletePoint(i);
        // The next point has moved down into slot i.
        m_nCurrent = i;
    }
}

bool CCurve::MoveCurrentTo(const CurvePoint& p)
{
    const int i = m_nCurrent;
    if (!IsEditable(i))
        return false;
    CurvePoint q;
    ConstrainPoint(p, i, &q);
    if ((m_dwFlags & kCurveEndsKeepX) && IsEndPoint(i))
        q.x = m_points[i].x;
    m_points[i] = q;
    return true;
}

bool CCurve::PressStep(const CurvePoint& p)
{
    PressAt(p);
    return MoveCurrentTo(p);
}

bool CCurve::DragStep(const CurvePoint& p) { return MoveCurrentTo(p); }

bool CCurve::ReleaseStep(const CurvePoint& p)
{
    const bool moved = DragStep(p);
    MergeOnDrop(m_nCurrent);
    return moved;
}

// XOR with the complement shows the true colour on white, and drawing again erases it: 0x0000FF
// becomes 0xFFFF00, and 0xFFFFFF ^ 0xFFFF00 is 0x0000FF. The m_bDragDrawing test stops a second
// call from complementing back.
void CCurve::BeginDrag()
{
    if ((m_dwFlags & kCurveRepaintDrag) || m_bDragDrawing)
        return;
    m_bDragDrawing = true;
    m_pen.m_nRop = kCurveRopXor;
    m_brush.m_nRop = kCurveRopXor;
    m_pen.SetColor(~m_pen.m_crColor);
    m_brush.SetColor(~m_brush.m_crColor);
}

void CCurve::EndDrag()
{
    if (!m_bDragDrawing)
        return;
    m_bDragDrawing = false;
    m_pen.m_nRop = kCurveRopCopy;
    m_brush.m_nRop = kCurveRopCopy;
    m_pen.SetColor(~m_pen.m_crColor);
    m_brush.SetColor(~m_brush.m_crColor);
}

void CCurve::UpdateSamples()
{
    ComputeSamples(m_points.data(), m_nCount, kRange, m_samples.data(), kSampleCount);
}

void CCurve::Draw(ICurveCanvas& canvas, bool selectedStyle, bool markers)
{
    m_pen.SetWidth(selectedStyle && m_bSelected ? m_nSelectedPenWidth : m_nUnselectedPenWidth);
    m_pen.Select(canvas);
    if (m_bStraight) {
        canvas.Polyline(m_points.data(), m_nCount);
    } else {
        UpdateSamples();
        canvas.Polyline(m_samples.data(), kSampleCount);
    }
    if (!markers || !(m_bSelected || (m_dwFlags & kCurveMarkersAlways)))
        return;
    // The index may have become uneditable through a deletion, or be -1 from an earlier draw. This
    // must come before the -1 is set below, or it would be replaced at once.
    if (!IsEditable(m_nCurrent))
        m_nCurrent = NeighbourIndex(m_nCurrent);
    const bool round = m_nMarkerShape == 1;
    const int h = m_nMarkerSize / 2;
    const int H = m_nCurrentMarkerSize / 2;
    if ((m_dwFlags & kCurveNoCurrentUnselected) && !m_bSelected)
        m_nCurrent = -1;
    if (round)
        canvas.SetPen(m_crMarker, 0, kCurveRopCopy);
    else
        m_brush.Select(canvas);
    for (int i = 0; i < m_nCount; ++i) {
        if (!IsEditable(i))
            continue;
        const CurvePoint& p = m_points[i];
        if (round) {
            // The larger disc goes first and the small one on top, which leaves a ring 50 wide at
            // the default sizes.
            if (i == m_nCurrent) {
                canvas.SetBrush(m_crCurrentMarker, kCurveRopCopy);
                canvas.Ellipse(p.x - H, p.y - H, p.x + H, p.y + H);
            }
            canvas.SetBrush(m_crMarker, kCurveRopCopy);
            canvas.Ellipse(p.x - h, p.y - h, p.x + h, p.y + h);
        } else {
            const int s = i == m_nCurrent ? H : h;
            canvas.Rectangle(p.x - s, p.y - s, p.x + s, p.y + s);
        }
    }
    // Leave the curve's own pen selected, as before the markers.
    m_pen.Select(canvas);
}
