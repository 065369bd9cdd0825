/*
 * Holds what the OpenGL views share: the choice of a pixel format, a context made current by
 * nested scopes, glyph lists for labels, the drawables by serial number, and panning, zooming and
 * turning by mouse. Creation ends either in a working context or in a text line shown in the
 * view's place. Painting clears the canvas and lets DrawScene call the drawables' lists. A drag
 * changes the current pan, zoom or rotation on top of a base value, and CommitDrag turns the
 * result into the next base. Deleting lists needs the context, so OnDestroy empties the drawables
 * before dropping it.
 */
#include "viewer/app/GLCtrl.h"

#include "core/wx/ResourceModule.h"
#include "viewer/app/GLObj.h"
#include "viewer/app/ViewerIds.h"
#include "viewer/model/DisplayItem.h"
#include "viewer/model/GamutDrawing.h"
#include "viewer/model/ViewerEdition.h"

#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/stattext.h>

#include <GL/gl.h>
#include <GL/glu.h>
#include <GL/glx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace {

wxGLAttributes Attributes(int depth)
{
    wxGLAttributes a;
    // The sizes are minimums: 8 bits for each colour and none required for alpha.
    a.PlatformDefaults().RGBA().DoubleBuffer().MinRGBA(8, 8, 8, 0).Depth(depth).EndList();
    return a;
}

// Character codes 128 to 159 of the Windows Latin-1 code page the labels
// are written in (0: no character); the others equal their Unicode values.
constexpr wchar_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

wchar_t CharacterOf(int code)
{
    // Control codes have no glyph. Code 65 stays 'A', 128 becomes U+20AC by the table, and 129
    // gives 0.
    if (code < 32 || code == 127)
        return 0;
    if (code >= 128 && code < 160)
        return kCp1252High[code - 128];
    return wchar_t(code);
}

void ReleaseCurrentContext()
{
    // Binding no context releases the current one for this thread.
    if (Display* display = wxGetX11Display())
        glXMakeCurrent(display, None, nullptr);
}

} // namespace

bool IsOpenGLAvailable()
{
    Display* display = wxGetX11Display();
    int errorBase = 0, eventBase = 0;
    return display && glXQueryExtension(display, &errorBase, &eventBase);
}

// The pixel format a view is created with: the first depth buffer the
// server offers. wx asks the server for its GLX version before a canvas
// can fail, and asserts when there is none; without GLX (or without a
// format) the canvas is made, and fails, with assertions silenced until
// Restore().
struct CGLCtrl::CPixelFormat
{
    CPixelFormat(std::initializer_list<int> depths)
    {
        if (IsOpenGLAvailable()) {
            // The first supported depth wins, so callers list them by preference: {32, 24, 16}
            // takes 24 when 32 is refused.
            for (int d : depths) {
                wxGLAttributes a = Attributes(d);
                if (wxGLCanvas::IsDisplaySupported(a)) {
                    attributes = a;
                    depth = d;
                    return;
                }
            }
        }
        // A null handler switches assertions off for the whole program, so Restore() has to follow
        // soon.
        m_saved = wxSetAssertHandler(nullptr);
        m_silenced = true;
        // Building the attributes already asks for the version.
        attributes = Attributes(*depths.begin());
    }
    ~CPixelFormat() { Restore(); }
    CPixelFormat(const CPixelFormat&) = delete;
    CPixelFormat& operator=(const CPixelFormat&) = delete;

    void Restore()
    {
        // The flag makes a second call harmless: the canvas constructors restore early, and the
        // destructor calls again.
        if (m_silenced)
            wxSetAssertHandler(m_saved);
        m_silenced = false;
    }

    wxGLAttributes attributes;
    // Stays 0 when no format was found, which the canvas constructors take as failure.
    int depth = 0;

private:
    wxAssertHandler_t m_saved = nullptr;
    bool m_silenced = false;
};

// ---------------------------------------------------------------------------
// Scope of a current context

CGLCtrl::CGLScope::CGLScope(CGLCtrl& view) : m_view(view), m_current(false)
{
    if (!view.m_context)
        return;
    // An enclosing scope already made the context current, so only the count rises. InitGL, for
    // example, opens a scope and calls BuildFontLists, which opens another: the count goes 1, 2,
    // 1, 0.
    if (view.m_currentDepth > 0) {
        ++view.m_currentDepth;
        m_current = true;
        return;
    }
    // A window not yet on screen has no X window to draw to; realising it
    // makes one (and its parents'), so items can be built before it shows.
    if (!view.GetXWindow() && view.GetHandle())
        gtk_widget_realize(static_cast<GtkWidget*>(view.GetHandle()));
    // On failure m_current stays false. Callers test the scope before they use OpenGL, and the
    // destructor then leaves the count alone.
    if (!view.GetXWindow() || !view.m_context->SetCurrent(view))
        return;
    view.m_currentDepth = 1;
    m_current = true;
}

CGLCtrl::CGLScope::~CGLScope()
{
    // Only the outermost scope releases the context, so an inner one cannot take it away from its
    // caller.
    if (m_current && --m_view.m_currentDepth == 0)
        ReleaseCurrentContext();
}

// ---------------------------------------------------------------------------
// Creation and destruction

CGLCtrl::CGLCtrl(const wxRect& rect, wxWindow* parent, CPageGamutInspector* owner, wxWindowID id)
    : CGLCtrl(CPixelFormat({32, 24, 16}), rect, parent, owner, id)
{
}

// Taking the format as an argument lets it be chosen, and assertions be silenced, before the base
// class creates the canvas.
CGLCtrl::CGLCtrl(CPixelFormat&& format, const wxRect& rect, wxWindow* parent, CPageGamutInspector* owner,
                 wxWindowID id)
    : wxGLCanvas(parent, format.attributes, id, rect.GetPosition(), rect.GetSize(), wxFULL_REPAINT_ON_RESIZE,
                 "GlWnd"),
      m_owner(owner)
{
    // The canvas exists or has failed by now, so assertions can work again for all that follows.
    format.Restore();
    m_pixelFormat = format.depth;
    // No handlers are bound on this path, so a view without a format never tries to paint or
    // follow the mouse.
    if (!GetHandle() || format.depth == 0) {
        ShowUnavailable(parent, rect);
        return;
    }
    Bind(wxEVT_PAINT, &CGLCtrl::HandlePaint, this);
    Bind(wxEVT_ERASE_BACKGROUND, [this](wxEraseEvent&) { OnEraseBkgnd(); });
    Bind(wxEVT_SIZE, &CGLCtrl::HandleSize, this);
    Bind(wxEVT_LEFT_DOWN, &CGLCtrl::HandleMouse, this);
    // A second press in quick succession arrives as a double click.
    Bind(wxEVT_LEFT_DCLICK, &CGLCtrl::HandleMouse, this);
    Bind(wxEVT_LEFT_UP, &CGLCtrl::HandleMouse, this);
    Bind(wxEVT_MOTION, &CGLCtrl::HandleMouse, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &CGLCtrl::HandleCaptureLost, this);
    if (!OnCreate()) {
        Hide();
        ShowUnavailable(parent, rect);
    }
}

CGLCtrl::~CGLCtrl()
{
    OnDestroy();
    // The text is a child of the view's parent, not of the view, so it would otherwise stay behind
    // when the view goes.
    if (m_unavailable)
        m_unavailable->Destroy();
}

int CGLCtrl::OnCreate()
{
    m_context = std::make_unique<wxGLContext>(this);
    // OnCreate returns 1 on success. On failure the context is dropped, so that later scopes stay
    // empty and the drawing methods return early.
    if (!m_context->IsOK() || !InitGL()) {
        m_context.reset();
        return 0;
    }
    const wxSize size = GetClientSize();
    // Sets viewport and projection now, without waiting for a size event.
    OnSize(size.x, size.y);
    return 1;
}

void CGLCtrl::OnDestroy()
{
    if (m_context) {
        // Drawables delete their lists in their destructors, which needs the current context. The
        // scope must also end before the context is reset below.
        CGLScope gl(*this);
        RemoveAllDrawables();
        DeleteFontLists();
    }
    // Covers the view without a context, whose drawables still have to be deleted.
    m_drawables.clear();
    m_context.reset();
}

void CGLCtrl::ShowUnavailable(wxWindow* parent, const wxRect& rect)
{
    if (!parent)
        return;
    m_unavailable = new wxStaticText(parent, wxID_ANY, LoadStringResource(IDS_OPENGL_UNAVAILABLE), wxDefaultPosition,
                                     wxDefaultSize, wxST_NO_AUTORESIZE | wxALIGN_CENTRE_HORIZONTAL, "GlUnavailable");
    // The text was made with default size, so this call gives it the view's rectangle.
    DoSetSize(rect.x, rect.y, rect.width, rect.height, wxSIZE_AUTO);
}

void CGLCtrl::DoSetSize(int x, int y, int width, int height, int sizeFlags)
{
    if (m_unavailable) {
        // One line across the middle of the view's place.
        const int line = m_unavailable->GetBestSize().y;
        // With a height of 100 and a line of 20 the text starts 40 below y. A view lower than the
        // line starts the text at y itself.
        m_unavailable->SetSize(x, y + std::max(0, (height - line) / 2), width, line, wxSIZE_ALLOW_MINUS_ONE);
    }
    if (GetHandle())
        wxGLCanvas::DoSetSize(x, y, width, height, sizeFlags);
}

int CGLCtrl::InitGL()
{
    // Only a context that cannot be made current counts as failure. Missing fonts do not: DrawText
    // then draws nothing.
    CGLScope gl(*this);
    if (!gl)
        return 0;
    BuildFontLists("Arial");

    glShadeModel(GL_SMOOTH);
    glClearColor(1.0f, 0.0f, 0.0f, 0.0f);
    glClearDepth(1.0);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);

    // A positional light in front of the eye: set while the model-view
    // matrix is the identity, so it moves with the eye.
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    const GLfloat ambient[4] = {0.5f, 0.5f, 0.5f, 0.25f};
    const GLfloat diffuse[4] = {1.0f, 1.0f, 1.0f, 0.25f};
    const GLfloat position[4] = {0.0f, 0.0f, 2.0f, 1.0f};
    glLightfv(GL_LIGHT1, GL_AMBIENT, ambient);
    glLightfv(GL_LIGHT1, GL_DIFFUSE, diffuse);
    glLightfv(GL_LIGHT1, GL_POSITION, position);
    // This only readies the light. It has no effect until GL_LIGHTING is enabled, which is not
    // done here.
    glEnable(GL_LIGHT1);

    const GLfloat materialAmbient[4] = {0.7f, 0.7f, 0.7f, 0.25f};
    const GLfloat materialDiffuse[4] = {0.4f, 0.4f, 0.4f, 0.25f};
    const GLfloat none[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, materialAmbient);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, materialDiffuse);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, none);
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, none);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 100.0f);

    glLineWidth(1.0f);
    glEnable(GL_LINE_SMOOTH);
    return 1;
}

// ---------------------------------------------------------------------------
// Glyph lists

void CGLCtrl::DeleteFontLists()
{
    // The 256 lists were reserved as one block, so they are deleted as one.
    if (m_fontBase)
        glDeleteLists(m_fontBase, 256);
    m_fontBase = 0;
}

// Makes one display list per character code: it measures the glyphs, draws them white on black
// into one sheet, and turns each cell into a one-bit picture for glBitmap. Each early return
// leaves m_fontBase at 0, so labels are left out and the view still works.
void CGLCtrl::BuildFontLists(const wxString& faceName)
{
    CGLScope gl(*this);
    if (!gl)
        return;
    DeleteFontLists();

    // Glyphs drawn by the toolkit (fontconfig picks the face), so labels do
    // not depend on the X server's core fonts.
    wxFontInfo info(wxSize(0, 12));
    if (!faceName.empty())
        info.FaceName(faceName);
    const wxFont font(info);
    if (!font.IsOk())
        return;

    struct Glyph
    {
        wxString text;
        int width = 0, height = 0, descent = 0;
    };
    std::vector<Glyph> glyphs(256);
    int cellW = 1, cellH = 1;
    {
        wxBitmap probe(1, 1, 24);
        wxMemoryDC dc(probe);
        dc.SetFont(font);
        for (int code = 0; code < 256; ++code) {
            const wchar_t c = CharacterOf(code);
            // Codes without a character keep an empty text and zero size, and end up as empty
            // lists.
            if (!c)
                continue;
            Glyph& g = glyphs[std::size_t(code)];
            g.text = wxString(c);
            wxCoord w = 0, h = 0, descent = 0;
            dc.GetTextExtent(g.text, &w, &h, &descent);
            g.width = w;
            g.height = h;
            g.descent = descent;
            // The largest glyph sets the size of all cells. The start value of 1 keeps the sheet
            // from having no extent.
            cellW = std::max(cellW, int(w));
            cellH = std::max(cellH, int(h));
        }
    }
    // An 'A' without height means that the font could not be measured.
    if (glyphs['A'].height <= 0)
        return;

    // All glyphs in one picture, 16 cells a row, with room for overhangs.
    cellW += 4;
    cellH += 4;
    wxBitmap sheet(16 * cellW, 16 * cellH, 24);
    {
        wxMemoryDC dc(sheet);
        dc.SetBackground(*wxBLACK_BRUSH);
        dc.Clear();
        dc.SetFont(font);
        dc.SetTextForeground(*wxWHITE);
        dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
        // The high half of the code picks the row and the low half the column: 'A' is 65 and goes
        // to column 1, row 4. The loop that reads the sheet uses the same rule.
        for (int code = 0; code < 256; ++code)
            if (!glyphs[std::size_t(code)].text.empty())
                dc.DrawText(glyphs[std::size_t(code)].text, (code % 16) * cellW, (code / 16) * cellH);
    }
    const wxImage image = sheet.ConvertToImage();
    if (!image.IsOk())
        return;

    m_fontBase = glGenLists(256);
    if (!m_fontBase)
        return;
    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    // The glyph rows are packed to whole bytes, so the default alignment of 4 would skew them.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    std::vector<GLubyte> bits;
    for (int code = 0; code < 256; ++code) {
        const Glyph& g = glyphs[std::size_t(code)];
        // The list number is the base plus the code. This lets DrawText hand over the bytes of a
        // string as they are.
        glNewList(m_fontBase + unsigned(code), GL_COMPILE);
        if (g.width > 0 && g.height > 0) {
            // glBitmap rows run bottom-up, most significant bit first; the
            // raster position is the glyph's baseline. A one-pixel stem the
            // toolkit smoothed over two columns keeps both.
            const int rowBytes = (g.width + 7) / 8;
            // A glyph 9 pixels wide takes (9 + 7) / 8 = 2 bytes a row, and its last pixel, x = 8,
            // is the top bit of the second byte.
            bits.assign(std::size_t(rowBytes * g.height), 0);
            const int x0 = (code % 16) * cellW, y0 = (code / 16) * cellH;
            for (int row = 0; row < g.height; ++row)
                for (int x = 0; x < g.width; ++x)
                    if (image.GetRed(x0 + x, y0 + g.height - 1 - row) >= 80)
                        bits[std::size_t(row * rowBytes + x / 8)] |= GLubyte(0x80 >> (x % 8));
            // The descent lifts the origin to the baseline, and the width moves the raster
            // position on, so the next glyph follows without further calls.
            glBitmap(g.width, g.height, 0.0f, float(g.descent), float(g.width), 0.0f, bits.data());
        }
        glEndList();
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    // Any recorded error, even one from an earlier call, discards the glyphs, so a half-built set
    // is not used.
    if (glGetError() != GL_NO_ERROR)
        DeleteFontLists();
}

void CGLCtrl::DrawText(const char* text)
{
    if (!m_fontBase || !text)
        return;
    glListBase(m_fontBase);
    // Reading the bytes as unsigned lets codes from 128 to 255 reach the upper half of the lists.
    glCallLists(GLsizei(std::strlen(text)), GL_UNSIGNED_BYTE, text);
}

// ---------------------------------------------------------------------------
// Drawables

void CGLCtrl::AddDrawable(std::int32_t serial, CGLObj* drawable)
{
    // The view takes ownership: the drawable is kept in a unique_ptr under its serial, and callers
    // must not delete it.
    if (drawable)
        drawable->SetOwner(this);
    std::unique_ptr<CGLObj>& entry = m_drawables[serial];
    if (entry && entry.get() != drawable) {
        // The one it replaces takes its display lists along.
        CGLScope gl(*this);
        entry.reset();
    }
    entry.reset(drawable);
}

void CGLCtrl::RemoveDrawable(std::int32_t serial)
{
    const auto it = m_drawables.find(serial);
    if (it == m_drawables.end() || !it->second)
        return;
    // Deleting the drawable also deletes its display lists, so the context must be current around
    // the erase.
    CGLScope gl(*this);
    m_drawables.erase(it);
}

void CGLCtrl::RemoveAllDrawables()
{
    CGLScope gl(*this);
    m_drawables.clear();
}

// Asking for an unknown serial adds an empty entry to the map and returns null. This is one reason
// why the loops over m_drawables test each pointer.
CGLObj* CGLCtrl::GetDrawable(std::int32_t serial) { return m_drawables[serial].get(); }

void CGLCtrl::AttachItem(std::int32_t serial, CDisplayItem* item)
{
    CGLScope gl(*this);
    if (CGLObj* drawable = GetDrawable(serial)) {
        // The item is attached even without OpenGL, so that the drawable knows its item either
        // way.
        drawable->AttachItem(item);
        // Without OpenGL there is nothing to build into.
        if (gl)
            drawable->Rebuild();
    }
}

void CGLCtrl::RebuildAll()
{
    CGLScope gl(*this);
    if (!gl)
        return;
    for (auto& [serial, drawable] : m_drawables)
        if (drawable)
            drawable->Rebuild();
}

void CGLCtrl::SetLightness(double value, int update)
{
    m_lightness = float(value);
    {
        // One scope around the loop keeps the context current for all drawables, which may renew
        // their lists. They are told the value even when there is no context.
        CGLScope gl(*this);
        for (auto& [serial, drawable] : m_drawables)
            if (drawable)
                drawable->SetLightness(m_lightness);
    }
    if (!m_context)
        return;
    Refresh(false);
    // Refresh only asks for a paint; Update carries it out before returning.
    if (update)
        Update();
}

void CGLCtrl::SetQuality(int level)
{
    // Only the setting is passed on: no scope is opened and no repaint is asked for here.
    for (auto& [serial, drawable] : m_drawables)
        if (drawable)
            drawable->SetQuality(level);
}

void CGLCtrl::RefreshImageTransforms()
{
    for (auto& [serial, drawable] : m_drawables) {
        auto* image = dynamic_cast<CGLImageObj*>(drawable.get());
        if (!image || !image->GetItem())
            continue;
        // Only an image on its colour space's default profile changes
        // transform here; its points are then taken again.
        const bool onDefault = image->GetItem()->GetProfileSource() == DefaultProfile;
        // The refresh stands first in the condition so that it runs for each image with an item.
        // Swapping the operands would skip it for images not on the default profile.
        if (image->RefreshImageTransform() && onDefault)
            image->DropPoints();
    }
}

// Returns 1 when at least one drawable changed its transform, so the caller can tell whether there
// is something to renew.
int CGLCtrl::RefreshImageTransformsFor()
{
    int changed = 0;
    for (auto& [serial, drawable] : m_drawables) {
        if (!drawable || !drawable->RefreshImageTransformFor())
            continue;
        changed = 1;
        // The points came from the former transform, so they must be taken again.
        if (auto* image = dynamic_cast<CGLImageObj*>(drawable.get()))
            image->DropPoints();
    }
    return changed;
}

// ---------------------------------------------------------------------------
// Settings

void CGLCtrl::SetBackgroundColor(std::uint32_t color)
{
    // Red sits in the lowest byte: 0x00FF8000 gives red 0, green 128 / 255 and blue 1.
    m_background[0] = float(color & 0xFF) / 255.0f;
    m_background[1] = float((color >> 8) & 0xFF) / 255.0f;
    m_background[2] = float((color >> 16) & 0xFF) / 255.0f;
}

std::uint32_t CGLCtrl::GetBackgroundColor() const
{
    std::uint32_t color = 0;
    for (int i = 0; i < 3; ++i)
        color |= std::uint32_t(std::lround(m_background[i] * 255.0f)) << (8 * i);
    return color;
}

void CGLCtrl::ResetView()
{
    // Current and base values are reset together; otherwise the next drag would jump back to the
    // old base.
    for (int i = 0; i < 4; ++i)
        m_rotation[i] = m_rotationBase[i] = 0;
    m_zoom = m_zoomBase = 1.0;
    m_panX = m_panY = m_panXBase = m_panYBase = 0;
    m_angleX = m_angleY = m_angleXBase = m_angleYBase = 0;
}

bool CGLCtrl::WindowToScene(int x, int y, double scene[3])
{
    CGLScope gl(*this);
    if (!gl)
        return false;
    GLdouble model[16], projection[16];
    GLint viewport[4];
    glGetDoublev(GL_MODELVIEW_MATRIX, model);
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    glGetIntegerv(GL_VIEWPORT, viewport);
    // OpenGL counts window rows from the bottom, so y is flipped by the viewport height. The
    // matrices are those left by the last paint or resize, and 0.2 is a depth in the window range
    // of 0 to 1, not a distance in the scene.
    return gluUnProject(x, viewport[3] - y, 0.2, model, projection, viewport, &scene[0], &scene[1], &scene[2]) ==
           GL_TRUE;
}

// ---------------------------------------------------------------------------
// Painting and size

void CGLCtrl::HandlePaint(wxPaintEvent&)
{
    // wx requires a paint DC in a paint handler even when nothing is drawn with it; without one
    // the window stays marked as needing a paint.
    wxPaintDC dc(this);
    OnPaint();
}

void CGLCtrl::OnPaint()
{
    CGLScope gl(*this);
    if (!gl)
        return;
    glEnable(GL_DEPTH_TEST);
    glClearColor(m_background[0], m_background[1], m_background[2], 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_MODELVIEW);
    // DrawScene multiplies its shift and turn onto this matrix, so without the reset they would
    // add up from frame to frame.
    glLoadIdentity();
    DrawScene();
    glFinish();
    SwapBuffers();
}

// Nothing is erased here because OnPaint clears the whole canvas; a separate erase could flicker.
bool CGLCtrl::OnEraseBkgnd() { return true; }

void CGLCtrl::HandleSize(wxSizeEvent& event)
{
    const wxSize size = GetClientSize();
    OnSize(size.x, size.y);
    event.Skip();
}

void CGLCtrl::OnSize(int cx, int cy)
{
    CGLScope gl(*this);
    if (!gl)
        return;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The aspect ratio keeps shapes undistorted: 400 by 200 gives 2. A height of 0 falls back to 1
    // and avoids a division by zero.
    gluPerspective(45.0, cy > 0 ? double(cx) / double(cy) : 1.0, 0.1, 100.0);
    glViewport(0, 0, cx, cy);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

// Moves the scene away from the eye, which sits at the origin. The zoom of 1 set by ResetView puts
// its centre at z = -2, and a larger zoom brings it nearer.
void CGLCtrl::ApplyTranslation() { glTranslated(m_panX, m_panY, m_zoom - 3.0); }

void CGLCtrl::ApplyRotation()
{
    // Style 0 turns half a degree per pixel dragged, so 90 pixels give 45 degrees. Style 1 holds
    // an angle followed by its axis; an angle of 0 is skipped because after ResetView the axis is
    // zero as well.
    if (m_rotationStyle == 0) {
        glRotated(m_angleX * 0.5, 1.0, 0.0, 0.0);
        glRotated(m_angleY * 0.5, 0.0, 1.0, 0.0);
    } else if (m_rotationStyle == 1 && m_rotation[0] != 0) {
        glRotated(m_rotation[0], m_rotation[1], m_rotation[2], m_rotation[3]);
    }
}

void CGLCtrl::DrawScene()
{
    // No shift or turn is applied here; derived views do that before they call this method or draw
    // on their own.
    std::vector<CGLObj*> order;
    for (auto& [serial, drawable] : m_drawables)
        if (drawable)
            order.push_back(drawable.get());
    // Opaque solids first, so translucent ones blend over them (the earlier
    // edition: display-coloured items first).
    gamutdraw::OrderForDrawing(order);
    for (CGLObj* drawable : order)
        drawable->Draw();
}

// ---------------------------------------------------------------------------
// Mouse

void CGLCtrl::HandleMouse(wxMouseEvent& event)
{
    const unsigned flags = event.LeftIsDown() ? kLeftButton : 0;
    const wxPoint p = event.GetPosition();
    if (event.LeftDown() || event.LeftDClick())
        OnLButtonDown(flags | kLeftButton, p.x, p.y);
    else if (event.LeftUp())
        OnLButtonUp(flags & ~kLeftButton, p.x, p.y);
    else if (event.Dragging() || event.Moving())
        OnMouseMove(flags, p.x, p.y);
    // Lets the toolkit's own handling of the event go on as well.
    event.Skip();
}

// There is no ReleaseMouse here, since the capture is already gone when this event arrives.
void CGLCtrl::HandleCaptureLost(wxMouseCaptureLostEvent&)
{
    // The drag ends where it was: what it did stays.
    CommitDrag();
}

void CGLCtrl::OnLButtonDown(unsigned, int x, int y)
{
    // The earlier edition leaves a capture another window holds alone.
    if (ViewerEdition().capturesWhenFree ? !wxWindow::GetCapture() : !HasCapture())
        CaptureMouse();
    const wxSize size = GetClientSize();
    // The drag handler divides by the size stored here, so it is taken anew at each press.
    m_trackball.SetSize(size.x, size.y);
    switch (m_mouseMode) {
    case 1:
        m_trackball.m_startX = x;
        // Panning counts y from the bottom, as the scene does, and OnMouseMove flips its y the
        // same way. The other modes keep window coordinates.
        m_trackball.m_startY = size.y - y;
        break;
    case 2:
        m_trackball.m_startX = x;
        m_trackball.m_startY = y;
        break;
    case 0:
        if (m_rotationStyle == 0) {
            m_trackball.m_startX = x;
            m_trackball.m_startY = y;
        } else if (m_rotationStyle == 1) {
            m_trackball.Start(x, y);
        }
        break;
    default:
        break;
    }
}

void CGLCtrl::OnMouseMove(unsigned flags, int x, int y)
{
    if (!(flags & kLeftButton))
        return;
    // The earlier edition follows the pressed button without the capture.
    if (!ViewerEdition().capturesWhenFree && !HasCapture())
        return;
    // Changes are measured from the point of the press and added to the base, not to the last
    // position, so rounding does not build up during a drag.
    const double width = m_trackball.m_width, height = m_trackball.m_height;
    switch (m_mouseMode) {
    case 1:
        // A drag across the full width pans by 3 units: 100 pixels in a view 300 wide give 1.0.
        m_trackball.m_panDeltaX = (x - m_trackball.m_startX) * 3.0 / width;
        m_trackball.m_panDeltaY = ((height - y) - m_trackball.m_startY) * 3.0 / height;
        m_panX = m_panXBase + m_trackball.m_panDeltaX;
        m_panY = m_panYBase + m_trackball.m_panDeltaY;
        break;
    case 2:
        // Dragging down brings the scene nearer, without limit.
        m_trackball.m_zoomDelta = (y - m_trackball.m_startY) * 4.0 / height;
        m_zoom = m_zoomBase + m_trackball.m_zoomDelta;
        break;
    case 0:
        if (m_rotationStyle == 0) {
            // Moving up or down turns about the x axis, and moving sideways about the y axis. The
            // angles are kept in pixels and scaled by ApplyRotation.
            m_angleX = m_angleXBase + (y - m_trackball.m_startY);
            m_angleY = m_angleYBase + (x - m_trackball.m_startX);
        } else if (m_rotationStyle == 1) {
            m_trackball.Drag(x, y);
            double drag[4];
            m_trackball.GetRotation(drag);
            // Combines the turn of this drag with the one committed before, so m_rotationBase
            // stays unchanged until the button is released.
            CTrackball::Compose(drag, m_rotationBase, m_rotation);
        }
        break;
    default:
        break;
    }
    Refresh(true);
    // Paints at once, so that the scene keeps up with the mouse.
    Update();
}

void CGLCtrl::OnLButtonUp(unsigned, int, int)
{
    // Without the capture there is no drag of this view to end, and ReleaseMouse must not be
    // called.
    if (!HasCapture())
        return;
    CommitDrag();
    ReleaseMouse();
}

void CGLCtrl::CommitDrag()
{
    // Only the values of the active mode can have changed in the drag, so only their base is
    // renewed.
    switch (m_mouseMode) {
    case 0:
        if (m_rotationStyle == 0) {
            m_angleXBase = m_angleX;
            m_angleYBase = m_angleY;
        } else if (m_rotationStyle == 1) {
            std::copy(m_rotation, m_rotation + 4, m_rotationBase);
        }
        break;
    case 1:
        m_panXBase = m_panX;
        m_panYBase = m_panY;
        break;
    case 2:
        m_zoomBase = m_zoom;
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------
// The context test window

CGLTestCtrl::CGLTestCtrl(const wxRect& rect, wxWindow* parent, wxWindowID id)
    : CGLTestCtrl(CGLCtrl::CPixelFormat({16}), rect, parent, id)
{
}

CGLTestCtrl::CGLTestCtrl(CGLCtrl::CPixelFormat&& format, const wxRect& rect, wxWindow* parent, wxWindowID id)
    : wxGLCanvas(parent, format.attributes, id, rect.GetPosition(), rect.GetSize(), 0, "Hi")
{
    format.Restore();
    // A failure leaves m_context empty and binds no handlers, which is why the handlers below use
    // it without a test.
    if (!GetHandle() || format.depth == 0)
        return;
    auto context = std::make_unique<wxGLContext>(this);
    if (!context->IsOK())
        return;
    m_context = std::move(context);
    Bind(wxEVT_PAINT, &CGLTestCtrl::HandlePaint, this);
    Bind(wxEVT_ERASE_BACKGROUND, [](wxEraseEvent&) {});
    Bind(wxEVT_SIZE, &CGLTestCtrl::HandleSize, this);
}

CGLTestCtrl::~CGLTestCtrl() = default;

void CGLTestCtrl::HandlePaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    // CGLScope serves only CGLCtrl, so this window makes its context current by hand and releases
    // it at the end.
    if (!GetXWindow() || !m_context->SetCurrent(*this))
        return;
    glEnable(GL_DEPTH_TEST);
    glClearColor(0.99f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glFlush();
    SwapBuffers();
    ReleaseCurrentContext();
}

void CGLTestCtrl::HandleSize(wxSizeEvent& event)
{
    // Comes before the early return, so the event is passed on even when there is no context to
    // set up.
    event.Skip();
    if (!GetXWindow() || !m_context->SetCurrent(*this))
        return;
    const wxSize size = GetClientSize();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(30.0, size.y > 0 ? double(size.x) / double(size.y) : 1.0, 1.0, 10.0);
    glViewport(0, 0, size.x, size.y);
    glMatrixMode(GL_MODELVIEW);
    ReleaseCurrentContext();
}
