#pragma once
// Notifications of the custom controls to their owner. One event type; the
// code says what happened, as the controls' owners know it:
//   257 link clicked (CSuperStatic, GetInt() = link number) or point hovered
//       (CTrendGraphCtrl, GetClientData() = the hovered TrendRecord)
//   258 the mouse left the points (CTrendGraphCtrl)
// The event is a command event: it travels from the control to its parent.

#include <wx/event.h>
#include <wx/window.h>

wxDECLARE_EVENT(EVT_CONTROL_NOTIFY, wxCommandEvent);

enum
{
    kNotifyLinkClicked = 257,
    kNotifyHover = 257,
    kNotifyLeave = 258,
};

inline int GetNotifyCode(const wxCommandEvent& event)
{
    return static_cast<int>(event.GetExtraLong());
}

// Sends the notification from control; false when nobody handled it.
// survived (when given) tells whether the control still exists afterwards.
bool SendControlNotify(wxWindow* control, int code, int number = 0, void* data = nullptr,
                       bool* survived = nullptr);

// Sends event from control to its handlers at once; true when the control
// still exists afterwards. A handler may destroy the window the control sits
// on (a page change, a closing dialog): the control must then not touch
// itself nor let wx go on with the event (no Skip).
bool SendFromControl(wxWindow* control, wxEvent& event);
