#pragma once
// The viewer's application object: starts the colour engine, makes sure the
// default RGB, CMYK and Lab profiles and the display profile are known and
// usable, makes the main window, opens a session named on the command line,
// and stores the default profiles at exit. The earlier edition (Solidscope)
// starts more simply: no display profile, no checks or messages about the
// defaults, an engine made by its first caller, no desktop registration.

#include "viewer/model/ViewerEngine.h"

#include <cstdint>
#include <memory>
#include <vector>

#include <wx/app.h>
#include <wx/string.h>

class CMainFrame;
class CSplash;

class CTessmarApp : public wxApp
{
public:
    CTessmarApp();
    ~CTessmarApp() override;

    bool OnInit() override { return InitInstance(); }
    int OnExit() override { return ExitInstance(); }
    virtual bool InitInstance();
    virtual int ExitInstance();

    HRESULT GetEngineSession(ICmsUnknown** out, bool v4 = false);
    HRESULT GetV4EngineSession(ICmsUnknown** out);
    HRESULT GetEngineFromGlobalTable(ICmsUnknown** out);
    bool UsesV4Profiles() const;
    void GetIcmDirectory(wxString& folder) const;
    void GetDefaultRGBProfile(wxString& path) const { path = m_defRGBProfile; }
    void GetDefaultCMYKProfile(wxString& path) const { path = m_defCMYKProfile; }
    void GetDefaultLabProfile(wxString& path) const { path = m_defLabProfile; }

    bool StartColorEngine();
    bool ValidateDefaultProfiles();
    // The default paths as the engine offers them, else as stored; false
    // when one stays unknown or the engine cannot be reached. Without every,
    // the first unknown one ends the taking; with it, the others are taken
    // all the same.
    bool TakeDefaultProfiles(bool every);
    bool OpenDefaultProfiles();
    bool FindSystemDisplayProfile();
    bool ChooseDefaultProfiles();
    void OnDefaultProfiles();
    void OnAppAbout();

    // The program's arguments, its own name first (tests give their own).
    virtual std::vector<wxString> GetCommandLineArguments() const;
    // The screen's profile file; false when the screen has none.
    virtual bool GetScreenProfile(wxString& path);
    // The engine's default profile file for an ICC colour space; false when
    // the engine offers none (tests give their own answer).
    virtual bool GetEngineDefaultProfile(std::uint32_t colorSpace, wxString& path);

    CMainFrame* GetMainFrame() const { return m_pMainFrame; }
    // The reason start-up ended, for the message shown before the end.
    const std::string& GetEngineFailure() const { return m_engineFailure; }

    wxString m_defCMYKProfile;
    wxString m_defRGBProfile;
    wxString m_defLabProfile;
    wxString m_defDisplayProfile;
    std::int32_t m_modelDetail = 1;
    std::int32_t m_rotationMethod = 0;
    CSplash* m_pSplash = nullptr;
    std::int32_t m_rgbIsV4 = 0, m_cmykIsV4 = 0, m_labIsV4 = 0, m_displayIsV4 = 0;

private:
    void ApplyDefaultsToEngine();

    std::unique_ptr<CViewerEngine> m_engine;
    CMainFrame* m_pMainFrame = nullptr;
    std::string m_engineFailure;
    bool m_profileOpen = false;
};

// The running program object (also one a test makes beside its harness).
CTessmarApp* GetTessmarApp();
// "zh_TW" for a Traditional Chinese interface language (LC_ALL,
// LC_MESSAGES, LANG: zh_TW, zh_HK, zh_MO), "en" otherwise.
const char* SelectResourceDll();
