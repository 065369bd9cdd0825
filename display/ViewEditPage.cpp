/*
 * Lets the user edit the three output curves of a display profile and tries each result on the
 * video card at once. LoadProfile reduces the stored curves to a few base points and Revert puts
 * them into the curve window. Edits come back through OnCurveNotify or the text fields; with all
 * channels chosen, LinkCurves ties one point of each curve together and MoveLinkedPoints makes the
 * others follow the lead. Each path ends in SetModified, which loads the ramp and keeps the save
 * state that AskSave tests on leaving. The flags m_following, m_ignoreCurveNotify and
 * m_updatingReadouts keep these calls from setting each other off.
 */
#include "display/ViewEditPage.h"
#include "display/DisplayMessageIds.h"
#include "display/DisplayWizard.h"
#include "wizard/Shell.h"

#include "controls/CurveWindow.h"
#include "controls/DibSectionDraw.h"
#include "controls/PanelTemplate.h"
#include "controls/UpDownButton.h"
#include "controls/choosers/FileDialog.h"
#include "core/DisplayProfileInfo.h"
#include "core/wx/ColorDirectory.h"
#include "core/wx/Messages.h"
#include "core/wx/Paths.h"
#include "core/wx/ResourceModule.h"
#include "core/wx/WindowHelpers.h"
#include "display/CreateViewProfile.h"
#include "display/ProofViewDoc.h"
#include "display/ViewMeasureTexts.h"
#include "input/imageformats/DibSection.h"

#include <algorithm>
#include <cmath>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dcbuffer.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/spinbutt.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/xrc/xmlres.h>

namespace {

// Number of the TIFFDATA resource that PaintLink draws twice.
constexpr int kLinkPicture = 618;
constexpr unsigned kChannelLabels[4] = {IDS_CHANNEL_RGB, IDS_CHANNEL_RGB, IDS_CHANNEL_G, IDS_CHANNEL_B};
// Indexed by curve, 0 to 2. The radio table below is indexed by channel, where 0 means all curves
// together, so a single channel's curve is the channel less one.
constexpr int kChannelEdits[3] = {IDC_VE_R_EDIT, IDC_VE_G_EDIT, IDC_VE_B_EDIT};
constexpr int kChannelRadios[4] = {IDC_VE_ALL, IDC_VE_RED, IDC_VE_GREEN, IDC_VE_BLUE};
// The controls PlaceGroups shows or hides together with their frame. A control added to either
// group's template frame must be listed here too, or it keeps its own visibility when the groups
// change places.
constexpr int kAllGroup[] = {IDC_VE_R_EDIT, IDC_VE_G_EDIT, IDC_VE_B_EDIT, IDC_VE_R_LABEL,
                             IDC_VE_G_LABEL, IDC_VE_B_LABEL, IDC_VE_LINK};
constexpr int kSingleGroup[] = {IDC_VE_SINGLE_LABEL, IDC_VE_SINGLE_EDIT};
// How far (in levels) a point of another curve may lie from the lead's
// input and still be linked to it.
constexpr int kLinkReach = 6;

constexpr PanelControlId kViewEditPageNames[] = {
    {"IDC_VE_ACTIVATE", IDC_VE_ACTIVATE},       {"IDC_VE_SAVE", IDC_VE_SAVE},
    {"IDC_VE_R_LABEL", IDC_VE_R_LABEL},         {"IDC_VE_G_LABEL", IDC_VE_G_LABEL},
    {"IDC_VE_B_LABEL", IDC_VE_B_LABEL},         {"IDC_VE_PROFILE", IDC_VE_PROFILE},
    {"IDC_VE_WHITE", IDC_VE_WHITE},             {"IDC_VE_BLACK_LUM", IDC_VE_BLACK_LUM},
    {"IDC_VE_WHITE_LUM", IDC_VE_WHITE_LUM},     {"IDC_VE_GAMMA", IDC_VE_GAMMA},
    {"IDC_VE_B_EDIT", IDC_VE_B_EDIT},           {"IDC_VE_MINIMIZE", IDC_VE_MINIMIZE},
    {"IDC_VE_ALL", IDC_VE_ALL},                 {"IDC_VE_RED", IDC_VE_RED},
    {"IDC_VE_GREEN", IDC_VE_GREEN},             {"IDC_VE_BLUE", IDC_VE_BLUE},
    {"IDC_VE_INPUT", IDC_VE_INPUT},             {"IDC_VE_R_EDIT", IDC_VE_R_EDIT},
    {"IDC_VE_LINK", IDC_VE_LINK},               {"IDC_VE_INPUT_LABEL", IDC_VE_INPUT_LABEL},
    {"IDC_VE_G_EDIT", IDC_VE_G_EDIT},           {"IDC_VE_ALL_FRAME", IDC_VE_ALL_FRAME},
    {"IDC_VE_SINGLE_EDIT", IDC_VE_SINGLE_EDIT}, {"IDC_VE_SINGLE_LABEL", IDC_VE_SINGLE_LABEL},
    {"IDC_VE_SINGLE_FRAME", IDC_VE_SINGLE_FRAME}, {"IDC_VE_GRAPH", IDC_VE_GRAPH},
    {"IDC_VE_REVERT", IDC_VE_REVERT},           {"IDC_VE_SPIN", IDC_VE_SPIN},
    {"IDC_VE_CANNOT_LOAD", IDC_VE_CANNOT_LOAD},
};

// 0..1 to a level: rounded half away from zero, within 0..255.
int Level(double v) { return std::clamp(static_cast<int>(std::lround(v * 255.0)), 0, 255); }

// The number typed into an edit; fallback when it is none.
long EditNumber(const wxTextCtrl* edit, long fallback)
{
    long v = 0;
    // ToLong accepts nothing but a whole number, so an empty field or "12a" gives the fallback.
    // The range is not checked here; callers clamp to 0..255.
    const wxString text = edit ? edit->GetValue().Trim().Trim(false) : wxString();
    return text.ToLong(&v) ? v : fallback;
}

// A native white counts as known only when its measured values came with it (bHasCustom);
// otherwise the page shows "not available".
bool WhiteKnown(const WhitePointTarget& t) { return t.bIsFixed || t.bIsCustom || (t.bMonitorNative && t.bHasCustom); }

} // namespace

// ---- the save question ------------------------------------------------------------

CSaveWarnDlg::CSaveWarnDlg(wxWindow* parent)
{
    // The dialog ends with wxID_YES, wxID_NO or wxID_CANCEL, and AskSave relies on exactly these:
    // save, leave without saving, stay on the page.
    wxXmlResource::Get()->LoadDialog(this, parent, "IDD_SAVE_WARN");
    if (wxWindow* save = FindWindow(XRCID("IDC_SW_SAVE"))) {
        save->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(wxID_YES); });
        save->SetFocus();
    }
    if (wxWindow* dont = FindWindow(XRCID("IDC_SW_DONT_SAVE")))
        dont->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(wxID_NO); });
    // Escape counts as cancel, so it keeps the user on the page with the edit intact.
    SetEscapeId(wxID_CANCEL);
}

// ---- the page -----------------------------------------------------------------------

bool CViewEditPage::CreatePageWindow(wxWindow* parent)
{
    CCurveWindow::RegisterWindowClass();
    return LoadPanelTemplate(parent, "IDD_VIEW_EDIT", kViewEditPageNames, m_pWnd);
}

// Null when the control is missing or is no text field; callers test for it.
wxTextCtrl* CViewEditPage::Edit(int id) const { return dynamic_cast<wxTextCtrl*>(GetDlgItem(id)); }

bool CViewEditPage::OnInitDialog()
{
    // The ramp check waits until the page shows (OnPageShown).
    m_bPostShowMessage = true;
    // Set to 1 so that the SetModified calls during setup show no message box before the page is
    // visible. OnPageShown sets the real value.
    m_warningShown = 1;
    // -1 stands for "no state yet". It differs from both 0 and 1, so the next SetModified cannot
    // return early and does set the buttons.
    m_modifiedState = -1;
    m_needsSave = 0;
    m_minimized = false;
    m_following = m_ignoreCurveNotify = m_updatingReadouts = false;
    CPageDialog::OnInitDialog();

    // The arrows take their template place holder's place.
    auto* spin = new CUpDownButton(m_pWnd, IDC_VE_SPIN);
    if (wxXmlResource::Get()->AttachUnknownControl("IDC_VE_SPIN", spin, m_pWnd)) {
        // wxWidgets gives an attached control the XRC id of its name; the page's own number is put
        // back so that lookups by IDC_VE_SPIN, as in PlaceGroups, find it.
        spin->SetId(IDC_VE_SPIN);
        spin->Bind(wxEVT_SPIN_UP, [this](wxSpinEvent&) { OnSpin(1); });
        spin->Bind(wxEVT_SPIN_DOWN, [this](wxSpinEvent&) { OnSpin(-1); });
    } else {
        // Without a place holder the page does without arrows, and PlaceGroups accepts a missing
        // spin control.
        spin->Destroy();
    }
    // An index of -1 means the curve has no linked point; OnAllEdit and MoveLinkedPoints leave
    // such a curve alone.
    m_linkX.fill(-1);
    m_linkY.fill(-1);
    m_linkIndex.fill(-1);
    m_leadCurve = -1;
    if (auto* activate = dynamic_cast<wxCheckBox*>(GetDlgItem(IDC_VE_ACTIVATE)))
        activate->SetValue(true);
    // Must come before LoadProfile, whose closing Revert does nothing while m_curveWindow is null.
    SetupCurveWindow();

    for (int k = 0; k < 4; ++k)
        if (wxWindow* r = GetDlgItem(kChannelRadios[k]))
            r->Bind(wxEVT_RADIOBUTTON, [this, k](wxCommandEvent&) { OnChannel(k, false); });
    // The readouts write with ChangeValue, which sends no text event, so these handlers answer to
    // typing and to the SetValue in OnSpin.
    for (int c = 0; c < 3; ++c)
        if (wxTextCtrl* e = Edit(kChannelEdits[c]))
            e->Bind(wxEVT_TEXT, [this, c](wxCommandEvent&) { OnAllEdit(c); });
    if (wxTextCtrl* e = Edit(IDC_VE_SINGLE_EDIT))
        e->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { OnSingleEdit(); });
    auto button = [this](int id, auto handler) {
        if (wxWindow* b = GetDlgItem(id))
            b->Bind(wxEVT_BUTTON, [handler](wxCommandEvent&) { handler(); });
    };
    button(IDC_VE_REVERT, [this] { Revert(); });
    // A successful save opens the way to the next page; the button is disabled at the end of this
    // method.
    button(IDC_VE_SAVE, [this] {
        if (Save() && m_pView)
            m_pView->EnableNextButton(true);
    });
    button(IDC_VE_MINIMIZE, [this] { OnMinimize(); });
    if (wxWindow* link = GetDlgItem(IDC_VE_LINK)) {
        // wxAutoBufferedPaintDC requires this background style. PaintLink therefore has to clear
        // the whole area itself.
        link->SetBackgroundStyle(wxBG_STYLE_PAINT);
        link->Bind(wxEVT_PAINT, [this, link](wxPaintEvent&) {
            wxAutoBufferedPaintDC dc(link);
            PaintLink(dc, link->GetClientSize());
        });
    }

    // The template puts the all-channel frame where the active group goes.
    if (wxWindow* frame = GetDlgItem(IDC_VE_ALL_FRAME))
        m_placeholder = frame->GetRect();
    LoadProfile();
    const int checked = std::clamp(m_channel, 0, 3);
    if (auto* r = dynamic_cast<wxRadioButton*>(GetDlgItem(kChannelRadios[checked])))
        r->SetValue(true);
    // Setting a radio button from code sends no event, so the channel is applied by hand. The
    // start flag forces the groups into place even though the channel has not changed.
    OnChannel(checked, true);
    // Back to -1, so that the next call disables Save, Activate and Revert whatever state the
    // setup above has left.
    m_modifiedState = -1;
    SetModified(0, true);
    if (m_pView)
        m_pView->EnableNextButton(false);
    return true;
}

void CViewEditPage::SetupCurveWindow()
{
    // If the graph is missing or of another class the pointer stays null and the page runs without
    // curves; the methods that use it test for that.
    m_curveWindow = dynamic_cast<CCurveWindow*>(GetDlgItem(IDC_VE_GRAPH));
    if (!m_curveWindow)
        return;
    m_curveWindow->SetCurveCount(4);
    m_curveWindow->SetCurvePenWidths(2, 1, -1);
    m_curveWindow->m_nNotifyMessage = 0x422;
    m_curveWindow->SetEditable(true);
    m_curveWindow->m_crGrid = 0x808080;
    m_curveWindow->m_nGridColumns = 5;
    m_curveWindow->m_nGridRows = 5;
    m_curveWindow->SetBackgroundColor(0xFAFAFA);
    m_curveWindow->ModifyCurveFlags(kCurveWndDefault,
                                    kCurveWndHideDisabled | kCurveWndKeepSelection | kCurveWndIgnoreMisses);
    m_curveWindow->ModifyCurveFlags(0, 0xFC);
    m_curveWindow->SetPointMarkers(1, 0x000000, 0xFAFAFA, 6, 10);
    // Colours are in 0x00BBGGRR order: 0x0000FF is the red of curve 0, 0xFF0000 the blue of curve
    // 2.
    m_curveWindow->SetCurveColor(0, 0x0000FF);
    m_curveWindow->SetCurveColor(1, 0x00E600);
    m_curveWindow->SetCurveColor(2, 0xFF0000);
    m_curveWindow->Bind(EVT_CURVE_NOTIFY, &CViewEditPage::OnCurveNotify, this);
}

void CViewEditPage::OnDestroy()
{
    // The frame is given back its full size while the view is still at hand; otherwise the next
    // page would open in the shrunken frame.
    if (m_minimized && m_pView)
        m_pView->FitFrameToRect(nullptr);
    m_minimized = false;
    // The control goes with the page window, so the pointer must not outlive it.
    m_curveWindow = nullptr;
    CPageDialog::OnDestroy();
}

// Asking for the next or previous page is more than a query: with unsaved edits it opens the save
// question and may write a profile. Cancel or a failed save answers kPageStay.
int CViewEditPage::GetNextPageId() { return AskSave() ? kPageHome : kPageStay; }
int CViewEditPage::GetBackPageId() { return AskSave() ? kViewOptionsAgainPage : kPageStay; }

// Nothing of this page lives in the document.
void CViewEditPage::ExchangeDocData(bool) {}

void CViewEditPage::OnPageShown(int)
{
    if (!m_pWnd)
        return;
    // The page now being visible, a refusal may be shown. With m_warningShown at 0 the next
    // refused edit will bring its message; after the box here it will not, as the user has already
    // been told.
    if (m_modifiedState == -1) {
        m_warningShown = 0;
    } else if (!CanLoadCurves()) {
        m_warningShown = 1;
        AppMessageBox(m_pWnd, MB_OK | MB_ICONWARNING, IDS_CURRENT_REFUSED);
    } else {
        m_warningShown = 0;
    }
}

// ---- the profile ---------------------------------------------------------------------

void CViewEditPage::LoadProfile()
{
    // Cleared first, so that each early return below leaves "no curves": Revert then skips the
    // curves and CanLoadCurves has nothing to load.
    for (int& n : m_baseCount)
        n = 0;
    CProofViewDoc* vd = GetViewDoc();
    ICmsGammaTable* table = nullptr;
    if (!vd || !vd->GetEditGammaTable(&table) || !table)
        return;
    // Save proposes its file name from m_saveName, which moves on to the new path after each
    // successful save.
    m_profilePath = m_saveName = vd->GetEditProfilePath();
    SetItemTextRedraw(IDC_VE_PROFILE, GetFileNamePart(m_saveName));

    WhitePointTarget target;
    // These starting values read as unknown in the tests below (luminance under 0, gamma not above
    // 0), so a table without the profile interface shows "not available".
    DisplayProfileInfo info{0, 0.0, -1.0, -1.0};
    CmsPtr<ICmsDisplayProfile> profile;
    if (SUCCEEDED(CmsQueryRequired(table, IID_ICmsDisplayProfile, profile)))
        GetDisplayProfileInfo(profile.Get(), target, info);
    SetItemTextRedraw(IDC_VE_WHITE, WhiteKnown(target) ? WhiteText(target) : TextOrId(IDS_NOT_AVAILABLE).Resolve());
    SetItemTextRedraw(IDC_VE_WHITE_LUM, info.whiteLuminance >= 0 ? CandelaText(info.whiteLuminance * kViewToCandela)
                                                                  : TextOrId(IDS_NOT_AVAILABLE).Resolve());
    SetItemTextRedraw(IDC_VE_BLACK_LUM, info.blackLuminance >= 0 ? CandelaText(info.blackLuminance * kViewToCandela)
                                                                  : TextOrId(IDS_NOT_AVAILABLE).Resolve());
    // A gamma of exactly 1.0 is shown as custom, not as a number; 2.2 would read "2.20".
    if (info.gamma == 1.0)
        SetItemTextRedraw(IDC_VE_GAMMA, IDS_CUSTOM_GAMMA);
    else
        SetItemTextRedraw(IDC_VE_GAMMA, info.gamma > 0 ? wxString::Format("%.2f", info.gamma)
                                                       : TextOrId(IDS_NOT_AVAILABLE).Resolve());

    // Three runs of 256 values, one per curve: value l of curve c is at 256 * c + l. BuildRamp
    // fills its ramp in the same layout.
    std::uint16_t curves[768];
    if (!vd->ReadEditCurves(curves))
        return;
    for (int c = 0; c < 3; ++c) {
        for (int d = 0; d <= 4; ++d) {
            // Five evenly spaced inputs become the base points: 0, 63.75, 127.5, 191.25 and 255
            // round to levels 0, 64, 128, 191 and 255. The output is read at the rounded level, so
            // each point lies on the stored curve.
            const int l = std::clamp(static_cast<int>(std::lround(d * 255.0 / 4)), 0, 255);
            m_baseX[c][d] = l / 255.0;
            m_baseY[c][d] = curves[256 * c + l] / 65535.0;
        }
        m_baseCount[c] = 5;
    }
    // Revert also does the first filling of the curve window, so loading and undoing give the same
    // picture.
    Revert();
}

// Puts the base points back: those of LoadProfile or, after a save that was also activated, the
// points saved then.
void CViewEditPage::Revert()
{
    if (!m_curveWindow)
        return;
    for (int c = 0; c < 3; ++c) {
        if (m_baseCount[c] <= 0)
            continue;
        m_curveWindow->SetCurvePoints(c, m_baseX[c], m_baseY[c], m_baseCount[c], false);
        m_curveWindow->ShowCurve(c, true);
    }
    // The replaced points make the old link indices stale, so with all channels chosen the links
    // are found anew; LinkCurves refreshes the readouts itself.
    if (m_channel == 0)
        LinkCurves();
    else
        UpdateReadouts(-1);
    // Also sends the restored curves to the video card, since SetModified loads the ramp before it
    // looks at the state.
    SetModified(0, true);
}

// ---- channels and layout ----------------------------------------------------------------

void CViewEditPage::OnChannel(int channel, bool start)
{
    const int previous = m_channel;
    m_channel = std::clamp(channel, 0, 3);
    SetItemTextRedraw(IDC_VE_SINGLE_LABEL, kChannelLabels[m_channel]);
    const bool all = m_channel == 0;
    // Red, green and blue share one group of controls, so going from one to another moves nothing;
    // only a change to or from "all" does.
    if (start || (previous == 0) != all)
        PlaceGroups(all);
    if (m_curveWindow) {
        if (all) {
            LinkCurves();
            m_curveWindow->ModifyCurveFlags(kCurveWndHideDisabled | kCurveWndIgnoreMisses, kCurveMarkersAlways);
        } else {
            // The same two flag sets as above with their places swapped, so each switch undoes the
            // other.
            m_curveWindow->ModifyCurveFlags(kCurveMarkersAlways, kCurveWndHideDisabled | kCurveWndIgnoreMisses);
            for (int c = 0; c < 3; ++c)
                if (c != m_channel - 1)
                    m_curveWindow->SelectCurve(c, false);
            // The channel's curve is selected after the others are deselected, and the readouts
            // below then read its current point.
            m_curveWindow->SelectCurve(m_channel - 1, true);
        }
        m_curveWindow->Refresh();
    }
    UpdateReadouts(-1);
}

void CViewEditPage::PlaceGroups(bool all)
{
    // The page base has put each group's controls into its frame: moving a
    // frame moves its group.
    wxWindow* active = GetDlgItem(all ? IDC_VE_ALL_FRAME : IDC_VE_SINGLE_FRAME);
    // Both frames are needed for the exchange. If either is missing the layout stays as the
    // template made it.
    wxWindow* other = GetDlgItem(all ? IDC_VE_SINGLE_FRAME : IDC_VE_ALL_FRAME);
    if (!active || !other)
        return;
    auto show = [this](wxWindow* frame, const int* ids, std::size_t n, bool on) {
        frame->Show(on);
        for (std::size_t k = 0; k < n; ++k)
            ShowDlgItem(m_pWnd, ids[k], on);
    };
    if (active->GetRect() != m_placeholder) {
        const wxSize size = active->GetSize();
        // Centres the frame on the place of the last one: with that at x 100 and 200 wide, a frame
        // 160 wide goes to 100 + (200 - 160) / 2 = 120.
        active->Move(m_placeholder.x + (m_placeholder.width - size.x) / 2,
                     m_placeholder.y + (m_placeholder.height - size.y) / 2);
    }
    show(active, all ? kAllGroup : kSingleGroup, all ? std::size(kAllGroup) : std::size(kSingleGroup), true);
    // Besides being hidden, the idle group is moved far out so that it does not lie over the
    // active one.
    other->Move(1000, 1000);
    show(other, all ? kSingleGroup : kAllGroup, all ? std::size(kSingleGroup) : std::size(kAllGroup), false);
    const wxRect frame = active->GetRect();
    wxWindow* label = GetDlgItem(IDC_VE_INPUT_LABEL);
    wxWindow* input = GetDlgItem(IDC_VE_INPUT);
    if (label && input) {
        // The gap is taken before anything moves, so label and field keep their distance when the
        // label lines up with the frame's left edge.
        const int gap = input->GetPosition().x - label->GetPosition().x;
        label->Move(frame.x, label->GetPosition().y);
        input->Move(frame.x + gap, input->GetPosition().y);
    }
    // The arrows sit in the template's place holder for them.
    wxWindow* spin = GetDlgItem(IDC_VE_SPIN);
    // An attached spin control sits inside its place holder, and it is the place holder that has
    // to move.
    if (spin && spin->GetParent() != m_pWnd)
        spin = spin->GetParent();
    // GetRight is the last column inside the frame, hence the + 1 to make the right edges meet: a
    // frame at 120, 160 wide, ends at 280, and arrows 20 wide go to 260.
    if (spin)
        spin->Move(frame.GetRight() + 1 - spin->GetSize().x, spin->GetPosition().y);
    // The next switch centres on the place really taken, and a repeated call finds the frame
    // already there.
    m_placeholder = frame;
}

// ---- the curve window's news ----------------------------------------------------------

bool CViewEditPage::CurrentLevels(int* x, int* y, int* curve, int* point) const
{
    // On failure x and y are left untouched, so callers must test the result before using them.
    double fx = 0, fy = 0;
    if (!m_curveWindow || !m_curveWindow->GetCurrentPoint(&fx, &fy, curve, point))
        return false;
    *x = Level(fx);
    *y = Level(fy);
    return true;
}

void CViewEditPage::OnCurveNotify(CCurveNotifyEvent& event)
{
    // m_ignoreCurveNotify drops every report; m_following drops just the moves and changes of
    // current point, each in its own case below.
    if (m_ignoreCurveNotify || !m_curveWindow)
        return;
    const int curve = event.GetCurveIndex();
    const bool all = m_channel == 0;
    switch (event.GetCode()) {
    case CURVE_NOTIFY_CHANGED:
    case CURVE_NOTIFY_DONE:
        // The linked curves moving with the lead report too; the lead's
        // report covers them.
        if (m_following)
            return;
        // The linked points move first, so that the readouts and the ramp loaded by SetModified
        // show the final position of all three curves.
        if (all)
            MoveLinkedPoints();
        UpdateReadouts(-1);
        // The ramp is loaded on each report, so the screen follows the drag, but a refusal may
        // open its message box only when the move is done and, with all channels, only for the
        // lead.
        SetModified(1, event.GetCode() == CURVE_NOTIFY_DONE && (!all || curve == m_leadCurve));
        break;
    case CURVE_NOTIFY_REMOVED:
        // Removing the lead's linked point takes the linked points of the other curves with it.
        // The event's value is compared with the link index, so removing another point leaves the
        // links' partners alone.
        if (all && curve == m_leadCurve && curve >= 0 && curve < 3 && event.GetValue() == m_linkIndex[curve]) {
            // The deletions below would otherwise come back here as removals of their own.
            m_ignoreCurveNotify = true;
            for (int c = 0; c < 3; ++c)
                if (c != curve && m_linkIndex[c] >= 0)
                    m_curveWindow->DeletePoint(c, m_linkIndex[c]);
            m_ignoreCurveNotify = false;
            LinkCurves();
            MoveLinkedPoints();
            UpdateReadouts(-1);
            SetModified(1, true);
        }
        break;
    case CURVE_NOTIFY_ADDED:
        SetModified(1, true);
        if (all)
            LinkCurves();
        break;
    case CURVE_NOTIFY_CURRENT: {
        if (!all || m_following)
            return;
        int x = 0, y = 0, c = -1, p = -1;
        if (!CurrentLevels(&x, &y, &c, &p))
            return;
        // Already the lead's linked point: linking again would change nothing, and this also ends
        // the report from OnAllEdit, which sets the lead first.
        if (c == m_leadCurve && c >= 0 && c < 3 && p == m_linkIndex[c])
            return;
        // Picking a point that is already linked just hands the lead to its curve and keeps the
        // links. The range tests come first because they protect the index into m_linkIndex.
        if (c < 0 || c > 2 || p == m_linkIndex[c]) {
            m_leadCurve = c >= 0 && c <= 2 ? c : -1;
            MoveLinkedPoints();
            UpdateReadouts(-1);
        } else {
            // A point outside the present links becomes the lead of a new set.
            LinkCurves();
        }
        break;
    }
    default: break;
    }
}

void CViewEditPage::LinkCurves()
{
    // Ties one point of each curve to the window's current point, which becomes the lead. With no
    // current point on curves 0 to 2, the old links stay as they are.
    int leadX = 0, leadY = 0, lead = -1, point = -1;
    if (!m_curveWindow || !CurrentLevels(&leadX, &leadY, &lead, &point) || lead < 0 || lead > 2)
        return;
    m_leadCurve = lead;
    m_linkIndex[lead] = point;
    // Making points current below must not start another linking.
    m_following = true;
    for (int r = 0; r < 3; ++r) {
        double xs[256], ys[256];
        const int n = m_curveWindow->GetCurvePoints(r, xs, ys, 256);
        // Starting one beyond the reach lets a distance of exactly kLinkReach still win. With the
        // lead at 100, points at 96 and 103 give 103; at 97 and 103 the first found, 97, stays, as
        // an equal distance does not replace it.
        int best = -1, bestDistance = kLinkReach + 1;
        for (int k = 0; k < n; ++k) {
            const int lx = Level(xs[k]);
            // Points are in rising order of input, so none further on can be in reach.
            if (lx > leadX + kLinkReach)
                break;
            const int d = std::abs(lx - leadX);
            if (d < bestDistance) {
                best = k;
                bestDistance = d;
            }
        }
        if (best >= 0) {
            // The levels at the moment of linking are the anchors from which MoveLinkedPoints
            // measures the lead's shift; the lead gets its own in this same loop.
            m_linkX[r] = Level(xs[best]);
            m_linkY[r] = Level(ys[best]);
            m_linkIndex[r] = best;
            m_curveWindow->SetCurrentPoint(r, best);
            continue;
        }
        // No point near: one is put in where the curve now runs.
        double sx[256], sy[256];
        // Leaves room for the one point added to the 256-entry arrays below.
        const int count = std::min(n, 255);
        int before = -1;
        for (int k = 0; k < count && before < 0; ++k)
            if (xs[k] > leadX / 255.0)
                before = k;
        // With no point to the right of the lead, or no samples, the link is given up. It must be
        // a break, not a return, because m_following is cleared after the loop.
        if (before < 0 || !m_curveWindow->SampleCurve(sx, sy, 256, r)) {
            m_leadCurve = -1;
            break;
        }
        double nx[256], ny[256];
        int m = 0;
        for (int k = 0; k < count; ++k) {
            if (k == before) {
                nx[m] = std::clamp(leadX / 255.0, 0.0, 1.0);
                // The curve is sampled at 256 inputs, so the level is the index, and the new point
                // lies on the curve as it runs now.
                ny[m] = sy[leadX];
                ++m;
            }
            nx[m] = xs[k];
            ny[m] = ys[k];
            ++m;
        }
        m_curveWindow->SetCurvePoints(r, nx, ny, m, false);
        m_linkX[r] = leadX;
        m_linkY[r] = Level(sy[leadX]);
        // The new point took the place of the first one to its right. With points at 0, 64, 128,
        // 191 and 255 and the lead at 100, that was index 2, and the set becomes 0, 64, 100, 128,
        // 191, 255.
        m_linkIndex[r] = before;
        m_curveWindow->SetCurrentPoint(r, before);
    }
    m_following = false;
    UpdateReadouts(-1);
}

void CViewEditPage::MoveLinkedPoints()
{
    if (m_channel != 0 || m_following || !m_curveWindow || m_leadCurve < 0 || m_leadCurve > 2)
        return;
    const int lead = m_leadCurve;
    double lx = 0, ly = 0;
    if (!m_curveWindow->GetPoint(&lx, &ly, lead, m_linkIndex[lead]))
        return;
    // The shift is measured from the anchors, not from the last step. A lead going from (128, 128)
    // to (138, 120) takes a point anchored at (125, 140) to (135, 132). A point held at 255 by the
    // clamp returns to its true place when the lead comes back.
    const int dx = Level(lx) - m_linkX[lead];
    const int dy = Level(ly) - m_linkY[lead];
    m_following = true;
    for (int i = 0; i < 3; ++i) {
        // An index at or past the point count is stale and must not be used.
        if (i == lead || m_linkIndex[i] < 0 || m_linkIndex[i] >= m_curveWindow->GetPointCount(i))
            continue;
        double x = std::clamp(m_linkX[i] + dx, 0, 255) / 255.0;
        const double y = std::clamp(m_linkY[i] + dy, 0, 255) / 255.0;
        // End points move only up and down.
        if (m_linkIndex[i] == 0 || m_linkIndex[i] == m_curveWindow->GetPointCount(i) - 1)
            m_curveWindow->GetPoint(&x, nullptr, i, m_linkIndex[i]);
        m_curveWindow->SetCurrentPoint(i, m_linkIndex[i]);
        m_curveWindow->MoveCurrentPoint(x, y, i);
    }
    m_following = false;
    m_curveWindow->Refresh();
}

// ---- readouts and typing -------------------------------------------------------------------

void CViewEditPage::UpdateReadouts(int editing)
{
    if (!m_pWnd)
        return;
    // -1 means that the caller names no field. m_typing then protects the one being typed in, even
    // when the update comes by way of a curve report.
    if (editing < 0)
        editing = m_typing;
    m_updatingReadouts = true;
    auto put = [this](int id, const wxString& text, bool enable) {
        if (wxTextCtrl* e = Edit(id)) {
            // Text that is already right is not written again, which would disturb the cursor.
            // ChangeValue is used because SetValue would send a text event and start another edit.
            if (e->GetValue() != text)
                e->ChangeValue(text);
            if (id != IDC_VE_INPUT)
                e->Enable(enable);
        }
    };
    int x = 0, y = 0, c = -1, p = -1;
    const bool current = CurrentLevels(&x, &y, &c, &p);
    if (m_channel != 0) {
        if (editing != m_channel - 1)
            put(IDC_VE_SINGLE_EDIT, current ? wxString::Format("%d", y) : wxString(), current);
        else if (wxTextCtrl* e = Edit(IDC_VE_SINGLE_EDIT))
            e->Enable(current);
        put(IDC_VE_INPUT, current ? wxString::Format("%d", x) : wxString(), true);
    } else if (current && m_leadCurve >= 0 && m_curveWindow) {
        double lx = 0;
        // With all channels the input shown is the lead's; the other points may differ from it by
        // up to kLinkReach levels.
        m_curveWindow->GetPoint(&lx, nullptr, m_leadCurve, m_linkIndex[m_leadCurve]);
        put(IDC_VE_INPUT, wxString::Format("%d", Level(lx)), true);
        for (int i = 0; i < 3; ++i) {
            double ly = 0;
            const bool linked = m_curveWindow->GetPoint(nullptr, &ly, i, m_linkIndex[i]);
            if (i == editing) {
                if (wxTextCtrl* e = Edit(kChannelEdits[i]))
                    e->Enable(true);
                continue;
            }
            put(kChannelEdits[i], linked ? wxString::Format("%d", Level(ly)) : wxString(), true);
        }
    } else {
        // Without a current point the fields are emptied and the outputs disabled, which also
        // stops OnSpin.
        put(IDC_VE_INPUT, wxString(), true);
        for (int id : kChannelEdits)
            put(id, wxString(), false);
    }
    m_updatingReadouts = false;
}

void CViewEditPage::OnSingleEdit()
{
    if (m_updatingReadouts || m_channel == 0 || !m_curveWindow)
        return;
    const int curve = m_channel - 1;
    // Typing changes the output alone: the point's input is read and handed back unchanged.
    double x = 0;
    if (!m_curveWindow->GetPoint(&x, nullptr, curve, -1))
        return;
    // 300 becomes 255, and an empty field counts as 0.
    const long v = std::clamp(EditNumber(Edit(IDC_VE_SINGLE_EDIT), 0), 0L, 255L);
    // The typed text stays as typed while the curve follows it.
    m_typing = curve;
    // Reports are not muted here, unlike in OnAllEdit, so OnCurveNotify can load the ramp and mark
    // the page as modified.
    m_curveWindow->MoveCurrentPoint(x, v / 255.0, curve);
    m_typing = -1;
    m_curveWindow->Refresh();
}

void CViewEditPage::OnAllEdit(int curve)
{
    if (m_updatingReadouts || m_following || m_channel != 0 || !m_curveWindow || curve < 0 || curve > 2 ||
        m_linkIndex[curve] < 0)
        return;
    double x = 0;
    if (!m_curveWindow->GetPoint(&x, nullptr, curve, m_linkIndex[curve]))
        return;
    // An empty or unreadable field counts as 128, the middle level, instead of the 0 of the single
    // field.
    const long v = std::clamp(EditNumber(Edit(kChannelEdits[curve]), 128), 0L, 255L);
    // The curve typed into leads. This is set before the point is made current, so that
    // OnCurveNotify finds the lead in place and does not link again.
    m_leadCurve = curve;
    // Moved here, the point reports as the lead; its report moves the
    // others. The typed edit is left as it is.
    m_curveWindow->SetCurrentPoint(curve, m_linkIndex[curve]);
    m_typing = curve;
    // Muted so that the other curves, the readouts and the modified state are brought up to date
    // once, in this order, by the calls below.
    m_ignoreCurveNotify = true;
    m_curveWindow->MoveCurrentPoint(x, v / 255.0, curve);
    m_ignoreCurveNotify = false;
    MoveLinkedPoints();
    UpdateReadouts(curve);
    SetModified(1, true);
    m_typing = -1;
}

void CViewEditPage::OnSpin(int delta)
{
    // The arrows keep no position: each click is one step up or down.
    int id = IDC_VE_SINGLE_EDIT;
    if (m_channel == 0) {
        // With all channels the arrows step the lead's field, and the other curves follow through
        // OnAllEdit.
        if (m_leadCurve < 0 || m_leadCurve > 2)
            return;
        id = kChannelEdits[m_leadCurve];
    }
    wxTextCtrl* edit = Edit(id);
    if (!edit || !edit->IsEnabled())
        return;
    // At either end the value stays: 255 with a step up is 255 again.
    const long v = std::clamp(EditNumber(edit, 0) + delta, 0L, 255L);
    // Written as if typed.
    edit->SetValue(wxString::Format("%ld", v));
}

// ---- the video card ---------------------------------------------------------------------

bool CViewEditPage::BuildRamp(std::uint16_t* ramp768) const
{
    if (!m_curveWindow || !ramp768)
        return false;
    for (int c = 0; c < 3; ++c) {
        double xs[256], ys[256];
        // False also when a curve has fewer than two points. The ramp may then be partly filled,
        // so callers must test the result before using it.
        if (m_curveWindow->GetPointCount(c) < 2 || !m_curveWindow->SampleCurve(xs, ys, 256, c))
            return false;
        for (int i = 0; i < 256; ++i)
            ramp768[256 * c + i] = static_cast<std::uint16_t>(Level(ys[i]) * 257);
    }
    return true;
}

bool CViewEditPage::CanLoadCurves()
{
    // More than a question: it loads the present curves into the video card, and if they are
    // refused it loads the linear ramp instead, so no earlier curve stays active behind the
    // refused one.
    CProofViewDoc* vd = GetViewDoc();
    // Without curves there is nothing to load, and nothing was refused.
    if (!vd || m_baseCount[0] + m_baseCount[1] + m_baseCount[2] == 0)
        return true;
    std::uint16_t ramp[768];
    const bool accepted = BuildRamp(ramp) && vd->SetGammaRamp(ramp);
    if (!accepted)
        vd->LoadLinearGammaRamp();
    // The red text is touched only when its visibility has to change, since this runs on each
    // report of a drag.
    if (wxWindow* red = GetDlgItem(IDC_VE_CANNOT_LOAD); red && red->IsShown() != !accepted) {
        red->Show(!accepted);
        red->Refresh();
    }
    return accepted;
}

void CViewEditPage::SetModified(int state, bool check)
{
    // Done before the test for an unchanged state: during a drag the state stays 1, yet each new
    // position has to reach the card.
    const bool accepted = CanLoadCurves();
    // The message comes once; m_warningShown then stays set until the page is shown anew. The red
    // text goes on showing the state.
    if (check && !m_warningShown && !accepted) {
        m_warningShown = 1;
        AppMessageBox(m_pWnd, MB_OK | MB_ICONWARNING, IDS_EDIT_REFUSED);
    }
    if (state == m_modifiedState)
        return;
    m_modifiedState = state;
    m_needsSave = state;
    for (int id : {IDC_VE_SAVE, IDC_VE_ACTIVATE, IDC_VE_REVERT})
        if (wxWindow* w = GetDlgItem(id))
            w->Enable(state == 1);
}

// ---- saving --------------------------------------------------------------------------------

int CViewEditPage::AskSave()
{
    // Returns 1 to leave the page, 0 to stay. A page without edits asks nothing, and "yes" passes
    // on Save's result, so a failed or cancelled save also keeps the user here.
    if (!m_pWnd || !m_needsSave)
        return 1;
    CSaveWarnDlg dlg(m_pView ? m_pView->GetMainWindow() : m_pWnd);
    switch (dlg.ShowModal()) {
    case wxID_YES: return Save();
    case wxID_NO: return 1;
    default: return 0;
    }
}

int CViewEditPage::Save()
{
    CProofViewDoc* vd = GetViewDoc();
    // Returns 1 once the profile file is written, even if making it the display's profile then
    // fails, and 0 if the user cancels or the writing fails.
    if (!vd || !m_pWnd)
        return 0;
    // Curves the video card refuses can still be saved, but only after the user has agreed.
    if (!CanLoadCurves() && AppMessageBox(m_pWnd, MB_OKCANCEL | MB_ICONWARNING, IDS_SAVE_REFUSED) != IDOK)
        return 0;
    wxString folder;
    GetIcmDirectory(folder);
    // A missing profile folder brings a warning and no more; the file dialog still opens and lets
    // the user choose another.
    if (!ChangeToFolder(folder))
        AppWarningBox(m_pWnd, IDS_NO_ICM_FOLDER, std::string(folder.utf8_str()).c_str());
    const wxString filter = IcmAndAllFilesFilter();
    const std::string name(GetFileNamePart(MakeModifiedProfileName(m_saveName)).utf8_str());
    const std::string filterText(filter.utf8_str());
    CFileDialog dlg(FALSE, "icm", name.c_str(), OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY, filterText.c_str(), nullptr);
    dlg.m_ofn.initialDir = std::string(folder.utf8_str());
    if (dlg.DoModal() != IDOK)
        return 0;
    const wxString path = wxString::FromUTF8(dlg.GetPathName());

    std::uint16_t ramp[768];
    // The edited curves go into the document first, because SaveEditedProfile is given just the
    // path. A ramp that cannot be built counts as a failed save.
    COutcome saved = BuildRamp(ramp) ? vd->WriteEditCurves(ramp) : COutcome::Failed({});
    if (saved)
        saved = vd->SaveEditedProfile(path);
    if (!saved) {
        // Said, not silently kept: the user would take the edit for saved.
        AppWarningBoxWithReason(m_pWnd, saved.Reason(), IDS_SAVE_FAILED,
                                std::string(GetFileNamePart(path).utf8_str()).c_str());
        return 0;
    }
    m_saveName = path;

    // Without the Activate tick the work ends with the file. The base points stay, so Revert still
    // leads back to the curves from before.
    auto* activate = dynamic_cast<wxCheckBox*>(GetDlgItem(IDC_VE_ACTIVATE));
    if (!activate || !activate->GetValue()) {
        m_needsSave = 0;
        return 1;
    }
    if (!InstallDisplayProfile(vd, path)) {
        AppWarningBoxText(m_pWnd, "%s", FormatProductId(IDS_NOT_DEFAULT_PROFILE).utf8_str().data());
        return 1;
    }
    SetItemTextRedraw(IDC_VE_PROFILE, GetFileNamePart(path));
    if (BuildRamp(ramp)) {
        // The gamma table file is written only when the card has taken the ramp.
        if (vd->SetAndKeepGammaRamp(ramp))
            vd->WriteGammaTableFile(ramp);
        // The points now in the window become the base, so Revert returns to this saved state from
        // here on.
        for (int c = 0; c < 3 && m_curveWindow; ++c)
            m_baseCount[c] = m_curveWindow->GetCurvePoints(c, m_baseX[c], m_baseY[c], 256);
        SetModified(0, true);
    }
    return 1;
}

// ---- the window size and the link picture --------------------------------------------------------

void CViewEditPage::OnMinimize()
{
    if (!m_pView || !m_pWnd)
        return;
    if (!m_minimized) {
        // The curve area: the graph and the red text under it.
        if (!m_curveWindow)
            return;
        wxRect r = m_curveWindow->GetRect();
        // The red text is included so that a refusal can still be seen in the small window.
        if (wxWindow* red = GetDlgItem(IDC_VE_CANNOT_LOAD))
            r.Union(red->GetRect());
        r.Inflate(8);
        // The rectangle is in the page's coordinates; adding the page's position turns it into
        // those of the page's parent.
        r.Offset(m_pWnd->GetPosition());
        m_minimized = m_pView->FitFrameToRect(&r);
        SetItemTextRedraw(IDC_VE_MINIMIZE, IDS_MAXIMIZE);
    } else {
        // A null rectangle gives the frame its full size back, as in OnDestroy.
        m_pView->FitFrameToRect(nullptr);
        m_minimized = false;
        SetItemTextRedraw(IDC_VE_MINIMIZE, IDS_MINIMIZE);
    }
}

void CViewEditPage::PaintLink(wxDC& dc, const wxSize& size)
{
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    wxBitmap picture;
    if (const ResourceBlock* block = FindResourceBlock("TIFFDATA", kLinkPicture)) {
        CDibSection dib;
        if (LoadTiffResource(block->data, block->size, dib))
            picture = wxBitmap(DibSectionToImage(dib, wxRect(0, 0, dib.GetWidth(), dib.GetHeight())));
    }
    const int pw = picture.IsOk() ? picture.GetWidth() : 0;
    const int ph = picture.IsOk() ? picture.GetHeight() : 0;
    // The pictures are centred at one and three quarters of the width: 200 wide with a picture of
    // 20 puts them at 40 and 140.
    const int left = size.x / 4 - pw / 2;
    const int right = 3 * size.x / 4 - pw / 2;
    const int top = size.y - ph;
    const int mid = top + ph / 2;
    dc.SetPen(*wxBLACK_PEN);
    // The lines form a bracket open at the top, with uprights at the left edge, the middle and the
    // right edge. The level line is drawn in three pieces that leave the two pictures free.
    dc.DrawLine(0, 0, 0, mid);
    dc.DrawLine(0, mid, left, mid);
    dc.DrawLine(left + pw, mid, right, mid);
    dc.DrawLine(right + pw, mid, size.x - 1, mid);
    dc.DrawLine(size.x - 1, mid, size.x - 1, 0);
    dc.DrawLine(size.x / 2, mid, size.x / 2, 0);
    if (picture.IsOk()) {
        dc.DrawBitmap(picture, left, top);
        dc.DrawBitmap(picture, right, top);
    }
}
