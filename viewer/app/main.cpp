/*
 * Starts the program: wxWidgets creates a CTessmarApp object and runs it.
 */
#include "viewer/app/TessmarApp.h"

wxIMPLEMENT_APP(CTessmarApp);
