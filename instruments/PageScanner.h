#pragma once
// What the measuring thread needs of an instrument that scans a whole printed
// page by itself: it takes one page's layout, then sends its readings as
// instrument messages to the listener registered here. An instrument hands
// this out through CSpectroPhotometer::PageScanner; the others have none.

#include "instruments/PatchChart.h"
#include "instruments/qarn/QarnIII.h"

#include <string>

class IPageScanner
{
public:
    virtual ~IPageScanner() = default;
    // One listener for the instrument's messages; false when it cannot be set.
    virtual bool RegisterListeners(QarnCallback callback, void* context) = 0;
    // Stores the layout of the 0-based page of the chart; false on failure.
    virtual bool UploadPage(int page, const IPatchChart* chart) = 0;
    // Stops a scan under way.
    virtual bool Abort() = 0;
    // Where the driver writes its own log; empty: none.
    virtual void SetLogFolder(const std::string& folder) = 0;
};
