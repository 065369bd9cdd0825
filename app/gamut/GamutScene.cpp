/*
 * Builds the gamut scene as a tree of nodes and fits a camera to it. Attach fixes the order:
 * InitScene resets the group, BuildModel adds hull, spectral locus and axes, and FitCamera then
 * measures what was added. Positions share one space, with chromaticity x and y across and L* /
 * 100 upwards, so the parts line up with unit axes. Colours go from Lab through relative XYZ to
 * display RGB in CDisplayColorModel, whose matrices come from the display's chromaticities.
 */
#include "app/gamut/GamutScene.h"

#include "core/ColorMath.h"
#include "core/Matrix1.h"

#include <algorithm>
#include <cmath>

namespace {

const double kBuiltInChromaticities[11] = {0.0,    0.3126, 0.3289, 0.6584, 0.3377, 0.2799,
                                           0.72,   0.1342, 0.072,  0.0,    0.0};

const float kLocus[40][2] = {
    {0.1455f, 0.0182f}, {0.1648f, 0.0147f}, {0.1762f, 0.0131f}, {0.1768f, 0.013f},  {0.1761f, 0.0129f},
    {0.1747f, 0.0134f}, {0.1723f, 0.0153f}, {0.1677f, 0.0192f}, {0.1598f, 0.0259f}, {0.147f, 0.038f},
    {0.1266f, 0.066f},  {0.0933f, 0.1409f}, {0.0464f, 0.3033f}, {0.0081f, 0.5454f}, {0.014f, 0.7548f},
    {0.0748f, 0.8354f}, {0.1559f, 0.8056f}, {0.231f, 0.7532f},  {0.303f, 0.6909f},  {0.3741f, 0.6235f},
    {0.4448f, 0.5541f}, {0.5124f, 0.4867f}, {0.5742f, 0.4251f}, {0.6253f, 0.3742f}, {0.6635f, 0.3363f},
    {0.6887f, 0.3112f}, {0.7047f, 0.2952f}, {0.7156f, 0.2844f}, {0.7226f, 0.2774f}, {0.7263f, 0.2737f},
    {0.7284f, 0.2716f}, {0.7297f, 0.2703f}, {0.7303f, 0.2697f}, {0.7338f, 0.2662f}, {0.7308f, 0.2692f},
    {0.7179f, 0.2821f}, {0.75f, 0.25f},     {0.7143f, 0.2857f}, {0.75f, 0.25f},     {0.6667f, 0.3333f}};

const std::uint8_t kGlyphs[3][16] = {
    {0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xFF},
    {0xC3, 0xC3, 0x66, 0x66, 0x18, 0x66, 0x66, 0xC3, 0xC3, 0, 0, 0, 0, 0, 0, 0},
    {0xC3, 0xC3, 0xC3, 0xC3, 0x66, 0x66, 0x66, 0x66, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18}};

// Divides by 256, so a full 255 becomes about 0.996 and not 1.
std::array<float, 3> Color256(const double* rgb)
{
    return {float(rgb[0] / 256.0), float(rgb[1] / 256.0), float(rgb[2] / 256.0)};
}

// Widens lo and hi by the vertices of a node and all its descendants. Until any is set,
// coordinates are taken over without comparison, so the starting values of lo and hi do not count.
void GrowBounds(const GamutNode& n, std::array<float, 3>& lo, std::array<float, 3>& hi, bool& any)
{
    for (const GamutVertex& v : n.vertices)
        for (int k = 0; k < 3; ++k) {
            if (!any || v.position[std::size_t(k)] < lo[std::size_t(k)])
                lo[std::size_t(k)] = v.position[std::size_t(k)];
            if (!any || v.position[std::size_t(k)] > hi[std::size_t(k)])
                hi[std::size_t(k)] = v.position[std::size_t(k)];
            // Set only after the third coordinate, so the first vertex seeds all three axes.
            // Setting it at k = 0 would compare y and z with the starting values.
            any = any || k == 2;
        }
    for (const GamutNode& c : n.children)
        GrowBounds(c, lo, hi, any);
}

} // namespace

// ---- CDisplayColorModel -----------------------------------------------------

CDisplayColorModel::CDisplayColorModel() { SetChromaticities(kBuiltInChromaticities); }

int CDisplayColorModel::SetChromaticities(const double* p)
{
    std::copy(p, p + 11, m_params);
    // From [1] on: white, then the primaries, as the shared builder takes them.
    const double* wp = p + 1;
    const double xr = wp[2], yr = wp[3], xg = wp[4], yg = wp[5], xb = wp[6], yb = wp[7];
    const double zr = 1 - xr - yr, zg = 1 - xg - yg, zb = 1 - xb - yb;
    // As each z is 1 - x - y, this equals twice the signed area of the primaries' triangle, about
    // 0.30 for the built-in set. It vanishes when the primaries lie on one line, and then no RGB
    // matrix exists.
    const double det = xr * (yg * zb - zg * yb) - xg * (yr * zb - zr * yb) + xb * (yr * zg - zr * yg);
    if (std::fabs(det) < 1e-12 || wp[1] == 0)
        return Matrix1::ErrSingular;
    // Computed into locals first, so a failure leaves both stored matrices as they were.
    double xyzToRgb[9], rgbToXyz[9];
    if (BuildRgbXYZMatrices(wp, xyzToRgb, rgbToXyz) != 0)
        return Matrix1::ErrSingular;
    std::copy(xyzToRgb, xyzToRgb + 9, m_xyzToRgb);
    std::copy(rgbToXyz, rgbToXyz + 9, m_rgbToXyz);
    return 0;
}

// Converts n triples in place from XYZ relative to white into gamma-encoded RGB on a scale of 255.
// gamma must not be zero. There is no upper limit: a linear value above 1 gives more than 255, and
// the caller deals with it.
int CDisplayColorModel::XYZToDisplayRgb(double* t, double gamma, int n) const
{
    const double xw = m_params[1], yw = m_params[2];
    const double* m = m_xyzToRgb;
    for (int i = 0; i < n; ++i) {
        double* p = t + 3 * i;
        // Scales relative XYZ to the display's white with Y = 1. With the built-in white (0.3126,
        // 0.3289), an input of (1, 1, 1) becomes about (0.950, 1, 1.090).
        const double X = p[0] * xw / yw, Y = p[1], Z = p[2] * (1 - xw - yw) / yw;
        for (int c = 0; c < 3; ++c) {
            double v = m[3 * c] * X + m[3 * c + 1] * Y + m[3 * c + 2] * Z;
            // Colours outside the display's gamut give negative components, and pow of a negative
            // base with a fractional exponent is NaN.
            if (v < 0)
                v = 0;
            p[c] = std::pow(v, 1.0 / gamma) * 255.0;
        }
    }
    return 0;
}

// ---- CQd3dGamutBase ---------------------------------------------------------

CQd3dGamutBase::CQd3dGamutBase() = default;
CQd3dGamutBase::~CQd3dGamutBase() = default;

int CQd3dGamutBase::Attach(int, int clientWidth, int clientHeight)
{
    m_clientWidth = clientWidth;
    m_clientHeight = clientHeight;
    InitScene();
    // The value returned is the field-of-view factor that FitCamera needs, not a status.
    const int factor = BuildModel();
    FitCamera(clientWidth, clientHeight, factor);
    return 0;
}

void CQd3dGamutBase::InitScene()
{
    m_cameraLocation = {0, 0, 30};
    m_pointOfInterest = {0, 0, 0};
    m_model.members.clear();
    GamutNode shader;
    shader.type = GamutNode::Shader;
    m_model.members.push_back(shader);
    m_modelScale = 1.0;
    m_modelCenter = {0, 0, 0};
    m_rotation = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // AddGeometry refuses to work until this is set.
    m_sceneReady = true;
}

bool CQd3dGamutBase::ComputeModelBounds(std::array<float, 3>& lo, std::array<float, 3>& hi) const
{
    bool any = false;
    lo = hi = {0, 0, 0};
    for (const GamutNode& n : m_model.members)
        GrowBounds(n, lo, hi, any);
    if (!any)
        return false;
    // A model shrunk to a single point gets a tiny box, so that FitCamera does not divide by a
    // zero diagonal. A model flat in just one or two directions needs no padding.
    if (hi[0] - lo[0] <= 1.1920929e-7f && hi[1] - lo[1] <= 1.1920929e-7f && hi[2] - lo[2] <= 1.1920929e-7f)
        for (int k = 0; k < 3; ++k) {
            lo[std::size_t(k)] -= 0.0001f;
            hi[std::size_t(k)] += 0.0001f;
        }
    return true;
}

// Scales the model to a diagonal just under 1 and places the clip planes half a unit before and
// behind the centre. Without vertices it changes nothing and returns the old centre.
std::array<float, 3> CQd3dGamutBase::FitCamera(int width, int height, int factor)
{
    std::array<float, 3> lo{}, hi{};
    if (!ComputeModelBounds(lo, hi))
        return m_modelCenter;
    for (int k = 0; k < 3; ++k)
        m_modelCenter[std::size_t(k)] = 0.5f * lo[std::size_t(k)] + 0.5f * hi[std::size_t(k)];
    const float dx = hi[0] - lo[0], dy = hi[1] - lo[1], dz = hi[2] - lo[2];
    const float size = std::sqrt(dx * dx + dy * dy + dz * dz) * 1.1428572f;
    m_modelScale = 1.0 / size;
    const float vx = m_cameraLocation[0] - m_pointOfInterest[0], vy = m_cameraLocation[1] - m_pointOfInterest[1],
                vz = m_cameraLocation[2] - m_pointOfInterest[2];
    const double distance = std::sqrt(double(vx) * vx + double(vy) * vy + double(vz) * vz);
    // Scale times size is 1, so half is 0.5 whatever the model. From the initial distance of 30,
    // hither is 29.5 and yon 30.5. The angle is atan(0.5 / 29.5) * factor, about 0.034 radians for
    // factor 2, which turns the half angle into the full one.
    const double half = m_modelScale * size / 2;
    m_hither = std::fabs(distance - half);
    m_yon = std::fabs(distance + half);
    m_fieldOfView = std::atan(half / m_hither) * factor;
    const std::int16_t w = std::int16_t(width), h = std::int16_t(height);
    m_aspect = h != 0 ? double(w) / double(h) : 1.0;
    return m_modelCenter;
}

// ---- CQd3dGamutView ---------------------------------------------------------

int CQd3dGamutView::BuildModel()
{
    // The status codes are ignored on purpose of display: without gamut data the hull is left out,
    // while the locus and the axes still appear.
    AddGeometry(0);
    AddGeometry(1);
    AddGeometry(4);
    return 2;
}

int CQd3dGamutView::AddGeometry(int kind)
{
    if (!m_sceneReady)
        return 21;
    GamutNode node;
    bool built = false;
    if (kind == 0 || kind == 2)
        built = BuildHull(node);
    else if (kind == 1)
        built = BuildSpectralLocus(node);
    else if (kind == 4)
        built = BuildAxes(node);
    // The group is untouched when building fails or the kind is not handled.
    if (!built)
        return 72;
    auto& m = m_model.members;
    // Finds the last member that counts as geometry; the new node goes in front of it, or at the
    // end when there is none. Later additions therefore do not displace the geometry that is
    // already last.
    auto last = m.end();
    for (auto it = m.begin(); it != m.end(); ++it)
        if (it->IsGeometry())
            last = it;
    m.insert(last, std::move(node));
    return 0;
}

// Samples the gamut table on a grid of 23 latitudes by 41 hue steps. The table holds three floats,
// L, a and b, for 256 lightness steps in each of 360 hues, so entry (hue, l) starts at 3 * (hue *
// 256 + l). Missing data or a non-finite entry fails the hull as a whole.
bool CQd3dGamutView::BuildHull(GamutNode& out) const
{
    if (!m_gamutData)
        return false;
    out = GamutNode{};
    out.type = GamutNode::TriGrid;
    out.rows = 23;
    out.cols = 41;
    constexpr float pi = 3.1415927f;
    for (int row = 0; row < 23; ++row) {
        // Runs from -99 to 99 in steps of 9, with row 11 at 0. The rows at either end lie past 90
        // degrees and serve as caps.
        const float v = -99.0f + 9.0f * float(row);
        for (int col = 0; col < 41; ++col) {
            // Goes from 360 down to 0. The first and the last column both read hue 0, which closes
            // the surface without a gap.
            const float h = 360.0f - 9.0f * float(col);
            int l, hue;
            double C = 0;
            const float* e;
            if (row == 0 || row == 22) {
                // The caps step back to 90 degrees and use hue 0 for every column, so each cap row
                // collapses to a single point. Row 0 gives -90 * 1.416 + 127 = -0.44, cut to 0,
                // and row 22 gives 254.44, cut to 254.
                l = int((row == 0 ? v + 9 : v - 9) * 1.416f + 127);
                hue = 0;
                e = m_gamutData + 3 * (std::size_t(hue) * 256 + std::size_t(l));
            } else {
                l = int(v * 1.416f + 127);
                hue = int(h);
                if (hue >= 360)
                    hue = 0;
                e = m_gamutData + 3 * (std::size_t(hue) * 256 + std::size_t(l));
                C = std::sqrt(double(e[1]) * e[1] + double(e[2]) * e[2]);
            }
            if (!std::isfinite(e[0]) || !std::isfinite(e[1]) || !std::isfinite(e[2]))
                return false;
            double xyz[3] = {e[0], e[1], e[2]};
            LabToXYZRelativeArray(xyz, 1);
            // Lab beyond real colours (dark and strongly coloured) gives
            // negative XYZ, whose chromaticity flies off; clip it, and treat
            // a vanishing sum (black, rounding noise) as no chromaticity.
            const double X = std::max(0.0, xyz[0] * 96.442), Y = std::max(0.0, xyz[1] * 100),
                         Z = std::max(0.0, xyz[2] * 82.521);
            const double s = X + Y + Z;
            const bool none = s < 1e-6;
            const double x = none ? 0.5 : X / s, y = none ? 0.5 : Y / s;
            GamutVertex vert;
            vert.position = {float(x), float(y), e[0] / 100.0f};
            // Uses the unclipped XYZ, since the display conversion clips in RGB; the clipping
            // above serves the chromaticity alone.
            double rgb[3] = {xyz[0], xyz[1], xyz[2]};
            if (m_colorModel.XYZToDisplayRgb(rgb, m_displayGamma, 1) != 0)
                return false;
            vert.hasColor = true;
            vert.color = Color256(rgb);
            const float vr = v * pi / 180.0f, hr = h * pi / 180.0f;
            vert.hasNormal = true;
            // The direction comes from latitude and hue angle, stretched by chroma and lightness
            // range, so the normals are not of unit length and the renderer must normalise them.
            // The 2 keeps a horizontal part where chroma is zero.
            vert.normal = {float(std::cos(vr) * std::cos(hr) * (C + 2)), float(std::sin(vr) * 129.0f),
                           float(std::cos(vr) * std::sin(hr) * (C + 2))};
            out.vertices.push_back(vert);
        }
    }
    return true;
}

bool CQd3dGamutView::BuildSpectralLocus(GamutNode& out) const
{
    out = GamutNode{};
    out.type = GamutNode::Polygon;
    for (const auto& xy : kLocus) {
        GamutVertex v;
        // The height 0.5 matches the lightness of 50 used for the colours, on the hull's scale of
        // L* / 100.
        v.position = {xy[0], xy[1], 0.5f};
        const double lxy[3] = {50.0, xy[0], xy[1]};
        double lab[3];
        LxyToLab(lxy, lab);
        const double m = std::max(std::fabs(lab[1]), std::fabs(lab[2]));
        // Both components shrink by the same factor, which keeps the hue: (254, 127) becomes (127,
        // 63.5). Clamping each one separately would shift it.
        if (m > 127) {
            lab[1] *= 127 / m;
            lab[2] *= 127 / m;
        }
        LabToXYZRelativeArray(lab, 1);
        m_colorModel.XYZToDisplayRgb(lab, m_displayGamma, 1);
        const double M = std::max({lab[0], lab[1], lab[2]});
        // Scales the three channels together to keep their ratios: (510, 255, 0) becomes (255,
        // 127.5, 0).
        if (M > 255)
            for (double& c : lab)
                c *= 255 / M;
        v.hasColor = true;
        v.color = Color256(lab);
        out.vertices.push_back(v);
    }
    return true;
}

bool CQd3dGamutView::BuildAxes(GamutNode& out) const
{
    out = GamutNode{};
    out.type = GamutNode::Group;
    GamutNode a;
    a.type = GamutNode::PolyLine;
    // One line runs from the end of x through the origin to the end of y, so two axes take a
    // single polyline; the third has its own.
    for (auto p : {std::array<float, 3>{1, 0, 0}, {0, 0, 0}, {0, 1, 0}}) {
        GamutVertex v;
        v.position = p;
        a.vertices.push_back(v);
    }
    GamutNode b;
    b.type = GamutNode::PolyLine;
    for (auto p : {std::array<float, 3>{0, 0, 0}, {0, 0, 1}}) {
        GamutVertex v;
        v.position = p;
        b.vertices.push_back(v);
    }
    out.children.push_back(a);
    out.children.push_back(b);
    // The labels sit at the axis ends, and the glyph indices do not follow the axis order: 1 for
    // x, 2 for y, 0 for z.
    out.children.push_back(NewAxisLabel(1, 1, 0, 0));
    out.children.push_back(NewAxisLabel(2, 0, 1, 0));
    out.children.push_back(NewAxisLabel(0, 0, 0, 1));
    return true;
}

// glyph indexes the bitmap table and must be 0, 1 or 2, as it is not checked. No colour is set, so
// the canvas draws the label in white.
GamutNode NewAxisLabel(int glyph, float x, float y, float z)
{
    GamutNode m;
    m.type = GamutNode::Marker;
    GamutVertex v;
    v.position = {x, y, z};
    m.vertices.push_back(v);
    m.width = 8;
    m.height = 16;
    // One byte holds the 8 pixels of a row, so 16 rows need exactly the 16 bytes assigned below. A
    // change to width or height has to keep this in step, or the canvas may skip the marker.
    m.rowBytes = 1;
    m.bitOrder = 1;
    m.bits.assign(std::begin(kGlyphs[glyph]), std::end(kGlyphs[glyph]));
    return m;
}
