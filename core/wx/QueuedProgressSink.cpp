/*
 * Turns each engine callback into a heap-allocated event stamped with the build's serial;
 * wxQueueEvent takes ownership, so neither method deletes it.
 */
#include "core/wx/QueuedProgressSink.h"

#include "core/EngineClient.h"

void CQueuedProgressSink::OnProgress(int percent)
{
    auto* e = new wxThreadEvent(m_progress);
    e->SetInt(percent);
    e->SetExtraLong(m_serial);
    wxQueueEvent(m_target, e);
}

void CQueuedProgressSink::OnText(const std::u16string& text)
{
    auto* e = new wxThreadEvent(m_text);
    e->SetString(wxString::FromUTF8(WideToAnsi(text.c_str())));
    e->SetExtraLong(m_serial);
    wxQueueEvent(m_target, e);
}
