/*
 * Lets the user type a Lab colour or pick one from an image view, and shows its device values and
 * screen colour. A typed number (OnLabEdit) and a click on a view (OnLeftDown) both change m_lab
 * and call UpdateColorDisplay(true), which derives m_device from m_lab and m_display from
 * m_device. The eyedropper has two states: a 100 ms timer watches for the pointer leaving the
 * dialog, then mouse capture replaces the timer until the pointer comes back. m_bPicking tells
 * which state holds, and EndWith ends both before the dialog closes.
 */
#include "editor/ChooseColorDlg.h"

#include "controls/ColorSwatchButton.h"
#include "core/ColorValue.h"
#include "core/wx/Messages.h"
#include "core/wx/ResourceModule.h"
#include "core/wx/WindowHelpers.h"
#include "editor/EditorWorkerDlgs.h"
#include "editor/ProfileChannelInfo.h"
#include "editor/TweakDoc.h"
#include "editor/TweakView.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/log.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>
#include <wx/xrc/xmlres.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

// Named, so that a unity batch keeps these apart from other files' helpers.
namespace choosecolor {

// Halves away from zero.
int RoundAway(double v) { return int(v > 0 ? v + 0.5 : v - 0.5); }

// The whole text as an integer (leading blanks allowed, a sign only when
// signed); false for anything else or a number too long to be one.
bool ParseInt(const wxString& text, bool allowNegative, long* value)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && text[i] == '-' && allowNegative) {
        negative = true;
        ++i;
    }
    // Marks where the digits begin, so that an empty text or a lone "-" is refused below when no
    // digit has followed.
    const std::size_t first = i;
    long v = 0;
    for (; i < text.size(); ++i) {
        const wxUniChar c = text[i];
        // At most nine digits pass, leading zeros included, so v stays at or below 999999999 and
        // fits a 32-bit long. "-12" gives 1, then 1 * 10 + 2 = 12, then -12.
        if (c < '0' || c > '9' || i - first >= 9)
            return false;
        v = v * 10 + long(c - '0');
    }
    if (i == first)
        return false;
    *value = negative ? -v : v;
    return true;
}

wxString PercentLetter(const std::string& letter)
{
    wxString format = LoadStringResource(IDS_CHOOSE_PERCENT_LETTER);
    if (format.empty())
        format = "%%%1";
    return wxString::FromUTF8(InsertChannelLetter(format.utf8_string(), letter));
}

const int kLabIds[3] = {IDC_CHOOSE_L, IDC_CHOOSE_A, IDC_CHOOSE_B};

} // namespace choosecolor


CChooseColorDlg::CChooseColorDlg(wxWindow* parent, CTweakDoc* doc) : m_pDoc(doc), m_timer(this, kChooseColorTimer)
{
    {
        // Silences the log inside this block, since a failed load is answered by creating a plain
        // dialog. Lookups then find no template controls, which is why they test for null.
        wxLogNull quiet;
        if (!wxXmlResource::Get()->LoadDialog(this, parent, "IDD_CHOOSE_COLOR"))
            Create(parent, IDD_CHOOSE_COLOR, "Choose a Color", wxDefaultPosition, wxDefaultSize,
                   wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    }
    struct NamedId
    {
        const char* name;
        int id;
    };
    static const NamedId ids[] = {{"IDC_CHOOSE_ICON", IDC_CHOOSE_ICON},   {"IDC_CHOOSE_NAME", IDC_CHOOSE_NAME},
                                  {"IDC_CHOOSE_L", IDC_CHOOSE_L},         {"IDC_CHOOSE_A", IDC_CHOOSE_A},
                                  {"IDC_CHOOSE_B", IDC_CHOOSE_B},         {"IDC_CHOOSE_GROUP", IDC_CHOOSE_GROUP},
                                  {"IDC_CHOOSE_NAME_GROUP", IDC_CHOOSE_NAME_GROUP},
                                  {"IDC_CHOOSE_NAME_LABEL", IDC_CHOOSE_NAME_LABEL}};
    // The code below looks these controls up by number, so the names from the template must get
    // their ids before the edits are fetched.
    for (const auto& n : ids)
        if (wxWindow* w = FindWindow(n.name))
            w->SetId(n.id);
    for (int i = 0; i < 8; ++i) {
        if (wxWindow* w = FindWindow(wxString::Format("IDC_CHOOSE_LETTER%d", i + 1)))
            w->SetId(IDC_CHOOSE_LETTER_FIRST + i);
        if (wxWindow* w = FindWindow(wxString::Format("IDC_CHOOSE_VALUE%d", i + 1)))
            w->SetId(IDC_CHOOSE_VALUE_FIRST + i);
    }
    if (wxWindow* panel = FindWindow("IDD_CHOOSE_COLOR_PANEL"))
        SetClientSize(panel->GetSize());

    // The swatch takes the template's place holder.
    m_swatch = new CColorSwatchButton();
    wxWindow* holderParent = FindWindow("IDD_CHOOSE_COLOR_PANEL");
    m_swatch->Create(holderParent ? holderParent : this, IDC_CHOOSE_SWATCH, wxDefaultPosition, wxDefaultSize);
    if (!wxXmlResource::Get()->AttachUnknownControl("IDC_CHOOSE_SWATCH", m_swatch, this))
        m_swatch->SetSize(FromDIP(wxSize(80, 50)));
    m_swatch->SetId(IDC_CHOOSE_SWATCH);
    m_swatch->m_bOutline = FALSE;
    m_swatch->Disable();

    for (int i = 0; i < 3; ++i) {
        m_edits[i] = dynamic_cast<wxTextCtrl*>(FindWindow(choosecolor::kLabIds[i]));
        Bind(wxEVT_TEXT, [this, i](wxCommandEvent&) { OnLabEdit(choosecolor::kLabIds[i]); }, choosecolor::kLabIds[i]);
    }
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); }, wxID_OK);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndWith(IDCANCEL); }, wxID_CANCEL);
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { EndWith(IDCANCEL); });
    Bind(wxEVT_TIMER, &CChooseColorDlg::OnTimer, this, kChooseColorTimer);
    Bind(wxEVT_MOTION, &CChooseColorDlg::OnMouseMove, this);
    Bind(wxEVT_LEFT_DOWN, &CChooseColorDlg::OnLeftDown, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &CChooseColorDlg::OnCaptureLost, this);
    Bind(wxEVT_MOUSE_CAPTURE_CHANGED, &CChooseColorDlg::OnCaptureChanged, this);
    // The application's activation reaches only the application object.
    if (wxTheApp)
        wxTheApp->Bind(wxEVT_ACTIVATE_APP, &CChooseColorDlg::OnActivateApp, this);
}

CChooseColorDlg::~CChooseColorDlg()
{
    m_timer.Stop();
    if (HasCapture())
        ReleaseMouse();
    if (wxTheApp)
        wxTheApp->Unbind(wxEVT_ACTIVATE_APP, &CChooseColorDlg::OnActivateApp, this);
}

int CChooseColorDlg::ShowModal()
{
    // Runs before the window is shown, so a document without a readable image ends here with the
    // message already given.
    if (!OnInitDialog())
        return IDCANCEL;
    CentreOnParent();
    const int answer = wxDialog::ShowModal();
    return answer == IDOK ? IDOK : IDCANCEL;
}

bool CChooseColorDlg::OnInitDialog()
{
    if (auto* icon = dynamic_cast<wxStaticBitmap*>(FindWindow(IDC_CHOOSE_ICON))) {
        wxBitmap picture = LoadBitmapResource(IDB_CHOOSE_COLOR_ICON);
        if (picture.IsOk()) {
            const wxSize side = icon->FromDIP(wxSize(16, 16));
            if (picture.GetSize() != side)
                picture = wxBitmap(picture.ConvertToImage().Scale(side.x, side.y));
            icon->SetBitmap(picture);
        }
    }
    // L 100, a 0, b 0 is just a starting point: m_bHasColor stays 0, so OK remains disabled until
    // a colour is typed or picked.
    if (!m_bHasColor) {
        m_lab = ColorValue{};
        m_lab.kind = ColorKind::LabDouble;
        ColorValueSetDouble(m_lab, 0, 100);
        ColorValueSetDouble(m_lab, 1, 0);
        ColorValueSetDouble(m_lab, 2, 0);
    }
    if (!m_pDoc)
        m_pDoc = GetActiveTweakDoc();
    // Reads pixel (0, 0) just to learn whether the image can be read; the value in probe is not
    // used.
    ColorValue probe{};
    if (!m_pDoc || !m_pDoc->GetImageColor(0, 0, &probe, 5)) {
        AppMessageBox(GetParent(), MB_OK | MB_ICONERROR, IDS_CHOOSE_NO_IMAGE);
        return false;
    }

    m_kind = ColorSpaceToKind(m_pDoc->GetEditColorSpace());
    // There are eight value and letter controls and eight slots in m_channelSwatch, so the count
    // is held to 0..8.
    m_channels = std::min(8, std::max(0, ChannelCountOfKind(m_kind)));
    ShowDlgItemRange(this, IDC_CHOOSE_VALUE_FIRST, m_channels, 8);
    ShowDlgItemRange(this, IDC_CHOOSE_LETTER_FIRST, m_channels, 8);
    const CProfileChannelInfo& info = m_pDoc->GetChannelInfo();
    for (int i = 0; i < m_channels; ++i) {
        const std::string letter = info.GetLetterForKind(i, m_kind);
        if (wxWindow* w = FindWindow(IDC_CHOOSE_LETTER_FIRST + i))
            w->SetLabel(m_bPercent ? choosecolor::PercentLetter(letter) : wxString::FromUTF8(letter));
    }
    // A channel's screen colour in a small swatch above its letter.
    for (int i = 0; i < 8; ++i) {
        // ShowModal may be called again on the same object, so swatches of an earlier opening are
        // destroyed before new ones are placed.
        if (m_channelSwatch[i]) {
            m_channelSwatch[i]->Destroy();
            m_channelSwatch[i] = nullptr;
        }
        wxWindow* letter = FindWindow(IDC_CHOOSE_LETTER_FIRST + i);
        if (i >= m_channels || !letter)
            continue;
        const wxRect r = letter->GetRect();
        // For a letter at (40, 100), 20 wide and 16 high, the height is 16 * 3 / 4 = 12 and the
        // swatch lands at (45, 86), 10 wide, ending 2 pixels above the letter.
        const int height = std::max(4, r.height * 3 / 4);
        m_channelSwatch[i] = new CColorSwatchButton(letter->GetParent(), wxID_ANY,
                                                    wxPoint(r.x + r.width / 4, r.y - height - 2),
                                                    wxSize(std::max(4, r.width / 2), height));
        m_channelSwatch[i]->SetColor(info.GetChannelColor(i));
        m_channelSwatch[i]->Disable();
    }
    if (auto* name = dynamic_cast<wxTextCtrl*>(FindWindow(IDC_CHOOSE_NAME))) {
        name->SetMaxLength(kChooseColorNameMax);
        name->ChangeValue(m_strName.Left(kChooseColorNameMax));
    }
    // No conversion here: the caller's m_device and m_display are shown as stored, and are
    // recomputed once the colour changes.
    UpdateColorDisplay(false);
    m_timer.Start(100);
    return true;
}

// Brings the controls in line with the members; convert first recomputes m_device and m_display
// from m_lab. Without a colour it returns before converting, so m_bHasColor must be set before the
// call.
void CChooseColorDlg::UpdateColorDisplay(bool convert)
{
    // When OnLabEdit calls, the flag is already set and the edits are left alone, so the text
    // being typed is not rewritten under the caret.
    if (!m_bSettingEdits) {
        m_bSettingEdits = true;
        for (int i = 0; i < 3; ++i)
            if (m_edits[i])
                m_edits[i]->ChangeValue(wxString::Format("%d", choosecolor::RoundAway(ColorValueGetDouble(m_lab, i))));
        m_bSettingEdits = false;
    }
    wxWindow* ok = FindWindow(wxID_OK);
    if (!m_bHasColor) {
        for (int i = 0; i < 8; ++i)
            if (wxWindow* w = FindWindow(IDC_CHOOSE_VALUE_FIRST + i)) {
                w->Disable();
                w->SetLabel("0");
            }
        if (m_swatch)
            m_swatch->SetColor(0x808080);
        if (ok)
            ok->Disable();
        return;
    }
    if (convert && m_pDoc) {
        ColorValue device{};
        // A result of another kind counts as a failure, because m_channels and the labels were set
        // up for m_kind. The shown channels are then put at level 0.
        if (!m_pDoc->ConvertColor(&device, &m_lab, 13) || device.kind != m_kind) {
            device = ColorValue{};
            device.kind = m_kind;
            for (int i = 0; i < m_channels; ++i)
                SetChannelLevel(i, 0, &device);
        }
        m_device = device;
        // Converted from m_device and not from m_lab, so the swatch shows the colour after its
        // trip through the device values. If that fails, mid grey is shown.
        ColorValue display{};
        if (!m_pDoc->ConvertColor(&display, &m_device, 15)) {
            display = ColorValue{};
            display.kind = ColorKind::Rgb16;
            const std::uint16_t mid[3] = {0x8000, 0x8000, 0x8000};
            std::memcpy(display.channels, mid, sizeof mid);
        }
        m_display = display;
    }
    if (ok)
        ok->Enable();
    for (int i = 0; i < 8; ++i)
        if (wxWindow* w = FindWindow(IDC_CHOOSE_VALUE_FIRST + i))
            w->Enable();
    if (m_swatch)
        m_swatch->SetColorValue(&m_display);
    for (int i = 0; i < m_channels; ++i) {
        const double v = m_bPercent ? GetChannelPercent(i, &m_device) : double(GetChannelLevel(i, &m_device));
        if (wxWindow* w = FindWindow(IDC_CHOOSE_VALUE_FIRST + i))
            w->SetLabel(wxString::Format("%d", int(v + 0.5)));
    }
}

// Empty or unreadable text, such as a lone "-", leaves the colour as it was, so half-typed input
// is ignored. L refuses a minus sign at parsing; a and b take -128 to 127.
void CChooseColorDlg::OnLabEdit(int id)
{
    if (m_bSettingEdits)
        return;
    const int channel = id == IDC_CHOOSE_L ? 0 : id == IDC_CHOOSE_A ? 1 : 2;
    wxTextCtrl* edit = m_edits[channel];
    long typed = 0;
    if (!edit || !choosecolor::ParseInt(edit->GetValue(), channel != 0, &typed))
        return;
    const long lowest = channel == 0 ? 0 : -128, highest = channel == 0 ? 100 : 127;
    // 150 typed for L is replaced by 100. SetValue sends a text event, so a nested call stores the
    // 100 and this one just returns.
    if (typed > highest || typed < lowest) {
        // The bound replaces the text, which comes back here as a change.
        edit->SetValue(wxString::Format("%ld", typed > highest ? highest : lowest));
        edit->SetInsertionPointEnd();
        return;
    }
    const int shown = choosecolor::RoundAway(ColorValueGetDouble(m_lab, channel));
    ColorValueSetDouble(m_lab, channel, double(typed));
    m_lab.kind = ColorKind::LabDouble;
    if (shown == typed)
        return;
    m_bSettingEdits = true;
    m_bHasColor = 1;
    UpdateColorDisplay(true);
    m_bSettingEdits = false;
}

void CChooseColorDlg::OnOK()
{
    if (!m_bHasColor)
        return;
    if (auto* name = dynamic_cast<wxTextCtrl*>(FindWindow(IDC_CHOOSE_NAME)))
        m_strName = name->GetValue().Left(kChooseColorNameMax);
    EndWith(IDOK);
}

// The timer is stopped first, so that no tick can capture the mouse again after its release.
// SetReturnCode serves a dialog outside a modal loop, where EndModal is not allowed.
void CChooseColorDlg::EndWith(int answer)
{
    m_timer.Stop();
    if (HasCapture())
        ReleaseMouse();
    m_bPicking = false;
    if (IsModal())
        EndModal(answer);
    else
        SetReturnCode(answer);
}

// Climbs the parents up to the dialog, but ends at another top-level window, so a separate window
// whose parent is the dialog does not count. Null gives false.
bool CChooseColorDlg::IsOwnWindow(const wxWindow* window) const
{
    for (const wxWindow* w = window; w; w = w->GetParent()) {
        if (w == this)
            return true;
        if (w->IsTopLevel())
            return false;
    }
    return false;
}

// Finds the nearest view around the window under the point, climbing no further than the top-level
// window. pixel may be null and is written on success alone.
CTweakView* CChooseColorDlg::FindViewPoint(const wxPoint& screen, wxPoint* pixel) const
{
    if (!m_pDoc)
        return nullptr;
    wxWindow* under = wxFindWindowAtPoint(screen);
    CTweakView* view = nullptr;
    for (wxWindow* w = under; w && !view; w = w->IsTopLevel() ? nullptr : w->GetParent())
        view = dynamic_cast<CTweakView*>(w);
    if (!view || view->GetDocument() != m_pDoc || !view->GetCanvas())
        return nullptr;
    wxPoint at = view->GetCanvas()->ScreenToClient(screen);
    if (!view->ClientToImage(at))
        return nullptr;
    if (pixel)
        *pixel = at;
    return view;
}

void CChooseColorDlg::ShowCursor(int tool)
{
    if (tool == m_nCursorTool)
        return;
    m_nCursorTool = tool;
    SetCursor(tool < 0 ? wxNullCursor : GetTweakToolCursor(tool));
}

void CChooseColorDlg::StopPicking(bool restartTimer)
{
    m_bPicking = false;
    if (HasCapture())
        ReleaseMouse();
    ShowCursor(-1);
    if (restartTimer && IsShown())
        m_timer.Start(100);
}

// Begins picking when the pointer is seen outside the dialog. With the mouse captured, moves and
// clicks over other windows are sent here, so the timer can rest; OnMouseMove notices the return.
void CChooseColorDlg::OnTimer(wxTimerEvent&)
{
    if (m_bPicking)
        return;
    const wxPoint pointer = wxGetMousePosition();
    if (IsOwnWindow(wxFindWindowAtPoint(pointer)))
        return;
    m_timer.Stop();
    m_bPicking = true;
    CaptureMouse();
}

void CChooseColorDlg::OnMouseMove(wxMouseEvent& event)
{
    const wxPoint screen = ClientToScreen(event.GetPosition());
    wxWindow* under = wxFindWindowAtPoint(screen);
    // Coming back to the dialog ends picking and restarts the timer. Plain motion over the
    // dialog's bare surface while not picking needs neither.
    if (IsOwnWindow(under) && (m_bPicking || under != this))
        StopPicking(true);
    wxPoint pixel;
    CTweakView* view = under != this ? FindViewPoint(screen, &pixel) : nullptr;
    if (view)
        ShowCursor(view->IsAfterView() ? kToolPick : kToolNone);
    else if (m_bPicking)
        ShowCursor(-1);
    event.Skip();
}

void CChooseColorDlg::OnLeftDown(wxMouseEvent& event)
{
    wxPoint pixel;
    // A click counts just while picking, and picking goes on after it, so another pixel can be
    // taken at once.
    CTweakView* view = m_bPicking ? FindViewPoint(ClientToScreen(event.GetPosition()), &pixel) : nullptr;
    if (!view) {
        event.Skip();
        return;
    }
    if (!view->IsAfterView()) {
        wxBell();
        return;
    }
    ColorValue lab16{};
    if (!m_pDoc->GetImageColor(pixel.x, pixel.y, &lab16, 11) || !Lab16ToLab(&m_lab, &lab16))
        return;
    m_bHasColor = 1;
    UpdateColorDisplay(true);
}

// The capture is already gone, so it is not released again. The timer is not restarted here;
// OnActivateApp does that when the program becomes active.
void CChooseColorDlg::OnCaptureLost(wxMouseCaptureLostEvent&) { m_bPicking = false; }

void CChooseColorDlg::OnCaptureChanged(wxMouseCaptureChangedEvent& event)
{
    if (event.GetCapturedWindow() != this)
        m_bPicking = false;
    event.Skip();
}

void CChooseColorDlg::OnActivateApp(wxActivateEvent& event)
{
    if (IsShown() && event.GetActive() && !m_bPicking)
        m_timer.Start(100);
    event.Skip();
}
