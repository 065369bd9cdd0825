/*
 * Runs two option tabs: one edits a curve and two ranges for each extra colourant, the other sets
 * the lookup table's size, value width and rendering intent. DoDataExchange moves values between
 * controls and members, and ExchangeDocData between members and document. Curve points have no
 * member of their own and go straight from the curve window to the document and back. The spot tab
 * edits one channel at a time, so a change of channel must store the old one before loading the
 * new one. The template loader, axis labels and curve sampler are free functions open to other
 * panes.
 */
#include "printer/PrinterOptionPages.h"
#include "printer/PrinterMessageIds.h"
#include "controls/PanelTemplate.h"

#include "printer/ProofPrintDoc.h"

#include "wizard/GroupBoxEx.h"
#include "wizard/Shell.h"
#include "controls/CurveWindow.h"
#include "controls/IDCombo.h"
#include "core/wx/Messages.h"
#include "core/wx/Preferences.h"
#include "core/wx/ResourceModule.h"

#include <wx/log.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/xrc/xmlres.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// XRC names of the two templates' controls and the ids the code uses.
constexpr PanelControlId kOptionPageNames[] = {
    {"IDC_SPOT_LABEL", IDC_SPOT_LABEL}, {"IDC_SPOT_COMBO", IDC_SPOT_COMBO}, {"IDC_HUE_GROUP", IDC_HUE_GROUP},
    {"IDC_HUE_TEXT", IDC_HUE_TEXT}, {"IDC_HUE_SLIDER", IDC_HUE_SLIDER}, {"IDC_HUE_EDIT", IDC_HUE_EDIT},
    {"IDC_SAT_GROUP", IDC_SAT_GROUP}, {"IDC_SAT_TEXT", IDC_SAT_TEXT}, {"IDC_SAT_SLIDER", IDC_SAT_SLIDER},
    {"IDC_SAT_EDIT", IDC_SAT_EDIT}, {"IDC_LIGHT_GROUP", IDC_LIGHT_GROUP}, {"IDC_LIGHT_TEXT", IDC_LIGHT_TEXT},
    {"IDC_LIGHT_TEXT2", IDC_LIGHT_TEXT2}, {"IDC_SPOT_CURVE", IDC_SPOT_CURVE}, {"IDC_INK_LABEL", IDC_INK_LABEL},
    {"IDC_L_LABEL", IDC_L_LABEL}, {"IDC_AXIS_PATTERN", IDC_AXIS_PATTERN}, {"IDC_INTENT_GROUP", IDC_INTENT_GROUP},
    {"IDC_INTENT_TEXT", IDC_INTENT_TEXT}, {"IDC_INTENT_COMBO", IDC_INTENT_COMBO},
    {"IDC_INTENT_DESCRIPTION", IDC_INTENT_DESCRIPTION}, {"IDC_TABLE_GROUP", IDC_TABLE_GROUP},
    {"IDC_TABLE_TEXT1", IDC_TABLE_TEXT1}, {"IDC_TABLE_TEXT2", IDC_TABLE_TEXT2}, {"IDC_TABLE_COMBO", IDC_TABLE_COMBO},
    {"IDC_VALUE_GROUP", IDC_VALUE_GROUP}, {"IDC_VALUE_TEXT", IDC_VALUE_TEXT}, {"IDC_VALUE_16", IDC_VALUE_16},
    {"IDC_VALUE_8", IDC_VALUE_8},
};

bool LoadTemplate(wxWindow* parent, const char* name, wxPanel*& out)
{
    return LoadPanelTemplate(parent, name, kOptionPageNames, out);
}

// Gives null when the page is missing, the id is not found or the control has another type, so
// callers test the pointer before they use it.
template <class T>
T* OptionPageItem(wxWindow* w, int id)
{
    return w ? dynamic_cast<T*>(w->FindWindow(id)) : nullptr;
}

void SetWrappedText(wxWindow* page, int id, const wxString& text)
{
    if (auto* st = OptionPageItem<wxStaticText>(page, id)) {
        // The template's size is the frame the text wraps in.
        const wxSize size = st->GetSize();
        // Setting the label can resize the control to fit its text, so the frame's size is taken
        // beforehand and put back after wrapping.
        st->SetLabel(text);
        st->Wrap(size.x);
        st->SetSize(size);
    }
}

} // namespace

// The outside entry to LoadTemplate, which is private to this file together with its table of
// names.
bool LoadOptionPaneTemplate(wxWindow* parent, const char* name, wxPanel*& out)
{
    return LoadTemplate(parent, name, out);
}

// ---- spot colour ---------------------------------------------------------

CSpotOptSubDlg::CSpotOptSubDlg(CPageDialog* host) : CSubPageDlg(host)
{
    // Done in the constructor so that both window classes are registered before CreatePageWindow
    // loads the template.
    CCurveWindow::RegisterWindowClass();
    CCurveWindowEx::RegisterWindowClass();
}

bool CSpotOptSubDlg::CreatePageWindow(wxWindow* parent) { return LoadTemplate(parent, "IDD_SPOT_OPT", m_pWnd); }

// Limits the channel to the current printer type. With 6 channels a stored 9 becomes 5; with 4
// channels it becomes min(9, 3) = 3 and is then raised to 4. The lower bound wins, so the result
// is 4 even when the printer has no extra colourant.
int CSpotOptSubDlg::ChannelInForce()
{
    CProofPrintDoc* doc = GetPrintDoc();
    const int n = doc ? doc->GetChannelCount(doc->GetSelectedPrinterType()) : 0;
    if (m_nChannel <= 4)
        return 4;
    return std::max(4, std::min(m_nChannel, n - 1));
}

bool CSpotOptSubDlg::OnInitDialog()
{
    // Each new window starts on the first extra colourant, whatever channel was shown before.
    m_nChannel = 4;
    CSubPageDlg::OnInitDialog();
    wxWindow* w = m_pWnd;
    m_pInkLabel = OptionPageItem<wxStaticText>(w, IDC_INK_LABEL);
    m_pSaturationEdit = OptionPageItem<wxTextCtrl>(w, IDC_SAT_EDIT);
    m_pSaturationSlider = OptionPageItem<wxSlider>(w, IDC_SAT_SLIDER);
    m_pCurve = OptionPageItem<CCurveWindowEx>(w, IDC_SPOT_CURVE);
    m_pLabelPattern = OptionPageItem<wxStaticText>(w, IDC_AXIS_PATTERN);
    m_pSpotCombo = OptionPageItem<CIDCombo>(w, IDC_SPOT_COMBO);
    m_pHueEdit = OptionPageItem<wxTextCtrl>(w, IDC_HUE_EDIT);
    m_pHueSlider = OptionPageItem<wxSlider>(w, IDC_HUE_SLIDER);
    m_saturationBuddy.SetControls(m_pSaturationSlider, m_pSaturationEdit);
    m_hueBuddy.SetControls(m_pHueSlider, m_pHueEdit);

    // These controls' ids double as the string ids of their texts, so changing one means changing
    // the string table too.
    for (int id : {IDC_SPOT_LABEL, IDC_HUE_GROUP, IDC_SAT_GROUP, IDC_LIGHT_GROUP, IDC_INK_LABEL, IDC_LIGHT_TEXT2})
        SetDlgItemTextId(w, id, static_cast<unsigned>(id));
    for (int id : {IDC_HUE_TEXT, IDC_SAT_TEXT})
        SetWrappedText(w, id, LoadStringResource(static_cast<unsigned>(id)));
    // Both strings go into one control so that they wrap as a single paragraph.
    SetWrappedText(w, IDC_LIGHT_TEXT,
                   LoadStringResource(IDC_LIGHT_TEXT) + LoadStringResource(IDC_LIGHT_TEXT2));
    if (m_pInkLabel)
        if (wxFont* font = GetViewFont(102); font && font->IsOk())
            m_pInkLabel->SetFont(*font);

    CProofPrintDoc* doc = GetPrintDoc();
    if (doc && m_pSpotCombo) {
        const int t = doc->GetSelectedPrinterType();
        const int n = doc->GetChannelCount(t);
        // Channels 0 to 3 are left out; a printer with 6 channels offers 4 and 5. A colourant
        // without information is skipped, so the list position need not match the channel and the
        // item data carries the number.
        for (int ch = 4; ch < n; ++ch) {
            std::string name;
            if (doc->GetColorantInfo(t, ch, &name))
                m_pSpotCombo->AddItem(wxString::FromUTF8(name), ch);
        }
    }

    if (m_pCurve) {
        m_pCurve->SetCurvePenWidths(1, 1, -1);
        m_pCurve->m_crGrid = 0x808080;
        m_pCurve->m_nGridColumns = 10;
        m_pCurve->m_nGridRows = 10;
        m_pCurve->ModifyCurveFlags(0x1000, 0x400F);
        // OnCurveNotify compares against this number to tell this curve's messages from others.
        m_pCurve->m_nNotifyMessage = WM_SPOT_CURVE;
        // The sampler gets the pane as a void pointer and casts it back to CPageDialog, so it must
        // be converted to exactly that type here; passing the derived pointer directly would break
        // if the base sat at another address.
        m_pCurve->SetCurveCallback(DocumentCurveSampler, static_cast<CPageDialog*>(this));
        // The page answers the curve window's colour request with white.
        m_pCurve->SetBackgroundColor(0xFFFFFF);
        m_pCurve->ShowCurve(0, true);
    }
    CreateAxisLabels();

    for (wxSlider* s : {m_pHueSlider, m_pSaturationSlider})
        if (s) {
            // The members hold these slider positions unchanged, so the stored ranges run from 0
            // to 100.
            s->SetRange(0, 100);
            s->SetTickFreq(10);
        }
    // Three characters are just enough for 100.
    for (wxTextCtrl* e : {m_pHueEdit, m_pSaturationEdit})
        if (e)
            e->SetMaxLength(3);

    for (const wxEventTypeTag<wxScrollEvent>& type :
         {wxEVT_SCROLL_TOP, wxEVT_SCROLL_BOTTOM, wxEVT_SCROLL_LINEUP, wxEVT_SCROLL_LINEDOWN, wxEVT_SCROLL_PAGEUP,
          wxEVT_SCROLL_PAGEDOWN, wxEVT_SCROLL_THUMBTRACK, wxEVT_SCROLL_THUMBRELEASE, wxEVT_SCROLL_CHANGED})
        w->Bind(type, [this](wxScrollEvent& e) {
            // Each buddy is offered the event in turn, and one that neither accepts is passed on.
            if (!m_hueBuddy.HandleScroll(e) && !m_saturationBuddy.HandleScroll(e))
                e.Skip();
        });
    w->Bind(wxEVT_TEXT, [this](wxCommandEvent& e) {
        if (e.GetId() == IDC_SAT_EDIT)
            m_saturationBuddy.HandleEditChange();
        else if (e.GetId() == IDC_HUE_EDIT)
            m_hueBuddy.HandleEditChange();
        else
            e.Skip();
    });
    w->Bind(wxEVT_COMBOBOX, [this](wxCommandEvent& e) {
        if (e.GetId() == IDC_SPOT_COMBO)
            OnChannelChange();
        else
            e.Skip();
    });
    w->Bind(EVT_CURVE_NOTIFY, &CSpotOptSubDlg::OnCurveNotify, this);
    return true;
}

void CSpotOptSubDlg::CreateAxisLabels() { CreateCurveAxisLabels(m_pCurve, m_pLabelPattern); }

// Places six numbers below the graph and six to its left, at every fifth of its width and height.
// The labels are children of the curve's parent, which destroys them with its other children, so
// no pointers are kept. All share one id and cannot be told apart by it.
void CreateCurveAxisLabels(wxWindow* curve, wxStaticText* pattern)
{
    if (!curve || !pattern)
        return;
    const wxSize size = pattern->GetSize();
    const int w = size.x;
    const int h = size.y;
    const wxFont font = pattern->GetFont();
    const wxRect g = curve->GetRect();
    const int left = g.x, top = g.y, right = g.x + g.width, bottom = g.y + g.height;
    // The numbers fall from left to right, each centred on its mark. With left 50, width 200 and
    // labels 30 wide, the second one reads 80 and starts at 50 + 40 - 15 = 75.
    for (int i = 0; i <= 5; ++i) {
        auto* label = new wxStaticText(curve->GetParent(), IDC_AXIS_NUMBER, wxString::Format("%d", 100 - i * 100 / 5),
                                       wxPoint(left + (right - left) * i / 5 - w / 2, bottom + 1), wxSize(w, h),
                                       wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE);
        label->SetFont(font);
    }
    for (int i = 0; i <= 5; ++i) {
        // Keeps the end labels within the graph's height: the lowest stands on the bottom edge,
        // the highest hangs from the top edge and the others are centred. With top 10, bottom 110
        // and labels 12 high, 0 starts at 98, 40 at 64 and 100 at 10.
        const int b = i == 0 ? h : i == 5 ? 0 : h / 2;
        auto* label = new wxStaticText(curve->GetParent(), IDC_AXIS_NUMBER, wxString::Format("%d", i * 100 / 5),
                                       wxPoint(left - w - 2, bottom - (bottom - top) * i / 5 - b), wxSize(w, h),
                                       wxALIGN_RIGHT | wxST_NO_AUTORESIZE);
        label->SetFont(font);
    }
}

// Saving reads the sliders and not the edit boxes, so the sliders hold the values that count.
void CSpotOptSubDlg::DoDataExchange(bool save)
{
    if (!m_pWnd)
        return;
    if (m_pHueSlider) {
        if (save)
            m_nHueRange = m_pHueSlider->GetValue();
        else
            m_pHueSlider->SetValue(m_nHueRange);
    }
    if (m_pSaturationSlider) {
        if (save)
            m_nSaturationRange = m_pSaturationSlider->GetValue();
        else
            m_pSaturationSlider->SetValue(m_nSaturationRange);
    }
    // The combo exchange works on a pointer-sized integer, hence the detour through a local
    // variable.
    std::intptr_t channel = m_nChannel;
    DDX_CBItemData(save, m_pSpotCombo, channel);
    if (save)
        m_nChannel = static_cast<int>(channel);
    if (!save) {
        // The edits are refreshed last because they follow the slider positions set above.
        m_saturationBuddy.UpdateEdit();
        m_hueBuddy.UpdateEdit();
    }
}

void CSpotOptSubDlg::LoadChannelCurve(int channel)
{
    CProofPrintDoc* doc = GetPrintDoc();
    if (!doc || !m_pCurve)
        return;
    int count = 0;
    const double* pairs = nullptr;
    // The null arguments leave the two ranges out of this request; ExchangeDocData fetches them
    // separately.
    if (!doc->GetColorantCurve(doc->GetSelectedPrinterType(), channel, nullptr, nullptr, &count, &pairs) || !pairs ||
        count <= 0)
        return; // a colourant without a curve keeps what is shown
    // The local arrays hold 100 points, so any beyond that are dropped.
    count = std::clamp(count, 0, 100);
    double xs[100], ys[100];
    // The document stores x and y alternately: 0, 0, 0.5, 0.4 becomes xs 0, 0.5 and ys 0, 0.4.
    for (int i = 0; i < count; ++i) {
        xs[i] = pairs[2 * i];
        ys[i] = pairs[2 * i + 1];
    }
    m_pCurve->SetCurvePoints(0, xs, ys, count, false);
}

// The reverse of LoadChannelCurve: up to 100 points are interleaved into 200 numbers. Null range
// arguments mean that only the curve is handed over.
void CSpotOptSubDlg::SaveChannelCurve(int channel)
{
    CProofPrintDoc* doc = GetPrintDoc();
    if (!doc || !m_pCurve)
        return;
    double xs[100], ys[100];
    const int count = m_pCurve->GetCurvePoints(0, xs, ys, 100);
    double pairs[200];
    for (int i = 0; i < count; ++i) {
        pairs[2 * i] = xs[i];
        pairs[2 * i + 1] = ys[i];
    }
    doc->SetColorantCurve(doc->GetSelectedPrinterType(), channel, nullptr, nullptr, &count, pairs);
}

void CSpotOptSubDlg::ExchangeDocData(bool load)
{
    CProofPrintDoc* doc = GetPrintDoc();
    if (!doc || !m_pWnd)
        return;
    const int t = doc->GetSelectedPrinterType();
    // Must be taken before the controls are read. When the user goes from channel 4 to 5, the
    // combo already shows 5 but the curve and sliders still belong to 4; UpdateData(true) moves
    // m_nChannel to 5 while this local keeps 4 as the place to store them.
    const int channel = ChannelInForce();
    if (load) {
        // The combo shows the channel actually in use.
        m_nChannel = channel;
        LoadChannelCurve(channel);
        // Fills only the two ranges. UpdateData then shows them, so it has to come after this
        // call.
        doc->GetColorantCurve(t, channel, &m_nHueRange, &m_nSaturationRange, nullptr, nullptr);
        UpdateData(false);
    } else {
        UpdateData(true);
        SaveChannelCurve(channel);
        doc->SetColorantCurve(t, channel, &m_nHueRange, &m_nSaturationRange, nullptr, nullptr);
    }
}

void CSpotOptSubDlg::OnChannelChange()
{
    const int before = m_nChannel;
    // Stores the old channel's values and, as a side effect, sets m_nChannel to the new selection,
    // which the comparison below relies on. Picking the same channel again therefore saves without
    // reloading.
    ExchangeDocData(false);
    if (m_nChannel != before) {
        ExchangeDocData(true);
        UpdateData(false);
    }
}

void CSpotOptSubDlg::OnCurveNotify(CCurveNotifyEvent& event)
{
    if (event.m_nMessage != WM_SPOT_CURVE) {
        event.Skip();
        return;
    }
    // Once an edit ends with no points left, the curve is reset to the straight line from 0, 0 to
    // 1, 1. The same array serves as x and y.
    if (event.GetCode() == CURVE_NOTIFY_DONE && m_pCurve && m_pCurve->GetPointCount(0) == 0) {
        const double line[2] = {0.0, 1.0};
        m_pCurve->SetCurvePoints(0, line, line, 2, false);
    }
}

void CSpotOptSubDlg::ActivateSubPage(bool active)
{
    // Shows the members again without asking the document; fresh document values need
    // ExchangeDocData(true).
    if (active)
        UpdateData(false);
}

int DocumentCurveSampler(const CurvePoint* points, int count, int range, CurvePoint* samples, int sampleCount,
                         void* pageDialog)
{
    auto* page = static_cast<CPageDialog*>(pageDialog);
    CProofPrintDoc* doc = page ? page->GetPrintDoc() : nullptr;
    // A range of 0 is refused because the points are divided by it further down.
    if (!doc || !samples || sampleCount < 1 || range == 0)
        return 0;
    // Without points the samples are all zero, and returning 1 reports them as a valid result.
    if (count < 1) {
        std::fill(samples, samples + sampleCount, CurvePoint{});
        return 1;
    }
    if (count > 101 || !points)
        return 0;
    std::vector<double> xy;
    // Leaves room for the two end points that may be added.
    xy.reserve(2 * (static_cast<size_t>(count) + 2));
    // With range 100 and points 20, 10 and 80, 90 the list becomes 0, 0.1; 0.2, 0.1; 0.8, 0.9; 1,
    // 0.9. The first and last heights are carried out to the edges, so the interpolation covers
    // the whole width.
    if (points[0].x != 0) {
        xy.push_back(0.0);
        xy.push_back(static_cast<double>(points[0].y) / range);
    }
    for (int i = 0; i < count; ++i) {
        xy.push_back(static_cast<double>(points[i].x) / range);
        xy.push_back(static_cast<double>(points[i].y) / range);
    }
    if (points[count - 1].x != range) {
        xy.push_back(1.0);
        xy.push_back(static_cast<double>(points[count - 1].y) / range);
    }
    int resultCount = 0;
    double* result = nullptr;
    if (!doc->InterpolateCurve(static_cast<int>(xy.size() / 2), xy.data(), sampleCount, &resultCount, &result))
        return 0;
    // The copy below reads sampleCount pairs from the result, so any other count is rejected. The
    // result is the engine's memory and goes back through FreeEngineMemory on this path as well.
    if (resultCount != sampleCount) {
        CProofPrintDoc::FreeEngineMemory(result);
        return 0;
    }
    // Scales back to whole units and cuts off the fraction: 0.456 at range 100 gives 45, not 46.
    for (int i = 0; i < sampleCount; ++i)
        samples[i] = {static_cast<int>(std::trunc(range * result[2 * i])),
                      static_cast<int>(std::trunc(range * result[2 * i + 1]))};
    CProofPrintDoc::FreeEngineMemory(result);
    return 1;
}

// ---- table options -------------------------------------------------------

namespace {

struct IntentRow
{
    // Kept as item data and stored in the document. It follows the ICC intent numbering and
    // differs from the list position: the second entry has value 2.
    int value;
    unsigned name;
    unsigned description;
};
// In the order the intent box lists them.
constexpr IntentRow kIntents[] = {{0, IDS_INTENT_PERCEPTUAL, IDS_ABOUT_PERCEPTUAL},
                                   {2, IDS_INTENT_SATURATION, IDS_ABOUT_SATURATION},
                                   {3, IDS_INTENT_ABSOLUTE, IDS_ABOUT_ABSOLUTE},
                                   {1, IDS_INTENT_RELATIVE, IDS_ABOUT_RELATIVE}};

} // namespace

CTableOptSubDlg::CTableOptSubDlg(CPageDialog* host) : CSubPageDlg(host) {}

bool CTableOptSubDlg::CreatePageWindow(wxWindow* parent) { return LoadTemplate(parent, "IDD_TABLE_OPT", m_pWnd); }

bool CTableOptSubDlg::OnInitDialog()
{
    CSubPageDlg::OnInitDialog();
    wxWindow* w = m_pWnd;
    m_pTableSizeBox = OptionPageItem<CIDCombo>(w, IDC_TABLE_COMBO);
    m_pIntentText = OptionPageItem<wxStaticText>(w, IDC_INTENT_DESCRIPTION);
    m_pIntentBox = OptionPageItem<CIDCombo>(w, IDC_INTENT_COMBO);
    // Walks the ids from 1470 to 1476, so a new control id within that range also needs a string
    // of the same number. Controls that are not static texts are passed over here, and the group
    // captions are set below.
    for (int id = IDC_INTENT_GROUP; id <= IDC_VALUE_TEXT; ++id)
        SetWrappedText(w, id, LoadStringResource(static_cast<unsigned>(id)));
    for (int id : {IDC_INTENT_GROUP, IDC_TABLE_GROUP, IDC_VALUE_GROUP, IDC_VALUE_16, IDC_VALUE_8})
        SetDlgItemTextId(w, id, static_cast<unsigned>(id));

    if (m_pTableSizeBox) {
        // Sizes 3 and 5 are offered only when this setting is nonzero; otherwise the list starts
        // at 9.
        const bool small = GetProfileInt("Settings", "SDP", 0) != 0;
        const wxString format = LoadStringResource(IDS_TABLE_SIZE);
        for (int size : {3, 5, 9, 17, 21, 33}) {
            if (size < 9 && !small)
                continue;
            m_pTableSizeBox->AddItem(wxString::Format(format, size, size, size), size);
        }
    }
    // With the intent controls turned off the box stays empty, and both exchange functions leave
    // the intent alone.
    if (m_bIntentControls && m_pIntentBox)
        for (const IntentRow& r : kIntents)
            m_pIntentBox->AddItem(LoadStringResource(r.name), r.value);
    w->Bind(wxEVT_COMBOBOX, [this](wxCommandEvent& e) {
        if (e.GetId() == IDC_INTENT_COMBO)
            UpdateIntentDescription();
        else
            e.Skip();
    });
    return true;
}

void CTableOptSubDlg::DoDataExchange(bool save)
{
    if (!m_pWnd)
        return;
    auto* r16 = OptionPageItem<wxRadioButton>(m_pWnd, IDC_VALUE_16);
    auto* r8 = OptionPageItem<wxRadioButton>(m_pWnd, IDC_VALUE_8);
    if (save) {
        // 0 stands for 16 bits, 1 for 8 bits and -1 for neither button set; ExchangeDocData stores
        // -1 as 16.
        m_nBitDepth = r16 && r16->GetValue() ? 0 : r8 && r8->GetValue() ? 1 : -1;
    } else {
        if (r16)
            r16->SetValue(m_nBitDepth == 0);
        if (r8)
            r8->SetValue(m_nBitDepth == 1);
    }
    if (m_bIntentControls) {
        std::intptr_t intent = m_nRenderingIntent;
        DDX_CBItemData(save, m_pIntentBox, intent);
        if (save)
            m_nRenderingIntent = static_cast<int>(intent);
    }
    std::intptr_t size = m_nTableSize;
    DDX_CBItemData(save, m_pTableSizeBox, size);
    if (save) {
        m_nTableSize = static_cast<int>(size);
        // A size of zero or below is replaced by 17, so the document gets a positive table size
        // from here.
        if (m_nTableSize <= 0)
            m_nTableSize = 17;
    }
}

void CTableOptSubDlg::ExchangeDocData(bool load)
{
    CProofPrintDoc* doc = GetPrintDoc();
    if (!doc || !m_pWnd)
        return;
    if (load) {
        if (m_bIntentControls)
            m_nRenderingIntent = doc->GetIntentSelection();
        // Any stored width other than 8 is shown as 16 bits.
        m_nBitDepth = doc->m_nTableValueSize == 8 ? 1 : 0;
        m_nTableSize = doc->GetTableSize();
        UpdateData(false);
    } else {
        UpdateData(true);
        if (m_bIntentControls)
            doc->m_nRenderingIntent = m_nRenderingIntent;
        doc->m_nTableValueSize = m_nBitDepth == 1 ? 8 : 16;
        doc->m_nTableSize = m_nTableSize;
    }
}

void CTableOptSubDlg::UpdateIntentDescription()
{
    if (!m_bIntentControls || !m_pWnd)
        return;
    // Reads the controls into the members first, because the description is looked up by
    // m_nRenderingIntent. An intent that matches no row shows the perceptual text.
    UpdateData(true);
    unsigned description = IDS_ABOUT_PERCEPTUAL;
    for (const IntentRow& r : kIntents)
        if (r.value == m_nRenderingIntent)
            description = r.description;
    if (!m_pIntentText)
        return;
    // As in SetWrappedText, the frame's size is remembered so that a longer or shorter description
    // does not change it.
    const wxSize size = m_pIntentText->GetSize();
    SetWindowTextRedraw(m_pIntentText, LoadStringResource(description));
    m_pIntentText->Wrap(size.x);
    m_pIntentText->SetSize(size);
}

void CTableOptSubDlg::ActivateSubPage(bool active)
{
    if (!active)
        return;
    // Must come before UpdateIntentDescription, which reads the controls back into the members; in
    // the other order, outdated controls would overwrite the members' values.
    UpdateData(false);
    UpdateIntentDescription();
}
