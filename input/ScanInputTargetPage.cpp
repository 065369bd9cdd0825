/*
 * Lets the user pick the scanned target image, refuses files that cannot be sampled and shows the
 * accepted one. Both the file dialog and a return to the page go through LoadImage, which reports
 * whether a picture is now on view. The image path in the scan document is the shared state: it is
 * emptied when loading fails, and the Next button depends on it alone. OnInitDialog has to create
 * the image document and its view first, since LoadImage fails without them.
 */
#include "input/ScanInputTargetPage.h"
#include "input/InputMessageIds.h"

#include "input/ProofScanDoc.h"
#include "wizard/Shell.h"
#include "controls/choosers/FileDialog.h"
#include "core/wx/Messages.h"
#include "core/wx/Paths.h"
#include "core/wx/ResourceModule.h"
#include "input/ScanPageIds.h"
#include "input/TiffDoc.h"
#include "input/TiffView.h"
#include "input/scan/TargetImageCheck.h"

#include <wx/dcclient.h>
#include <wx/panel.h>
#include <wx/tokenzr.h>
#include <wx/utils.h>

// Turns each letter into a bracket pair, so that "*.tif" becomes "*.[tT][iI][fF]" and also finds
// "SCAN.TIF" where matching heeds case. Characters without case, such as the star, dot and digits,
// are copied. The pattern must not contain brackets already, as their letters would be bracketed
// again.
wxString CaseInsensitivePattern(const wxString& pattern)
{
    wxString out;
    for (wxUniChar c : pattern) {
        const wxString lower = wxString(c).Lower(), upper = wxString(c).Upper();
        if (lower != upper)
            out << '[' << lower << upper << ']';
        else
            out << c;
    }
    return out;
}

wxString CScanInputTargetPage::ImageFilter()
{
    // "description|patterns|...||": only the pattern fields change.
    const wxString filter = LoadStringResource(IDS_TIFF_FILTER);
    // Empty fields have to be kept: they preserve the closing bars and the rule that patterns sit
    // at odd positions. "TIFF|*.tif||" splits into four fields and comes back as
    // "TIFF|*.[tT][iI][fF]||".
    wxArrayString parts = wxStringTokenize(filter, "|", wxTOKEN_RET_EMPTY_ALL);
    wxString out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i % 2 == 1 && !parts[i].empty()) {
            wxArrayString patterns = wxStringTokenize(parts[i], ";");
            wxString joined;
            for (const wxString& p : patterns)
                joined << (joined.empty() ? "" : ";") << CaseInsensitivePattern(p.Strip(wxString::both));
            out << joined;
        } else {
            out << parts[i];
        }
        if (i + 1 < parts.size())
            out << '|';
    }
    return out;
}

namespace {

// Why a target image is refused, and what the program takes.
std::string TargetImageReason(const TargetImageCheck& check)
{
    // TooLarge is not handled here because LoadImage reports it with the image's dimensions; it
    // would otherwise end in the default text. Whatever the fault, the list of accepted formats
    // follows on a new line.
    wxString why;
    switch (check.fault) {
    case TargetImageFault::Lzw: why = LoadStringResource(IDS_TARGET_LZW); break;
    case TargetImageFault::Compressed:
        why = wxString::Format(LoadStringResource(IDS_TARGET_COMPRESSED), wxString::FromUTF8(check.compression));
        break;
    case TargetImageFault::Cmyk: why = LoadStringResource(IDS_TARGET_CMYK); break;
    case TargetImageFault::Grey: why = LoadStringResource(IDS_TARGET_GREY); break;
    case TargetImageFault::OtherColours: why = LoadStringResource(IDS_TARGET_NOT_RGB); break;
    case TargetImageFault::ExtraChannels:
        why = wxString::Format(LoadStringResource(IDS_TARGET_CHANNELS), check.channels);
        break;
    case TargetImageFault::Depth: why = wxString::Format(LoadStringResource(IDS_TARGET_DEPTH), check.bits); break;
    case TargetImageFault::Layout: why = LoadStringResource(IDS_TARGET_LAYOUT); break;
    case TargetImageFault::CutShort: why = LoadStringResource(IDS_TARGET_CUT_SHORT); break;
    default: why = LoadStringResource(IDS_TARGET_NOT_TIFF); break;
    }
    return std::string((why + "\n" + LoadStringResource(IDS_TARGET_IMAGE_TAKES)).utf8_str());
}

} // namespace

int CScanInputTargetPage::GetTemplateId() { return IDD_SCAN_INPUT_TARGET; }
int CScanInputTargetPage::GetTitleStringId() { return IDS_TITLE_ACQUIRE_TARGET; }

bool CScanInputTargetPage::CreatePageWindow(wxWindow* parent)
{
    return LoadScanPageTemplate(parent, GetTemplateId(), m_pWnd);
}

// A view that cannot be set up does not stop the page from opening. Both pointers are then null,
// so LoadImage returns false and no image is accepted.
bool CScanInputTargetPage::OnInitDialog()
{
    for (int id : {IDC_IMAGE_GROUP, IDC_LOAD_IMAGE})
        SetDlgItemTextId(m_pWnd, id, 0);
    SetWrappedItemText(m_pWnd, IDC_IMAGE_TEXT, LoadStringResource(IDC_IMAGE_TEXT));
    m_bPostShowMessage = true;
    CPageDialog::OnInitDialog();
    UpdateNextButton();
    m_pTiffDoc = std::make_shared<CTiffDoc>();
    m_pTiffView = new CTiffView(false);
    wxWindow* place = GetDlgItem(IDC_IMAGE_HERE);
    // The view has not taken over a window at this point, so it must be deleted by hand.
    if (!m_pTiffDoc || !place || !m_pTiffView->SubclassDlgItem(place)) {
        delete m_pTiffView;
        m_pTiffView = nullptr;
        m_pTiffDoc.reset();
        ShowMessageId(IDS_MEMORY_ERROR);
    } else {
        m_pTiffDoc->m_bLibraryMessages = 0;
        m_pTiffView->SetBorder(*wxBLACK, 1);
        m_pTiffView->SetOpaque(true);
        m_pTiffView->SetDocument(m_pTiffDoc);
        const ViewRect inner = m_pTiffView->GetInnerClientRect();
        m_pTiffView->SetDisplayRect(inner.left, inner.top, inner.right, inner.bottom, false);
        // Stays hidden until LoadImage has a picture for it.
        m_pTiffView->Hide();
    }
    if (wxWindow* b = GetDlgItem(IDC_LOAD_IMAGE))
        b->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnLoadImage(); });
    return true;
}

void CScanInputTargetPage::OnDestroy()
{
    m_pTiffView = nullptr;
    m_pTiffDoc.reset();
    CPageDialog::OnDestroy();
}

// A path in the document stands for an image that passed LoadImage, so no separate flag is kept.
void CScanInputTargetPage::UpdateNextButton()
{
    CProofScanDoc* doc = GetScanDoc();
    if (m_pView)
        m_pView->EnableNextButton(doc && !doc->GetScannedImagePath().empty());
}

void CScanInputTargetPage::OnLoadImage() { ChooseImage(); }

// Cancelling the dialog changes nothing. A chosen file that is refused clears the earlier path as
// well, because its picture is no longer shown.
void CScanInputTargetPage::ChooseImage()
{
    const wxString folder = GetPreferenceDir("ScanImageDir");
    const std::string filter(ImageFilter().utf8_str());
    CFileDialog dlg(TRUE, nullptr, nullptr, OFN_FILEMUSTEXIST, filter.c_str(), m_pWnd);
    dlg.m_ofn.initialDir = std::string(folder.utf8_str());
    if (dlg.DoModal() != IDOK)
        return;
    const wxString path = wxString::FromUTF8(dlg.GetPathName());
    // Remembered before loading, so the dialog reopens in this folder even if the file is refused.
    SetPreferenceDir("ScanImageDir", GetFolderPart(path));
    // The area under the closed dialog is drawn before the image loads.
    if (m_pView)
        m_pView->GetViewWindow()->Update();
    const bool loaded = LoadImage(path);
    if (CProofScanDoc* doc = GetScanDoc()) {
        // A profile made from the previous image does not belong to the new choice, whether or not
        // it loads.
        doc->m_bProfileCreated = 0;
        doc->SetScannedImagePath(loaded ? path : wxString());
    }
    UpdateNextButton();
}

// Checks the file, reads it, prepares a bitmap and shows it, returning true only if the bitmap
// exists. On failure the view is hidden, and the caller has to clear the path and update Next.
bool CScanInputTargetPage::LoadImage(const wxString& path)
{
    if (!m_pTiffDoc || !m_pTiffView)
        return false;
    // Only what the patches can be sampled from is shown: a file the sampler
    // would refuse leaves no picture (and so no Next), with its reason.
    const TargetImageCheck check = CheckTargetImage(std::filesystem::path(std::string(path.utf8_str())));
    if (check.fault != TargetImageFault::None) {
        // The former picture is dropped too, so that it cannot be taken for the file just refused.
        m_pTiffDoc->ReleaseImage();
        if (m_pTiffView->IsShown())
            m_pTiffView->Hide();
        const std::string utf8(path.utf8_str());
        if (check.fault == TargetImageFault::TooLarge)
            ShowMessageId(IDS_TIFF_TOO_LARGE, utf8.c_str(), int(check.width), int(check.height));
        else
            AppMessageBoxWithReason(m_pWnd, MB_OK, TargetImageReason(check),
                                    IsOpenFault(check.fault) ? IDS_TIFF_OPEN_FAILED : IDS_TIFF_READ_FAILED,
                                    utf8.c_str());
        return false;
    }
    // The target image must be uncompressed.
    m_pTiffDoc->m_bAllowLzw = 0;
    m_pTiffDoc->Serialize(path);
    {
        // The bitmap is prepared for the view's own device context, which is released at the end
        // of this block, before the view is shown or redrawn.
        wxClientDC dc(m_pTiffView);
        m_pTiffDoc->PrepareBitmap(&dc);
    }
    if (m_pTiffDoc->HasBitmap()) {
        m_pTiffView->SetSourceRect(0, 0, m_pTiffDoc->GetImageWidth(), m_pTiffDoc->GetImageHeight(), false);
        m_pTiffView->SetDocument(m_pTiffDoc);
        const ViewRect inner = m_pTiffView->GetInnerClientRect();
        m_pTiffView->SetDisplayRect(inner.left, inner.top, inner.right, inner.bottom, true);
        // Showing a hidden view paints it anyway; one already visible needs a refresh to replace
        // the old picture.
        if (!m_pTiffView->IsShown())
            m_pTiffView->Show();
        else
            m_pTiffView->Refresh(true);
        return true;
    }
    if (m_pTiffView->IsShown())
        m_pTiffView->Hide();
    return false;
}

// Loads the stored image again when the page is shown with direct 0. The file may have been moved
// or changed since, so a failure empties the path and switches Next off, as it does after a
// refused choice.
void CScanInputTargetPage::OnPageShown(int direct)
{
    if (direct != 0)
        return;
    CProofScanDoc* doc = GetScanDoc();
    if (!doc || doc->GetScannedImagePath().empty())
        return;
    wxBusyCursor wait;
    if (!LoadImage(doc->GetScannedImagePath())) {
        doc->SetScannedImagePath(wxString());
        UpdateNextButton();
    }
}
