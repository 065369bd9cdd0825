#pragma once
// The wizard pages of the four workflows, in the classes the document builds.
// Until a workflow is built its pages are placeholders: an empty window
// with the class name, answering Next and Back with -1.

#include "wizard/PageDialog.h"
// patch reading (ids 4, 8)
#include "patchread/LinearReadPatchesDlg.h"
#include "patchread/LinearReadPatchesThrumDlg.h"
#include "patchread/LocatePatchesDlg.h"
#include "patchread/ReadPatchesDlg.h"
#include "patchread/ColorReadPatchesThrumDlg.h"
// printer (ids 1, 2, 3, 7, 12, 13)
#include "printer/CreatePrintProfile.h"
#include "printer/PatchOptionsDlg.h"
#include "printer/PrintOptionsDlg.h"
#include "printer/PrintSelectDataDlg.h"
#include "printer/PrintSelectDeviceDlg.h"

#define QUAREL_PLACEHOLDER_PAGE(Name, Base)                                                                  \
    class Name : public Base                                                                               \
    {                                                                                                      \
    public:                                                                                                \
        Name() : Base(#Name) {}                                                                            \
    };

// printer (ids 1-14)
#include "patchread/ColorReadPatchesDlg.h"
// editor (ids 41-42)
QUAREL_PLACEHOLDER_PAGE(CTweakSelProfilePage, CPlaceholderPage)
QUAREL_PLACEHOLDER_PAGE(CTweakInfoPage, CPlaceholderPage)

#undef QUAREL_PLACEHOLDER_PAGE
