#include "GamutThread.h"

// Placeholder until the gamut window lands.
bool CGamutThread::Launch(wxWindow*)
{
    return false;
}
