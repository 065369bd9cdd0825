#pragma once
// Base of every page on which the user measures a printed target: the
// instrument, the patch list, the measured values and progress markers, and
// the operations that export, check and import measured-patch files and turn
// reference files of the standard patch sets into measured values. The
// formats themselves live in patchread/format; this side fills in what the
// page and the printer document know and shows the messages.

#include "printer/PrintPage.h"
#include "core/Outcome.h"
#include "patchread/format/PatchData.h"

#include <string>
#include <vector>

#include <wx/string.h>

struct ColorValue;

class CReadPatchesBaseDlg : public CPrintPage
{
public:
    explicit CReadPatchesBaseDlg(CProofPrintDoc* doc) : CPrintPage(doc) {}

    // Writes a measured-patch file; done, or failed after a message has been
    // shown. The old file stays whole when the save fails.
    virtual COutcome ExportPatchData(const wxString& path);
    // Done when the file is acceptable for this page; failed when it cannot
    // be opened or holds readings of another target (check 0: every file
    // that opens is acceptable).
    virtual COutcome verify_export_file(const wxString& path, int check, int acceptReference);
    // Done with Lab triples (3 doubles a patch) in values; failed (values
    // untouched) when the file cannot be read or holds readings of another
    // kind of target, with why it was refused (no reason when it could not be
    // read at all). The caller shows ShowImportFailure.
    virtual COutcome ImportPatchData(const wxString& path, std::vector<double>& values);
    // "Failed to read file" for path, with the failed import's reason under it.
    void ShowImportFailure(const wxString& path, const COutcome& import);
    // 1 on a linearization page, 0 on a colour page.
    virtual int IsLinear() = 0;
    // Done when every set found its patch; failed when not all did (values
    // set) or the file is no reference file (values untouched).
    virtual COutcome BuildReferenceValuesIT873(const wxString& path, std::vector<double>& values);
    virtual COutcome BuildReferenceValuesIT874(const wxString& path, std::vector<double>& values);
    virtual COutcome BuildReferenceValuesECI2002(const wxString& path, std::vector<double>& values);
    virtual double* GetMeasuredValues() { return m_measuredValues; }
    // How many triples GetMeasuredValues holds.
    virtual int GetMeasuredCount() { return m_patchCount; }

    // What the file formats need of this page and its document.
    patchread::PatchFileContext MakeFileContext();

    int m_deviceId = 0;
    int m_allPatchesRead = 0;
    int m_patchCount = 0;
    int m_lastValidPatch = -1;
    // Owned by the reading page that allocates them.
    double* m_measuredValues = nullptr;
    ColorValue* m_patches = nullptr;
};
