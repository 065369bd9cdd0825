/*
 * Carries the colour target's patches and readings between the print document and the reading
 * page. On loading, the patch list comes first, then the value buffer, then the document's earlier
 * readings, because the copy needs both the patch count and the buffer. On leaving, the readings
 * are committed to the document before it passes them to the engine. A padded list lives only
 * between those two exchanges, and whatever frees it must also stop m_patches pointing into it.
 */
#include "printer/reading/ColorReadPatchesDlg.h"
#include "printer/PrinterWizard.h"

#include "engine/CmsPrinterTypes.h"
#include "engine/CmsTypes.h"
#include "instruments/InstrumentIds.h"
#include "printer/ProofPrintDoc.h"
#include "printer/chart/PatchChart.h"

#include <wx/window.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Tells a measured triple from an empty or invalid one: all three values must lie from -128 to
// 128, limits included. The test is negated as a whole so that NaN, which fails every comparison,
// is rejected too.
bool IsReading(const double* v)
{
    for (int k = 0; k < 3; ++k)
        if (!(v[k] >= -128.0 && v[k] <= 128.0))
            return false;
    return true;
}

} // namespace

CColorReadPatchesDlg::CColorReadPatchesDlg(CProofPrintDoc* doc, const char* className)
    : CReadPatchesDlg(doc, className)
{
}

CColorReadPatchesDlg::~CColorReadPatchesDlg()
{
    // The base still points into the padded list until it is gone.
    m_patches = nullptr;
}

int CColorReadPatchesDlg::GetBackPageId()
{
    CProofPrintDoc* doc = GetPrintDoc();
    // Without a document the page's own device id decides.
    const int device = doc ? doc->GetSpectroDevice() : m_deviceId;
    return device == kInstrumentMarvotab ? kPrintPageInOrder : kColorOptionsPage;
}

bool CColorReadPatchesDlg::OnInitDialog()
{
    if (wxWindow* viewData = GetDlgItem(IDC_VIEW_DATA))
        viewData->Hide();
    if (wxWindow* viewGraph = GetDlgItem(IDC_VIEW_GRAPH))
        viewGraph->Hide();
    // Chart and grid block are set before the base initialises, so it starts either with a chart
    // or with null and a block of 0.
    m_pChart = nullptr;
    m_gridBlock = 0;
    if (CProofPrintDoc* doc = GetPrintDoc()) {
        m_mediaId = doc->m_nColorMedia;
        m_pChart = BuildChart(*doc);
        if (m_pChart)
            m_gridBlock = m_pChart->GetPatchesPerRow(0);
    }
    return CReadPatchesDlg::OnInitDialog();
}

void CColorReadPatchesDlg::OnDestroy()
{
    CReadPatchesDlg::OnDestroy();
    // The document owns the chart and may build another one.
    m_pChart = nullptr;
    m_state->SetChart(nullptr);
    // Left without its values handed over (no document): the copy still goes.
    FreePaddedPatches();
}

IPatchChart* CColorReadPatchesDlg::BuildChart(CProofPrintDoc& doc)
{
    CPatchChart* chart = nullptr;
    if (FAILED(doc.BuildColorTarget(&chart)))
        return nullptr;
    return chart;
}

bool CColorReadPatchesDlg::UsesPaddedList(CProofPrintDoc& doc) const
{
    return doc.GetSpectroDevice() == kInstrumentRovak && doc.m_nPatchSetLevel == CmsPatchLevel::It873Extended;
}

void CColorReadPatchesDlg::FreePaddedPatches()
{
    // Only a pointer into the copy is cleared; one to the document's own list stays valid and is
    // kept.
    if (!m_paddedPatches.empty() && m_patches == m_paddedPatches.data())
        m_patches = nullptr;
    // Swapping with an empty vector releases the memory, which clear() need not do.
    std::vector<ColorValue>().swap(m_paddedPatches);
}

void CColorReadPatchesDlg::TakePatchList(CProofPrintDoc& doc)
{
    FreePaddedPatches();
    int count = 0;
    std::uint32_t space = 0;
    ColorValue* list = nullptr;
    doc.GetColorPatches(&count, &space, &list);
    if (!list)
        count = 0;
    m_patches = list;
    m_patchCount = std::max(count, 0);
    if (!UsesPaddedList(doc) || m_patchCount <= 0)
        return;
    // Only the kind and the four ink channels are taken; the positions past
    // the target are paper white.
    const int taken = std::min(m_patchCount, kPaddedPatches);
    // Remembered for the way back: a list of 963 or more gives 963, a shorter one its own length.
    m_targetPatches = std::min(m_patchCount, kScannerTargetPatches);
    try {
        m_paddedPatches.assign(kPaddedPatches, ColorValue{});
    } catch (const std::bad_alloc&) {
        // Without memory for the copy the page has no patches at all, rather than an unpadded
        // list.
        m_paddedPatches.clear();
        m_patches = nullptr;
        m_patchCount = 0;
        return;
    }
    // With 963 patches in the document, entries 0 to 962 are copied and 963 to 987 keep their
    // initial channels, marked as Cmyk16.
    for (int i = 0; i < kPaddedPatches; ++i) {
        ColorValue& to = m_paddedPatches[static_cast<std::size_t>(i)];
        to.kind = ColorKind::Cmyk16;
        if (i < taken) {
            to.kind = list[i].kind;
            std::memcpy(to.channels, list[i].channels, 4 * sizeof(std::uint16_t));
        }
    }
    m_patches = m_paddedPatches.data();
    m_patchCount = kPaddedPatches;
}

void CColorReadPatchesDlg::TakeMeasuredValues(CProofPrintDoc& doc)
{
    const std::span<const double> readings = doc.ColorReadings();
    if (readings.empty() || !m_measuredValues)
        return;
    // Three doubles make one patch, and the list length caps the copy: 30 doubles against 8
    // patches copy 24.
    const int n = std::min(static_cast<int>(readings.size() / 3), m_patchCount);
    {
        const std::unique_lock<std::mutex> lock = LockValues();
        std::copy(readings.begin(), readings.begin() + 3 * static_cast<std::ptrdiff_t>(n), m_measuredValues);
        m_lastValidPatch = -1;
        // Searching from the end allows gaps: readings at 0 to 4 and at 7 give 7, and no reading
        // at all leaves -1.
        for (int i = n - 1; i >= 0; --i)
            if (IsReading(m_measuredValues + 3 * i)) {
                m_lastValidPatch = i;
                break;
            }
    }
    FindNextUnreadPatch();
}

void CColorReadPatchesDlg::ExchangeDocData(bool load)
{
    CProofPrintDoc* doc = GetPrintDoc();
    if (!doc)
        return;
    if (load) {
        m_autoScroll = doc->m_bColorAutoScroll;
        m_splitPatches = doc->m_bColorSplitPatches;
        m_viewMode = 0;
        TakePatchList(*doc);
        AllocateValues();
        TakeMeasuredValues(*doc);
        SetValuesChanged(1);
        return;
    }

    // The check boxes keep the two members current.
    doc->m_bColorAutoScroll = m_autoScroll ? 1 : 0;
    doc->m_bColorSplitPatches = m_splitPatches ? 1 : 0;
    // Must be asked before the copy is freed, since HasPaddedPatches() is false afterwards.
    const bool padded = UsesPaddedList(*doc) && HasPaddedPatches();
    FreePaddedPatches();
    if (!m_measuredValues)
        return;
    // The last valid index decides, so gaps before it are included: index 970 gives 971, which a
    // padded list then cuts to 963, and -1 gives 0.
    int count = std::min(m_lastValidPatch + 1, m_patchCount);
    // The filler positions after the target are not handed over: the
    // engine takes the readings only when they match the document's list.
    if (padded)
        count = std::min(count, m_targetPatches);
    // The values the page read into become the document's readings.
    doc->CommitColorReadings(ValuesBuffer(), std::max(count, 0));
    doc->PushColorDataToEngine();
}
