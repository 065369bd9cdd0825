/*
 * Draws the section through Lab space at one lightness: a translated picture of the a*b* plane,
 * profile outlines and image points, each compiled into a display list. A lightness change
 * rebuilds the plane's list first and then goes to the base class, which passes the value to the
 * drawables and asks for a repaint. Painting only calls the finished lists, except that a missing
 * background is built on the spot. The list work needs a current context, which CGLScope provides.
 */
#include "viewer/app/GL2DGamutCtrl.h"

#include "viewer/geometry/GamutObject3D.h"
#include "viewer/model/DisplayProfile.h"
#include "viewer/model/SectionDrawing.h"
#include "viewer/model/ViewerEdition.h"

#include <GL/gl.h>

#include <cstring>

namespace {

// The returned function holds the bare pointer, so the transform must outlive each use of it.
gamutdraw::DeviceToLabFn SectionToLab(const CGLTransform* transform)
{
    return [transform](const double* device, double* lab) { return transform->DeviceToLab(device, lab); };
}

// Both conversions exist: what needs neither is not drawn alone either.
bool Converts(const CGLTransform* transform)
{
    return transform && transform->HasItemTransform() && transform->HasDisplayTransform();
}

// COLORREF keeps red in the lowest byte: 0x0000FF gives (1, 0, 0) and 0xFF0000 gives (0, 0, 1).
void ItemColour(const CDisplayItem& item)
{
    const COLORREF c = item.GetDisplayColor();
    glColor3f(float(c & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f, float((c >> 16) & 0xFF) / 255.0f);
}

} // namespace

// ------------------------------------------------------------ CGL2DGamutCtrl

CGL2DGamutCtrl::CGL2DGamutCtrl(const wxRect& rect, wxWindow* parent, CPageGamutInspector* owner, wxWindowID id)
    : CGLCtrl(rect, parent, owner, id)
{
}

CGL2DGamutCtrl::~CGL2DGamutCtrl()
{
    {
        // The list and texture must go here, while the context still exists: the base destructor,
        // which runs afterwards, destroys it.
        CGLScope gl(*this);
        if (gl)
            DeleteBackgroundList();
    }
    if (m_labToDisplay)
        m_labToDisplay->Release();
}

void CGL2DGamutCtrl::SetLightness(double value, int update)
{
    // The new value is stored before the build, which reads m_lightness. The base call comes last
    // because it may repaint at once and should then find the new picture.
    m_lightness = float(value);
    {
        CGLScope gl(*this);
        if (gl)
            BuildBackgroundList();
    }
    CGLCtrl::SetLightness(value, update);
}

void CGL2DGamutCtrl::DrawScene()
{
    // The view is shifted but not turned. The drawables come before the picture, and the depth
    // test keeps the picture, which lies further back, from covering them.
    ApplyTranslation();
    CGLCtrl::DrawScene();
    DrawBackground();
}

void CGL2DGamutCtrl::DrawBackground()
{
    // A list may be missing because no build has succeeded yet, so each paint asks again.
    // BuildBackgroundList itself stops repeated attempts with unchanged inputs.
    if (!m_backgroundList)
        RequestBackground();
    if (m_backgroundList)
        glCallList(m_backgroundList);
}

void CGL2DGamutCtrl::DeleteBackgroundList()
{
    if (m_backgroundList)
        glDeleteLists(m_backgroundList, 1);
    if (m_backgroundTexture)
        glDeleteTextures(1, &m_backgroundTexture);
    // Zero marks both names as free, so a second call does nothing and DrawBackground knows it
    // must build.
    m_backgroundList = 0;
    m_backgroundTexture = 0;
}

void CGL2DGamutCtrl::RequestBackground() { BuildBackgroundList(); }

void CGL2DGamutCtrl::BuildBackgroundList()
{
    if (!m_labToDisplay) {
        // The inputs string acts as the key of a failed attempt. While it stays the same, the
        // method returns at once; once it differs, the transform is tried again. A transform that
        // was made is kept for later lightness changes.
        const std::string inputs = CGLTransform::LabToDisplayInputs();
        if (m_failedTransformInputs == inputs)
            return;
        ++m_transformAttempts;
        if (FAILED(CGLTransform::CreateLabToDisplay(&m_labToDisplay)))
            m_labToDisplay = nullptr;
        if (!m_labToDisplay) {
            m_failedTransformInputs = inputs;
            return;
        }
        m_failedTransformInputs.reset();
    }
    constexpr int n = sectiondraw::kPlaneSize;
    std::vector<std::uint8_t> lab, rgb(std::size_t(n) * n * 3);
    sectiondraw::PlanePicture(m_lightness, lab);
    const EngineBitmapDesc in{CmsPixelFormat::Lab8, n, n, n * 3};
    const EngineBitmapDesc out{CmsPixelFormat::Rgb8, n, n, n * 3};
    // The translation runs before the old list is deleted, so a failure here leaves the previous
    // picture on screen.
    if (FAILED(m_labToDisplay->TranslateBitmap(in, std::uint32_t(lab.size()), lab.data(), out,
                                               std::uint32_t(rgb.size()), rgb.data(), 0)))
        return;
    ++m_backgroundBuilds;
    DeleteBackgroundList();

    glGenTextures(1, &m_backgroundTexture);
    glBindTexture(GL_TEXTURE_2D, m_backgroundTexture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    // The rows are packed at n * 3 bytes, while OpenGL assumes rows padded to 4 by default. The
    // former setting is put back after the upload.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // The earlier edition keeps the picture as RGB, a little further back.
    const bool earlier = ViewerEdition().earlierSectionMarks;
    glTexImage2D(GL_TEXTURE_2D, 0, earlier ? GL_RGB : GL_RGBA8, n, n, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    glBindTexture(GL_TEXTURE_2D, 0);

    m_backgroundList = glGenLists(1);
    glNewList(m_backgroundList, GL_COMPILE);
    // GL_MODULATE multiplies the texture by the current colour, so only white shows the picture's
    // colours unchanged.
    glColor3f(1.0f, 1.0f, 1.0f);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, m_backgroundTexture);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // Picture row 0 (b* = +127) at the top.
    const float z = earlier ? -0.05f : -0.01f;
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 1.0f), glVertex3f(-1.0f, -1.0f, z);
    glTexCoord2f(0.0f, 0.0f), glVertex3f(-1.0f, 1.0f, z);
    glTexCoord2f(1.0f, 0.0f), glVertex3f(1.0f, 1.0f, z);
    glTexCoord2f(1.0f, 1.0f), glVertex3f(1.0f, -1.0f, z);
    glEnd();
    glDisable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);

    glLineWidth(1.0f);
    glColor3f(0.25f, 0.25f, 0.25f);
    glBegin(GL_LINES);
    glVertex3f(0.0f, 1.0f, 0.0f), glVertex3f(0.0f, -1.0f, 0.0f);
    glVertex3f(-1.0f, 0.0f, 0.0f), glVertex3f(1.0f, 0.0f, 0.0f);
    glEnd();

    // The raster position takes over the colour current at the time it is set, so the colour has
    // to come before the labels.
    glColor3f(1.0f, 1.0f, 1.0f);
    const struct
    {
        const char* text;
        float x, y;
    } labels[] = {{"-a", -0.75f, -0.05f}, {"+a", 0.65f, 0.02f}, {"-b", -0.07f, -0.8f}, {"+b", 0.02f, 0.75f}};
    for (const auto& label : labels) {
        glRasterPos3f(label.x, label.y, 0.0f);
        // Inside an open list this records calls to the glyph lists, not their contents, so the
        // font lists must still exist whenever the background is drawn.
        DrawText(label.text);
    }
    glEndList();
}

// ------------------------------------------------------------- CGL2DGamutObj

CGL2DGamutObj::CGL2DGamutObj() = default;

CGL2DGamutObj::~CGL2DGamutObj() { DeleteLists(); }

HRESULT CGL2DGamutObj::AttachItem(CDisplayItem* item)
{
    // An item that is not a profile gives null here, and BuildLists then leaves the outline empty.
    // The solid belongs to the former item, so it is dropped together with the memory of a failed
    // build.
    m_profile = dynamic_cast<CDisplayProfile*>(item);
    m_solid.reset();
    m_solidFailed = false;
    return CGLObj::AttachItem(item);
}

void CGL2DGamutObj::Build() { BuildLists(); }

void CGL2DGamutObj::DeleteLists()
{
    if (m_solidList)
        glDeleteLists(m_solidList, 1);
    m_solidList = 0;
}

void CGL2DGamutObj::Draw()
{
    if (m_solidList)
        glCallList(m_solidList);
}

void CGL2DGamutObj::BuildLists()
{
    // Emptied first, so that an early return leaves no outline of an earlier lightness behind.
    m_outline.Resize(0, 3);
    if (!m_profile || !Converts(m_transform.get()))
        return;
    std::uint8_t header[128];
    m_profile->GetHeader(header);
    std::uint32_t space = 0;
    // An ICC header carries the colour space signature in bytes 16 to 19. It is copied in its
    // stored byte order.
    std::memcpy(&space, header + 16, 4);
    const int faceCount = gamutdraw::FaceCount(space);
    // Without faces to sample, the outline comes from the profile's own gamut data. Otherwise a
    // solid is sampled through the transform and cut at the lightness.
    if (faceCount == 0) {
        const float* points = nullptr;
        std::int32_t floats = 0;
        double minL = 0.0, maxL = 0.0;
        m_profile->GetGamutData(&points, &floats, &minL, &maxL);
        sectiondraw::BoundaryOutline(points, floats, minL, maxL, m_lightness, m_outline);
    } else {
        if (!m_solid && !m_solidFailed) {
            // Six faces mean a cube of three device channels; other counts are sampled with four.
            // The solid does not depend on the lightness, so it is kept and later builds only cut
            // it again.
            m_solid = sectiondraw::BuildSolid(faceCount == 6 ? 3 : 4, SectionToLab(m_transform.get()));
            m_solidFailed = !m_solid;
        }
        if (!m_solid)
            return;
        sectiondraw::CutSolid(*m_solid, m_lightness, m_outline);
    }
    if (m_outline.m_count == 0)
        return;

    m_solidList = glGenLists(1);
    glNewList(m_solidList, GL_COMPILE);
    glLineWidth(1.0f);
    glEnable(GL_LINE_SMOOTH);
    ItemColour(*m_item);
    glBegin(GL_LINE_LOOP);
    for (std::int32_t k = 0; k < m_outline.m_count; ++k) {
        const double* p = m_outline.Row(k);
        // Columns 1 and 2 hold a* and b*. A point with a* = 64 and b* = -32 lands at (0.5, -0.25).
        glVertex3d(p[1] / 128.0, p[2] / 128.0, 0.0);
    }
    glEnd();
    glEndList();
}

// ------------------------------------------------------------- CGL2DImageObj

CGL2DImageObj::CGL2DImageObj() = default;

CGL2DImageObj::~CGL2DImageObj() { DeleteLists(); }

void CGL2DImageObj::Build() { BuildPointList(); }

void CGL2DImageObj::DeleteLists()
{
    if (m_pointList)
        glDeleteLists(m_pointList, 1);
    m_pointList = 0;
}

void CGL2DImageObj::Draw()
{
    if (m_pointList)
        glCallList(m_pointList);
}

void CGL2DImageObj::BuildPointList()
{
    // Reset first, so that GetDrawnCount reports 0 when the build stops early.
    m_drawn = 0;
    if (!m_item || !Converts(m_transform.get()))
        return;
    ResamplePoints();
    // The earlier edition: smaller points from a wider band, in front.
    const bool earlier = ViewerEdition().earlierSectionMarks;
    std::vector<float> xy;
    sectiondraw::ImagePointsNear(m_points, m_step, m_lightness, xy,
                                 earlier ? sectiondraw::kEarlierImageBand : sectiondraw::kImageBand);
    // The vector holds x and y in turn, so 10 floats are 5 points.
    m_drawn = xy.size() / 2;
    const float z = earlier ? 0.2f : 0.0f;
    m_pointList = glGenLists(1);
    glNewList(m_pointList, GL_COMPILE);
    glPointSize(earlier ? 1.5f : 3.0f);
    ItemColour(*m_item);
    glBegin(GL_POINTS);
    // Testing k + 1 keeps the read of the pair inside the vector and handles an empty one, where
    // size() - 1 would wrap around.
    for (std::size_t k = 0; k + 1 < xy.size(); k += 2)
        glVertex3f(xy[k], xy[k + 1], z);
    glEnd();
    glEndList();
}
