#pragma once
// What the wizard pages and the workflows' documents ask of the program: the
// one way up from a workflow to the shell that hosts it. The main program
// implements it (app/); a page reaches it through the view it is shown in,
// code without a page through GetShell().

#include "engine/CmsInterfaces.h"

#include <functional>

#include <wx/string.h>

class wxDC;
class wxFont;
class wxPoint;
class wxRect;
class wxWindow;
class CPageDialog;
class CProofViewDoc;
class CProofScanDoc;
class CProofPrintDoc;
class CProofTweakDoc;

// The wizards the shell hosts; page indexes count within one wizard.
enum : int { kWizardNone = 0, kWizardPrinter = 1, kWizardScanner = 2, kWizardDisplay = 3, kWizardEditor = 4 };

class CShell
{
public:
    virtual ~CShell() = default;

    // navigation
    virtual void EnableBackButton(bool enable) = 0;
    virtual void EnableNextButton(bool enable) = 0;
    virtual void EnableHomeButton(bool enable) = 0;
    virtual void ShowNavigationButtons(bool show) = 0;
    virtual void ShowNextButton(bool show) = 0;
    virtual void ShowWebSiteText(bool show) = 0;
    virtual void SetTitleText(const wxString& text) = 0;
    virtual void GoToPage(int wizard, int index) = 0;
    // Runs command from the event loop once the handler asking for it has
    // returned (it may destroy the asking control or page).
    virtual void PostCommand(std::function<void()> command) = 0;
    // Runs command now, or after the current page stops pumping messages.
    virtual bool RunOrDefer(std::function<void()> command) = 0;
    virtual void ScheduleDeferredCommands() = 0;
    virtual int GetCurrentPageId() const = 0;
    virtual int GetCurrentWizard() const = 0;
    // The index of a page id within a wizard (-1: the current one); -1 when
    // it has no such page.
    virtual int GetPageIndex(int pageId, int wizard) const = 0;
    virtual CPageDialog* GetCurrentPage() const = 0;

    // look and sound
    virtual void WarningBeep() = 0;
    virtual void SetMeasuringLook(bool measuring) = 0;
    virtual bool IsMeasuringLook() const = 0;
    virtual wxFont* GetKeyFont(int key) = 0;
    // Paints the background behind rect (in from's coordinates) into dc at
    // dcPos; false when there is nothing to paint.
    virtual bool PaintBackground(wxDC& dc, wxWindow* from, const wxRect& rect, const wxPoint& dcPos) = 0;
    virtual bool FitFrameToRect(const wxRect* rect) = 0;
    virtual void ShowGreyBackground() = 0;
    virtual void HideGreyBackground() = 0;

    // windows: the one the pages sit in, and the main frame (owner of
    // message boxes; null while there is none)
    virtual wxWindow* GetViewWindow() = 0;
    virtual wxWindow* GetMainWindow() const = 0;
    virtual void SetMessageText(const wxString& text) = 0;

    // folders
    virtual void GetPreferencePath(wxString& out, bool withSlash) = 0;
    virtual void GetLogFilePath(wxString& out, bool withSlash) = 0;
    virtual void GetAppDirectory(wxString& out) = 0;

    // the default profiles
    virtual wxString GetDefCMYKProfile() const = 0;
    virtual wxString GetDefRGBProfile() const = 0;
    virtual wxString GetDefLABProfile() const = 0;
    virtual wxString GetDefDisplayProfile() const = 0;
    virtual void SetDefCMYKProfile(const wxString& path) = 0;
    virtual void SetDefRGBProfile(const wxString& path) = 0;
    virtual void SetDefLABProfile(const wxString& path) = 0;
    virtual void SetDefDisplayProfile(const wxString& path) = 0;

    // engine objects
    virtual bool GetCmsObject(ICmsUnknown*& out, bool version4) = 0;
    virtual void ReleaseCmsObject() = 0;
    virtual HRESULT GetCmsInterface(ICmsProfileFile** out) = 0;
    virtual void MarkCmsInterfaceStale() = 0;
    virtual void ResetSubDocuments() = 0;
    virtual void InitSubDocuments(bool firstTime) = 0;
    // A profile build runs: the session may not be closed or changed.
    virtual void SetBuildInProgress(bool on) = 0;

    // asked by the printer workflow
    // True once the session's engine interface was let go; the next ask
    // makes it again.
    virtual bool IsCmsInterfaceStale() const = 0;

    // the workflows' documents of the session
    virtual CProofViewDoc* GetViewDoc() = 0;
    virtual CProofScanDoc* GetScanDoc() = 0;
    virtual CProofPrintDoc* GetPrintDoc() = 0;
    virtual CProofTweakDoc* GetTweakDoc() = 0;
};

// The program's shell for code that is not on a page; null when there is
// none (tests without the application object).
CShell* GetShell();
void SetShell(CShell* shell);

// The folder of the data logs, with its '/': the program's, or without one
// the one its settings name.
wxString GetLogFolder();

// The main view's font for a key; a font without a face when there is no
// view.
wxFont* GetViewFont(int key);

// Folder preferences used by the file dialogs. Without a stored folder:
// the documents folder for sessions, measured patches and exported targets,
// else the preference folder.
wxString GetPreferenceDir(const wxString& key);
bool SetPreferenceDir(const wxString& key, const wxString& value);
