#include "engine/CmsGamut.h"

#include "engine/CmsDefaultProfiles.h"
#include "engine/CmsEngineProfiles.h"
#include "engine/CmsLcmsAccess.h"
#include "engine/CmsProgress.h"

#include <lcms2.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <mutex>
#include <new>

namespace cms {

namespace {

constexpr int kHues = kCmsGamutHues;
constexpr int kLevels = kCmsGamutLevels;
constexpr double kPi = 3.14159265358979323846;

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
            c[std::size_t(h)] = std::cos(h * kPi / 180.0);
            s[std::size_t(h)] = std::sin(h * kPi / 180.0);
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

// Largest chroma per (hue, level) where the rays at the bin centres cross a
// triangle of the sampled surface.
class BoundaryRaster
{
public:
    BoundaryRaster(double minL, double maxL) : m_minL(minL), m_step((maxL - minL) / (kLevels - 1)), m_c(kHues * kLevels, -1.0) {}

    void Triangle(const double* p0, const double* p1, const double* p2)
    {
        const double* v[3] = {p0, p1, p2};
        std::sort(v, v + 3, [](const double* x, const double* y) { return x[0] < y[0]; });
        if (!(m_step > 0)) {
            Level(0, v);
            return;
        }
        const int l0 = std::max(0, int(std::ceil((v[0][0] - m_minL) / m_step - 1e-9)));
        const int l1 = std::min(kLevels - 1, int(std::floor((v[2][0] - m_minL) / m_step + 1e-9)));
        for (int l = l0; l <= l1; ++l)
            Level(l, v);
    }

    // A sampled point counts in the bin it falls in, so sharp corners of the
    // solid (device primaries) are not cut off between the bins' rays.
    void Point(const double* p)
    {
        const double c = std::hypot(p[1], p[2]);
        if (c < 1e-9)
            return;
        const int l = m_step > 0 ? std::clamp(int(std::lround((p[0] - m_minL) / m_step)), 0, kLevels - 1) : 0;
        const int h = ((int(std::lround(std::atan2(p[2], p[1]) * 180.0 / kPi)) % kHues) + kHues) % kHues;
        double& cell = m_c[std::size_t(h) * kLevels + std::size_t(l)];
        cell = std::max(cell, c);
    }

    std::vector<double>& Chroma() { return m_c; }

private:
    static Point2 At(const double* p, const double* q, double L)
    {
        const double d = q[0] - p[0];
        const double t = std::fabs(d) < 1e-12 ? 0.0 : std::clamp((L - p[0]) / d, 0.0, 1.0);
        return {p[1] + t * (q[1] - p[1]), p[2] + t * (q[2] - p[2])};
    }

    // The triangle (sorted by L) cut by the plane of level l gives a segment
    // in the a*b* plane; every whole-degree hue ray it spans is tested.
    void Level(int l, const double* const* v)
    {
        const double L = m_step > 0 ? m_minL + l * m_step : v[0][0];
        const Point2 A = At(v[0], v[2], L);
        const Point2 B = L <= v[1][0] ? At(v[0], v[1], L) : At(v[1], v[2], L);
        const double ra = std::hypot(A.a, A.b), rb = std::hypot(B.a, B.b);
        if (ra < 1e-9 && rb < 1e-9)
            return;
        const double aa = ra < 1e-9 ? std::atan2(B.b, B.a) : std::atan2(A.b, A.a);
        const double ab = rb < 1e-9 ? aa : std::atan2(B.b, B.a);
        double d = (ab - aa) * 180.0 / kPi;
        while (d > 180.0)
            d -= 360.0;
        while (d <= -180.0)
            d += 360.0;
        const double start = aa * 180.0 / kPi;
        const double lo = std::min(start, start + d), hi = std::max(start, start + d);
        const Point2 D{B.a - A.a, B.b - A.b};
        const HueTable& t = Hues();
        for (int h = int(std::ceil(lo - 1e-7)); h <= int(std::floor(hi + 1e-7)); ++h) {
            const int hh = ((h % kHues) + kHues) % kHues;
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
            double& cell = m_c[std::size_t(hh) * kLevels + std::size_t(l)];
            cell = std::max(cell, c);
        }
    }

    double m_minL, m_step;
    std::vector<double> m_c;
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
            return E_INVALIDARG;
        const auto attachment = CmsFindAttachment(this);
        Reporter report{attachment ? attachment->sink : nullptr, attachment ? attachment->cancel : nullptr};
        if (!report(0))
            return E_ABORT;

        std::vector<GamutFaceGrid> faces;
        HRESULT hr = SampleFaces(intent, report, &faces);
        if (FAILED(hr))
            return hr;

        auto* block = static_cast<float*>(CmsTaskAlloc(sizeof(float) * kCmsGamutFloats));
        if (!block)
            return E_OUTOFMEMORY;
        double lo = 0, hi = 0;
        const bool done = BuildGamutBoundary(faces, block, &lo, &hi, [&](int p) { return report(60 + p * 40 / 100); });
        if (!done) {
            CmsTaskFree(block);
            return E_ABORT;
        }
        if (minL)
            *minL = lo;
        if (maxL)
            *maxL = hi;
        *count = kCmsGamutFloats;
        *data = block;
        return S_OK;
    }
    HRESULT Reserved4() override { return E_NOTIMPL; }
    HRESULT Reserved5() override { return E_NOTIMPL; }
    HRESULT Reserved6() override { return E_NOTIMPL; }
    HRESULT ComputeGamutBoundaryAlias(std::int32_t intent, double* minL, double* maxL, std::int32_t* count,
                                      float** data, std::int32_t flag) override
    {
        return ComputeGamutBoundary(intent, minL, maxL, count, data, flag);
    }

private:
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
    // the engine's generic profile of their output space.
    HRESULT MakeTransform(std::int32_t intent, cmsUInt32Number* inFormat, int* channels, bool* xyzOut,
                          cmsHTRANSFORM* out)
    {
        CmsPtr<ICmsLcmsProfile> lcms;
        if (FAILED(m_profile->QueryInterface(IID_ICmsLcmsProfile, reinterpret_cast<void**>(lcms.Out()))))
            return E_INVALIDARG;
        std::lock_guard lock(lcms->LcmsMutex());
        cmsHPROFILE h = lcms->LcmsHandle();
        cmsContext ctx = cmsGetProfileContextID(h);
        const cmsProfileClassSignature cls = cmsGetDeviceClass(h);
        if (cls == cmsSigAbstractClass || cls == cmsSigNamedColorClass)
            return E_FAIL;
        const cmsColorSpaceSignature space = cmsGetColorSpace(h);
        *inFormat = DeviceFormat(space);
        *channels = int(cmsChannelsOf(space));
        if (!*inFormat)
            return E_FAIL;
        const cmsUInt32Number flags = cmsFLAGS_NOCACHE;
        *xyzOut = false;
        if (cls == cmsSigLinkClass) {
            const cmsColorSpaceSignature outSpace = cmsGetPCS(h);
            if (outSpace == cmsSigLabData) {
                *out = cmsCreateTransformTHR(ctx, h, *inFormat, nullptr, TYPE_Lab_DBL, cmsUInt32Number(intent), flags);
            } else if (outSpace == cmsSigXYZData) {
                *xyzOut = true;
                *out = cmsCreateTransformTHR(ctx, h, *inFormat, nullptr, TYPE_XYZ_DBL, cmsUInt32Number(intent), flags);
            } else {
                cmsHPROFILE tail = outSpace == cmsSigRgbData    ? CreateEngineRgbProfile(ctx)
                                   : outSpace == cmsSigCmykData ? CreateEngineCmykProfile(ctx)
                                                                : nullptr;
                if (!tail)
                    return E_FAIL;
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
                return E_OUTOFMEMORY;
            *out = cmsCreateTransformTHR(ctx, h, *inFormat, lab, TYPE_Lab_DBL, cmsUInt32Number(intent), flags);
            cmsCloseProfile(lab);
        }
        return *out ? S_OK : E_FAIL;
    }

    HRESULT SampleFaces(std::int32_t intent, Reporter& report, std::vector<GamutFaceGrid>* faces)
    {
        TransformHolder xf;
        cmsUInt32Number format = 0;
        int n = 0;
        bool xyz = false;
        const HRESULT hr = MakeTransform(intent, &format, &n, &xyz, &xf.x);
        if (FAILED(hr))
            return hr;
        if (!report(5))
            return E_ABORT;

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
                    return E_ABORT;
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
            return E_ABORT;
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

    std::size_t quads = 0, seen = 0;
    for (const GamutFaceGrid& f : faces)
        quads += f.n > 1 ? std::size_t(f.n - 1) * std::size_t(f.n - 1) : 0;
    for (const GamutFaceGrid& f : faces) {
        if (f.n == 0) {
            for (std::size_t k = 0; k + 2 < f.lab.size(); k += 3)
                raster.Point(f.lab.data() + k);
            continue;
        }
        if (f.n < 2 || f.lab.size() < std::size_t(f.n) * std::size_t(f.n) * 3)
            continue;
        const std::size_t n = std::size_t(f.n);
        for (std::size_t r = 0; r + 1 < n; ++r) {
            for (std::size_t c = 0; c + 1 < n; ++c) {
                const double* p00 = f.lab.data() + 3 * (r * n + c);
                const double* p01 = p00 + 3;
                const double* p10 = p00 + 3 * n;
                const double* p11 = p10 + 3;
                raster.Triangle(p00, p01, p11);
                raster.Triangle(p00, p11, p10);
                // Both diagonals, so the surface does not depend on how a
                // non-planar quad is split.
                raster.Triangle(p00, p01, p10);
                raster.Triangle(p01, p11, p10);
            }
            // Grid points count in their own bins as well: between two
            // bin rays the surface can bulge past both.
            for (std::size_t c = 0; c < n; ++c)
                raster.Point(f.lab.data() + 3 * (r * n + c));
            if (r + 2 == n)
                for (std::size_t c = 0; c < n; ++c)
                    raster.Point(f.lab.data() + 3 * ((r + 1) * n + c));
            seen += n - 1;
            if ((r & 7) == 7 && !progress(int(90 * seen / std::max<std::size_t>(1, quads))))
                return false;
        }
        if (!progress(int(90 * seen / std::max<std::size_t>(1, quads))))
            return false;
    }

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

HRESULT CreateProfileModel(ICmsProfileObject* profile, std::uint32_t, ICmsUnknown** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!profile)
        return E_INVALIDARG;
    CmsPtr<ICmsLcmsProfile> lcms;
    if (FAILED(profile->QueryInterface(IID_ICmsLcmsProfile, reinterpret_cast<void**>(lcms.Out()))))
        return E_INVALIDARG;
    auto* model = new (std::nothrow) ProfileModel(profile);
    if (!model)
        return E_OUTOFMEMORY;
    *out = static_cast<ICmsProfileModel*>(model);
    return S_OK;
}

} // namespace cms
