#pragma once
// The busy cursor and the stop request of a page that builds a profile on a
// worker thread: the build button pressed again during a build stops it, and
// the busy cursor shows from then until the build has ended.

#include "engine/CmsInterfaces.h"

class CBuildBusy {
public:
    // One more busy cursor, ended by EndAll.
    void Begin();
    // Ends every busy cursor begun here.
    void EndAll();
    int Count() const { return m_count; }
    // The build button pressed while a build runs: signal the build to stop
    // and, the first time only, begin a busy cursor and set cancelRequested.
    void RequestCancel(const CmsCancelToken& cancel, bool& cancelRequested);

private:
    int m_count = 0;
};
