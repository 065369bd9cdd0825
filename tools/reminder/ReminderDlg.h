#pragma once
// The reminder for one display (dialog 105): the profile's age, the number
// of days after which to remind, or no more reminders. The settings are
// stored whenever the dialog ends. While it is shown, request "1004" on
// the "Calvisor" socket stores them too and starts the program named by
// LaunchApp; the dialog then ends with 0.

#include "tools/common/RequestSocket.h"

#include <atomic>
#include <string>

#include <wx/dialog.h>

inline constexpr int ID_REMINDER_LAUNCH = 1004;
inline constexpr unsigned IDS_REMINDER_MONITOR_TEXT = 2000; // "%s on %s"
inline constexpr const char* kReminderSettings = "Calvisor";

class CReminderDlg : public wxDialog
{
public:
    CReminderDlg(const wxString& monitorText, long long ageDays);
    ~CReminderDlg() override;

    // 1: OK, 2: cancelled, 0: the main program was started.
    int ShowModal() override;

private:
    void SaveSettings();
    // Starts LaunchApp; false (after dialog 107) when it is missing or
    // cannot be started.
    bool Launch();
    std::string AnswerFromUi(const std::string& line);
    void OnOK(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnLaunch(wxCommandEvent& event);

    std::atomic<bool> m_closing{false};
    CRequestServer m_server;
};

// Dialog 107 over parent.
void ShowLaunchError(wxWindow* parent);
