/*
 * Makes the running edition's resource module current, with the common module behind it where the
 * edition brings its own, in the fitting language.
 */
#include "viewer/app/EditionResources.h"

#include "core/wx/ResourceModule.h"
#include "viewer/model/ViewerEdition.h"

void SetEditionResources(const char* language)
{
    const CViewerEdition& edition = ViewerEdition();
    const char* lang = edition.followsLocale ? language : "en";
    if (edition.resources)
        SetResourceModule(&edition.resources(), lang, &QuarelSolidscopeResources());
    else
        SetResourceModule(&QuarelSolidscopeResources(), lang);
}
