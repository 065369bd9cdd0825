#pragma once
// The base of the printer workflow's pages: the printer document they work
// on, given when the page is made, in place of asking the shell for it.

#include "wizard/PageDialog.h"

class CProofPrintDoc;

class CPrintPage : public CPageDialog
{
public:
    explicit CPrintPage(CProofPrintDoc* doc) : m_pPrintDoc(doc) {}

    CProofPrintDoc* GetPrintDoc() const { return m_pPrintDoc; }

private:
    CProofPrintDoc* m_pPrintDoc;
};
