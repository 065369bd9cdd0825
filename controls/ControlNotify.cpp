/*
 * Delivers events from a control synchronously and reports whether the control outlived its
 * handlers, learned from a weak reference that wx clears on destruction.
 */
#include "controls/ControlNotify.h"

#include <wx/weakref.h>

wxDEFINE_EVENT(EVT_CONTROL_NOTIFY, wxCommandEvent);

bool SendControlNotify(wxWindow* control, int code, int number, void* data, bool* survived)
{
    if (!control || control->IsBeingDeleted()) {
        // A control already being deleted gets no event but still counts as surviving; a null one
        // does not.
        if (survived)
            *survived = control != nullptr;
        return false;
    }
    wxCommandEvent event(EVT_CONTROL_NOTIFY, control->GetId());
    event.SetEventObject(control);
    event.SetExtraLong(code);
    event.SetInt(number);
    event.SetClientData(data);
    wxWeakRef<wxWindow> alive(control);
    const bool handled = control->HandleWindowEvent(event);
    if (survived)
        *survived = alive.get() != nullptr;
    return handled;
}

bool SendFromControl(wxWindow* control, wxEvent& event)
{
    if (!control)
        return false;
    wxWeakRef<wxWindow> alive(control);
    control->HandleWindowEvent(event);
    return alive.get() != nullptr;
}
