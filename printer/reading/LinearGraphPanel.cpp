/*
 * Turns the Lab readings of a printed linearization target into one curve and one grid column per
 * ink channel, using controls it builds in the page's window. SetChannelCount has to run before
 * Create, because the curves, columns and visibility flags are laid out from it. Update cuts the
 * readings into equal runs, one per channel; the current view stores them in the engine's
 * linearization set and asks that set for step values, while the difference view compares them
 * with the profile's previous curve data. Visibility flags and view choice only decide what
 * UpdateChannelDisplay shows. After Detach, Update does nothing until the next Create.
 */
#include "printer/reading/LinearGraphPanel.h"
#include "printer/PrinterMessageIds.h"

#include "wizard/PageDialog.h"
#include "controls/CurveWindow.h"
#include "controls/grid/GridCtrl.h"
#include "core/ColorValue.h"
#include "core/PatchSetHelpers.h"
#include "core/wx/ResourceModule.h"
#include "core/wx/Utf8.h"
#include "printer/ProofPrintDoc.h"

#include <wx/dcclient.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/settings.h>
#include <wx/stattext.h>

#include <algorithm>
#include <cmath>

namespace {

// True when all three components lie within -128 to 128; anything outside marks the patch as
// unread. The test is written as a negated range so that a NaN, which fails both comparisons, also
// counts as unread.
bool IsReading(const double* lab)
{
    for (int k = 0; k < 3; ++k)
        if (!(lab[k] >= -128.0 && lab[k] <= 128.0))
            return false;
    return true;
}

constexpr std::uint32_t Rgb(int r, int g, int b)
{
    // Red goes in the lowest byte and blue in the third, so Rgb(255, 0, 0) is 0x000000FF. The
    // curve window and the grid are given their colours in this order.
    return static_cast<std::uint32_t>(r) | (static_cast<std::uint32_t>(g) << 8) | (static_cast<std::uint32_t>(b) << 16);
}

int ScaledComponent(double value)
{
    if (value <= 0)
        return 0;
    // Fractions are cut off, not rounded, and anything above 255 stays at 255.
    return std::min(static_cast<int>(value), 255);
}

// Engine memory handed back by the curve and step queries.
struct TaskBlock
{
    double* p = nullptr;
    // Frees the block on every way out of the scope that holds it. A copy of this struct would
    // free the same block twice.
    ~TaskBlock() { CmsTaskFree(p); }
};

// The previous linearization of the profile being updated: its points per
// channel as stored and as drawn.
struct PreviousCurves
{
    CmsPtr<ICmsCurveData> data;
    int stride = 0; // points per channel in the data
    int points = 0; // points drawn, at most 41
};

// Fails when there is no document, no curve data or less than one point per channel. The count
// covers all channels together: 204 points over 4 channels give a stride of 51, of which 41 are
// used. The stride must still be used to find where a channel starts, never the capped number.
bool OpenPreviousCurves(CProofPrintDoc* doc, int channels, PreviousCurves& out)
{
    if (!doc || channels <= 0)
        return false;
    CmsPtr<ICmsUnknown> object;
    if (FAILED(doc->GetLinearizationCurveData(object.Out())) || !object)
        return false;
    if (FAILED(CmsQueryRequired(object.Get(), IID_ICmsCurveData, out.data)))
        return false;
    std::int32_t total = 0;
    if (FAILED(out.data->GetCount(&total)) || total < 1)
        return false;
    out.stride = total / channels;
    out.points = std::min(out.stride, CLinearGraphPanel::kMaxPoints);
    return out.points > 0;
}

} // namespace

CLinearGraphPanel::CLinearGraphPanel() = default;

CLinearGraphPanel::~CLinearGraphPanel() = default;

void CLinearGraphPanel::SetChannelCount(int channels)
{
    // The limit of 8 keeps the previous curves, numbered m_channels + i, inside the 16 curves that
    // CreateCurves makes.
    m_channels = std::clamp(channels, 0, kMaxChannels);
    m_visible.fill(0);
}

wxWindow* CLinearGraphPanel::Item(int id) const { return m_wnd ? m_wnd->FindWindow(id) : nullptr; }

// The order matters: the template's controls go first, since Item finds controls by id and the new
// ones reuse those ids. Curves and grid must exist before SetHeadings colours and names them, and
// the visibility flags must be set before UpdateAxis passes them on to the controls.
void CLinearGraphPanel::Create(CPageDialog& page, CProofPrintDoc* doc, int patchCount, std::function<void()> refresh)
{
    // Also clears m_refresh, so it has to come before the new callback is stored.
    Detach();
    m_page = &page;
    m_doc = doc;
    m_wnd = page.GetSafeWindow();
    m_patchCount = std::max(patchCount, 0);
    m_refresh = std::move(refresh);
    // Without this flag there are no previous curves and no difference view, whatever m_difference
    // says.
    m_relinearize = doc && doc->GetProfileAction() == kActionUpdateProfile && doc->m_bDoReLinearize;
    if (!m_wnd)
        return;
    // The template's stand-ins for what is made here.
    for (int id : {IDC_CURVES, IDC_STEP_GRID, IDC_AXIS_LABEL, IDC_AXIS_TITLE})
        while (wxWindow* standIn = Item(id))
            standIn->Destroy();

    for (int id : {IDC_VIEW_CURRENT, IDC_VIEW_DIFFERENCE})
        if (wxWindow* radio = Item(id))
            radio->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnViewCommand(); });
    if (auto* current = dynamic_cast<wxRadioButton*>(Item(IDC_VIEW_CURRENT)))
        current->SetValue(!m_difference);
    if (auto* difference = dynamic_cast<wxRadioButton*>(Item(IDC_VIEW_DIFFERENCE)))
        difference->SetValue(m_difference);

    // Label size: the widest value label in the page's label font.
    wxSize label(20, 8);
    wxFont font = m_wnd->GetFont();
    if (wxWindow* reading = Item(IDC_READING_LABEL))
        font = reading->GetFont();
    {
        // Measured with the font the labels will get, so that the text fits. The extra 2 pixels
        // each way are a margin.
        wxClientDC dc(m_wnd);
        if (dc.IsOk()) {
            dc.SetFont(font);
            const wxSize text = dc.GetTextExtent("199");
            label = wxSize(text.x + 2, text.y + 2);
        }
    }
    // Used only when the template has no preview control to take the place from.
    wxRect area(7, 7, 300, 220);
    if (wxWindow* preview = Item(IDC_PREVIEW))
        area = preview->GetRect();
    CreateCurves(area, label);
    for (wxStaticText* text : m_tintLabels)
        text->SetFont(font);
    for (wxStaticText* text : m_valueLabels)
        text->SetFont(font);
    for (int i = 0; i < m_channels; ++i)
        m_visible[static_cast<std::size_t>(i)] = 1;

    CreateGrid();
    SetHeadings();
    UpdateAxis();
    // Everything is built hidden; the page calls ShowControls once it knows its view mode.
    ShowControls(false);
}

// Divides the area into a title strip and value labels on the left, tint labels below and the plot
// in the rest. An area of 300 by 220 at (7, 7) with a 10 pixel title and 20 by 8 labels leaves a
// plot of 270 by 212 at (37, 7).
void CLinearGraphPanel::CreateCurves(const wxRect& area, const wxSize& label)
{
    // The value-axis title stands left of the value labels, turned.
    int titleWidth = label.y + 2;
    if (wxWindow* text = Item(IDC_AXIS_TEXT)) {
        wxClientDC dc(m_wnd);
        if (dc.IsOk()) {
            dc.SetFont(text->GetFont());
            // The title is drawn turned, so the height of its text decides the width of its strip.
            titleWidth = dc.GetTextExtent("DE").y + 4;
        }
    }
    const wxRect plot(area.x + titleWidth + label.x, area.y, std::max(area.width - titleWidth - label.x, 10),
                      std::max(area.height - label.y, 12));
    m_curves = new CCurveWindow(m_wnd, IDC_CURVES, plot.GetPosition(), plot.GetSize(), kCurveCount);
    m_curves->SetName("LinearCurves");
    m_curves->SetEditable(false);
    m_curves->SetSmoothing(false);
    for (int i = 0; i < kCurveCount; ++i) {
        m_curves->SetCurvePenWidths(2, 2, i);
        m_curves->ShowCurve(i, false);
    }
    m_curves->m_crGrid = Rgb(180, 180, 180);
    m_curves->SetBackgroundColor(Rgb(210, 210, 210));
    // Ten columns put a grid line at each 10 percent of tint. Twelve rows match the twelve value
    // labels, each worth 10 in the current view and 5 in the difference view.
    m_curves->m_nGridColumns = 10;
    m_curves->m_nGridRows = 12;

    m_tintLabels.clear();
    // Labels run from 0 to 90, each centred under its grid line; the right edge, 100, has none.
    for (int k = 0; k < 10; ++k) {
        const int x = plot.x + plot.width * k / 10 - label.x / 2;
        auto* text = new wxStaticText(m_wnd, IDC_AXIS_LABEL, wxString::Format("%d", k * 10), wxPoint(x, plot.GetBottom() + 1),
                                      label, wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE);
        m_tintLabels.push_back(text);
    }
    m_valueLabels.clear();
    // Counts upwards from the bottom edge, and the zero line gets no label. The texts stay empty
    // here because they depend on the view; UpdateAxis fills them in.
    for (int k = 1; k <= 12; ++k) {
        const int y = plot.GetBottom() - plot.height * k / 12 - label.y / 2;
        auto* text = new wxStaticText(m_wnd, IDC_AXIS_LABEL, wxString(), wxPoint(plot.x - label.x - 1, y), label,
                                      wxALIGN_RIGHT | wxST_NO_AUTORESIZE);
        m_valueLabels.push_back(text);
    }

    m_axisTitle = new wxPanel(m_wnd, IDC_AXIS_TITLE, wxPoint(area.x, plot.y), wxSize(titleWidth, plot.height),
                              wxBORDER_NONE);
    m_axisTitle->SetName("LinearAxisTitle");
    // The paint handler covers the whole panel itself, so the system must not erase the background
    // first.
    m_axisTitle->SetBackgroundStyle(wxBG_STYLE_PAINT);
    m_axisTitle->Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
        wxPaintDC dc(m_axisTitle);
        PaintAxisTitle(dc);
    });
    if (wxWindow* tint = Item(IDC_TINT_TITLE)) {
        tint->SetSize(plot.x, area.GetBottom() + 3, plot.width, tint->GetSize().y);
        tint->SetWindowStyle(tint->GetWindowStyle() | wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE);
    }
}

void CLinearGraphPanel::PaintAxisTitle(wxDC& dc)
{
    if (!m_axisTitle)
        return;
    const wxRect r = m_axisTitle->GetRect();
    // The page paints the part of its own background that lies under the panel, so the strip
    // blends in; a plain fill in the window's colour is the fallback.
    if (!m_page || !m_page->PaintPageBackground(dc, r, r.x, r.y)) {
        dc.SetBackground(wxBrush(m_wnd->GetBackgroundColour()));
        dc.Clear();
    }
    wxWindow* source = Item(IDC_AXIS_TEXT);
    if (!source)
        return;
    const wxString text = source->GetLabel();
    dc.SetFont(source->GetFont());
    dc.SetTextForeground(source->GetForegroundColour());
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    // Width and height swap roles once the text is turned. For a panel of 16 by 200 and a text of
    // 60 by 12 the start is x 2, y 130, and the text runs up to y 70, centred both ways.
    const wxSize extent = dc.GetTextExtent(text);
    // Turned a quarter turn: the text reads from bottom to top, centred.
    dc.DrawRotatedText(text, (r.width - extent.y) / 2, (r.height + extent.x) / 2, 90);
}

void CLinearGraphPanel::CreateGrid()
{
    wxRect r(214, 7, 181, 183);
    if (wxWindow* place = Item(IDC_GRID_PLACE))
        r = place->GetRect();
    m_grid = new CGridCtrl(m_wnd, IDC_STEP_GRID, r.GetPosition(), r.GetSize());
    m_grid->SetName("LinearStepGrid");
    m_grid->SetOwner(m_wnd);
    m_grid->SetEditable(false);
    m_grid->SetRowResize(false);
    m_grid->SetColumnResize(false);
    // Sorting would break the tie between row and step that Update relies on, and a click on a
    // heading is needed for hiding the channel.
    m_grid->SetHeaderSort(false);
    m_grid->SetFixedRowSelection(false);
    m_grid->SetFixedColumnCount(0);
    m_grid->SetGridBkColor(0x00FFFFFFu);
    // Each click toggles, quick second clicks too.
    auto onPress = [this](wxMouseEvent& e) {
        OnGridLeftDown(e.GetPosition());
        // Lets the grid go on with its own handling of the click.
        e.Skip();
    };
    m_grid->Bind(wxEVT_LEFT_DOWN, onPress);
    m_grid->Bind(wxEVT_LEFT_DCLICK, onPress);
    m_highlight = 0;
    {
        const wxColour shadow = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW);
        m_highlight = Rgb(shadow.Red(), shadow.Green(), shadow.Blue());
    }
    // Row 0 holds the headings and row j + 1 holds step j. With no whole step per channel the grid
    // is left without columns, which is why later code checks the column count before it touches a
    // cell.
    const int steps = m_channels > 0 ? m_patchCount / m_channels : 0;
    if (steps <= 0)
        return;
    m_grid->SetColumnCount(m_channels);
    m_grid->SetRowCount(steps + 1);
    m_grid->SetFixedRowCount(1);
    // The first four columns share the width left of a vertical scroll bar;
    // further columns repeat the widths four places to their left.
    int remaining = m_grid->GetClientSize().x;
    if (m_grid->GetTotalRowHeight() > m_grid->GetClientSize().y)
        remaining -= wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, m_grid);
    const int line = 1;
    const int shared = std::min(m_channels, 4);
    for (int i = 0; i < shared; ++i) {
        // Each column takes an equal share of what is still left, so rounding does not add up.
        // With 181 pixels and four channels the widths come to 44, 44, 45 and 47.
        m_grid->SetColumnWidth(i, std::max(remaining / (shared - i) - line, 1));
        remaining -= m_grid->GetColumnWidth(i);
    }
    for (int i = 4; i < m_channels; ++i)
        m_grid->SetColumnWidth(i, m_grid->GetColumnWidth(i - 4));
    m_grid->ResetScrollBars();
}

// Drops a leading "Hexachrome" to keep the narrow headings short: "Hexachrome Cyan" becomes "
// Cyan". Other names pass unchanged.
wxString CLinearGraphPanel::HeadingOf(const std::string& name)
{
    static const std::string prefix = "Hexachrome ";
    // The blank after the word stays.
    if (name.compare(0, prefix.size(), prefix) == 0)
        return Utf8ToWx(name.substr(prefix.size() - 1));
    return Utf8ToWx(name);
}

// The current curve is lighter than the previous one of the same colourant. A component of 100
// becomes 195 for the current curve and 90 for the previous; 0 becomes 65 or 0, and 200 reaches
// the limit of 255 for the current one.
std::uint32_t CLinearGraphPanel::CurveColorOf(const unsigned char rgb[3], bool previous)
{
    int c[3];
    for (int k = 0; k < 3; ++k)
        c[k] = previous ? ScaledComponent(rgb[k] * 0.9) : ScaledComponent((rgb[k] + 50) * 1.3);
    return Rgb(c[0], c[1], c[2]);
}

void CLinearGraphPanel::SetHeadings()
{
    if (!m_doc || !m_curves)
        return;
    const int type = m_doc->GetSelectedPrinterType();
    for (int i = 0; i < m_channels; ++i) {
        std::string name;
        ColorValue lab{};
        // A colourant that can't be looked up gets an empty heading, but its curve is still
        // coloured.
        if (!m_doc->GetColorantInfo(type, i, &name, &lab))
            name.clear();
        unsigned char rgb[3] = {0, 0, 0};
        m_doc->LabToDisplayRGB(rgb, lab);
        m_curves->SetCurveColor(i, CurveColorOf(rgb, false));
        m_curves->SetCurvePenWidths(2, 2, i);
        // Previous curves follow the current ones in the curve window, m_channels places on, and
        // have a thicker pen.
        if (m_relinearize) {
            m_curves->SetCurveColor(m_channels + i, CurveColorOf(rgb, true));
            m_curves->SetCurvePenWidths(3, 3, m_channels + i);
        }
        if (m_grid && m_grid->GetColumnCount() > i)
            m_grid->SetItemText(0, i, WxToUtf8(HeadingOf(name)));
    }
}

void CLinearGraphPanel::UpdateAxis()
{
    const bool difference = m_relinearize && m_difference;
    // The top of the axis as a fraction of 100: labels go 10, 20 up to 120, or 5, 10 up to 60 for
    // the difference. It must agree with the divisors 120 and 60 that CurrentChannel and
    // DifferenceChannel apply to their points.
    const double scale = difference ? 0.6 : 1.2;
    if (wxWindow* text = Item(IDC_AXIS_TEXT))
        text->SetLabel(LoadStringResource(difference ? IDS_DELTA_E : IDS_CUMULATIVE_DELTA_E));
    // The turned title is painted from the label just changed, so it needs a repaint to follow.
    if (m_axisTitle)
        m_axisTitle->Refresh();
    UpdateChannelDisplay();
    for (std::size_t k = 0; k < m_valueLabels.size(); ++k)
        m_valueLabels[k]->SetLabel(wxString::Format("%d", static_cast<int>((k + 1) * (scale * 100 / 12))));
}

// Carries the visibility flags over to heading colours and curves. The points stay in the curve
// window, so a hidden channel comes back without a new Update.
void CLinearGraphPanel::UpdateChannelDisplay()
{
    const bool difference = m_relinearize && m_difference;
    for (int i = 0; i < m_channels; ++i) {
        const bool shown = m_visible[static_cast<std::size_t>(i)] != 0;
        // The grid's "no colour" is its default cell colour.
        if (m_grid && m_grid->GetColumnCount() > i && m_grid->GetRowCount() > 0)
            m_grid->SetItemBkColor(0, i, shown ? m_highlight : kGridDefaultColor);
        if (m_curves) {
            m_curves->ShowCurve(i, shown);
            // Previous curves are on the cumulative scale and would be misread against the
            // difference axis, so that view hides them.
            if (m_relinearize)
                m_curves->ShowCurve(m_channels + i, shown && !difference);
        }
    }
    if (m_grid)
        m_grid->Refresh(false);
    if (m_curves)
        m_curves->Refresh(false);
}

void CLinearGraphPanel::ShowControls(bool show)
{
    if (!m_wnd)
        return;
    if (m_curves)
        m_curves->Show(show);
    if (m_grid)
        m_grid->Show(show);
    if (m_axisTitle)
        m_axisTitle->Show(show);
    for (wxStaticText* text : m_tintLabels)
        text->Show(show);
    for (wxStaticText* text : m_valueLabels)
        text->Show(show);
    // The title text is only the turned title's source.
    if (wxWindow* text = Item(IDC_AXIS_TEXT))
        text->Hide();
    if (wxWindow* tint = Item(IDC_TINT_TITLE))
        tint->Show(show);
    for (int id : {IDC_VIEW_CURRENT, IDC_VIEW_DIFFERENCE})
        if (wxWindow* radio = Item(id))
            radio->Show(show && m_relinearize);
}

// Changes the buttons, axis and visibility but not the points; the caller must run Update
// afterwards. It can be called before Create, when there are no controls to change.
void CLinearGraphPanel::SetDifferenceView(bool difference)
{
    m_difference = difference;
    if (auto* current = dynamic_cast<wxRadioButton*>(Item(IDC_VIEW_CURRENT)))
        current->SetValue(!difference);
    if (auto* button = dynamic_cast<wxRadioButton*>(Item(IDC_VIEW_DIFFERENCE)))
        button->SetValue(difference);
    UpdateAxis();
}

void CLinearGraphPanel::OnViewCommand()
{
    // Both buttons share this handler, so the state is read from the difference button whichever
    // one was pressed.
    auto* button = dynamic_cast<wxRadioButton*>(Item(IDC_VIEW_DIFFERENCE));
    m_difference = button && button->GetValue();
    UpdateAxis();
    // The points belong to the old view until the page sends its readings through Update again.
    if (m_refresh)
        m_refresh();
    UpdateChannelDisplay();
}

bool CLinearGraphPanel::IsChannelVisible(int channel) const
{
    return channel >= 0 && channel < m_channels && m_visible[static_cast<std::size_t>(channel)] != 0;
}

void CLinearGraphPanel::ToggleChannel(int channel)
{
    if (channel < 0 || channel >= m_channels)
        return;
    int& flag = m_visible[static_cast<std::size_t>(channel)];
    flag = flag ? 0 : 1;
    UpdateChannelDisplay();
}

void CLinearGraphPanel::OnGridLeftDown(const wxPoint& at)
{
    // Points outside the client area are ignored, as are clicks while the grid is hidden.
    if (!m_grid || !m_grid->IsShown() || !wxRect(m_grid->GetClientSize()).Contains(at))
        return;
    const CCellID cell = m_grid->GetCellFromPoint(GridPoint{at.x, at.y});
    if (cell.row == 0 && cell.col >= 0)
        ToggleChannel(cell.col);
}

// Only forgets the controls and destroys none, since the window owns them. The channel count, view
// choice and document pointer stay. Dropping m_refresh releases what the page's callback holds.
void CLinearGraphPanel::Detach()
{
    m_wnd = nullptr;
    m_curves = nullptr;
    m_grid = nullptr;
    m_axisTitle = nullptr;
    m_tintLabels.clear();
    m_valueLabels.clear();
    m_refresh = nullptr;
}

// ---- values ------------------------------------------------------------------------------

void CLinearGraphPanel::StoreReadingsInEngine(CProofPrintDoc* doc, const double* lab, int patchCount)
{
    if (!doc || !lab || patchCount <= 0)
        return;
    CmsPtr<ICmsPatchSet> set;
    if (FAILED(doc->GetLinearizationTarget(set.Out())) || !set)
        return;
    std::int32_t inSet = 0;
    if (FAILED(set->GetCount(&inSet)))
        return;
    // The page and the engine's set can differ in size; only patches present in both are stored.
    const int n = std::min<int>(patchCount, inSet);
    if (n <= 0)
        return;
    std::vector<double> copy(lab, lab + 3 * static_cast<std::size_t>(n));
    StorePatchSetLab(set.Get(), n, copy.data(), FALSE, FALSE);
    // The engine's set now holds the page's values, not the document's.
    doc->NoteLinearTargetWritten();
}

void CLinearGraphPanel::UpdatePreviousCurves()
{
    if (!m_curves)
        return;
    // Emptied first, so that any early return below leaves no outdated previous curve on screen.
    for (int i = 0; i < m_channels; ++i)
        m_curves->SetCurvePoints(m_channels + i, nullptr, nullptr, 0, false);
    PreviousCurves previous;
    if (!OpenPreviousCurves(m_doc, m_channels, previous) || previous.stride * m_channels <= m_channels)
        return;
    const int m = previous.points;
    // A single point makes no curve.
    if (m < 2)
        return;
    std::vector<double> xs(static_cast<std::size_t>(m)), ys(static_cast<std::size_t>(m));
    // Spreads the points evenly from 0 to 1: with 41 points, point 10 lies at 0.25.
    for (int j = 0; j < m; ++j)
        xs[static_cast<std::size_t>(j)] = static_cast<double>(j) / (m - 1);
    for (int i = 0; i < m_channels; ++i) {
        std::int32_t n = 0;
        TaskBlock block;
        // Each channel starts at a multiple of the full stride, even when fewer points are drawn.
        // If the query fails or returns too few values, the channel becomes a flat line at zero.
        const HRESULT hr = previous.data->GetValues(i * previous.stride, m, &n, &block.p);
        for (int j = 0; j < m; ++j)
            ys[static_cast<std::size_t>(j)] = SUCCEEDED(hr) && block.p && n >= m ? block.p[j] / 120.0 : 0.0;
        m_curves->SetCurvePoints(m_channels + i, xs.data(), ys.data(), m, false);
    }
}

// Takes step values from the engine's set, so Update must have stored the page's readings there
// first. Returns the number of points up to the last read step, or 0 when the set or its values
// can't be had, in which case the caller's arrays are left as they were.
int CLinearGraphPanel::CurrentChannel(int channel, int steps, int stride, const double* lab, double* values, double* ys)
{
    CmsPtr<ICmsPatchSet> set;
    if (!m_doc || FAILED(m_doc->GetLinearizationTarget(set.Out())) || !set)
        return 0;
    std::int32_t n = 0;
    TaskBlock block;
    if (FAILED(set->GetStepValues(channel * stride, steps, &n, &block.p)) || !block.p || n < steps)
        return 0;
    int count = 0;
    for (int j = 0; j < steps; ++j) {
        const int patch = channel * stride + j;
        // The engine's value is used only where the page has a reading. With steps 0, 1 and 3 of
        // five read as 0, 30 and 90, the points are 0, 0.25, 0.25, 0.75, 0.75 and the count is 4:
        // the gap is bridged at the last height and the unread end is not drawn.
        if (lab && patch < m_patchCount && IsReading(lab + 3 * patch)) {
            values[j] = block.p[j];
            ys[j] = block.p[j] / 120.0;
            count = j + 1;
        } else {
            // A negative value makes Update leave the grid cell blank.
            values[j] = -1;
            ys[j] = j > 0 ? ys[j - 1] : 0.0;
        }
    }
    return count;
}

// Works from the page's own Lab triples and the previous curve data, without the engine's
// linearization set. A step gets a difference only if it has been read and its previous colour
// could be fetched.
int CLinearGraphPanel::DifferenceChannel(int channel, int steps, int stride, const double* lab, double* values,
                                         double* ys)
{
    PreviousCurves previous;
    if (!OpenPreviousCurves(m_doc, m_channels, previous))
        return 0;
    const int m = previous.points;
    const int base = channel * previous.stride;
    auto fetch = [&](int index, double out[3]) {
        return SUCCEEDED(previous.data->GetLab(base + index, out));
    };
    int count = 0;
    for (int j = 0; j < steps; ++j) {
        const int patch = channel * stride + j;
        double want[3] = {0, 0, 0};
        bool found = false;
        if (lab && patch < m_patchCount && IsReading(lab + 3 * patch)) {
            // Places step j on the scale of the previous points, as the two curves may differ in
            // length. With 21 steps and 11 previous points, step 3 falls at 1.5. A single step
            // maps to point 0.
            const double t = steps > 1 ? static_cast<double>(j) * (m - 1) / (steps - 1) : 0.0;
            const double low = std::floor(t);
            if (t != low && t < steps - 1) {
                double a[3], b[3];
                // The share of the upper neighbour in a straight blend: at 1.5 it is 0.5, halfway
                // between points 1 and 2.
                const double f = t - low;
                found = fetch(static_cast<int>(low), a) && fetch(static_cast<int>(std::ceil(t)), b);
                for (int k = 0; k < 3; ++k)
                    want[k] = a[k] + (b[k] - a[k]) * f;
            } else {
                found = fetch(std::clamp(static_cast<int>(t), 0, m - 1), want);
            }
        }
        if (found) {
            const double* got = lab + 3 * patch;
            // The straight-line distance in Lab. A reading of (50, 3, 4) against (50, 0, 0) gives
            // 5, drawn at 5 / 60 of the plot height.
            const double e = std::sqrt((got[0] - want[0]) * (got[0] - want[0]) + (got[1] - want[1]) * (got[1] - want[1]) +
                                       (got[2] - want[2]) * (got[2] - want[2]));
            values[j] = e;
            ys[j] = e / 60.0;
            count = j + 1;
        } else {
            values[j] = 0;
            ys[j] = j > 0 ? ys[j - 1] : 0.0;
        }
    }
    return count;
}

// Sends the whole set of readings through again on each call. A null lab counts as nothing read:
// grid cells go blank and the current curves are empty.
void CLinearGraphPanel::Update(const double* lab, int patchCount)
{
    if (!m_wnd || !m_curves || m_channels <= 0)
        return;
    m_patchCount = std::max(patchCount, 0);
    const bool difference = m_relinearize && m_difference;
    if (m_relinearize)
        UpdatePreviousCurves();
    // Steps of a channel in the target; the first 41 are drawn and listed.
    const int stride = m_patchCount / m_channels;
    // The stride locates a channel's patches and steps limits what is shown. With 204 patches and
    // 4 channels the stride is 51 and steps is 41, so channel 2 starts at patch 102, not 82.
    const int steps = std::min(stride, kMaxPoints);
    if (steps <= 0)
        return;
    // Has to come before the channel loop, because CurrentChannel reads its values back from this
    // set.
    if (!difference)
        StoreReadingsInEngine(m_doc, lab, m_patchCount);
    std::vector<double> xs(static_cast<std::size_t>(steps)), ys(xs.size()), values(xs.size());
    for (int j = 0; j < steps; ++j)
        xs[static_cast<std::size_t>(j)] = steps > 1 ? static_cast<double>(j) / (steps - 1) : 0.0;
    for (int i = 0; i < m_channels; ++i) {
        // The channel functions can return 0 before writing anything; without this reset the
        // previous channel's values would remain in the shared arrays.
        std::fill(values.begin(), values.end(), -1.0);
        std::fill(ys.begin(), ys.end(), 0.0);
        const int count = difference ? DifferenceChannel(i, steps, stride, lab, values.data(), ys.data())
                                     : CurrentChannel(i, steps, stride, lab, values.data(), ys.data());
        if (m_grid && i < m_grid->GetColumnCount()) {
            // The grid got its rows from the patch count known in Create, which may differ from
            // the present one, so its row count limits the loop too.
            for (int j = 0; j < steps && j + 1 < m_grid->GetRowCount(); ++j) {
                const double v = values[static_cast<std::size_t>(j)];
                // Steps past the last read one and negative values are blanked, which also clears
                // text left from an earlier call.
                if (j < count && v >= 0)
                    m_grid->SetItemTextFmt(j + 1, i, "%.2f", v);
                else
                    m_grid->SetItemText(j + 1, i, std::string());
            }
        }
        // Fewer than two steps make no curve.
        m_curves->SetCurvePoints(i, xs.data(), ys.data(), steps > 1 ? count : 0, false);
    }
    if (m_grid)
        m_grid->Refresh(false);
}
