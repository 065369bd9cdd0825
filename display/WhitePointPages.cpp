/*
 * Lets the user choose the target white and the gamma, with room lighting on the calibrating page
 * and luminance targets on the advanced one. The shared base fills both lists and keeps the white
 * in m_target, which reaches the document only when ExchangeDocData saves. A gamma choice goes to
 * the document at once. The derived pages call the base first in ExchangeDocData and OnInitDialog,
 * because the base reads the controls on saving and prepares the lists on opening.
 */
#include "display/WhitePointPages.h"
#include "display/DisplayMessageIds.h"
#include "display/DisplayWizard.h"

#include "controls/IDCombo.h"
#include "controls/PanelTemplate.h"
#include "controls/SuperComboBox.h"
#include "controls/choosers/FileDialog.h"
#include "core/wx/ColorDirectory.h"
#include "core/wx/Messages.h"
#include "core/wx/Paths.h"
#include "core/wx/Preferences.h"
#include "core/wx/ResourceModule.h"
#include "display/AdjustWhiteDlg.h"
#include "display/CustomWhiteDlg.h"
#include "display/MeasureAmbient.h"
#include "display/MeasureOSDDlg.h"
#include "display/NumberValidator.h"
#include "display/ProofViewDoc.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include <wx/dir.h>
#include <wx/filename.h>
#include <wx/panel.h>
#include <wx/textctrl.h>

namespace {

// Ties the names used in the panel templates to the ids the code looks up. One table serves all
// three templates, so a new control that is reached by id needs a row here.
const PanelControlId kWhitePointPagesNames[] = {
    {"IDD_WHITE_POINT", IDD_WHITE_POINT},
    {"IDD_WHITE_POINT_ADV", IDD_WHITE_POINT_ADV},
    {"IDD_PROFILE_PARAMETERS", IDD_PROFILE_PARAMETERS},
    {"IDC_WP_GAMMA", IDC_WP_GAMMA},
    {"IDC_WP_WHITE", IDC_WP_WHITE},
    {"IDC_WP_WHITE_HEADING", IDC_WP_WHITE_HEADING},
    {"IDC_WP_GAMMA_HEADING", IDC_WP_GAMMA_HEADING},
    {"IDC_WP_ADJUST", IDC_WP_ADJUST},
    {"IDC_WP_LIGHTING_HEADING", IDC_WP_LIGHTING_HEADING},
    {"IDC_WP_LIGHTING_TEXT", IDC_WP_LIGHTING_TEXT},
    {"IDC_WP_LIGHTING", IDC_WP_LIGHTING},
    {"IDC_WP_LIGHTING_LABEL", IDC_WP_LIGHTING_LABEL},
    {"IDC_WP_LIGHTING_NOTE", IDC_WP_LIGHTING_NOTE},
    {"IDC_WP_LUMINANCE_HEADING", IDC_WP_LUMINANCE_HEADING},
    {"IDC_WP_TEST_OSD", IDC_WP_TEST_OSD},
    {"IDC_WP_WHITE_LUMINANCE", IDC_WP_WHITE_LUMINANCE},
    {"IDC_WP_BLACK_LUMINANCE", IDC_WP_BLACK_LUMINANCE},
    {"IDC_WP_LOAD_PROFILE", IDC_WP_LOAD_PROFILE},
};

// The white-point list: value, text, separator under the item.
struct WhiteRow
{
    // The value identifies a row, not its position in the list.
    int value;
    unsigned text;
    bool separator;
};

// A preset's fixed type is its value less kWhitePreset0, so renumbering a row would select a
// different preset. The row for a custom white is not here; RefreshCustomItem adds it when there
// is one.
const WhiteRow kWhiteRows[] = {
    {100, IDS_WHITE_5000K, false},
    {101, IDS_WHITE_5500K, false},
    {102, IDS_WHITE_6500K, false},
    {103, IDS_WHITE_7500K, false},
    {104, IDS_WHITE_9300K, true},
    {105, IDS_WHITE_D50, false},
    {106, IDS_WHITE_D55, false},
    {107, IDS_WHITE_D65, false},
    {108, IDS_WHITE_D75, true},
    {kWhiteNative, IDS_WHITE_NATIVE, true},
    {kWhiteCustomDialog, IDS_WHITE_CUSTOM, false},
    {kWhiteAmbient, IDS_WHITE_AMBIENT, false},
};

// An item value, not a list position or a fixed type: it names the D75 row above.
constexpr int kFallbackWhiteItem = 108;
// About 3.425 candela per square metre to the foot-lambert.
constexpr double kFootLambertToCandela = 10.76 / std::numbers::pi;
// What a luminance target may be typed as.
const CNumberValidator::Rule kLuminanceRule{true, 0.0, 400.0, false, 2};

// format is UTF-8.
wxString FormatText(const wxString& format, ...)
{
    va_list args;
    va_start(args, format);
    const wxString text = FormatMessageV(format, args);
    va_end(args);
    return text;
}

// For example, 0.31271 becomes 0.313.
double RoundTo3(double v) { return std::round(v * 1000.0) / 1000.0; }

// Scaled by 100, half added, truncated.
double RoundTo2(double v) { return std::trunc(v * 100.0 + 0.5) / 100.0; }

} // namespace

// ---- base --------------------------------------------------------------------------------

bool CWhitePointBaseDlg::CreatePageWindow(wxWindow* parent)
{
    // Any template id other than the two white-point ones loads the profile parameters panel.
    const char* name = GetTemplateId() == IDD_WHITE_POINT       ? "IDD_WHITE_POINT"
                       : GetTemplateId() == IDD_WHITE_POINT_ADV ? "IDD_WHITE_POINT_ADV"
                                                                : "IDD_PROFILE_PARAMETERS";
    return LoadPanelTemplate(parent, name, kWhitePointPagesNames, m_pWnd);
}

// Null when the control is absent or of another class; the methods that use the list test for it.
CSuperComboBox* CWhitePointBaseDlg::WhiteList() const { return dynamic_cast<CSuperComboBox*>(GetDlgItem(IDC_WP_WHITE)); }

CSuperComboBox* CWhitePointBaseDlg::GammaList() const { return dynamic_cast<CSuperComboBox*>(GetDlgItem(IDC_WP_GAMMA)); }

void CWhitePointBaseDlg::ExchangeDocData(bool load)
{
    CProofViewDoc* vd = GetViewDoc();
    if (!vd)
        return;
    if (load) {
        // Loading touches only the member, as the controls are filled later by OnInitDialog.
        m_target = vd->m_targetWhite;
        return;
    }
    // Controls are read before anything is saved. A derived page that calls this method first
    // therefore finds its own members up to date when it writes them.
    ReadControls();
    // Patches measured for another white no longer fit.
    if (m_target != vd->m_targetWhite)
        vd->m_monitorCalibrated = 0;
    // Stored only after the comparison, which needs the document's former white.
    vd->m_targetWhite = m_target;
}

// The order matters. SelectCurrentWhite replaces m_target with the fallback when its row is not in
// the list, so the custom row must be added before selecting or a custom white would be lost. The
// handlers are bound last, so filling the lists does not run them.
bool CWhitePointBaseDlg::OnInitDialog()
{
    CPageDialog::OnInitDialog();
    FillWhiteList();
    RefreshCustomItem();
    SelectCurrentWhite();
    FillGammaList();
    m_pWnd->Bind(wxEVT_COMBOBOX, [this](wxCommandEvent&) { OnWhiteListChanged(); }, IDC_WP_WHITE);
    m_pWnd->Bind(wxEVT_COMBOBOX, [this](wxCommandEvent&) { OnGammaListChanged(); }, IDC_WP_GAMMA);
    return true;
}

void CWhitePointBaseDlg::FillWhiteList()
{
    CSuperComboBox* list = WhiteList();
    if (!list)
        return;
    MatchComboHeight(list);
    // Clearing also drops the custom row, so RefreshCustomItem has to follow.
    list->Clear();
    for (const WhiteRow& row : kWhiteRows) {
        const int at = list->AddValueItem(row.text, row.value);
        list->SetItemSeparator(at, row.separator);
    }
}

// Keeps at most one custom row, at the end of the list, by deleting the old one and adding it anew
// with the current text. Without a custom white the list is left alone.
void CWhitePointBaseDlg::RefreshCustomItem()
{
    CSuperComboBox* list = WhiteList();
    if (!list || !m_target.bHasCustom)
        return;
    const int old = list->FindItemByValue(kWhiteCustomValue);
    // The first custom row needs a separator above it, set under the ambient row. Later calls find
    // it already there and only remove the old row.
    if (old < 0)
        list->SetItemSeparator(list->FindItemByValue(kWhiteAmbient), true);
    else
        list->Delete(unsigned(old));
    // A colour temperature is shown only when the white lies in the range that has one; otherwise
    // the text gives x and y alone.
    const wxString text =
        m_target.bIsKInRange
            ? FormatText(LoadStringResource(IDS_WHITE_TARGET), m_target.FormatKelvin().c_str(), m_target.CIEx, m_target.CIEy)
            : FormatText(LoadStringResource(IDS_WHITE_TARGET_XY), m_target.CIEx, m_target.CIEy);
    list->AddValueItem(text, kWhiteCustomValue);
}

void CWhitePointBaseDlg::SelectCurrentWhite()
{
    CSuperComboBox* list = WhiteList();
    if (!list)
        return;
    // Native is tested first, then preset, then custom. With none of the flags set the value stays
    // -1 and the fallback below applies.
    int value = -1;
    if (m_target.bMonitorNative)
        value = kWhiteNative;
    else if (m_target.bIsFixed)
        value = m_target.fixedType + kWhitePreset0;
    else if (m_target.bIsCustom)
        value = kWhiteCustomValue;
    // A value without a row falls back as well, and m_target is changed along with the list so
    // that both agree.
    if (value < 0 || list->SelectItemByValue(value) < 0) {
        list->SelectItemByValue(kFallbackWhiteItem);
        // What the list shows is what the profile aims at.
        m_target.SelectFixed(kFallbackWhiteItem - kWhitePreset0);
    }
}

// Turns the selected row into a change of m_target. The custom dialog and ambient rows are
// commands rather than whites, so their handlers finish by selecting the row of the white that is
// really in force.
void CWhitePointBaseDlg::OnWhiteListChanged()
{
    CSuperComboBox* list = WhiteList();
    if (!list)
        return;
    const int value = int(list->GetSelectedValue());
    if (value >= kWhitePreset0 && value <= kWhitePreset0 + 10)
        m_target.SelectFixed(value - kWhitePreset0);
    else if (value == kWhiteCustomValue)
        m_target.SelectCustom();
    else if (value == kWhiteNative)
        m_target.SelectMonitorNative();
    else if (value == kWhiteCustomDialog)
        RunCustomDialog();
    else if (value == kWhiteAmbient)
        RunAmbientMeasure();
    // Runs after cancelled dialogs too, so a derived page can bring its controls in line with
    // m_target.
    OnWhiteChanged();
}

// Starts from the present custom white, or from 6500 K and the D65 coordinates when there is none.
// Only the entry mode the user chose is stored, as a temperature or as x and y.
void CWhitePointBaseDlg::RunCustomDialog()
{
    CCustomWhiteDlg dialog(m_pWnd, m_customByTemperature);
    if (m_target.bHasCustom) {
        // A negative temperature becomes 0 before the conversion to unsigned, where it would turn
        // into a huge number.
        dialog.m_temperature = unsigned(std::max(0, int(m_target.KVal)));
        dialog.m_x = RoundTo3(m_target.CIEx);
        dialog.m_y = RoundTo3(m_target.CIEy);
    } else {
        dialog.m_temperature = 6500;
        dialog.m_x = 0.3127;
        dialog.m_y = 0.3290;
    }
    if (dialog.ShowModal() == wxID_OK) {
        // Remembered so that the next opening starts in the same entry mode; Cancel leaves it
        // unchanged.
        m_customByTemperature = dialog.m_byTemperature;
        if (dialog.m_byTemperature)
            m_target.SetCustomTemperature(int(dialog.m_temperature), TRUE);
        else
            m_target.SetCustomXY(dialog.m_x, dialog.m_y, TRUE);
        RefreshCustomItem();
    }
    // Cancel puts the list back on what was chosen before.
    SelectCurrentWhite();
}

void CWhitePointBaseDlg::RunAmbientMeasure()
{
    CMeasureAmbient dialog(GetViewDoc(), m_pWnd);
    // OK is only enabled once a measured white is held.
    if (dialog.ShowModal() == wxID_OK) {
        // The whole target is replaced, flags included, so SelectCurrentWhite below selects by the
        // measured white's own flags.
        m_target = dialog.m_ambient;
        RefreshCustomItem();
    }
    SelectCurrentWhite();
}

// Lists the two built-in gammas, then the usable curve files, and selects what the document holds.
// If that cannot be selected, the document is set to gamma 2.2 so that list and document agree.
void CWhitePointBaseDlg::FillGammaList()
{
    CSuperComboBox* list = GammaList();
    CProofViewDoc* vd = GetViewDoc();
    if (!list || !vd)
        return;
    MatchComboHeight(list);
    list->Clear();
    const int g18 = list->AddStringItem(2476u, "xxx18xxx");
    list->SetItemValue(g18, kGamma18Item);
    const int g22 = list->AddStringItem(2477u, "xxx22xxx");
    list->SetItemValue(g22, kGamma22Item);

    // File rows all share the value kGammaFileItem, so only their name, the full path, tells them
    // apart. The separator under 2.2 is set here so that it appears only when a file follows.
    auto addFile = [&](const wxString& path) {
        list->SetItemSeparator(g22, true);
        const int at = list->AddStringItem(wxFileName(path).GetName(), path);
        list->SetItemValue(at, kGammaFileItem);
        return at;
    };
    const wxString folder = GetPreferenceFilePath("CustomGammaDir", "Gamma Curves");
    wxArrayString files;
    // Only the folder itself is searched, not its subfolders. A missing folder simply gives no
    // file rows.
    if (wxDirExists(folder))
        wxDir::GetAllFiles(folder, &files, "*.txt", wxDIR_FILES);
    // The order in which a directory is read is not defined, so sorting keeps the rows stable.
    files.Sort();
    for (const wxString& path : files)
        if (CProofViewDoc::CheckCustomGammaFile(path))
            addFile(path);

    if (vd->m_gammaSelection == kGammaFileItem) {
        if (CProofViewDoc::CheckCustomGammaFile(vd->m_customGammaFile)) {
            const wxString custom = wxString::FromUTF8(vd->m_customGammaFile);
            // The chosen file may lie outside the folder or not end in .txt. It then has no row
            // yet and gets one of its own.
            int at = list->FindItemByName(custom, true);
            if (at < 0)
                at = addFile(custom);
            list->SetCurSel(at);
            return;
        }
        // The file has gone or changed: gamma 2.2 instead.
        vd->SetGammaSelection(kGamma22Item);
    }
    // Reached for a built-in gamma, and also after a failed file, when the selection has just
    // become 2.2.
    if (list->SelectItemByValue(vd->m_gammaSelection) < 0) {
        // Anything unknown builds as 2.2; the list says so.
        vd->SetGammaSelection(kGamma22Item);
        list->SelectItemByValue(kGamma22Item);
    }
}

void CWhitePointBaseDlg::OnGammaListChanged()
{
    CSuperComboBox* list = GammaList();
    CProofViewDoc* vd = GetViewDoc();
    if (!list || !vd)
        return;
    const int value = int(list->GetSelectedValue());
    // A built-in gamma is complete with its value; a file row also needs its path, which is
    // handled below.
    if (value != kGammaFileItem) {
        vd->SetGammaSelection(value);
        return;
    }
    const wxString path = list->GetSelectedName();
    // A file spoilt since the list was made leaves the list.
    if (!CProofViewDoc::CheckCustomGammaFile(path)) {
        // Refilling selects from the document, which has not been changed here, so the earlier
        // choice comes back if it is still usable.
        FillGammaList();
        return;
    }
    vd->SetCustomGammaFile(path);
}

// The normal background returns as soon as run does, so run has to block, as a modal dialog does.
void CWhitePointBaseDlg::RunOnAltBackground(const std::function<void()>& run)
{
    UseAltBackground();
    run();
    UseNormalBackground();
}

// ---- calibrating path ------------------------------------------------------------------------

bool CWhitePointDlg::IsCrt()
{
    CProofViewDoc* vd = GetViewDoc();
    // Here 1 stands for a CRT, unlike m_displayKind in CViewSelectDeviceDlg, where 0 does. Without
    // a document the page behaves as for an LCD.
    return vd && vd->m_viewDisplayType == 1;
}

int CWhitePointDlg::GetTitleStringId() { return IsCrt() ? 2059 : 2156; }

int CWhitePointDlg::GetNextPageId() { return IsCrt() ? kLightestBlackPage : kLcdMeasureContPage; }

void CWhitePointDlg::ExchangeDocData(bool load)
{
    // On saving, this call runs ReadControls, so m_roomLighting is current when it is stored
    // below.
    CWhitePointBaseDlg::ExchangeDocData(load);
    CProofViewDoc* vd = GetViewDoc();
    if (!vd)
        return;
    if (load)
        m_roomLighting = vd->m_roomLighting;
    else
        vd->m_roomLighting = m_roomLighting;
}

void CWhitePointDlg::ReadControls()
{
    // With nothing selected the loaded value stays and is saved unchanged.
    if (auto* c = dynamic_cast<CIDCombo*>(GetDlgItem(IDC_WP_LIGHTING)); c && c->GetSelection() != wxNOT_FOUND)
        m_roomLighting = int(c->GetSelectedItemData());
}

bool CWhitePointDlg::OnInitDialog()
{
    CWhitePointBaseDlg::OnInitDialog();
    if (auto* c = dynamic_cast<CIDCombo*>(GetDlgItem(IDC_WP_LIGHTING))) {
        // 100 to 102 are the values kept in m_roomLighting and in the document, not list
        // positions.
        c->Clear();
        c->AddStringResource(IDS_ROOM_DIM, 100);
        c->AddStringResource(IDS_ROOM_MODERATE, 101);
        c->AddStringResource(IDS_ROOM_BRIGHT, 102);
        c->SelectItemData(m_roomLighting);
    }
    // A CRT has no room-lighting choice.
    if (IsCrt())
        for (int id : {IDC_WP_LIGHTING_HEADING, IDC_WP_LIGHTING_TEXT, IDC_WP_LIGHTING, IDC_WP_LIGHTING_LABEL,
                       IDC_WP_LIGHTING_NOTE})
            if (wxWindow* w = GetDlgItem(id))
                w->Hide();
    if (wxWindow* b = GetDlgItem(IDC_WP_ADJUST))
        b->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnAdjustWhite(); });
    // Sets the first state of the adjust button; otherwise it would be set only when the list
    // changes.
    OnWhiteChanged();
    return true;
}

void CWhitePointDlg::OnWhiteChanged()
{
    // A native white sets no target to adjust towards.
    if (wxWindow* b = GetDlgItem(IDC_WP_ADJUST))
        b->Enable(!m_target.bMonitorNative);
}

void CWhitePointDlg::OnAdjustWhite()
{
    RunOnAltBackground([this] {
        CAdjustWhiteDlg dialog(GetViewDoc(), m_pWnd);
        // The dialog gets the page's own white, which may not have reached the document yet.
        // Nothing is read back from it.
        dialog.m_target = m_target;
        dialog.ShowModal();
    });
}

// ---- advanced path ---------------------------------------------------------------------------

void CWhitePointAdvDlg::ExchangeDocData(bool load)
{
    CWhitePointBaseDlg::ExchangeDocData(load);
    CProofViewDoc* vd = GetViewDoc();
    if (!vd)
        return;
    if (load) {
        m_blackLuminance = vd->m_desiredBlackLuminance;
        m_whiteLuminance = vd->m_desiredWhiteLuminance;
        return;
    }
    vd->m_desiredBlackLuminance = m_blackLuminance;
    vd->m_desiredWhiteLuminance = m_whiteLuminance;
}

// The validators write straight into the luminance members. The base's ExchangeDocData calls this
// on saving, before the members go to the document.
void CWhitePointAdvDlg::ReadControls()
{
    // A field that does not read as a number keeps the value it had.
    for (int id : {IDC_WP_WHITE_LUMINANCE, IDC_WP_BLACK_LUMINANCE})
        if (auto* e = GetDlgItem(id); e && e->GetValidator())
            e->GetValidator()->TransferFromWindow();
}

// Needed whenever code changes the members, since the fields do not follow by themselves.
void CWhitePointAdvDlg::ShowLuminances()
{
    for (int id : {IDC_WP_WHITE_LUMINANCE, IDC_WP_BLACK_LUMINANCE})
        if (auto* e = GetDlgItem(id); e && e->GetValidator())
            e->GetValidator()->TransferToWindow();
}

bool CWhitePointAdvDlg::OnInitDialog()
{
    CWhitePointBaseDlg::OnInitDialog();
    // SetValidator keeps a clone, but the clone points at the same member, so the page object must
    // outlive its fields.
    if (wxWindow* e = GetDlgItem(IDC_WP_WHITE_LUMINANCE))
        e->SetValidator(CNumberValidator(&m_whiteLuminance, kLuminanceRule));
    if (wxWindow* e = GetDlgItem(IDC_WP_BLACK_LUMINANCE))
        e->SetValidator(CNumberValidator(&m_blackLuminance, kLuminanceRule));
    // Has to follow the validators, as a field without one is not filled by ShowLuminances.
    ShowLuminances();
    if (wxWindow* b = GetDlgItem(IDC_WP_LOAD_PROFILE))
        b->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnLoadFromProfile(); });
    if (wxWindow* b = GetDlgItem(IDC_WP_TEST_OSD)) {
        b->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnTestOsd(); });
    }
    return true;
}

int CWhitePointAdvDlg::GetNextPageId()
{
    // Each field must pass its rule, 0 to 400, before the wizard moves on; the first that fails
    // keeps the user here. Without a window there is nothing to check.
    if (m_pWnd)
        for (int id : {IDC_WP_WHITE_LUMINANCE, IDC_WP_BLACK_LUMINANCE})
            if (wxWindow* e = GetDlgItem(id); e && e->GetValidator() && !e->GetValidator()->Validate(m_pWnd))
                return kPageStay;
    ReadControls();
    return kPageInOrder;
}

// Takes both luminance targets from a profile's measurement tag. Both values are checked before
// either is used, so a rejected file leaves the present targets as they were.
void CWhitePointAdvDlg::OnLoadFromProfile()
{
    CProofViewDoc* vd = GetViewDoc();
    if (!vd)
        return;
    wxString folder;
    GetIcmDirectory(folder);
    wxString filter;
    AppendFilterFromId(filter, IDS_ICM_FILTER, "*.icm");
    AppendFilterFromId(filter, IDS_ICC_FILTER, "*.icc");
    EndFilter(filter);
    // Held in a named string so that the pointer given to the dialog stays valid while it is open.
    const std::string filterText(filter.utf8_str());
    CFileDialog dlg(TRUE, "icm", nullptr, OFN_FILEMUSTEXIST | OFN_HIDEREADONLY, filterText.c_str(), m_pWnd);
    dlg.m_ofn.initialDir = std::string(folder.utf8_str());
    if (dlg.DoModal() != IDOK)
        return;
    const wxString path = wxString::FromUTF8(dlg.GetPathName());
    double white = 0, black = 0;
    // Our tag keeps -1 for a luminance never measured: no target in that.
    if (!vd->ReadMeasurementTag(path, &white, &black) || !std::isfinite(white) || !std::isfinite(black) ||
        white < 0 || black < 0) {
        AppWarningBox(m_pWnd, IDS_NO_MEASUREMENT_TAG, static_cast<const char*>(GetFileNamePart(path).utf8_str()));
        return;
    }
    // The tag's values are converted from foot-lamberts: 35 becomes 119.8755 and is rounded to
    // 119.88.
    m_whiteLuminance = RoundTo2(white * kFootLambertToCandela);
    m_blackLuminance = RoundTo2(black * kFootLambertToCandela);
    // Goes to the document at once, while typed values wait for ExchangeDocData.
    vd->m_desiredWhiteLuminance = m_whiteLuminance;
    vd->m_desiredBlackLuminance = m_blackLuminance;
    ShowLuminances();
}

// The dialog works on the document; no result is copied back into the page's fields.
void CWhitePointAdvDlg::OnTestOsd()
{
    RunOnAltBackground([this] {
        CMeasureOSDDlg dialog(GetViewDoc(), m_pWnd);
        dialog.ShowModal();
    });
}
