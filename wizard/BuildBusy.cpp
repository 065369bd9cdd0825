/*
 * Counts the wx busy cursors begun here, so that EndAll ends exactly that number and leaves
 * cursors begun elsewhere alone.
 */
#include "wizard/BuildBusy.h"

#include <wx/utils.h>

void CBuildBusy::Begin()
{
    wxBeginBusyCursor();
    ++m_count;
}

void CBuildBusy::EndAll()
{
    while (m_count > 0) {
        wxEndBusyCursor();
        --m_count;
    }
}

void CBuildBusy::RequestCancel(const CmsCancelToken& cancel, bool& cancelRequested)
{
    if (cancel)
        cancel->store(true);
    if (!cancelRequested) {
        cancelRequested = true;
        Begin();
    }
}
