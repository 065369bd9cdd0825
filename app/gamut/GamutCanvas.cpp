/*
 * Draws a gamut model with fixed-function OpenGL and turns mouse input into changes of one view
 * state: rotation, pan and zoom. SetScene and SetModel copy a model and its camera fit into the
 * members; the controller functions alter the view and ask for a repaint, and OnPaint makes the
 * context current before Render reads that state. Render sets projection, lights and model
 * transform in that order, then DrawNode walks the node tree. Mouse actions save the view and the
 * model through PushUndo before they change anything, so Undo can put both back.
 */
#include "app/gamut/GamutCanvas.h"

#include <wx/dcclient.h>

#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Attribute and value pairs for wxGLCanvas; the closing 0 ends the list and must stay last.
const int kGlAttributes[] = {WX_GL_RGBA, WX_GL_DOUBLEBUFFER, WX_GL_DEPTH_SIZE, 16, 0};

// out = a * b (column-major 4 x 4).
std::array<float, 16> Multiply(const std::array<float, 16>& a, const std::array<float, 16>& b)
{
    std::array<float, 16> r{};
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row) {
            // Element (row, c) lies at c * 4 + row, so this sums row "row" of a against column c
            // of b. The product applies b first and a second.
            float s = 0;
            for (int k = 0; k < 4; ++k)
                s += a[std::size_t(k * 4 + row)] * b[std::size_t(c * 4 + k)];
            r[std::size_t(c * 4 + row)] = s;
        }
    return r;
}

// Builds the matrix from the axis-angle formula, which holds for a unit axis only; the callers
// pass coordinate axes. The initialiser lists columns, not rows. For -90 degrees about x, c = 0
// and s = -1, so the third column is (0, 1, 0): the model's z axis ends up pointing up.
std::array<float, 16> AxisRotation(float deg, float x, float y, float z)
{
    const float a = float(deg * kPi / 180.0), c = std::cos(a), s = std::sin(a), t = 1 - c;
    return {t * x * x + c,     t * x * y + s * z, t * x * z - s * y, 0,
            t * x * y - s * z, t * y * y + c,     t * y * z + s * x, 0,
            t * x * z + s * y, t * y * z - s * x, t * z * z + c,     0,
            0,                 0,                 0,                 1};
}

} // namespace

CGamutCanvas::CGamutCanvas(wxWindow* parent)
    : wxGLCanvas(parent, wxID_ANY, kGlAttributes, wxDefaultPosition, wxDefaultSize, wxFULL_REPAINT_ON_RESIZE,
                 "gamutCanvas")
{
    m_context = std::make_unique<wxGLContext>(this);
    Bind(wxEVT_PAINT, &CGamutCanvas::OnPaint, this);
    Bind(wxEVT_SIZE, &CGamutCanvas::OnSize, this);
    Bind(wxEVT_LEFT_DOWN, &CGamutCanvas::OnMouse, this);
    Bind(wxEVT_LEFT_UP, &CGamutCanvas::OnMouse, this);
    Bind(wxEVT_MOTION, &CGamutCanvas::OnMouse, this);
    Bind(wxEVT_MOUSEWHEEL, &CGamutCanvas::OnMouse, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { m_dragging = false; });
}

CGamutCanvas::~CGamutCanvas() = default;

void CGamutCanvas::SetScene(const GamutModel& model, const CQd3dGamutBase& camera)
{
    m_model = model;
    m_center = camera.m_modelCenter;
    // Render multiplies by the scale, so a zero or negative one would collapse or mirror the
    // model; 1 stands in for it.
    m_scale = camera.m_modelScale > 0 ? camera.m_modelScale : 1.0;
    m_fov = camera.m_fieldOfView;
    m_hither = camera.m_hither;
    m_yon = camera.m_yon;
    m_camera = camera.m_cameraLocation;
    m_view.rotation = camera.m_rotation;
    Refresh(false);
}

// Fits the new model with a temporary scene object and copies back centre, scale, field of view
// and clip distances. Rotation, pan and zoom stay as the user left them.
void CGamutCanvas::SetModel(const GamutModel& model)
{
    m_model = model;
    // A model from a file gets its own fit.
    CQd3dGamutBase fit;
    // InitScene empties the model group, so it has to run before the model is assigned; it also
    // sets the camera position that FitCamera measures from.
    fit.InitScene();
    fit.Model() = model;
    fit.FitCamera(GetClientSize().x, GetClientSize().y, 2);
    m_center = fit.m_modelCenter;
    m_scale = fit.m_modelScale > 0 ? fit.m_modelScale : 1.0;
    m_fov = fit.m_fieldOfView;
    m_hither = fit.m_hither;
    m_yon = fit.m_yon;
    Refresh(false);
}

void CGamutCanvas::SetBackgroundColor(float r, float g, float b)
{
    m_background = {r, g, b};
    Refresh(false);
}

void CGamutCanvas::Rotate(float aroundYDeg, float aroundXDeg)
{
    // The new turns are multiplied on the left, so they act after the rotation so far and about
    // the axes of the view, not those of the model. A drag to the right thus turns the model the
    // same way whatever its current attitude.
    m_view.rotation = Multiply(AxisRotation(aroundXDeg, 1, 0, 0),
                               Multiply(AxisRotation(aroundYDeg, 0, 1, 0), m_view.rotation));
    Refresh(false);
}

void CGamutCanvas::Pan(float dx, float dy)
{
    m_view.panX += dx;
    m_view.panY += dy;
    Refresh(false);
}

void CGamutCanvas::Zoom(float factor)
{
    // A zero, negative, infinite or NaN factor leaves the zoom alone. The clamp keeps it positive,
    // which matters because Render and the pan code divide by it.
    if (factor > 0 && std::isfinite(factor))
        m_view.zoom = std::clamp(m_view.zoom * factor, 0.05f, 50.0f);
    Refresh(false);
}

void CGamutCanvas::NextViewingAngle()
{
    // Top (down the L* axis), front (x against L*), side (y against L*).
    m_angle = (m_angle + 1) % 3;
    // Starts from a fresh state, so the pan is dropped while the zoom is carried over below. Angle
    // 0 keeps the identity rotation. For angle 2 the turn about z acts first and brings y to the
    // right, then the turn about x brings z up.
    ViewState v;
    if (m_angle == 1)
        v.rotation = AxisRotation(-90, 1, 0, 0);
    else if (m_angle == 2)
        v.rotation = Multiply(AxisRotation(-90, 1, 0, 0), AxisRotation(-90, 0, 0, 1));
    v.zoom = m_view.zoom;
    m_view = v;
    Refresh(false);
}

void CGamutCanvas::ResetView()
{
    m_view = ViewState{};
    m_angle = 0;
    Refresh(false);
}

std::string CGamutCanvas::GetUndoString() const { return m_undo.empty() ? std::string() : m_undo.back().action; }

void CGamutCanvas::PushUndo(const std::string& action)
{
    // Each entry holds a whole model copy, so the stack is bounded: the 33rd push drops the oldest
    // entry and the size stays 32.
    if (m_undo.size() >= 32)
        m_undo.erase(m_undo.begin());
    m_undo.push_back({action, m_view, m_model});
}

bool CGamutCanvas::Undo()
{
    if (m_undo.empty())
        return false;
    UndoEntry e = std::move(m_undo.back());
    m_undo.pop_back();
    m_view = e.view;
    m_model = std::move(e.model);
    Refresh(false);
    return true;
}

void CGamutCanvas::OnSize(wxSizeEvent& e)
{
    Refresh(false);
    e.Skip();
}

void CGamutCanvas::OnMouse(wxMouseEvent& e)
{
    if (e.GetEventType() == wxEVT_MOUSEWHEEL) {
        PushUndo("Undo Zoom");
        // One wheel notch multiplies the zoom by 1.1: a rotation of 120 with a delta of 120 gives
        // 1.1, and -120 gives about 0.91. The max avoids a division by zero.
        Zoom(std::pow(1.1f, float(e.GetWheelRotation()) / float(std::max(1, e.GetWheelDelta()))));
        return;
    }
    if (e.LeftDown()) {
        // The state is saved at the press and not during motion, so a whole drag is undone in one
        // step.
        PushUndo(m_mode == ModeRotate ? "Undo Rotate" : m_mode == ModePan ? "Undo Pan" : "Undo Zoom");
        m_last = e.GetPosition();
        m_dragging = true;
        // Capture keeps motion and the button release coming when the pointer leaves the canvas.
        // If the system takes the capture away, the handler bound in the constructor ends the
        // drag.
        if (!HasCapture())
            CaptureMouse();
        return;
    }
    if (e.LeftUp()) {
        m_dragging = false;
        if (HasCapture())
            ReleaseMouse();
        return;
    }
    if (!m_dragging || !e.Dragging())
        return;
    const wxPoint d = e.GetPosition() - m_last;
    m_last = e.GetPosition();
    const wxSize size = GetClientSize();
    if (m_mode == ModeRotate) {
        // Half a degree per pixel: 100 pixels across turn the model by 50 degrees.
        Rotate(float(d.x) * 0.5f, float(d.y) * 0.5f);
    } else if (m_mode == ModePan) {
        // One client width is what the camera sees across at the model.
        const double across = 2 * std::hypot(m_camera[0], m_camera[1], m_camera[2]) * std::tan(m_fov / 2) / m_view.zoom;
        // Window y grows downwards and view y upwards, hence the minus sign. Both directions
        // divide by the width, so equal pixel distances give equal shifts.
        Pan(float(d.x * across / std::max(1, size.x)), float(-d.y * across / std::max(1, size.x)));
    } else {
        // The exponential makes steps multiply up to the same zoom however the drag is split: 100
        // pixels upwards give a factor of about 2.72 in one event or in ten.
        Zoom(std::exp(-float(d.y) * 0.01f));
    }
}

void CGamutCanvas::OnPaint(wxPaintEvent&)
{
    // The paint DC must be created even when nothing is drawn, because it marks the window as
    // repainted; without it some platforms keep sending paint events.
    wxPaintDC dc(this);
    if (!IsShownOnScreen())
        return;
    SetCurrent(*m_context);
    Render();
    SwapBuffers();
    m_drawn = true;
}

void CGamutCanvas::Render()
{
    // glViewport counts physical pixels while the client size is in logical ones, so the content
    // scale is applied first.
    const wxSize size = GetClientSize() * GetContentScaleFactor();
    glViewport(0, 0, size.x, size.y);
    glClearColor(m_background[0], m_background[1], m_background[2], 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);

    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Zoom narrows the viewing angle and leaves the camera where it is: 30 degrees at zoom 2
    // becomes 15. At zoom 0.05 it would be 600, so the clamp holds it at 170, below the 180 that a
    // perspective projection cannot reach.
    const double fovDeg = std::clamp(m_fov * 180.0 / kPi / m_view.zoom, 0.01, 170.0);
    // The clip planes get a tenth of slack on both sides, and the near one stays above zero as a
    // perspective projection requires. A window of zero height uses an aspect of 1.
    gluPerspective(fovDeg, size.y > 0 ? double(size.x) / size.y : 1.0, std::max(1e-3, m_hither * 0.9), m_yon * 1.1);

    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    gluLookAt(m_camera[0], m_camera[1], m_camera[2], 0, 0, 0, 0, 1, 0);

    // Ambient 0.6, a point light at (-10, 0, 10) of 0.8 and a directional
    // fill of 0.2 shining along (10, 0, 10).
    const GLfloat ambient[] = {0.6f, 0.6f, 0.6f, 1};
    const GLfloat point[] = {0.8f, 0.8f, 0.8f, 1};
    const GLfloat fill[] = {0.2f, 0.2f, 0.2f, 1};
    const GLfloat pointPos[] = {-10, 0, 10, 1};
    // A fourth component of 0 makes the light directional, and the vector points towards the
    // light, opposite to the way it shines.
    const GLfloat fillPos[] = {-10, 0, -10, 0};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, point);
    // GL transforms a light position by the modelview matrix current at this call. Set after
    // gluLookAt and before the model's rotation, the lights stay put while the model turns.
    glLightfv(GL_LIGHT0, GL_POSITION, pointPos);
    glLightfv(GL_LIGHT1, GL_DIFFUSE, fill);
    glLightfv(GL_LIGHT1, GL_POSITION, fillPos);
    glEnable(GL_LIGHT0);
    glEnable(GL_LIGHT1);
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    glEnable(GL_COLOR_MATERIAL);
    // The model scale and the hull's non-unit normals would distort the lighting, so GL
    // renormalises them.
    glEnable(GL_NORMALIZE);
    glShadeModel(GL_SMOOTH);

    // GL applies these to a vertex in reverse order: move the model centre to the origin, scale,
    // rotate, then pan. Rotation is therefore about the model centre, and pan is in view units
    // after scaling.
    glTranslatef(m_view.panX, m_view.panY, 0);
    glMultMatrixf(m_view.rotation.data());
    const float s = float(m_scale);
    glScalef(s, s, s);
    glTranslatef(-m_center[0], -m_center[1], -m_center[2]);

    for (const GamutNode& n : m_model.members)
        DrawNode(n);
    glFlush();
}

void CGamutCanvas::DrawNode(const GamutNode& n)
{
    // Normal and colour go first because glVertex takes whatever is current at that moment. A
    // vertex lacking one of them inherits the value set before it.
    auto vertex = [](const GamutVertex& v) {
        if (v.hasNormal)
            glNormal3fv(v.normal.data());
        if (v.hasColor)
            glColor3fv(v.color.data());
        glVertex3fv(v.position.data());
    };
    switch (n.type) {
    case GamutNode::TriGrid:
        glEnable(GL_LIGHTING);
        glColor3f(0.8f, 0.8f, 0.8f);
        // Each strip zigzags between row r and the next, so 23 rows give 22 strips. The vertices
        // must be stored row by row, with rows * cols of them.
        for (int r = 0; r + 1 < n.rows; ++r) {
            glBegin(GL_TRIANGLE_STRIP);
            for (int c = 0; c < n.cols; ++c) {
                vertex(n.vertices[std::size_t(r * n.cols + c)]);
                vertex(n.vertices[std::size_t((r + 1) * n.cols + c)]);
            }
            glEnd();
        }
        break;
    case GamutNode::Polygon:
        glEnable(GL_LIGHTING);
        glNormal3f(0, 0, 1);
        glColor3f(0.8f, 0.8f, 0.8f);
        glBegin(GL_POLYGON);
        for (const GamutVertex& v : n.vertices)
            vertex(v);
        glEnd();
        break;
    case GamutNode::PolyLine:
        glDisable(GL_LIGHTING);
        glColor3f(1, 1, 1);
        glBegin(GL_LINE_STRIP);
        for (const GamutVertex& v : n.vertices)
            glVertex3fv(v.position.data());
        glEnd();
        break;
    case GamutNode::Marker: {
        // A marker without an anchor, or with fewer bytes than height * rowBytes, is skipped; the
        // row copy below would otherwise read past the end.
        if (n.vertices.empty() || n.bits.size() < std::size_t(n.height) * std::size_t(n.rowBytes))
            break;
        glDisable(GL_LIGHTING);
        // Labels are white unless the model gives them a colour.
        if (n.vertices[0].hasColor)
            glColor3fv(n.vertices[0].color.data());
        else
            glColor3f(1, 1, 1);
        // GL wants the bottom row first.
        std::vector<GLubyte> rows(n.bits.size());
        for (int r = 0; r < n.height; ++r)
            std::copy_n(n.bits.begin() + std::ptrdiff_t(r) * n.rowBytes, n.rowBytes,
                        rows.begin() + std::ptrdiff_t(n.height - 1 - r) * n.rowBytes);
        // Rows are packed at rowBytes apart, whereas GL's default alignment of 4 would skip bytes
        // after a one-byte row.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_LSB_FIRST, n.bitOrder == 0 ? GL_TRUE : GL_FALSE);
        // The raster position also latches the current colour, so the colour has to be set before
        // this call to affect the bitmap.
        glRasterPos3fv(n.vertices[0].position.data());
        glBitmap(n.width, n.height, -n.xOffset, -n.yOffset, 0, 0, rows.data());
        break;
    }
    case GamutNode::Group:
        for (const GamutNode& c : n.children)
            DrawNode(c);
        break;
    default:
        break;
    }
}
