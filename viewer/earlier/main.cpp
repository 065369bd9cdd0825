#include "viewer/app/TessmarApp.h"
#include "viewer/earlier/SolidscopeProgram.h"

#include <wx/app.h>

wxIMPLEMENT_APP_NO_MAIN(CTessmarApp);

int main(int argc, char** argv)
{
    // Before wx builds the application object, so nothing ever sees the
    // other edition.
    SetViewerEdition(SolidscopeProgramEdition());
    return wxEntry(argc, argv);
}
