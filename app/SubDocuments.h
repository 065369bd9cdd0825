#pragma once
// The workflow sub-documents the session document holds; each lives with
// its workflow.

#include "core/CropPoint.h"
#include "display/ProofViewDoc.h"
#include "editor/ProofTweakDoc.h"
#include "engine/CmsBase.h"
#include "input/ProofScanDoc.h"
#include "printer/ProofPrintDoc.h"

#include <atomic>
#include <vector>
#include <map>

#include <wx/string.h>

class CProofDoc;
class CSessionFile;
class wxFrame;
class wxWindow;

// Display workflow: display/ProofViewDoc.h.

// Input workflow: input/ProofScanDoc.h.

// Printer workflow: printer/ProofPrintDoc.h.

// Editing workflow: editor/ProofTweakDoc.h.
