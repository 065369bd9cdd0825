#include "input/ScanInputTargetPage.h"

#include "app/ProofApp.h"
#include "app/ProofView.h"
#include "app/SubDocuments.h"
#include "controls/choosers/FileDialog.h"
#include "core/wx/Messages.h"
#include "core/wx/Paths.h"
#include "core/wx/ResourceModule.h"
#include "input/ScanPageIds.h"
#include "input/TiffDoc.h"
#include "input/TiffView.h"

#include <wx/dcclient.h>
#include <wx/panel.h>
#include <wx/tokenzr.h>
#include <wx/utils.h>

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
    const wxString filter = LoadStringResource(2376);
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

int CScanInputTargetPage::GetTemplateId() { return IDD_SCAN_INPUT_TARGET; }
int CScanInputTargetPage::GetTitleStringId() { return 2026; }

bool CScanInputTargetPage::CreatePageWindow(wxWindow* parent)
{
    return LoadScanPageTemplate(parent, GetTemplateId(), m_pWnd);
}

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
    if (!m_pTiffDoc || !place || !m_pTiffView->SubclassDlgItem(place)) {
        delete m_pTiffView;
        m_pTiffView = nullptr;
        m_pTiffDoc.reset();
        ShowMessageId(2134);
    } else {
        m_pTiffDoc->m_bLibraryMessages = 0;
        m_pTiffView->SetBorder(*wxBLACK, 1);
        m_pTiffView->SetOpaque(true);
        m_pTiffView->SetDocument(m_pTiffDoc);
        const ViewRect inner = m_pTiffView->GetInnerClientRect();
        m_pTiffView->SetDisplayRect(inner.left, inner.top, inner.right, inner.bottom, false);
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

void CScanInputTargetPage::UpdateNextButton()
{
    CProofScanDoc* doc = GetScanDoc();
    if (m_pView)
        m_pView->EnableNextButton(doc && !doc->GetScannedImagePath().empty());
}

void CScanInputTargetPage::OnLoadImage() { ChooseImage(); }

void CScanInputTargetPage::ChooseImage()
{
    const wxString folder = GetPreferenceDir("ScanImageDir");
    const std::string filter(ImageFilter().utf8_str());
    CFileDialog dlg(TRUE, nullptr, nullptr, OFN_FILEMUSTEXIST, filter.c_str(), m_pWnd);
    dlg.m_ofn.initialDir = std::string(folder.utf8_str());
    if (dlg.DoModal() != IDOK)
        return;
    const wxString path = wxString::FromUTF8(dlg.GetPathName());
    SetPreferenceDir("ScanImageDir", GetFolderPart(path));
    // The area under the closed dialog is drawn before the image loads.
    if (m_pView)
        m_pView->Update();
    const bool loaded = LoadImage(path);
    if (CProofScanDoc* doc = GetScanDoc()) {
        doc->m_bProfileCreated = 0;
        doc->SetScannedImagePath(loaded ? path : wxString());
    }
    UpdateNextButton();
}

bool CScanInputTargetPage::LoadImage(const wxString& path)
{
    if (!m_pTiffDoc || !m_pTiffView)
        return false;
    // The target image must be uncompressed.
    m_pTiffDoc->m_bAllowLzw = 0;
    m_pTiffDoc->Serialize(path);
    {
        wxClientDC dc(m_pTiffView);
        m_pTiffDoc->PrepareBitmap(&dc);
    }
    if (m_pTiffDoc->HasBitmap()) {
        m_pTiffView->SetSourceRect(0, 0, m_pTiffDoc->GetImageWidth(), m_pTiffDoc->GetImageHeight(), false);
        m_pTiffView->SetDocument(m_pTiffDoc);
        const ViewRect inner = m_pTiffView->GetInnerClientRect();
        m_pTiffView->SetDisplayRect(inner.left, inner.top, inner.right, inner.bottom, true);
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
