/*
 * Draws the range model's geometry on an OpenGL canvas and reports left-button and motion events
 * to a target in view coordinates. The setters update the model and ask for a repaint; OnPaint
 * compares the model's generation with the compiled one and recompiles the display lists when they
 * differ, so OpenGL objects are built while the context is current. The matrices are kept here in
 * plain arrays, which lets Unproject, dragging and zooming work without a context. A drag needs
 * BeginDrag before DragTo, and both read the mouse position that Report stored.
 */
#include "editor/GlWnd.h"

#include <wx/dcclient.h>
#include <wx/log.h>

#include <GL/gl.h>
#include <GL/glu.h>

#include <cstring>

wxDEFINE_EVENT(EVT_GLWND_BUTTON_DOWN, CGlMouseEvent);
wxDEFINE_EVENT(EVT_GLWND_MOUSE_MOVE, CGlMouseEvent);
wxDEFINE_EVENT(EVT_GLWND_BUTTON_UP, CGlMouseEvent);

namespace {

const int kGlAttributes[] = {WX_GL_RGBA, WX_GL_DOUBLEBUFFER, WX_GL_DEPTH_SIZE, 16, 0};

void Identity(double* m)
{
    std::memset(m, 0, 16 * sizeof(double));
    m[0] = m[5] = m[10] = m[15] = 1;
}

// m = m * b (column-major).
void PostMultiply(double* m, const double* b)
{
    // The product is collected apart because the old values of m are still needed until the last
    // column is done.
    double r[16];
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row) {
            double s = 0;
            for (int k = 0; k < 4; ++k)
                s += m[k * 4 + row] * b[c * 4 + k];
            r[c * 4 + row] = s;
        }
    std::memcpy(m, r, sizeof r);
}

void Translate(double* m, double x, double y, double z)
{
    double t[16];
    Identity(t);
    t[12] = x;
    t[13] = y;
    t[14] = z;
    PostMultiply(m, t);
}

void Scale(double* m, double x, double y, double z)
{
    double s[16];
    Identity(s);
    s[0] = x;
    s[5] = y;
    s[10] = z;
    PostMultiply(m, s);
}

// glOrtho(-1, 1, -1, 1, -1, 20).
void Ortho(double* m)
{
    const double l = -1, r = 1, b = -1, t = 1, n = -1, f = 20;
    Identity(m);
    m[0] = 2 / (r - l);
    m[5] = 2 / (t - b);
    m[10] = -2 / (f - n);
    m[12] = -(r + l) / (r - l);
    m[13] = -(t + b) / (t - b);
    m[14] = -(f + n) / (f - n);
}

} // namespace

// A context that cannot be made leaves m_context null; the window still exists and reports the
// mouse, but OnPaint draws nothing.
CGlWnd::CGlWnd(wxWindow* parent, wxEvtHandler* target, wxWindowID id)
    : wxGLCanvas(parent, id, kGlAttributes, wxDefaultPosition, parent ? parent->GetClientSize() : wxDefaultSize,
                 wxFULL_REPAINT_ON_RESIZE | wxCLIP_SIBLINGS | wxCLIP_CHILDREN, "GlWnd"),
      m_target(target)
{
    {
        wxLogNull quiet;
        auto context = std::make_unique<wxGLContext>(this);
        if (context->IsOK())
            m_context = std::move(context);
    }
    ResetView();
    // Stops the background from being erased before a paint, which would flicker under OpenGL
    // drawing.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CGlWnd::OnPaint, this);
    Bind(wxEVT_SIZE, &CGlWnd::OnSize, this);
    Bind(wxEVT_LEFT_DOWN, &CGlWnd::OnMouse, this);
    Bind(wxEVT_LEFT_UP, &CGlWnd::OnMouse, this);
    Bind(wxEVT_MOTION, &CGlWnd::OnMouse, this);
    // wxWidgets expects a window that captures the mouse to handle the loss of the capture, so an
    // empty handler is needed.
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [](wxMouseCaptureLostEvent&) {});
}

CGlWnd::~CGlWnd()
{
    // Deleting lists needs the context current, which in turn needs a window on screen.
    if (m_context && m_listBase && IsShownOnScreen() && SetCurrent(*m_context))
        glDeleteLists(m_listBase, 4);
}

void CGlWnd::ResetView()
{
    const wxSize size = GetClientSize();
    m_viewport[0] = 0;
    m_viewport[1] = 0;
    // At least 1, because BeginDrag divides by the width and height.
    m_viewport[2] = std::max(1, size.x);
    m_viewport[3] = std::max(1, size.y);
    Ortho(m_projection);
    Identity(m_modelView);
    // Moves the picture to about z = -5, inside the depth range of the projection. The new matrix
    // also drops an earlier pan or zoom.
    Translate(m_modelView, 0, 0, -5);
}

void CGlWnd::SetSliceTable(const float* table, std::int32_t count, double lowest, double highest)
{
    SetSlice(table, count, lowest, highest);
    Refresh(false);
    // Update paints at once instead of waiting for the event loop. A refused table is painted as
    // well, so the old slice disappears.
    Update();
}

void CGlWnd::SetLightness(float lightness, bool repaintNow)
{
    CGlRangeModel::SetLightness(lightness);
    Refresh(false);
    if (repaintNow)
        Update();
}

void CGlWnd::SetEdit(const SelectiveEdit* edit)
{
    CGlRangeModel::SetEdit(edit);
    Refresh(false);
    Update();
}

void CGlWnd::Unproject(double x, double y, double* point) const
{
    // Mouse rows count from the top and OpenGL rows from the bottom. In a fresh 200 by 200 view,
    // pixel (150, 50) becomes row 150 and gives the point (0.5, 0.5).
    const double row = double(m_viewport[3]) - y;
    GLdouble px = 0, py = 0, pz = 0;
    if (gluUnProject(x, row, 0.2, m_modelView, m_projection, m_viewport, &px, &py, &pz) != GL_TRUE)
        px = py = pz = 0;
    point[0] = px;
    point[1] = py;
    point[2] = pz;
}

void CGlWnd::BeginDrag()
{
    m_dragStart = m_mouse;
    // Measures how many view units one pixel covers at the present zoom. A fresh view 200 pixels
    // wide and high gives 0.01 across and -0.01 down; the minus sign turns downward mouse movement
    // into falling y.
    const double w = m_viewport[2], h = m_viewport[3];
    double left[3], right[3], bottom[3], top[3];
    Unproject(0, h / 2, left);
    Unproject(w, h / 2, right);
    Unproject(w / 2, h, bottom);
    Unproject(w / 2, 0, top);
    m_unitsX = (right[0] - left[0]) / w;
    m_unitsY = (bottom[1] - top[1]) / h;
    std::memcpy(m_dragModelView, m_modelView, sizeof m_modelView);
}

void CGlWnd::DragTo()
{
    const double dx = m_mouse.x - m_dragStart.x, dy = m_mouse.y - m_dragStart.y;
    // Starts again from the matrix saved at the button press, so the whole offset is applied once
    // and rounding does not build up over many moves.
    std::memcpy(m_modelView, m_dragModelView, sizeof m_modelView);
    Translate(m_modelView, dx * m_unitsX, dy * m_unitsY, 0);
    Refresh(false);
}

void CGlWnd::ZoomAt(const double* point, double factor)
{
    double centre[3];
    Unproject(m_viewport[2] / 2.0, m_viewport[3] / 2.0, centre);
    Translate(m_modelView, centre[0] - point[0], centre[1] - point[1], 0);
    // z keeps its scale, so zooming leaves the layers' depth order and distances alone.
    Scale(m_modelView, factor, factor, 1);
    Refresh(false);
}

void CGlWnd::OnSize(wxSizeEvent& event)
{
    // Skipped so that the base class sees the new size too.
    event.Skip();
    const wxSize size = event.GetSize();
    // An empty size keeps the present view; another size resets it, pan and zoom included.
    if (size.x > 0 && size.y > 0)
        ResetView();
}

void CGlWnd::Report(wxEventType type, const wxMouseEvent& event)
{
    // Stored before the event goes out: ProcessEvent runs the target's handler at once, and a
    // BeginDrag or DragTo called there must see this position.
    m_mouse = event.GetPosition();
    CGlMouseEvent report(type, GetId());
    report.SetEventObject(this);
    Unproject(m_mouse.x, m_mouse.y, report.m_point);
    report.m_control = event.ControlDown();
    // Alt counts as Shift in the report.
    report.m_shift = event.ShiftDown() || event.AltDown();
    if (m_target)
        m_target->ProcessEvent(report);
}

void CGlWnd::OnMouse(wxMouseEvent& event)
{
    if (event.LeftDown()) {
        // The capture keeps motion and the release coming when the pointer leaves the window. It
        // is not taken while another window holds it.
        if (!GetCapture())
            CaptureMouse();
        Report(EVT_GLWND_BUTTON_DOWN, event);
    } else if (event.LeftUp()) {
        // Given back before the report, so the target's handler runs without the capture.
        if (HasCapture())
            ReleaseMouse();
        Report(EVT_GLWND_BUTTON_UP, event);
    } else if (event.Moving() || event.Dragging()) {
        Report(EVT_GLWND_MOUSE_MOVE, event);
    }
}

void CGlWnd::InitGl()
{
    glClearColor(0, 0, 0, 0);
    glClearDepth(1);
    // Without the depth test the z values of the layers would have no effect and the last one
    // drawn would cover the rest.
    glEnable(GL_DEPTH_TEST);
    glLineWidth(1);
    glEnable(GL_LINE_SMOOTH);
    glShadeModel(GL_SMOOTH);
    m_glInitialised = true;
}

void CGlWnd::CompileLists()
{
    // Noted before the work, so a failed glGenLists is not tried again until the model changes.
    m_compiled = GetGeneration();
    if (!HasLists()) {
        if (m_listBase)
            glDeleteLists(m_listBase, 4);
        m_listBase = 0;
        return;
    }
    // One block of four lists serves the disc, circle, axes and arrow, in that order. Compiling
    // into an existing number replaces its content.
    if (!m_listBase)
        m_listBase = glGenLists(4);
    if (!m_listBase)
        return;
    auto vertex = [](const Vertex& v) {
        glColor3f(v.r, v.g, v.b);
        glVertex3f(v.x, v.y, v.z);
    };
    const auto& disc = GetDisc();
    glNewList(m_listBase, GL_COMPILE);
    if (disc.size() == std::size_t(kDiscVertices)) {
        for (int j = 1; j <= kRingHues; ++j) {
            // The last sector joins back to the first hue, which closes the ring.
            const int next = j == kRingHues ? 1 : j + 1;
            glBegin(GL_POLYGON);
            vertex(disc[0]);
            vertex(disc[std::size_t(j)]);
            vertex(disc[std::size_t(next)]);
            glEnd();
        }
        for (int j = 1; j <= kRingHues; ++j) {
            const int next = j == kRingHues ? 1 : j + 1;
            glBegin(GL_POLYGON);
            // The corners go round the quad, since a crossed order would not be a valid polygon.
            // For j = 40 they are 1, 40, 80 and 41.
            vertex(disc[std::size_t(next)]);
            vertex(disc[std::size_t(j)]);
            vertex(disc[std::size_t(kRingHues + j)]);
            vertex(disc[std::size_t(kRingHues + next)]);
            glEnd();
        }
    }
    glEndList();
    glNewList(m_listBase + 1, GL_COMPILE);
    // With no circle the list is still compiled, empty, which removes the one drawn before.
    if (!GetCircle().empty()) {
        glBegin(GL_LINE_STRIP);
        for (const Vertex& v : GetCircle())
            vertex(v);
        glEnd();
    }
    glEndList();
    glNewList(m_listBase + 2, GL_COMPILE);
    glColor3f(1, 1, 1);
    glBegin(GL_LINES);
    // The axes reach far past the view's -1 to 1, so they still cross the window after ordinary
    // panning.
    glVertex3f(-20, 0, 0.5f);
    glVertex3f(20, 0, 0.5f);
    glVertex3f(0, 20, 0.5f);
    glVertex3f(0, -20, 0.5f);
    glEnd();
    glEndList();
    glNewList(m_listBase + 3, GL_COMPILE);
    if (!GetArrow().empty()) {
        glBegin(GL_LINE_STRIP);
        for (const Vertex& v : GetArrow())
            vertex(v);
        glEnd();
    }
    glEndList();
}

void CGlWnd::OnPaint(wxPaintEvent&)
{
    // Made before the early return because a paint event must be answered with a paint DC, or the
    // area stays invalid and is asked for again.
    wxPaintDC dc(this);
    if (!m_context || !IsShownOnScreen() || !SetCurrent(*m_context))
        return;
    if (!m_glInitialised)
        InitGl();
    // Comes after SetCurrent, as lists belong to the current context.
    if (m_compiled != GetGeneration())
        CompileLists();
    glViewport(m_viewport[0], m_viewport[1], m_viewport[2], m_viewport[3]);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixd(m_projection);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixd(m_modelView);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glPushMatrix();
    if (m_listBase)
        for (unsigned list = m_listBase; list < m_listBase + 4; ++list)
            if (glIsList(list))
                glCallList(list);
    glPopMatrix();
    glFlush();
    // Drawing went to the back buffer and shows on screen from here. m_paints therefore counts
    // finished paints and not the ones that returned early.
    SwapBuffers();
    ++m_paints;
}
