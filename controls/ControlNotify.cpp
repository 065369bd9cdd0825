#include "controls/ControlNotify.h"

wxDEFINE_EVENT(EVT_CONTROL_NOTIFY, wxCommandEvent);

bool SendControlNotify(wxWindow* control, int code, int number, void* data)
{
    if (!control || control->IsBeingDeleted())
        return false;
    wxCommandEvent event(EVT_CONTROL_NOTIFY, control->GetId());
    event.SetEventObject(control);
    event.SetExtraLong(code);
    event.SetInt(number);
    event.SetClientData(data);
    return control->HandleWindowEvent(event);
}
