#pragma once
// The printer workflow's instrument page: the instrument that reads the
// printed targets and, where it allows a choice, its port.

#include "printer/PrinterMessageIds.h"
#include "printer/PrintPage.h"
#include "printer/PrinterPageIds.h"

class CIDCombo;

class CPrintSelectDeviceDlg : public CPrintPage
{
public:
    explicit CPrintSelectDeviceDlg(CProofPrintDoc* doc) : CPrintPage(doc) {}
    int GetTemplateId() override { return IDD_PRINT_SELECT_DEVICE; }
    int GetTitleStringId() override { return IDS_TITLE_SELECT_DEVICE; }
    void ExchangeDocData(bool load) override;
    int GetNextPageId() override;
    // Fills the port list for the chosen instrument (also at start).
    // atStart: the page is being shown, and keeps the document's port when
    // the list offers it; otherwise the user chose another instrument.
    void OnInstrumentChange(bool atStart = false);

    CIDCombo* m_pPortList = nullptr;
    CIDCombo* m_pDeviceList = nullptr;
    int m_nDevice = 1;
    int m_nPort = 0;

protected:
    bool OnInitDialog() override;
    void OnDestroy() override;

private:
    void UpdateData(bool save);
};
