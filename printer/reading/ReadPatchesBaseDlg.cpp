/*
 * Connects the reading pages to the patch file formats. MakeFileContext gathers what the page and
 * the document know about the current target, and the export, verify, import and reference methods
 * below pass a fresh context to the patchread functions. Their results come back as a COutcome;
 * ImportPatchData also turns the kind of refusal into a sentence for the user, which
 * ShowImportFailure puts under the general message.
 */
#include "printer/reading/ReadPatchesBaseDlg.h"
#include "printer/PrinterMessageIds.h"

#include "core/wx/Messages.h"
#include "core/wx/ResourceModule.h"
#include "core/wx/Utf8.h"
#include "engine/CmsPrinterTypes.h"
#include "instruments/InstrumentIds.h"
#include "patchread/format/PatchDataFile.h"
#include "patchread/format/ReferenceMatch.h"
#include "printer/ProofPrintDoc.h"

#include <cstdarg>

#include <wx/app.h>

namespace {

std::filesystem::path PathOf(const wxString& path)
{
    return std::filesystem::path(WxToUtf8(path));
}

wxString FormatId(unsigned id, ...)
{
    // The arguments must match the placeholders of the string resource in type and order; strings
    // are passed as const char pointers, because a class object cannot be read back by a
    // printf-style format.
    va_list args;
    va_start(args, id);
    const wxString text = FormatMessageV(LoadStringResource(id), args);
    va_end(args);
    return text;
}

// A colour space name from a file, as it may be shown: one line, not long.
std::string ShownName(const std::string& name)
{
    wxString text = wxString::FromUTF8(name);
    for (wxString::iterator it = text.begin(); it != text.end(); ++it)
        if (wxIscntrl(*it))
            *it = ' ';
    // Control characters have become blanks by now, so stripping also removes line ends at the
    // edges; at most 40 characters are kept.
    return WxToUtf8(text.Strip(wxString::both).Left(40));
}

} // namespace

patchread::PatchFileContext CReadPatchesBaseDlg::MakeFileContext()
{
    // The context is built anew for each call, so a changed device or patch set is taken into
    // account.
    patchread::PatchFileContext context;
    const bool linear = IsLinear() != 0;
    context.deviceId = m_deviceId;
    context.linear = linear;
    context.patches = m_patches;
    // The count is tied to the pointer: without a patch list it is 0, whatever m_patchCount says.
    context.patchListCount = m_patches ? m_patchCount : 0;
    CProofPrintDoc* doc = GetPrintDoc();
    // Without a document the page's own fields are still filled in and the rest keeps its
    // defaults.
    if (!doc)
        return context;
    context.deviceName = doc->GetDeviceName(m_deviceId);
    context.printerType = doc->GetEffectivePrinterType();
    context.printerTypeName = doc->PrinterTypeName(context.printerType);
    context.patchCount = doc->GetPatchCount(0, linear);
    context.lastIndex = doc->GetLastPatchIndex(0, linear);
    context.scrambled = doc->m_bScrambleColor != 0;
    // The first match wins, so the extended target is tested ahead of the other two; if none fits,
    // the default set stays.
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

COutcome CReadPatchesBaseDlg::ExportPatchData(const wxString& path)
{
    const patchread::PatchFileContext context = MakeFileContext();
    // The page's triples are handed over as they are. A file that cannot be opened is named in the
    // message, while other failures share a general one.
    switch (patchread::ExportPatchFile(context, GetMeasuredValues(), GetMeasuredCount(), PathOf(path))) {
    case patchread::ExportResult::Written:
        return COutcome::Done();
    case patchread::ExportResult::OpenFailed:
        ShowMessageId(IDS_FILE_OPEN_FAILED, static_cast<const char*>(path.utf8_str()));
        return COutcome::Failed(patchread::kFileCannotBeOpened);
    default:
        ShowMessageId(IDS_PATCHES_SAVE_ERROR);
        return COutcome::Failed("the file cannot be written");
    }
}

COutcome CReadPatchesBaseDlg::verify_export_file(const wxString& path, int check, int acceptReference)
{
    // The two int switches become bools here: any value but 0 turns the check, or the acceptance
    // of reference files, on.
    return patchread::VerifyPatchFile(MakeFileContext(), PathOf(path), check != 0, acceptReference != 0);
}

COutcome CReadPatchesBaseDlg::ImportPatchData(const wxString& path, std::vector<double>& values)
{
    const patchread::PatchFileContext context = MakeFileContext();
    patchread::ImportRefusal why;
    // On refusal, why tells the kind and carries the file's own value or name for the sentence
    // below.
    if (patchread::ImportPatchFile(context, PathOf(path), values, &why))
        return COutcome::Done();
    using Kind = patchread::ImportRefusal::Kind;
    CProofPrintDoc* doc = GetPrintDoc();
    const std::string target = context.printerTypeName;
    wxString reason;
    switch (why.kind) {
    case Kind::ColorSpace: {
        // The document's name for the file's colour space is preferred. It is not asked when the
        // file's type equals the page's, as the sentence would then name the same space twice.
        std::string named = doc && why.fileValue != context.printerType ? doc->PrinterTypeName(why.fileValue) : "";
        // The name written in the file is the second choice, again unless it equals the page's
        // own.
        if (named.empty() && !why.fileName.empty() && why.fileName != target)
            named = ShownName(why.fileName);
        reason = named.empty() ? FormatId(IDS_IMPORT_UNKNOWN_COLOR_SPACE, target.c_str())
                             : FormatId(IDS_IMPORT_OTHER_COLOR_SPACE, named.c_str(), target.c_str());
        break;
    }
    case Kind::PatchCount:
        // For the scanner's extended set the expected number is the line count of its files, not
        // the document's patch count.
        reason = FormatId(IDS_IMPORT_OTHER_PATCH_COUNT, why.fileValue,
                          context.scannerIt873 ? patchread::kScannerIt873Lines : context.patchCount);
        break;
    case Kind::Linear:
        // A nonzero fileValue means the file holds linearization readings.
        reason = LoadStringResource(why.fileValue ? IDS_IMPORT_LINEAR_ON_COLOR_PAGE : IDS_IMPORT_COLOR_ON_LINEAR_PAGE);
        break;
    case Kind::Scrambled:
        reason =
            LoadStringResource(why.fileValue ? IDS_IMPORT_SHUFFLED_INTO_ORDERED : IDS_IMPORT_ORDERED_INTO_SHUFFLED);
        break;
    case Kind::ReferenceSets:
        reason = LoadStringResource(IDS_IMPORT_SETS_DO_NOT_MATCH);
        break;
    // No known reason: the text stays empty and the general failure message has to do.
    case Kind::None:
        break;
    }
    return COutcome::Failed(WxToUtf8(reason));
}

void CReadPatchesBaseDlg::ShowImportFailure(const wxString& path, const COutcome& import)
{
    // The file name fills the general message, and the import's reason goes in as the second part.
    AppMessageBoxWithReason(wxTheApp ? wxTheApp->GetTopWindow() : nullptr, MB_OK, import.Reason(), IDS_FILE_READ_FAILED,
                            static_cast<const char*>(path.utf8_str()));
}

COutcome CReadPatchesBaseDlg::BuildReferenceValuesIT873(const wxString& path, std::vector<double>& values)
{
    return patchread::BuildReferenceValues(patchread::StandardPatchSet::It873Extended, MakeFileContext(),
                                           PathOf(path), values);
}

COutcome CReadPatchesBaseDlg::BuildReferenceValuesIT874(const wxString& path, std::vector<double>& values)
{
    return patchread::BuildReferenceValues(patchread::StandardPatchSet::It874, MakeFileContext(), PathOf(path),
                                           values);
}

COutcome CReadPatchesBaseDlg::BuildReferenceValuesECI2002(const wxString& path, std::vector<double>& values)
{
    return patchread::BuildReferenceValues(patchread::StandardPatchSet::Eci2002, MakeFileContext(), PathOf(path),
                                           values);
}
