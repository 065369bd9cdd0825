#include "engine/CmsGamut.h"

#include "engine/CmsDefaultProfiles.h"
#include "engine/CmsEngineProfiles.h"
#include "engine/CmsError.h"
#include "engine/CmsLcmsAccess.h"
#include "engine/CmsLcmsContext.h"
#include "engine/CmsPixelFormats.h"
#include "engine/CmsLinkEnds.h"
#include "engine/CmsProgress.h"
#include "engine/CmsText.h"

#include <lcms2.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <string>
#include <memory>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>

namespace cms {

namespace {

constexpr int kHues = kCmsGamutHues;
constexpr int kLevels = kCmsGamutLevels;
constexpr double kGamutPi = 3.14159265358979323846;

// Device points sent through the transform per batch: small enough that a
// cancel is seen well within the promised latency on slow multichannel LUTs.
constexpr std::size_t kBatch = 4096;
// Upper bound on sampled face points, so 15-channel profiles stay bounded.
constexpr std::size_t kPointBudget = 110000;

struct HueTable
{
    std::array<double, kHues> c{}, s{};
    HueTable()
    {
        for (int h = 0; h < kHues; ++h) {
            c[std::size_t(h)] = std::cos(h * kGamutPi / 180.0);
            s[std::size_t(h)] = std::sin(h * kGamutPi / 180.0);
        }
    }
};
const HueTable& Hues()
{
    static const HueTable t;
    return t;
}

struct Point2
{
    double a, b;
};

double Cross(Point2 p, Point2 q) { return p.a * q.b - p.b * q.a; }

double Radius(double a, double b) { return std::sqrt(a * a + b * b); }

// Largest chroma per (hue, level) where the rays at the bin centres cross a
// triangle of the sampled surface.
//
// A triangle cannot raise a bin that already holds as much chroma as the
// triangle reaches at that lightness (chroma is convex, so the most a piece
// of a triangle reaches is at one of its corners). Bins keep their smallest
// value per row of a hue tile and per tile of rows, so a walk passes over
// tiles and rows it cannot raise without looking at their bins; walks come
// farthest triangle first, so bins fill early.
class BoundaryRaster
{
public:
    static constexpr int kTileLevels = 8;
    static constexpr int kTileHues = 15;
    static constexpr int kLevelTiles = (kLevels + kTileLevels - 1) / kTileLevels;
    static constexpr int kHueTiles = kHues / kTileHues;
    static_assert(kHues % kTileHues == 0, "hue tiles must divide the circle");
    static_assert(kHueTiles <= 32, "hue tiles are a 32-bit mask");

    // The levels whose planes cut a triangle and the hue tiles it can reach.
    struct Span
    {
        std::uint32_t tiles = 0; // bit t: hue tile t
        std::int16_t first = 0, last = -1;
        // Bins its walk may visit.
        std::uint32_t Extent() const
        {
            return std::uint32_t(std::max(0, last - first + 1) * std::popcount(tiles) * kTileHues);
        }
    };

    BoundaryRaster(double minL, double maxL)
        : m_minL(minL), m_step((maxL - minL) / (kLevels - 1)), m_c(kHues * kLevels, -1.0),
          m_rowMin(kLevels * kHueTiles, -1.0), m_rowStale(kLevels * kHueTiles, 0),
          m_tileMin(kLevelTiles * kHueTiles, -1.0), m_tileStale(kLevelTiles * kHueTiles, 0)
    {
    }

    // Hue of a point in degrees [0, 360), or -1 on the neutral axis.
    static double HueOf(const double* p)
    {
        if (Radius(p[1], p[2]) < 1e-6)
            return -1;
        const double h = std::atan2(p[2], p[1]) * 180.0 / kGamutPi;
        return h < 0 ? h + 360.0 : h;
    }

    // v: the corners sorted by L; hues: theirs (HueOf), in any order.
    Span SpanOf(const double* const* v, const double* hues) const
    {
        Span s;
        s.tiles = HueTilesOf(hues);
        if (m_step > 0) {
            s.first = std::int16_t(std::max(0, int(std::ceil((v[0][0] - m_minL) / m_step - 1e-9))));
            s.last = std::int16_t(std::min(kLevels - 1, int(std::floor((v[2][0] - m_minL) / m_step + 1e-9))));
        } else {
            s.first = s.last = 0;
        }
        return s;
    }

    // Every bin the triangle (corners sorted by L) can still raise.
    void Walk(const double* const* v, const Span& span)
    {
        if (!(m_step > 0)) {
            Level(0, v, span.tiles);
            return;
        }
        for (int lt = span.first / kTileLevels; span.first <= span.last && lt <= span.last / kTileLevels; ++lt) {
            const int from = std::max<int>(span.first, lt * kTileLevels);
            const int to = std::min<int>(span.last, lt * kTileLevels + kTileLevels - 1);
            const double reach = SlabReach(v, LevelL(from), LevelL(to));
            std::uint32_t need = 0;
            for (int ht = 0; ht < kHueTiles; ++ht)
                if ((span.tiles >> ht & 1u) && TileMin(lt, ht) < reach)
                    need |= 1u << ht;
            if (!need)
                continue;
            for (int l = from; l <= to; ++l)
                Level(l, v, need);
        }
    }

    // A triangle far larger than the bins, which only rough tables make:
    // its corners count as points already, its edge midpoints and centre
    // are added, and that is all it costs.
    void Coarse(const double* const* v)
    {
        for (int k = 0; k < 3; ++k) {
            const double* p = v[k];
            const double* q = v[(k + 1) % 3];
            const double m[3] = {(p[0] + q[0]) / 2, (p[1] + q[1]) / 2, (p[2] + q[2]) / 2};
            Point(m);
        }
        const double c[3] = {(v[0][0] + v[1][0] + v[2][0]) / 3, (v[0][1] + v[1][1] + v[2][1]) / 3,
                             (v[0][2] + v[1][2] + v[2][2]) / 3};
        Point(c);
    }

    // A sampled point counts in the bin it falls in, so sharp corners of the
    // solid (device primaries) are not cut off between the bins' rays.
    void Point(const double* p) { Point(p, HueOf(p)); }
    void Point(const double* p, double hue)
    {
        const double c = Radius(p[1], p[2]);
        if (c < 1e-9 || hue < 0)
            return;
        const int l = m_step > 0 ? std::clamp(int(std::lround((p[0] - m_minL) / m_step)), 0, kLevels - 1) : 0;
        const int h = int(std::lround(hue)) % kHues;
        Raise(h, l, c);
    }

    std::vector<double>& Chroma() { return m_c; }

private:
    static Point2 At(const double* p, const double* q, double L)
    {
        const double d = q[0] - p[0];
        const double t = std::fabs(d) < 1e-12 ? 0.0 : std::clamp((L - p[0]) / d, 0.0, 1.0);
        return {p[1] + t * (q[1] - p[1]), p[2] + t * (q[2] - p[2])};
    }

    double LevelL(int l) const { return m_minL + l * m_step; }

    // The most chroma the triangle (sorted by L) reaches between two
    // lightnesses: at a corner of its piece in that slab.
    static double SlabReach(const double* const* v, double lo, double hi)
    {
        double best = 0;
        for (int k = 0; k < 3; ++k)
            if (v[k][0] >= lo && v[k][0] <= hi)
                best = std::max(best, Radius(v[k][1], v[k][2]));
        static constexpr int kEdges[3][2] = {{0, 1}, {1, 2}, {0, 2}};
        for (const auto& e : kEdges) {
            const double* p = v[e[0]];
            const double* q = v[e[1]];
            for (const double L : {lo, hi})
                if (p[0] <= L && L <= q[0]) {
                    const Point2 x = At(p, q, L);
                    best = std::max(best, Radius(x.a, x.b));
                }
        }
        return best;
    }

    void Raise(int h, int l, double c)
    {
        double& cell = m_c[std::size_t(h) * kLevels + std::size_t(l)];
        if (c > cell) {
            cell = c;
            m_rowStale[std::size_t(l) * kHueTiles + std::size_t(h / kTileHues)] = 1;
            m_tileStale[std::size_t(l / kTileLevels) * kHueTiles + std::size_t(h / kTileHues)] = 1;
        }
    }

    // Smallest values of a row of a tile and of a tile. A stale one is only
    // ever too low, so it never passes over a bin that could be raised.
    double RowMin(int l, int ht)
    {
        const std::size_t r = std::size_t(l) * kHueTiles + std::size_t(ht);
        if (m_rowStale[r]) {
            double m = std::numeric_limits<double>::infinity();
            for (int h = ht * kTileHues; h < (ht + 1) * kTileHues; ++h)
                m = std::min(m, m_c[std::size_t(h) * kLevels + std::size_t(l)]);
            m_rowMin[r] = m;
            m_rowStale[r] = 0;
        }
        return m_rowMin[r];
    }

    double TileMin(int lt, int ht)
    {
        const std::size_t t = std::size_t(lt) * kHueTiles + std::size_t(ht);
        if (m_tileStale[t]) {
            double m = std::numeric_limits<double>::infinity();
            for (int l = lt * kTileLevels; l < std::min(kLevels, (lt + 1) * kTileLevels); ++l)
                m = std::min(m, RowMin(l, ht));
            m_tileMin[t] = m;
            m_tileStale[t] = 0;
        }
        return m_tileMin[t];
    }

    // Hue tiles the triangle's shadow on the a*b* plane can reach: the arc
    // of directions its corners span (with a margin), or all of them when it
    // covers the neutral axis.
    static std::uint32_t HueTilesOf(const double* hues)
    {
        constexpr std::uint32_t kAll = kHueTiles == 32 ? ~0u : (1u << kHueTiles) - 1;
        double deg[3];
        for (int k = 0; k < 3; ++k) {
            if (hues[k] < 0)
                return kAll;
            deg[k] = hues[k];
        }
        std::sort(deg, deg + 3);
        const double gaps[3] = {deg[1] - deg[0], deg[2] - deg[1], deg[0] + 360.0 - deg[2]};
        const int widest = int(std::max_element(gaps, gaps + 3) - gaps);
        // Without a gap of more than half a turn the origin is inside.
        constexpr double kMargin = 2.0;
        if (gaps[widest] < 180.0 + 2 * kMargin)
            return kAll;
        const double start = deg[(widest + 1) % 3] - kMargin;
        const double extent = 360.0 - gaps[widest] + 2 * kMargin;
        std::uint32_t tiles = 0;
        for (int t = int(std::floor(start / kTileHues)); t <= int(std::floor((start + extent) / kTileHues)); ++t)
            tiles |= 1u << (((t % kHueTiles) + kHueTiles) % kHueTiles);
        return tiles;
    }

    // The triangle (sorted by L) cut by the plane of level l gives a segment
    // in the a*b* plane; every whole-degree hue ray it spans is tested,
    // except in tiles not wanted and in rows of a tile the segment cannot
    // raise.
    void Level(int l, const double* const* v, std::uint32_t wanted)
    {
        const double L = m_step > 0 ? LevelL(l) : v[0][0];
        const Point2 A = At(v[0], v[2], L);
        const Point2 B = L <= v[1][0] ? At(v[0], v[1], L) : At(v[1], v[2], L);
        const double ra = Radius(A.a, A.b), rb = Radius(B.a, B.b);
        if (ra < 1e-9 && rb < 1e-9)
            return;
        const double reach = std::max(ra, rb);
        const double aa = ra < 1e-9 ? std::atan2(B.b, B.a) : std::atan2(A.b, A.a);
        const double ab = rb < 1e-9 ? aa : std::atan2(B.b, B.a);
        double d = (ab - aa) * 180.0 / kGamutPi;
        while (d > 180.0)
            d -= 360.0;
        while (d <= -180.0)
            d += 360.0;
        const double start = aa * 180.0 / kGamutPi;
        const double lo = std::min(start, start + d), hi = std::max(start, start + d);
        const Point2 D{B.a - A.a, B.b - A.b};
        const HueTable& t = Hues();
        const int hFirst = int(std::ceil(lo - 1e-7));
        const int hEnd = int(std::floor(hi + 1e-7));
        bool skip = false;
        for (int h = hFirst; h <= hEnd; ++h) {
            const int hh = ((h % kHues) + kHues) % kHues;
            const int ht = hh / kTileHues;
            if (h == hFirst || hh % kTileHues == 0)
                skip = !(wanted >> ht & 1u) || RowMin(l, ht) >= reach;
            if (skip) {
                h += kTileHues - 1 - hh % kTileHues; // on to the next tile
                continue;
            }
            const Point2 u{t.c[std::size_t(hh)], t.s[std::size_t(hh)]};
            const double den = Cross(u, D);
            double c;
            if (std::fabs(den) < 1e-12) {
                // The segment lies along the ray.
                c = std::max(A.a * u.a + A.b * u.b, B.a * u.a + B.b * u.b);
            } else {
                const double s = Cross(A, u) / den;
                if (s < -1e-6 || s > 1 + 1e-6)
                    continue;
                c = Cross(A, D) / den;
            }
            if (c < 0)
                continue;
            Raise(hh, l, c);
        }
    }

    double m_minL, m_step;
    std::vector<double> m_c;
    std::vector<double> m_rowMin;
    std::vector<std::uint8_t> m_rowStale;
    std::vector<double> m_tileMin;
    std::vector<std::uint8_t> m_tileStale;
};

// Chroma of a pole point (black or white) seen along hue h.
double PoleChroma(const double* p, int h)
{
    // Rounding noise of a neutral pole is no colour.
    if (std::hypot(p[1], p[2]) < 1e-3)
        return 0.0;
    const HueTable& t = Hues();
    return std::max(0.0, p[1] * t.c[std::size_t(h)] + p[2] * t.s[std::size_t(h)]);
}

cmsUInt32Number DeviceFormat(cmsColorSpaceSignature space)
{
    const int pt = _cmsLCMScolorSpace(space);
    const cmsUInt32Number n = cmsChannelsOf(space);
    if (pt <= 0 || n == 0 || n > 15)
        return 0;
    return COLORSPACE_SH(static_cast<cmsUInt32Number>(pt)) | CHANNELS_SH(n) | BYTES_SH(2);
}

// The device cube's two-dimensional faces: two channels run over the grid,
// the others sit at 0 or 1. For many channels only faces with few channels at
// 1 are kept (the rest are far beyond any ink limit), within the budget.
struct FacePlan
{
    int i, j;
    std::uint32_t ones; // bit k: channel k at full
};

std::vector<FacePlan> PlanFaces(int n, int* grid)
{
    std::vector<FacePlan> faces;
    if (n < 2)
        return faces;
    for (int maxOnes = n - 2; maxOnes >= 0; --maxOnes) {
        faces.clear();
        for (int i = 0; i < n; ++i)
            for (int j = i + 1; j < n; ++j) {
                std::vector<int> others;
                for (int k = 0; k < n; ++k)
                    if (k != i && k != j)
                        others.push_back(k);
                const std::uint32_t combos = 1u << others.size();
                for (std::uint32_t m = 0; m < combos; ++m) {
                    if (std::popcount(m) > maxOnes)
                        continue;
                    std::uint32_t ones = 0;
                    for (std::size_t k = 0; k < others.size(); ++k)
                        if (m & (1u << k))
                            ones |= 1u << others[k];
                    faces.push_back({i, j, ones});
                }
            }
        if (faces.size() * 25 <= kPointBudget)
            break;
    }
    const double side = std::sqrt(double(kPointBudget) / double(faces.size()));
    *grid = std::clamp(int(side), 5, 129);
    return faces;
}

class ProfileModel final : public CmsSingleInterface<ICmsProfileModel, IID_ICmsProfileModel>
{
public:
    explicit ProfileModel(ICmsProfileObject* profile) : m_profile(CmsPtr<ICmsProfileObject>::Share(profile)) {}

    HRESULT ComputeGamutBoundary(std::int32_t intent, double* minL, double* maxL, std::int32_t* count, float** data,
                                 std::int32_t) override
    {
        if (!data || !count)
            return E_POINTER;
        *data = nullptr;
        *count = 0;
        if (intent < 0 || intent > 3)
            return CmsFail(E_INVALIDARG, "unknown rendering intent " + std::to_string(intent));
        const auto attachment = CmsFindAttachment(this);
        Reporter report{attachment ? attachment->sink : nullptr, attachment ? attachment->cancel : nullptr};
        if (!report(0))
            return Cancelled();

        std::vector<GamutFaceGrid> faces;
        HRESULT hr = SampleFaces(intent, report, &faces);
        if (FAILED(hr))
            return hr;

        auto* block = static_cast<float*>(CmsTaskAlloc(sizeof(float) * kCmsGamutFloats));
        if (!block)
            return CmsFail(E_OUTOFMEMORY, "out of memory for the gamut boundary");
        double lo = 0, hi = 0;
        const bool done = BuildGamutBoundary(faces, block, &lo, &hi, [&](int p) { return report(60 + p * 40 / 100); });
        if (!done) {
            CmsTaskFree(block);
            return Cancelled();
        }
        if (minL)
            *minL = lo;
        if (maxL)
            *maxL = hi;
        *count = kCmsGamutFloats;
        *data = block;
        return S_OK;
    }
    HRESULT IsPrintedInGamut(std::int32_t intent, const ColorValue* lab, std::int32_t* inside) override
    {
        if (!inside)
            return E_POINTER;
        *inside = 0;
        std::shared_ptr<const Boundary> b;
        HRESULT hr = CheckLabColor(lab, "colour");
        if (FAILED(hr) || FAILED(hr = BoundaryOf(intent, &b)))
            return hr;
        double v[3];
        std::memcpy(v, lab->channels, sizeof v);
        *inside = GamutBlockContains(b->block.data(), b->minL, b->maxL, v) ? 1 : 0;
        return S_OK;
    }
    // The colour the desired one prints as (the intent's Lab-to-device table,
    // back through the relative one) and whether it lies in the gamut.
    HRESULT MapDesired(std::int32_t intent, const ColorValue* desired, ColorValue* printed,
                       std::int32_t* inside) override
    {
        if (!printed || !inside)
            return E_POINTER;
        *inside = 0;
        std::shared_ptr<const Boundary> b;
        HRESULT hr = CheckLabColor(desired, "desired colour");
        if (FAILED(hr) || FAILED(hr = BoundaryOf(intent, &b)))
            return hr;
        double v[3], out[3];
        std::memcpy(v, desired->channels, sizeof v);
        if (FAILED(hr = Printed(intent, v, out)))
            return hr;
        ColorValue result{};
        result.kind = ColorKind::LabDouble;
        std::memcpy(result.channels, out, sizeof out);
        *printed = result;
        *inside = GamutBlockContains(b->block.data(), b->minL, b->maxL, v) ? 1 : 0;
        return S_OK;
    }
    HRESULT Reserved6() override { return E_NOTIMPL; }
    HRESULT ComputeGamutBoundaryAlias(std::int32_t intent, double* minL, double* maxL, std::int32_t* count,
                                      float** data, std::int32_t flag) override
    {
        return ComputeGamutBoundary(intent, minL, maxL, count, data, flag);
    }

private:
    static HRESULT Cancelled() { return CmsFail(E_ABORT, "the gamut boundary was cancelled"); }

    struct Boundary
    {
        std::vector<float> block;
        double minL = 0, maxL = 0;
        cmsHPROFILE handle = nullptr; // the profile's handle it was computed on
    };

    // The profile's current handle: every edit of a profile object (a tag
    // written, a new header) gives it a new one and keeps the old alive, so
    // a handle names one state of the profile.
    cmsHPROFILE CurrentHandle()
    {
        CmsPtr<ICmsLcmsProfile> lcms;
        return SUCCEEDED(CmsQueryRequired(m_profile.Get(), IID_ICmsLcmsProfile, lcms)) ? lcms->LcmsHandle() : nullptr;
    }

    // An intent's boundary, computed on first need and kept while the
    // profile stays as it was.
    HRESULT BoundaryOf(std::int32_t intent, std::shared_ptr<const Boundary>* out)
    {
        if (intent < 0 || intent > 3)
            return CmsFail(E_INVALIDARG, "unknown rendering intent " + std::to_string(intent));
        // Taken before computing: an edit made meanwhile makes the next call
        // compute again.
        const cmsHPROFILE handle = CurrentHandle();
        {
            std::lock_guard lock(m_boundaryMutex);
            if (m_boundary[intent] && m_boundary[intent]->handle == handle) {
                *out = m_boundary[intent];
                return S_OK;
            }
        }
        auto b = std::make_shared<Boundary>();
        b->handle = handle;
        float* data = nullptr;
        std::int32_t count = 0;
        const HRESULT hr = ComputeGamutBoundary(intent, &b->minL, &b->maxL, &count, &data, 0);
        if (FAILED(hr))
            return hr;
        b->block.assign(data, data + count);
        CmsTaskFree(data);
        std::lock_guard lock(m_boundaryMutex);
        if (!m_boundary[intent] || m_boundary[intent]->handle != handle)
            m_boundary[intent] = std::move(b);
        *out = m_boundary[intent];
        return S_OK;
    }

    // Lab -> device (intent) -> Lab; a link goes from its source profile
    // through the link to its destination ('SRCS').
    HRESULT Printed(std::int32_t intent, const double* lab, double* out)
    {
        CmsPtr<ICmsLcmsProfile> lcms;
        if (FAILED(CmsQueryRequired(m_profile.Get(), IID_ICmsLcmsProfile, lcms)))
            return CmsFail(E_INVALIDARG, "the profile is not one the engine opened");
        IccProfileHeader header{};
        const bool link = m_profile->GetProfileHeader(&header) == S_OK && header.deviceClass == cmsSigLinkClass;
        CmsPtr<ICmsLcmsProfile> source, destination;
        if (link && !LinkEndProfiles(lcms.Get(), &source, &destination))
            return CmsFail(E_FAIL, "the device link does not carry its source and destination profiles");
        std::lock_guard lock(lcms->LcmsMutex());
        cmsHPROFILE h = lcms->LcmsHandle();
        CmsHeaderSpaces spaces;
        std::string why;
        if (!CmsReadHeaderSpaces(h, &spaces, &why))
            return CmsFail(E_FAIL, why);
        const cmsColorSpaceSignature device = link ? spaces.pcs : spaces.colorSpace;
        const cmsUInt32Number format = COLORSPACE_SH(cmsUInt32Number(std::max(0, _cmsLCMScolorSpace(device)))) |
                                       CHANNELS_SH(cmsChannelsOf(device)) | BYTES_SH(0) | FLOAT_SH(1);
        std::vector<cmsHPROFILE> to{h}, back{h};
        if (link) {
            to = {source->LcmsHandle(), h};
            back = {destination->LcmsHandle()};
        }
        // The link's two ends are this call's own objects: no one else holds them.
        ClearLcmsError();
        if (!PrintedLab(cmsGetProfileContextID(h), to, back, format, intent, lab, out))
            return CmsFail(E_FAIL, "the profile cannot print Lab colours with rendering intent " +
                                       std::to_string(intent) + ": " + LcmsError());
        return S_OK;
    }

    // Progress (non-decreasing, each value once) and the cancel check.
    struct Reporter
    {
        std::shared_ptr<ICmsProgressSink> sink;
        CmsCancelToken cancel;
        int last = -1;
        bool operator()(int percent)
        {
            if (cancel && cancel->load(std::memory_order_relaxed))
                return false;
            percent = std::clamp(percent, 0, 100);
            if (sink && percent > last)
                sink->OnProgress(percent);
            last = std::max(last, percent);
            return true;
        }
    };

    struct TransformHolder
    {
        cmsHTRANSFORM x = nullptr;
        ~TransformHolder()
        {
            if (x)
                cmsDeleteTransform(x);
        }
    };

    // Device -> Lab D50 (doubles) for the profile; links end in PCS or get
    // their destination profile ('SRCS'), else the engine's generic profile
    // of their output space.
    HRESULT MakeTransform(std::int32_t intent, cmsUInt32Number* inFormat, int* channels, bool* xyzOut,
                          cmsHTRANSFORM* out)
    {
        CmsPtr<ICmsLcmsProfile> lcms;
        if (FAILED(CmsQueryRequired(m_profile.Get(), IID_ICmsLcmsProfile, lcms)))
            return CmsFail(E_INVALIDARG, "the profile is not one the engine opened");
        std::lock_guard lock(lcms->LcmsMutex());
        cmsHPROFILE h = lcms->LcmsHandle();
        cmsContext ctx = cmsGetProfileContextID(h);
        CmsHeaderSpaces spaces;
        std::string why;
        if (!CmsReadHeaderSpaces(h, &spaces, &why))
            return CmsFail(E_FAIL, why);
        const cmsProfileClassSignature cls = spaces.deviceClass;
        if (cls == cmsSigAbstractClass || cls == cmsSigNamedColorClass)
            return CmsFail(E_FAIL, "abstract and named-colour profiles have no device side");
        if (cls != cmsSigLinkClass && !CmsIsPcsSpace(spaces.pcs))
            return CmsFail(E_FAIL, "connection space " + CmsSignatureText(std::uint32_t(spaces.pcs)) +
                                       " is neither Lab nor XYZ");
        const cmsColorSpaceSignature space = spaces.colorSpace;
        *inFormat = DeviceFormat(space);
        *channels = int(cmsChannelsOf(space));
        if (!*inFormat)
            return CmsFail(E_FAIL, "no gamut for device colour space '" +
                                       SignatureText(static_cast<std::uint32_t>(space)) + "'");
        const cmsUInt32Number flags = cmsFLAGS_NOCACHE;
        *xyzOut = false;
        if (cls == cmsSigLinkClass) {
            const cmsColorSpaceSignature outSpace = spaces.pcs;
            if (outSpace == cmsSigLabData) {
                *out = cmsCreateTransformTHR(ctx, h, *inFormat, nullptr, TYPE_Lab_DBL, cmsUInt32Number(intent), flags);
            } else if (outSpace == cmsSigXYZData) {
                *xyzOut = true;
                *out = cmsCreateTransformTHR(ctx, h, *inFormat, nullptr, TYPE_XYZ_DBL, cmsUInt32Number(intent), flags);
            } else {
                // The link's own destination when it carries one ('SRCS').
                cmsHPROFILE tail = OpenLinkDestination(h);
                if (!tail)
                    tail = outSpace == cmsSigRgbData    ? CreateEngineRgbProfile(ctx)
                           : outSpace == cmsSigCmykData ? CreateEngineCmykProfile(ctx)
                                                        : nullptr;
                if (!tail)
                    return CmsFail(E_FAIL, "no gamut for a device link into '" +
                                               SignatureText(static_cast<std::uint32_t>(outSpace)) + "'");
                cmsHPROFILE lab = cmsCreateLab4ProfileTHR(ctx, nullptr);
                cmsHPROFILE chain[3] = {h, tail, lab};
                if (lab)
                    *out = cmsCreateMultiprofileTransformTHR(ctx, chain, 3, *inFormat, TYPE_Lab_DBL,
                                                             cmsUInt32Number(intent), flags);
                cmsCloseProfile(tail);
                if (lab)
                    cmsCloseProfile(lab);
            }
        } else {
            cmsHPROFILE lab = cmsCreateLab4ProfileTHR(ctx, nullptr);
            if (!lab)
                return CmsFail(E_OUTOFMEMORY, "out of memory for the gamut's Lab profile");
            *out = cmsCreateTransformTHR(ctx, h, *inFormat, lab, TYPE_Lab_DBL, cmsUInt32Number(intent), flags);
            cmsCloseProfile(lab);
        }
        return *out ? S_OK : CmsFail(E_FAIL, "the profile cannot convert its colours to Lab: " + LcmsError());
    }

    HRESULT SampleFaces(std::int32_t intent, Reporter& report, std::vector<GamutFaceGrid>* faces)
    {
        TransformHolder xf;
        cmsUInt32Number format = 0;
        int n = 0;
        bool xyz = false;
        ClearLcmsError();
        const HRESULT hr = MakeTransform(intent, &format, &n, &xyz, &xf.x);
        if (FAILED(hr))
            return hr;
        if (!report(5))
            return Cancelled();

        int grid = 2;
        std::vector<FacePlan> plan = PlanFaces(n, &grid);
        if (n == 1) {
            // A single channel has no faces: its ramp is the neutral axis.
            plan.push_back({0, 0, 0});
            grid = 256;
        }
        faces->resize(plan.size());
        const std::size_t total = plan.size() * std::size_t(grid) * std::size_t(grid);
        std::vector<std::uint16_t> device(kBatch * std::size_t(n));
        std::vector<double> lab(kBatch * 3);
        std::size_t done = 0;
        for (std::size_t f = 0; f < plan.size(); ++f) {
            const FacePlan& fp = plan[f];
            GamutFaceGrid& g = (*faces)[f];
            g.n = n == 1 ? 2 : grid;
            const std::size_t points = std::size_t(grid) * std::size_t(grid);
            g.lab.assign(std::size_t(g.n) * std::size_t(g.n) * 3, 0.0);
            std::vector<double> line; // single channel: the ramp, later widened to a 2 x 2 strip
            for (std::size_t first = 0; first < points; first += kBatch) {
                const std::size_t m = std::min(kBatch, points - first);
                for (std::size_t k = 0; k < m; ++k) {
                    const std::size_t idx = first + k;
                    const std::size_t r = idx / std::size_t(grid), c = idx % std::size_t(grid);
                    std::uint16_t* d = device.data() + k * std::size_t(n);
                    for (int ch = 0; ch < n; ++ch)
                        d[ch] = (fp.ones & (1u << ch)) ? 65535 : 0;
                    auto level = [&](std::size_t v) {
                        return std::uint16_t(std::lround(double(v) * 65535.0 / double(grid - 1)));
                    };
                    if (n == 1) {
                        d[0] = level(idx % std::size_t(grid));
                    } else {
                        d[fp.i] = level(r);
                        d[fp.j] = level(c);
                    }
                }
                cmsDoTransform(xf.x, device.data(), lab.data(), cmsUInt32Number(m));
                if (xyz) {
                    for (std::size_t k = 0; k < m; ++k) {
                        cmsCIEXYZ v{lab[3 * k], lab[3 * k + 1], lab[3 * k + 2]};
                        cmsCIELab o;
                        cmsXYZ2Lab(nullptr, &o, &v);
                        lab[3 * k] = o.L;
                        lab[3 * k + 1] = o.a;
                        lab[3 * k + 2] = o.b;
                    }
                }
                for (std::size_t k = 0; k < m; ++k) {
                    const double* p = lab.data() + 3 * k;
                    const bool ok = std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
                    const double L = ok ? std::clamp(p[0], 0.0, 100.0) : 0.0;
                    const double a = ok ? std::clamp(p[1], -200.0, 200.0) : 0.0;
                    const double b = ok ? std::clamp(p[2], -200.0, 200.0) : 0.0;
                    if (n == 1) {
                        line.insert(line.end(), {L, a, b});
                    } else {
                        double* q = g.lab.data() + 3 * (first + k);
                        q[0] = L;
                        q[1] = a;
                        q[2] = b;
                    }
                }
                done += m;
                if (!report(5 + int(55 * done / std::max<std::size_t>(1, total))))
                    return Cancelled();
            }
            if (n == 1) {
                // Consecutive ramp points become degenerate 2 x 2 faces.
                faces->resize(0);
                for (std::size_t k = 0; k + 1 < line.size() / 3; ++k) {
                    GamutFaceGrid seg;
                    seg.n = 2;
                    for (int rep = 0; rep < 2; ++rep)
                        seg.lab.insert(seg.lab.end(), {line[3 * k], line[3 * k + 1], line[3 * k + 2],
                                                       line[3 * k + 3], line[3 * k + 4], line[3 * k + 5]});
                    faces->push_back(std::move(seg));
                }
                break;
            }
        }
        if (n >= 2 && !SampleEdges(xf.x, n, xyz, faces, report))
            return Cancelled();
        return S_OK;
    }

    // The cube's edges, finely: the solid's ridges (where its chroma peaks
    // at a given hue) run along them and are narrower than a bin.
    bool SampleEdges(cmsHTRANSFORM x, int n, bool xyz, std::vector<GamutFaceGrid>* faces, Reporter& report)
    {
        constexpr int kSteps = 1024;
        const std::size_t edges = std::size_t(n) << (n - 1);
        if (edges * kSteps > 4 * kPointBudget)
            return true;
        GamutFaceGrid points; // n = 0: points only
        std::vector<std::uint16_t> device(std::size_t(kSteps + 1) * std::size_t(n));
        std::vector<double> lab(std::size_t(kSteps + 1) * 3);
        for (int ch = 0; ch < n; ++ch)
            for (std::uint32_t m = 0; m < (1u << n); ++m) {
                if (m & (1u << ch))
                    continue;
                for (int k = 0; k <= kSteps; ++k)
                    for (int c = 0; c < n; ++c)
                        device[std::size_t(k) * std::size_t(n) + std::size_t(c)] =
                            c == ch ? std::uint16_t(k * 65535 / kSteps) : ((m >> c & 1) ? 65535 : 0);
                cmsDoTransform(x, device.data(), lab.data(), cmsUInt32Number(kSteps + 1));
                for (int k = 0; k <= kSteps; ++k) {
                    double* p = lab.data() + 3 * std::size_t(k);
                    if (xyz) {
                        cmsCIEXYZ v{p[0], p[1], p[2]};
                        cmsCIELab o;
                        cmsXYZ2Lab(nullptr, &o, &v);
                        p[0] = o.L;
                        p[1] = o.a;
                        p[2] = o.b;
                    }
                    if (std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]))
                        points.lab.insert(points.lab.end(), {std::clamp(p[0], 0.0, 100.0),
                                                             std::clamp(p[1], -200.0, 200.0),
                                                             std::clamp(p[2], -200.0, 200.0)});
                }
                if (!report(report.last))
                    return false;
            }
        faces->push_back(std::move(points));
        return true;
    }

    CmsPtr<ICmsProfileObject> m_profile;
    std::mutex m_boundaryMutex;
    std::shared_ptr<const Boundary> m_boundary[4];
};

} // namespace

bool BuildGamutBoundary(const std::vector<GamutFaceGrid>& faces, float* block, double* minL, double* maxL,
                        const std::function<bool(int percent)>& progress)
{
    // The lightness range and the poles: the darkest and lightest points.
    const double* dark = nullptr;
    const double* light = nullptr;
    for (const GamutFaceGrid& f : faces)
        for (std::size_t k = 0; k + 2 < f.lab.size(); k += 3) {
            const double* p = f.lab.data() + k;
            if (!dark || p[0] < dark[0])
                dark = p;
            if (!light || p[0] > light[0])
                light = p;
        }
    static const double zero[3] = {0, 0, 0};
    if (!dark) {
        dark = zero;
        light = zero;
    }
    const double lo = dark[0], hi = light[0];
    BoundaryRaster raster(lo, hi);

    // Hues of the sampled points, worked out once for every triangle and bin
    // they take part in.
    std::vector<std::vector<double>> hues(faces.size());
    for (std::size_t f = 0; f < faces.size(); ++f) {
        hues[f].resize(faces[f].lab.size() / 3);
        for (std::size_t k = 0; k < hues[f].size(); ++k)
            hues[f][k] = BoundaryRaster::HueOf(faces[f].lab.data() + 3 * k);
    }

    // Every sampled point counts in its own bin first: between two bin rays
    // the surface can bulge past both, and the points give the tiles values
    // early.
    auto whole = [](const GamutFaceGrid& f) {
        return f.n >= 2 && f.lab.size() >= std::size_t(f.n) * std::size_t(f.n) * 3;
    };
    for (std::size_t f = 0; f < faces.size(); ++f)
        if (faces[f].n == 0 || whole(faces[f]))
            for (std::size_t k = 0; k < hues[f].size(); ++k)
                raster.Point(faces[f].lab.data() + 3 * k, hues[f][k]);

    // The triangles of every grid cell (both diagonals, so the surface does
    // not depend on how a non-planar cell is split), corners sorted by L.
    struct Tri
    {
        const double* v[3];
        BoundaryRaster::Span span;
    };
    std::vector<Tri> tris;
    std::size_t quads = 0;
    for (const GamutFaceGrid& f : faces)
        if (whole(f))
            quads += std::size_t(f.n - 1) * std::size_t(f.n - 1);
    tris.reserve(quads * 4);
    for (std::size_t fi = 0; fi < faces.size(); ++fi) {
        const GamutFaceGrid& f = faces[fi];
        if (!whole(f))
            continue;
        const std::size_t n = std::size_t(f.n);
        auto add = [&](std::size_t a, std::size_t b, std::size_t c) {
            Tri t{{f.lab.data() + 3 * a, f.lab.data() + 3 * b, f.lab.data() + 3 * c}, {}};
            const double h[3] = {hues[fi][a], hues[fi][b], hues[fi][c]};
            std::sort(t.v, t.v + 3, [](const double* x, const double* y) { return x[0] < y[0]; });
            t.span = raster.SpanOf(t.v, h);
            tris.push_back(t);
        };
        for (std::size_t r = 0; r + 1 < n; ++r)
            for (std::size_t c = 0; c + 1 < n; ++c) {
                const std::size_t i00 = r * n + c, i01 = i00 + 1, i10 = i00 + n, i11 = i10 + 1;
                add(i00, i01, i11);
                add(i00, i11, i10);
                add(i00, i01, i10);
                add(i01, i11, i10);
            }
    }
    if (!progress(10))
        return false;

    // The work is bounded whatever the table: triangles are walked bin by
    // bin up to the extent at which all walks together reach kWalkBudget
    // bins, and larger ones count by points (Coarse). Smooth tables stay
    // far below the budget, so only rough ones are cut short.
    constexpr std::uint64_t kWalkBudget = 40'000'000;
    std::vector<std::uint32_t> perExtent(kLevels * BoundaryRaster::kHueTiles + 1, 0);
    for (const Tri& t : tris)
        ++perExtent[t.span.Extent() / BoundaryRaster::kTileHues];
    std::uint32_t walkUpTo = std::numeric_limits<std::uint32_t>::max();
    std::uint64_t work = 0;
    for (std::size_t u = 1; u < perExtent.size(); ++u) {
        work += std::uint64_t(perExtent[u]) * u * BoundaryRaster::kTileHues;
        if (work > kWalkBudget) {
            walkUpTo = std::uint32_t((u - 1) * BoundaryRaster::kTileHues);
            break;
        }
    }

    // Farthest first (a counting sort on the farthest corner's chroma; the
    // points are clamped to |a|, |b| <= 200), so bins fill early.
    constexpr int kBuckets = 4096;
    constexpr double kMaxChroma = 290.0;
    std::vector<std::uint16_t> bucket(tris.size());
    std::vector<std::uint32_t> start(kBuckets + 1, 0);
    for (std::size_t k = 0; k < tris.size(); ++k) {
        double c = 0;
        for (const double* p : tris[k].v)
            c = std::max(c, Radius(p[1], p[2]));
        bucket[k] = std::uint16_t(kBuckets - 1 - std::clamp(int(c / kMaxChroma * kBuckets), 0, kBuckets - 1));
        ++start[std::size_t(bucket[k]) + 1];
    }
    for (int b = 0; b < kBuckets; ++b)
        start[std::size_t(b) + 1] += start[std::size_t(b)];
    std::vector<std::uint32_t> order(tris.size());
    for (std::size_t k = 0; k < tris.size(); ++k)
        order[start[bucket[k]]++] = std::uint32_t(k);

    constexpr std::size_t kProgressEvery = 1024;
    for (std::size_t k = 0; k < order.size(); ++k) {
        const Tri& t = tris[order[k]];
        if (t.span.Extent() <= walkUpTo)
            raster.Walk(t.v, t.span);
        else
            raster.Coarse(t.v);
        if (k % kProgressEvery == kProgressEvery - 1 && !progress(10 + int(80 * k / order.size())))
            return false;
    }
    if (!progress(90))
        return false;

    // Bins no ray reached: the ends take the pole seen along the hue, the rest
    // is interpolated along lightness.
    std::vector<double>& C = raster.Chroma();
    for (int h = 0; h < kHues; ++h) {
        double* col = C.data() + std::size_t(h) * kLevels;
        if (col[0] < 0)
            col[0] = PoleChroma(dark, h);
        if (col[kLevels - 1] < 0)
            col[kLevels - 1] = PoleChroma(light, h);
        int prev = 0;
        for (int l = 1; l < kLevels; ++l) {
            if (col[l] < 0)
                continue;
            for (int k = prev + 1; k < l; ++k)
                col[k] = col[prev] + (col[l] - col[prev]) * double(k - prev) / double(l - prev);
            prev = l;
        }
    }
    if (!progress(95))
        return false;

    const HueTable& t = Hues();
    const double step = (hi - lo) / (kLevels - 1);
    for (int h = 0; h < kHues; ++h)
        for (int l = 0; l < kLevels; ++l) {
            const double c = C[std::size_t(h) * kLevels + std::size_t(l)];
            float* out = block + 3 * (std::size_t(h) * kLevels + std::size_t(l));
            out[0] = float(lo + l * step);
            out[1] = float(c * t.c[std::size_t(h)]);
            out[2] = float(c * t.s[std::size_t(h)]);
        }
    *minL = lo;
    *maxL = hi;
    return progress(100);
}

HRESULT CheckLabColor(const ColorValue* v, const char* what)
{
    if (!v)
        return CmsFail(E_POINTER, std::string("no ") + what);
    if (v->kind != ColorKind::LabDouble)
        return CmsFail(E_INVALIDARG, std::string(what) + " must be a Lab colour (kind 7), not kind " +
                                         std::to_string(v->kind));
    double lab[3];
    std::memcpy(lab, v->channels, sizeof lab);
    if (!std::isfinite(lab[0]) || !std::isfinite(lab[1]) || !std::isfinite(lab[2]))
        return CmsFail(E_INVALIDARG, std::string(what) + " is not a finite colour");
    return S_OK;
}

bool GamutBlockContains(const float* block, double minL, double maxL, const double* lab)
{
    if (lab[0] < minL - 0.5 || lab[0] > maxL + 0.5)
        return false;
    const double c = std::hypot(lab[1], lab[2]);
    if (c < 1e-9)
        return true;
    double h = std::atan2(lab[2], lab[1]) * 180.0 / kGamutPi;
    if (h < 0)
        h += 360;
    const double step = (maxL - minL) / (kCmsGamutLevels - 1);
    const double lf = step > 0 ? std::clamp((lab[0] - minL) / step, 0.0, double(kCmsGamutLevels - 1)) : 0;
    const int l0 = std::min(kCmsGamutLevels - 2, int(lf));
    const int h0 = int(h) % kCmsGamutHues, h1 = (h0 + 1) % kCmsGamutHues;
    const double fh = h - std::floor(h), fl = lf - l0;
    auto chroma = [&](int hue, int level) {
        const float* p = block + 3 * (std::size_t(hue) * kCmsGamutLevels + std::size_t(level));
        return std::hypot(double(p[1]), double(p[2]));
    };
    const double cb = (1 - fh) * ((1 - fl) * chroma(h0, l0) + fl * chroma(h0, l0 + 1)) +
                      fh * ((1 - fl) * chroma(h1, l0) + fl * chroma(h1, l0 + 1));
    return c <= cb;
}

bool PrintedLab(cmsContext ctx, const std::vector<cmsHPROFILE>& to, const std::vector<cmsHPROFILE>& back,
                std::uint32_t deviceFormat, std::int32_t intent, const double* lab, double* out)
{
    cmsHPROFILE labProfile = cmsCreateLab4ProfileTHR(ctx, nullptr);
    if (!labProfile)
        return false;
    std::vector<cmsHPROFILE> there{labProfile}, home(back);
    there.insert(there.end(), to.begin(), to.end());
    home.push_back(labProfile);
    cmsHTRANSFORM forth = cmsCreateMultiprofileTransformTHR(ctx, there.data(), cmsUInt32Number(there.size()),
                                                            TYPE_Lab_DBL, deviceFormat, cmsUInt32Number(intent),
                                                            cmsFLAGS_NOCACHE);
    cmsHTRANSFORM from = cmsCreateMultiprofileTransformTHR(
        ctx, home.data(), cmsUInt32Number(home.size()), deviceFormat, TYPE_Lab_DBL,
        intent == 3 ? INTENT_ABSOLUTE_COLORIMETRIC : INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
    if (forth && from) {
        double device[16] = {};
        cmsDoTransform(forth, lab, device, 1);
        cmsDoTransform(from, device, out, 1);
    }
    const bool ok = forth && from;
    if (forth)
        cmsDeleteTransform(forth);
    if (from)
        cmsDeleteTransform(from);
    cmsCloseProfile(labProfile);
    return ok;
}

HRESULT CreateProfileModel(ICmsProfileObject* profile, std::uint32_t, ICmsUnknown** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!profile)
        return CmsFail(E_INVALIDARG, "no profile to evaluate");
    CmsPtr<ICmsLcmsProfile> lcms;
    if (FAILED(CmsQueryRequired(profile, IID_ICmsLcmsProfile, lcms)))
        return CmsFail(E_INVALIDARG, "the profile is not one the engine opened");
    auto* model = new (std::nothrow) ProfileModel(profile);
    if (!model)
        return CmsFail(E_OUTOFMEMORY, "out of memory for a profile's evaluation object");
    *out = static_cast<ICmsProfileModel*>(model);
    return S_OK;
}

} // namespace cms
