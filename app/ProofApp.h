#pragma once
// QuarelProfiler's application object: starts the colour engine and keeps
// its two CMM instances for the whole run, shows the splash, makes the
// document, main frame and view, and stores the default profiles at exit.

#include "engine/CmsInterfaces.h"
#include "wizard/Shell.h"

#include <cstdint>
#include <memory>
#include <vector>

#include <wx/app.h>
#include <wx/font.h>

class CMainFrame;
class CProofDoc;
class CProofView;
class CSplash;

class CProofApp : public wxApp
{
public:
    CProofApp();
    ~CProofApp() override;

    bool OnInit() override;
    int OnExit() override;
    virtual bool InitInstance();
    virtual int ExitInstance();
    virtual void GetAppDirectory(wxString& out);

    void GetPreferencePath(wxString& out, bool withSlash);
    void GetLogFilePath(wxString& out, bool withSlash);
    bool GetCmsObject(ICmsUnknown*& out, bool version4 = false);
    bool GetSecondCmsObject(ICmsUnknown*& out);
    void ReleaseCmsObject();
    bool ValidateDefaultProfiles();
    bool IsGammaRampWritable();
    bool StartColourEngine();
    CProofDoc* GetDocument();
    void OnAppAbout();
    void OnEditorBack();

    CMainFrame* GetMainFrame() const { return m_pMainFrame; }
    wxWindow* GetMainWindow() const;

    // The engine's class factory (tests put a failing one in).
    using EngineFactory = HRESULT (*)(const CLSID&, const IID&, void**);
    static void SetEngineFactory(EngineFactory factory);

    // Video-card gamma ramp of the screen (3 x 256 values); XRandR here.
    virtual bool ReadGammaRamp(std::vector<std::uint16_t>& ramp);
    virtual bool WriteGammaRamp(const std::vector<std::uint16_t>& ramp);
    // The screen's colour profile as a file, empty when it has none.
    virtual wxString GetScreenProfilePath();
    // The main frame's default-profiles command; false without a frame.
    virtual bool RunDefaultProfilesCommand();
    // The program's command line, the program's own name first.
    virtual std::vector<wxString> GetCommandLineArguments() const;
    // Opens the session named at start-up once the main window is on
    // screen, so that any message about it shows over the window.
    void OpenStartSession(const wxString& path);

    // Paths of the default profiles: the user's CMYK, RGB and Lab defaults,
    // the display's profile, and the preference folder's own profiles.
    const wxString& GetDefCMYKProfile() const { return m_strDefCMYKProfile; }
    const wxString& GetDefRGBProfile() const { return m_strDefRGBProfile; }
    const wxString& GetDefLABProfile() const { return m_strDefLABProfile; }
    const wxString& GetDefDisplayProfile() const { return m_strDefDisplayProfile; }
    const wxString& GetGenericCMYKProfile() const { return m_strGenericCMYKProfile; }
    const wxString& GetDefHexColorProfile() const { return m_strDefHexColorProfile; }
    const wxString& GetDef5ColorProfile() const { return m_strDef5ColorProfile; }
    const wxString& GetDef6ColorProfile() const { return m_strDef6ColorProfile; }
    const wxString& GetDef7ColorProfile() const { return m_strDef7ColorProfile; }
    const wxString& GetDef8ColorProfile() const { return m_strDef8ColorProfile; }
    const wxString& GetGenericRGBProfile() const { return m_strGenericRGBProfile; }
    // The default-profiles dialog chooses these three; they are stored at exit.
    void SetDefCMYKProfile(const wxString& path) { m_strDefCMYKProfile = path; }
    void SetDefRGBProfile(const wxString& path) { m_strDefRGBProfile = path; }
    void SetDefLABProfile(const wxString& path) { m_strDefLABProfile = path; }
    // A display profile the program installed.
    void SetDefDisplayProfile(const wxString& path) { m_strDefDisplayProfile = path; }

    // The main form view; null until its initial update.
    CProofView* GetMainView() const { return m_pMainView; }
    void SetMainView(CProofView* view) { m_pMainView = view; }
    // The start-up splash while it is up, else null.
    CSplash* GetSplash() const { return m_pSplash; }
    // Whether the CMM instance of kind 1 (or the version-4 one) is made.
    bool HasCmsObject(bool version4 = false) const { return (version4 ? m_pV4CmsObject : m_pCmsObject) != nullptr; }

protected:
    // Makes the preference folder's own default profiles that are missing,
    // from the engine's defaults, so a fresh machine starts without asking.
    void ProvideMissingDefaultProfiles();
    // Makes the instance on first use (kind 1 or 0) and hands out a reference.
    bool HandOutCmmInstance(ICmsUnknown*& instance, std::int32_t kind, bool validate, ICmsUnknown*& out);

private:
    wxString m_strAppName;
    CMainFrame* m_pMainFrame = nullptr;
    std::unique_ptr<CProofDoc> m_pDocument;
    bool m_bInitialised = false;
    wxString m_strDefCMYKProfile;
    wxString m_strDefRGBProfile;
    wxString m_strDefLABProfile;
    wxString m_strDefDisplayProfile;
    wxString m_strGenericCMYKProfile;
    wxString m_strDefHexColorProfile;
    wxString m_strDef5ColorProfile;
    wxString m_strDef6ColorProfile;
    wxString m_strDef7ColorProfile;
    wxString m_strDef8ColorProfile;
    wxString m_strGenericRGBProfile;
    CSplash* m_pSplash = nullptr;
    CProofView* m_pMainView = nullptr;
    ICmsUnknown* m_pCmsObject = nullptr;
    wxString m_strPreferencePath;
    wxString m_strLogFilePath;
    ICmsUnknown* m_pV4CmsObject = nullptr;
    std::unique_ptr<CShell> m_pShell;
};

// The running application object (null before it is made).
CProofApp* GetProofApp();
