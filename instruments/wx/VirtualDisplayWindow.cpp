/*
 * Keeps one tool window in step with a shared display model. Slider and radio events write to the
 * model, and a timer compares the model's change count with the last one seen to pull in changes
 * made elsewhere. SyncFromDisplay is the one path from model to controls, and it also runs once at
 * construction. ShowVirtualDisplayWindow creates, replaces or reuses the window through the file's
 * single pointer and places a new one with PlaceBeside.
 */
#include "instruments/wx/VirtualDisplayWindow.h"

#include <algorithm>

#include <wx/display.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

namespace {

// Set by the constructor and cleared by the destructor; wxWidgets owns the window, so this pointer
// never deletes it.
CVirtualDisplayWindow* g_window = nullptr;

// The order is shared by SyncFromDisplay, UpdateLabels and OnSlider: index 0 brightness, 1
// contrast, 2 to 4 the gains. The names are also the sliders' window names, and with "_label"
// added they are how UpdateLabels finds the captions.
const char* const kSliderNames[5] = {"brightness", "contrast", "red", "green", "blue"};

} // namespace

CVirtualDisplayWindow::CVirtualDisplayWindow(wxWindow* parent, std::shared_ptr<CVirtualDisplay> display)
    : wxFrame(parent, wxID_ANY, "Virtual display", wxDefaultPosition, wxDefaultSize,
              wxCAPTION | wxCLOSE_BOX | wxSYSTEM_MENU | wxFRAME_TOOL_WINDOW | wxFRAME_FLOAT_ON_PARENT),
      m_display(std::move(display))
{
    g_window = this;
    // One low strip, so that it fits beside (usually below) the program's
    // window on a small screen.
    auto* panel = new wxPanel(this);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    auto* kindBox = new wxStaticBoxSizer(wxVERTICAL, panel, "Display");
    m_lcd = new wxRadioButton(kindBox->GetStaticBox(), wxID_ANY, "LCD", wxDefaultPosition, wxDefaultSize, wxRB_GROUP,
                              wxDefaultValidator, "lcd");
    m_crt = new wxRadioButton(kindBox->GetStaticBox(), wxID_ANY, "CRT", wxDefaultPosition, wxDefaultSize, 0,
                              wxDefaultValidator, "crt");
    kindBox->Add(m_lcd, 0, wxLEFT | wxRIGHT, 4);
    kindBox->Add(m_crt, 0, wxLEFT | wxRIGHT | wxBOTTOM, 4);
    row->Add(kindBox, 0, wxALIGN_CENTER_VERTICAL | wxALL, 6);
    // What the measuring patch shows, as sent to the screen.
    m_swatch = new wxPanel(panel, wxID_ANY, wxDefaultPosition, wxSize(40, 40), wxBORDER_SIMPLE, "patch");
    row->Add(m_swatch, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
    for (int i = 0; i < 5; ++i) {
        auto* knob = new wxBoxSizer(wxVERTICAL);
        auto* label = new wxStaticText(panel, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, 0,
                                       wxString(kSliderNames[i]) + "_label");
        m_sliders[i] = new wxSlider(panel, wxID_ANY, 50, 0, 100, wxDefaultPosition, wxSize(140, -1),
                                    wxSL_HORIZONTAL | wxSL_VALUE_LABEL, wxDefaultValidator, kSliderNames[i]);
        knob->Add(label, 0, wxLEFT, 4);
        knob->Add(m_sliders[i], 0, wxEXPAND);
        row->Add(knob, 0, wxALIGN_CENTER_VERTICAL | wxTOP | wxBOTTOM | wxRIGHT, 6);
        m_sliders[i]->Bind(wxEVT_SLIDER, &CVirtualDisplayWindow::OnSlider, this);
    }
    panel->SetSizer(row);
    auto* frameSizer = new wxBoxSizer(wxVERTICAL);
    frameSizer->Add(panel, 1, wxEXPAND);
    SetSizerAndFit(frameSizer);

    m_lcd->Bind(wxEVT_RADIOBUTTON, &CVirtualDisplayWindow::OnKind, this);
    m_crt->Bind(wxEVT_RADIOBUTTON, &CVirtualDisplayWindow::OnKind, this);
    m_timer.Bind(wxEVT_TIMER, &CVirtualDisplayWindow::OnTimer, this);
    // Needs all the controls above to exist, since it writes to the radio buttons, sliders,
    // captions and swatch.
    SyncFromDisplay();
    // The pages change the patch and may switch the kind: follow them.
    m_timer.Start(200);
}

CVirtualDisplayWindow::~CVirtualDisplayWindow()
{
    m_timer.Stop();
    // Destroy on a frame is deferred, so a replaced window can be deleted after its successor has
    // registered itself. Without the test it would clear the successor's pointer.
    if (g_window == this)
        g_window = nullptr;
}

void CVirtualDisplayWindow::SyncFromDisplay()
{
    if (!m_display)
        return;
    // Taken before the values are read, so a change counted after this point still differs at the
    // next timer tick.
    m_seenChanges = m_display->ChangeCount();
    const VirtualDisplayControls c = m_display->Controls();
    const bool crt = m_display->Model().kind == VirtualDisplayKind::Crt;
    // SetValue on radio buttons and sliders sends no event in wxWidgets, so this refresh does not
    // come back through OnKind or OnSlider.
    m_lcd->SetValue(!crt);
    m_crt->SetValue(crt);
    const int values[5] = {c.brightness, c.contrast, c.gain[0], c.gain[1], c.gain[2]};
    for (int i = 0; i < 5; ++i)
        m_sliders[i]->SetValue(values[i]);
    // Must follow the radio buttons' update, because the captions are chosen from m_crt and not
    // from the model.
    UpdateLabels();
    const std::array<int, 3> p = m_display->Patch();
    m_swatch->SetBackgroundColour(wxColour(p[0], p[1], p[2]));
    m_swatch->Refresh();
}

void CVirtualDisplayWindow::UpdateLabels()
{
    const bool crt = m_crt->GetValue();
    const wxString labels[5] = {crt ? "Brightness (black level)" : "Brightness (backlight)", "Contrast",
                                crt ? "Red drive" : "Red gain", crt ? "Green drive" : "Green gain",
                                crt ? "Blue drive" : "Blue gain"};
    for (int i = 0; i < 5; ++i)
        if (auto* label = FindWindow(wxString(kSliderNames[i]) + "_label"))
            label->SetLabel(labels[i]);
    // The labels decide the width.
    if (GetSizer())
        GetSizer()->SetSizeHints(this);
    Layout();
}

void CVirtualDisplayWindow::OnSlider(wxCommandEvent&)
{
    if (!m_display)
        return;
    // All five values are sent together, whichever slider moved.
    VirtualDisplayControls c;
    c.brightness = m_sliders[0]->GetValue();
    c.contrast = m_sliders[1]->GetValue();
    c.gain = {m_sliders[2]->GetValue(), m_sliders[3]->GetValue(), m_sliders[4]->GetValue()};
    m_display->SetControls(c);
    // Marks the count left by this edit as seen, so the timer does not answer the user's own drag
    // with a full refresh.
    m_seenChanges = m_display->ChangeCount();
}

void CVirtualDisplayWindow::OnKind(wxCommandEvent&)
{
    if (!m_display)
        return;
    m_display->SetKind(m_crt->GetValue() ? VirtualDisplayKind::Crt : VirtualDisplayKind::Lcd);
    SyncFromDisplay();
}

void CVirtualDisplayWindow::OnTimer(wxTimerEvent&)
{
    if (m_display && m_display->ChangeCount() != m_seenChanges)
        SyncFromDisplay();
}

CVirtualDisplayWindow* FindVirtualDisplayWindow() { return g_window; }

// For example, beside at x 100 and 800 wide on a screen 1024 wide, with a window 200 wide: the
// right-hand spot is 100 + 800 + 8 = 908, which is moved back to 824 to fit. It then overlaps the
// columns 824 to 899, so the other sides are tried.
wxPoint PlaceBeside(const wxRect& beside, const wxSize& size, const wxRect& screen)
{
    constexpr int kGap = 8;
    const wxPoint candidates[] = {
        {beside.GetRight() + 1 + kGap, beside.y},
        {beside.x - kGap - size.x, beside.y},
        {beside.x, beside.GetBottom() + 1 + kGap},
        {beside.x, beside.y - kGap - size.y},
    };
    // GetRight and GetBottom give the last pixel inside, hence the + 1. The inner max keeps the
    // upper bound from falling below the lower one, which std::clamp requires; a window larger
    // than the screen ends up at its top left.
    auto inside = [&screen, &size](wxPoint p) {
        p.x = std::clamp(p.x, screen.x, std::max(screen.x, screen.GetRight() + 1 - size.x));
        p.y = std::clamp(p.y, screen.y, std::max(screen.y, screen.GetBottom() + 1 - size.y));
        return p;
    };
    // The overlap area in pixels, 0 when the two rectangles do not meet.
    auto covered = [&beside, &size](wxPoint p) {
        const wxRect r = wxRect(p, size).Intersect(beside);
        return r.IsEmpty() ? 0L : long(r.width) * r.height;
    };
    wxPoint best = inside(candidates[0]);
    long least = covered(best);
    for (const wxPoint& c : candidates) {
        const wxPoint p = inside(c);
        if (covered(p) == 0)
            return p;
        // Strictly less, so on a tie the earlier candidate stays.
        if (covered(p) < least) {
            least = covered(p);
            best = p;
        }
    }
    return best;
}

CVirtualDisplayWindow* ShowVirtualDisplayWindow(wxWindow* parent)
{
    const std::shared_ptr<CVirtualDisplay> display = SimulatedVirtualDisplay();
    if (!display)
        return nullptr;
    // An open window holds on to the display it was made with, so a different simulated display
    // needs a new window.
    if (g_window && g_window->Display() != display.get()) {
        g_window->Destroy();
        g_window = nullptr;
    }
    if (!g_window) {
        // The constructor stores the window in g_window, which is why the result of new is not
        // kept here. Placement happens only at creation, so a window the user has moved stays
        // where it is on later calls.
        new CVirtualDisplayWindow(parent, display);
        // Beside the program's window, on its monitor, where a click meant
        // for the program cannot land on a knob.
        if (wxWindow* main = parent ? wxGetTopLevelParent(parent) : nullptr) {
            // A window that lies on no monitor gives wxNOT_FOUND; the first display is used then.
            const int at = wxDisplay::GetFromWindow(main);
            const wxRect screen = wxDisplay(at == wxNOT_FOUND ? 0u : unsigned(at)).GetClientArea();
            g_window->Move(PlaceBeside(main->GetScreenRect(), g_window->GetSize(), screen));
        }
    }
    g_window->Show();
    g_window->Raise();
    return g_window;
}
