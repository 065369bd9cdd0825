/*
 * Runs a modal measuring dialog that keeps readings 0 to 2 as the primaries and turns each later
 * reading into a white text, a luminance and three channel markers. StartUp turns m_target into a
 * custom white and hides the results, and OnMeasure starts or ends a run. The markers are worked
 * out from m_primaries, so the primaries have to be read before the first white. m_shownMeasured
 * records whether a white has arrived, and StopMeasuring chooses the idle look from it.
 */
#include "display/AdjustWhiteDlg.h"
#include "display/DisplayMessageIds.h"

#include "controls/RangeReadoutCtrl.h"
#include "display/RangeReadoutSetup.h"
#include "display/ViewMeasureIds.h"
#include "display/ViewMeasureTexts.h"

#include <wx/utils.h>

namespace {

constexpr int kNativeTargetKelvin = 7500;

const int kReadouts[3] = {IDC_VIEW_RED_READOUT, IDC_VIEW_GREEN_READOUT, IDC_VIEW_BLUE_READOUT};
// Band pictures of red, green and blue.
const int kBands[3] = {605, 606, 604};

} // namespace

CAdjustWhiteDlg::CAdjustWhiteDlg(CProofViewDoc* doc, wxWindow* parent)
    : CViewMeasureModalBase(IDD_ADJUST_WHITE, doc, parent)
{
    // The read-outs stand where the template keeps their places.
    const char* const names[3] = {"Red", "Green", "Blue"};
    for (int c = 0; c < 3; ++c)
        if (wxWindow* place = FindWindow(kReadouts[c]); place && !dynamic_cast<CRangeReadoutCtrl*>(place)) {
            // The read-out takes over the placeholder's id as well as its place, because Readout()
            // looks it up by that id.
            auto* readout =
                new CRangeReadoutCtrl(place->GetParent(), kReadouts[c], place->GetPosition(), place->GetSize());
            readout->SetName(place->GetName());
            readout->SetLabel(names[c]);
            // Has to come before Destroy(), since the tab position is taken from the placeholder.
            readout->MoveAfterInTabOrder(place);
            place->Destroy();
        }
    if (wxWindow* measure = FindWindow(IDC_VIEW_MEASURE))
        measure->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnMeasure(); });
}

// Null when the item is missing or is no read-out. channel is used as an index unchecked and must
// be 0 to 2.
CRangeReadoutCtrl* CAdjustWhiteDlg::Readout(int channel) const
{
    return dynamic_cast<CRangeReadoutCtrl*>(FindWindow(kReadouts[channel]));
}

void CAdjustWhiteDlg::StartUp()
{
    m_shownMeasured = 0;
    // A preset becomes the same white as a custom one; the monitor's own
    // white (or none) is aimed at as 7500 K.
    if (m_target.bIsFixed)
        m_target.SetFixedType(m_target.fixedType, TRUE);
    if (!m_target.bIsCustom)
        m_target.SetCustomTemperature(kNativeTargetKelvin, TRUE);
    SetItemText(IDC_VIEW_TARGET_TEXT, WhiteText(m_target));
    for (int c = 0; c < 3; ++c)
        SetupRangeReadout(Readout(c), kBands[c], -1, -1, 0);
    ShowResults(false);
    ShowItem(IDC_VIEW_MEASURED_TEXT, false);
    ShowItem(IDC_VIEW_MEASURED_LABEL, false);
    RepaintAndPump();
}

void CAdjustWhiteDlg::ShowResults(bool show)
{
    for (int id : {IDC_VIEW_LUM_TEXT, IDC_VIEW_LUM_LABEL, IDC_VIEW_RED_READOUT, IDC_VIEW_GREEN_READOUT,
                   IDC_VIEW_BLUE_READOUT})
        ShowItem(id, show);
}

// COLORREF keeps red in the lowest byte, so 0x0000FF is red and 0xFF0000 is blue. Indexes from 3
// on give white.
COLORREF CAdjustWhiteDlg::GetPatchColor(int index)
{
    switch (index) {
    case 0: return 0x0000FF;
    case 1: return 0x00FF00;
    case 2: return 0xFF0000;
    default: return 0xFFFFFF;
    }
}

void CAdjustWhiteDlg::OnMeasure()
{
    // One button serves both ways: a click during a run ends it and starts nothing new.
    if (IsMeasuring()) {
        EndMeasuring();
        return;
    }
    m_darkBackground = 1;
    RepaintAndPump();
    SetItemText(IDC_VIEW_MEASURE, IDS_DONE);
    SetItemText(IDC_VIEW_MEASURED_TEXT, IDS_MEASURING);
    ShowItem(IDC_VIEW_MEASURED_TEXT, true);
    ShowItem(IDC_VIEW_MEASURED_LABEL, true);
    ShowResults(false);
    // Cleared before the start, so a run that ends without a white falls back to the unmeasured
    // look.
    m_shownMeasured = 0;
    if (!StartMeasuring(100) && IsMeasuring())
        // Nothing runs (no instrument, or the user gave up): idle again.
        EndMeasuring();
}

int CAdjustWhiteDlg::OnReading(int index, const _viewReading& reading)
{
    if (wxGetKeyState(WXK_ESCAPE))
        return 0;
    if (index < 3) {
        // A negative index stores nothing but still returns 1, as a primary does.
        if (index >= 0)
            m_primaries[index] = reading;
        return 1;
    }
    m_shownMeasured = 1;
    WhitePointTarget white;
    white.SetCustomXY(reading.x, reading.y, TRUE);
    SetItemText(IDC_VIEW_MEASURED_TEXT, WhiteText(white));
    SetItemText(IDC_VIEW_LUM_TEXT, CandelaText(reading.Y * kViewToCandela));
    for (int c = 0; c < 3; ++c)
        if (CRangeReadoutCtrl* r = Readout(c))
            r->SetValue(ChannelBalanceMarker(m_primaries[c].x, m_primaries[c].y, m_target.GetCIEx(),
                                             m_target.GetCIEy(), reading.x, reading.y));
    // Shown only at the first white, after texts and markers are set, so values of an earlier run
    // don't appear. Later whites just update them.
    if (index == 3)
        ShowResults(true);
    return 1;
}

void CAdjustWhiteDlg::StopMeasuring()
{
    CViewMeasureModalBase::StopMeasuring();
    m_darkBackground = 0;
    RepaintAndPump();
    // Without a white the dialog looks as it did at the start; otherwise the last values stay and
    // the button offers to measure again.
    if (!m_shownMeasured) {
        ShowItem(IDC_VIEW_MEASURED_TEXT, false);
        ShowItem(IDC_VIEW_MEASURED_LABEL, false);
        ShowResults(false);
        SetItemText(IDC_VIEW_MEASURE, IDS_MEASURE);
    } else {
        SetItemText(IDC_VIEW_MEASURE, IDS_REMEASURE);
    }
}
