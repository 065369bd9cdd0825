#pragma once
// Calvisor: reminds the user to profile a display again.

#include <wx/app.h>

class CReminderApp : public wxApp
{
public:
    bool OnInit() override;
};
