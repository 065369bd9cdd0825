#pragma once
// The wizard pages of the four workflows, in the classes the document builds.
// Until a workflow is built its pages are placeholders: an empty window
// with the class name, answering Next and Back with -1.

#include "wizard/PageDialog.h"
// display (ids 17-21, 33, 34 and the profile page)
#include "display/CreateViewProfile.h"
#include "display/QuarelSensorDlg.h"
#include "display/ViewOptions.h"
#include "display/ViewSelectDeviceDlg.h"
#include "display/ViewSetupAdvPage.h"
#include "display/WhitePointPages.h"
// display (ids 30-31)
#include "display/ViewManualBright.h"

#define QUAREL_PLACEHOLDER_PAGE(Name, Base)                                                                  \
    class Name : public Base                                                                               \
    {                                                                                                      \
    public:                                                                                                \
        Name() : Base(#Name) {}                                                                            \
    };

// display (ids 17-40)
#include "display/ViewLcdMeasurePages.h"
#include "display/ViewLcdAdjustPages.h"
#include "display/ViewBlackLevelPages.h"
#include "display/ViewEvalReadPage.h"
#include "display/ViewEvalTrendPage.h"
#include "display/ViewEditPage.h"
#include "display/ViewMatchPage.h"
// editor (ids 41-42)
QUAREL_PLACEHOLDER_PAGE(CTweakSelProfilePage, CPlaceholderPage)
QUAREL_PLACEHOLDER_PAGE(CTweakInfoPage, CPlaceholderPage)

#undef QUAREL_PLACEHOLDER_PAGE
