#pragma once
// The workflow sub-documents, with what the shell calls of them. The
// workflows fill them in; until then preference loading and saving keep
// nothing and the save questions agree.

#include "core/CropPoint.h"
#include "display/ProofViewDoc.h"
#include "editor/TweakEditor.h"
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

// Editing workflow.
class CProofTweakDoc
{
public:
    explicit CProofTweakDoc(CProofDoc* doc) : m_pDoc(doc) {}
    virtual ~CProofTweakDoc();
    virtual bool LoadPreferences(bool firstTime);
    virtual void SavePreferences() {}
    virtual bool PromptSaveOnLeave() { return true; }
    virtual bool SaveModified() { return PromptSaveOnLeave(); }
    // Counted access to the editor; see the header of this class's users.
    CTweakEditor* AcquireEditor(bool create);
    void ReleaseEditor();
    int GetEditorRefCount() const { return m_nEditorRefs.load(); }
    CProofDoc* m_pDoc;

protected:
    virtual CTweakEditor* MakeEditor() { return new CTweakEditor; }

private:
    std::atomic<int> m_nEditorRefs{0};
    CTweakEditor* m_pEditor = nullptr;
};
