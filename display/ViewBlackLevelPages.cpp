/*
 * Runs the wizard's black-level and brightness readings. The two black pages take three readings a
 * run: one keeps the highest luminance, the other the lowest together with the spread. The
 * brightness page instead shows each new reading as a percentage on a scale with an ideal band.
 * ExchangeDocData carries results between page and document, and the darkest-black page stores its
 * values there before the document's range check decides which page follows.
 */
#include "display/ViewBlackLevelPages.h"
#include "display/DisplayMessageIds.h"
#include "display/DisplayWizard.h"
#include "wizard/Shell.h"

#include "controls/RangeReadoutCtrl.h"
#include "controls/TextMButton.h"
#include "core/wx/ResourceModule.h"
#include "display/ProofViewDoc.h"
#include "display/ViewMeasureIds.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/log.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/utils.h>
#include <wx/xrc/xmlres.h>

namespace {

constexpr int kBandPicture = 606;

} // namespace

// ---- CViewLightestBlackSubDlg

bool CViewLightestBlackSubDlg::CreatePageWindow(wxWindow* parent)
{
    return LoadViewMeasureTemplate(parent, m_templateId, m_pWnd);
}

// ---- CViewLightestBlackDlg

CViewLightestBlackDlg::CViewLightestBlackDlg(CProofViewDoc* doc) : CViewReadingsPage(doc)
{
    m_logName = "QuarelLightestBlack.log";
    m_askRetry = 1;
}

CViewLightestBlackDlg::~CViewLightestBlackDlg() = default;

int CViewLightestBlackDlg::GetTemplateId() { return IDD_VIEW_LIGHTEST_BLACK; }

int CViewLightestBlackDlg::PaneTemplateFor(int displayType, double brightestWhite)
{
    // Type 2 is treated as LCD and any other value as CRT. A brightest white of exactly -1.0
    // selects the first LCD text. Without a document the caller passes 1 and -1.0, which ends at
    // the CRT pane.
    if (displayType != 2)
        return IDD_VIEW_LIGHTEST_BLACK_CRT;
    return brightestWhite == -1.0 ? IDD_VIEW_LIGHTEST_BLACK_LCD : IDD_VIEW_LIGHTEST_BLACK_LCD_AGAIN;
}

bool CViewLightestBlackDlg::OnInitDialog()
{
    CViewReadingsPage::OnInitDialog();
    SetViewFont(IDC_VIEW_SKIP_HINT);
    m_sampleFormat = TakeTemplateText(IDC_VIEW_SAMPLE);
    if (auto* gauge = dynamic_cast<wxGauge*>(GetDlgItem(IDC_VIEW_PROGRESS)))
        gauge->SetRange(3);

    CProofViewDoc* vd = GetViewDoc();
    m_pane = std::make_unique<CViewLightestBlackSubDlg>(
        this, PaneTemplateFor(vd ? vd->m_viewDisplayType : 1, vd ? vd->m_brightestWhite : -1.0));
    wxWindow* place = GetDlgItem(IDC_VIEW_PANE_PLACE);
    if (place && m_pane->CreateSubPage(this)) {
        wxWindow* pane = m_pane->GetSafeWindow();
        const wxRect r = place->GetRect();
        // The pane takes the placeholder's position and width but keeps its own height. With a
        // placeholder 200 high and a pane of 150, dy is 50 and the items below move up by 50; a
        // taller pane makes dy negative and pushes them down.
        const int height = pane->GetSize().y;
        pane->SetSize(r.x, r.y, r.width, height);
        pane->Show();
        // What follows the instructions moves up under the pane.
        const int dy = r.height - height;
        for (int id : {IDC_VIEW_SKIP, IDC_VIEW_MEASURE, IDC_VIEW_SKIP_ICON, IDC_VIEW_SKIP_HINT, IDC_VIEW_SAMPLE,
                       IDC_VIEW_PROGRESS, IDC_VIEW_COMPLETE, IDC_VIEW_CHECK, IDC_VIEW_VALUE, IDC_VIEW_BLACK_LABEL})
            if (wxWindow* w = GetDlgItem(id))
                w->Move(w->GetPosition().x, w->GetPosition().y - dy);
    } else {
        // The page works on without its pane, and the items keep their template places.
        m_pane.reset();
    }
    if (wxWindow* skip = GetDlgItem(IDC_VIEW_SKIP))
        skip->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnSkip(); });
    UpdateControls(0);
    return true;
}

void CViewLightestBlackDlg::OnDestroy()
{
    CViewReadingsPage::OnDestroy();
    if (m_pane)
        m_pane->DestroyWindow();
    m_pane.reset();
}

void CViewLightestBlackDlg::ExchangeDocData(bool load)
{
    CProofViewDoc* vd = GetViewDoc();
    if (!vd)
        return;
    ExchangeResult(load, vd->m_lightestBlack, m_lightestY);
}

int CViewLightestBlackDlg::GetBackPageId()
{
    EndForBack();
    return kWhitePointPage;
}

void CViewLightestBlackDlg::UpdateControls(int measuring)
{
    CViewReadingsPage::UpdateControls(measuring);
    const bool hint = !m_hasResult && !measuring;
    ShowItem(IDC_VIEW_SKIP_HINT, hint);
    ShowItem(IDC_VIEW_SKIP_ICON, hint);
}

int CViewLightestBlackDlg::PrepareRun()
{
    // Zero is the start of a running maximum: readings of 0.30, 0.34 and 0.31 leave 0.34.
    m_lightestY = 0.0;
    m_hasResult = 0;
    StartThreeReadings();
    return 101;
}

int CViewLightestBlackDlg::OnReading(int index, const _viewReading& reading)
{
    m_lightestY = std::max(m_lightestY, reading.Y);
    SetItemText(IDC_VIEW_VALUE, LuminanceText(m_lightestY));
    return NextOfThreeReadings(index);
}

void CViewLightestBlackDlg::OnSkip()
{
    // Skipping also gives up a result already measured.
    if (IsMeasuring())
        EndForBack();
    m_hasResult = 0;
    CShell* view = m_pView;
    CShell* doc = m_pView;
    if (!view)
        return;
    // Looked up now and captured by value, so the posted command uses no member of a page that may
    // be gone.
    const int wizard = doc->GetCurrentWizard();
    const int index = doc->GetPageIndex(kPatchMeasuringPage, wizard);
    // The page goes with the change, so it runs after this handler.
    view->PostCommand([view, wizard, index] { view->GoToPage(wizard, index); });
}

// ---- CViewDarkestBlackDlg

CViewDarkestBlackDlg::CViewDarkestBlackDlg(CProofViewDoc* doc) : CViewReadingsPage(doc)
{
    m_logName = "QuarelDarkestBlack.log";
    m_askRetry = 1;
}

int CViewDarkestBlackDlg::GetTemplateId() { return IDD_VIEW_DARKEST_BLACK; }

bool CViewDarkestBlackDlg::OnInitDialog()
{
    CViewReadingsPage::OnInitDialog();
    m_sampleFormat = TakeTemplateText(IDC_VIEW_SAMPLE);
    if (auto* gauge = dynamic_cast<wxGauge*>(GetDlgItem(IDC_VIEW_PROGRESS)))
        gauge->SetRange(3);
    UpdateControls(0);
    return true;
}

void CViewDarkestBlackDlg::ExchangeDocData(bool load)
{
    CProofViewDoc* vd = GetViewDoc();
    if (!vd)
        return;
    ExchangeResult(load, vd->m_darkestBlack, m_blackMin);
    // The spread travels beside the result and is copied here in both directions.
    if (load)
        m_blackRange = vd->m_darkestBlackRange;
    else
        vd->m_darkestBlackRange = m_blackRange;
}

int CViewDarkestBlackDlg::GetNextPageId()
{
    // Stored first, so that the document holds this page's values when it is asked about the
    // range.
    ExchangeDocData(false);
    CProofViewDoc* vd = GetViewDoc();
    if (!vd || !vd->IsLowRange())
        return kPageInOrder;
    const bool lcd = vd->m_viewDisplayType == 2;
    CLowRangeMsg warning(lcd ? IDD_VIEW_LOW_RANGE_LCD : IDD_VIEW_LOW_RANGE_CRT, nullptr);
    // Any ending other than OK, closing the dialog included, leads back to the lightest-black
    // page.
    const bool goOn = warning.ShowModal() == wxID_OK;
    if (!goOn)
        return kLightestBlackPage;
    return lcd ? kPatchMeasuringPage : kManualBrightSelPage;
}

int CViewDarkestBlackDlg::GetBackPageId()
{
    EndForBack();
    return kPageInOrder;
}

int CViewDarkestBlackDlg::PrepareRun()
{
    // The extremes start at opposite ends so that the first reading replaces both, provided it
    // lies between 0 and 1000.
    m_blackRange = 0.0;
    m_blackMax = 0.0;
    m_blackMin = 1000.0;
    m_hasResult = 0;
    StartThreeReadings();
    return 101;
}

int CViewDarkestBlackDlg::OnReading(int index, const _viewReading& reading)
{
    m_blackMax = std::max(m_blackMax, reading.Y);
    m_blackMin = std::min(m_blackMin, reading.Y);
    SetItemText(IDC_VIEW_VALUE, LuminanceText(m_blackMin));
    // The index counts from 0, so the spread is set at the third reading: 0.20, 0.25 and 0.22 give
    // 0.05. A run that ends sooner leaves it at 0.
    if (index >= 2)
        m_blackRange = m_blackMax - m_blackMin;
    return NextOfThreeReadings(index);
}

// ---- CViewBrightnessDlg

CViewBrightnessDlg::CViewBrightnessDlg(CProofViewDoc* doc) : CViewReadoutPage(doc) { m_askRetry = 1; }

int CViewBrightnessDlg::GetTemplateId() { return IDD_VIEW_BRIGHTNESS; }

int CViewBrightnessDlg::PercentOf(double luminance) const
{
    const double span = m_rangeHigh - m_rangeLow;
    // The negated test also catches a span that is not a number, besides zero and reversed spans.
    if (!(span > 0.0) || !std::isfinite(luminance))
        return 0;
    const double percent = (luminance - m_rangeLow) * 100.0 / span;
    // Far outside the span the marker simply stays at an end.
    return int(std::clamp(percent, -1.0e6, 1.0e6));
}

void CViewBrightnessDlg::ExchangeDocData(bool load)
{
    CProofViewDoc* vd = GetViewDoc();
    if (!vd)
        return;
    if (load) {
        double ideal = 0.0, upper = 0.0, low = 0.0, high = 0.0;
        vd->GetIdealRange(&ideal, &upper, &low, &high);
        // The first two outputs become the ends of the scale and must be set before PercentOf is
        // called, since it places the band's limits between them.
        m_rangeLow = ideal;
        m_rangeHigh = upper;
        m_bandLowPercent = PercentOf(low);
        m_bandHighPercent = PercentOf(high);
    }
    ExchangeResult(load, vd->m_lastBright, m_measuredY);
}

bool CViewBrightnessDlg::OnInitDialog()
{
    CViewReadoutPage::OnInitDialog();
    SetViewFont(IDC_VIEW_WARNING);
    // The band's percentages come from ExchangeDocData(true), which has to have run before this.
    m_readout = AttachReadout(kBandPicture, m_bandLowPercent, m_bandHighPercent, 0.0, 100.0);
    if (m_readout) {
        // "Good" stands over the middle of the band.
        if (wxWindow* good = GetDlgItem(IDC_VIEW_GOOD)) {
            // The label's template place counts as the 50 percent point. A band from 40 to 80 has
            // its middle at 60, so on a read-out 300 wide the label moves 30 pixels right.
            const int dx = ((m_bandLowPercent + m_bandHighPercent) / 2 - 50) * m_readout->GetSize().x / 100;
            good->Move(good->GetPosition().x + dx, good->GetPosition().y);
        }
    }
    if (m_hasResult)
        SetItemText(IDC_VIEW_VALUE, LuminanceText(m_measuredY));
    UpdateMarker(PercentOf(m_measuredY));
    UpdateControls(0);
    return true;
}

int CViewBrightnessDlg::GetBackPageId()
{
    EndForBack();
    return kDarkestBlackPage;
}

void CViewBrightnessDlg::UpdateControls(int measuring)
{
    CViewReadoutPage::UpdateControls(measuring);
    ShowReadoutAndHint(measuring);
}

int CViewBrightnessDlg::OnReading(int index, const _viewReading& reading)
{
    // Each reading replaces the one before, and the first is already enough for a result.
    m_measuredY = reading.Y;
    m_hasResult = 1;
    UpdateMarker(PercentOf(m_measuredY));
    return ContinuousReading(index, m_measuredY);
}

// ---- CLowRangeMsg

CLowRangeMsg::CLowRangeMsg(int templateId, wxWindow* parent)
{
    bool loaded = false;
    {
        // Silences wxWidgets' log messages for this load only; a failure is handled below.
        wxLogNull quiet;
        loaded = wxXmlResource::Get()->LoadDialog(this, parent, ViewMeasureXrcName(templateId));
    }
    if (!loaded) {
        // An empty dialog still gives ShowModal a window to run. There are no controls to fill, so
        // the rest is left out.
        Create(parent, wxID_ANY, wxString());
        return;
    }
    // Has to come before the FindWindow calls, which look controls up by these numeric ids.
    ApplyViewMeasureIds(this);
    if (templateId == IDD_VIEW_LOW_RANGE_LCD) {
        // The string table's texts, so that a translated table applies.
        SetTitle(LoadStringResource(IDD_VIEW_LOW_RANGE_LCD));
        // Each control's id is also the id of its string.
        for (int id : {IDC_VIEW_LOW_TEXT1, IDC_VIEW_LOW_TEXT2, IDC_VIEW_LOW_TEXT3})
            if (wxWindow* w = FindWindow(id))
                w->SetLabel(LoadStringResource(unsigned(id)));
        if (wxWindow* ok = FindWindow(wxID_OK))
            ok->SetLabel(LoadStringResource(IDS_CONTINUE_BUTTON));
        if (wxWindow* cancel = FindWindow(wxID_CANCEL))
            cancel->SetLabel(LoadStringResource(IDS_TRY_AGAIN_BUTTON));
    }
    // Wrapping follows the text changes so that it works on the final wording, and centring comes
    // last to use the resulting size.
    WrapTemplateTexts(this);
    CentreOnScreen();
}
