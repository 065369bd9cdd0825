#include "app/SubDocuments.h"
#include "app/ProofDoc.h"

#include "core/SessionFile.h"
#include "core/wx/Utf8.h"

#include <wx/frame.h>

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
