#pragma once
// The four workflow sub-documents, with what the shell calls of them. The
// workflows fill them in; until then preference loading and saving keep
// nothing and the save questions agree.

#include "engine/CmsBase.h"

#include <atomic>

class CProofDoc;
class wxFrame;
class wxWindow;

// Display workflow.
class CProofViewDoc
{
public:
    explicit CProofViewDoc(CProofDoc* doc) : m_pDoc(doc) {}
    virtual ~CProofViewDoc() = default;
    virtual bool LoadPreferences(bool firstTime);
    virtual void SavePreferences() {}
    virtual void ReleaseEngineObjects() {}
    virtual void RestoreGammaRamp() {}
    // TRUE unless the display edit page (id 37) is current and its own
    // question says cancel.
    virtual bool SaveModified();
    virtual void CloseSensor(bool wait) { (void)wait; }
    CProofDoc* m_pDoc;
};

// Input workflow.
class CProofScanDoc
{
public:
    explicit CProofScanDoc(CProofDoc* doc) : m_pDoc(doc) {}
    virtual ~CProofScanDoc() = default;
    virtual bool LoadPreferences(bool firstTime);
    virtual void SavePreferences() {}
    virtual void ReleaseScanProfiler() {}
    CProofDoc* m_pDoc;
};

// Printer workflow.
class CProofPrintDoc
{
public:
    explicit CProofPrintDoc(CProofDoc* doc) : m_pDoc(doc) {}
    virtual ~CProofPrintDoc() = default;
    virtual bool LoadPreferences(bool firstTime);
    virtual void SavePreferences() {}
    virtual void ReleaseEngineObjects() {}
    static void FreeEngineMemory(void* block) { CmsTaskFree(block); }
    int GetIntentSelection() const { return m_nRenderingIntent >= 0 && m_nRenderingIntent <= 3 ? m_nRenderingIntent : 0; }
    int GetSelectedPrinterType() const { return m_nPrinterType; }
    int GetSpectroDevice() const;
    CProofDoc* m_pDoc;
    int m_nRenderingIntent = 0;
    int m_nTableValueSize = 16;
    int m_nTableSize = 33;
    int m_nPrinterType = 0;
    int m_nSpectroDevice = 8;
};

// The profile editor behind the editing workflow.
class CTweakEditor
{
public:
    virtual ~CTweakEditor() = default;
    virtual void HideToolWindows() {}
    virtual void ShowToolWindows() {}
    wxFrame* m_pFrame = nullptr;
};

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
