/*
 * Fills three columns with the colour of one image pixel and keeps them current. UpdateColorSpaces
 * sets what depends on the document: row count, titles, lists and row labels. Values come from
 * ShowValuesAt, reached from PickAt with a given image point or from TrackCursor, which works the
 * point out from the mouse position. ShowValuesAt also drives the timer: a valid point starts it,
 * a tick leads back through TrackCursor, and a point off the image ends the cycle. Controls are
 * looked up by numeric id, so the constructor must number the template's named controls before
 * anything else runs.
 */
#include "editor/ColorInfoDlg.h"

#include "core/wx/ProfileDisplayName.h"
#include "core/wx/ResourceModule.h"
#include "editor/EditorWorkerDlgs.h"
#include "editor/ProfileChannelInfo.h"
#include "editor/TweakDoc.h"
#include "editor/TweakView.h"

#include <wx/choice.h>
#include <wx/log.h>
#include <wx/panel.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/utils.h>
#include <wx/xrc/xmlres.h>

#include <algorithm>
#include <cmath>
#include <vector>

// Named, so that a unity batch keeps these apart from other files' helpers.
namespace colorinfo {

// Packs four characters into one number, the first one highest: "RGB " gives 0x52474220. The casts
// through uint8_t keep a char above 127 from spreading its sign into the higher bytes.
constexpr std::uint32_t Sig(const char (&s)[5])
{
    return std::uint32_t(std::uint8_t(s[0])) << 24 | std::uint32_t(std::uint8_t(s[1])) << 16 |
           std::uint32_t(std::uint8_t(s[2])) << 8 | std::uint32_t(std::uint8_t(s[3]));
}

constexpr std::uint32_t kSigRgb = Sig("RGB ");
constexpr std::uint32_t kSigCmyk = Sig("CMYK");
constexpr std::uint32_t kSigLab = Sig("Lab ");

const int kComboIds[3] = {IDC_INFO_ORIGINAL_COMBO, IDC_INFO_BEFORE_COMBO, IDC_INFO_AFTER_COMBO};
const int kLabelIds[3] = {IDC_INFO_ORIGINAL_LABEL, IDC_INFO_BEFORE_LABEL, IDC_INFO_AFTER_LABEL};
const int kValueIds[3] = {IDC_INFO_ORIGINAL_VALUE, IDC_INFO_BEFORE_VALUE, IDC_INFO_AFTER_VALUE};
const char* const kColumnNames[3] = {"ORIGINAL", "BEFORE", "AFTER"};

// Items carry their kind plus 1 (0: no kind).
void AddKind(wxChoice* list, const wxString& text, std::int32_t data)
{
    list->SetClientData(list->Append(text), reinterpret_cast<void*>(std::intptr_t(data)));
}

// Compares the stored number, so callers pass kind + 1, as AddKind received it. The -1 lets
// UpdateColorSpaces see that a kept kind is no longer on offer.
int FindKind(const wxChoice* list, std::int32_t data)
{
    for (unsigned i = 0; i < list->GetCount(); ++i)
        if (reinterpret_cast<std::intptr_t>(list->GetClientData(i)) == data)
            return int(i);
    return -1;
}

bool IsLabKind(std::int32_t kind) { return kind == ColorKind::Lab16 || kind == kKindLChOfLab16; }

// The device spaces a column offers besides Lab and LCh.
bool IsOfferedDeviceSpace(std::uint32_t space)
{
    return space == Sig("5CLR") || space == Sig("6CLR") || space == Sig("7CLR") || space == Sig("8CLR") ||
           space == kSigCmyk || space == kSigRgb;
}

} // namespace colorinfo


CColorInfoDlg::CColorInfoDlg(wxWindow* frame, int which, const wxString& title, const wxString& placementName,
                             bool closeBox)
    : CTweakToolWindow(frame, which, title, placementName, closeBox),
      m_pFrame(dynamic_cast<ITweakDocumentFrame*>(frame)), m_timer(this, kColorInfoTimer)
{
    // The base's stand-in content gives way to the window's own.
    for (wxWindow* child : wxWindowList(GetChildren()))
        child->Destroy();
    {
        wxLogNull quiet;
        m_panel = wxXmlResource::Get()->LoadPanel(this, "IDD_COLOR_INFO");
    }
    // The empty panel has none of the controls, which is why lookups by id are tested for null
    // before use.
    if (!m_panel)
        m_panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxSize(240, 260));
    struct NamedId
    {
        const char* name;
        int id;
    };
    static const NamedId ids[] = {{"IDC_INFO_ORIGINAL_COMBO", IDC_INFO_ORIGINAL_COMBO},
                                  {"IDC_INFO_BEFORE_COMBO", IDC_INFO_BEFORE_COMBO},
                                  {"IDC_INFO_AFTER_COMBO", IDC_INFO_AFTER_COMBO},
                                  {"IDC_INFO_ORIGINAL_TITLE", IDC_INFO_ORIGINAL_TITLE},
                                  {"IDC_INFO_BEFORE_TITLE", IDC_INFO_BEFORE_TITLE},
                                  {"IDC_INFO_AFTER_TITLE", IDC_INFO_AFTER_TITLE},
                                  {"IDC_INFO_SEPARATOR1", IDC_INFO_SEPARATOR1},
                                  {"IDC_INFO_SEPARATOR2", IDC_INFO_SEPARATOR2}};
    for (const auto& n : ids)
        if (wxWindow* w = m_panel->FindWindow(n.name))
            w->SetId(n.id);
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 8; ++r) {
            // Names count rows from 1 and ids from 0: IDC_INFO_BEFORE_VALUE3 gets 5071 + 2 = 5073.
            if (wxWindow* w = m_panel->FindWindow(wxString::Format("IDC_INFO_%s_LABEL%d", colorinfo::kColumnNames[c], r + 1)))
                w->SetId(colorinfo::kLabelIds[c] + r);
            if (wxWindow* w = m_panel->FindWindow(wxString::Format("IDC_INFO_%s_VALUE%d", colorinfo::kColumnNames[c], r + 1)))
                w->SetId(colorinfo::kValueIds[c] + r);
        }
    SetClientSize(m_panel->GetSize());

    // What the template's titles say; a link swaps in its own two.
    if (wxWindow* w = m_panel->FindWindow(IDC_INFO_BEFORE_TITLE))
        m_strBeforeTitle = w->GetLabel();
    if (wxWindow* w = m_panel->FindWindow(IDC_INFO_AFTER_TITLE))
        m_strAfterTitle = w->GetLabel();
    // The last hit wins, so this ends as the highest row present. It must match the panel's
    // present height, since FitRowCount measures its change from that row.
    for (int n = 1; n <= 8; ++n)
        if (m_panel->FindWindow(IDC_INFO_BEFORE_VALUE - 1 + n))
            m_nRowCount = n;
    for (int c = 0; c < 3; ++c) {
        m_combos[c] = dynamic_cast<wxChoice*>(m_panel->FindWindow(colorinfo::kComboIds[c]));
        Bind(wxEVT_CHOICE, [this, c](wxCommandEvent&) { OnKindChosen(c); }, colorinfo::kComboIds[c]);
    }
    Bind(wxEVT_TIMER, &CColorInfoDlg::OnTimer, this, kColorInfoTimer);
    UpdateColorSpaces();
}

CColorInfoDlg::~CColorInfoDlg() { m_timer.Stop(); }

// Asked afresh on each use, as the frame's active document can change. Null when the parent is not
// a document frame or has no document; the callers test for it.
CTweakDoc* CColorInfoDlg::Document() const { return m_pFrame ? m_pFrame->GetActiveDocument() : nullptr; }

void CColorInfoDlg::Reload(bool reset)
{
    CTweakToolWindow::Reload(reset);
    UpdateColorSpaces();
}

void CColorInfoDlg::PickAt(int x, int y)
{
    CTweakToolWindow::PickAt(x, y);
    ShowValuesAt(x, y);
}

bool CColorInfoDlg::Show(bool show)
{
    if (!show)
        m_timer.Stop();
    return CTweakToolWindow::Show(show);
}

// Leaves the window as it is when there is no document. Otherwise the rows are fitted first, then
// titles and lists follow, and the last step reads the point under the mouse, because relabelling
// a column empties its values.
void CColorInfoDlg::UpdateColorSpaces()
{
    CTweakDoc* doc = Document();
    if (!doc)
        return;
    const std::uint32_t imageSpace = doc->GetImageColorSpace();
    const std::uint32_t profileSpace = doc->GetEditColorSpace();
    // A link's destination column shows what the link makes: its output
    // space, not the space it starts from.
    const std::uint32_t afterSpace = doc->GetDeviceColorSpace();
    const CProfileChannelInfo& info = doc->GetChannelInfo();

    // Three rows are the least because Lab and LCh need three. An RGB image with a CMYK profile
    // gives max(3, 3, 4) = 4 rows; anything above eight is cut to the eight rows that have ids.
    int rows = 3;
    for (std::uint32_t space : {imageSpace, profileSpace, afterSpace})
        if (space != kNoColorSpace)
            rows = std::max(rows, ChannelCountOfSpace(space));
    FitRowCount(std::min(rows, 8));

    const bool link = doc->IsLink() != 0;
    if (wxWindow* w = m_panel->FindWindow(IDC_INFO_BEFORE_TITLE))
        w->SetLabel(link ? LoadStringResource(IDS_INFO_SOURCE_SPACE) : m_strBeforeTitle);
    if (wxWindow* w = m_panel->FindWindow(IDC_INFO_AFTER_TITLE))
        w->SetLabel(link ? LoadStringResource(IDS_INFO_DESTINATION_SPACE) : m_strAfterTitle);

    // Refills one column's list and settles its kind, which is a reference to the column's member.
    // A kind chosen earlier survives if the new list still has it; otherwise the device kind is
    // taken, or Lab16 when the space offers none.
    auto fill = [&](int column, std::uint32_t space, bool imageColumn, std::int32_t& kind) {
        wxChoice* combo = m_combos[column];
        std::int32_t fallback = ColorKind::Lab16;
        if (combo)
            combo->Clear();
        std::int32_t device = -1;
        if (imageColumn) {
            if (space == colorinfo::kSigCmyk)
                device = ColorKind::Cmyk16;
            else if (space == colorinfo::kSigRgb)
                device = ColorKind::Rgb16;
        } else if (colorinfo::IsOfferedDeviceSpace(space)) {
            device = ColorSpaceToKind(space);
        }
        if (device >= 0) {
            if (combo)
                colorinfo::AddKind(combo, wxString::FromUTF8(info.GetKindNameForKind(device)), device + 1);
            fallback = device;
        }
        if (combo) {
            colorinfo::AddKind(combo, wxString::FromUTF8(KindName(ColorKind::Lab16)), ColorKind::Lab16 + 1);
            colorinfo::AddKind(combo, wxString::FromUTF8(KindName(kKindLChOfLab16)), kKindLChOfLab16 + 1);
            if (colorinfo::FindKind(combo, kind + 1) < 0)
                kind = fallback;
            // SetSelection sends no choice event, so OnKindChosen does not run and the labels are
            // set explicitly below.
            combo->SetSelection(colorinfo::FindKind(combo, kind + 1));
        } else {
            kind = fallback;
        }
        SetColumnLabels(kind, colorinfo::kLabelIds[column], colorinfo::kValueIds[column]);
    };
    fill(0, imageSpace, true, m_nOriginalKind);
    fill(1, profileSpace, false, m_nBeforeKind);
    fill(2, afterSpace, false, m_nAfterKind);
    TrackCursor();
}

// A negative kind has no channels, so all eight rows are hidden; CMYK keeps four. Old values are
// removed first, since they belong to the former kind.
void CColorInfoDlg::SetColumnLabels(std::int32_t kind, int firstLabel, int firstValue)
{
    ClearColumn(firstValue);
    const int n = kind < 0 ? 0 : ChannelCountOfKind(kind);
    CTweakDoc* doc = Document();
    const wxString format = LoadStringResource(IDS_INFO_ROW_LABEL);
    for (int row = 0; row < 8; ++row) {
        wxWindow* label = m_panel->FindWindow(firstLabel + row);
        wxWindow* value = m_panel->FindWindow(firstValue + row);
        const bool shown = row < n;
        if (label)
            label->Show(shown);
        if (value)
            value->Show(shown);
        if (shown && label && doc) {
            wxArrayString args;
            args.Add(wxString::FromUTF8(doc->GetChannelInfo().GetLetterForKind(row, kind)));
            label->SetLabel(FormatInsertArguments(format.empty() ? wxString("%1:") : format, args));
        }
    }
}

void CColorInfoDlg::ClearColumn(int firstValue)
{
    for (int row = 0; row < 8; ++row)
        if (wxWindow* w = m_panel->FindWindow(firstValue + row))
            w->SetLabel(wxString());
}

// Grows or shrinks the window to end after row n, counted from 1. The change d is the distance
// between the bottoms of two rows in the Before column: with rows 20 pixels apart, going from 8 to
// 4 gives -80, applied alike to panel, client area and separators.
void CColorInfoDlg::FitRowCount(int n)
{
    if (n == m_nRowCount)
        return;
    wxWindow* to = m_panel->FindWindow(IDC_INFO_BEFORE_VALUE - 1 + n);
    wxWindow* from = m_panel->FindWindow(IDC_INFO_BEFORE_VALUE - 1 + m_nRowCount);
    if (!to || !from)
        return;
    const int d = to->GetRect().GetBottom() - from->GetRect().GetBottom();
    const wxSize client = GetClientSize();
    m_panel->SetSize(m_panel->GetSize().x, m_panel->GetSize().y + d);
    SetClientSize(client.x, client.y + d);
    for (int id : {IDC_INFO_SEPARATOR1, IDC_INFO_SEPARATOR2})
        if (wxWindow* line = m_panel->FindWindow(id)) {
            const wxSize s = line->GetSize();
            line->SetSize(s.x, s.y + d);
        }
    m_nRowCount = n;
}

// Starts from (-1, -1), which stays in place when no view of the document lies under the mouse or
// the spot is beside the image; ShowValuesAt then clears the columns and stops the timer.
void CColorInfoDlg::TrackCursor()
{
    wxPoint point(-1, -1);
    CTweakDoc* doc = Document();
    const wxPoint pointer = wxGetMousePosition();
    CTweakView* view = doc ? ViewUnder(pointer, doc) : nullptr;
    if (view && view->GetCanvas()) {
        wxPoint at = view->GetCanvas()->ScreenToClient(pointer);
        if (view->ClientToImage(at))
            point = at;
    }
    ShowValuesAt(point.x, point.y);
}

CTweakView* CColorInfoDlg::ViewUnder(const wxPoint& pointer, CTweakDoc* doc) const
{
    // The general lookup asks the X server for the origin of every shown
    // window of the program, which costs milliseconds on each tick. The
    // document's views answer most ticks by their own rectangles; the
    // general lookup runs only when another top-level window lies over the
    // point and may hide the view.
    CTweakView* inside = nullptr;
    // Walks down from the frame with a stack of its own. Hidden branches and floating children are
    // left out, and the walk does not go below a view.
    std::vector<wxWindow*> pending;
    if (GetParent())
        pending.push_back(GetParent());
    while (!pending.empty() && !inside) {
        wxWindow* w = pending.back();
        pending.pop_back();
        if (auto* v = dynamic_cast<CTweakView*>(w)) {
            if (v->GetDocument() == doc && v->IsShownOnScreen() && v->GetCanvas() &&
                v->GetCanvas()->GetScreenRect().Contains(pointer))
                inside = v;
            continue;
        }
        for (wxWindow* child : w->GetChildren())
            if (!child->IsTopLevel() && child->IsShown())
                pending.push_back(child);
    }
    if (!inside)
        return nullptr;
    const wxWindow* top = wxGetTopLevelParent(inside);
    bool covered = false;
    // Stacking order is not examined: another shown top-level window around the point counts as
    // cover even if it lies behind. That costs just the slower lookup, not a wrong answer.
    for (wxWindow* w : wxTopLevelWindows)
        covered = covered || (w != top && w->IsShown() && w->GetScreenRect().Contains(pointer));
    if (!covered)
        return inside;
    CTweakView* view = nullptr;
    // Climbs from the innermost window to the nearest view and ends at a top-level window, so a
    // floating window over the image does not lead on to the frame that owns it.
    for (wxWindow* w = wxFindWindowAtPoint(pointer); w && !view; w = w->IsTopLevel() ? nullptr : w->GetParent())
        view = dynamic_cast<CTweakView*>(w);
    return view && view->GetDocument() == doc ? view : nullptr;
}

void CColorInfoDlg::ShowValuesAt(int x, int y)
{
    CTweakDoc* doc = Document();
    if (!doc || x < 0 || y < 0) {
        for (int c = 0; c < 3; ++c)
            ClearColumn(colorinfo::kValueIds[c]);
        m_timer.Stop();
        return;
    }
    // Starting a running timer restarts it, so while points keep arriving from PickAt the tick is
    // pushed back and comes 300 ms after the last one.
    m_timer.Start(300);

    const bool link = doc->IsLink() != 0;
    const std::uint32_t imageSpace = doc->GetImageColorSpace();
    const std::uint32_t linkSpace = doc->GetEditColorSpace();
    const std::int32_t kinds[3] = {m_nOriginalKind, m_nBeforeKind, m_nAfterKind};
    for (int c = 0; c < 3; ++c) {
        const std::int32_t kind = kinds[c];
        const bool lab = colorinfo::IsLabKind(kind);
        // The id tells GetImageColor which reading of the pixel to return. It depends on the
        // column, on whether the document is a link and on whether a Lab kind is shown.
        int id = 0;
        switch (c) {
        case 0:
            // For a link with Lab chosen, a Lab picture uses 0, an RGB picture with a link
            // starting from RGB uses 9, and a CMYK picture with that same link uses 11.
            if (!link)
                id = lab ? 11 : 0;
            else if (lab)
                id = imageSpace == colorinfo::kSigLab ? 0 : imageSpace == linkSpace ? 9 : 11;
            else
                id = ColorSpaceToKind(imageSpace) == kind ? 0 : 6;
            break;
        case 1:
            if (!link)
                id = lab ? 8 : 4;
            else
                id = lab ? 9 : imageSpace == linkSpace ? 0 : 6;
            break;
        default:
            id = lab ? 10 : 5;
            break;
        }
        ColorValue colour{};
        // A failed reading empties the column, so no numbers of an earlier pixel stay behind. The
        // timer goes on, and the next tick tries again.
        if (kind >= 0 && doc->GetImageColor(x, y, &colour, id))
            ShowColumnValue(kind, colour, colorinfo::kValueIds[c]);
        else
            ClearColumn(colorinfo::kValueIds[c]);
    }
}

void CColorInfoDlg::ShowColumnValue(std::int32_t kind, const ColorValue& colour, int firstValue)
{
    ColorValue copy = colour;
    if (kind == kKindLChOfLab16) {
        if (colour.kind != ColorKind::Lab16) {
            ClearColumn(firstValue);
            return;
        }
        // The numbers stay those of Lab16; the changed kind alone makes the channel functions
        // treat them as LCh.
        copy.kind = kKindLChOfLab16;
    } else if (colour.kind != kind) {
        ClearColumn(firstValue);
        return;
    }
    const int n = ChannelCountOfKind(copy.kind);
    const bool percent = kind == ColorKind::Cmyk16 || n > 4;
    for (int i = 0; i < n && i < 8; ++i) {
        // Adding 0.5 before the cut to int rounds to the nearest percent: 49.6 becomes 50, 49.4
        // becomes 49.
        const wxString text = percent ? wxString::Format("%d%%", int(GetChannelPercent(i, &copy) + 0.5))
                                      : wxString::Format("%d", GetChannelLevel(i, &copy));
        if (wxWindow* w = m_panel->FindWindow(firstValue + i))
            w->SetLabel(text);
    }
}

void CColorInfoDlg::OnKindChosen(int column)
{
    wxChoice* combo = m_combos[column];
    // Undoes the + 1 of AddKind. Without a list or a selection the kind becomes -1, which hides
    // the column's rows and keeps ShowValuesAt from reading it.
    const std::int32_t kind = combo && combo->GetSelection() >= 0 ? std::int32_t(reinterpret_cast<std::intptr_t>(combo->GetClientData(unsigned(combo->GetSelection())))) - 1 : -1;
    std::int32_t* kinds[3] = {&m_nOriginalKind, &m_nBeforeKind, &m_nAfterKind};
    *kinds[column] = kind;
    SetColumnLabels(kind, colorinfo::kLabelIds[column], colorinfo::kValueIds[column]);
    TrackCursor();
}

void CColorInfoDlg::OnTimer(wxTimerEvent&) { TrackCursor(); }
