/*
 * Makes CGammaApp the application class and leaves main to RunUtility.
 */
#include "tools/gamma/GammaApp.h"

#include "tools/common/wx/UtilityApp.h"

wxIMPLEMENT_APP_NO_MAIN(CGammaApp);

int main(int argc, char** argv) { return RunUtility(argc, argv); }
