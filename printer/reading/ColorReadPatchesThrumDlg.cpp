/*
 * Connects the colour target's document data to a reading page that can handle the target in two
 * parts, and decides which page follows or precedes it. Loading sets the patch list and count,
 * allocates the values and then takes over the document's readings; leaving commits them and,
 * except after part 1, sends them on to the engine. Both page choices compare patch counts with
 * the instrument's stored target and may ask the user, who can then remain on the page.
 */
#include "printer/reading/ColorReadPatchesThrumDlg.h"
#include "printer/PrinterMessageIds.h"
#include "printer/PrinterWizard.h"

#include "core/wx/Messages.h"
#include "printer/ProofPrintDoc.h"
#include "printer/chart/PatchChart.h"

#include <wx/checkbox.h>

#include <algorithm>

bool CColorReadPatchesThrumDlg::OnInitDialog()
{
    if (CProofPrintDoc* doc = GetPrintDoc())
        m_mediaId = doc->m_nColorMedia;
    // The current and the whole chart start as the same object, null if it could not be built, and
    // both are set before the base initialises.
    m_pChart = BuildTargetChart();
    m_pWholeChart = m_pChart;
    m_gridBlock = m_pChart ? m_pChart->GetPatchesPerRow(0) : 0;
    const bool started = CReadPatchesThrumDlg::OnInitDialog();
    ShowItem(IDC_VIEW_DATA, false);
    ShowItem(IDC_VIEW_GRAPH, false);
    if (auto* split = dynamic_cast<wxCheckBox*>(GetDlgItem(IDC_SPLIT_PATCHES)))
        split->SetValue(m_splitPatches != 0);
    return started;
}

IPatchChart* CColorReadPatchesThrumDlg::BuildTargetChart()
{
    CProofPrintDoc* doc = GetPrintDoc();
    CPatchChart* chart = nullptr;
    if (!doc || FAILED(doc->BuildColorTarget(&chart)))
        return nullptr;
    return chart;
}

void CColorReadPatchesThrumDlg::ExchangeDocData(bool load)
{
    CProofPrintDoc* doc = GetPrintDoc();
    if (!doc)
        return;
    if (load) {
        m_autoScroll = doc->m_bColorAutoScroll != 0 ? 1 : 0;
        m_splitPatches = doc->m_bColorSplitPatches != 0 ? 1 : 0;
        m_viewMode = 0;
        int count = 0;
        std::uint32_t space = 0;
        ColorValue* patches = nullptr;
        doc->GetColorPatches(&count, &space, &patches);
        m_patches = patches;
        // A missing list counts as empty, whatever count came back with it.
        m_patchCount = patches ? count : 0;
        m_patchColorSpace = space;
        AllocateValues();
        GetPreExistingAcquiredData();
        return;
    }
    // The check box is read only here, on leaving; if it is absent, the member keeps the value
    // loaded from the document.
    if (auto* split = dynamic_cast<wxCheckBox*>(GetDlgItem(IDC_SPLIT_PATCHES)))
        m_splitPatches = split->GetValue() ? 1 : 0;
    doc->m_bColorAutoScroll = m_autoScroll ? 1 : 0;
    doc->m_bColorSplitPatches = m_splitPatches ? 1 : 0;
    SetAcquiredData();
    // A two-part target goes to the engine once part 2 has been left.
    if (GetTargetPart() != 1)
        PushColorDataToEngine();
}

void CColorReadPatchesThrumDlg::PushColorDataToEngine()
{
    if (CProofPrintDoc* doc = GetPrintDoc())
        doc->PushColorDataToEngine();
}

void CColorReadPatchesThrumDlg::GetPreExistingAcquiredData()
{
    CProofPrintDoc* doc = GetPrintDoc();
    const std::span<const double> readings = doc ? doc->ColorReadings() : std::span<const double>();
    // No document or no readings is passed on as null with a count of 0; otherwise three doubles
    // count as one patch.
    TakeDocumentValues(readings.empty() ? nullptr : readings.data(), static_cast<int>(readings.size() / 3));
}

void CColorReadPatchesThrumDlg::SetAcquiredData()
{
    CProofPrintDoc* doc = GetPrintDoc();
    // With no values to hand over, the document's readings stay untouched.
    if (!doc || !Values().HasValues())
        return;
    doc->CommitColorReadings(ValuesBuffer(), DocumentCount());
}

int CColorReadPatchesThrumDlg::GetNextPageId()
{
    const bool firstOfTwo = GetTargetPart() == 1;
    const int moveOn = firstOfTwo ? kPrintPageInOrder : kPrintOptionsPage;
    // With no device, or a stored target state of 2, the user moves on without being asked.
    if (!HasDevice() || GetStoredTargetState() == 2)
        return moveOn;
    unsigned text = 0, question = 0;
    if (firstOfTwo) {
        // The instrument holding exactly part 2's patches is ready for part 2.
        CVansa* driver = Link()->GetThrumDriver();
        const long stored = driver ? driver->GetTargetTable().totalPatches : 0;
        // With a total of 1000 and a first part of 600, a stored table of 400 passes without a
        // question, while one of 600 does not. No driver counts as 0 stored patches.
        if (GetTotalPatchCount() == Values().Layout().firstPartPatches + stored)
            return moveOn;
        text = IDS_THRUM_PART1_COPIED;
        question = IDS_THRUM_CLEAR_BEFORE_PART2;
    }
    // Outside part 1 both ids are still 0 here. A false result keeps the user on the page.
    return WarnBeforeLeaving(text, question) ? moveOn : kPrintStayOnPage;
}

int CColorReadPatchesThrumDlg::GetBackPageId()
{
    const bool secondOfTwo = GetTargetPart() == 2;
    const int goBack = secondOfTwo ? kPrintPageInOrder : kColorOptionsPage;
    // Only part 2 can lead to a question; otherwise going back is immediate.
    if (!secondOfTwo || !HasDevice() || GetStoredTargetState() == 2)
        return goBack;
    CVansa* driver = Link()->GetThrumDriver();
    const long stored = driver ? driver->GetTargetTable().totalPatches : 0;
    const long secondPart = Values().Layout().wholePatches - Values().Layout().firstPartPatches;
    // The mirror of the forward check: with 1000 patches in the whole layout and 600 in part 1,
    // part 2 has 400, so a total of 1000 needs 600 stored to go back unasked.
    if (GetTotalPatchCount() == secondPart + stored)
        return goBack;
    return WarnBeforeLeaving(IDS_THRUM_HOLDS_PART2, IDS_THRUM_CLEAR_BEFORE_GOING_BACK) ? goBack : kPrintStayOnPage;
}
