/*
 * Links the reading page to the patch file functions, which know nothing of dialogs or documents.
 * Every import, export, check and reference build first gathers the page's and document's present
 * settings with MakeFileContext, then passes them on with the converted path. Only ExportPatchData
 * reports failures to the user here; the others just return the outcome.
 */
#include "patchread/ReadPatchesBaseDlg.h"

#include "core/wx/Messages.h"
#include "core/wx/Utf8.h"
#include "engine/CmsPrinterTypes.h"
#include "instruments/InstrumentIds.h"
#include "patchread/format/PatchDataFile.h"
#include "patchread/format/ReferenceMatch.h"
#include "printer/ProofPrintDoc.h"

namespace {

std::filesystem::path PathOf(const wxString& path)
{
    return std::filesystem::path(WxToUtf8(path));
}

} // namespace

// The context borrows the page's patch list instead of copying it, so it must not outlive
// m_patches. It is built anew for each operation and so follows changes of device or target.
patchread::PatchFileContext CReadPatchesBaseDlg::MakeFileContext()
{
    patchread::PatchFileContext context;
    const bool linear = IsLinear() != 0;
    context.deviceId = m_deviceId;
    context.linear = linear;
    context.patches = m_patches;
    // The count is forced to 0 without a list, so the pair never promises patches behind a null
    // pointer.
    context.patchListCount = m_patches ? m_patchCount : 0;
    CProofPrintDoc* doc = GetPrintDoc();
    // Without a document only the page's own fields are filled; the rest keep their defaults, such
    // as a last index of -1.
    if (!doc)
        return context;
    context.deviceName = doc->GetDeviceName(m_deviceId);
    context.printerType = doc->GetEffectivePrinterType();
    context.printerTypeName = doc->PrinterTypeName(context.printerType);
    context.patchCount = doc->GetPatchCount(0, linear);
    context.lastIndex = doc->GetLastPatchIndex(0, linear);
    context.scrambled = doc->m_bScrambleColor != 0;
    // The first test that holds decides; if none does, the set stays None.
    if (doc->IsIT87ExtendedTarget())
        context.standardSet = patchread::StandardPatchSet::It873Extended;
    else if (doc->IsIT874Target())
        context.standardSet = patchread::StandardPatchSet::It874;
    else if (doc->IsECITarget())
        context.standardSet = patchread::StandardPatchSet::Eci2002;
    context.scannerIt873 =
        doc->GetSpectroDevice() == kInstrumentRovak && doc->m_nPatchSetLevel == CmsPatchLevel::It873Extended;
    return context;
}

int CReadPatchesBaseDlg::ExportPatchData(const wxString& path)
{
    const patchread::PatchFileContext context = MakeFileContext();
    switch (patchread::ExportPatchFile(context, GetMeasuredValues(), GetMeasuredCount(), PathOf(path))) {
    case patchread::ExportResult::Written:
        return 1;
    case patchread::ExportResult::OpenFailed:
        ShowMessageId(2078, static_cast<const char*>(path.utf8_str()));
        return 0;
    // Any failure other than opening the file gets the general message, without the path.
    default:
        ShowMessageId(2175);
        return 0;
    }
}

int CReadPatchesBaseDlg::verify_export_file(const wxString& path, int check, int acceptReference)
{
    return patchread::VerifyPatchFile(MakeFileContext(), PathOf(path), check != 0, acceptReference != 0);
}

int CReadPatchesBaseDlg::ImportPatchData(const wxString& path, std::vector<double>& values)
{
    return patchread::ImportPatchFile(MakeFileContext(), PathOf(path), values) ? 1 : 0;
}

// This builder and the two below name their set themselves, whatever standardSet the context
// holds.
int CReadPatchesBaseDlg::BuildReferenceValuesIT873(const wxString& path, std::vector<double>& values)
{
    return patchread::BuildReferenceValues(patchread::StandardPatchSet::It873Extended, MakeFileContext(),
                                           PathOf(path), values);
}

int CReadPatchesBaseDlg::BuildReferenceValuesIT874(const wxString& path, std::vector<double>& values)
{
    return patchread::BuildReferenceValues(patchread::StandardPatchSet::It874, MakeFileContext(), PathOf(path),
                                           values);
}

int CReadPatchesBaseDlg::BuildReferenceValuesECI2002(const wxString& path, std::vector<double>& values)
{
    return patchread::BuildReferenceValues(patchread::StandardPatchSet::Eci2002, MakeFileContext(), PathOf(path),
                                           values);
}
