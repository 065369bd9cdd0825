#pragma once
// The wizard pages of the four workflows, in the classes the document builds.
// Until a workflow is built its pages are placeholders: an empty window
// with the class name, answering Next and Back with -1.

#include "wizard/PageDialog.h"

#define QUAREL_PLACEHOLDER_PAGE(Name, Base)                                                                  \
    class Name : public Base                                                                               \
    {                                                                                                      \
    public:                                                                                                \
        Name() : Base(#Name) {}                                                                            \
    };

// editor (ids 41-42)
QUAREL_PLACEHOLDER_PAGE(CTweakSelProfilePage, CPlaceholderPage)
QUAREL_PLACEHOLDER_PAGE(CTweakInfoPage, CPlaceholderPage)

#undef QUAREL_PLACEHOLDER_PAGE
