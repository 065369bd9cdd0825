/*
 * Lets the user pick a printer profile from the ICC folder and returns its path, header and
 * whether it carries build settings. A callback chosen by the filter decides which profiles the
 * list offers, and the chosen file is then opened to prove that it is a profile.
 */
#include "printer/PrintProfileChooser.h"
#include "printer/PrinterMessageIds.h"

#include "controls/choosers/FilterProfileDlg.h"
#include "core/EngineClient.h"
#include "core/wx/ColorDirectory.h"
#include "core/wx/Messages.h"
#include "core/wx/Paths.h"
#include "core/wx/ResourceModule.h"

namespace {

int ListCmykOutput(const char*, ICmsProfileObject*, const IccProfileHeader* header, int)
{
    return header && header->deviceClass == CmsSignature::Printer && header->colorSpace == CmsSignature::CMYK;
}

// Unlike the CMYK test, this one accepts a printer profile of any colour space, provided that it
// has the DevsTag tag.
int ListQuarelPrinter(const char*, ICmsProfileObject* profile, const IccProfileHeader* header, int)
{
    return header && header->deviceClass == CmsSignature::Printer && ProfileHasTag(profile, CmsSignature::DevsTag);
}

} // namespace

bool ChoosePrinterProfile(wxWindow* owner, unsigned titleId, PrinterProfileFilter filter, ChosenProfile& out)
{
    wxString folder;
    GetIcmDirectory(folder);
    // The type list is built in steps, and EndFilter has to come last, after the final type was
    // appended.
    wxString types;
    AppendIcmFilter(types);
    AppendAllFilesFilter(types);
    EndFilter(types);
    CFilterProfileDlg dlg(1, "icm", nullptr, OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY,
                          types.utf8_str(), owner);
    dlg.m_ofn.initialDir = folder.utf8_string();
    if (titleId != 0)
        dlg.m_ofn.title = LoadStringResource(titleId).utf8_string();
    dlg.SetProfileCallback(filter == PrinterProfileFilter::CmykOutput ? ListCmykOutput : ListQuarelPrinter, 0);
    if (dlg.DoModal() != IDOK)
        return false;
    const std::string path = dlg.GetPathName();
    if (path.empty())
        return false;
    // The result is written only after the file has opened, so out keeps its old contents after a
    // cancel or a failure.
    CmsPtr<ICmsProfileObject> profile;
    IccProfileHeader header{};
    if (!dlg.OpenProfile(path.c_str(), profile.Out(), &header) || !profile) {
        AppWarningBox(owner, IDS_NOT_A_VALID_PROFILE, GetFileNamePart(wxString::FromUTF8(path)).utf8_str().data());
        return false;
    }
    out.path = path;
    out.header = header;
    out.hasSettings = ProfileHasTag(profile.Get(), CmsSignature::DevsTag) != FALSE;
    return true;
}
