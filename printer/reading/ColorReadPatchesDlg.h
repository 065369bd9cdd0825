#pragma once
// The page on which the user measures the printed colour target with a spot,
// x-y table or scanning instrument. It builds the colour chart, takes the
// document's patch list and measured values when it is entered and hands
// the values back (and on to the engine) when it is left.
//
// The scanning reader lays the extended IT8.7/3 set out on 988 positions of
// which it reads 963; the page then works on its own copy of the patch list
// padded to 988 entries and hands back no more values than the document's
// list holds (at most 963).

#include "printer/reading/ReadPatchesDlg.h"
#include "printer/PrinterWizard.h"
#include "printer/PrinterMessageIds.h"

#include <vector>

struct ColorValue;

class CColorReadPatchesDlg : public CReadPatchesDlg
{
public:
    // Positions of the scanning reader's extended IT8.7/3 chart, and how
    // many of them hold the target.
    static constexpr int kPaddedPatches = 988;
    static constexpr int kScannerTargetPatches = 963;

    explicit CColorReadPatchesDlg(CProofPrintDoc* doc, const char* className = "CColorReadPatchesDlg");
    ~CColorReadPatchesDlg() override;

    int IsLinear() override { return 0; }
    int GetTitleStringId() override { return IDS_TITLE_READ_PATCHES; }
    int GetNextPageId() override { return kPrintOptionsPage; }
    // The x-y table goes back through its locate page.
    int GetBackPageId() override;
    void ExchangeDocData(bool load) override;

    // True while the page works on its padded copy of the patch list.
    bool HasPaddedPatches() const { return !m_paddedPatches.empty(); }

protected:
    bool OnInitDialog() override;
    void OnDestroy() override;
    // The chart the page reads: the document's colour target, laid out for
    // the selected instrument (null when it cannot be built).
    virtual IPatchChart* BuildChart(CProofPrintDoc& doc);
    // True when the page pads the patch list: the scanning reader on the
    // extended IT8.7/3 set.
    bool UsesPaddedList(CProofPrintDoc& doc) const;

private:
    void TakePatchList(CProofPrintDoc& doc);
    void TakeMeasuredValues(CProofPrintDoc& doc);
    void FreePaddedPatches();

    std::vector<ColorValue> m_paddedPatches;
    // The document's own patches within the padded list.
    int m_targetPatches = 0;
};
