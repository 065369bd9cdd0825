/*
 * Draws Lab space as a solid scene with a textured plane at the current lightness, axis crosses
 * and the drawables of the base class. The first paint decodes and uploads the plane's picture and
 * compiles the background list; later lightness changes recompile that list but keep the texture.
 * Image items become point clouds in lists of their own. The order of drawing decides what shows
 * through, so DrawScene places the plane between the opaque and the translucent drawables, or last
 * in the earlier edition.
 */
#include "viewer/app/GL3DGamutCtrl.h"

#include "core/wx/ResourceModule.h"
#include "viewer/model/GamutDrawing.h"
#include "viewer/model/ImageAnalyzer.h"
#include "viewer/model/ViewerEdition.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstring>

namespace {

// Half the plane's width: 128 * 0.005078125 = 0.65, so its edges lie at a* and b* = -128 and 128.
constexpr float kPlaneHalf = 0.65f;

// L* 0 gives -0.5, 50 gives 0 and 100 gives 0.5, which centres the solid on the point it turns
// about.
float PlaneHeight(float lightness) { return lightness * 0.01f - 0.5f; }

} // namespace

// ------------------------------------------------------------ CGL3DGamutCtrl

CGL3DGamutCtrl::CGL3DGamutCtrl(const wxRect& rect, wxWindow* parent, CPageGamutInspector* owner, wxWindowID id)
    : CGLCtrl(rect, parent, owner, id)
{
}

CGL3DGamutCtrl::~CGL3DGamutCtrl()
{
    // The base destructor destroys the context, so the list and texture are deleted here, while it
    // can still be made current.
    CGLScope gl(*this);
    if (!gl)
        return;
    if (m_backgroundList)
        glDeleteLists(m_backgroundList, 1);
    if (m_textureName)
        glDeleteTextures(1, &m_textureName);
    m_backgroundList = m_textureName = 0;
}

void CGL3DGamutCtrl::SetLightness(double value, int update)
{
    m_lightness = float(value);
    {
        CGLScope gl(*this);
        // Before the first paint there is no list to renew; DrawBackground then builds it with the
        // lightness stored above.
        if (gl && m_backgroundList)
            BuildBackgroundList();
    }
    CGLCtrl::SetLightness(value, update);
}

void CGL3DGamutCtrl::DrawScene()
{
    // The shift is applied before the turn, so the scene turns about its own centre and not about
    // the eye.
    ApplyTranslation();
    ApplyRotation();
    // Set on each paint, so a change of m_lighting shows with the next one without rebuilding
    // lists.
    if (m_lighting)
        glEnable(GL_LIGHTING);
    else
        glDisable(GL_LIGHTING);

    std::vector<CGLObj*> order;
    for (auto& [serial, drawable] : m_drawables)
        if (drawable)
            order.push_back(drawable.get());
    if (ViewerEdition().drawsByColourModePasses) {
        // The earlier edition: display-coloured items, the others, then the plane.
        gamutdraw::OrderByColourModePasses(order);
        for (CGLObj* drawable : order)
            drawable->Draw();
        DrawBackground();
        return;
    }
    gamutdraw::SortByTransparency(order);
    // The sort must put the drawables with transparency 0 at the front: everything from the first
    // translucent one onwards is drawn after the plane.
    auto translucent = std::find_if(order.begin(), order.end(), [](CGLObj* d) { return d->GetTransparency() > 0; });
    for (auto it = order.begin(); it != translucent; ++it)
        (*it)->Draw();
    DrawBackground();
    for (auto it = translucent; it != order.end(); ++it)
        (*it)->Draw();
}

void CGL3DGamutCtrl::DrawBackground()
{
    if (!m_backgroundList) {
        // The list name doubles as the mark that loading was tried. BuildBackgroundList fills the
        // list even when no picture could be decoded, so the decoding is not repeated on each
        // paint.
        m_backgroundList = glGenLists(1);
        LoadBackgroundTexture();
    }
    if (m_backgroundList)
        glCallList(m_backgroundList);
}

void CGL3DGamutCtrl::LoadBackgroundTexture()
{
    // Decoded from the resource bytes in memory: no file is written.
    if (const ResourceBlock* block = FindResourceBlock("TX_IMAGE", 143)) {
        CImageAnalizer analyser;
        if (analyser.LoadImageFromMemory(block->data, block->size)) {
            const int bits = analyser.GetBitsPerPixel();
            const int width = analyser.GetWidth(), height = analyser.GetHeight();
            const std::size_t rowBytes = std::size_t(analyser.GetRowBytes());
            const std::size_t packed = std::size_t(width) * std::size_t(bits / 8);
            // Only whole-byte RGB or RGBA pictures are taken, and rowBytes must cover the pixels
            // of a row, or the copy below would read past it. Five pixels of 24 bits need 15
            // bytes, and any padding after them is left out.
            if ((bits == 24 || bits == 32) && width > 0 && height > 0 && rowBytes >= packed) {
                m_texture.width = width;
                m_texture.height = height;
                m_texture.format = bits == 24 ? GL_RGB : GL_RGBA;
                m_texture.rows.resize(packed * std::size_t(height));
                // The analyser keeps the bottom row first; the texture starts
                // with the top row.
                const std::uint8_t* pixels = analyser.GetPixels();
                for (int r = 0; r < height; ++r)
                    std::memcpy(&m_texture.rows[packed * std::size_t(r)],
                                pixels + rowBytes * std::size_t(height - 1 - r), packed);
            }
        }
    }
    // Without rows m_textureName stays 0, and the plane is drawn plain white.
    if (!m_texture.rows.empty()) {
        glGenTextures(1, &m_textureName);
        glBindTexture(GL_TEXTURE_2D, m_textureName);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        GLint alignment = 4;
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
        // The copied rows have no padding, so the default alignment of 4 would misread widths
        // whose rows are not a multiple of 4 bytes.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        const GLint internal = ViewerEdition().mirroredLightnessPlane ? GL_RGBA : GL_RGBA8;
        glTexImage2D(GL_TEXTURE_2D, 0, internal, m_texture.width, m_texture.height, 0, m_texture.format,
                     GL_UNSIGNED_BYTE, m_texture.rows.data());
        glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    // OpenGL has its own copy after the upload, so the decoded rows are freed.
    m_texture = Texture{};
    BuildBackgroundList();
}

void CGL3DGamutCtrl::BuildBackgroundList()
{
    const bool mirrored = ViewerEdition().mirroredLightnessPlane;
    if (mirrored && m_backgroundList) {
        // The earlier edition makes the list anew at each build.
        glDeleteLists(m_backgroundList, 1);
        m_backgroundList = 0;
    }
    // An existing name is used again: glNewList replaces the contents of that list.
    if (!m_backgroundList)
        m_backgroundList = glGenLists(1);
    const float y = PlaneHeight(m_lightness), h = kPlaneHalf;
    glNewList(m_backgroundList, GL_COMPILE);
    // The plane is tested against the depth buffer but leaves no trace in it, so translucent
    // solids drawn later are not cut off behind it.
    glDepthMask(GL_FALSE);
    glEnable(GL_LINE_SMOOTH);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
    glLineWidth(1.0f);

    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    glColor4fv(white);
    // With lighting on, the material counts and not glColor, so white is set both ways.
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, white);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, white);
    if (m_textureName) {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, m_textureName);
    }
    // The picture's top edge along b* = +128, its left edge along a* = -128;
    // the earlier edition lays it mirrored in b* (top edge along b* = -128).
    const float edge = mirrored ? -h : h;
    glBegin(GL_QUADS);
    glNormal3f(0.0f, 1.0f, 0.0f);
    glTexCoord2f(0.0f, 1.0f), glVertex3f(-h, y, edge);
    glTexCoord2f(0.0f, 0.0f), glVertex3f(-h, y, -edge);
    glTexCoord2f(1.0f, 0.0f), glVertex3f(h, y, -edge);
    glTexCoord2f(1.0f, 1.0f), glVertex3f(h, y, edge);
    glEnd();
    if (m_textureName) {
        glDisable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, 0);
    }

    glBegin(GL_LINES);
    // Each level gets one line along a* and one along b*: 0.5 is L* 100 and -0.5 is L* 0. The
    // upright line after the loop joins the two crosses along the L* axis.
    for (float level : {0.5f, -0.5f}) {
        glVertex3f(-h, level, 0.0f), glVertex3f(h, level, 0.0f);
        glVertex3f(0.0f, level, -h), glVertex3f(0.0f, level, h);
    }
    glVertex3f(0.0f, -0.5f, 0.0f), glVertex3f(0.0f, 0.5f, 0.0f);
    glEnd();
    // List calls change the context's lasting state. If the mask stayed off, the next frame's
    // glClear could not clear the depth buffer.
    glDepthMask(GL_TRUE);
    glEndList();
}

// ------------------------------------------------------------- CGL3DImageObj

CGL3DImageObj::CGL3DImageObj() = default;

CGL3DImageObj::~CGL3DImageObj() { DeleteLists(); }

void CGL3DImageObj::Build() { BuildPointList(); }

void CGL3DImageObj::DeleteLists()
{
    if (m_pointList)
        glDeleteLists(m_pointList, 1);
    m_pointList = 0;
}

void CGL3DImageObj::Draw()
{
    if (m_pointList)
        glCallList(m_pointList);
}

void CGL3DImageObj::BuildPointList()
{
    // Points need both steps, from the item's values to Lab and from Lab to display colours.
    // Without either, no list is made and Draw does nothing.
    if (!m_item || !m_transform || !m_transform->HasItemTransform() || !m_transform->HasDisplayTransform())
        return;
    ResamplePoints();
    const float mode = m_item->GetColorMode();
    const std::int32_t transparency = m_item->GetTransparency();
    const COLORREF colour = m_item->GetDisplayColor();
    m_pointList = glGenLists(1);
    glNewList(m_pointList, GL_COMPILE);
    glPointSize(1.5f);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBegin(GL_POINTS);
    // At least 1, so that the loop always moves on. A step of 4 draws the rows 0, 4, 8 and so on.
    const int step = std::max(m_step, 1);
    for (std::int32_t k = 0; k < m_points.m_count; k += step) {
        const double* lab = m_points.Row(k);
        std::uint8_t own[3] = {0, 0, 0};
        m_transform->LabToDisplay(lab, own);
        const auto c = gamutdraw::VertexColor(mode, transparency, colour, own);
        // The colour goes to both glColor and the ambient material, since the first counts with
        // lighting off and the second with it on. Either way its alpha carries the transparency.
        glColor4fv(c.data());
        glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, c.data());
        const float diffuse[4] = {0.4f, 0.4f, 0.4f, c[3]};
        glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
        float p[3];
        CGLTransform::LabToGL(lab, p);
        glVertex3fv(p);
        // The normal applies to the next point.
        glNormal3fv(p);
    }
    glEnd();
    glEndList();
}
