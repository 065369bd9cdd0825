/*
 * Shows a gamut block in a window and connects the menus and the controller strip to the canvas.
 * The constructor only hands the block to the scene; Open builds the controls, shows the frame and
 * then has the scene build the model the canvas draws. From then on the edit and file commands
 * work on the canvas's model, not the scene's. m_flags decides which strip buttons are visible and
 * which Controls items are ticked, and ToggleViewerFlag keeps both in step with it.
 */
#include "app/gamut/GamutViewer.h"

#include "app/gamut/Gamut3dmf.h"
#include "app/gamut/GamutCanvas.h"

#include "controls/choosers/FileDialog.h"
#include "core/wx/Messages.h"
#include "core/wx/Paths.h"
#include "core/wx/ResourceModule.h"

#include <wx/button.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/tglbtn.h>
#include <wx/utils.h>

namespace {

constexpr unsigned IDS_CLOSE = 2008;
constexpr unsigned IDS_VIEW_GAMUT = 567;

wxString NameAndExtension(const wxString& path)
{
    wxString name, ext;
    SplitPath(path, nullptr, nullptr, &name, &ext);
    return name + ext;
}

} // namespace

// The scene keeps the bare pointer, so the block must outlast the scene's use of it.
CViewGamut::CViewGamut(std::int32_t, const float* data, wxWindow* parent)
    : wxFrame(parent, wxID_ANY, "View Gamut", wxDefaultPosition, wxSize(640, 560),
              wxDEFAULT_FRAME_STYLE, "viewGamut")
{
    m_scene.SetGamutData(data);
}

// The handler may be empty. The one CGamutThread sets frees the block m_scene still points to, so
// nothing placed after this call may read the gamut data.
CViewGamut::~CViewGamut()
{
    if (m_onClosed)
        m_onClosed();
}

void CViewGamut::Open()
{
    auto* menuBar = new wxMenuBar;
    auto* file = new wxMenu;
    file->Append(ID_OPEN, "&Open...");
    file->Append(ID_SAVE_AS, "Save As...");
    file->AppendSeparator();
    file->Append(ID_EXIT, "E&xit");
    auto* edit = new wxMenu;
    edit->Append(ID_UNDO, "Undo");
    edit->AppendSeparator();
    edit->Append(ID_CUT, "Cut");
    edit->Append(ID_COPY, "&Copy");
    edit->Append(ID_PASTE, "Paste");
    edit->Append(ID_CLEAR, "Clear");
    auto* controls = new wxMenu;
    controls->AppendCheckItem(ID_CONTROL_STRIP, "Control Strip");
    controls->AppendSeparator();
    controls->AppendCheckItem(ID_VIEWING_ANGLE, "Viewing Angle");
    controls->AppendCheckItem(ID_ZOOM, "Zoom");
    controls->AppendCheckItem(ID_ROTATE, "Rotate");
    controls->AppendCheckItem(ID_PAN, "Pan");
    controls->AppendCheckItem(ID_RESET_BUTTON, "Reset Button");
    controls->AppendSeparator();
    menuBar->Append(file, "&File");
    menuBar->Append(edit, "Edit");
    menuBar->Append(controls, "Controls");
    SetMenuBar(menuBar);

    auto* panel = new wxPanel(this);
    auto* top = new wxBoxSizer(wxVERTICAL);
    m_canvas = new CGamutCanvas(panel);
    top->Add(m_canvas, 1, wxEXPAND);

    // The controller strip of the viewer.
    m_strip = new wxPanel(panel, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, "controlStrip");
    auto* strip = new wxBoxSizer(wxHORIZONTAL);
    m_angle = new wxButton(m_strip, wxID_ANY, "Camera", wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "viewingAngle");
    m_zoom = new wxToggleButton(m_strip, wxID_ANY, "Zoom", wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "zoom");
    m_rotate = new wxToggleButton(m_strip, wxID_ANY, "Rotate", wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "rotate");
    m_pan = new wxToggleButton(m_strip, wxID_ANY, "Pan", wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "pan");
    m_reset = new wxButton(m_strip, wxID_ANY, "Reset", wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "reset");
    for (wxWindow* w : std::initializer_list<wxWindow*>{m_angle, m_zoom, m_rotate, m_pan, m_reset})
        strip->Add(w, 0, wxALL, 2);
    m_strip->SetSizer(strip);
    top->Add(m_strip, 0, wxALIGN_CENTER_HORIZONTAL);
    m_rotate->SetValue(true);
    // A click flips a toggle button by itself, so all three are set again from the mode. Clicking
    // Rotate while it is on would switch it off; this presses it again, so one button stays down.
    // SetValue sends no event, so the handlers do not set each other off.
    auto mode = [this](CGamutCanvas::Mode m) {
        m_canvas->SetMode(m);
        m_zoom->SetValue(m == CGamutCanvas::ModeZoom);
        m_rotate->SetValue(m == CGamutCanvas::ModeRotate);
        m_pan->SetValue(m == CGamutCanvas::ModePan);
    };
    m_zoom->Bind(wxEVT_TOGGLEBUTTON, [=](wxCommandEvent&) { mode(CGamutCanvas::ModeZoom); });
    m_rotate->Bind(wxEVT_TOGGLEBUTTON, [=](wxCommandEvent&) { mode(CGamutCanvas::ModeRotate); });
    m_pan->Bind(wxEVT_TOGGLEBUTTON, [=](wxCommandEvent&) { mode(CGamutCanvas::ModePan); });
    m_angle->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        m_canvas->PushUndo("Undo Camera");
        m_canvas->NextViewingAngle();
    });
    m_reset->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        m_canvas->PushUndo("Undo Reset");
        m_canvas->ResetView();
    });

    auto* close = new wxButton(panel, wxID_OK, LoadStringResource(IDS_CLOSE));
    top->Add(close, 0, wxALIGN_RIGHT | wxALL, 6);
    panel->SetSizer(top);
    // The default close handling of wxFrame destroys the window, which runs the destructor and
    // with it m_onClosed.
    close->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Close(); });

    Bind(wxEVT_MENU, &CViewGamut::OnMenu, this);
    Bind(wxEVT_MENU_OPEN, &CViewGamut::OnMenuOpen, this);

    // Set first because the two updates below read it; with 0 they would hide the strip and clear
    // the ticks.
    m_flags = kGamutViewerDefaultFlags;
    UpdateStrip();
    UpdateControlMenu();
    SetTitle(LoadStringResource(IDS_VIEW_GAMUT));
    CentreOnScreen();
    Show();
    // Paints the window now, because Attach runs before control returns to the event loop.
    Update();

    m_canvas->SetBackgroundColor(0.3f, 0.3f, 0.3f);
    SetTitle(m_strTitle);
    wxBusyCursor wait;
    // Read after the window is shown, since Attach fits the camera to this size and the canvas has
    // no final size before layout.
    const wxSize size = m_canvas->GetClientSize();
    m_scene.Attach(0, size.x, size.y);
    m_canvas->SetScene(m_scene.Model(), m_scene);
}

// Exclusive or turns the bit over: flags 5 with bit 4 give 1, and the same call again gives 5.
void CViewGamut::ToggleViewerFlag(unsigned bit)
{
    m_flags ^= bit;
    UpdateStrip();
    UpdateControlMenu();
    Refresh(false);
}

void CViewGamut::UpdateControlMenu()
{
    wxMenuBar* bar = GetMenuBar();
    if (!bar)
        return;
    // A clicked check item changes its own tick, so the ticks are set from m_flags rather than
    // flipped, and a repeated call changes nothing.
    const std::pair<int, unsigned> items[] = {{ID_CONTROL_STRIP, kGamutViewerControlStrip},
                                              {ID_VIEWING_ANGLE, kGamutViewerViewingAngle},
                                              {ID_ZOOM, kGamutViewerZoom},
                                              {ID_ROTATE, kGamutViewerRotate},
                                              {ID_PAN, kGamutViewerPan},
                                              {ID_RESET_BUTTON, kGamutViewerReset}};
    for (const auto& [id, bit] : items)
        bar->Check(id, (m_flags & bit) != 0);
}

// Hiding the strip hides its buttons whatever their own bits say; those bits still hold when the
// strip returns.
void CViewGamut::UpdateStrip()
{
    if (!m_strip)
        return;
    m_strip->Show((m_flags & kGamutViewerControlStrip) != 0);
    m_angle->Show((m_flags & kGamutViewerViewingAngle) != 0);
    m_zoom->Show((m_flags & kGamutViewerZoom) != 0);
    m_rotate->Show((m_flags & kGamutViewerRotate) != 0);
    m_pan->Show((m_flags & kGamutViewerPan) != 0);
    m_reset->Show((m_flags & kGamutViewerReset) != 0);
    // Sizers leave out hidden windows, so a new layout gives the strip's height to the canvas, the
    // one item that stretches.
    m_strip->GetParent()->Layout();
}

// Works out the Undo label and state just before the menu is seen, so the canvas need not report
// each change.
void CViewGamut::OnMenuOpen(wxMenuEvent& e)
{
    UpdateControlMenu();
    wxMenuBar* bar = GetMenuBar();
    if (bar && m_canvas) {
        const bool undo = m_canvas->CanUndo();
        bar->SetLabel(ID_UNDO, undo ? wxString::FromUTF8(m_canvas->GetUndoString()) : wxString("Undo"));
        bar->Enable(ID_UNDO, undo);
    }
    e.Skip();
}

// Exit comes before the canvas test so that the window closes even without a canvas. Ids not
// listed go to OnEdit, which ignores those it does not know.
void CViewGamut::OnMenu(wxCommandEvent& e)
{
    const int id = e.GetId();
    if (id == ID_EXIT) {
        Close();
        return;
    }
    if (!m_canvas)
        return;
    switch (id) {
    case ID_OPEN: OpenMetafile(); break;
    case ID_SAVE_AS: SaveMetafile(); break;
    case ID_CONTROL_STRIP: ToggleViewerFlag(kGamutViewerControlStrip); break;
    case ID_VIEWING_ANGLE: ToggleViewerFlag(kGamutViewerViewingAngle); break;
    case ID_ZOOM: ToggleViewerFlag(kGamutViewerZoom); break;
    case ID_ROTATE: ToggleViewerFlag(kGamutViewerRotate); break;
    case ID_PAN: ToggleViewerFlag(kGamutViewerPan); break;
    case ID_RESET_BUTTON: ToggleViewerFlag(kGamutViewerReset); break;
    default: OnEdit(id); break;
    }
}

void CViewGamut::OnEdit(int id)
{
    std::string text;
    switch (id) {
    case ID_UNDO:
        if (!m_canvas->Undo())
            ShowMessageText("Q3WinViewerUndo failed");
        break;
    case ID_CUT:
    case ID_COPY: {
        WriteGamut3dmf(m_canvas->GetModel(), text);
        // An empty model fails before the clipboard is opened, so what the clipboard held is kept.
        bool ok = !m_canvas->GetModel().Empty() && wxTheClipboard->Open();
        if (ok) {
            // The clipboard takes ownership of the data object, so it must not be deleted here.
            ok = wxTheClipboard->SetData(new wxTextDataObject(wxString::FromUTF8(text)));
            wxTheClipboard->Close();
        }
        if (!ok) {
            ShowMessageText(id == ID_CUT ? "Q3WinViewerCut failed" : "Q3WinViewerCopy failed");
        } else if (id == ID_CUT) {
            // Reached only once the text is on the clipboard, so a failed cut leaves the model in
            // place.
            m_canvas->PushUndo("Undo Cut");
            m_canvas->SetModel(GamutModel{});
        }
        break;
    }
    case ID_PASTE: {
        bool ok = wxTheClipboard->Open();
        GamutModel model;
        if (ok) {
            wxTextDataObject data;
            ok = wxTheClipboard->IsSupported(wxDF_UNICODETEXT) && wxTheClipboard->GetData(data);
            wxTheClipboard->Close();
            // Read only when text was fetched. If the reader refuses it, neither the view nor the
            // undo entries change.
            ok = ok && ReadGamut3dmf(std::string(data.GetText().utf8_str()), model);
        }
        if (!ok) {
            ShowMessageText("Q3WinViewerPaste failed");
        } else {
            m_canvas->PushUndo("Undo Paste");
            m_canvas->SetModel(model);
        }
        break;
    }
    case ID_CLEAR:
        if (m_canvas->GetModel().Empty()) {
            ShowMessageText("Q3WinViewerClear failed");
        } else {
            m_canvas->PushUndo("Undo Clear");
            m_canvas->SetModel(GamutModel{});
        }
        break;
    default:
        break;
    }
}

bool CViewGamut::ChooseMetafile(std::string& path, bool open)
{
    path.clear();
    const unsigned flags = open ? 0x281800u : 0x280800u;
    // A name typed without an extension is saved as a metafile, as sessions are.
    CFileDialog dlg(open ? 1 : 0, open ? nullptr : "3dmf", nullptr, flags,
                    "QuickDraw 3D Metafiles|*.3dmf;*.3dm;*.q3d;*.qd3d|All Files|*.*|", this);
    if (dlg.DoModal() != IDOK)
        return false;
    path = dlg.GetPathName();
    // A path of 255 bytes is accepted and one of 256 is refused without a message. path can be
    // filled although the result is false, so callers must go by the result.
    return !path.empty() && path.size() <= 255;
}

void CViewGamut::OpenMetafile()
{
    if (!m_canvas)
        return;
    std::string path;
    if (!ChooseMetafile(path, true))
        return;
    GamutModel model;
    std::string why;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        ShowMessageText("CreateFile failed.\nYikes!");
        SetTitle("");
    } else {
        // A file that does not read leaves the view as it was.
        if (LoadGamut3dmfFile(path, model, &why))
            m_canvas->SetModel(model);
        SetTitle(NameAndExtension(wxString::FromUTF8(path)));
    }
    m_canvas->Refresh(false);
}

void CViewGamut::SaveMetafile()
{
    if (!m_canvas)
        return;
    std::string path;
    if (!ChooseMetafile(path, false))
        return;
    std::error_code ec;
    // Saving stops at an existing file instead of replacing it.
    if (std::filesystem::exists(path, ec)) {
        ShowMessageText("CreateFile failed during save.");
        return;
    }
    std::string why;
    // Nothing was found at the path before, so a file that exists after a failure is taken as
    // created but not fully written, and a missing one as never created.
    if (!SaveGamut3dmfFile(m_canvas->GetModel(), path, &why))
        ShowMessageText(std::filesystem::exists(path, ec) ? "Q3WinViewerWriteFile failed during save."
                                                          : "CreateFile failed during save.");
}
