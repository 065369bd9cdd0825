#pragma once
// The editing workflow's two wizard pages: the profile and the kind of edit,
// then what that kind means; Next on the second opens the profile editor
// beside the wizard while the main window steps aside.

#include "wizard/PageDialog.h"

#include <wx/gdicmn.h>
#include <wx/string.h>
#include <wx/weakref.h>

#include <vector>

class wxStaticText;
class CTweakToolWindow;

enum : int {
    IDD_TWEAK_SELECT = 592,
    IDD_TWEAK_INFO_INVERSE = 593,
    IDD_TWEAK_INFO_FORWARD = 594,
    IDD_TWEAK_INFO_BOTH = 595,

    IDC_TWEAK_SELECTIVE = 1078,
    IDC_TWEAK_PROFILE_NAME = 1118,
    IDC_TWEAK_CHOOSE = 1380,
    IDC_TWEAK_KIND_SECOND = 1381,
    IDC_TWEAK_KIND_FIRST = 1382,
    IDC_TWEAK_KIND_DESCRIPTION = 1386,
    IDC_TWEAK_KIND_FIRST_TEXT = 1387,
    IDC_TWEAK_KIND_SECOND_TEXT = 1388,
    IDC_TWEAK_KIND_THIRD_TEXT = 1389,
    IDC_TWEAK_FEWER_OPTIONS = 1390,
    IDC_TWEAK_MORE_OPTIONS = 1391,
    IDC_TWEAK_PROFILE_GROUP = 1530,
    IDC_TWEAK_KIND_THIRD = 1531,

    IDC_TWEAK_TITLE_BOTH = 1398,
    IDC_TWEAK_TITLE_FORWARD = 1401,
    IDC_TWEAK_TITLE_INVERSE = 1402,
    IDC_TWEAK_TEXT_BOTH = 1392,
    IDC_TWEAK_TEXT_INVERSE = 1393,
    IDC_TWEAK_TEXT_FORWARD = 1394,
};

// The page's string ids that tests and the sub-document share.
inline constexpr unsigned IDS_TWEAK_SAVE_CURRENT_EDITS = 2349; // "Save current edits?"
inline constexpr unsigned IDS_TWEAK_APPLY_EDITS = 5547;
inline constexpr unsigned IDS_TWEAK_LINK_TITLE = 1631;

class CTweakSelProfilePage : public CPageDialog
{
public:
    int GetTemplateId() override { return IDD_TWEAK_SELECT; }
    int GetTitleStringId() override { return 2031; }
    int GetNextPageId() override { return m_strProfilePath.empty() ? kPageStay : kPageInOrder; }
    int GetBackPageId() override { return kPageInOrder; }
    void ExchangeDocData(bool load) override;

    void RefreshProfileAndOptions();
    void ApplyChannelRule();
    void ApplyDeviceTagRule();
    void OnFirstRadio();
    void OnSecondRadio();
    void OnThirdRadio();
    void OnMoreOptions();
    void OnFewerOptions();
    void OnSelectiveCheck();
    void OnChoose();

    wxStaticText* m_stcProfileName = nullptr;
    int m_nEditKind = -1;
    int m_bSelectiveCheck = 0;
    wxString m_strProfilePath;
    int m_bIsLink = 0;
    int m_bMoreOptions = 0;

protected:
    bool CreatePageWindow(wxWindow* parent) override;
    bool OnInitDialog() override;

private:
    // Controls to members (save) or members to controls.
    void UpdateData(bool save);
    // A kind's description and whether the check box is usable.
    void ShowKindTexts(int kind);
    // After a radio changed: a new kind closes the editor, asking first
    // about unsaved edits; false when the user kept the old kind.
    bool ChangeKind();
    void ApplyRuleResult(bool denied);
    void ShowOptions(bool more);

    // A rule refused selective editing for this profile.
    bool m_bRulesDenySelective = false;
};

class CTweakInfoPage : public CPageDialog
{
public:
    int GetTemplateId() override;
    int GetTitleStringId() override;
    int GetBackPageId() override { return kPageInOrder; }
    // Opens the editor beside the wizard; the page stays.
    int GetNextPageId() override;

    // Hides the editor (asking about pending edits first) and gives the
    // wizard back; false when the user cancelled.
    bool ReturnToWizard();
    // The page hook's system-command answer for the editor frame.
    int OnEditorSysCommand(int command);

    wxRect m_rcMainWindow;
    wxStaticText* m_stcTitle = nullptr;

protected:
    bool CreatePageWindow(wxWindow* parent) override;
    bool OnInitDialog() override;
    void OnDestroy() override;

private:
    int TitleControlId() const;
    int TextControlId() const;
    int EditType();
    bool IsLink();
    void SetWizardButtons(bool enable);
    // The main window off the screen with its view disabled, or back.
    void StepMainWindowAside();
    void BringMainWindowBack();

    // The template of the window shown.
    int m_nTemplate = IDD_TWEAK_INFO_INVERSE;
    // The editor's tool windows that minimising hid.
    std::vector<wxWeakRef<CTweakToolWindow>> m_hiddenTools;
};

// The information page's hook in the sub-document (data: the page): answers
// 203 (the frame is closing: it hides instead) and 204 (system commands).
int EditorPageHook(int code, void* argument, void* data, void* answer);
