/*
 * Measures white luminance, black luminance or grey balance continuously, one kind at a time, and
 * shows the result as text and on range read-outs. ExchangeDocData brings targets and earlier
 * results from the document and takes only the results back. OnMeasure stores the kind in m_kind
 * and starts the run; GetPatchColor then supplies the patches and OnReading passes each result to
 * the section in question. m_kind must therefore be set before measuring starts and stay put until
 * it ends. RefreshButtons and the two Update methods also bring the controls back to idle.
 */
#include "display/ViewSetupAdvPage.h"
#include "display/DisplayMessageIds.h"
#include "display/DisplayWizard.h"
#include "display/DisplayControlIds.h"

#include "wizard/ControlIds.h"
#include "controls/RangeReadoutCtrl.h"
#include "core/wx/Messages.h"
#include "core/wx/ResourceModule.h"
#include "core/wx/WindowHelpers.h"
#include "display/ConnectDialog.h"
#include "display/ProofViewDoc.h"
#include "display/RangeReadoutSetup.h"
#include "display/ViewMeasureTexts.h"

#include <wx/button.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include <algorithm>
#include <cmath>

namespace {

// Groups the ids of one luminance block, so that UpdateLuminance can serve white and black with
// the same code.
struct LuminanceSection
{
    int text, label, readout;
};

// Whatever is not kWhite gets the black ids, so kBalance must not be passed in.
LuminanceSection SectionOf(int kind)
{
    return kind == CViewSetupAdvPage::kWhite
               ? LuminanceSection{IDC_VSA_WHITE_MEASURED, IDC_VSA_WHITE_LABEL, IDC_VSA_WHITE_READOUT}
               : LuminanceSection{IDC_VSA_BLACK_MEASURED, IDC_VSA_BLACK_LABEL, IDC_VSA_BLACK_READOUT};
}

// The order matches m_primaries and patch indexes 0 to 2; UpdateBalance pairs read-out and primary
// by position.
const int kPrimaryReadouts[3] = {IDC_VSA_RED_READOUT, IDC_VSA_GREEN_READOUT, IDC_VSA_BLUE_READOUT};

// A null page or an absent control is skipped silently.
void EnableItem(wxWindow* page, int id, bool enable)
{
    if (wxWindow* w = page ? page->FindWindow(id) : nullptr)
        w->Enable(enable);
}

} // namespace

CViewSetupAdvPage::CViewSetupAdvPage(CProofViewDoc* doc) : CViewBasePage(doc) { m_measuredBalanceWhite.Reset(); }

int CViewSetupAdvPage::GetTemplateId() { return IDD_VIEW_SETUP_ADV; }

// Gives null for an absent control and also for a template placeholder that has not been replaced,
// so callers test the result.
CRangeReadoutCtrl* CViewSetupAdvPage::Readout(int id) const
{
    return dynamic_cast<CRangeReadoutCtrl*>(GetDlgItem(id));
}

// Targets are not edited on this page, so saving writes back only the three measured values. A
// luminance still at -1.0 goes back as it is.
void CViewSetupAdvPage::ExchangeDocData(bool load)
{
    CProofViewDoc* vd = GetViewDoc();
    if (!vd)
        return;
    if (load) {
        m_target = vd->m_targetWhite;
        if (m_target.bIsFixed)
            m_target.SetFixedType(m_target.fixedType, TRUE);
        m_targetBlackLum = vd->m_desiredBlackLuminance;
        m_targetWhiteLum = vd->m_desiredWhiteLuminance;
        m_measuredWhiteLum = vd->m_measuredWhiteLuminance;
        m_measuredBlackLum = vd->m_measuredBlackLuminance;
        m_measuredBalanceWhite = vd->m_measuredBalanceWhite;
        return;
    }
    vd->m_measuredWhiteLuminance = m_measuredWhiteLum;
    vd->m_measuredBlackLuminance = m_measuredBlackLum;
    vd->m_measuredBalanceWhite = m_measuredBalanceWhite;
}

bool CViewSetupAdvPage::OnInitDialog()
{
    // The read-outs stand where the template keeps their places.
    for (int id : {IDC_VSA_WHITE_READOUT, IDC_VSA_BLACK_READOUT, IDC_VSA_RED_READOUT, IDC_VSA_GREEN_READOUT,
                   IDC_VSA_BLUE_READOUT})
        if (wxWindow* place = m_pWnd ? m_pWnd->FindWindow(id) : nullptr;
            place && !dynamic_cast<CRangeReadoutCtrl*>(place)) {
            // The new control takes over id, place and name. Readout looks it up by id, so the
            // placeholder must go, or the lookup could find it and the cast would give null.
            auto* readout = new CRangeReadoutCtrl(place->GetParent(), id, place->GetPosition(), place->GetSize());
            readout->SetName(place->GetName());
            place->Destroy();
        }
    CViewBasePage::OnInitDialog();
    for (int id : {IDC_VSA_BLACK_HEADING, IDC_VSA_WHITE_HEADING, IDC_VSA_BALANCE_HEADING})
        if (wxWindow* heading = GetDlgItem(id))
            heading->SetFont(heading->GetFont().Bold());
    m_greyMeasured = 0;

    struct Setup
    {
        int id, band, background;
    } setups[] = {
        {IDC_VSA_WHITE_READOUT, 606, 615}, {IDC_VSA_BLACK_READOUT, 606, 615}, {IDC_VSA_RED_READOUT, 605, 0},
        {IDC_VSA_GREEN_READOUT, 606, 0},   {IDC_VSA_BLUE_READOUT, 604, 0},
    };
    for (const Setup& s : setups)
        if (CRangeReadoutCtrl* r = Readout(s.id)) {
            SetupRangeReadout(r, s.band, 48, 52, s.background);
            // Markers stay hidden until a reading arrives. Values kept from an earlier visit come
            // back as text only.
            r->ShowMarker(false);
        }
    // The white scale is centred on the target: 120 gives 70 to 170.
    if (CRangeReadoutCtrl* r = Readout(IDC_VSA_WHITE_READOUT)) {
        r->m_dMin = m_targetWhiteLum - 50.0;
        r->m_dMax = m_targetWhiteLum + 50.0;
    }
    // The black scale starts at zero and has the target in its middle: 0.3 gives 0 to 0.6.
    if (CRangeReadoutCtrl* r = Readout(IDC_VSA_BLACK_READOUT)) {
        r->m_dMin = 0.0;
        r->m_dMax = 2.0 * m_targetBlackLum;
    }

    // The label's template text is the format for the percentage. It must be fetched before
    // UpdatePercentText first overwrites it.
    if (wxWindow* percent = GetDlgItem(IDC_VSA_PERCENT))
        m_percentFormat = percent->GetLabel();
    if (auto* slider = dynamic_cast<wxSlider*>(GetDlgItem(IDC_VSA_LEVEL_SLIDER))) {
        slider->SetTickFreq(25);
        // Moving the slider changes only m_greyLevel, which the next balance patch picks up.
        // m_darkLevel keeps the level set in the dialog.
        slider->Bind(wxEVT_SLIDER, [this, slider](wxCommandEvent&) {
            m_greyLevel = slider->GetValue();
            UpdatePercentText();
        });
    }

    SetItemTextRedraw(IDC_VSA_WHITE_TARGET, CandelaText(m_targetWhiteLum));
    SetItemTextRedraw(IDC_VSA_BLACK_TARGET, CandelaText(m_targetBlackLum));
    SetItemTextRedraw(IDC_VSA_WP_TARGET, m_target.bMonitorNative ? TextOrId(2459u) : TextOrId(WhiteText(m_target)));
    // -1.0 means not measured and leaves the text blank.
    SetItemTextRedraw(IDC_VSA_WHITE_MEASURED,
                      m_measuredWhiteLum == -1.0 ? wxString() : CandelaText(m_measuredWhiteLum * kViewToCandela));
    SetItemTextRedraw(IDC_VSA_BLACK_MEASURED,
                      m_measuredBlackLum == -1.0 ? wxString() : CandelaText(m_measuredBlackLum * kViewToCandela));
    SetItemTextRedraw(IDC_VSA_WP_MEASURED,
                      m_measuredBalanceWhite.bHasCustom ? WhiteText(m_measuredBalanceWhite) : wxString());

    const std::pair<int, int> buttons[] = {
        {IDC_VSA_MEASURE_BLACK, kBlack}, {IDC_VSA_MEASURE_WHITE, kWhite}, {IDC_VSA_MEASURE_BALANCE, kBalance}};
    // The init-capture copies kind for each button; a structured binding cannot be captured
    // directly before C++20.
    for (const auto& [id, kind] : buttons)
        if (wxWindow* b = GetDlgItem(id))
            b->Bind(wxEVT_BUTTON, [this, kind = kind](wxCommandEvent&) { OnMeasure(kind); });
    if (wxWindow* r = GetDlgItem(IDC_VSA_WHITE_RADIO))
        r->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnWhiteOrDark(false); });
    if (wxWindow* r = GetDlgItem(IDC_VSA_DARK_RADIO))
        r->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnWhiteOrDark(true); });
    if (wxWindow* b = GetDlgItem(IDC_VSA_SET_DARK))
        b->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnSetDarkLevel(); });
    // SetValue sends no radio event, so OnWhiteOrDark does not run and m_greyLevel stays as it
    // was.
    if (auto* r = dynamic_cast<wxRadioButton*>(GetDlgItem(m_darkSelected ? IDC_VSA_DARK_RADIO : IDC_VSA_WHITE_RADIO)))
        r->SetValue(true);

    RefreshButtons(false, true);
    UpdatePercentText();
    return true;
}

// Brings slider and text in line with m_greyLevel, so handlers only set the member and call this.
// Without a format the text is left alone.
void CViewSetupAdvPage::UpdatePercentText()
{
    if (auto* slider = dynamic_cast<wxSlider*>(GetDlgItem(IDC_VSA_LEVEL_SLIDER)))
        slider->SetValue(m_greyLevel);
    if (!m_percentFormat.empty())
        SetItemTextRedraw(IDC_VSA_PERCENT, FormatViewText(m_percentFormat.utf8_str(), m_greyLevel));
}

// Black and white runs use one colour whatever the index; only a balance run tells the indexes
// apart.
COLORREF CViewSetupAdvPage::GetPatchColor(int index)
{
    switch (m_kind) {
    case kBlack: return 0;
    case kWhite: return 0xFFFFFF;
    default: break;
    }
    // Percent becomes an 8-bit level, with red in the low byte of a COLORREF. For 20 percent, 20 *
    // 255 / 100 is 51 (0x33): index 0 gives 0x000033, index 2 gives 0x330000 and index 3 the grey
    // 0x333333.
    const COLORREF v = COLORREF(m_greyLevel * 255 / 100) & 0xFF;
    switch (index) {
    case 0: return v;
    case 1: return v << 8;
    case 2: return v << 16;
    default: return v | (v << 8) | (v << 16);
    }
}

double CViewSetupAdvPage::BalanceMarker(double xc, double yc, double targetX, double targetY, double greyX,
                                        double greyY)
{
    return ChannelBalanceMarker(xc, yc, targetX, targetY, greyX, greyY);
}

// Indexes 0 to 2 are the primaries and are stored; a higher one counts as grey. Until a grey has
// come, UpdateBalance gets null and keeps the measuring text.
int CViewSetupAdvPage::OnReading(int index, const _viewReading& reading)
{
    if (index > 2)
        m_greyMeasured = 1;
    else if (index >= 0)
        m_primaries[index] = reading;
    if (m_kind == kBalance)
        UpdateBalance(true, m_greyMeasured ? &reading : nullptr);
    else
        UpdateLuminance(m_kind, true, &reading);
    // Sections are left out on purpose: refreshing them passes a null reading, which would put the
    // measuring text back over the value just shown.
    RefreshButtons(true, false);
    return wxGetKeyState(WXK_ESCAPE) ? 0 : 1;
}

// Has three active states: running with a reading, running and waiting for one, and idle. While
// another kind is measured, the section is only disabled.
void CViewSetupAdvPage::UpdateLuminance(int kind, bool measuring, const _viewReading* reading)
{
    const LuminanceSection s = SectionOf(kind);
    const bool running = measuring && m_kind == kind;
    for (int id : {s.text, s.label, s.readout})
        EnableItem(m_pWnd, id, running || !measuring);
    if (running && reading) {
        // Only the displayed value is converted. The member keeps the raw Y, because OnInitDialog
        // applies the same factor when it shows the value again.
        const double cd = reading->Y * kViewToCandela;
        SetItemTextRedraw(s.text, CandelaText(cd));
        ShowDlgItem(m_pWnd, s.label, true);
        (kind == kWhite ? m_measuredWhiteLum : m_measuredBlackLum) = reading->Y;
        if (CRangeReadoutCtrl* r = Readout(s.readout)) {
            r->SetValue(cd);
            r->ShowMarker(true);
        }
    } else if (running) {
        SetItemTextRedraw(s.text, 2469u);
        ShowDlgItem(m_pWnd, s.label, false);
    } else if (!measuring) {
        wxWindow* text = GetDlgItem(s.text);
        // Going idle clears the text only if it still says measuring, so a finished value survives
        // the stop. This relies on string 2469 being the IDS_MEASURING text.
        if (text && text->GetLabel() == LoadStringResource(IDS_MEASURING)) {
            SetItemTextRedraw(s.text, wxString());
            ShowDlgItem(m_pWnd, s.label, true);
        }
    }
}

void CViewSetupAdvPage::UpdateBalance(bool measuring, const _viewReading* reading)
{
    const bool running = measuring && m_kind == kBalance;
    // The choice of level is locked during a balance run. The slider is not in this list, so the
    // grey can still be changed and GetPatchColor follows it.
    for (int id : {IDC_VSA_WHITE_RADIO, IDC_VSA_DARK_RADIO, IDC_VSA_PERCENT, IDC_VSA_PATCH_LABEL, IDC_VSA_CAPTION1,
                   IDC_VSA_CAPTION2})
        EnableItem(m_pWnd, id, !running);
    // Set dark needs both an idle balance section and the dark radio button, in line with
    // OnWhiteOrDark.
    EnableItem(m_pWnd, IDC_VSA_SET_DARK, !running && m_darkSelected);
    for (int id : {IDC_VSA_WP_MEASURED, IDC_VSA_WP_LABEL, IDC_VSA_RED_READOUT, IDC_VSA_GREEN_READOUT,
                   IDC_VSA_BLUE_READOUT})
        EnableItem(m_pWnd, id, running || !measuring);
    if (running && reading) {
        WhitePointTarget grey;
        grey.Reset();
        grey.SetCustomXY(reading->x, reading->y, TRUE);
        SetItemTextRedraw(IDC_VSA_WP_MEASURED, WhiteText(grey));
        ShowDlgItem(m_pWnd, IDC_VSA_WP_LABEL, true);
        m_measuredBalanceWhite = grey;
        // Each grey moves all three markers, using the primaries stored by OnReading.
        for (int c = 0; c < 3; ++c)
            if (CRangeReadoutCtrl* r = Readout(kPrimaryReadouts[c])) {
                r->SetValue(BalanceMarker(m_primaries[c].x, m_primaries[c].y, m_target.GetCIEx(),
                                          m_target.GetCIEy(), reading->x, reading->y));
                r->ShowMarker(true);
            }
    } else if (running) {
        SetItemTextRedraw(IDC_VSA_WP_MEASURED, 2469u);
        ShowDlgItem(m_pWnd, IDC_VSA_WP_LABEL, false);
    } else if (!measuring) {
        wxWindow* text = GetDlgItem(IDC_VSA_WP_MEASURED);
        if (text && text->GetLabel() == LoadStringResource(IDS_MEASURING)) {
            SetItemTextRedraw(IDC_VSA_WP_MEASURED, wxString());
            ShowDlgItem(m_pWnd, IDC_VSA_WP_LABEL, true);
        }
    }
}

void CViewSetupAdvPage::RefreshButtons(bool measuring, bool refreshSections)
{
    if (refreshSections) {
        UpdateLuminance(kWhite, measuring, nullptr);
        UpdateLuminance(kBlack, measuring, nullptr);
        UpdateBalance(measuring, nullptr);
    }
    const std::pair<int, int> buttons[] = {
        {IDC_VSA_MEASURE_BLACK, kBlack}, {IDC_VSA_MEASURE_WHITE, kWhite}, {IDC_VSA_MEASURE_BALANCE, kBalance}};
    for (const auto& [id, kind] : buttons)
        if (wxWindow* b = GetDlgItem(id)) {
            // The running kind's button stays enabled because pressing it again stops the run; the
            // others are disabled so that m_kind cannot change meanwhile.
            const bool mine = measuring && m_kind == kind;
            SetItemTextRedraw(id, mine ? 2468u : 2466u);
            b->Enable(mine || !measuring);
        }
}

void CViewSetupAdvPage::StopAndRestore()
{
    if (IsMeasuring())
        EndMeasuring();
    UseNormalBackground();
}

// One button both starts and stops. All state is set before StartMeasuring, since the patches and
// readings depend on it, and m_greyMeasured is cleared so that a balance run waits for a grey of
// its own.
void CViewSetupAdvPage::OnMeasure(int kind)
{
    if (IsMeasuring()) {
        StopAndRestore();
        return;
    }
    UseAltBackground();
    m_kind = kind;
    m_greyMeasured = 0;
    RefreshButtons(true, true);
    if (!StartMeasuring(kind == kBlack ? 101 : 100)) {
        // Nothing runs (no instrument, or the user gave up): idle again.
        m_measuring = 0;
        UseNormalBackground();
        RefreshButtons(false, true);
    }
}

// The base ends the run first; the refresh then clears leftover measuring texts.
void CViewSetupAdvPage::StopMeasuring()
{
    CViewBasePage::StopMeasuring();
    UseNormalBackground();
    RefreshButtons(false, true);
}

// Dark always returns to m_darkLevel, not to the last slider position: with 20 set and the slider
// moved to 35, white and then dark gives 20 again.
void CViewSetupAdvPage::OnWhiteOrDark(bool dark)
{
    m_darkSelected = dark ? 1 : 0;
    m_greyLevel = dark ? m_darkLevel : 100;
    EnableItem(m_pWnd, IDC_VSA_SET_DARK, dark);
    UpdatePercentText();
}

void CViewSetupAdvPage::OnSetDarkLevel()
{
    CViewSetBlackPatch dlg(m_pWnd);
    // Clamped before the conversion, as a negative level would turn into a huge unsigned one.
    // Cancel leaves both levels unchanged.
    dlg.m_value = unsigned(std::clamp(m_darkLevel, 0, 100));
    if (dlg.ShowModal() != wxID_OK)
        return;
    m_darkLevel = int(dlg.m_value);
    m_greyLevel = m_darkLevel;
    UpdatePercentText();
}

// A run still going is ended and the background restored before the wizard moves on; going back
// does the same.
int CViewSetupAdvPage::GetNextPageId()
{
    StopAndRestore();
    return kPatchMeasuringPage;
}

int CViewSetupAdvPage::GetBackPageId()
{
    StopAndRestore();
    return kPageInOrder;
}
