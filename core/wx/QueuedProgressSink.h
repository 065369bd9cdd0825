#pragma once
// Engine progress of a build that runs on a worker, queued to a page as
// thread events: the engine's thread never waits on the UI, and each event
// carries its own copy of the text and the serial number of its build, so
// a page drops the reports of a build it has let go of.

#include "engine/CmsInterfaces.h"

#include <wx/event.h>

class CQueuedProgressSink : public ICmsProgressSink
{
public:
    // The events: progress with the percent as int, text with the string.
    CQueuedProgressSink(wxEvtHandler* target, wxEventType progress, wxEventType text, long serial)
        : m_target(target), m_progress(progress), m_text(text), m_serial(serial)
    {
    }
    void OnProgress(int percent) override;
    void OnText(const std::u16string& text) override;

private:
    wxEvtHandler* m_target;
    wxEventType m_progress;
    wxEventType m_text;
    long m_serial;
};
