#include "SubDocuments.h"
#include "ProofDoc.h"

#include <wx/frame.h>

bool CProofViewDoc::LoadPreferences(bool firstTime)
{
    (void)firstTime;
    ReleaseEngineObjects();
    return true;
}

bool CProofViewDoc::SaveModified() { return true; }

bool CProofScanDoc::LoadPreferences(bool firstTime)
{
    (void)firstTime;
    return true;
}

bool CProofPrintDoc::LoadPreferences(bool firstTime)
{
    (void)firstTime;
    return true;
}

int CProofPrintDoc::GetSpectroDevice() const
{
    const int d = m_nSpectroDevice;
    return (d >= 1 && d <= 8) || (d >= 16 && d <= 27) ? d : 8;
}

CProofTweakDoc::~CProofTweakDoc() { delete m_pEditor; }

bool CProofTweakDoc::LoadPreferences(bool firstTime)
{
    (void)firstTime;
    return true;
}

CTweakEditor* CProofTweakDoc::AcquireEditor(bool create)
{
    const int count = ++m_nEditorRefs;
    if (create && !m_pEditor && count == 1)
        m_pEditor = MakeEditor();
    if (m_pEditor && (create || count >= 2))
        return m_pEditor;
    --m_nEditorRefs;
    return nullptr;
}

void CProofTweakDoc::ReleaseEditor()
{
    if (m_nEditorRefs.load() < 1)
        return;
    if (--m_nEditorRefs == 0 && m_pEditor) {
        CTweakEditor* editor = m_pEditor;
        m_pEditor = nullptr;
        if (editor->m_pFrame)
            editor->m_pFrame->Destroy();
        delete editor;
    }
}
