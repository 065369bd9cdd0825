/*
 * Lets the user choose the display kind, the instrument and its connection, then connects and
 * calibrates the instrument before the workflow goes on. The choices live in page fields that
 * ExchangeDocData converts to and from the document's own codes. The lists depend on one another:
 * the kind decides the instruments, and the instrument decides the connections, so they are filled
 * in that order. OnInitDialog also tries once per document to find a USB instrument by itself and
 * hides the pickers if it does. GetNextPageId saves the choices, runs the connection steps and
 * picks the next page, or stays when one of them fails.
 */
#include "display/ViewSelectDeviceDlg.h"
#include "instruments/ViewDevice.h"
#include "display/DisplayMessageIds.h"
#include "display/DisplayWizard.h"
#include "wizard/Shell.h"
#include "display/DisplayControlIds.h"

#include "wizard/ControlIds.h"
#include "controls/IDCombo.h"
#include "core/wx/Messages.h"
#include "core/wx/Paths.h"
#include "display/ConnectDialog.h"
#include "display/ProofViewDoc.h"

#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>

namespace {

// One entry of the instrument list: the id kept as item data, the string resource shown, and
// whether the entry is left out for LCD displays.
struct InstrumentRow
{
    int id;
    unsigned text;
    bool crtOnly;
};

// The order here is the order in the list. The first row is offered for both display kinds, so it
// is also the fallback when a stored instrument isn't available.
const InstrumentRow kInstruments[] = {
    {kViewFenik, IDS_SENSOR_VORQ, false},
    {kViewQuarelSensorL, IDS_SENSOR_QUAREL_NIVOX, false},
    {kViewQuarelSensor, IDS_SENSOR_QUAREL, true},
    {kViewDelmo, IDS_SENSOR_LUMATRIM_SERIAL, true},
    {kViewDelmoUsb, IDS_SENSOR_LUMATRIM_USB, true},
    {kViewMarvolin, IDS_SENSOR_MARVOLIN, false},
    {kViewIriset, IDS_SENSOR_IRISET, false},
    {kViewIrisetUV, IDS_SENSOR_IRISET_UV, false},
};

// Connection ids are 1 to 4 for the COM ports and 5 for USB. COM texts are consecutive, so id 3
// gives 2223 + 2 = 2225.
constexpr int kUsb = 5;
constexpr unsigned kUsbText = 2227;
constexpr unsigned kComText = 2223; // COM1; COM2..COM4 follow
constexpr int kAutoInstrument = kViewFenik;

// The holder is a local static, built at first use, so the dialog can be set before this file's
// other static data is ready.
CViewSelectDeviceDlg::PreparationDialog& Preparation()
{
    static CViewSelectDeviceDlg::PreparationDialog dialog;
    return dialog;
}

} // namespace

// Replaces the dialog GetNextPageId runs before calibration; while none is set, that step is
// skipped.
void CViewSelectDeviceDlg::SetPreparationDialog(PreparationDialog dialog) { Preparation() = std::move(dialog); }

// Index 0 is CRT and gives the whole table of eight ids; index 1 leaves out the three CRT-only
// rows and gives five.
std::vector<int> CViewSelectDeviceDlg::InstrumentsFor(int kindIndex)
{
    std::vector<int> ids;
    for (const InstrumentRow& row : kInstruments)
        if (!row.crtOnly || kindIndex == 0)
            ids.push_back(row.id);
    return ids;
}

// An instrument not named here gets the four COM ports. That includes -1, the value
// FillInstrumentList stores when its list is empty.
std::vector<int> CViewSelectDeviceDlg::ConnectionsFor(int instrumentId)
{
    switch (instrumentId) {
    case kViewQuarelSensor:
    case kViewDelmoUsb:
    case kViewIriset:
    case kViewIrisetUV:
    case kViewQuarelSensorL:
    case kViewFenik: return {kUsb};
    default: return {1, 2, 3, 4};
    }
}

bool CViewSelectDeviceDlg::IsEvaluation()
{
    CProofViewDoc* vd = GetViewDoc();
    return vd && vd->m_workflowBranch == 2;
}

int CViewSelectDeviceDlg::GetTemplateId() { return IsEvaluation() ? IDD_VIEW_SELECT_DEVICE_EVAL : IDD_VIEW_SELECT_DEVICE; }

// A list without a selection leaves its field unchanged, so a wxNOT_FOUND is not taken for a
// choice. The workflow radio is read just when the page has the calibrate button.
void CViewSelectDeviceDlg::ReadControls()
{
    if (auto* kind = dynamic_cast<wxChoice*>(GetDlgItem(IDC_VSD_KIND)); kind && kind->GetSelection() != wxNOT_FOUND)
        m_displayKind = kind->GetSelection();
    if (GetDlgItem(IDC_VSD_CALIBRATE)) {
        if (auto* r = dynamic_cast<wxRadioButton*>(GetDlgItem(IDC_VSD_PROFILE_ONLY)); r && r->GetValue())
            m_workflowRadio = 1;
        else
            m_workflowRadio = 0;
    }
    if (auto* c = dynamic_cast<CIDCombo*>(GetDlgItem(IDC_VSD_DEVICE)); c && c->GetSelection() != wxNOT_FOUND)
        m_instrumentId = int(c->GetSelectedItemData());
    if (auto* c = dynamic_cast<CIDCombo*>(GetDlgItem(IDC_VSD_PORT)); c && c->GetSelection() != wxNOT_FOUND)
        m_connectionId = int(c->GetSelectedItemData());
}

void CViewSelectDeviceDlg::WriteControls()
{
    if (auto* kind = dynamic_cast<wxChoice*>(GetDlgItem(IDC_VSD_KIND)))
        kind->SetSelection(m_displayKind == 1 ? 1 : 0);
    if (auto* r = dynamic_cast<wxRadioButton*>(GetDlgItem(m_workflowRadio == 1 ? IDC_VSD_PROFILE_ONLY : IDC_VSD_CALIBRATE)))
        r->SetValue(true);
    if (auto* c = dynamic_cast<CIDCombo*>(GetDlgItem(IDC_VSD_DEVICE)))
        c->SelectItemData(m_instrumentId);
    if (auto* c = dynamic_cast<CIDCombo*>(GetDlgItem(IDC_VSD_PORT)))
        c->SelectItemData(m_connectionId);
}

// The page and the document count differently: display kind 0 or 1 here is type 1 or 2 there, and
// radio 0 (calibrate) is m_calibrateFirst 1. In the evaluation branch m_calibrateFirst is left as
// it was in both directions.
void CViewSelectDeviceDlg::ExchangeDocData(bool load)
{
    CProofViewDoc* vd = GetViewDoc();
    if (!vd)
        return;
    if (load) {
        if (vd->m_workflowBranch != 2)
            m_workflowRadio = vd->m_calibrateFirst == 0 ? 1 : 0;
        m_displayKind = vd->m_viewDisplayType == 2 ? 1 : 0;
        m_instrumentId = vd->m_viewDeviceSelection;
        m_connectionId = vd->m_viewPortSelection;
        return;
    }
    // Without a window the fields are saved as they stand, since there are no controls to read.
    if (m_pWnd)
        ReadControls();
    if (vd->m_workflowBranch != 2)
        vd->m_calibrateFirst = m_workflowRadio == 0 ? 1 : 0;
    vd->m_viewDisplayType = m_displayKind == 1 ? 2 : 1;
    vd->m_viewDeviceSelection = m_instrumentId;
    vd->m_viewPortSelection = m_connectionId;
}

// Needs m_displayKind to be up to date. A preferred id of 0 means no preference; that, or an id
// not in the new list, selects the first entry. A CRT-only kViewDelmo is thus replaced by
// kViewFenik after a change to LCD.
void CViewSelectDeviceDlg::FillInstrumentList(int preferred)
{
    auto* combo = dynamic_cast<CIDCombo*>(GetDlgItem(IDC_VSD_DEVICE));
    if (!combo)
        return;
    combo->Clear();
    for (int id : InstrumentsFor(m_displayKind))
        for (const InstrumentRow& row : kInstruments)
            if (row.id == id)
                combo->AddStringResource(row.text, row.id);
    if (preferred == 0 || combo->SelectItemData(preferred) < 0)
        combo->SetSelection(combo->GetCount() ? 0 : wxNOT_FOUND);
    // The field is read back from the list, because the selection may differ from preferred.
    m_instrumentId = combo->GetSelection() != wxNOT_FOUND ? int(combo->GetSelectedItemData()) : -1;
}

// Uses m_instrumentId, so FillInstrumentList must have run first. A preferred COM3 (id 3) stays
// for kViewMarvolin, but for kViewIriset the list holds just USB and the connection becomes 5.
void CViewSelectDeviceDlg::FillConnectionList(int preferred)
{
    auto* combo = dynamic_cast<CIDCombo*>(GetDlgItem(IDC_VSD_PORT));
    if (!combo)
        return;
    combo->Clear();
    for (int id : ConnectionsFor(m_instrumentId))
        combo->AddStringResource(id == kUsb ? kUsbText : kComText + unsigned(id - 1), id);
    if (preferred == 0 || combo->SelectItemData(preferred) < 0)
        combo->SetSelection(combo->GetCount() ? 0 : wxNOT_FOUND);
    m_connectionId = combo->GetSelection() != wxNOT_FOUND ? int(combo->GetSelectedItemData()) : -1;
}

bool CViewSelectDeviceDlg::OnInitDialog()
{
    CPageDialog::OnInitDialog();
    CProofViewDoc* vd = GetViewDoc();
    if (auto* kind = dynamic_cast<wxChoice*>(GetDlgItem(IDC_VSD_KIND))) {
        kind->Clear();
        kind->Append("CRT");
        kind->Append("LCD");
        kind->SetSelection(m_displayKind == 1 ? 1 : 0);
        kind->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { OnKindChanged(); });
    }
    // The evaluation page names the monitor's present profile by its file name, or shows a fixed
    // text when there is none.
    if (vd && IsEvaluation()) {
        const wxString profile = vd->GetMonitorProfile();
        SetItemTextRedraw(IDC_VSD_PROFILE, profile.empty() ? TextOrId(2487u) : TextOrId(GetFileNamePart(profile)));
    }
    FillInstrumentList(m_instrumentId);
    FillConnectionList(m_connectionId);

    // Once per document: is the maker's USB colorimeter there? Without it
    // the search fails once and is not tried again.
    if (vd && vd->m_autoDetectState == -1) {
        if (vd->TestSensor(m_displayKind == 1 ? 2 : 1, kAutoInstrument, kUsb)) {
            m_instrumentId = kAutoInstrument;
            m_connectionId = kUsb;
            vd->m_autoDetectState = kAutoInstrument;
        } else {
            vd->m_autoDetectState = 0;
        }
        // The test stored its choices in the document; the page's are kept.
        FillInstrumentList(m_instrumentId);
        FillConnectionList(m_connectionId);
    }
    // With an instrument found there is nothing left to pick, so both lists and their labels are
    // hidden. They stay filled, and ReadControls still gets the found instrument from them.
    if (vd && vd->m_autoDetectState != 0)
        for (int id : {IDC_VSD_DEVICE, IDC_VSD_PORT, IDC_VSD_DEVICE_LABEL, IDC_VSD_PORT_LABEL})
            if (wxWindow* w = GetDlgItem(id))
                w->Hide();

    if (auto* c = GetDlgItem(IDC_VSD_DEVICE))
        c->Bind(wxEVT_COMBOBOX, [this](wxCommandEvent&) { OnInstrumentChanged(); });
    if (wxWindow* r = GetDlgItem(IDC_VSD_CALIBRATE))
        r->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { m_workflowRadio = 0; });
    if (wxWindow* r = GetDlgItem(IDC_VSD_PROFILE_ONLY))
        r->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { m_workflowRadio = 1; });
    // Comes after the lists are filled, since an id can be selected only when its entry exists.
    WriteControls();
    if (m_pView)
        m_pView->ShowGreyBackground();
    return true;
}

// Choosing the same kind again changes nothing. On a real change the instrument is kept if the new
// kind still offers it, the connection goes to the first one it has, and m_profileCreated is
// cleared because the profile belonged to the former choice.
void CViewSelectDeviceDlg::OnKindChanged()
{
    const int before = m_displayKind;
    ReadControls();
    if (m_displayKind == before)
        return;
    FillInstrumentList(m_instrumentId);
    FillConnectionList(0);
    if (CProofViewDoc* vd = GetViewDoc())
        vd->m_profileCreated = 0;
}

// The fields are read first because FillConnectionList goes by m_instrumentId. The old port is not
// carried over to the new instrument.
void CViewSelectDeviceDlg::OnInstrumentChanged()
{
    ReadControls();
    FillConnectionList(0);
    if (CProofViewDoc* vd = GetViewDoc())
        vd->m_profileCreated = 0;
}

// Runs connect, preparation and calibration in that order; a failure or a cancel in one of them
// returns kPageStay. The choices are saved before connecting, so they remain in the document even
// then.
int CViewSelectDeviceDlg::GetNextPageId()
{
    CProofViewDoc* vd = GetViewDoc();
    if (!vd)
        return kPageStay;
    ExchangeDocData(false);
    if (vd->m_workflowBranch != 2)
        vd->m_calibrateFirst = m_workflowRadio == 0 ? 1 : 0;

    int answer = wxID_CANCEL;
    COutcome connected = COutcome::Cancelled();
    {
        // The block ends the connect dialog's life before the next dialog opens; its answer and
        // outcome are copied out first because they are needed afterwards.
        CConnectDialog connect(vd, m_pWnd);
        answer = connect.ShowModal();
        connected = connect.GetOutcome();
    }
    // OK alone is not enough: the sensor must also be open, since calibration follows.
    if (answer != wxID_OK || !vd->IsSensorOpen()) {
        // The instrument's own words on what failed come with it.
        AppWarningBoxWithReason(m_pWnd, connected.Reason(), IDS_DEVICE_NOT_FOUND);
        return kPageStay;
    }
    // This step is for one instrument, and runs while instructions are switched on and a
    // preparation dialog has been set.
    if (m_instrumentId == kViewQuarelSensorL && vd->m_showDeviceInstructions && Preparation()) {
        int dontShow = 0;
        const int result = Preparation()(m_displayKind == 1 ? 1 : 0, m_pWnd, &dontShow);
        // Stored before the result is looked at, so "don't show again" holds even when the user
        // cancels the dialog.
        if (dontShow)
            vd->m_showDeviceInstructions = 0;
        if (result != wxID_OK)
            return kPageStay;
    }
    if (!vd->CalibrateSensor().IsDone())
        return kPageStay;
    // Evaluation goes straight to reading. Otherwise m_calibrateFirst 0 leads to the profile
    // parameters, and 1 leads to the white point page for the normal or the advanced mode.
    if (vd->m_workflowBranch == 2)
        return kEvalReadPage;
    if (vd->m_calibrateFirst == 0)
        return kProfileParametersPage;
    return vd->m_advancedMode ? kWhitePointAdvPage : kWhitePointPage;
}
