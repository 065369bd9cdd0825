#include "app/SubDocuments.h"
#include "app/ProofDoc.h"

#include "core/SessionFile.h"
#include "core/wx/Utf8.h"

#include <wx/frame.h>
