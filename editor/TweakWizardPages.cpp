/*
 * Runs two wizard pages: one picks a profile and the kind of edit, the next shows instructions for
 * that kind and hands over to the editor window. The pages pass their choices through the shared
 * CProofTweakDoc, which holds the path, edit type, link flag and selective-edit flag. On the
 * second page, Next does not turn the page: it opens or shows the editor, hides the main window
 * and leaves a hook in the document. The editor's close, minimise and restore then come back
 * through EditorPageHook to the page, which reverses the swap.
 */
#include "editor/TweakWizardPages.h"
#include "editor/ProofTweakDoc.h"
#include "editor/TweakEditor.h"
#include "editor/TweakFrame.h"
#include "editor/TweakToolWindow.h"

#include "controls/PanelTemplate.h"
#include "core/ColorValue.h"
#include "core/EngineClient.h"
#include "core/wx/Messages.h"
#include "core/wx/ProfileDisplayName.h"
#include "core/wx/ResourceModule.h"
#include "core/wx/WindowHelpers.h"
#include "engine/CmsTypes.h"
#include "wizard/Shell.h"

#include <wx/checkbox.h>
#include <wx/filename.h>
#include <wx/font.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/toplevel.h>

namespace {

// Ties the control names used in the panel template to the ids that GetDlgItem looks up below.
constexpr PanelControlId kSelectNames[] = {
    {"IDC_TWEAK_PROFILE_GROUP", IDC_TWEAK_PROFILE_GROUP},
    {"IDC_TWEAK_CHOOSE", IDC_TWEAK_CHOOSE},
    {"IDC_TWEAK_PROFILE_NAME", IDC_TWEAK_PROFILE_NAME},
    {"IDC_TWEAK_KIND_FIRST", IDC_TWEAK_KIND_FIRST},
    {"IDC_TWEAK_KIND_FIRST_TEXT", IDC_TWEAK_KIND_FIRST_TEXT},
    {"IDC_TWEAK_SELECTIVE", IDC_TWEAK_SELECTIVE},
    {"IDC_TWEAK_KIND_SECOND", IDC_TWEAK_KIND_SECOND},
    {"IDC_TWEAK_KIND_SECOND_TEXT", IDC_TWEAK_KIND_SECOND_TEXT},
    {"IDC_TWEAK_KIND_THIRD", IDC_TWEAK_KIND_THIRD},
    {"IDC_TWEAK_KIND_THIRD_TEXT", IDC_TWEAK_KIND_THIRD_TEXT},
    {"IDC_TWEAK_KIND_DESCRIPTION", IDC_TWEAK_KIND_DESCRIPTION},
    {"IDC_TWEAK_MORE_OPTIONS", IDC_TWEAK_MORE_OPTIONS},
    {"IDC_TWEAK_FEWER_OPTIONS", IDC_TWEAK_FEWER_OPTIONS},
};

// One table serves the three instruction templates; TitleControlId and TextControlId pick the pair
// that belongs to the loaded one.
constexpr PanelControlId kInfoNames[] = {
    {"IDC_TWEAK_TITLE_INVERSE", IDC_TWEAK_TITLE_INVERSE}, {"IDC_TWEAK_TEXT_INVERSE", IDC_TWEAK_TEXT_INVERSE},
    {"IDC_TWEAK_TITLE_FORWARD", IDC_TWEAK_TITLE_FORWARD}, {"IDC_TWEAK_TEXT_FORWARD", IDC_TWEAK_TEXT_FORWARD},
    {"IDC_TWEAK_TITLE_BOTH", IDC_TWEAK_TITLE_BOTH},       {"IDC_TWEAK_TEXT_BOTH", IDC_TWEAK_TEXT_BOTH},
};

// The position in this array is the edit kind (0, 1, 2) kept in m_nEditKind, so the order must
// match the radio handlers and the description table in ShowKindTexts.
constexpr int kRadioIds[] = {IDC_TWEAK_KIND_FIRST, IDC_TWEAK_KIND_SECOND, IDC_TWEAK_KIND_THIRD};
// The options that More options shows and Fewer Options hides.
constexpr int kMoreOptionIds[] = {IDC_TWEAK_KIND_SECOND, IDC_TWEAK_KIND_SECOND_TEXT, IDC_TWEAK_KIND_THIRD,
                                  IDC_TWEAK_KIND_THIRD_TEXT};

// Strings that need an id of their own; many other controls take the string whose number equals
// their control id (see OnInitDialog).
constexpr unsigned IDS_CHOOSE = 2020;
constexpr unsigned IDS_LINK_KIND = 2368;
constexpr unsigned IDS_LINK_KIND_TEXT = 1392;
constexpr unsigned IDS_LINK_DESCRIPTION = 1393;
constexpr unsigned IDS_INVERSE_DESCRIPTION = 2389;
constexpr unsigned IDS_FORWARD_DESCRIPTION = 2390;
constexpr unsigned IDS_BOTH_DESCRIPTION = 2391;

// The Windows system command values SC_MINIMIZE and SC_RESTORE, compared with the command that the
// editor's frame passes through the hook.
constexpr int kSysMinimize = 0xF020;
constexpr int kSysRestore = 0xF120;

std::string Utf8(const wxString& s) { return std::string(s.utf8_str()); }

// False for an empty path or a failed read; the header's fields mean something only after true.
bool ReadHeader(const wxString& path, IccProfileHeader& header)
{
    return !path.empty() && SUCCEEDED(ReadProfileHeader(Utf8(path).c_str(), &header));
}

// The colour spaces a printer type stands for: RGB, CMYK and five to
// eight colours; those have a name, so the kinds of edit get theirs.
bool ColorSpaceHasPrinterType(std::uint32_t space)
{
    switch (space) {
    case CmsSignature::RGB:
    case CmsSignature::CMYK:
    case CmsSignature::Clr5:
    case CmsSignature::Clr6:
    case CmsSignature::Clr7:
    case CmsSignature::Clr8: return true;
    default: return false;
    }
}

// Long texts break into lines within their control's width (its template
// keeps the size).
void WrapToWidth(wxWindow* control)
{
    // Wrap puts line breaks into the current label, so call this after the text is set. A null
    // control or one of another class is left alone.
    if (auto* text = dynamic_cast<wxStaticText*>(control))
        text->Wrap(text->GetSize().x);
}

} // namespace

// ---- the profile and the kind of edit ----------------------------------------------------

bool CTweakSelProfilePage::CreatePageWindow(wxWindow* parent)
{
    return LoadPanelTemplate(parent, "IDD_TWEAK_SELECT", kSelectNames, m_pWnd);
}

// The page counts kinds from 0 and the document counts edit types from 1: kind 0 is type 1, kind 1
// is type 2, kind 2 is type 3. A document type other than 2 or 3 loads as kind 0.
void CTweakSelProfilePage::ExchangeDocData(bool load)
{
    CProofTweakDoc* doc = GetTweakDoc();
    if (!doc)
        return;
    if (load) {
        m_nEditKind = doc->m_nEditType == 2 ? 1 : doc->m_nEditType == 3 ? 2 : 0;
        m_strProfilePath = doc->GetProfilePath();
        return;
    }
    // Without a window there are no controls to read, and the members already hold the last known
    // choice.
    if (m_pWnd)
        UpdateData(true);
    doc->m_nEditType = m_nEditKind == 2 ? 3 : m_nEditKind == 1 ? 2 : 1;
    doc->m_strProfilePath = m_strProfilePath;
}

// With save true, copies the controls into the members, otherwise the members into the controls.
// If no radio button is set, m_nEditKind keeps its old value. Setting a value from code sends no
// wx event, so loading the controls does not run the handlers bound in OnInitDialog.
void CTweakSelProfilePage::UpdateData(bool save)
{
    auto* check = dynamic_cast<wxCheckBox*>(GetDlgItem(IDC_TWEAK_SELECTIVE));
    if (save) {
        for (int k = 0; k < 3; ++k)
            if (auto* radio = dynamic_cast<wxRadioButton*>(GetDlgItem(kRadioIds[k])); radio && radio->GetValue())
                m_nEditKind = k;
        if (check)
            m_bSelectiveCheck = check->GetValue() ? 1 : 0;
        return;
    }
    if (m_nEditKind >= 0 && m_nEditKind < 3)
        if (auto* radio = dynamic_cast<wxRadioButton*>(GetDlgItem(kRadioIds[m_nEditKind])))
            radio->SetValue(true);
    if (check)
        check->SetValue(m_bSelectiveCheck != 0);
}

bool CTweakSelProfilePage::OnInitDialog()
{
    CPageDialog::OnInitDialog();
    m_stcProfileName = dynamic_cast<wxStaticText*>(GetDlgItem(IDC_TWEAK_PROFILE_NAME));
    // Each of these controls has its label stored as a string under the control's own id.
    for (int id : {IDC_TWEAK_PROFILE_GROUP, IDC_TWEAK_KIND_FIRST, IDC_TWEAK_KIND_FIRST_TEXT, IDC_TWEAK_SELECTIVE,
                   IDC_TWEAK_KIND_SECOND, IDC_TWEAK_KIND_SECOND_TEXT, IDC_TWEAK_KIND_THIRD,
                   IDC_TWEAK_KIND_THIRD_TEXT, IDC_TWEAK_MORE_OPTIONS, IDC_TWEAK_FEWER_OPTIONS})
        if (wxWindow* w = GetDlgItem(id))
            w->SetLabel(LoadStringResource(static_cast<unsigned>(id)));
    if (wxWindow* choose = GetDlgItem(IDC_TWEAK_CHOOSE))
        choose->SetLabel(LoadStringResource(IDS_CHOOSE));

    // The box starts checked: on entry selective editing is allowed until a
    // rule below or the user says otherwise.
    if (CProofTweakDoc* doc = GetTweakDoc())
        doc->m_bNoSelectiveEdit = 0;
    m_bSelectiveCheck = 1;
    m_bRulesDenySelective = false;
    // The radio buttons must agree with m_nEditKind before RefreshProfileAndOptions runs: its
    // radio handlers read them back, and a difference would count as a change of kind and could
    // ask the user to save.
    UpdateData(false);

    // Adapts handlers without arguments to wx command events and skips a control the template
    // lacks.
    auto bind = [this](int id, const auto& type, void (CTweakSelProfilePage::*handler)()) {
        if (wxWindow* w = GetDlgItem(id))
            w->Bind(type, [this, handler](wxCommandEvent&) { (this->*handler)(); });
    };
    bind(IDC_TWEAK_CHOOSE, wxEVT_BUTTON, &CTweakSelProfilePage::OnChoose);
    bind(IDC_TWEAK_KIND_FIRST, wxEVT_RADIOBUTTON, &CTweakSelProfilePage::OnFirstRadio);
    bind(IDC_TWEAK_KIND_SECOND, wxEVT_RADIOBUTTON, &CTweakSelProfilePage::OnSecondRadio);
    bind(IDC_TWEAK_KIND_THIRD, wxEVT_RADIOBUTTON, &CTweakSelProfilePage::OnThirdRadio);
    bind(IDC_TWEAK_MORE_OPTIONS, wxEVT_BUTTON, &CTweakSelProfilePage::OnMoreOptions);
    bind(IDC_TWEAK_FEWER_OPTIONS, wxEVT_BUTTON, &CTweakSelProfilePage::OnFewerOptions);
    bind(IDC_TWEAK_SELECTIVE, wxEVT_CHECKBOX, &CTweakSelProfilePage::OnSelectiveCheck);

    // The refresh comes first because it clears m_bRulesDenySelective; the two rules then set it
    // again for this profile.
    RefreshProfileAndOptions();
    ApplyChannelRule();
    ApplyDeviceTagRule();
    UpdateData(false);
    return true;
}

// Fits the page to m_strProfilePath: name, link state, labels, visible options and the Next
// button. It also forgets earlier refusals of selective editing, so callers run both rules after
// it.
void CTweakSelProfilePage::RefreshProfileAndOptions()
{
    CProofTweakDoc* doc = GetTweakDoc();
    if (!m_strProfilePath.empty() && !wxFileName::FileExists(m_strProfilePath))
        m_strProfilePath.clear();
    if (m_stcProfileName)
        m_stcProfileName->SetLabel(GetProfileDisplayName(m_strProfilePath));

    m_bIsLink = 0;
    m_bRulesDenySelective = false;
    // CMYK stands in when no header can be read, so the page still gets its ordinary labels while
    // the radio buttons stay disabled.
    std::uint32_t space = CmsSignature::CMYK;
    bool radiosUsable = false;
    IccProfileHeader header{};
    if (ReadHeader(m_strProfilePath, header)) {
        space = header.colorSpace;
        radiosUsable = true;
        if (doc)
            doc->m_bLinkProfile = 0;
        // Link and printer profiles leave the radio buttons usable; a readable profile of another
        // class, such as a display profile, disables them.
        if (header.deviceClass == CmsSignature::Link) {
            m_bIsLink = 1;
            if (doc)
                doc->m_bLinkProfile = 1;
        } else if (header.deviceClass != CmsSignature::Printer) {
            radiosUsable = false;
        }
    }

    // For other colour spaces the labels and the visible options stay as they were.
    if (ColorSpaceHasPrinterType(space)) {
        if (m_bIsLink) {
            SetItemTextRedraw(IDC_TWEAK_KIND_FIRST, IDS_LINK_KIND);
            SetItemTextRedraw(IDC_TWEAK_KIND_FIRST_TEXT, IDS_LINK_KIND_TEXT);
            // A link profile has a single kind of edit, so the other kinds, the selective box and
            // both option buttons disappear. The branch below brings them back for a profile that
            // is not a link.
            for (int id : {IDC_TWEAK_KIND_SECOND, IDC_TWEAK_SELECTIVE, IDC_TWEAK_KIND_THIRD, IDC_TWEAK_KIND_SECOND_TEXT,
                           IDC_TWEAK_KIND_THIRD_TEXT, IDC_TWEAK_MORE_OPTIONS, IDC_TWEAK_FEWER_OPTIONS})
                ShowDlgItem(m_pWnd, id, false);
        } else {
            ShowDlgItem(m_pWnd, IDC_TWEAK_SELECTIVE, true);
            SetItemTextRedraw(IDC_TWEAK_KIND_SECOND, 2350u);
            SetItemTextRedraw(IDC_TWEAK_KIND_FIRST, 2351u);
            SetItemTextRedraw(IDC_TWEAK_KIND_THIRD, 2392u);
            SetItemTextRedraw(IDC_TWEAK_KIND_SECOND_TEXT, 2394u);
            SetItemTextRedraw(IDC_TWEAK_KIND_FIRST_TEXT, 2393u);
            SetItemTextRedraw(IDC_TWEAK_KIND_THIRD_TEXT, 2395u);
            ShowOptions(m_bMoreOptions != 0);
        }
    }

    for (int id : kRadioIds)
        EnableDlgItem(m_pWnd, id, radiosUsable);
    // Moves to the first kind and sets its radio button before the handler below runs, so
    // ChangeKind finds no difference and does not prompt.
    if (m_bIsLink && m_nEditKind != 0) {
        m_nEditKind = 0;
        UpdateData(false);
    }
    // Runs the handler of the current kind for its side effects: the description text and the
    // enabled state of the selective box.
    switch (m_nEditKind) {
    case 1: OnSecondRadio(); break;
    case 2: OnThirdRadio(); break;
    default: OnFirstRadio(); break;
    }
    // A path to a file that does not exist was cleared above, so a path left here named an
    // existing file.
    if (m_pView)
        m_pView->EnableNextButton(!m_strProfilePath.empty());
}

// Shows exactly one of the two option buttons, the one that leads to the opposite state.
void CTweakSelProfilePage::ShowOptions(bool more)
{
    for (int id : kMoreOptionIds)
        ShowDlgItem(m_pWnd, id, more);
    ShowDlgItem(m_pWnd, IDC_TWEAK_MORE_OPTIONS, !more);
    ShowDlgItem(m_pWnd, IDC_TWEAK_FEWER_OPTIONS, more);
}

// Refuses selective editing from five channels up: a count of 4 passes, a count of 5 is denied. An
// unreadable profile leaves the earlier result in place.
void CTweakSelProfilePage::ApplyChannelRule()
{
    IccProfileHeader header{};
    if (!ReadHeader(m_strProfilePath, header))
        return;
    ApplyRuleResult(ColorSpaceChannelCount(header.colorSpace) >= 5);
}

// Refuses selective editing for a printer profile that has neither a DEVS nor a DEVD tag; either
// one is enough to pass. Profiles of other classes are not refused here.
void CTweakSelProfilePage::ApplyDeviceTagRule()
{
    IccProfileHeader header{};
    if (!ReadHeader(m_strProfilePath, header))
        return;
    const std::string p = Utf8(m_strProfilePath);
    ApplyRuleResult(header.deviceClass == CmsSignature::Printer && !ProfileFileHasTag(p.c_str(), CmsSig("DEVS")) &&
                    !ProfileFileHasTag(p.c_str(), CmsSig("DEVD")));
}

void CTweakSelProfilePage::ApplyRuleResult(bool denied)
{
    // Either rule's refusal holds until another profile is chosen: the
    // second rule must not give back what the first took away.
    m_bRulesDenySelective = m_bRulesDenySelective || denied;
    // A refusal is written to the document, the member and the box together, so that a later
    // UpdateData in either direction keeps it. Without one, the box is enabled for kind 0 but its
    // tick is not restored: after a refused profile it comes back unticked until the user ticks
    // it.
    auto* check = dynamic_cast<wxCheckBox*>(GetDlgItem(IDC_TWEAK_SELECTIVE));
    if (m_bRulesDenySelective) {
        if (CProofTweakDoc* doc = GetTweakDoc())
            doc->m_bNoSelectiveEdit = 1;
        m_bSelectiveCheck = 0;
        if (check) {
            check->SetValue(false);
            check->Enable(false);
        }
    } else if (m_nEditKind == 0 && check) {
        check->Enable(true);
    }
}

// Updates what depends on the kind without changing m_nEditKind, so it can run before ChangeKind
// has settled the change. The selective box is usable for kind 0 alone, and a kind outside 0 to 2
// gets the first description.
void CTweakSelProfilePage::ShowKindTexts(int kind)
{
    static constexpr unsigned kDescriptions[] = {IDS_INVERSE_DESCRIPTION, IDS_FORWARD_DESCRIPTION,
                                                 IDS_BOTH_DESCRIPTION};
    EnableDlgItem(m_pWnd, IDC_TWEAK_SELECTIVE, kind == 0 && !m_bRulesDenySelective);
    const unsigned text = kind == 0 && m_bIsLink ? IDS_LINK_DESCRIPTION : kDescriptions[kind < 0 || kind > 2 ? 0 : kind];
    SetItemTextRedraw(IDC_TWEAK_KIND_DESCRIPTION, text);
    WrapToWidth(GetDlgItem(IDC_TWEAK_KIND_DESCRIPTION));
}

// Takes the kind from the radio buttons and, if it differs, asks the document to save and close
// the editor. Returns false when that is refused, with member, buttons and texts set back. For
// example, going from 0 to 2 and refusing puts 0 back and shows the description of kind 0 again.
bool CTweakSelProfilePage::ChangeKind()
{
    const int previous = m_nEditKind;
    UpdateData(true);
    if (m_nEditKind == previous)
        return true;
    CProofTweakDoc* doc = GetTweakDoc();
    if (!doc || doc->PromptSaveAndCloseEditor(IDS_TWEAK_SAVE_CURRENT_EDITS))
        return true;
    // The editor keeps its edits: so does the page its kind, with that
    // kind's texts.
    m_nEditKind = previous;
    UpdateData(false);
    ShowKindTexts(previous);
    return false;
}

// Shows the new kind's texts first; if the user keeps the old kind, ChangeKind puts the old texts
// back, so the order of the two calls matters.
void CTweakSelProfilePage::OnFirstRadio()
{
    ShowKindTexts(0);
    ChangeKind();
}

void CTweakSelProfilePage::OnSecondRadio()
{
    ShowKindTexts(1);
    ChangeKind();
}

void CTweakSelProfilePage::OnThirdRadio()
{
    ShowKindTexts(2);
    ChangeKind();
}

// Refusals add up in m_bRulesDenySelective, so running the tag rule again can add one but cannot
// lift one.
void CTweakSelProfilePage::OnMoreOptions()
{
    m_bMoreOptions = 1;
    ShowOptions(true);
    ApplyDeviceTagRule();
}

void CTweakSelProfilePage::OnFewerOptions()
{
    // Back to the first kind, asking first like any change of kind; when
    // the user keeps the old kind its option stays in view.
    if (auto* first = dynamic_cast<wxRadioButton*>(GetDlgItem(IDC_TWEAK_KIND_FIRST)))
        first->SetValue(true);
    // Setting the button from code raises no event, so the handler is called directly. Afterwards
    // m_nEditKind tells whether the change was accepted: still 1 or 2 means it was refused.
    OnFirstRadio();
    if (m_nEditKind != 0)
        return;
    m_bMoreOptions = 0;
    ShowOptions(false);
}

// The document stores the opposite sense: a ticked box gives m_bNoSelectiveEdit 0, an unticked one
// 1.
void CTweakSelProfilePage::OnSelectiveCheck()
{
    UpdateData(true);
    if (CProofTweakDoc* doc = GetTweakDoc())
        doc->m_bNoSelectiveEdit = m_bSelectiveCheck ? 0 : 1;
}

// The open editor is dealt with before a new profile is chosen, so refusing the prompt leaves
// everything as it was. An empty path from ChooseProfile keeps the old profile. The new path stays
// in the page until ExchangeDocData stores it.
void CTweakSelProfilePage::OnChoose()
{
    CProofTweakDoc* doc = GetTweakDoc();
    if (!doc || !doc->PromptSaveAndCloseEditor(IDS_TWEAK_SAVE_CURRENT_EDITS))
        return;
    const wxString path = doc->ChooseProfile();
    if (path.empty() || !m_pWnd)
        return;
    m_strProfilePath = path;
    RefreshProfileAndOptions();
    ApplyChannelRule();
    ApplyDeviceTagRule();
}

// ---- the instructions, and the editor beside the wizard ----------------------------------

int CTweakInfoPage::EditType()
{
    CProofTweakDoc* doc = GetTweakDoc();
    return doc ? doc->m_nEditType : 1;
}

// Reads the flag that the profile page sets while reading the chosen profile's header.
bool CTweakInfoPage::IsLink()
{
    CProofTweakDoc* doc = GetTweakDoc();
    return doc && doc->m_bLinkProfile;
}

int CTweakInfoPage::GetTemplateId()
{
    switch (EditType()) {
    case 2: return IDD_TWEAK_INFO_FORWARD;
    case 3: return IDD_TWEAK_INFO_BOTH;
    default: return IDD_TWEAK_INFO_INVERSE;
    }
}

// The link title replaces the ordinary one for the first kind alone, the one kind a link profile
// offers.
int CTweakInfoPage::GetTitleStringId()
{
    switch (EditType()) {
    case 2: return 2347;
    case 3: return 2359;
    default: return IsLink() ? 2400 : 2346;
    }
}

// Goes by the template the window was built from, not by the document's present edit type, so the
// id belongs to a control that this window's template is meant to hold.
int CTweakInfoPage::TitleControlId() const
{
    switch (m_nTemplate) {
    case IDD_TWEAK_INFO_FORWARD: return IDC_TWEAK_TITLE_FORWARD;
    case IDD_TWEAK_INFO_BOTH: return IDC_TWEAK_TITLE_BOTH;
    default: return IDC_TWEAK_TITLE_INVERSE;
    }
}

int CTweakInfoPage::TextControlId() const
{
    switch (m_nTemplate) {
    case IDD_TWEAK_INFO_FORWARD: return IDC_TWEAK_TEXT_FORWARD;
    case IDD_TWEAK_INFO_BOTH: return IDC_TWEAK_TEXT_BOTH;
    default: return IDC_TWEAK_TEXT_INVERSE;
    }
}

bool CTweakInfoPage::CreatePageWindow(wxWindow* parent)
{
    // Remembered because TitleControlId and TextControlId depend on it after the window is built.
    m_nTemplate = GetTemplateId();
    const char* name = m_nTemplate == IDD_TWEAK_INFO_FORWARD ? "IDD_TWEAK_INFO_FORWARD"
                       : m_nTemplate == IDD_TWEAK_INFO_BOTH  ? "IDD_TWEAK_INFO_BOTH"
                                                             : "IDD_TWEAK_INFO_INVERSE";
    return LoadPanelTemplate(parent, name, kInfoNames, m_pWnd);
}

bool CTweakInfoPage::OnInitDialog()
{
    CPageDialog::OnInitDialog();
    const int titleId = TitleControlId();
    m_stcTitle = dynamic_cast<wxStaticText*>(GetDlgItem(titleId));
    // Starts from the first kind's instructions and a title string numbered like its control; a
    // link profile replaces both.
    unsigned instructions = 2397;
    unsigned title = static_cast<unsigned>(titleId);
    switch (EditType()) {
    case 2: instructions = 2396; break;
    case 3: instructions = 2398; break;
    default:
        if (IsLink()) {
            instructions = 2399;
            title = IDS_TWEAK_LINK_TITLE;
        }
        break;
    }
    if (m_stcTitle) {
        m_stcTitle->SetFont(wxFont(wxFontInfo(18).Bold()));
        m_stcTitle->SetForegroundColour(*wxBLACK);
        m_stcTitle->SetLabel(LoadStringResource(title));
    }
    if (wxWindow* main = GetPageShell() ? GetPageShell()->GetMainWindow() : nullptr)
        m_rcMainWindow = main->GetScreenRect();
    if (auto* text = dynamic_cast<wxStaticText*>(GetDlgItem(TextControlId()))) {
        text->SetForegroundColour(*wxBLACK);
        // The text has to be in place before WrapToWidth, which breaks the label the control holds
        // at that moment.
        SetWindowTextRedraw(text, instructions);
        WrapToWidth(text);
    }
    return true;
}

// The document's hook data points at this page, so both hook fields are cleared before the page
// goes; a later call would otherwise reach a dead object.
void CTweakInfoPage::OnDestroy()
{
    if (CProofTweakDoc* doc = GetTweakDoc()) {
        doc->m_pfnPageHook = nullptr;
        doc->m_pPageHookData = nullptr;
    }
    m_stcTitle = nullptr;
    CPageDialog::OnDestroy();
}

void CTweakInfoPage::SetWizardButtons(bool enable)
{
    if (CShell* shell = GetView()) {
        shell->EnableNextButton(enable);
        shell->EnableBackButton(enable);
        shell->EnableHomeButton(enable);
    }
}

// Saves the main window's place before hiding it, for BringMainWindowBack to use.
void CTweakInfoPage::StepMainWindowAside()
{
    CShell* shell = GetPageShell();
    wxWindow* main = shell ? shell->GetMainWindow() : nullptr;
    if (!main)
        return;
    // Window managers may refuse a place off the screen: the main window
    // is hidden instead, and its view takes no input meanwhile.
    m_rcMainWindow = main->GetRect();
    main->Hide();
    if (wxWindow* view = shell->GetViewWindow())
        view->Enable(false);
}

// Undoes StepMainWindowAside: restores the position but not the size, shows the window, lets its
// view take input again and raises it.
void CTweakInfoPage::BringMainWindowBack()
{
    CShell* shell = GetPageShell();
    wxWindow* main = shell ? shell->GetMainWindow() : nullptr;
    if (!main)
        return;
    main->Move(m_rcMainWindow.GetTopLeft());
    main->Show();
    if (wxWindow* view = shell->GetViewWindow())
        view->Enable(true);
    main->Raise();
}

// Answers Next by bringing up the editor and returns kPageStay on every path, so the wizard keeps
// this page. Each successful AcquireEditor here is matched by a ReleaseEditor.
int CTweakInfoPage::GetNextPageId()
{
    CProofTweakDoc* doc = GetTweakDoc();
    if (!doc)
        return kPageStay;
    // Set before the editor is opened or shown, so that its close and system commands find this
    // page from the start.
    doc->m_pfnPageHook = EditorPageHook;
    doc->m_pPageHookData = this;

    bool opened = false;
    if (CTweakEditor* editor = doc->AcquireEditor(false)) {
        // An editor hidden by ReturnToWizard is used again, so it takes the selective-edit choice
        // as it stands now.
        editor->m_bSelectiveEdit = doc->m_bNoSelectiveEdit ? 0 : 1;
        if (editor->m_pFrame) {
            editor->m_pFrame->Show();
            editor->ShowToolWindows();
        }
        doc->ReleaseEditor();
        opened = true;
    } else {
        opened = doc->OpenEditor() != 0;
    }

    if (CTweakEditor* editor = doc->AcquireEditor(false)) {
        // The wizard is locked and moved away only once the editor is up; the frame is raised last
        // so that it ends in front.
        if (opened) {
            SetWizardButtons(false);
            StepMainWindowAside();
            if (editor->m_pFrame)
                editor->m_pFrame->Raise();
        } else {
            // The reference the failed opening left: the editor goes, and
            // the wizard stays as it was before Next.
            doc->ReleaseEditor();
        }
        doc->ReleaseEditor();
    }
    return kPageStay;
}

// Hides the editor and gives the wizard back. Returns false, with nothing hidden, when the user
// cancels the question about pending edits, and also when there is no document. Without an editor
// it just restores the wizard.
bool CTweakInfoPage::ReturnToWizard()
{
    CProofTweakDoc* doc = GetTweakDoc();
    if (!doc)
        return false;
    if (CTweakEditor* editor = doc->AcquireEditor(false)) {
        if (editor->PromptApplyPendingEdits(IDS_TWEAK_APPLY_EDITS, MB_YESNOCANCEL | MB_ICONQUESTION) ==
            kTweakIdCancel) {
            doc->ReleaseEditor();
            return false;
        }
        // The editor is hidden rather than closed; GetNextPageId finds it again and shows it.
        editor->HideToolWindows();
        if (editor->m_pFrame)
            editor->m_pFrame->Hide();
        doc->ReleaseEditor();
    }
    SetWizardButtons(true);
    BringMainWindowBack();
    return true;
}

// Minimises or restores the main window and the tool windows along with the editor. Returns 0 for
// minimise, which is carried out here, and 1 for restore and other commands.
int CTweakInfoPage::OnEditorSysCommand(int command)
{
    CShell* shell = GetPageShell();
    auto* main = dynamic_cast<wxTopLevelWindow*>(shell ? shell->GetMainWindow() : nullptr);
    CProofTweakDoc* doc = GetTweakDoc();
    CTweakEditor* editor = doc ? doc->AcquireEditor(false) : nullptr;
    CTweakFrame* frame = editor ? editor->GetTweakFrame() : nullptr;
    int answer = 1;
    if (command == kSysMinimize) {
        // The main window's own minimise hides the tool windows again once
        // they are hidden, and so forgets which were up: the page keeps
        // its own list to bring back.
        m_hiddenTools.clear();
        if (frame)
            for (int i = 0; i < kWinCount; ++i)
                if (CTweakToolWindow* tool = frame->GetToolWindow(i); tool && tool->IsShown())
                    m_hiddenTools.emplace_back(tool);
        // Comes after the list is filled, since IsShown would be false for the tool windows
        // afterwards.
        if (editor)
            editor->HideToolWindows();
        if (main)
            main->Iconize(true);
        answer = 0;
    } else if (command == kSysRestore) {
        if (main)
            main->Iconize(false);
        // The weak references turn null when a tool window is destroyed, so one that went away
        // while minimised is skipped.
        for (const wxWeakRef<CTweakToolWindow>& tool : m_hiddenTools)
            if (tool && !tool->IsShown())
                tool->Show();
        m_hiddenTools.clear();
    }
    // The reference is held until here because frame belongs to the editor and is used above.
    if (editor)
        doc->ReleaseEditor();
    return answer;
}

// Plain function the document can store as a hook; data is the page that GetNextPageId registered.
// Returns 1 when the code was handled, with the result in answer if given, and 0 for other codes
// or no page. A close query gets the answer 0 even if the user cancels in ReturnToWizard: the
// frame then simply stays visible.
int EditorPageHook(int code, void* argument, void* data, void* answer)
{
    auto* page = static_cast<CTweakInfoPage*>(data);
    auto* out = static_cast<int*>(answer);
    if (!page)
        return 0;
    switch (code) {
    case kTweakQueryClose:
        // The frame stays: hidden with its edits until Next shows it again.
        if (out)
            *out = 0;
        page->ReturnToWizard();
        return 1;
    case kTweakQuerySysCommand: {
        const auto* command = static_cast<const TweakSysCommand*>(argument);
        // Without a command structure the result is 1, the same as for a command the page does not
        // handle.
        const int result = command ? page->OnEditorSysCommand(command->command) : 1;
        if (out)
            *out = result;
        return 1;
    }
    default: return 0;
    }
}
