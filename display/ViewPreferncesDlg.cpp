/*
 * Edits the display workflow's preferences in a modal dialog and stores them on OK. The
 * constructor loads the window, and Init copies the document's values, a profile setting and the
 * reminder program's settings into member fields. TransferDataToWindow shows those fields, and the
 * control handlers bring changes back through ReadChoices. The fields stand between the controls
 * and the storage: the strength label and the enable rule read them, so ReadChoices has to run
 * before either is updated. The document is written in OnOK once the checks pass, so Cancel leaves
 * it as it was.
 */
#include "display/ViewPreferncesDlg.h"
#include "display/DisplayControlIds.h"
#include "wizard/Shell.h"

#include "wizard/ControlIds.h"
#include "core/wx/Preferences.h"
#include "core/wx/StartupFolder.h"
#include "display/ProofViewDoc.h"

#include <wx/checkbox.h>
#include <wx/filename.h>
#include <wx/radiobut.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/xrc/xmlres.h>

#include <algorithm>
#include <climits>

namespace {

constexpr const char* kReminderSection = "Calvisor";

// Gives null both for a missing control and for one of another class, so callers test the result
// and skip the item.
template <class T>
T* PreferencesItem(wxWindow* dlg, int id)
{
    return dynamic_cast<T*>(dlg->FindWindow(id));
}

void SetCheck(wxWindow* dlg, int id, int value)
{
    if (auto* c = PreferencesItem<wxCheckBox>(dlg, id))
        c->SetValue(value != 0);
}

// A missing check box gives def. ReadChoices passes the field's present value as def, so a setting
// without a control keeps its value.
int GetCheck(wxWindow* dlg, int id, int def)
{
    auto* c = PreferencesItem<wxCheckBox>(dlg, id);
    return c ? (c->GetValue() ? 1 : 0) : def;
}

// A stored number: the settings are outside input, so anything that is not
// a whole number in range gives the default.
int ParseStoredInt(wxString text, int def)
{
    long v = 0;
    // The text is a by-value copy, so trimming leaves the caller's string alone. " 14 " gives 14,
    // while "7 days" gives def because ToLong must use up the whole text. The range test matters
    // where long is wider than int: 3000000000 would otherwise be cut by the cast.
    if (!text.Trim().Trim(false).ToLong(&v) || v < INT_MIN || v > INT_MAX)
        return def;
    return static_cast<int>(v);
}

} // namespace

CViewPreferncesDlg::CViewPreferncesDlg(CProofViewDoc* doc, wxWindow* parent) : m_pDoc(doc)
{
    // The controls exist from here on, so the id step, the slider lookup and Init have to follow;
    // before this call FindWindow would find nothing.
    wxXmlResource::Get()->LoadDialog(this, parent, "IDD_VIEW_PREFERENCES");
    ApplyControlIds(this);
    Bind(wxEVT_BUTTON, &CViewPreferncesDlg::OnOK, this, wxID_OK);
    for (int id : {IDC_VP_TABLE, IDC_VP_COMPRESSION})
        Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
            // The fields are refreshed first because UpdateEnableRule looks at them and not at the
            // check boxes.
            ReadChoices();
            UpdateEnableRule();
        }, id);
    if (auto* slider = PreferencesItem<wxSlider>(this, IDC_VP_STRENGTH)) {
        slider->SetRange(0, 100);
        slider->SetTickFreq(5);
        slider->Bind(wxEVT_SCROLL_CHANGED, [this](wxScrollEvent& e) {
            ReadChoices();
            UpdateStrengthLabel();
            e.Skip();
        });
        // Slider movement is followed here as well as at its end, so the number beside it keeps up
        // during a drag.
        slider->Bind(wxEVT_SLIDER, [this](wxCommandEvent&) {
            ReadChoices();
            UpdateStrengthLabel();
        });
    }
    m_bInitialised = Init();
}

// Without a document no dialog appears. The dialog lives on the stack, and its results have gone
// to the document by the time ShowModal returns from OK.
void CViewPreferncesDlg::Run(CProofViewDoc* doc, wxWindow* parent)
{
    if (!doc)
        return;
    CViewPreferncesDlg dlg(doc, parent);
    dlg.ShowModal();
}

// Returns false without a document or a shell; the fields then keep their header defaults and
// TransferDataToWindow closes the dialog.
bool CViewPreferncesDlg::Init()
{
    if (!m_pDoc || !GetShell())
        return false;
    m_tableBased = m_pDoc->m_tableBasedProfile;
    m_compressionOn = m_pDoc->m_useGamutCompression;
    m_compressionStrength = m_pDoc->m_gamutCompression3D;
    m_showInstructions = m_pDoc->m_showDeviceInstructions;
    m_calibrationMode = m_pDoc->m_advancedMode ? 1 : 0;
    m_deviceSounds = m_pDoc->m_sensorBeep;
    m_multiMonWarning = GetProfileInt(kPreferencesSection, "MutiMonWarning", 1);
    // These values stand when the reminder's key can't be opened; a key without the entries gives
    // the same 1 and 7 through the read defaults.
    m_reminderOn = 1;
    m_reminderDays = 7;
    if (auto key = CreateReminderSettingsKey()) {
        m_reminderOn = ParseStoredInt(key->ReadString("ShowReminder", "1"), 1);
        m_reminderDays = ParseStoredInt(key->ReadString("DaysFresh", "7"), 7);
    }
    return true;
}

// wxWidgets calls this while the dialog is being shown. Closing is queued with CallAfter because
// EndModal needs a modal loop that is already running.
bool CViewPreferncesDlg::TransferDataToWindow()
{
    if (!m_bInitialised) {
        // Nothing to edit: the dialog ends at once.
        CallAfter([this] {
            if (IsModal())
                EndModal(wxID_CANCEL);
        });
        return true;
    }
    SetCheck(this, IDC_VP_TABLE, m_tableBased);
    SetCheck(this, IDC_VP_COMPRESSION, m_compressionOn);
    SetCheck(this, IDC_VP_INSTRUCTIONS, m_showInstructions);
    SetCheck(this, IDC_VP_REMINDER, m_reminderOn);
    SetCheck(this, IDC_VP_MULTIMON, m_multiMonWarning);
    SetCheck(this, IDC_VP_SOUNDS, m_deviceSounds);
    if (auto* r = PreferencesItem<wxRadioButton>(this, m_calibrationMode == 1 ? IDC_VP_EXPERT : IDC_VP_NORMAL);
        r && m_calibrationMode >= 0)
        r->SetValue(true);
    if (auto* days = PreferencesItem<wxTextCtrl>(this, IDC_VP_DAYS))
        days->ChangeValue(wxString::Format("%d", m_reminderDays));
    // The stored strength may lie outside the slider's range: 130 puts the slider at 100, and the
    // next ReadChoices takes that 100 into the field.
    if (auto* slider = PreferencesItem<wxSlider>(this, IDC_VP_STRENGTH))
        slider->SetValue(std::clamp(m_compressionStrength, 0, 100));
    UpdateStrengthLabel();
    UpdateEnableRule();
    return true;
}

void CViewPreferncesDlg::ReadChoices()
{
    m_tableBased = GetCheck(this, IDC_VP_TABLE, m_tableBased);
    m_compressionOn = GetCheck(this, IDC_VP_COMPRESSION, m_compressionOn);
    m_showInstructions = GetCheck(this, IDC_VP_INSTRUCTIONS, m_showInstructions);
    m_reminderOn = GetCheck(this, IDC_VP_REMINDER, m_reminderOn);
    m_multiMonWarning = GetCheck(this, IDC_VP_MULTIMON, m_multiMonWarning);
    m_deviceSounds = GetCheck(this, IDC_VP_SOUNDS, m_deviceSounds);
    // With neither radio button checked the mode stays as it was.
    if (auto* r = PreferencesItem<wxRadioButton>(this, IDC_VP_EXPERT); r && r->GetValue())
        m_calibrationMode = 1;
    else if (auto* n = PreferencesItem<wxRadioButton>(this, IDC_VP_NORMAL); n && n->GetValue())
        m_calibrationMode = 0;
    if (auto* slider = PreferencesItem<wxSlider>(this, IDC_VP_STRENGTH))
        m_compressionStrength = slider->GetValue();
}

// Returning false keeps the dialog open, since OnOK then stops before it writes to the document or
// the settings. The day field gets the focus with its text selected, ready to be typed over.
bool CViewPreferncesDlg::TransferDataFromWindow()
{
    ReadChoices();
    if (auto* days = PreferencesItem<wxTextCtrl>(this, IDC_VP_DAYS)) {
        // What was typed is kept; only a whole number can be stored.
        long v = 0;
        if (!days->GetValue().Trim().Trim(false).ToLong(&v) || v < INT_MIN || v > INT_MAX) {
            wxBell();
            days->SetFocus();
            days->SelectAll();
            return false;
        }
        m_reminderDays = static_cast<int>(v);
    }
    return true;
}

void CViewPreferncesDlg::UpdateStrengthLabel()
{
    if (auto* label = PreferencesItem<wxStaticText>(this, IDC_VP_STRENGTH_VALUE))
        label->SetLabel(wxString::Format("%d", m_compressionStrength));
}

// Compression depends on the table-based profile, and the strength controls depend on both. With
// table 0 and compression 1, the compression box is disabled but stays checked, and the strength
// group is disabled too, so the choice returns when the table is switched on again.
void CViewPreferncesDlg::UpdateEnableRule()
{
    const bool table = m_tableBased != 0;
    const bool strength = table && m_compressionOn != 0;
    if (wxWindow* w = FindWindow(IDC_VP_COMPRESSION))
        w->Enable(table);
    for (int id : {IDC_VP_STRENGTH, IDC_VP_STRENGTH_MIN, IDC_VP_STRENGTH_MAX, IDC_VP_STRENGTH_VALUE})
        if (wxWindow* w = FindWindow(id))
            w->Enable(strength);
}

// Gives an empty path without a shell or an application directory, so that a bare "/Calvisor" at
// the file system's root is not returned.
wxString CViewPreferncesDlg::DefaultReminderPath()
{
    wxString dir;
    if (CShell* shell = GetShell())
        shell->GetAppDirectory(dir);
    if (dir.empty())
        return {};
    return dir + "/Calvisor";
}

// Checks first, then writes the document, the profile setting, the autostart entry and the
// reminder's settings in that order, and ends the dialog last.
void CViewPreferncesDlg::OnOK(wxCommandEvent&)
{
    if (!Validate() || !TransferDataFromWindow())
        return;
    if (m_pDoc) {
        m_pDoc->m_tableBasedProfile = m_tableBased;
        m_pDoc->m_useGamutCompression = m_compressionOn;
        m_pDoc->m_gamutCompression3D = m_compressionStrength;
        m_pDoc->m_showDeviceInstructions = m_showInstructions;
        m_pDoc->m_advancedMode = m_calibrationMode == 1 ? 1 : 0;
        m_pDoc->m_sensorBeep = m_deviceSounds;
    }
    WriteProfileInt(kPreferencesSection, "MutiMonWarning", m_multiMonWarning);

    // The reminder starts with the desktop session whether it is on or not:
    // it reads its own settings. A missing program is reported there and
    // the settings are still written.
    const wxString path = ReadMachineRegistryString(kReminderSection, "AppPath", DefaultReminderPath());
    AddToStartupFolder(path);
    // If the key can't be opened, the two reminder values are not stored, but the dialog still
    // ends with OK.
    if (auto key = CreateReminderSettingsKey()) {
        key->WriteInt("ShowReminder", m_reminderOn);
        key->WriteInt("DaysFresh", m_reminderDays);
    }
    EndModal(wxID_OK);
}
