/*
 * Edits two whole numbers kept in the preferences and hands the same two numbers, clamped to their
 * ranges, to callers that never open the dialog. ShowModal loads the window on first use,
 * OnInitDialog reads the stored numbers into the members, and DoDataExchange copies between
 * members and edits in either direction. OnOK writes to the preferences after both edits have
 * passed, so a refused entry or a cancel leaves the stored values as they were.
 */
#include "instruments/wx/MarvotabTOptions.h"

#include "core/wx/Messages.h"
#include "core/wx/Preferences.h"
#include "core/wx/ResourceModule.h"
#include "instruments/InstrumentStrings.h"
#include "instruments/wx/InstrumentDialogIds.h"

#include <wx/button.h>
#include <wx/log.h>
#include <wx/textctrl.h>
#include <wx/xrc/xmlres.h>

#include <algorithm>

namespace {

constexpr char kCalFreqKey[] = "HaldenScanCalFreq";
constexpr char kSleepKey[] = "HaldenScanTSleepTime";

// Digits only, within the range: the value; else false.
bool ParseUnsigned(const wxString& text, unsigned lo, unsigned hi, unsigned* value)
{
    const wxString trimmed = wxString(text).Trim(true).Trim(false);
    // Nine digits give at most 999999999, which fits a 32-bit unsigned long, so the sum below
    // cannot overflow. Empty or blank text is refused here too.
    if (trimmed.empty() || trimmed.length() > 9)
        return false;
    unsigned long v = 0;
    for (wxUniChar c : trimmed) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + static_cast<unsigned long>(c.GetValue() - '0');
    }
    if (v < lo || v > hi)
        return false;
    *value = static_cast<unsigned>(v);
    return true;
}

} // namespace

int ReadHaldenCalibrationInterval()
{
    // A stored 0 is read as 1 and a stored 20000 as 10000, whatever was written to the
    // preferences.
    return std::clamp(GetProfileInt(kPreferencesSection, kCalFreqKey, 10), 1, 10000);
}

int ReadHaldenPauseBetweenReadings()
{
    return std::clamp(GetProfileInt(kPreferencesSection, kSleepKey, 120), 0, 600);
}

CMarvotabTOptions::CMarvotabTOptions(wxWindow* parent) : m_pParent(parent)
{
}

int CMarvotabTOptions::ShowModal()
{
    // The window is loaded and its OK handler bound once; a later call finds the handle and just
    // refills the edits.
    if (!GetHandle()) {
        bool made = false;
        {
            // Silences the log messages of a failed load; logging resumes at the end of this
            // block.
            wxLogNull quiet;
            made = wxXmlResource::Get()->LoadDialog(this, m_pParent, InstrumentXrcName(IDD_MARVOTAB_T_OPTIONS));
        }
        if (!made)
            return wxID_CANCEL;
        SetName("CMarvotabTOptions");
        Bind(wxEVT_BUTTON, &CMarvotabTOptions::OnOK, this, wxID_OK);
    }
    if (!OnInitDialog())
        return wxID_CANCEL;
    return wxDialog::ShowModal();
}

bool CMarvotabTOptions::OnInitDialog()
{
    // Stops negatives, which would turn into huge unsigned numbers. A stored 20000 is shown as it
    // is, and OK then refuses it.
    m_nCalFreq = static_cast<unsigned>(std::max(0, GetProfileInt(kPreferencesSection, kCalFreqKey, 10)));
    m_nSleepTime = static_cast<unsigned>(std::max(0, GetProfileInt(kPreferencesSection, kSleepKey, 120)));
    wxString text;
    if (LoadStringResource(IDD_MARVOTAB_T_OPTIONS, text))
        SetTitle(text);
    for (int id : {IDC_CALFREQ_LABEL, IDC_SLEEP_LABEL})
        if (wxWindow* item = FindInstrumentItem(this, id); item && LoadStringResource(static_cast<unsigned>(id), text))
            item->SetLabel(text);
    if (wxWindow* cancel = FindWindow(wxID_CANCEL); cancel && LoadStringResource(IDS_CANCEL, text))
        cancel->SetLabel(text);
    return DoDataExchange(false);
}

bool CMarvotabTOptions::DoDataExchange(bool save)
{
    auto* calFreq = dynamic_cast<wxTextCtrl*>(FindInstrumentItem(this, IDC_CALFREQ_EDIT));
    auto* sleep = dynamic_cast<wxTextCtrl*>(FindInstrumentItem(this, IDC_SLEEP_EDIT));
    if (!calFreq || !sleep)
        return false;
    if (!save) {
        // ChangeValue, unlike SetValue, sends no text event.
        calFreq->ChangeValue(wxString::Format("%u", m_nCalFreq));
        sleep->ChangeValue(wxString::Format("%u", m_nSleepTime));
        return true;
    }
    struct Field
    {
        wxTextCtrl* edit;
        unsigned lo, hi;
        unsigned* value;
    };
    const Field fields[] = {{calFreq, kMinCalFreq, kMaxCalFreq, &m_nCalFreq}, {sleep, 0, kMaxSleepTime, &m_nSleepTime}};
    // Stops at the first refused edit. With 50 and 700 entered, m_nCalFreq becomes 50, 700 is
    // refused against 600, and nothing reaches the preferences.
    for (const Field& f : fields) {
        unsigned v = 0;
        if (!ParseUnsigned(f.edit->GetValue(), f.lo, f.hi, &v)) {
            ShowMessageBox(this, wxString::Format("Please enter an integer between %u and %u.", f.lo, f.hi),
                           GetProductName(), MB_OK | MB_ICONWARNING);
            f.edit->SetFocus();
            f.edit->SelectAll();
            return false;
        }
        *f.value = v;
    }
    return true;
}

void CMarvotabTOptions::OnOK(wxCommandEvent&)
{
    // Returning without EndModal keeps the dialog open on the refused edit.
    if (!DoDataExchange(true))
        return;
    WriteProfileInt(kPreferencesSection, kSleepKey, static_cast<int>(m_nSleepTime));
    WriteProfileInt(kPreferencesSection, kCalFreqKey, static_cast<int>(m_nCalFreq));
    EndModal(wxID_OK);
}
