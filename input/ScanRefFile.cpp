/*
 * Lets the user pair a kind of reference target with a file of that kind, and holds back the Next
 * button until the two agree. The target class is the key to everything: it selects the file
 * check, the chooser's filter and the path kept in the scanner document, so switching kinds brings
 * back that kind's own file. The class has to be loaded from the document before the combo's
 * selection is made from it. Later changes end in UpdateReferenceFile, which reads the path back
 * from the document and checks it again before showing it.
 */
#include "input/ScanRefFile.h"
#include "input/InputMessageIds.h"

#include "input/ProofScanDoc.h"
#include "wizard/Shell.h"
#include "controls/SuperComboBox.h"
#include "controls/choosers/FilterFileDlg.h"
#include "core/CorvatchFile.h"
#include "core/HueboardFile.h"
#include "core/IT8ReferenceTarget.h"
#include "core/wx/Messages.h"
#include "core/wx/Paths.h"
#include "core/wx/Preferences.h"
#include "core/wx/ResourceModule.h"
#include "input/ScanPageIds.h"
#include "input/scan/ScanTarget.h"

#include <wx/button.h>
#include <wx/panel.h>
#include <wx/stattext.h>

namespace {

std::filesystem::path PathOf(const wxString& s) { return std::filesystem::path(std::string(s.utf8_str())); }

// Combo items in their order: string id and target class.
const struct
{
    unsigned text;
    // Stored as the item's value, so a selection is read and made by class and the order of the
    // items can change freely.
    int targetClass;
} kItems[] = {
    {IDS_TARGET_IT871, kTargetIT871},
    {IDS_TARGET_IT872, kTargetIT872},
    {IDS_TARGET_HUEBOARD_SMALL, kTargetHueboardSmall},
    {IDS_TARGET_HUEBOARD_DC, kTargetHueboardDC},
    {IDS_TARGET_HUEBOARD_SG, kTargetHueboardSG},
    {IDS_TARGET_CORVATCH_TRANSPARENCY, kTargetCorvatchTransparency},
    {IDS_TARGET_CORVATCH_REFLECTIVE, kTargetCorvatchReflective},
};

// Tells the chart sizes apart by their grid alone: both counts must match exactly. Files that are
// not plain reference files are turned away before anything is parsed.
bool HueboardOfSize(const wxString& path, int rows, int columns)
{
    if (!IsPlainReferenceFile(PathOf(path)))
        return false;
    CHueboardFile chart;
    chart.SetPath(PathOf(path));
    chart.Read();
    return chart.GetRowCount() == rows && chart.GetColumnCount() == columns;
}

} // namespace

int CScanRefFile::GetTemplateId() { return IDD_SCAN_REF_FILE; }
int CScanRefFile::GetTitleStringId() { return IDS_TITLE_TARGET_SELECTION; }

bool CScanRefFile::CreatePageWindow(wxWindow* parent) { return LoadScanPageTemplate(parent, GetTemplateId(), m_pWnd); }

// The int is used as yes or no. An empty path, a missing file or a class outside 1 to 7 gives 0
// before any parsing. The quick flag matters only to the two IT8 classes; the others run the same
// check either way.
int CScanRefFile::ValidateReferenceFile(const wxString& path, int targetClass, bool quick)
{
    if (path.empty() || !FileExists(path) || targetClass < 1 || targetClass > 7)
        return 0;
    switch (targetClass) {
    case kTargetIT872:
    case kTargetIT871: {
        const int want = targetClass == kTargetIT872 ? IT8Target::TargetIT872 : IT8Target::TargetIT871;
        // The quick check asks for the file's type alone. The full one must also get a target
        // object, and a file that yields none counts as no match.
        if (quick)
            return GetReferenceTargetType(PathOf(path)) == want;
        auto target = OpenReferenceTarget(PathOf(path), true);
        return target && target->GetTargetType() == want;
    }
    case kTargetCorvatchReflective:
    // Both classes share one test, which is not told the class, so a file accepted for one is
    // accepted for the other.
    case kTargetCorvatchTransparency: return IsCorvatchTargetFile(PathOf(path));
    // Rows come first, then columns: 12 x 20 is 240 fields, against 24 and 140 for the two sizes
    // below.
    case kTargetHueboardDC: return HueboardOfSize(path, 12, 20);
    case kTargetHueboardSmall: return HueboardOfSize(path, 4, 6);
    case kTargetHueboardSG: return HueboardOfSize(path, 10, 14);
    default: return 0;
    }
}

// The form the file dialog can call back: static, with plain C types. A null path becomes an empty
// one and is refused.
int CScanRefFile::ReferenceFileDialogCheck(const char* path, int targetClass)
{
    return ValidateReferenceFile(wxString::FromUTF8(path ? path : ""), targetClass, true);
}

// The order of the append calls is the order of the entries, so kTargetIT872 offers text files
// first and kTargetIT871 q60 files. Only kTargetIT872 sets a default extension; otherwise it is
// left empty. An unknown class returns an empty filter, on which OnChooseReferenceFile opens no
// dialog.
wxString CScanRefFile::ReferenceFilter(int targetClass, wxString* defaultExtension)
{
    wxString f;
    if (defaultExtension)
        defaultExtension->clear();
    switch (targetClass) {
    case kTargetIT872:
        AppendFilterFromId(f, IDS_TEXT_REFERENCE_FILTER, "*.txt");
        AppendFilterFromId(f, IDS_Q60_REFERENCE_FILTER, "*.q60");
        AppendReferenceFileFilter(f);
        if (defaultExtension)
            *defaultExtension = "txt";
        break;
    case kTargetIT871:
        AppendFilterFromId(f, IDS_Q60_REFERENCE_FILTER, "*.q60");
        AppendFilterFromId(f, IDS_TEXT_REFERENCE_FILTER, "*.txt");
        AppendReferenceFileFilter(f);
        break;
    case kTargetCorvatchReflective:
    case kTargetCorvatchTransparency: AppendFilterFromId(f, IDS_CORVATCH_REFERENCE_FILTER, "*.txt"); break;
    case kTargetHueboardDC: AppendFilterFromId(f, IDS_HUEBOARD_DC_REFERENCE_FILTER, "*.txt"); break;
    case kTargetHueboardSmall: AppendFilterFromId(f, IDS_HUEBOARD_REFERENCE_FILTER, "*.txt"); break;
    case kTargetHueboardSG: AppendFilterFromId(f, IDS_HUEBOARD_SG_REFERENCE_FILTER, "*.txt"); break;
    default: return {};
    }
    AppendAllFilesFilter(f);
    EndFilter(f);
    return f;
}

bool CScanRefFile::OnInitDialog()
{
    for (int id : {IDC_TARGET_GROUP, IDC_REFERENCE_GROUP, IDC_CHOOSE_REFERENCE, IDC_REFERENCE_NAME})
        SetDlgItemTextId(m_pWnd, id, 0);
    // The strings of these two texts are stored under the controls' own ids, so one number serves
    // for both.
    for (int id : {IDC_TARGET_TEXT, IDC_REFERENCE_TEXT})
        SetWrappedItemText(m_pWnd, id, LoadStringResource(unsigned(id)));
    CPageDialog::OnInitDialog();
    m_pCombo = dynamic_cast<CSuperComboBox*>(GetDlgItem(IDC_TARGET_TYPE));
    if (m_pCombo) {
        m_pCombo->Clear();
        for (const auto& item : kItems)
            m_pCombo->AddValueItem(item.text, item.targetClass);
        MatchComboHeight(m_pCombo);
        m_pCombo->Bind(wxEVT_COMBOBOX, [this](wxCommandEvent&) { OnSelchangeTargetType(); });
    }
    if (wxWindow* b = GetDlgItem(IDC_CHOOSE_REFERENCE))
        b->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnChooseReferenceFile(); });
    UpdateReferenceFile();
    // A class that has no item leaves the combo without a selection instead of showing some other
    // kind.
    if (m_pCombo && m_pCombo->SelectItemByValue(m_nTargetClass) < 0)
        m_pCombo->SetSelection(wxNOT_FOUND);
    return true;
}

// Loading sets only the member; OnInitDialog carries it into the combo. Storing takes the combo's
// value if it is a class from 1 to 7, and otherwise writes back the class already held.
void CScanRefFile::ExchangeDocData(bool load)
{
    CProofScanDoc* doc = GetScanDoc();
    if (!doc)
        return;
    if (load) {
        m_nTargetClass = doc->m_refTargetClass;
        return;
    }
    if (m_pCombo && m_pCombo->GetSelection() != wxNOT_FOUND) {
        const std::int64_t v = m_pCombo->GetSelectedValue();
        if (v >= 1 && v <= 7)
            m_nTargetClass = int(v);
    }
    doc->m_refTargetClass = m_nTargetClass;
}

// Brings the label and the Next button in line with the document for the current class. A path
// that fails the full check is cleared in the document too, so it is not offered again.
void CScanRefFile::UpdateReferenceFile()
{
    CProofScanDoc* doc = GetScanDoc();
    if (!doc)
        return;
    wxString path = doc->GetRefTargetPath(m_nTargetClass);
    // A file that moved or changed kind since it was chosen is dropped.
    if (!path.empty() && !ValidateReferenceFile(path, m_nTargetClass, false)) {
        doc->SetRefTargetPath(wxString(), m_nTargetClass);
        path.clear();
    }
    if (!path.empty()) {
        SetItemTextRedraw(IDC_REFERENCE_NAME, GetFileNamePart(path));
        if (m_pView)
            m_pView->EnableNextButton(true);
    } else {
        SetItemTextRedraw(IDC_REFERENCE_NAME, 2065);
        if (m_pView)
            m_pView->EnableNextButton(false);
    }
}

void CScanRefFile::OnSelchangeTargetType()
{
    const int remembered = m_nTargetClass;
    const std::int64_t v = m_pCombo ? m_pCombo->GetSelectedValue() : -1;
    // With no selection, or a value outside 1 to 7, the combo is set back to the class held
    // before, so page and combo stay in step.
    if (m_pCombo && (m_pCombo->GetSelection() == wxNOT_FOUND || v < 1 || v > 7)) {
        m_nTargetClass = remembered;
        m_pCombo->SelectItemByValue(remembered);
    } else {
        m_nTargetClass = int(v);
    }
    UpdateReferenceFile();
}

void CScanRefFile::OnChooseReferenceFile()
{
    const wxString folder = GetProfileString(kPreferencesSection, "PreferencePath");
    ChangeToFolder(folder);
    wxString defExt;
    const wxString filter = ReferenceFilter(m_nTargetClass, &defExt);
    if (filter.empty())
        return;
    // Named strings, because the dialog is given pointers into them and runs later; pointers into
    // temporaries would be gone by then.
    const std::string ext(defExt.utf8_str()), filterText(filter.utf8_str());
    CFilterFileDlg dlg(TRUE, ext.empty() ? nullptr : ext.c_str(), nullptr,
                       OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_EXPLORER, filterText.c_str(),
                       m_pWnd);
    dlg.m_ofn.initialDir = std::string(folder.utf8_str());
    dlg.SetFilterCallback(&CScanRefFile::ReferenceFileDialogCheck, m_nTargetClass);
    if (dlg.DoModal() != IDOK)
        return;
    const wxString path = wxString::FromUTF8(dlg.GetPathName());
    // The list was filtered with the quick check, so the chosen file still has to pass the full
    // one. The path goes into the document first, as UpdateReferenceFile reads it from there. A
    // cancelled or refused choice leaves the stored path as it was.
    if (ValidateReferenceFile(path, m_nTargetClass, false)) {
        if (CProofScanDoc* doc = GetScanDoc())
            doc->SetRefTargetPath(path, m_nTargetClass);
        UpdateReferenceFile();
    } else {
        ShowMessageId(IDS_NOT_A_REFERENCE_FILE, dlg.GetPathName().c_str());
    }
}
