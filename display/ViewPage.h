#pragma once
// The base of the display workflow's pages: the display document they work
// on, given when the page is made, in place of asking the shell for it.

#include "wizard/PageDialog.h"

class CProofViewDoc;

class CViewPage : public CPageDialog
{
public:
    explicit CViewPage(CProofViewDoc* doc) : m_pViewDoc(doc) {}

    CProofViewDoc* GetViewDoc() const { return m_pViewDoc; }

private:
    CProofViewDoc* m_pViewDoc;
};
