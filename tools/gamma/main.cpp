#include "tools/gamma/GammaApp.h"

wxIMPLEMENT_APP(CGammaApp);
