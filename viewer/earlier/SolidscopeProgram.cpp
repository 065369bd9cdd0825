/*
 * Copies the edition record once, on the first call, and fills in its resources.
 */
#include "viewer/earlier/SolidscopeProgram.h"

const CViewerEdition& SolidscopeProgramEdition()
{
    static const CViewerEdition edition = [] {
        CViewerEdition e = SolidscopeEdition();
        e.resources = &SolidscopeResources;
        return e;
    }();
    return edition;
}
