/*
 * Swaps itself in as the process's shell on construction and puts the earlier one back on
 * destruction, so code that asks GetShell() in between reaches the test's values. A test fills the
 * public fields, and the getters read them at each call, so a later change shows at once. Commands
 * handed over for later run on the spot, inside the call. Requests for colour engine objects fail
 * and sub-documents come back null.
 */
#pragma once
// A shell for the editing workflow's document in the editor's tests: the
// preference folder, the default display and Lab profiles and the main
// window are the test's; everything else does nothing. Installed while it
// lives.

#include "wizard/Shell.h"

#include <wx/window.h>

namespace editortest {

class CTweakTestShell : public CShell
{
public:
    // The earlier shell is read in the initializer, before SetShell replaces it. Nested instances
    // must be destroyed in reverse order, or a destructor would reinstall the wrong shell.
    CTweakTestShell() : m_previous(GetShell()) { SetShell(this); }
    ~CTweakTestShell() override { SetShell(m_previous); }
    // A copy's destructor would call SetShell a second time, so copying is ruled out.
    CTweakTestShell(const CTweakTestShell&) = delete;
    CTweakTestShell& operator=(const CTweakTestShell&) = delete;

    wxString preferenceFolder; // without its '/'
    wxString displayProfile;
    wxString labProfile;
    // Not owned: the destructor leaves it alone, and it may stay null.
    wxWindow* mainWindow = nullptr;

    void GetPreferencePath(wxString& out, bool withSlash) override
    {
        out = preferenceFolder;
        // "/tmp/p" becomes "/tmp/p/", but an unset folder stays empty rather than turning into the
        // root "/".
        if (withSlash && !out.empty())
            out += "/";
    }
    wxString GetDefDisplayProfile() const override { return displayProfile; }
    wxString GetDefLABProfile() const override { return labProfile; }
    wxWindow* GetMainWindow() const override { return mainWindow; }

    void EnableBackButton(bool) override {}
    void EnableNextButton(bool) override {}
    void EnableHomeButton(bool) override {}
    void ShowNavigationButtons(bool) override {}
    void ShowNextButton(bool) override {}
    void ShowWebSiteText(bool) override {}
    void SetTitleText(const wxString&) override {}
    void GoToPage(int, int) override {}
    // Runs before returning, so the caller must be ready for the command's effects, and an
    // exception, at this point.
    void PostCommand(std::function<void()> command) override { command(); }
    bool RunOrDefer(std::function<void()> command) override
    {
        command();
        return true;
    }
    void ScheduleDeferredCommands() override {}
    int GetCurrentPageId() const override { return 0; }
    int GetCurrentWizard() const override { return kWizardEditor; }
    int GetPageIndex(int, int) const override { return -1; }
    CPageDialog* GetCurrentPage() const override { return nullptr; }
    void WarningBeep() override {}
    void SetMeasuringLook(bool) override {}
    bool IsMeasuringLook() const override { return false; }
    wxFont* GetKeyFont(int) override { return nullptr; }
    bool PaintBackground(wxDC&, wxWindow*, const wxRect&, const wxPoint&) override { return false; }
    bool FitFrameToRect(const wxRect*) override { return false; }
    void ShowGreyBackground() override {}
    void HideGreyBackground() override {}
    wxWindow* GetViewWindow() override { return mainWindow; }
    void SetMessageText(const wxString&) override {}
    void GetLogFilePath(wxString& out, bool) override { out.clear(); }
    void GetAppDirectory(wxString& out) override { out.clear(); }
    // Unlike the Lab and display defaults, these stay empty whatever their setters are given.
    wxString GetDefCMYKProfile() const override { return {}; }
    wxString GetDefRGBProfile() const override { return {}; }
    void SetDefCMYKProfile(const wxString&) override {}
    void SetDefRGBProfile(const wxString&) override {}
    // Writes the field its getter reads, so a test can see what was stored.
    void SetDefLABProfile(const wxString& path) override { labProfile = path; }
    void SetDefDisplayProfile(const wxString& path) override { displayProfile = path; }
    bool GetCmsObject(ICmsUnknown*& out, bool) override
    {
        out = nullptr;
        return false;
    }
    void ReleaseCmsObject() override {}
    HRESULT GetCmsInterface(ICmsProfileFile** out) override
    {
        // A null out is accepted; the result is E_FAIL either way.
        if (out)
            *out = nullptr;
        return E_FAIL;
    }
    void MarkCmsInterfaceStale() override {}
    void ResetSubDocuments() override {}
    void InitSubDocuments(bool) override {}
    void SetBuildInProgress(bool) override {}
    bool IsCmsInterfaceStale() const override { return false; }
    CProofViewDoc* GetViewDoc() override { return nullptr; }
    CProofScanDoc* GetScanDoc() override { return nullptr; }
    CProofPrintDoc* GetPrintDoc() override { return nullptr; }
    CProofTweakDoc* GetTweakDoc() override { return nullptr; }

private:
    CShell* m_previous;
};

} // namespace editortest
