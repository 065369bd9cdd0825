/*
 * Lets the user pick the measuring instrument and rebuilds the port list to suit it.
 * ExchangeDocData moves both choices between the document and the members, and UpdateData moves
 * them between the members and the two lists. OnInstrumentChange runs once when the page is set up
 * and again on each new choice; it puts the instrument into the document at once, while the port
 * waits there until the page is saved. Leaving through Next saves first and then picks the
 * following page.
 */
#include "printer/PrintSelectDeviceDlg.h"
#include "printer/PrinterMessageIds.h"
#include "instruments/InstrumentIds.h"
#include "printer/PrinterWizard.h"

#include "printer/ProofPrintDoc.h"
#include "controls/IDCombo.h"
#include "core/wx/Messages.h"
#include "printer/PrinterPageItems.h"

#include <wx/panel.h>

#include <algorithm>

namespace {

// The instruments offered, in the list's order. The text-file entry (8) is
// not one: measurement files come in through the reading page's import.
constexpr int kInstruments[] = {
    kInstrumentRovak,        kInstrumentThrum,          kInstrumentStrell,         kInstrumentStrellTransmissive,
    kInstrumentPimbar,       kInstrumentKetro,          kInstrumentKelvaneSmall,   kInstrumentKelvaneLarge,
    kInstrumentOrmidelSmall, kInstrumentOrmidelLarge,   kInstrumentMarvotab,       kInstrumentMarvotabTransmissive,
    kInstrumentMarvolin,     kInstrumentIrisetStrips,   kInstrumentIrisetPatches,  kInstrumentIrisetUvStrips,
    kInstrumentIrisetUvPatches, kInstrumentCamvessaStrips, kInstrumentCamvessaPatches};
// Follows the COM ports, which use their own numbers 1 to 4 as item data, so one integer covers
// both kinds of port.
constexpr int kUsbPort = 5;

bool UsbWithComPorts(int id) { return id == kInstrumentStrell || id == kInstrumentStrellTransmissive; }
bool UsbOnly(int id)
{
    // The range test depends on the numeric order of the instrument ids: a new id placed between
    // these two bounds becomes USB only.
    return id == kInstrumentPimbar || (id >= kInstrumentIrisetStrips && id <= kInstrumentOrmidelLarge);
}

} // namespace

bool CPrintSelectDeviceDlg::OnInitDialog()
{
    wxWindow* w = m_pWnd;
    m_pDeviceList = PageItem<CIDCombo>(w, IDC_DEVICE_LIST);
    m_pPortList = PageItem<CIDCombo>(w, IDC_PORT_LIST);
    CPageDialog::OnInitDialog(); // loads the document's values
    SetDlgItemTextId(w, IDC_DEVICE_GROUP, IDC_DEVICE_GROUP);
    if (CProofPrintDoc* doc = GetPrintDoc(); doc && m_pDeviceList)
        for (int id : kInstruments)
            m_pDeviceList->AddItem(wxString::FromUTF8(doc->GetDeviceName(id)), id);
    // The lists were still empty when the document's values were loaded, so the selection has to
    // be set again now that there are instruments to select.
    UpdateData(false);
    OnInstrumentChange(true);
    w->Bind(wxEVT_COMBOBOX, [this](wxCommandEvent& e) {
        if (e.GetId() == IDC_DEVICE_LIST)
            OnInstrumentChange();
        else
            e.Skip();
    });
    return true;
}

void CPrintSelectDeviceDlg::OnDestroy()
{
    CPageDialog::OnDestroy();
    m_pDeviceList = m_pPortList = nullptr;
}

void CPrintSelectDeviceDlg::UpdateData(bool save)
{
    if (!m_pWnd)
        return;
    std::intptr_t device = m_nDevice, port = m_nPort;
    if (m_pDeviceList)
        DDX_CBItemData(save, m_pDeviceList, device);
    if (m_pPortList)
        DDX_CBItemData(save, m_pPortList, port);
    // An empty selection is saved as 0, which is neither a listed port nor an id that loading
    // accepts.
    if (save) {
        m_nDevice = m_pDeviceList && m_pDeviceList->GetSelection() >= 0 ? static_cast<int>(device) : 0;
        m_nPort = m_pPortList && m_pPortList->GetSelection() >= 0 ? static_cast<int>(port) : 0;
    }
}

void CPrintSelectDeviceDlg::ExchangeDocData(bool load)
{
    CProofPrintDoc* doc = GetPrintDoc();
    if (!doc)
        return;
    if (load) {
        // A document holding 0 comes up as instrument 1, and anything above 27 as 27.
        m_nDevice = std::clamp(doc->m_nSpectroDevice, 1, 27);
        m_nPort = doc->m_nSpectroPort;
        UpdateData(false);
    } else {
        UpdateData(true);
        doc->m_nSpectroDevice = m_nDevice;
        doc->m_nSpectroPort = m_nPort;
    }
}

void CPrintSelectDeviceDlg::OnInstrumentChange(bool atStart)
{
    CProofPrintDoc* doc = GetPrintDoc();
    const int id = m_pDeviceList && m_pDeviceList->GetSelection() >= 0
                       ? static_cast<int>(m_pDeviceList->GetSelectedItemData())
                       : 0;
    m_nDevice = id;
    if (doc)
        doc->m_nSpectroDevice = id;
    if (!m_pPortList)
        return;
    // The port chosen for the last instrument carries over where it can.
    if (m_pPortList->GetSelection() >= 0)
        m_nPort = static_cast<int>(m_pPortList->GetSelectedItemData());
    // The old selection must be read before this, as clearing the list loses it.
    m_pPortList->Clear();
    if (UsbWithComPorts(id) || UsbOnly(id))
        m_pPortList->AddStringResource(IDS_PORT_USB, kUsbPort);
    if (!UsbOnly(id))
        for (int port = 1; port <= 4; ++port)
            m_pPortList->AddStringResource(IDS_PORT_COM1 + static_cast<unsigned>(port - 1), port);
    // A newly chosen Strell starts on USB; shown again, the page keeps the
    // port the user chose for it.
    const bool keep = atStart && UsbWithComPorts(id) && m_nPort >= 1 && m_nPort <= kUsbPort;
    // Port 3 survives a change between two COM-only instruments, while USB (5) falls back to 1
    // there. A Strell stored with port 2 shows 2 when the page opens, but choosing a Strell by
    // hand gives 5.
    if (UsbOnly(id) || (UsbWithComPorts(id) && !keep))
        m_nPort = kUsbPort;
    else if (!UsbWithComPorts(id) && (m_nPort < 1 || m_nPort > 4))
        m_nPort = 1;
    m_pPortList->SelectItemData(m_nPort);
    m_pPortList->Enable(!UsbOnly(id));
}

int CPrintSelectDeviceDlg::GetNextPageId()
{
    CProofPrintDoc* doc = GetPrintDoc();
    if (!doc)
        return kPrintStayOnPage;
    // The page's choices are stored before the next page is worked out.
    ExchangeDocData(false);
    return doc->GetProfileAction() == kActionNewProfile && !doc->m_bDoLinearize ? kColorOptionsPage
                                                                                 : kPrintPageInOrder;
}
