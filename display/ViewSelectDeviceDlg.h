#pragma once
// "Select Measurement Options": the kind of display and the instrument and
// connection that measure it. Moving on opens the instrument (through the
// search dialog), shows the instrument's preparation steps when wanted and
// calibrates it.

#include "display/DisplayMessageIds.h"
#include "display/ViewPage.h"

#include <functional>
#include <vector>

class CIDCombo;

class CViewSelectDeviceDlg : public CViewPage
{
public:
    explicit CViewSelectDeviceDlg(CProofViewDoc* doc) : CViewPage(doc) {}
    int GetTemplateId() override;
    int GetTitleStringId() override { return IDS_TITLE_MEASUREMENT_OPTIONS; }
    int GetNextPageId() override;
    void ExchangeDocData(bool load) override;

    // The preparation steps of the maker's colorimeter (id 8) for a display
    // kind (0 CRT, 1 LCD): wxID_OK to go on; *dontShowAgain set when the
    // user asked not to see them again. None set: no steps are shown.
    using PreparationDialog = std::function<int(int kindIndex, wxWindow* parent, int* dontShowAgain)>;
    static void SetPreparationDialog(PreparationDialog dialog);

    // The rows the instrument list has for a display kind, in order.
    static std::vector<int> InstrumentsFor(int kindIndex);
    // The connection ids an instrument is offered on.
    static std::vector<int> ConnectionsFor(int instrumentId);

    int m_displayKind = -1;  // 0 CRT, 1 LCD
    int m_workflowRadio = 0; // 0 calibrate and profile, 1 profile only
    int m_instrumentId = -1;
    int m_connectionId = -1;

protected:
    bool OnInitDialog() override;

private:
    void ReadControls();
    void WriteControls();
    void FillInstrumentList(int preferred);
    void FillConnectionList(int preferred);
    void OnKindChanged();
    void OnInstrumentChanged();
    bool IsEvaluation();
};
