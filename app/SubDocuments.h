#pragma once
// The workflow sub-documents, with what the shell calls of them. The
// workflows fill them in; until then preference loading and saving keep
// nothing and the save questions agree.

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
