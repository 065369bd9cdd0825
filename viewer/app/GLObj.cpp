/*
 * Turns viewer items into OpenGL display lists for gamut bodies and into sampled Lab points for
 * images. AttachItem comes first, because it stores the item and creates the transform that
 * building, sampling and profile changes work through. Rebuild then discards the old lists and
 * compiles new ones, while Draw only replays them, so a changed quality, colour or transform shows
 * in a gamut body after the next Rebuild. Profiles whose colour space has device faces are drawn
 * from sampled grids; the others are drawn from the profile's boundary table. Building, deleting
 * and drawing lists need a current OpenGL context.
 */
#include "viewer/app/GLObj.h"

#include "core/ColorValue.h"
#include "viewer/model/DisplayImage.h"
#include "viewer/model/DisplayProfile.h"
#include "viewer/model/GamutDrawing.h"
#include "viewer/model/ViewerEdition.h"

#include <GL/gl.h>

#include <array>
#include <cstring>

namespace {

// The returned function holds the bare pointer, so it may be called only while the transform
// lives. Both users pass it straight into a sampling call.
gamutdraw::DeviceToLabFn ToLab(const CGLTransform* transform)
{
    return [transform](const double* device, double* lab) { return transform->DeviceToLab(device, lab); };
}

using Rgba = std::array<float, 4>;

// The vertex colour of each Lab point (three doubles each); every point is
// converted once, however many strips it lies in.
std::vector<Rgba> VertexColours(const CDisplayItem& item, const CGLTransform& transform, const double* lab,
                                std::size_t count)
{
    std::vector<Rgba> colours(count);
    for (std::size_t k = 0; k < count; ++k) {
        // Starts as black, so the colour is defined even if the conversion writes nothing; its
        // result is not tested.
        std::uint8_t own[3] = {0, 0, 0};
        transform.LabToDisplay(lab + 3 * k, own);
        colours[k] = gamutdraw::VertexColor(item.GetColorMode(), item.GetTransparency(), item.GetDisplayColor(), own);
    }
    return colours;
}

// Colour and material of one vertex.
void VertexColour(const Rgba& c)
{
    glColor4fv(c.data());
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, c.data());
    // Under lighting OpenGL takes a vertex's alpha from the diffuse material, so the item's
    // transparency has to be repeated here. The current colour set above counts only when lighting
    // is off.
    const float diffuse[4] = {0.4f, 0.4f, 0.4f, c[3]};
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
}

void WireColour()
{
    const float grey[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    glColor4fv(grey);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, grey);
}

// Line smoothing works by scaling alpha with coverage, so it shows only with blending on. The
// settings stay in force after the list that contains them has run.
void BlendedLines()
{
    glEnable(GL_LINE_SMOOTH);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
}

} // namespace

// ---------------------------------------------------------------- CGLObj

CGLObj::CGLObj() = default;

CGLObj::~CGLObj() = default;

std::int32_t CGLObj::GetTransparency() { return m_item ? m_item->GetTransparency() : 0; }

float CGLObj::GetColorMode() { return m_item ? m_item->GetColorMode() : 0.0f; }

// A transparency of 10 still counts as opaque and 11 does not; without an item the value is 0,
// hence opaque.
bool CGLObj::IsTransparent() { return GetTransparency() > 10; }

// Item and transform stay in place even when Prepare fails, which is why later steps test for the
// conversions they need.
HRESULT CGLObj::AttachItem(CDisplayItem* item)
{
    m_item = item;
    m_transform = std::make_unique<CGLTransform>(item);
    return m_transform->Prepare();
}

// Deleting comes first so that a hidden item is left with nothing to draw, and so that Build does
// not overwrite the names of lists still in use.
void CGLObj::Rebuild()
{
    DeleteLists();
    if (m_item && m_item->GetVisible())
        Build();
}

void CGLObj::SetLightness(float lightness) { m_lightness = lightness; }

void CGLObj::SetQuality(int level) { m_gridSize = level; }

HRESULT CGLObj::RefreshTransform()
{
    if (!m_item || !m_transform)
        return E_FAIL;
    return m_transform->RebuildItemTransform(m_item->GetProfilePath());
}

// Callers must have checked that there is an item. The chosen path goes back to the item's own
// profile even when no transform exists to reload; 1 means the reload succeeded.
int CGLObj::ReloadDefaultImageProfile()
{
    m_item->SetChosenProfilePath(m_item->GetProfilePath());
    if (!m_transform)
        return 0;
    return SUCCEEDED(m_transform->RebuildItemTransform(m_item->GetChosenProfilePath())) ? 1 : 0;
}

// Returns 1 when the item needs no reload, whereas RefreshImageTransformFor returns 0 in that
// case, so its result tells whether an image was really reloaded.
int CGLObj::RefreshImageTransform()
{
    if (!m_item || m_item->GetItemType() != ImageItem || m_item->GetProfileSource() != DefaultProfile)
        return 1;
    return ReloadDefaultImageProfile();
}

int CGLObj::RefreshImageTransformFor()
{
    if (!m_item || m_item->GetItemType() != ImageItem || !m_item->GetProfileReset())
        return 0;
    return ReloadDefaultImageProfile();
}

// --------------------------------------------------------- CGL3DGamutObj

CGL3DGamutObj::CGL3DGamutObj() { m_gridSize = m_maxGridSize; }

CGL3DGamutObj::~CGL3DGamutObj() = default;

// An item that is not a profile leaves m_profile null, and BuildLists then makes no lists.
HRESULT CGL3DGamutObj::AttachItem(CDisplayItem* item)
{
    m_profile = dynamic_cast<CDisplayProfile*>(item);
    return CGLObj::AttachItem(item);
}

// The base class stores the level itself as the grid size; here it is mapped to a size, with the
// present size as the second input.
void CGL3DGamutObj::SetQuality(int level)
{
    m_gridSize = gamutdraw::GridSizeForQuality(level, m_gridSize);
}

void CGL3DGamutObj::Build() { BuildLists(); }

void CGL3DGamutObj::DeleteLists()
{
    if (m_solidList)
        glDeleteLists(m_solidList, 1);
    if (m_wireList)
        glDeleteLists(m_wireList, 1);
    // Zero marks a missing list, as glGenLists never returns it for a valid one. Without the
    // reset, Draw would call deleted lists.
    m_solidList = m_wireList = 0;
}

void CGL3DGamutObj::Draw()
{
    if (m_solidList) {
        glEnable(GL_CULL_FACE);
        // Back faces are drawn before front faces so that a translucent body blends from far to
        // near; the wire frame follows on top.
        glCullFace(GL_FRONT);
        glCallList(m_solidList);
        glCullFace(GL_BACK);
        glCallList(m_solidList);
        glDisable(GL_CULL_FACE);
    }
    if (m_wireList)
        glCallList(m_wireList);
}

void CGL3DGamutObj::BuildLists()
{
    // Without both conversions nothing can be placed or coloured.
    if (!m_profile || !m_transform || !m_transform->HasItemTransform() || !m_transform->HasDisplayTransform())
        return;
    const CGLTransform& transform = *m_transform;
    std::uint8_t header[128];
    m_profile->GetHeader(header);
    // Bytes 16 to 19 of an ICC header hold the data colour space signature. They are copied in the
    // order they are stored, and memcpy avoids an unaligned read.
    std::uint32_t space = 0;
    std::memcpy(&space, header + 16, 4);
    const int faceCount = gamutdraw::FaceCount(space);

    if (faceCount == 0) {
        const float* points = nullptr;
        std::int32_t floats = 0;
        double minL = 0.0, maxL = 0.0;
        m_profile->GetGamutData(&points, &floats, &minL, &maxL);
        if (!points || floats < CDisplayProfile::kGamutFloats)
            return;
        const int bands = gamutdraw::kSolidBands, steps = gamutdraw::kSolidHueSteps;
        // The normals are kept between rebuilds and computed again only for another grid, so a
        // change of colour or transparency reuses them.
        if (m_normalBands != bands || m_normalHues != steps || m_normals.empty()) {
            gamutdraw::BoundaryNormals(points, bands, steps, m_normals);
            m_normalBands = bands;
            m_normalHues = steps;
        }
        std::vector<gamutdraw::Strip> strips;
        gamutdraw::BoundarySolidStrips(points, bands, steps, m_normals, strips);
        // Band d's strip runs (hue h, upper level), (hue h, lower level):
        // node (d + 1, h) then (d, h) of the level x hue grid.
        std::vector<double> nodes;
        nodes.reserve(std::size_t(bands + 1) * (steps + 1) * 3);
        for (int e = 0; e <= bands; ++e)
            for (int h = 0; h <= steps; ++h) {
                const float* lab = points + 3 * (std::size_t(gamutdraw::BoundaryHue(h, steps)) *
                                                     gamutdraw::kBoundaryLevels +
                                                 gamutdraw::BoundaryLevel(e, bands));
                nodes.insert(nodes.end(), {double(lab[0]), double(lab[1]), double(lab[2])});
            }
        const std::vector<Rgba> colours = VertexColours(*m_item, transform, nodes.data(), nodes.size() / 3);
        // The earlier edition leaves the normalising of normals as it is and
        // draws the wire frame in the colour current when the list runs.
        const bool plain = ViewerEdition().plainBoundarySolid;
        m_solidList = glGenLists(1);
        glNewList(m_solidList, GL_COMPILE);
        if (!plain)
            glEnable(GL_NORMALIZE);
        glEnable(GL_POLYGON_OFFSET_FILL);
        // Pushes filled faces slightly back in depth so that wire lines on the same surface are
        // not swallowed by it.
        glPolygonOffset(1.0f, 1.0f);
        for (int d = 0; d < bands; ++d) {
            const gamutdraw::Strip& strip = strips[std::size_t(d)];
            glBegin(GL_TRIANGLE_STRIP);
            for (std::size_t v = 0; v < strip.Size(); ++v) {
                // Even vertices lie on the upper level, and each pair shares a hue. In band 2,
                // vertex 4 is node (3, 2) and vertex 5 is node (2, 2), found at e * (steps + 1) +
                // 2.
                const int e = v % 2 == 0 ? d + 1 : d;
                VertexColour(colours[std::size_t(e) * (steps + 1) + v / 2]);
                glNormal3fv(&strip.normal[3 * v]);
                glVertex3fv(&strip.point[3 * v]);
            }
            glEnd();
        }
        glEndList();
        if (m_item->GetWireFrame()) {
            std::vector<gamutdraw::Strip> wires;
            gamutdraw::BoundaryWireStrips(points, wires);
            m_wireList = glGenLists(1);
            glNewList(m_wireList, GL_COMPILE);
            BlendedLines();
            glLineWidth(1.0f);
            if (!plain) {
                glDisable(GL_CULL_FACE);
                WireColour();
            }
            for (const auto& strip : wires) {
                glBegin(GL_LINE_STRIP);
                for (std::size_t v = 0; v < strip.Size(); ++v)
                    glVertex3fv(&strip.point[3 * v]);
                glEnd();
            }
            glEndList();
        }
        return;
    }

    const int channels = faceCount == 6 ? 3 : 4;
    const int n = m_gridSize;
    std::vector<gamutdraw::FaceGrid> faces;
    if (!gamutdraw::SampleCubeFaces(channels, n, ToLab(m_transform.get()), faces))
        return;

    m_solidList = glGenLists(1);
    glNewList(m_solidList, GL_COMPILE);
    glEnable(GL_NORMALIZE);
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(1.0f, 1.0f);
    BlendedLines();
    for (const auto& grid : faces) {
        const std::vector<Rgba> colours = VertexColours(*m_item, transform, grid.lab.data(), grid.lab.size() / 3);
        // A grid of n by n points gives n - 1 strips of 2n vertices: with n = 5, four strips of 10
        // vertices, or 32 triangles a face.
        for (int i = 0; i + 1 < n; ++i) {
            glBegin(GL_TRIANGLE_STRIP);
            for (int j = 0; j < n; ++j)
                for (int r : {i, i + 1}) {
                    VertexColour(colours[std::size_t(r) * n + j]);
                    glNormal3fv(grid.Normal(r, j));
                    glVertex3fv(grid.Point(r, j));
                }
            glEnd();
        }
    }
    glEndList();

    if (m_item->GetWireFrame()) {
        m_wireList = glGenLists(1);
        glNewList(m_wireList, GL_COMPILE);
        BlendedLines();
        glLineWidth(1.0f);
        glDisable(GL_CULL_FACE);
        WireColour();
        for (const auto& grid : faces)
            for (int i = 0; i + 1 < n; ++i) {
                // The line alternates between the two rows like the solid strip, so it draws the
                // edges across the rows and the diagonals to the next column, but none along a
                // row.
                glBegin(GL_LINE_STRIP);
                for (int j = 0; j < n; ++j)
                    for (int r : {i, i + 1}) {
                        glNormal3fv(grid.Normal(r, j));
                        glVertex3fv(grid.Point(r, j));
                    }
                glEnd();
            }
        glEndList();
    }

    // Lets the sampled faces supply the profile's gamut points when it has none yet. The block is
    // handed over and not freed here; if the allocation fails, the drawing still stands and the
    // next build tries again.
    if (!m_profile->GetGamutPoints()) {
        std::vector<float> points;
        double minL = 0.0, maxL = 0.0;
        gamutdraw::CollectGamutPoints(faces, points, minL, maxL);
        auto* block = static_cast<float*>(CmsTaskAlloc(points.size() * sizeof(float)));
        if (block) {
            std::memcpy(block, points.data(), points.size() * sizeof(float));
            m_profile->SetGamutPoints(block, std::int32_t(points.size()), minL, maxL);
        }
    }
}

// ----------------------------------------------------------- CGLImageObj

CGLImageObj::CGLImageObj() = default;

CGLImageObj::~CGLImageObj() = default;

// The step is no input to the sampling, so points already held stay valid when it changes.
void CGLImageObj::SetQuality(int level) { m_step = gamutdraw::PointStepForQuality(level, m_step); }

// Needed after the transform changes, since ResamplePoints keeps any points it finds, even those
// converted through the earlier profile.
void CGLImageObj::DropPoints() { m_points.Resize(0, 3); }

void CGLImageObj::ResamplePoints()
{
    if (m_points.m_count > 0)
        return;
    // The cast also gives null for a missing item. Leaving early keeps the set empty, so a later
    // call tries again.
    const auto* image = dynamic_cast<const CDisplayImage*>(m_item);
    if (!image || !m_transform || !m_transform->HasItemTransform())
        return;
    // The only Lab images are CIELab TIFFs, whose pixels are kept as stored.
    const auto coding = image->GetColorSpace() == CmsSignature::Lab ? gamutdraw::SampleCoding::CieLab
                                                                    : gamutdraw::SampleCoding::Unsigned;
    gamutdraw::SampleImage(image->GetPixels(), image->GetWidth(), image->GetHeight(),
                           CDisplayImage::GetChannelCount(image->GetColorSpace()), image->GetBitsPerSample(),
                           image->GetBytesPerRow(), ToLab(m_transform.get()), m_points, coding);
}
