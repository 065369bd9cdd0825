/*
 * Shows the reminder, stores its settings on each way out and can start the main program. The menu
 * command and the socket request both end in Launch, which always runs on the UI thread. Requests
 * arrive on the server's thread, so AnswerFromUi queues the work and waits for the result, while
 * m_closing tells it to stop waiting. ShowModal opens the server before the modal loop and closes
 * it after, and its result tells the caller how the dialog ended.
 */
#include "tools/reminder/ReminderDlg.h"

#include "core/wx/Preferences.h"
#include "core/wx/ResourceModule.h"
#include "tools/common/ProgramStart.h"
#include "tools/common/wx/UtilityApp.h"

#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/valtext.h>
#include <wx/xrc/xmlres.h>

#include <chrono>
#include <future>

namespace {

// LaunchApp holds at most 519 bytes (the stored value's last byte was its end).
constexpr std::size_t kMaxLaunchApp = 519;
constexpr auto kRequestAnswerTime = std::chrono::seconds(20);

wxRadioButton* RemindButton(wxWindow* w) { return XRCCTRL(*w, "IDC_REMIND", wxRadioButton); }
wxRadioButton* NeverButton(wxWindow* w) { return XRCCTRL(*w, "IDC_NEVER", wxRadioButton); }
wxTextCtrl* DaysField(wxWindow* w) { return XRCCTRL(*w, "IDC_DAYS", wxTextCtrl); }

// The field read as an unsigned number; 0 when it is not one.
unsigned long FieldDays(wxTextCtrl* field)
{
    if (!field)
        return 0;
    const wxString text = field->GetValue().Trim().Trim(false);
    unsigned long v = 0;
    // The first character must be a digit because ToULong would accept a sign: "-1" could come
    // back as a huge number.
    if (text.empty() || !wxIsdigit(text[0]) || !text.ToULong(&v) || v > 0xFFFFFFFFul)
        return 0;
    return v;
}

} // namespace

// The handler given to m_server runs outside the UI thread, so it must not touch the controls
// directly.
CReminderDlg::CReminderDlg(const wxString& monitorText, long long ageDays)
    : m_server([this](const std::string& line) { return AnswerFromUi(line); })
{
    wxXmlResource::Get()->LoadDialog(this, nullptr, wxString("IDD_REMINDER_") + UtilityLanguage());
    auto key = CreateReminderSettingsKey();
    const long days = ReadMachineDword(key.get(), "DaysFresh", 7);
    const long show = ReadMachineDword(key.get(), "ShowReminder", 1);
    if (auto* b = show ? RemindButton(this) : NeverButton(this))
        b->SetValue(true);
    if (auto* field = DaysField(this)) {
        field->SetValidator(wxTextValidator(wxFILTER_DIGITS));
        // ChangeValue sets the text without sending a text event.
        field->ChangeValue(wxString::Format("%lu", static_cast<unsigned long>(days)));
    }
    if (auto* text = XRCCTRL(*this, "IDC_AGE_TEXT", wxStaticText)) {
        // Capped at the largest int, since the label's format takes an int.
        const int age = int(std::min<long long>(ageDays, 0x7FFFFFFF));
        // The template's label is itself the format string and takes the monitor text first, then
        // the age.
        text->SetLabel(wxString::Format(text->GetLabel(), monitorText.Left(260), age));
    }
    Bind(wxEVT_BUTTON, &CReminderDlg::OnOK, this, wxID_OK);
    Bind(wxEVT_BUTTON, &CReminderDlg::OnCancel, this, wxID_CANCEL);
    Bind(wxEVT_CLOSE_WINDOW, &CReminderDlg::OnClose, this);
    Bind(wxEVT_MENU, &CReminderDlg::OnLaunch, this, ID_REMINDER_LAUNCH);
    // Escape is the dialog's cancel, which stores the settings too (there
    // is no Cancel button wx could press for it).
    SetEscapeId(wxID_NONE);
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
        if (e.GetKeyCode() != WXK_ESCAPE) {
            e.Skip();
            return;
        }
        wxCommandEvent cancel;
        OnCancel(cancel);
    });
    Fit();
    CentreOnScreen();
}

CReminderDlg::~CReminderDlg()
{
    // Set before Close, so a handler waiting in AnswerFromUi gives up at its next check instead of
    // after its full 20 seconds.
    m_closing = true;
    m_server.Close();
}

int CReminderDlg::ShowModal()
{
    // Requests are answered only while the dialog is up.
    const std::string path = RequestSocketPath(kReminderSettings);
    if (!path.empty())
        m_server.Open(path);
    const int result = wxDialog::ShowModal();
    m_closing = true;
    m_server.Close();
    // Cleared again, otherwise requests during a second ShowModal would be answered "0" without
    // waiting.
    m_closing = false;
    return result;
}

void CReminderDlg::SaveSettings()
{
    auto key = CreateReminderSettingsKey();
    if (!key)
        return;
    // An empty or invalid field is written as 0, not left at its former value.
    key->WriteInt("DaysFresh", long(FieldDays(DaysField(this))));
    const auto* remind = RemindButton(this);
    key->WriteInt("ShowReminder", remind && remind->GetValue() ? 1 : 0);
}

bool CReminderDlg::Launch()
{
    // Stored before the start is tried, so the settings are kept even when it fails.
    SaveSettings();
    const wxString stored = ReadMachineRegistryString(kReminderSettings, "LaunchApp", wxString());
    std::string line = stored.utf8_string();
    if (line.size() > kMaxLaunchApp)
        line.resize(kMaxLaunchApp);
    std::vector<std::string> words;
    if (!stored.empty() && SplitShellWords(line, words) && StartProgram(words)) {
        // Result 0 is what makes ReminderMain leave out the remaining displays.
        EndModal(0);
        return true;
    }
    // The reminder stays open under the error.
    CallAfter([this] { ShowLaunchError(this); });
    return false;
}

std::string CReminderDlg::AnswerFromUi(const std::string& line)
{
    // The request is the number of ID_REMINDER_LAUNCH as text; any other line is refused without
    // reaching the UI thread.
    if (line != "1004")
        return "0";
    // Shared with the queued call, which may still run after this function has given up and
    // returned.
    auto answer = std::make_shared<std::promise<std::string>>();
    std::future<std::string> result = answer->get_future();
    // By the time the call runs the dialog may have ended, so IsModal is tested before anything is
    // started.
    CallAfter([this, answer] { answer->set_value(IsModal() && Launch() ? "1" : "0"); });
    const auto until = std::chrono::steady_clock::now() + kRequestAnswerTime;
    // Waits in slices of 50 ms so that m_closing is noticed soon; one long wait would hold up
    // closing the dialog.
    while (!m_closing && std::chrono::steady_clock::now() < until)
        if (result.wait_for(std::chrono::milliseconds(50)) == std::future_status::ready)
            return result.get();
    return "0";
}

void CReminderDlg::OnOK(wxCommandEvent&)
{
    SaveSettings();
    EndModal(1);
}

void CReminderDlg::OnCancel(wxCommandEvent&)
{
    SaveSettings();
    EndModal(2);
}

void CReminderDlg::OnClose(wxCloseEvent&)
{
    SaveSettings();
    EndModal(2);
}

void CReminderDlg::OnLaunch(wxCommandEvent&) { Launch(); }

void ShowLaunchError(wxWindow* parent)
{
    wxDialog dlg;
    if (!wxXmlResource::Get()->LoadDialog(&dlg, parent, wxString("IDD_LAUNCH_ERROR_") + UtilityLanguage()))
        return;
    // Escape counts as OK, as there is nothing to cancel.
    dlg.SetEscapeId(wxID_OK);
    dlg.Fit();
    dlg.CentreOnParent();
    dlg.ShowModal();
}
