/*
 * Lets the user edit a document's channel curves on property pages and writes them back on Apply.
 * Curves go from the document into a curve window (ReloadCurves), are changed there or through the
 * level boxes, and return by ApplyCurves, which completes their end points first. The base class
 * holds this traffic; the concrete pages settle, through SetupChannels, GetDocCurve and
 * SetDocCurve, which channels and curves are meant. The two-window pages keep a second view with
 * the axes swapped. m_syncing and m_updatingLevels mark changes made by the program, so that they
 * are not taken for the user's.
 */
#include "editor/CurvePages.h"

#include "controls/ColorSwatchButton.h"
#include "controls/CurveWindow.h"
#include "controls/PanelTemplate.h"
#include "core/wx/Messages.h"
#include "core/wx/ResourceModule.h"
#include "core/wx/WindowHelpers.h"
#include "editor/EditorWorkerDlgs.h"
#include "editor/ProfileChannelInfo.h"
#include "editor/TweakDoc.h"
#include "editor/TweakFrame.h"
#include "editor/TweakWaitCursor.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dcclient.h>
#include <wx/log.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>
#include <wx/weakref.h>
#include <wx/xrc/xmlres.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

// Curves are handed to the document as &points[0].x and come back by casting its double array, so
// padding between the two members or after them would shift the values.
static_assert(sizeof(CurvePointD) == 2 * sizeof(double), "curve points travel as pairs of doubles");

namespace {

constexpr std::int32_t kKindLab = 6;
constexpr std::uint32_t kSpaceLab = 0x4C616220; // 'Lab '

// Gives the template's named controls the numeric ids used from here on. The check boxes are
// counted from 1 by name and from 0 by id, so a box's id less IDC_CURVE_CHECK_FIRST is its
// channel.
const PanelControlId kCurveIds[] = {
    {"IDC_CURVE_IN_LEVEL", IDC_CURVE_IN_LEVEL},
    {"IDC_CURVE_IN_LEVEL2", IDC_CURVE_IN_LEVEL2},
    {"IDC_CURVE_OUT_LEVEL", IDC_CURVE_OUT_LEVEL},
    {"IDC_CURVE_OUT_LEVEL2", IDC_CURVE_OUT_LEVEL2},
    {"IDC_CURVE_IN_LABEL", IDC_CURVE_IN_LABEL},
    {"IDC_CURVE_IN_LABEL2", IDC_CURVE_IN_LABEL2},
    {"IDC_CURVE_OUT_LABEL", IDC_CURVE_OUT_LABEL},
    {"IDC_CURVE_OUT_LABEL2", IDC_CURVE_OUT_LABEL2},
    {"IDC_CURVE_BOX_AREA", IDC_CURVE_BOX_AREA},
    {"IDC_CURVE_RESET", IDC_CURVE_RESET},
    {"IDC_CURVE_WINDOW", IDC_CURVE_WINDOW},
    {"IDC_CURVE_WINDOW2", IDC_CURVE_WINDOW2},
    {"IDC_CURVE_APPLY", IDC_CURVE_APPLY},
    {"IDC_CURVE_CHECK1", IDC_CURVE_CHECK_FIRST + 0},
    {"IDC_CURVE_CHECK2", IDC_CURVE_CHECK_FIRST + 1},
    {"IDC_CURVE_CHECK3", IDC_CURVE_CHECK_FIRST + 2},
    {"IDC_CURVE_CHECK4", IDC_CURVE_CHECK_FIRST + 3},
    {"IDC_CURVE_CHECK5", IDC_CURVE_CHECK_FIRST + 4},
    {"IDC_CURVE_CHECK6", IDC_CURVE_CHECK_FIRST + 5},
    {"IDC_CURVE_CHECK7", IDC_CURVE_CHECK_FIRST + 6},
    {"IDC_CURVE_CHECK8", IDC_CURVE_CHECK_FIRST + 7},
    {"IDC_CURVE_TABLE_GROUP", IDC_CURVE_TABLE_GROUP},
    {"IDC_CURVE_TABLE_GROUP2", IDC_CURVE_TABLE_GROUP2},
};

bool IsCheckBoxId(int id) { return id >= IDC_CURVE_CHECK_FIRST && id < IDC_CURVE_CHECK_FIRST + 8; }

// Reads at most max points of curve i; an empty vector when it has none.
std::vector<CurvePointD> CurvePointsOf(const CCurveWindow* window, int i, int max)
{
    std::vector<double> xs(static_cast<size_t>(max)), ys(static_cast<size_t>(max));
    const int n = window ? window->GetCurvePoints(i, xs.data(), ys.data(), max) : 0;
    std::vector<CurvePointD> points(static_cast<size_t>(std::max(n, 0)));
    for (int k = 0; k < n; ++k)
        points[k] = {xs[k], ys[k]};
    return points;
}

// A level as typed: its number, or NaN for a text that is not one.
double LevelOf(const wxTextCtrl* edit) { return std::atof(edit->GetValue().utf8_string().c_str()); }

// A level kept inside 0..100 (NaN counts as not above 0).
double ClampLevel(double v) { return v >= 0 && v <= 100 ? v : (v > 0 ? 100.0 : 0.0); }

// Samples the document's curve through points (given in units of range,
// transposed when asked); 1 when samples were filled.
int SampleThroughDocument(CTweakDoc* doc, const CurvePoint* points, int count, int range, CurvePoint* samples,
                          int sampleCount, bool transposed)
{
    // The limit of 101 is the size of the buffer below, and at least two samples are needed
    // because the step divides by sampleCount - 1.
    if (!doc || count > 101 || count < 0 || range <= 0 || sampleCount < 2 || !samples)
        return 0;
    CurvePointD in[101];
    for (int k = 0; k < count; ++k) {
        const double x = double(points[k].x) / range;
        const double y = double(points[k].y) / range;
        in[k] = transposed ? CurvePointD{y, x} : CurvePointD{x, y};
    }
    // No points at all become (0, 0) and (1, 1), so an empty curve is sampled between these two
    // ends.
    const int n = EnsureEndpoints(count, in, 101);
    int got = sampleCount;
    double* values = nullptr;
    if (!doc->GetCurveSamples(&in[0].x, n, &got, &values) || !values)
        return 0;
    if (got != sampleCount) {
        doc->FreeEngineMemory(values);
        return 0;
    }
    for (int j = 0; j < sampleCount; ++j) {
        // Samples are evenly spaced: with five samples and a range of 100, j = 1 gives x = 0.25
        // and sx = 25. Fractions are cut off, not rounded.
        const double x = double(j) / (sampleCount - 1);
        const double y = values[j];
        const int sx = static_cast<int>(range * x);
        const int sy = static_cast<int>(range * y);
        samples[j] = transposed ? CurvePoint{sy, sx} : CurvePoint{sx, sy};
    }
    doc->FreeEngineMemory(values);
    return 1;
}

} // namespace

// Makes a curve span 0 to 1 and returns the new count. The points must be in rising x, since just
// the first and last are looked at, and the array needs room for two more; at full capacity a
// missing end is left out. One point (0.5, 0.3) becomes (0, 0.3), (0.5, 0.3), (1, 1).
int EnsureEndpoints(int count, CurvePointD* points, int capacity)
{
    if (count < 0 || !points)
        count = 0;
    if ((count < 1 || points[0].x > 0.0001) && count < capacity) {
        const double y = count > 0 ? points[0].y : 0.0;
        std::copy_backward(points, points + count, points + count + 1);
        points[0] = {0.0, y};
        ++count;
    }
    if (count > 0 && points[count - 1].x < 0.9999 && count < capacity) {
        // The count includes a start point just added. Up to two points the curve is led to full
        // output; from three on it continues level: (0.2, 0.1), (0.8, 0.7) gains (0, 0.1) and ends
        // with (1, 0.7).
        const double y = count < 3 ? 1.0 : points[count - 1].y;
        points[count] = {1.0, y};
        ++count;
    }
    return count;
}

// ---- the page --------------------------------------------------------------------------------

CCalibratePropertyPage::CCalibratePropertyPage(const char* templateName, const wxString& caption)
    : m_templateName(templateName), m_caption(caption)
{
}

CCalibratePropertyPage::~CCalibratePropertyPage() = default;

CTweakDoc* CCalibratePropertyPage::Doc() const { return GetActiveTweakDoc(); }

// Builds the page from its template; false means that the template or a required control is
// absent. The curve window classes are registered first because loading the template creates such
// windows, and the ids are applied before the first FindWindow by number.
bool CCalibratePropertyPage::Create(wxWindow* parent)
{
    CCurveWindowEx::RegisterWindowClass();
    CCurveWindowDouble::RegisterWindowClass();
    {
        wxLogNull quiet;
        if (!wxXmlResource::Get()->LoadPanel(this, parent, m_templateName))
            return false;
    }
    ApplyPanelIds(this, kCurveIds, std::size(kCurveIds));
    m_btnReset = dynamic_cast<wxButton*>(FindWindow(IDC_CURVE_RESET));
    m_btnApply = dynamic_cast<wxButton*>(FindWindow(IDC_CURVE_APPLY));
    m_editInLevel = dynamic_cast<wxTextCtrl*>(FindWindow(IDC_CURVE_IN_LEVEL));
    m_editOutLevel = dynamic_cast<wxTextCtrl*>(FindWindow(IDC_CURVE_OUT_LEVEL));
    if (!m_btnReset || !m_btnApply || !m_editInLevel || !m_editOutLevel ||
        !dynamic_cast<CCurveWindowEx*>(FindWindow(IDC_CURVE_WINDOW)))
        return false;

    for (int id : {IDC_CURVE_IN_LEVEL, IDC_CURVE_IN_LEVEL2, IDC_CURVE_OUT_LEVEL, IDC_CURVE_OUT_LEVEL2})
        if (wxWindow* edit = FindWindow(id)) {
            edit->Bind(wxEVT_TEXT, &CCalibratePropertyPage::OnLevelText, this);
            edit->Bind(wxEVT_KILL_FOCUS, &CCalibratePropertyPage::OnLevelKillFocus, this);
        }
    Bind(EVT_CURVE_NOTIFY, &CCalibratePropertyPage::OnCurveNotify, this);
    Bind(wxEVT_CHECKBOX, &CCalibratePropertyPage::OnCheckBox, this, IDC_CURVE_CHECK_FIRST,
         IDC_CURVE_CHECK_FIRST + kChannels - 1);
    Bind(wxEVT_BUTTON, &CCalibratePropertyPage::OnApply, this, IDC_CURVE_APPLY);
    Bind(wxEVT_BUTTON, &CCalibratePropertyPage::OnResetButton, this, IDC_CURVE_RESET);
    // Set before OnInitDialog, because ReloadCurves and the SetupChannels overrides return at once
    // while it is false. OnInitDialog is virtual and reaches the derived page from here, which it
    // would not from the constructor.
    m_initialised = true;
    OnInitDialog();
    return true;
}

void CCalibratePropertyPage::PrepareCurveWindow(CCurveWindow* window, wxTextCtrl* in, wxTextCtrl* out,
                                                unsigned message, CurveSampler sampler)
{
    window->SetCurveCount(kChannels);
    window->SetCompanionWindows(in, out);
    // The message is how OnCurveNotify tells the two windows apart, as both report to the same
    // handler.
    window->m_nNotifyMessage = message;
    if (auto* ex = dynamic_cast<CCurveWindowEx*>(window))
        ex->SetCurveCallback(sampler, this);
    window->SetEditable(true);
    window->ModifyCurveFlags(kCurveWndDefault, std::uint32_t(kCurveWndKeepSelection) | kCurveFirstEditable | kCurveLastEditable);
    window->m_crGrid = 0xB4B4B4;
    window->SetBackgroundColor(0xE6E6E6);
}

void CCalibratePropertyPage::OnInitDialog()
{
    // Swatch and spacing follow the height of the first check box. A height of 24 gives a swatch
    // 16 wide and 12 high, a gap of 3 and a padding of 12.
    if (wxWindow* box = FindWindow(IDC_CURVE_CHECK_FIRST)) {
        const int h = box->GetSize().y;
        m_rowHeight = h;
        m_swatchHeight = static_cast<int>(h * 0.5);
        m_swatchWidth = static_cast<int>(h * 0.7);
        m_swatchGap = std::max(static_cast<int>(h * 0.15), 1);
        m_cellPadding = std::max(h / 2, 3);
    }
    m_curveWnd = dynamic_cast<CCurveWindow*>(FindWindow(IDC_CURVE_WINDOW));
    PrepareCurveWindow(m_curveWnd, m_editInLevel, m_editOutLevel, kCurveNotifyLeft, &SampleCallback);
    // Named with its class so that the derived override does not run yet: the two-window page
    // finds its second window after this method returns.
    CCalibratePropertyPage::ReloadCurves();
    m_modified = false;
    EnableApply(false);
}

wxCheckBox* CCalibratePropertyPage::GetChannelBox(int i) const
{
    return i >= 0 && i < kChannels ? dynamic_cast<wxCheckBox*>(FindWindow(IDC_CURVE_CHECK_FIRST + i)) : nullptr;
}

bool CCalibratePropertyPage::IsChannelUsed(int channel) const
{
    return channel >= 0 && channel < kChannels && m_channelUsed[channel];
}

void CCalibratePropertyPage::EnableApply(bool enable)
{
    if (m_btnApply)
        m_btnApply->Enable(enable);
}

// The base has no curves of its own. False makes ReloadCurves pass over the channel, until a
// concrete page overrides the pair.
bool CCalibratePropertyPage::GetDocCurve(int, int*, CurvePointD**) { return false; }
bool CCalibratePropertyPage::SetDocCurve(int, int, const CurvePointD*) { return false; }

// Curves read by GetDocCurve are the document's memory and go back through it, not through delete
// or free.
void CCalibratePropertyPage::FreeDocCurve(CurvePointD* points)
{
    if (CTweakDoc* doc = Doc())
        doc->FreeEngineMemory(points);
}

// ---- channels and their boxes ----------------------------------------------------------------

void CCalibratePropertyPage::ShowChannels(std::int32_t kind)
{
    if (!m_curveWnd)
        return;
    const CProfileChannelInfo& info = GetEditorProfileInfo();
    // Lab gets two curves, not three as its channel count would give; other kinds get one per
    // channel, up to kChannels.
    const int count = kind == kKindLab ? 2 : std::clamp(ChannelCountOfKind(kind), 0, kChannels);
    for (int i = 0; i < count; ++i) {
        if (wxCheckBox* box = GetChannelBox(i)) {
            const std::string text = kind == kKindLab ? info.GetNameForKind(i, kind) : info.GetLetterForKind(i, kind);
            box->SetLabel(wxString::FromUTF8(text));
        }
        m_curveWnd->SetCurveColor(i, info.GetColorForKind(i, kind));
    }
    // Layout measures the captions and creates the swatches, so labels must be set before it and
    // swatch colours after it.
    LayoutChannelBoxes(count, true);
    for (int i = 0; i < count; ++i)
        if (m_swatch[i])
            m_swatch[i]->SetColor(info.GetColorForKind(i, kind));
    Refresh();
}

// Makes room for more or fewer rows of check boxes. Going from 1 row to 2 at a row height of 24
// moves the other controls down by 24 and makes the page 24 taller; m_onResized then lets the
// owner adapt. The boxes stay put, because LayoutChannelBoxes places them itself.
void CCalibratePropertyPage::SetRowCount(int rows)
{
    const int delta = (rows - m_rowCount) * m_rowHeight;
    m_rowCount = rows;
    if (delta == 0)
        return;
    for (wxWindow* child : GetChildren())
        if (!IsCheckBoxId(child->GetId()))
            MoveWindowBy(child, 0, delta);
    const wxSize size = GetSize();
    SetSize(size.x, size.y + delta);
    SetMinSize(GetSize());
    if (m_onResized)
        m_onResized();
}

// Places count check boxes with their swatches in cells of equal width, set by the widest caption,
// and records which channels are in use. With check set, the used curves are also shown and ticked
// and the others hidden and unticked; without it the user's ticks stay.
void CCalibratePropertyPage::LayoutChannelBoxes(int count, bool check)
{
    wxWindow* area = FindWindow(IDC_CURVE_BOX_AREA);
    if (!area)
        return;
    count = std::clamp(count, 0, kChannels);
    int widths[kChannels] = {};
    int w = 0;
    int k = 0;
    for (int i = 0; i < count; ++i) {
        wxCheckBox* box = GetChannelBox(i);
        if (!box)
            continue;
        wxClientDC dc(box);
        dc.SetFont(box->GetFont());
        wxCoord cx = 0, cy = 0;
        dc.GetTextExtent(" " + box->GetLabel(), &cx, &cy);
        // GTK draws a larger box than the caption's height: never narrower
        // than the box needs.
        widths[i] = std::max(cx + (cy * 12) / 10, box->GetBestSize().x);
        w = std::max(w, widths[i]);
        ++k;
    }
    const int c = std::max(w + m_cellPadding + m_swatchGap + m_swatchWidth, 1);
    const int g = std::max(area->GetSize().x, 1);
    const int rows = std::max((k * c + g - 1) / g, 1);
    if (rows != m_rowCount)
        SetRowCount(rows);
    // A single row is centred: three cells of 70 in an area of 300 leave 90, so it starts 45 in.
    // Several rows start at the left edge.
    const int left = rows == 1 ? std::max(g - k * c, 0) / 2 : 0;
    const int perRow = std::max(g / c, 1);
    wxCheckBox* first = GetChannelBox(0);
    int top = first ? first->GetPosition().y : 0;
    const int x0 = area->GetPosition().x + left;
    int x = x0;
    int inRow = 0;
    for (int d = 0; d < count; ++d) {
        if (inRow == perRow) {
            inRow = 0;
            x = x0;
            top += m_rowHeight;
        }
        ++inRow;
        wxCheckBox* box = GetChannelBox(d);
        if (!box) {
            if (m_swatch[d]) {
                m_swatch[d]->Destroy();
                m_swatch[d] = nullptr;
            }
            x += c;
            continue;
        }
        const int boxHeight = box->GetSize().y;
        // Boxes are hidden while they move and shown together at the end, so no half-finished
        // arrangement is seen.
        box->Hide();
        box->SetSize(x, top, widths[d], boxHeight);
        const wxRect swatch(x + widths[d] + m_swatchGap, top + (boxHeight - m_swatchHeight) / 2, m_swatchWidth,
                            m_swatchHeight);
        if (m_swatch[d]) {
            m_swatch[d]->SetSize(swatch);
        } else {
            auto* dot = new CColorSwatchButton(this, IDC_CURVE_SWATCH, swatch.GetPosition(), swatch.GetSize());
            dot->m_bRound = TRUE;
            dot->Disable();
            m_swatch[d] = dot;
        }
        m_swatch[d]->Refresh();
        x += c;
        m_channelUsed[d] = true;
        if (check) {
            m_curveWnd->ShowCurve(d, true);
            box->SetValue(true);
        }
    }
    for (int d = count; d < kChannels; ++d) {
        // Channels past count may be left from a kind with more channels; their swatches are
        // removed and their boxes hidden, and IsChannelUsed turns false so that loading and
        // applying pass them over.
        if (m_swatch[d]) {
            m_swatch[d]->Destroy();
            m_swatch[d] = nullptr;
        }
        wxCheckBox* box = GetChannelBox(d);
        if (box)
            box->Hide();
        m_channelUsed[d] = false;
        if (check) {
            if (m_curveWnd)
                m_curveWnd->ShowCurve(d, false);
            if (box)
                box->SetValue(false);
        }
    }
    for (int d = 0; d < count; ++d)
        if (wxCheckBox* box = GetChannelBox(d))
            box->Show();
    Update();
}

// ---- reloading and applying ------------------------------------------------------------------

void CCalibratePropertyPage::ReloadCurves()
{
    if (!m_initialised || !m_curveWnd || !Doc())
        return;
    int lastVisible = -1;
    // Filling the window can raise curve notifications; with this flag OnCurveNotify ignores them,
    // so loading does not count as an edit.
    m_syncing = true;
    for (int i = 0; i < kChannels; ++i) {
        int n = 0;
        CurvePointD* points = nullptr;
        if (!IsChannelUsed(i) || !GetDocCurve(i, &n, &points))
            continue;
        if (m_curveWnd->IsCurveVisible(i))
            lastVisible = i;
        n = std::clamp(n, 0, kMaxDocPoints);
        std::vector<double> xs(static_cast<size_t>(n)), ys(static_cast<size_t>(n));
        for (int k = 0; k < n; ++k) {
            xs[k] = points[k].x;
            ys[k] = points[k].y;
        }
        FreeDocCurve(points);
        m_curveWnd->SelectCurve(i, false);
        m_curveWnd->SetCurvePoints(i, xs.data(), ys.data(), n, false);
    }
    if (lastVisible >= 0)
        m_curveWnd->SelectCurve(lastVisible, true);
    m_syncing = false;
    UpdateLevelEdits();
    m_modified = false;
    EnableApply(false);
    SetTableGroupCaption();
}

void CCalibratePropertyPage::SetTableGroupCaption()
{
    CTweakDoc* doc = Doc();
    auto* group = dynamic_cast<wxStaticBox*>(FindWindow(IDC_CURVE_TABLE_GROUP));
    if (!doc || !group)
        return;
    wxString caption;
    if (!doc->IsLink()) {
        // Edit type 0 names table 0 and type 2 names table 1, both for the current rendering
        // intent. Links and other types get an empty caption.
        const int mode = doc->GetEditType();
        if (mode == 0)
            caption = doc->GetTableName(0, doc->GetRenderingIntent());
        else if (mode == 2)
            caption = doc->GetTableName(1, doc->GetRenderingIntent());
    }
    group->SetLabel(caption);
}

// Writes the used channels' curves to the document; the profile and preview are not rebuilt unless
// updateView is set. The virtual SetDocCurve decides whether input or output curves are meant.
void CCalibratePropertyPage::ApplyCurves(bool updateView)
{
    CTweakDoc* doc = Doc();
    if (!doc)
        return;
    {
        CTweakWaitCursor wait;
        for (int i = 0; i < kChannels; ++i) {
            if (!IsChannelUsed(i))
                continue;
            std::vector<CurvePointD> points = CurvePointsOf(m_curveWnd, i, kMaxDocPoints);
            if (points.empty())
                continue;
            const int read = static_cast<int>(points.size());
            // The vector grows to kMaxDocPoints to give EnsureEndpoints room for added ends; read
            // keeps the true number of points, since size() no longer tells it.
            points.resize(kMaxDocPoints);
            const int n = EnsureEndpoints(read, points.data(), kMaxDocPoints);
            SetDocCurve(i, n, points.data());
        }
        if (updateView) {
            // The rebuild comes first so that the preview shows the new curves.
            doc->BuildEditedProfile();
            doc->UpdatePreview();
        }
    }
    m_modified = false;
    m_inLevelChanged = false;
    m_outLevelChanged = false;
    EnableApply(false);
}

// ---- level edits -------------------------------------------------------------------------------

void CCalibratePropertyPage::FillLevelPair(CCurveWindow* window, wxTextCtrl* in, wxTextCtrl* out)
{
    if (!in || !out)
        return;
    double x = 0, y = 0;
    if (window && window->GetCurrentPoint(&x, &y, nullptr, nullptr)) {
        // Levels are percentages with two decimals: 0.256 shows as 25.60. ChangeValue, unlike
        // SetValue, sends no text event.
        in->ChangeValue(wxString::Format("%.2f", std::clamp(x, 0.0, 1.0) * 100));
        out->ChangeValue(wxString::Format("%.2f", std::clamp(y, 0.0, 1.0) * 100));
    } else {
        // Without a current point both boxes are blank, and OnLevelKillFocus moves nothing for
        // blank boxes.
        in->ChangeValue(wxString());
        out->ChangeValue(wxString());
    }
}

void CCalibratePropertyPage::UpdateLevelEdits()
{
    m_updatingLevels = true;
    FillLevelPair(m_curveWnd, m_editInLevel, m_editOutLevel);
    m_updatingLevels = false;
    m_inLevelChanged = false;
    m_outLevelChanged = false;
}

CCurveWindow* CCalibratePropertyPage::WindowOfEdit(int id) const
{
    return id == IDC_CURVE_IN_LEVEL || id == IDC_CURVE_OUT_LEVEL ? m_curveWnd : nullptr;
}

// Watches typing and checks the range at once, but moves no point; that waits for
// OnLevelKillFocus. An emptied box reads as 0 and so passes without a message.
void CCalibratePropertyPage::OnLevelText(wxCommandEvent& event)
{
    if (m_updatingLevels)
        return;
    auto* edit = dynamic_cast<wxTextCtrl*>(event.GetEventObject());
    if (!edit)
        return;
    const int id = edit->GetId();
    if (id == IDC_CURVE_IN_LEVEL || id == IDC_CURVE_IN_LEVEL2)
        m_inLevelChanged = true;
    else
        m_outLevelChanged = true;
    const double v = LevelOf(edit);
    if (v >= 0 && v <= 100)
        return;
    // The message box runs its own event loop, in which the edit may be destroyed; the weak
    // reference turns null then.
    wxWeakRef<wxTextCtrl> alive(edit);
    ShowMessageIdType(MB_OK, IDS_CURVE_LEVEL_RANGE);
    if (!alive)
        return;
    m_updatingLevels = true;
    // The text is replaced by the nearest limit: 150 becomes 100.00 and -5 becomes 0.00.
    edit->ChangeValue(wxString::Format("%.2f", ClampLevel(v)));
    edit->SetInsertionPointEnd();
    m_updatingLevels = false;
}

// Moves the curve's current point to the typed levels once the user leaves a box. Skip lets the
// control do its own focus handling. A box left without typing changes nothing, which keeps the
// two-decimal text from rounding the point.
void CCalibratePropertyPage::OnLevelKillFocus(wxFocusEvent& event)
{
    event.Skip();
    auto* edit = dynamic_cast<wxTextCtrl*>(event.GetEventObject());
    if (!edit)
        return;
    const int id = edit->GetId();
    const bool input = id == IDC_CURVE_IN_LEVEL || id == IDC_CURVE_IN_LEVEL2;
    bool& changed = input ? m_inLevelChanged : m_outLevelChanged;
    if (!changed)
        return;
    changed = false;
    CCurveWindow* window = WindowOfEdit(id);
    const bool left = id == IDC_CURVE_IN_LEVEL || id == IDC_CURVE_OUT_LEVEL;
    auto* in = dynamic_cast<wxTextCtrl*>(FindWindow(left ? IDC_CURVE_IN_LEVEL : IDC_CURVE_IN_LEVEL2));
    auto* out = dynamic_cast<wxTextCtrl*>(FindWindow(left ? IDC_CURVE_OUT_LEVEL : IDC_CURVE_OUT_LEVEL2));
    if (!window || !in || !out || in->GetValue().empty() || out->GetValue().empty())
        return;
    // A text that got past the range check (pasted while the box was up)
    // still never puts a point outside the square.
    const double x = ClampLevel(LevelOf(in)) / 100;
    const double y = ClampLevel(LevelOf(out)) / 100;
    if (window->MoveCurrentPoint(x, y, -1))
        window->Refresh();
}

// ---- curve notifications, boxes, buttons ---------------------------------------------------------

void CCalibratePropertyPage::OnCurveNotify(CCurveNotifyEvent& event)
{
    if (m_syncing)
        return;
    const int code = event.GetCode();
    if (event.m_nMessage == kCurveNotifyRight)
        OnRightCurveNotify(code);
    else
        OnLeftCurveNotify(code);
}

void CCalibratePropertyPage::OnLeftCurveNotify(int code)
{
    if (!m_modified && (code == CURVE_NOTIFY_CHANGED || code == CURVE_NOTIFY_DONE)) {
        m_modified = true;
        EnableApply(true);
    }
    UpdateLevelEdits();
}

void CCalibratePropertyPage::OnCheckBox(wxCommandEvent& event)
{
    const int i = event.GetId() - IDC_CURVE_CHECK_FIRST;
    if (!m_curveWnd || i < 0 || i >= kChannels)
        return;
    const bool checked = event.IsChecked();
    // Asked before ShowCurve, since hiding a curve may take its selection away.
    const bool wasSelected = m_curveWnd->IsCurveSelected(i);
    m_curveWnd->ShowCurve(i, checked);
    if (!checked && wasSelected) {
        // The selection passes to the highest-numbered curve still visible; if none is left, no
        // other curve is selected.
        for (int j = kChannels - 1; j >= 0; --j)
            if (IsChannelUsed(j) && m_curveWnd->IsCurveVisible(j)) {
                m_curveWnd->SelectCurve(j, true);
                break;
            }
        m_curveWnd->Refresh();
    }
    AfterCheckBox(i, checked);
}

// Resets the curves in the window alone; the document keeps its own until ApplyCurves runs.
void CCalibratePropertyPage::OnReset()
{
    if (!m_curveWnd)
        return;
    m_curveWnd->ResetCurves();
    m_modified = true;
    EnableApply(true);
}

void CCalibratePropertyPage::OnResetButton(wxCommandEvent&) { OnReset(); }

void CCalibratePropertyPage::OnApply(wxCommandEvent&)
{
    CTweakDoc* doc = Doc();
    // If the check fails nothing is written, and the page stays modified so that Apply can be
    // pressed again.
    if (doc && doc->CheckPrinterProfile())
        ApplyCurves(true);
}

// ---- sampling --------------------------------------------------------------------------------

int CCalibratePropertyPage::SampleCallback(const CurvePoint* points, int count, int range, CurvePoint* samples,
                                           int sampleCount, void* userData)
{
    auto* page = static_cast<CCalibratePropertyPage*>(userData);
    return SampleThroughDocument(page ? page->Doc() : nullptr, points, count, range, samples, sampleCount, false);
}

int CCalibratePropertyPage::SampleCallbackTransposed(const CurvePoint* points, int count, int range,
                                                     CurvePoint* samples, int sampleCount, void* userData)
{
    auto* page = static_cast<CCalibratePropertyPage*>(userData);
    return SampleThroughDocument(page ? page->Doc() : nullptr, points, count, range, samples, sampleCount, true);
}

// ---- the two-window page -----------------------------------------------------------------------

void CCalibrateSidePropertyPage::OnInitDialog()
{
    CCalibratePropertyPage::OnInitDialog();
    m_editInLevel2 = dynamic_cast<wxTextCtrl*>(FindWindow(IDC_CURVE_IN_LEVEL2));
    m_editOutLevel2 = dynamic_cast<wxTextCtrl*>(FindWindow(IDC_CURVE_OUT_LEVEL2));
    m_curveWnd2 = dynamic_cast<CCurveWindowDouble*>(FindWindow(IDC_CURVE_WINDOW2));
    if (m_curveWnd2)
        PrepareCurveWindow(m_curveWnd2, m_editInLevel2, m_editOutLevel2, kCurveNotifyRight,
                           &SampleCallbackTransposed);
    // SetupChannels marks the channels in use and ReloadCurves skips those not marked, so the
    // order matters. Both come after the second window is ready, as they fill it too.
    SetupChannels();
    ReloadCurves();
}

// Mirrors the used curves from one window into the other by swapping the axes: (0.2, 0.6) arrives
// as (0.6, 0.2). It serves both directions.
void CCalibrateSidePropertyPage::CopyTransposed(CCurveWindow* from, CCurveWindow* to, bool deselect)
{
    if (!from || !to)
        return;
    // The old flag is put back at the end, so a caller that had set it stays covered.
    const bool syncing = m_syncing;
    m_syncing = true;
    for (int i = 0; i < kChannels; ++i) {
        if (!IsChannelUsed(i))
            continue;
        std::vector<CurvePointD> points = CurvePointsOf(from, i, kMaxDocPoints);
        if (points.empty())
            continue;
        std::vector<double> xs(points.size()), ys(points.size());
        for (size_t k = 0; k < points.size(); ++k) {
            xs[k] = points[k].y;
            ys[k] = points[k].x;
        }
        if (deselect)
            to->SelectCurve(i, false);
        to->SetCurvePoints(i, xs.data(), ys.data(), static_cast<int>(points.size()), !deselect);
    }
    m_syncing = syncing;
}

// The base loads the left window from the document; the right one is filled from the left, not
// read again, so the two agree. The level boxes are then refilled, because the base did so before
// the right window had its new curves.
void CCalibrateSidePropertyPage::ReloadCurves()
{
    CCalibratePropertyPage::ReloadCurves();
    CTweakDoc* doc = Doc();
    if (!m_initialised || !m_curveWnd || !m_curveWnd2 || !doc)
        return;
    int lastVisible = -1;
    for (int i = 0; i < kChannels; ++i)
        if (IsChannelUsed(i) && m_curveWnd2->IsCurveVisible(i))
            lastVisible = i;
    CopyTransposed(m_curveWnd, m_curveWnd2, true);
    if (lastVisible >= 0) {
        m_syncing = true;
        m_curveWnd2->SelectCurve(lastVisible, true);
        m_syncing = false;
    }
    UpdateLevelEdits();
    // Replaces the caption set by the base: this group shows table 1 and the second group table 0.
    if (auto* group = dynamic_cast<wxStaticBox*>(FindWindow(IDC_CURVE_TABLE_GROUP)))
        group->SetLabel(doc->GetTableName(1, doc->GetRenderingIntent()));
    if (auto* group = dynamic_cast<wxStaticBox*>(FindWindow(IDC_CURVE_TABLE_GROUP2)))
        group->SetLabel(doc->GetTableName(0, doc->GetRenderingIntent()));
}

void CCalibrateSidePropertyPage::UpdateLevelEdits()
{
    m_updatingLevels = true;
    FillLevelPair(m_curveWnd, m_editInLevel, m_editOutLevel);
    FillLevelPair(m_curveWnd2, m_editInLevel2, m_editOutLevel2);
    m_updatingLevels = false;
    m_inLevelChanged = false;
    m_outLevelChanged = false;
}

CCurveWindow* CCalibrateSidePropertyPage::WindowOfEdit(int id) const
{
    if (id == IDC_CURVE_IN_LEVEL2 || id == IDC_CURVE_OUT_LEVEL2)
        return m_curveWnd2;
    return CCalibratePropertyPage::WindowOfEdit(id);
}

// The base marks the page modified, then the change is mirrored to the right. The level boxes are
// filled once more because the base did so before the copy.
void CCalibrateSidePropertyPage::OnLeftCurveNotify(int code)
{
    CCalibratePropertyPage::OnLeftCurveNotify(code);
    CopyTransposed(m_curveWnd, m_curveWnd2, false);
    UpdateLevelEdits();
}

// ApplyCurves reads the left window, so a change on the right is carried over there. The base's
// handler is named with its class: the override would copy the left back into the right during the
// user's edit.
void CCalibrateSidePropertyPage::OnRightCurveNotify(int code)
{
    CopyTransposed(m_curveWnd2, m_curveWnd, false);
    UpdateLevelEdits();
    CCalibratePropertyPage::OnLeftCurveNotify(code);
}

// Repeats on the right window what OnCheckBox did on the left, with the same choice of a new
// selection.
void CCalibrateSidePropertyPage::AfterCheckBox(int channel, bool checked)
{
    if (!m_curveWnd2)
        return;
    const bool wasSelected = m_curveWnd2->IsCurveSelected(channel);
    m_curveWnd2->ShowCurve(channel, checked);
    if (!checked && wasSelected) {
        for (int j = kChannels - 1; j >= 0; --j)
            if (IsChannelUsed(j) && m_curveWnd2->IsCurveVisible(j)) {
                m_curveWnd2->SelectCurve(j, true);
                break;
            }
        m_curveWnd2->Refresh();
    }
}

void CCalibrateSidePropertyPage::OnReset()
{
    if (m_curveWnd2)
        m_curveWnd2->ResetCurves();
    CCalibratePropertyPage::OnReset();
}

// Relies on ShowChannels having run, since it asks IsChannelUsed. A channel below count that is
// not in use is left as it is.
void CCalibrateSidePropertyPage::ShowRightChannels(int count, std::int32_t kind)
{
    CTweakDoc* doc = Doc();
    if (!doc || !m_curveWnd2)
        return;
    const CProfileChannelInfo& info = doc->GetChannelInfo();
    for (int i = 0; i < kChannels; ++i) {
        if (i < count && IsChannelUsed(i)) {
            m_curveWnd2->SetCurveColor(i, info.GetColorForKind(i, kind));
            m_curveWnd2->ShowCurve(i, true);
        } else if (i >= count) {
            m_curveWnd2->ShowCurve(i, false);
        }
    }
    m_curveWnd2->Refresh();
}

// ---- the concrete pages ----------------------------------------------------------------------

namespace {

// A link's input curves act on the space the link starts from; a profile's act on Lab.
std::int32_t InputKind(CTweakDoc* doc)
{
    return ColorSpaceToKind(doc->IsLink() ? doc->GetEditColorSpace() : kSpaceLab);
}

// Must follow the same rule as ShowChannels, or the two windows would show different numbers of
// curves.
int KindCount(std::int32_t kind) { return kind == kKindLab ? 2 : ChannelCountOfKind(kind); }

bool ReadDocCurve(CTweakDoc* doc, bool output, int channel, int* count, CurvePointD** points)
{
    if (!doc || !count || !points)
        return false;
    double* array = nullptr;
    const BOOL ok = output ? doc->GetOutputCurve(channel, count, &array) : doc->GetInputCurve(channel, count, &array);
    // An array can come back even when the call fails; it is freed here because the caller gets
    // false and no pointer. On success the caller owns it and returns it by FreeDocCurve.
    if (!ok || !array) {
        if (array)
            doc->FreeEngineMemory(array);
        return false;
    }
    *points = reinterpret_cast<CurvePointD*>(array);
    return true;
}

bool WriteDocCurve(CTweakDoc* doc, bool output, int channel, int count, const CurvePointD* points)
{
    if (!doc || !points)
        return false;
    return output ? doc->SetOutputCurve(channel, count, &points[0].x) != 0
                  : doc->SetInputCurve(channel, count, &points[0].x) != 0;
}

} // namespace

CInLutPropertyPage::CInLutPropertyPage() : CCalibratePropertyPage("IDD_CURVES_INPUT", "Lightness/Saturation Curves") {}

void CInLutPropertyPage::SetupChannels()
{
    CTweakDoc* doc = Doc();
    if (!m_initialised || !doc)
        return;
    ShowChannels(InputKind(doc));
    // A link's input need not be Lab, so the caption naming lightness and saturation gives way to
    // one from the string resources.
    if (doc->IsLink()) {
        m_caption = LoadStringResource(IDS_INPUT_CURVES);
        SetLabel(m_caption);
    }
}

bool CInLutPropertyPage::GetDocCurve(int channel, int* count, CurvePointD** points)
{
    return ReadDocCurve(Doc(), false, channel, count, points);
}

bool CInLutPropertyPage::SetDocCurve(int channel, int count, const CurvePointD* points)
{
    return WriteDocCurve(Doc(), false, channel, count, points);
}

COutLutPropertyPage::COutLutPropertyPage() : CCalibratePropertyPage("IDD_CURVES_OUTPUT", "Output Curves") {}

void COutLutPropertyPage::SetupChannels()
{
    CTweakDoc* doc = Doc();
    if (!m_initialised || !doc)
        return;
    // Output curves act on the space being edited, for profiles and links alike.
    ShowChannels(ColorSpaceToKind(doc->GetEditColorSpace()));
}

bool COutLutPropertyPage::GetDocCurve(int channel, int* count, CurvePointD** points)
{
    return ReadDocCurve(Doc(), true, channel, count, points);
}

bool COutLutPropertyPage::SetDocCurve(int channel, int count, const CurvePointD* points)
{
    return WriteDocCurve(Doc(), true, channel, count, points);
}

CBothInLutPropertyPage::CBothInLutPropertyPage()
    : CCalibrateSidePropertyPage("IDD_CURVES_BOTH_INPUT", "Lightness/Saturation Curves")
{
}

void CBothInLutPropertyPage::SetupChannels()
{
    CTweakDoc* doc = Doc();
    if (!m_initialised || !doc)
        return;
    const std::int32_t kind = InputKind(doc);
    ShowChannels(kind);
    // Comes second because ShowChannels sets the in-use marks that ShowRightChannels asks for.
    ShowRightChannels(KindCount(kind), kind);
}

bool CBothInLutPropertyPage::GetDocCurve(int channel, int* count, CurvePointD** points)
{
    return ReadDocCurve(Doc(), false, channel, count, points);
}

bool CBothInLutPropertyPage::SetDocCurve(int channel, int count, const CurvePointD* points)
{
    return WriteDocCurve(Doc(), false, channel, count, points);
}

CBothOutLutPropertyPage::CBothOutLutPropertyPage()
    : CCalibrateSidePropertyPage("IDD_CURVES_BOTH_OUTPUT", "Output Curves")
{
}

void CBothOutLutPropertyPage::SetupChannels()
{
    CTweakDoc* doc = Doc();
    if (!m_initialised || !doc)
        return;
    const std::int32_t kind = ColorSpaceToKind(doc->GetEditColorSpace());
    ShowChannels(kind);
    ShowRightChannels(KindCount(kind), kind);
}

bool CBothOutLutPropertyPage::GetDocCurve(int channel, int* count, CurvePointD** points)
{
    return ReadDocCurve(Doc(), true, channel, count, points);
}

// Receives the left window's points, which hold edits from either side since OnRightCurveNotify
// copies them over.
bool CBothOutLutPropertyPage::SetDocCurve(int channel, int count, const CurvePointD* points)
{
    return WriteDocCurve(Doc(), true, channel, count, points);
}
