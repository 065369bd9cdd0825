#pragma once
// One editable curve of the curve editor: control points in a logical square
// 0..10000 (y up), the 257 samples it is drawn with, the current point, its
// pen, brush and markers, and the editing rules. Drawing goes through
// ICurveCanvas so the model stays free of any window system.

#include <array>
#include <cstdint>

struct CurvePoint
{
    int x = 0;
    int y = 0;
    bool operator==(const CurvePoint&) const = default;
};

using CurveColor = std::uint32_t; // 0x00BBGGRR

enum : int
{
    kCurveRopCopy = 13, // R2_COPYPEN
    kCurveRopXor = 7,   // R2_XORPEN
};

// Curve flags (the low byte is also the window's).
enum : std::uint32_t
{
    kCurveMarkersAlways = 0x01,
    kCurveNoCurrentUnselected = 0x02,
    kCurveFirstEditable = 0x04,
    kCurveLastEditable = 0x08,
    kCurveRepaintDrag = 0x10,
    kCurveEndsKeepX = 0x20,
    kCurveNoMerge = 0x80,
};

// What a curve draws with. Pens and brushes carry a raster operation; a
// canvas that cannot combine pixels (no XOR on the target) draws the
// complemented colour of an XOR pen as the picture it stands for.
class ICurveCanvas
{
public:
    virtual ~ICurveCanvas() = default;
    virtual void SetPen(CurveColor colour, int width, int rop) = 0;
    virtual void SetBrush(CurveColor colour, int rop) = 0;
    virtual void Polyline(const CurvePoint* points, int count) = 0;
    virtual void Rectangle(int left, int top, int right, int bottom) = 0;
    virtual void Ellipse(int left, int top, int right, int bottom) = 0;
};

class CCurvePen
{
public:
    virtual ~CCurvePen() = default;
    virtual void Assign(const CCurvePen& other);
    virtual CCurvePen* Clone() const;
    void SetWidth(int width) { m_nWidth = width; }
    void SetColor(CurveColor colour) { m_crColor = colour & 0xFFFFFF; }
    // Makes the canvas draw with this pen; its raster operation goes along.
    void Select(ICurveCanvas& canvas) const { canvas.SetPen(m_crColor, m_nWidth, m_nRop); }
    int m_nRop = kCurveRopCopy;
    CurveColor m_crColor = 0;
    int m_nWidth = 0;
};

class CCurveBrush
{
public:
    virtual ~CCurveBrush() = default;
    virtual void Assign(const CCurveBrush& other);
    virtual CCurveBrush* Clone() const;
    void SetColor(CurveColor colour) { m_crColor = colour & 0xFFFFFF; }
    void Select(ICurveCanvas& canvas) const { canvas.SetBrush(m_crColor, m_nRop); }
    int m_nRop = kCurveRopCopy;
    CurveColor m_crColor = 0;
};

// Built-in sampling: monotone cubic through the points, nOut samples of
// x = i * range / (nOut - 1); y rounded. Returns 0, or 2 when memory ran out.
int ComputeCurveSamples(const CurvePoint* points, int n, int range, CurvePoint* samples, int nOut);

class CCurve
{
public:
    static constexpr int kMaxPoints = 101;
    static constexpr int kSampleCount = 257;
    static constexpr int kRange = 10000;
    static constexpr int kMinGap = 10;

    CCurve();
    virtual void ConstrainPoint(const CurvePoint& proposed, int index, CurvePoint* out) const;
    virtual int ComputeSamples(const CurvePoint* points, int count, int range, CurvePoint* samples,
                               int sampleCount);
    virtual void Assign(const CCurve& other);
    virtual ~CCurve() = default;
    virtual CCurve* Clone() const;

    void SetPoints(const CurvePoint* points, int n);
    bool SetPoint(int i, CurvePoint* point);
    void SetCurrentIndex(int i);
    int FirstEditable() const;
    int LastEditable() const;
    bool IsEditable(int i) const;
    bool CanDeletePoint(int i) const;
    bool CanAddPoint() const { return m_nCount <= 100; }
    bool IsEndPoint(int i) const { return i == 0 || i == m_nCount - 1; }
    bool HitCurve(const CurvePoint& p, CurvePoint* hit) const;
    bool HitPoint(const CurvePoint& p, int* index) const;
    int NearestPoint(const CurvePoint& p) const;
    int InsertPosition(const CurvePoint& p) const;
    int NeighbourIndex(int i) const;
    void PressAt(const CurvePoint& p);
    bool DeletePoint(int i);
    void MergeOnDrop(int i);

    // The steps of a mouse drag; each returns whether the current point moved.
    bool PressStep(const CurvePoint& p);
    bool DragStep(const CurvePoint& p);
    bool ReleaseStep(const CurvePoint& p);

    void BeginDrag();
    void EndDrag();
    bool IsDragging() const { return m_bDragDrawing; }
    void Draw(ICurveCanvas& canvas, bool selectedStyle, bool markers);
    // Samples from the points as they are now (what the next draw shows).
    void UpdateSamples();

    void SetColor(CurveColor colour);

    int m_nMergeDistance = 625;
    int m_nMarkerSize = 200;
    int m_nCurrentMarkerSize = 300;
    std::uint32_t m_dwFlags = 0;
    std::array<CurvePoint, kSampleCount> m_samples{};
    std::array<CurvePoint, kMaxPoints> m_points{};
    int m_nCount = 2;
    int m_nCurrent = 0;
    CurveColor m_crColor = 0;
    bool m_bSelected = false;
    bool m_bStraight = false;
    CCurvePen m_pen;
    int m_nSelectedPenWidth = 79;
    int m_nUnselectedPenWidth = 0;
    CCurveBrush m_brush;
    void* m_pOwner = nullptr;
    int m_nMarkerShape = 0;
    CurveColor m_crMarker = 0;
    CurveColor m_crCurrentMarker = 0;

private:
    bool MoveCurrentTo(const CurvePoint& p);
    bool m_bDragDrawing = false;
};

// Sampling callback: non-zero means the samples were filled.
using CurveSampler = int (*)(const CurvePoint* points, int count, int range, CurvePoint* samples,
                             int sampleCount, void* userData);

class CCurveEx : public CCurve
{
public:
    int ComputeSamples(const CurvePoint* points, int count, int range, CurvePoint* samples,
                       int sampleCount) override;
    CurveSampler m_pfnSampler = nullptr;
    void* m_pSamplerData = nullptr;
};

// A curve that must rise in both x and y.
class CCurveDouble : public CCurveEx
{
public:
    void ConstrainPoint(const CurvePoint& proposed, int index, CurvePoint* out) const override;
};
