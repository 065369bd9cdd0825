/*
 * Runs the page where the user chooses to make a new profile, update one or build a device link.
 * Three radio buttons select one of three panes, which are members of the page and lie over the
 * same frame. A radio click sets the action in the document, then the old pane stores, the new one
 * loads and the two change places. Next stores the page and lets the pane in front decide which
 * page follows or whether to stay.
 */
#include "printer/PrintSelectDataDlg.h"
#include "printer/PrinterMessageIds.h"
#include "printer/PrinterWizard.h"

#include "printer/ProofPrintDoc.h"
#include "wizard/Shell.h"
#include "controls/ColorControl.h"
#include "controls/SuperComboBox.h"
#include "core/ColorValue.h"
#include "core/wx/Messages.h"
#include "core/wx/Paths.h"
#include "core/wx/ProfileDisplayName.h"
#include "core/wx/ResourceModule.h"
#include "printer/InkEditDlg.h"
#include "printer/LinearizationWarning.h"
#include "printer/PrintProfileChooser.h"
#include "printer/PrinterPageItems.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>

namespace {

// The order here is the order in the combo box. The values are stored with the items, so the list
// can be rearranged without changing what a selection means.
constexpr int kPrinterTypes[] = {PT_RGBPrinter, PT_CMYKPrinter, PT_Hexachrome, 103, 104, 105, PT_8Color};

// Packs red into the lowest byte, then green, then blue: {255, 128, 0} becomes 0x0080FF.
std::uint32_t RgbToColorRef(const unsigned char rgb[3])
{
    return std::uint32_t(rgb[0]) | std::uint32_t(rgb[1]) << 8 | std::uint32_t(rgb[2]) << 16;
}

} // namespace

// ---- new profile ---------------------------------------------------------

CNewProfileSubDlg::CNewProfileSubDlg(CPageDialog* host) : CSubPageDlg(host) {}

bool CNewProfileSubDlg::OnInitDialog()
{
    CSubPageDlg::OnInitDialog();
    wxWindow* w = m_pWnd;
    for (int id : {IDC_PRINTER_TYPE_GROUP, IDC_INK_COLORS_LABEL, IDC_LINEARIZE_GROUP, IDC_LINEARIZE_CHECK})
        SetDlgItemTextId(w, id, static_cast<unsigned>(id));
    SetWrappedItem(w, IDC_LINEARIZE_NOTE, IDC_LINEARIZE_NOTE);
    // The controls of a row have ids that run on from those of the first row, so id plus i finds
    // the item of row i here and in RefreshChannelRows.
    for (int i = 0; i < kInkRows; ++i) {
        SetDlgItemTextId(w, IDC_INK_ROW_EDIT1 + i, IDS_EDIT_BUTTON);
        // The swatch sits in its row between the number and the name.
        if (auto* frame = PageItem<wxPanel>(w, IDC_INK_ROW_FRAME1 + i))
            m_swatches[i] = new CColorControl(frame, IDC_INK_ROW_SWATCH1 + i, frame->ConvertDialogToPixels(wxPoint(15, 2)),
                                              frame->ConvertDialogToPixels(wxSize(26, 10)));
    }
    m_pTypeBox = PageItem<CSuperComboBox>(w, IDC_PRINTER_TYPE_COMBO);
    // Type names come from the document, so without one the list stays empty.
    if (CProofPrintDoc* doc = GetPrintDoc(); doc && m_pTypeBox)
        for (int type : kPrinterTypes)
            m_pTypeBox->AddValueItem(wxString::FromUTF8(doc->PrinterTypeName(type)), type);

    w->Bind(wxEVT_COMBOBOX, [this](wxCommandEvent& e) {
        if (e.GetId() == IDC_PRINTER_TYPE_COMBO)
            OnTypeChange();
        else
            e.Skip();
    });
    // The row is the distance from the first Edit button's id; a button outside the rows is passed
    // on.
    w->Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) {
        const int i = e.GetId() - IDC_INK_ROW_EDIT1;
        if (i >= 0 && i < kInkRows)
            OnEditInk(i);
        else
            e.Skip();
    });
    return true;
}

void CNewProfileSubDlg::OnDestroy()
{
    CSubPageDlg::OnDestroy();
    m_pTypeBox = nullptr;
    for (CColorControl*& swatch : m_swatches)
        swatch = nullptr;
}

// Moves the type and the linearize choice between the controls and the members, not the document.
void CNewProfileSubDlg::UpdateData(bool save)
{
    if (!m_pWnd)
        return;
    auto* check = PageItem<wxCheckBox>(m_pWnd, IDC_LINEARIZE_CHECK);
    if (save) {
        // With nothing selected the member keeps its last type instead of taking a meaningless
        // value.
        if (m_pTypeBox && m_pTypeBox->GetSelection() >= 0)
            m_nPrinterType = static_cast<int>(m_pTypeBox->GetSelectedValue());
        m_bLinearize = check && check->GetValue() ? 1 : 0;
    } else {
        if (m_pTypeBox)
            m_pTypeBox->SelectItemByValue(m_nPrinterType);
        if (check)
            check->SetValue(m_bLinearize != 0);
    }
}

// Loading copies the document into the members and then the controls; saving goes the other way.
// The printer type is stored first, then the linearize choice.
void CNewProfileSubDlg::ExchangeDocData(bool load)
{
    CProofPrintDoc* doc = GetPrintDoc();
    if (!doc)
        return;
    if (load) {
        m_nPrinterType = doc->m_nPrinterType;
        // The box is ticked only for a new profile, even if the document's flag is still set from
        // another action.
        m_bLinearize = doc->m_bDoLinearize && doc->GetProfileAction() == kActionNewProfile ? 1 : 0;
        UpdateData(false);
        return;
    }
    UpdateData(true);
    doc->SetPrinterType(m_nPrinterType);
    // Both sides are compared as true or false, so a 1 against another non-zero value is no
    // change. The model is marked for rebuild only when the choice really differs.
    if ((doc->m_bDoLinearize != 0) != (m_bLinearize != 0)) {
        doc->m_bDoLinearize = m_bLinearize;
        doc->MarkModelForRebuild();
    }
}

// Work is needed only on coming to the front. The rows are refreshed last because they depend on
// the type that the members hold.
void CNewProfileSubDlg::ActivateSubPage(bool active)
{
    if (!active)
        return;
    UpdateData(false);
    if (m_pView)
        m_pView->EnableNextButton(true);
    RefreshChannelRows();
}

void CNewProfileSubDlg::OnTypeChange()
{
    // UpdateData overwrites the member with whatever is selected, so the old type is kept to go
    // back to when the selection is empty or its value is negative.
    const int previous = m_nPrinterType;
    UpdateData(true);
    if (!m_pTypeBox || m_pTypeBox->GetSelection() < 0 || m_pTypeBox->GetSelectedValue() < 0) {
        m_nPrinterType = previous;
        if (m_pTypeBox)
            m_pTypeBox->SelectItemByValue(previous);
    }
    RefreshChannelRows();
}

// Brings the ink rows in line with the type shown in the combo box. It uses m_nPrinterType rather
// than the document's type, because a new choice reaches the document only when the pane is
// stored.
void CNewProfileSubDlg::RefreshChannelRows()
{
    CProofPrintDoc* doc = GetPrintDoc();
    wxWindow* w = m_pWnd;
    if (!doc || !w)
        return;
    const int type = m_nPrinterType;
    // The count is capped at the number of rows the template has; a type with four channels fills
    // rows 0 to 3.
    const int n = std::min<int>(doc->GetChannelCount(type), kInkRows);
    if (auto* check = PageItem<wxCheckBox>(w, IDC_LINEARIZE_CHECK)) {
        // Linearizing 5 to 8 inks is not offered.
        const bool many = type >= 103 && type <= 106;
        // The tick is taken away as well as the box disabled, in both control and member, so a
        // choice made for an earlier type is not stored with this one.
        if (many) {
            check->SetValue(false);
            m_bLinearize = 0;
        }
        check->Enable(!many);
    }
    // Each Edit button starts hidden and disabled; the loop below brings back those of custom
    // colorants. Without this, buttons from the previous type would stay.
    for (int i = 0; i < kInkRows; ++i)
        if (wxWindow* edit = w->FindWindow(IDC_INK_ROW_EDIT1 + i)) {
            edit->Hide();
            edit->Disable();
        }
    for (int i = 0; i < n; ++i) {
        std::string name;
        ColorValue lab{};
        int custom = 0;
        if (!doc->GetColorantInfo(type, i, &name, &lab, &custom))
            continue;
        unsigned char rgb[3] = {128, 128, 128};
        // The swatch changes only if the Lab value could be turned into a display colour.
        if (m_swatches[i] && doc->LabToDisplayRGB(rgb, lab))
            m_swatches[i]->SetColor(RgbToColorRef(rgb));
        if (auto* label = PageItem<wxStaticText>(w, IDC_INK_ROW_NAME1 + i))
            label->SetLabel(wxString::FromUTF8(name));
        if (custom)
            if (wxWindow* edit = w->FindWindow(IDC_INK_ROW_EDIT1 + i)) {
                edit->Show();
                edit->Enable();
            }
    }
    // Rows from n upwards are hidden whole, so going from a type with more inks to one with fewer
    // leaves no old names or swatches behind.
    for (int i = 0; i < kInkRows; ++i) {
        const bool shown = i < n;
        for (int id : {IDC_INK_ROW_NAME1, IDC_INK_ROW_NUMBER1, IDC_INK_ROW_FRAME1})
            if (wxWindow* item = w->FindWindow(id + i))
                item->Show(shown);
        if (m_swatches[i])
            m_swatches[i]->Show(shown);
    }
}

// Lets the user change the name and Lab value of one custom ink. The dialog gets both the current
// values and the defaults, and the result goes straight into the document, for the type shown,
// without waiting for the pane to be stored.
void CNewProfileSubDlg::OnEditInk(int channel)
{
    CProofPrintDoc* doc = GetPrintDoc();
    if (!doc || !m_pWnd)
        return;
    const int type = m_nPrinterType;
    std::string name;
    ColorValue color{};
    int custom = 0;
    // Asks again whether the ink is custom, so a fixed colorant cannot be edited even if this is
    // called for its row.
    if (!doc->GetColorantInfo(type, channel, &name, &color, &custom) || !custom)
        return;
    std::string defName;
    ColorValue defColor{};
    if (!CProofPrintDocCore::GetDefaultColorantInfo(type, channel, &defName, &defColor))
        return;
    CInkEditDlg dlg(doc, m_pWnd);
    dlg.SetColor(ColorValueGetDouble(color, 0), ColorValueGetDouble(color, 1), ColorValueGetDouble(color, 2),
                 wxString::FromUTF8(name));
    dlg.SetDefaultColor(ColorValueGetDouble(defColor, 0), ColorValueGetDouble(defColor, 1),
                        ColorValueGetDouble(defColor, 2), wxString::FromUTF8(defName));
    if (dlg.ShowModal() != wxID_OK)
        return;
    ColorValue edited{};
    wxString editedName;
    dlg.GetColor(edited, editedName);
    const std::string newName = editedName.utf8_string();
    // OK without a real change to name or colour leaves the document alone.
    if (newName == name && ColorValuesMatch(&edited, &color, 0))
        return;
    const double lab[3] = {ColorValueGetDouble(edited, 0), ColorValueGetDouble(edited, 1),
                           ColorValueGetDouble(edited, 2)};
    // The rows are drawn again only if the document accepted the new ink.
    if (doc->SetColorantInfo(type, channel, newName, lab))
        RefreshChannelRows();
}

// Reads the document for the linearize flag and colour space, so the pane must be stored first;
// the page's GetNextPageId does that. Failing to update the default profile keeps the user here.
int CNewProfileSubDlg::GetNextPageId()
{
    CProofPrintDoc* doc = GetPrintDoc();
    if (!doc)
        return kPrintStayOnPage;
    if (!doc->UpdateDefaultProfile(m_nPrinterType)) {
        AppWarningBox(m_pWnd, IDS_DEFAULT_PROFILE_FAILED);
        return kPrintStayOnPage;
    }
    // Linearizing a new RGB profile needs the user's agreement: OK goes on to the device page, and
    // anything else stays so that the choice can be changed.
    if (doc->m_bDoLinearize && doc->GetProfileAction() == kActionNewProfile && doc->IsRGB()) {
        CLinearizationWarning warning(m_pWnd ? wxGetTopLevelParent(m_pWnd) : nullptr);
        return warning.ShowModal() == wxID_OK ? kPrintSelectDevicePage : kPrintStayOnPage;
    }
    return kPrintSelectDevicePage;
}

// ---- device link ---------------------------------------------------------

CLinkProfileSubDlg::CLinkProfileSubDlg(CPageDialog* host) : CSubPageDlg(host) {}

bool CLinkProfileSubDlg::OnInitDialog()
{
    CSubPageDlg::OnInitDialog();
    wxWindow* w = m_pWnd;
    for (int id : {IDC_SOURCE_PROFILE_GROUP, IDC_DEST_PROFILE_GROUP, IDC_SOURCE_PROFILE_NAME, IDC_DEST_PROFILE_NAME})
        SetDlgItemTextId(w, id, static_cast<unsigned>(id));
    SetDlgItemTextId(w, IDC_CHOOSE_SOURCE_PROFILE, IDS_CHOOSE_BUTTON);
    SetDlgItemTextId(w, IDC_CHOOSE_DEST_PROFILE, IDS_CHOOSE_BUTTON);
    // One handler serves both Choose buttons; the flag passed to OnChoose is true for the source
    // profile and false for the destination.
    w->Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) {
        if (e.GetId() == IDC_CHOOSE_SOURCE_PROFILE || e.GetId() == IDC_CHOOSE_DEST_PROFILE)
            OnChoose(e.GetId() == IDC_CHOOSE_SOURCE_PROFILE);
        else
            e.Skip();
    });
    return true;
}

void CLinkProfileSubDlg::UpdateData(bool save)
{
    // The two names are shown only; the paths are the data.
    if (save || !m_pWnd)
        return;
    if (auto* st = PageItem<wxStaticText>(m_pWnd, IDC_SOURCE_PROFILE_NAME))
        st->SetLabel(m_strSourceText);
    if (auto* st = PageItem<wxStaticText>(m_pWnd, IDC_DEST_PROFILE_NAME))
        st->SetLabel(m_strDestText);
}

// Loads the two paths and derives the display names from them. Only the paths are written back.
void CLinkProfileSubDlg::ExchangeDocData(bool load)
{
    CProofPrintDoc* doc = GetPrintDoc();
    if (!doc)
        return;
    if (load) {
        m_sourcePath = doc->GetMatchLinkProfile();
        m_destPath = doc->GetPrintLinkProfile();
        m_strSourceText = GetProfileDisplayName(wxString::FromUTF8(m_sourcePath));
        m_strDestText = GetProfileDisplayName(wxString::FromUTF8(m_destPath));
        UpdateData(false);
        return;
    }
    UpdateData(true);
    doc->m_matchLinkProfile = m_sourcePath;
    doc->SetPrintLinkProfile(m_destPath);
}

// Next needs both profiles, so it stays disabled while either path is empty.
void CLinkProfileSubDlg::UpdateNext()
{
    if (m_pView)
        m_pView->EnableNextButton(!m_sourcePath.empty() && !m_destPath.empty());
}

void CLinkProfileSubDlg::ActivateSubPage(bool active)
{
    if (!active)
        return;
    UpdateData(false);
    UpdateNext();
}

void CLinkProfileSubDlg::OnChoose(bool source)
{
    // The reference lets the chooser write straight into the right member. It writes only on
    // success, so after a cancel the path and its shown name still belong together.
    std::string& path = source ? m_sourcePath : m_destPath;
    if (!ChooseLinkProfile(path, source ? IDS_SELECT_SOURCE_PROFILE : IDS_SELECT_DESTINATION_PROFILE))
        return;
    (source ? m_strSourceText : m_strDestText) = GetProfileDisplayName(wxString::FromUTF8(path));
    UpdateData(false);
    UpdateNext();
}

// Asks for a profile and accepts it only if its header says CMYK printer. The list filter affects
// what is offered; this test on the opened file decides, and path is untouched until it passes.
bool CLinkProfileSubDlg::ChooseLinkProfile(std::string& path, unsigned titleId)
{
    ChosenProfile chosen;
    if (!ChoosePrinterProfile(m_pWnd, titleId, PrinterProfileFilter::CmykOutput, chosen))
        return false;
    const std::string file = GetFileNamePart(wxString::FromUTF8(chosen.path)).utf8_string();
    if (chosen.header.deviceClass != CmsSignature::Printer) {
        AppWarningBox(m_pWnd, IDS_NOT_AN_OUTPUT_PROFILE, file.c_str());
        return false;
    }
    if (chosen.header.colorSpace != CmsSignature::CMYK) {
        AppWarningBox(m_pWnd, IDS_NOT_A_CMYK_PROFILE);
        return false;
    }
    path = chosen.path;
    return true;
}

// Stores the paths first, because the settings are then loaded from the link profile through the
// document. A missing path or unreadable settings keep the user on the page.
int CLinkProfileSubDlg::GetNextPageId()
{
    ExchangeDocData(false);
    if (m_sourcePath.empty() || m_destPath.empty())
        return kPrintStayOnPage;
    CProofPrintDoc* doc = GetPrintDoc();
    if (!doc)
        return kPrintStayOnPage;
    // When m_bUpdatePrintOptionsSetup is set the load is skipped, and the settings in the document
    // stay as they are.
    if (!doc->m_bUpdatePrintOptionsSetup && !doc->LoadSettingsFromLinkProfile()) {
        AppWarningBox(m_pWnd, IDS_PROFILE_DATA_UNREADABLE, GetProductName().utf8_str().data());
        return kPrintStayOnPage;
    }
    return kPrintOptionsPage;
}

// ---- the page --------------------------------------------------------------

CPrintSelectDataDlg::CPrintSelectDataDlg(CProofPrintDoc* doc) : CPrintPage(doc), m_updatePane(this), m_newProfilePane(this), m_linkPane(this) {}

bool CPrintSelectDataDlg::OnInitDialog()
{
    // With no current pane, the SwitchPanes call at the end treats the first pane as new and does
    // load and show it.
    m_pCurrentPane = nullptr;
    CPageDialog::OnInitDialog();
    wxWindow* w = m_pWnd;
    m_pFrame = PageItem<wxStaticText>(w, IDC_DATA_PANE_FRAME);
    // The radio buttons must show m_nRadio before SwitchPanes runs, since that reads the choice
    // back from them.
    UpdateData(false);
    for (int id : {IDC_SELECT_DATA_GROUP, IDC_CREATE_NEW_PROFILE, IDC_CREATE_LINK_PROFILE, IDC_UPDATE_EXISTING_PROFILE})
        SetDlgItemTextId(w, id, static_cast<unsigned>(id));
    wxRect area = m_pFrame ? m_pFrame->GetRect() : wxRect(w->GetClientSize());
    // The frame's rectangle is relative to its own parent. If that is not the page window, the
    // position goes through screen coordinates to become relative to the page, where the panes are
    // placed.
    if (m_pFrame && m_pFrame->GetParent() != w)
        area.SetPosition(w->ScreenToClient(m_pFrame->GetParent()->ClientToScreen(area.GetPosition())));
    // The three panes are created at once with the same area; switching later only hides one and
    // shows another.
    for (CSubPageDlg* pane : {static_cast<CSubPageDlg*>(&m_updatePane), static_cast<CSubPageDlg*>(&m_newProfilePane),
                              static_cast<CSubPageDlg*>(&m_linkPane)})
        if (pane->CreateSubPage(this))
            pane->GetSafeWindow()->SetSize(area);
    w->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent& e) {
        switch (e.GetId()) {
        case IDC_CREATE_NEW_PROFILE:
            OnRadio(kActionNewProfile);
            break;
        case IDC_UPDATE_EXISTING_PROFILE:
            OnRadio(kActionUpdateProfile);
            break;
        case IDC_CREATE_LINK_PROFILE:
            OnRadio(kActionDeviceLink);
            break;
        default:
            e.Skip();
        }
    });
    SwitchPanes();
    return true;
}

// Only the windows of the panes are destroyed here. The pane objects are members and live as long
// as the page.
void CPrintSelectDataDlg::OnDestroy()
{
    CPageDialog::OnDestroy();
    for (CSubPageDlg* pane : {static_cast<CSubPageDlg*>(&m_updatePane), static_cast<CSubPageDlg*>(&m_newProfilePane),
                              static_cast<CSubPageDlg*>(&m_linkPane)})
        pane->DestroyWindow();
    m_pCurrentPane = nullptr;
    m_pFrame = nullptr;
}

void CPrintSelectDataDlg::UpdateData(bool save)
{
    if (!m_pWnd)
        return;
    // The order fixes what m_nRadio means: 0 is new, 1 is link, 2 is update. PaneFor and
    // ExchangeDocData rely on the same numbers.
    const int ids[] = {IDC_CREATE_NEW_PROFILE, IDC_CREATE_LINK_PROFILE, IDC_UPDATE_EXISTING_PROFILE};
    if (save) {
        // Stays -1 if no button is pressed.
        m_nRadio = -1;
        for (int i = 0; i < 3; ++i)
            if (auto* r = PageItem<wxRadioButton>(m_pWnd, ids[i]); r && r->GetValue())
                m_nRadio = i;
        return;
    }
    for (int i = 0; i < 3; ++i)
        if (auto* r = PageItem<wxRadioButton>(m_pWnd, ids[i]))
            r->SetValue(i == m_nRadio);
}

// Maps the radio number to its pane. With no button pressed (-1) the current pane stays, or the
// new-profile pane is used if there is none yet.
CSubPageDlg* CPrintSelectDataDlg::PaneFor(int radio)
{
    switch (radio) {
    case 0:
        return &m_newProfilePane;
    case 1:
        return &m_linkPane;
    case 2:
        return &m_updatePane;
    default:
        return m_pCurrentPane ? m_pCurrentPane : &m_newProfilePane;
    }
}

// Replaces the pane in front by the one for the pressed radio button. If it is already in front
// nothing is stored or loaded.
void CPrintSelectDataDlg::SwitchPanes()
{
    UpdateData(true);
    CSubPageDlg* next = PaneFor(m_nRadio);
    if (next == m_pCurrentPane)
        return;
    CSubPageDlg* old = m_pCurrentPane;
    // The old pane has to store before the next one loads, so that the next one reads a document
    // that holds the latest input.
    if (old)
        old->ExchangeDocData(false);
    next->ExchangeDocData(true);
    if (old) {
        if (old->GetSafeWindow())
            old->GetSafeWindow()->Hide();
        old->ActivateSubPage(false);
    }
    m_pCurrentPane = next;
    // The pane is activated before it is shown, so its controls and the Next button are up to date
    // when it appears.
    next->ActivateSubPage(true);
    if (next->GetSafeWindow())
        next->GetSafeWindow()->Show();
}

void CPrintSelectDataDlg::OnRadio(int action)
{
    // The action changes at once: the document drops what belonged to the
    // old one before any pane stores into it.
    if (CProofPrintDoc* doc = GetPrintDoc())
        doc->SetProfileAction(action);
    SwitchPanes();
}

// Exchanges the action first and then the pane in front, because what a pane loads or stores can
// depend on the action: the linearize box, for one, is ticked only for a new profile.
void CPrintSelectDataDlg::ExchangeDocData(bool load)
{
    CProofPrintDoc* doc = GetPrintDoc();
    if (!doc)
        return;
    if (load) {
        const int action = doc->GetProfileAction();
        m_nRadio = action == kActionUpdateProfile ? 2 : action == kActionDeviceLink ? 1 : 0;
        UpdateData(false);
    } else {
        UpdateData(true);
        // Radio 1 gives a device link and 2 an update; 0 and -1 both give a new profile.
        doc->SetProfileAction(m_nRadio == 1 ? kActionDeviceLink : m_nRadio == 2 ? kActionUpdateProfile : kActionNewProfile);
    }
    if (m_pCurrentPane)
        m_pCurrentPane->ExchangeDocData(load);
}

// Stores the radio choice and the pane before asking the pane for the next page, since the panes
// judge by what the document holds. With no pane in front it beeps and stays.
int CPrintSelectDataDlg::GetNextPageId()
{
    ExchangeDocData(false);
    if (m_pCurrentPane)
        return m_pCurrentPane->GetNextPageId();
    if (m_pView)
        m_pView->WarningBeep();
    return kPrintStayOnPage;
}
