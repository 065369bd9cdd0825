#include "ProofApp.h"

wxIMPLEMENT_APP(CProofApp);
