/*
 * Provides the program's entry point, which creates and runs CProofApp.
 */
#include "app/ProofApp.h"

wxIMPLEMENT_APP(CProofApp);
