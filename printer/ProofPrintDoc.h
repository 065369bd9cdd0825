#pragma once
// The printer workflow's document (printer/model/PrintDocCore.h holds its
// state and everything that runs without windows). This side adds what
// needs the window system: the print setup kept from the last print dialog
// and the wait dialog around a default-profile build. The printer pages are
// given it when they are made (printer/PrintPage.h).

#include "printer/model/PrintDocCore.h"

#include <memory>

#include <wx/string.h>

class CShell;
class wxPrintData;

class CProofPrintDoc : public CProofPrintDocCore
{
public:
    explicit CProofPrintDoc(CShell* shell);
    ~CProofPrintDoc() override;

    // The print setup of the last print dialog; the document owns it. A
    // different setup replaces (and frees) the one held; null drops it.
    void SetPrintSetup(std::unique_ptr<wxPrintData> setup);
    wxPrintData* GetPrintSetup() const { return m_printSetup.get(); }

    wxString GetEditProfilePathText() const { return wxString::FromUTF8(m_editProfilePath); }

    // The shell of the session the document belongs to.
    CShell* m_pDoc;

protected:
    bool RunDefaultProfileBuild(int type, const ppd_mcInfo& table, const std::string& path) override;

private:
    std::unique_ptr<IPrintDocHost> m_host;
    std::unique_ptr<wxPrintData> m_printSetup;
};
