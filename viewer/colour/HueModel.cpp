/*
 * Converts Lab colours to and from a space where each hue page of the renotation table lies at one
 * constant hue angle. Build turns the table rows into pages of XYZ points, fits a curve through
 * each page, and samples the fits into two grids whose rows correspond one to one. Both grids are
 * cut into the same tetrahedra, so a colour is located in a cell of one grid and its four corner
 * weights are applied to the same rows of the other. The build steps depend on each other and must
 * keep their order; the finished model is normally reached through one shared instance.
 */
#include "viewer/colour/HueModel.h"

#include "viewer/colour/CieColorSpaces.h"
#include "viewer/colour/ColorSpace.h"
#include "viewer/colour/DeltaE.h"
#include "viewer/colour/Interpolation.h"
#include "core/ColorMath.h"
#include "viewer/colour/LeastSquares.h"
#include "viewer/colour/LibraryHelpers.h"
#include "viewer/colour/MunsellRenotation.h"

#include "core/CurveInterpolation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

constexpr double kD50White[3] = {0.9642, 1.0, 0.8249};
constexpr int kNeutralSeeds = 11;

// Each record holds a Lab point A, a Lab point B, and falloff widths in lightness, chroma and hue
// degrees. MakeGrids rotates hues near A by the angle from A to B. A lightness width of 10000
// makes the effect practically independent of lightness.
const double kHueRotations[8][9] = {
    {33, 10, -41, 33, 4, -44, 10000, 30, 20}, {29, 40, -81, 29, 36, -83, 10000, 30, 20},
    {4, 2, -18, 4, -6, -18, 10, 30, 20},      {5, 3, -20, 5, -6, -20, 10, 30, 20},
    {20, 6, -22, 20, -1, -26, 10, 30, 20},    {20, 35, -7, 20, 38, 5, 15, 100, 20},
    {10, 35, -7, 10, 39, 6, 15, 100, 20},     {0, 35, -7, 0, 40, 7, 15, 100, 20},
};
// Lower corner of a box in L, C and h, then its upper corner, then the falloff widths outside it:
// L 0 to 50, C 0 to 25, h 30 to 90.
const double kHueBlend[9] = {0, 0, 30, 50, 25, 90, 30, 30, 30};

// Brings an angle into 0 up to but not including 360. std::fmod keeps the sign, so -390 becomes
// -30 and then 330.
double Wrap360(double h)
{
    h = std::fmod(h, 360.0);
    if (h < 0.0)
        h += 360.0;
    // A tiny negative angle plus 360 can round to exactly 360, which has to become 0.
    if (h >= 360.0)
        h -= 360.0;
    return h;
}

void Sub(const double* a, const double* b, double* out)
{
    out[0] = a[0] - b[0];
    out[1] = a[1] - b[1];
    out[2] = a[2] - b[2];
}

// Triple product of the face corners seen from p: six times the signed volume of the tetrahedron
// they form with p. It is zero when p lies in the plane of the face, and its sign tells the side.
double Orientation(const double* f0, const double* f1, const double* f2, const double* p)
{
    double a[3], b[3], c[3];
    Sub(f0, p, a);
    Sub(f1, p, b);
    Sub(f2, p, c);
    return a[0] * (b[1] * c[2] - b[2] * c[1]) + a[1] * (b[2] * c[0] - b[0] * c[2]) + a[2] * (b[0] * c[1] - b[1] * c[0]);
}

HueModel* g_shared = nullptr;

// Frees the shared model during static destruction, so a pointer from GetShared must not be used
// after that.
struct SharedRelease
{
    ~SharedRelease() { HueModel::ReleaseShared(); }
} g_sharedRelease;

} // namespace

// ---- tetrahedra and cells ---------------------------------------------------

TetraCell::TetraCell(const double* c0, const double* c1, const double* c2, const double* c3, const int* ids)
    : m_inverse(4, 4)
{
    // The matrix has the corners as columns above a row of ones. Its inverse times (p, 1) gives
    // four weights that sum to 1 and reproduce p from the corners; at corner 0 they are 1, 0, 0,
    // 0.
    const double* c[4] = {c0, c1, c2, c3};
    for (int k = 0; k < 4; ++k) {
        std::memcpy(m_corners[k], c[k], 3 * sizeof(double));
        m_ids[k] = ids[k];
        for (int r = 0; r < 3; ++r)
            m_inverse.At(r, k) = c[k][r];
        m_inverse.At(3, k) = 1.0;
    }
    // This winding makes Orientation positive for inner points when the corners run like origin,
    // x, y, z. A mirrored corner order would make Contains reject the whole interior.
    static const int kFaces[4][3] = {{0, 2, 1}, {2, 3, 1}, {0, 3, 2}, {0, 1, 3}};
    for (int f = 0; f < 4; ++f)
        for (int v = 0; v < 3; ++v)
            std::memcpy(m_faces[f][v], m_corners[kFaces[f][v]], 3 * sizeof(double));
    m_inverse.Invert();
}

void TetraCell::Weights(const double* p, int* ids, double* weights) const
{
    for (int k = 0; k < 4; ++k) {
        weights[k] = m_inverse.At(k, 0) * p[0] + m_inverse.At(k, 1) * p[1] + m_inverse.At(k, 2) * p[2] +
                     m_inverse.At(k, 3);
        ids[k] = m_ids[k];
    }
}

// Tests p against the four face planes and fills ids and weights only on success. The small
// tolerance keeps points on a face shared by two tetrahedra from being lost to rounding in both.
bool TetraCell::Contains(const double* p, int* ids, double* weights) const
{
    for (const auto& face : m_faces)
        if (Orientation(face[0], face[1], face[2], p) < -1e-12)
            return false;
    Weights(p, ids, weights);
    return true;
}

// Smallest unsigned Orientation over the four faces. It grows with face area as well as with
// distance, and it measures to the infinite plane of a face, so it is a ranking value and not a
// length.
double TetraCell::MinFaceVolume(const double* p) const
{
    double best = 1e300;
    for (const auto& face : m_faces)
        best = std::min(best, std::fabs(Orientation(face[0], face[1], face[2], p)));
    return best;
}

HueCell::~HueCell()
{
    for (TetraCell* t : m_tetras)
        delete t;
}

// Takes ownership of the tetrahedron, which the destructor deletes, and widens the bounding box by
// its corners.
void HueCell::Add(TetraCell* tetra)
{
    // The box keeps maxima in its first three entries and minima in the last three. It starts
    // inverted so that the first corner sets both.
    if (m_count == 0) {
        for (int i = 0; i < 3; ++i) {
            m_box[i] = -1e300;
            m_box[3 + i] = 1e300;
        }
    }
    m_tetras[m_count++] = tetra;
    for (const auto& corner : tetra->m_corners)
        for (int i = 0; i < 3; ++i) {
            m_box[i] = std::max(m_box[i], corner[i]);
            m_box[3 + i] = std::min(m_box[3 + i], corner[i]);
        }
}

// The box test cheaply rejects most cells before the plane tests. On a face shared by two
// tetrahedra the one added earlier wins.
bool HueCell::Locate(const double* p, int* ids, double* weights) const
{
    for (int i = 0; i < 3; ++i)
        if (p[i] < m_box[3 + i] || p[i] > m_box[i])
            return false;
    for (int t = 0; t < m_count; ++t)
        if (m_tetras[t]->Contains(p, ids, weights))
            return true;
    return false;
}

double HueCell::Distance(const double* p) const
{
    // A hexahedral cell is judged by its first five tetrahedra.
    const int n = m_count == 6 ? 5 : m_count;
    double best = 1e20;
    for (int t = 0; t < n; ++t)
        best = std::min(best, m_tetras[t]->MinFaceVolume(p));
    return best;
}

// Continues the linear map of one tetrahedron beyond its faces: outside it some weights turn
// negative, but they still sum to 1. Only cells of six or three tetrahedra are supported; others
// return false and leave the outputs alone.
bool HueCell::Extrapolate(const double* p, int* ids, double* weights) const
{
    int first;
    if (m_count == 6)
        first = 2;
    else if (m_count == 3)
        first = 1;
    else
        return false;
    const TetraCell* a = m_tetras[first];
    const TetraCell* b = m_tetras[first + 1];
    (a->MinFaceVolume(p) > b->MinFaceVolume(p) ? a : b)->Weights(p, ids, weights);
    return true;
}

// ---- the model ------------------------------------------------------------------

int HueModel::GetShared(HueModel*& model)
{
    // Built on first use and kept. After a failed build the pointer stays null, so the caller gets
    // 2 and the next call tries again. The model remains owned here.
    if (!g_shared)
        g_shared = Create();
    model = g_shared;
    return model ? 0 : 2;
}

void HueModel::ReleaseShared()
{
    // Clearing the pointer makes a second release harmless, such as the one at program exit, and
    // lets GetShared build anew.
    delete g_shared;
    g_shared = nullptr;
}

// Returns null when memory runs out, the half-built model being freed by the unique_ptr. Other
// exceptions pass through to the caller.
HueModel* HueModel::Create()
{
    try {
        std::unique_ptr<HueModel> model(new HueModel());
        model->Build();
        return model.release();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

HueModel::HueModel()
{
    m_bases[0] = new CPolynomialFunction(2, 2, false);
    m_bases[1] = new CPolynomialFunction(2, 3, false);
    m_bases[2] = new CPolynomialFunction(2, 6, false);
    m_xyzToLab = new cColorConverter;
}

HueModel::~HueModel()
{
    // Fits were given pointers to the bases, so they go before the bases do.
    DeleteCells();
    DeleteFits();
    DeletePages();
    delete m_xyzToLab;
    for (CPolynomialFunction* b : m_bases)
        delete b;
}

// Entries may be null, because a page whose fit failed still takes a slot.
void HueModel::DeleteFits()
{
    for (int i = 0; i < m_fits.m_count; ++i)
        delete m_fits[i];
    m_fits.Init(10);
}

void HueModel::DeleteCells()
{
    for (PtrArray<HueCell>* cells : {&m_linearCells, &m_munsellCells}) {
        for (int i = 0; i < cells->m_count; ++i)
            delete (*cells)[i];
        cells->Init(10);
    }
}

void HueModel::DeletePages()
{
    for (int i = 0; i < m_pages.m_count; ++i)
        delete m_pages[i];
    m_pages.Init(10);
}

// Sets up and returns one of three bases that the model keeps owning. Any selector other than 2 or
// 3 gets the third one.
CPolynomialFunction* HueModel::BasisFor(int selector)
{
    if (selector == 2) {
        m_bases[0]->Setup(2, 2, false);
        return m_bases[0];
    }
    if (selector == 3) {
        m_bases[1]->Setup(2, 3, false);
        return m_bases[1];
    }
    m_bases[2]->Setup(2, 6, false);
    return m_bases[2];
}

void HueModel::LabToXYZ(const double* lab, double* xyz) { LabToXYZOnWhite(lab, kD50White, xyz, false); }

// Pages are stored in XYZ and converted here on demand, row k of lab matching row k of the page.
// Build must have set up the converter first.
void HueModel::PageLab(int index, PointList& lab) const
{
    const PointList& page = *m_pages[index];
    lab.Resize(page.m_count, 3);
    for (int k = 0; k < page.m_count; ++k)
        m_xyzToLab->Convert(page.Row(k), lab.Row(k));
}

void HueModel::Build()
{
    ColorSpaceParams xyz, lab;
    xyz.kind = ColorKind::XYZ;
    lab.kind = ColorKind::Lab;
    // PageLab needs this converter, and every later step reaches it through the pages or their
    // fits. Then the fits need the pages, the hues need the fits, the grids need all of these, and
    // the cells copy their corners from the grids.
    m_xyzToLab->SetSource(xyz);
    m_xyzToLab->SetDestination(lab);
    ReadRenotationTable();
    MakeLevelsAndFits();
    ComputePageHues();
    MakeGrids();
    MakeCells();
}

// Starts a new page whenever the notation changes from one row to the next, so rows of one hue
// must be adjacent in the table; otherwise they end up in separate pages.
void HueModel::ReadRenotationTable()
{
    DeletePages();
    m_pageDegrees.Resize(0, 1);
    ColorSpaceParams yxy, xyz, lab;
    yxy.kind = ColorKind::Yxy;
    yxy.white[0] = 98.041;
    yxy.white[1] = 100.0;
    yxy.white[2] = 118.103;
    xyz.kind = ColorKind::XYZ;
    lab.kind = ColorKind::Lab;
    cColorConverter fromYxy, labToXyz;
    fromYxy.SetAdaptation(2);
    fromYxy.SetSource(yxy);
    fromYxy.SetDestination(xyz);
    labToXyz.SetSource(lab);
    labToXyz.SetDestination(xyz);

    // Eleven neutrals from L 0 to 100 in steps of 10 open every page, so each fit is held near the
    // grey axis, where the chroma filter below removes the table's own points.
    double seeds[kNeutralSeeds][3];
    for (int k = 0; k < kNeutralSeeds; ++k) {
        const double grey[3] = {10.0 * k, 0.0, 0.0};
        labToXyz.Convert(grey, seeds[k]);
    }
    std::unique_ptr<PointList> page;
    char previous[32] = "";
    // Hands the open page to m_pages together with its selector, keeping the two lists in step. It
    // does nothing before the first page exists.
    auto closePage = [&] {
        if (!page)
            return;
        m_pages.Append(page.release());
        const std::int32_t selector = 3;
        m_pageDegrees.Append(&selector);
    };
    for (int r = 0; r < kMunsellRenotationCount; ++r) {
        char notation[32];
        double value, chroma, x, y, Y;
        // The width 31 leaves room for the terminator in the 32-byte buffer. Rows that do not
        // yield all six fields are skipped.
        if (std::sscanf(kMunsellRenotationRows[r], "%31s %lf %lf %lf %lf %lf", notation, &value, &chroma, &x, &y,
                        &Y) != 6)
            continue;
        if (r == 0 || std::strcmp(notation, previous) != 0) {
            closePage();
            page = std::make_unique<PointList>();
            page->Resize(0, 3);
            for (const auto& seed : seeds)
                page->Append(seed);
            std::strcpy(previous, notation);
        }
        // The table lists x, y, Y, while the converter takes Y first.
        const double in[3] = {Y, x, y};
        double point[3], pointLab[3], lch[3];
        fromYxy.Convert(in, point);
        m_xyzToLab->Convert(point, pointLab);
        LabToLCh(pointLab, lch);
        // Marks points with L up to 30 and hue from 0 to 70 degrees. For example L 25, C 40, h 45
        // is left out, while the same colour at L 35 is kept.
        const bool darkWarm = lch[0] >= 0.0 && lch[0] <= 30.0 && lch[1] >= 0.0 && lch[1] <= 200.0 &&
                              HueAngleDifference(lch[2], 0.0) >= 0.0 && HueAngleDifference(lch[2], 70.0) <= 0.0;
        if (lch[1] > 20.0 && lch[1] < 200.0 && !darkWarm)
            page->Append(point);
    }
    closePage();
    // Anchors change the page fits, and the sort takes its keys from those fits, so the sort comes
    // last.
    AddChromaAnchors(2);
    m_hueRotations.Reset(8, 9, &kHueRotations[0][0]);
    m_hueBlends.Reset(1, 9, kHueBlend);
    SortPagesByHue();
}

// Extends each page towards high chroma. A fit with the given selector is evaluated at chroma 180
// for ten lightnesses from 0 to 100, and the results join the page, where they support the later
// fits that use the page's own selector.
void HueModel::AddChromaAnchors(int selector)
{
    const IndexList saved = m_pageDegrees;
    for (int i = 0; i < m_pageDegrees.m_count; ++i)
        m_pageDegrees.Row(i)[0] = selector;
    for (int p = 0; p < m_pages.m_count; ++p) {
        PointList lab;
        PageLab(p, lab);
        std::unique_ptr<CMultiLinearCalculation> fit(FitPage(p));
        if (!fit)
            continue;
        for (int j = 0; j <= 9; ++j) {
            const double in[2] = {j * 11.11111111111111, 180.0};
            double ab[2];
            fit->Evaluate(1, in, ab);
            const double anchor[3] = {in[0], ab[0], ab[1]};
            // An anchor is added only if it is at least 20 Delta E from the points the page had
            // before this loop. Anchors are not compared with each other, since lab was taken
            // earlier.
            bool far = true;
            for (int k = 0; k < lab.m_count && far; ++k)
                far = EuclideanDeltaE(anchor, lab.Row(k)) >= 20.0;
            if (far) {
                double xyz[3];
                LabToXYZ(anchor, xyz);
                m_pages[p]->Append(xyz);
            }
        }
    }
    // The selector was replaced only for the fits above; the pages get their own back.
    m_pageDegrees = saved;
}

// Least-squares fit from (L, chroma) to (a, b) over one page, which describes how its hue bends
// with lightness and chroma. The caller owns the result; a bad index or a failed fit gives null.
CMultiLinearCalculation* HueModel::FitPage(int index)
{
    if (index < 0 || index >= m_pages.m_count)
        return nullptr;
    PointList lab;
    PageLab(index, lab);
    std::vector<double> in(static_cast<std::size_t>(2 * lab.m_count)), out(in.size());
    for (int k = 0; k < lab.m_count; ++k) {
        const double* p = lab.Row(k);
        in[std::size_t(2 * k)] = p[0];
        in[std::size_t(2 * k + 1)] = std::sqrt(p[1] * p[1] + p[2] * p[2]);
        out[std::size_t(2 * k)] = p[1];
        out[std::size_t(2 * k + 1)] = p[2];
    }
    const int selector = index < m_pageDegrees.m_count ? m_pageDegrees.Row(index)[0] : 3;
    auto fit = std::make_unique<CMultiLinearCalculation>(2, BasisFor(selector));
    if (fit->Fit(lab.m_count, in.data(), out.data()) != 0)
        return nullptr;
    return fit.release();
}

// Fits a and b against chroma alone, using the n page points closest in lightness to L. With L 50
// and points at L 30, 48 and 60 the keys are 20, 2 and 10, so n = 2 uses the second and third
// point.
CMultiLinearCalculation* HueModel::FitPageChromaNearLightness(int index, double L, int n)
{
    if (index < 0 || index >= m_pages.m_count || n < 1)
        return nullptr;
    PointList lab;
    PageLab(index, lab);
    const int count = lab.m_count;
    std::vector<double> keys(static_cast<std::size_t>(count));
    std::vector<int> order(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k) {
        keys[std::size_t(k)] = std::fabs(lab.Row(k)[0] - L);
        order[std::size_t(k)] = k;
    }
    HeapSortWithIndex(count, keys.data(), order.data());
    const int used = std::min(n, count);
    std::vector<double> in(static_cast<std::size_t>(used)), out(static_cast<std::size_t>(2 * used));
    for (int k = 0; k < used; ++k) {
        const double* p = lab.Row(order[std::size_t(k)]);
        in[std::size_t(k)] = std::sqrt(p[1] * p[1] + p[2] * p[2]);
        out[std::size_t(2 * k)] = p[1];
        out[std::size_t(2 * k + 1)] = p[2];
    }
    // The returned fit is given a pointer to this basis and outlives the call, so the basis must
    // not be a plain local.
    static CPolynomialFunction basis(1, 2, false);
    auto fit = std::make_unique<CMultiLinearCalculation>(2, &basis);
    if (fit->Fit(used, in.data(), out.data()) != 0)
        return nullptr;
    return fit.release();
}

// Orders the pages by the hue their fit gives at L 50 and input chroma 75. Cells join page i to
// page i + 1, so neighbours in the list must be neighbours in hue. A page without a fit keeps key
// 0.
void HueModel::SortPagesByHue()
{
    const int n = m_pages.m_count;
    std::vector<double> keys(static_cast<std::size_t>(n), 0.0);
    std::vector<int> order(static_cast<std::size_t>(n));
    for (int p = 0; p < n; ++p) {
        order[std::size_t(p)] = p;
        std::unique_ptr<CMultiLinearCalculation> fit(FitPage(p));
        if (!fit)
            continue;
        const double in[2] = {50.0, 75.0};
        double ab[2];
        fit->Evaluate(1, in, ab);
        const double lab[3] = {50.0, ab[0], ab[1]};
        double lch[3];
        LabToLCh(lab, lch);
        keys[std::size_t(p)] = lch[2];
    }
    HeapSortWithIndex(n, keys.data(), order.data());
    std::vector<PointList*> pages(static_cast<std::size_t>(n));
    std::vector<std::int32_t> degrees(static_cast<std::size_t>(n));
    for (int p = 0; p < n; ++p) {
        // Pointers and selectors are moved by the same permutation and copied out before the lists
        // are reset. DeletePages would free the pages that are about to be appended again.
        pages[std::size_t(p)] = m_pages[order[std::size_t(p)]];
        degrees[std::size_t(p)] = m_pageDegrees.Row(order[std::size_t(p)])[0];
    }
    m_pages.Init(10);
    m_pageDegrees.Resize(0, 1);
    for (int p = 0; p < n; ++p) {
        m_pages.Append(pages[std::size_t(p)]);
        m_pageDegrees.Append(&degrees[std::size_t(p)]);
    }
}

void HueModel::MakeLevelsAndFits()
{
    DeleteFits();
    m_pageCount = m_pages.m_count;
    m_lightnessLevelCount = 10;
    m_chromaLevelCount = 15;
    m_lightnessLevels.Resize(0, 1);
    for (int i = 0; i < 10; ++i) {
        // The slight excess puts the top level just above 100, so that L = 100 falls inside the
        // last layer of cells despite rounding.
        const double v = i * 100.000000001 / 9.0;
        m_lightnessLevels.Append(&v);
    }
    m_chromaLevels.Resize(0, 1);
    for (int j = 0; j < 15; ++j) {
        const double v = j * 200.0 / 14.0;
        m_chromaLevels.Append(&v);
    }
    // A failed fit is appended as null to keep fit index and page index equal.
    for (int p = 0; p < m_pageCount; ++p)
        m_fits.Append(FitPage(p));
}

// Finds the input chroma at which the fit yields a point of chroma target, since a fitted point
// need not have the chroma that was put in. It brackets the target in steps of 10, then
// interpolates among 25 samples of that interval.
double HueModel::InvertFitChroma(double L, double target, CMultiLinearCalculation* fit) const
{
    // Chroma 0 is pinned to 0, whatever small offset the fit has there.
    auto chromaAt = [&](double c) {
        if (c == 0.0)
            return 0.0;
        const double in[2] = {L, c};
        double ab[2];
        fit->Evaluate(1, in, ab);
        return std::sqrt(ab[0] * ab[0] + ab[1] * ab[1]);
    };
    double s[25];
    for (int k = 0; k < 25; ++k)
        s[k] = chromaAt(10.0 * k);
    int interval = 23;  // none brackets the target: refine the last
    // The search runs downwards, so the highest bracketing interval wins if the curve folds. With
    // s[7] = 68, s[8] = 77 and target 75 it picks 7 and refines from 70 to 80.
    for (int k = 23; k >= 0; --k)
        if (s[k] <= target && target <= s[k + 1]) {
            interval = k;
            break;
        }
    double actual[25], nominal[25];
    for (int i = 0; i < 25; ++i) {
        nominal[i] = 10.0 * interval + i * 10.0 / 24.0;
        actual[i] = chromaAt(nominal[i]);
    }
    double c = 0.0;
    InterpolateLinear(actual, nominal, nullptr, 25, target, &c);
    return c;
}

// Gives the a and b of the page at lightness L and real chroma C. Without a fit, or at chroma 0,
// the result is neutral.
void HueModel::PagePoint(int page, double L, double C, double* ab) const
{
    ab[0] = ab[1] = 0.0;
    CMultiLinearCalculation* fit = m_fits[page];
    if (!fit)
        return;
    const double c = InvertFitChroma(L, C, fit);
    if (c == 0.0)
        return;
    const double in[2] = {L, c};
    fit->Evaluate(1, in, ab);
}

// One reference hue per page, taken at L 50 and chroma 75. The linear grid uses it at every
// lightness and chroma, which is what makes its pages straight.
void HueModel::ComputePageHues()
{
    m_pageHues.Resize(0, 1);
    for (int p = 0; p < m_pageCount; ++p) {
        double ab[2];
        PagePoint(p, 50.0, 75.0, ab);
        const double lab[3] = {50.0, ab[0], ab[1]};
        double lch[3];
        LabToLCh(lab, lch);
        m_pageHues.Append(&lch[2]);
    }
}

// Rows 0 to 9 are the grey axis; after them the page runs fastest, then chroma 1 to 14, then
// level. With 40 pages, level 2, chroma 3, page 5 gives 10 + 1120 + 80 + 5 = 1215. The modulo
// joins the last page to the first.
int HueModel::GridIndex(int level, int chroma, int page) const
{
    return 10 + level * 14 * m_pageCount + (chroma - 1) * m_pageCount + page % m_pageCount;
}

void HueModel::MakeGrids()
{
    m_linearGrid.Resize(0, 3);
    m_munsellGrid.Resize(0, 3);
    for (int o = 0; o < 10; ++o) {
        const double axis[3] = {m_lightnessLevels.Row(o)[0], 0.0, 0.0};
        m_linearGrid.Append(axis);
        m_munsellGrid.Append(axis);
    }
    // The loop order must match GridIndex. Both grids get a row for the same level, chroma and
    // page, one at the fixed page hue and one on the fitted curve.
    for (int o = 0; o < 10; ++o)
        for (int t = 1; t <= 14; ++t)
            for (int i = 0; i < m_pageCount; ++i) {
                const double L = m_lightnessLevels.Row(o)[0], C = m_chromaLevels.Row(t)[0];
                const double lch[3] = {L, C, m_pageHues.Row(i)[0]};
                double lab[3];
                LChToLab(lch, lab);
                m_linearGrid.Append(lab);
                double ab[2];
                PagePoint(i, L, C, ab);
                const double munsell[3] = {L, ab[0], ab[1]};
                m_munsellGrid.Append(munsell);
            }
    const int n = m_linearGrid.m_count;
    auto store = [&](int g, const double* lch) { LChToLab(lch, m_munsellGrid.Row(g)); };
    // Local hue rotations: the largest shift of any record wins.
    for (int g = 0; g < n; ++g) {
        double G[3];
        LabToLCh(m_linearGrid.Row(g), G);
        double shift = 0.0;
        for (int r = 0; r < m_hueRotations.m_count; ++r) {
            // A and B of the first record differ by about 8.5 degrees in hue. A grid point at A is
            // turned by that much, and one 30 chroma units away by about 3.1, as the weight falls
            // to exp(-1).
            const double* rec = m_hueRotations.Row(r);
            double A[3], B[3];
            LabToLCh(rec, A);
            LabToLCh(rec + 3, B);
            const double dh = HueAngleDifference(A[2], G[2]), dL = A[0] - G[0], dC = A[1] - G[1];
            const double w = std::exp(-(dh * dh / (rec[8] * rec[8]) + dL * dL / (rec[6] * rec[6]) +
                                        dC * dC / (rec[7] * rec[7])));
            const double s = HueAngleDifference(A[2], B[2]) * w;
            // Compares magnitudes but keeps the sign. Overlapping records therefore do not add up.
            if (std::fabs(s) > std::fabs(shift))
                shift = s;
        }
        double M[3];
        LabToLCh(m_munsellGrid.Row(g), M);
        M[2] = Wrap360(M[2] - shift);
        store(g, M);
    }
    // Hue blend: inside the box the Munsell point takes the linear hue.
    const double* b = m_hueBlends.Row(0);
    for (int g = 0; g < n; ++g) {
        double G[3], M[3];
        LabToLCh(m_linearGrid.Row(g), G);
        LabToLCh(m_munsellGrid.Row(g), M);
        // Each excess is zero within its range, so the weight is 1 inside the box and falls off
        // smoothly outside. With chroma and hue in range, L 80 is 30 above the box and gives
        // exp(-1), about 0.37.
        const double eL = std::max({0.0, b[0] - G[0], G[0] - b[3]});
        const double eC = std::max({0.0, b[1] - G[1], G[1] - b[4]});
        const double eh = std::max({0.0, HueAngleDifference(b[2], G[2]), HueAngleDifference(G[2], b[5])});
        const double w = std::exp(-(eL * eL / (b[6] * b[6]) + eC * eC / (b[7] * b[7]) + eh * eh / (b[8] * b[8])));
        M[2] = Wrap360(M[2] + w * HueAngleDifference(G[2], M[2]));
        store(g, M);
    }
    // Keep the pages in hue order around the circle.
    for (int pass = 0; pass < 3; ++pass)
        for (int o = 0; o < 10; ++o)
            for (int t = 1; t <= 14; ++t)
                for (int i = 0; i < m_pageCount; ++i) {
                    // If a page has reached or passed its successor, it is set just below it: 200
                    // becomes 199.999998. Crossed pages would turn tetrahedra inside out. Lowering
                    // a page can make it cross the one handled before it, hence the repeated
                    // passes.
                    const int here = GridIndex(o, t, i), next = GridIndex(o, t, i + 1);
                    double H[3], N[3];
                    LabToLCh(m_munsellGrid.Row(here), H);
                    LabToLCh(m_munsellGrid.Row(next), N);
                    if (HueAngleDifference(H[2], N[2]) >= 0.0) {
                        H[2] = 0.99999999 * N[2];
                        store(here, H);
                    }
                }
}

// Cells are appended by lightness layer, page and chroma band, the order Map relies on to compute
// an index. Both grids are cut with the same row ids, which lets weights from one be used on the
// other.
void HueModel::MakeCells()
{
    DeleteCells();
    for (int F = 0; F < 9; ++F)
        for (int i = 0; i < m_pageCount; ++i)
            for (int c = 0; c < 14; ++c)
                for (int grid = 0; grid < 2; ++grid) {
                    const PointList& points = grid == 0 ? m_linearGrid : m_munsellGrid;
                    PtrArray<HueCell>& cells = grid == 0 ? m_linearCells : m_munsellCells;
                    auto cell = std::make_unique<HueCell>();
                    auto tetra = [&](const int* q, int a, int b, int cc, int d) {
                        const int ids[4] = {q[a], q[b], q[cc], q[d]};
                        cell->Add(new TetraCell(points.Row(ids[0]), points.Row(ids[1]), points.Row(ids[2]),
                                                points.Row(ids[3]), ids));
                    };
                    // The innermost band touches the grey axis, so the cell is a wedge with two
                    // axis points and needs three tetrahedra. Axis rows equal the level number.
                    if (c == 0) {
                        const int q[6] = {F, F + 1, GridIndex(F, 1, i + 1), GridIndex(F, 1, i),
                                          GridIndex(F + 1, 1, i + 1), GridIndex(F + 1, 1, i)};
                        tetra(q, 0, 1, 5, 4);
                        tetra(q, 0, 2, 4, 5);
                        tetra(q, 0, 2, 5, 3);
                    } else {
                        const int k = c;
                        const int q[8] = {GridIndex(F, k, i + 1),         GridIndex(F, k, i),
                                          GridIndex(F + 1, k, i + 1),     GridIndex(F + 1, k, i),
                                          GridIndex(F, k + 1, i + 1),     GridIndex(F, k + 1, i),
                                          GridIndex(F + 1, k + 1, i + 1), GridIndex(F + 1, k + 1, i)};
                        // Six tetrahedra fill the hexahedron. Their corner orders give the winding
                        // Contains expects as long as hue rises from page i to i + 1, and
                        // Extrapolate picks tetrahedra by position, so neither order may change
                        // freely.
                        tetra(q, 1, 0, 3, 5);
                        tetra(q, 0, 2, 3, 5);
                        tetra(q, 2, 7, 3, 5);
                        tetra(q, 6, 7, 2, 4);
                        tetra(q, 7, 4, 5, 2);
                        tetra(q, 4, 2, 0, 5);
                    }
                    cells.Append(cell.release());
                }
}

// Locates lab among the cells of the source grid and blends the matching rows of target. Returns 1
// with out and inside untouched if no cell can be used.
int HueModel::Map(const PtrArray<HueCell>& cells, const PointList& target, const double* lab, double* out,
                  bool limitL, bool* inside) const
{
    double p[3] = {lab[0], lab[1], lab[2]};
    p[0] = p[0] <= 0.0 ? 0.0 : (p[0] >= 100.0 ? 100.0 : p[0]);
    for (int i = 1; i < 3; ++i)
        p[i] = std::clamp(p[i], -181.0, 181.0);
    double lch[3];
    LabToLCh(p, lch);
    // Estimates chroma band and lightness layer: L 50, C 75 gives 5.25 and 4.5, hence band 5 and
    // layer 4. The factor just under 0.01 keeps L = 100 in layer 8.
    const int c = int(14.0 * lch[1] * 0.005);
    const int F = std::min(8, int(9.0 * p[0] * 0.0099999999999));
    int ids[4];
    double w[4];
    const HueCell* found = nullptr;
    if (c < 14) {
        // The next band is tried too, because flat cell faces cut inside the chroma circle and a
        // point just below a level can lie beyond them. All pages are tried, as bent pages do not
        // allow a guess from the hue angle.
        const int first = c == 13 ? 12 : c;
        for (int i = 0; i < m_pageCount && !found; ++i)
            for (int band = first; band <= first + 1 && !found; ++band) {
                const HueCell* cell = cells[F * 14 * m_pageCount + 14 * i + band];
                if (cell->Locate(p, ids, w))
                    found = cell;
            }
    }
    // Covers points whose cell the estimate missed and those with chroma of 200 or more, at the
    // cost of a full scan.
    for (int k = 0; k < cells.m_count && !found; ++k)
        if (cells[k]->Locate(p, ids, w))
            found = cells[k];
    const bool wasInside = found != nullptr;
    if (!found) {
        // Outside every cell, the cell with the smallest face measure is extrapolated.
        double best = 1e20;
        for (int k = 0; k < cells.m_count; ++k) {
            const double d = cells[k]->Distance(p);
            if (d < best) {
                best = d;
                found = cells[k];
            }
        }
        if (!found || !found->Extrapolate(p, ids, w))
            return 1;
    }
    // Weights belong to the source cell, rows to the target grid: weights 0.5, 0.5, 0, 0 give the
    // midpoint of the first two target points.
    double r[3] = {0.0, 0.0, 0.0};
    for (int k = 0; k < 4; ++k)
        for (int j = 0; j < 3; ++j)
            r[j] += w[k] * target.Row(ids[k])[j];
    // Interpolation can exceed 100 slightly because of the raised top level. Extrapolated results
    // are not capped.
    if (limitL && wasInside && r[0] > 100.0)
        r[0] = 100.0;
    out[0] = r[0];
    out[1] = r[1];
    out[2] = r[2];
    if (inside)
        *inside = wasInside;
    return 0;
}

// Searches the bent cells and reads the straight grid, with lightness capped at 100.
int HueModel::LabToLinearHue(const double* lab, double* out, bool* inside) const
{
    return Map(m_munsellCells, m_linearGrid, lab, out, true, inside);
}

// The reverse direction, searching the straight cells and reading the bent grid without the cap.
int HueModel::LinearHueToLab(const double* lab, double* out, bool* inside) const
{
    return Map(m_linearCells, m_munsellGrid, lab, out, false, inside);
}

int HueModel::LChToLinearHueLCh(const double* lch, double* out) const
{
    // Input is read in full before out is written, so both may be the same array. On failure out
    // keeps its contents.
    double lab[3], mapped[3];
    LChToLab(lch, lab);
    const int result = LabToLinearHue(lab, mapped);
    if (result == 0)
        LabToLCh(mapped, out);
    return result;
}

int HueModel::LinearHueLChToLCh(const double* lch, double* out) const
{
    double lab[3], mapped[3];
    LChToLab(lch, lab);
    const int result = LinearHueToLab(lab, mapped);
    if (result == 0)
        LabToLCh(mapped, out);
    return result;
}

// Copies one page as XYZ points, including the neutrals and anchors added during the build; index
// follows the hue order. A bad index gives 20, otherwise the status of the copy is returned.
int HueModel::GetPage(int index, PointList& points) const
{
    if (index < 0 || index >= m_pages.m_count)
        return 20;
    return points.Assign(*m_pages[index]);
}
