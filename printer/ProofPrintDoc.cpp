/*
 * Connects the printer document's core to the running program. CShellPrintDocHost answers the
 * core's requests for engine objects, default profiles, preferences and texts; the engine objects
 * and profiles come from the shell when there is one, and otherwise it creates engine objects on
 * first use and keeps them. CProofPrintDoc creates this host, hands it to its base class and then
 * owns it, so the engine objects must be released before the host goes. It also picks between a
 * build with a wait dialog and one without.
 */
#include "printer/ProofPrintDoc.h"

#include "core/wx/Preferences.h"
#include "core/wx/ResourceModule.h"
#include "core/wx/Utf8.h"
#include "printer/BuildDefProfileDlg.h"
#include "printer/ChartTextPainter.h"
#include "wizard/Shell.h"

#include <wx/app.h>
#include <wx/cmndata.h>
#include <wx/thread.h>

namespace {

// The document's owner as the program's shell gives it.
class CShellPrintDocHost : public IPrintDocHost
{
public:
    explicit CShellPrintDocHost(CShell* shell) : m_pShell(shell) {}
    HRESULT GetCmsInterface(ICmsProfileFile** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (HasProgram())
            return m_pShell->GetCmsInterface(out);
        // Without the application (tools, tests) the document keeps an
        // engine instance of its own.
        if (!m_ownSession) {
            // Runs once: the session is queried from this host's own engine object and then kept.
            // A failure is returned to the caller.
            CmsPtr<ICmsUnknown> cms;
            HRESULT hr = GetCmsObject(cms.Out());
            if (SUCCEEDED(hr))
                hr = CmsQueryRequired(cms.Get(), IID_ICmsProfileFile, m_ownSession);
            if (FAILED(hr))
                return hr;
        }
        *out = m_ownSession.Get();
        // Handed out without AddRef, so the caller borrows a pointer that lives as long as this
        // host keeps it. GetCmsObject below differs: its own instance gets an extra reference for
        // the caller.
        return S_OK;
    }
    // Without the program the host keeps its own objects and reports no reset.
    bool IsEngineReset() const override { return HasProgram() && m_pShell->IsCmsInterfaceStale(); }
    void ResetSubDocuments() override
    {
        if (m_pShell)
            m_pShell->ResetSubDocuments();
    }
    HRESULT GetCmsObject(ICmsUnknown** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        ICmsUnknown* cms = nullptr;
        if (HasProgram()) {
            // A refusal and a null object both end as E_FAIL, so a successful return from here
            // comes with a usable pointer.
            if (!m_pShell->GetCmsObject(cms, false) || !cms)
                return E_FAIL;
            *out = cms;
            return S_OK;
        }
        if (!m_ownCmm) {
            CmsPtr<ICmsObject> engine;
            HRESULT hr = CmsCreateRequired(CLSID_CmsObject, IID_ICmsObject, engine);
            if (SUCCEEDED(hr))
                hr = engine->CreateCmmInstance(1, "QuarelProfiler", 0, m_ownCmm.Out());
            // A success code with no instance is also treated as a failure; otherwise the AddRef
            // below would go through a null pointer.
            if (FAILED(hr) || !m_ownCmm)
                return FAILED(hr) ? hr : E_FAIL;
        }
        *out = m_ownCmm.Get();
        (*out)->AddRef();
        return S_OK;
    }
    // The leading :: is needed: inside the class the plain name would find this method instead of
    // the global function.
    std::string GetPreferenceFolder() const override { return WxToUtf8(::GetPreferenceFolder()); }
    std::string GetDefaultProfile(std::uint32_t space) const override
    {
        // An empty string means no default, both without the program and for a space other than
        // RGB, CMYK and Lab.
        if (!HasProgram())
            return {};
        if (space == CmsSignature::RGB)
            return WxToUtf8(m_pShell->GetDefRGBProfile());
        if (space == CmsSignature::CMYK)
            return WxToUtf8(m_pShell->GetDefCMYKProfile());
        if (space == CmsSignature::Lab)
            return WxToUtf8(m_pShell->GetDefLABProfile());
        return {};
    }
    std::string GetDisplayProfile() const override
    {
        return HasProgram() ? WxToUtf8(m_pShell->GetDefDisplayProfile()) : std::string();
    }
    int GetPrefInt(const std::string& key, int def) override
    {
        return ::GetProfileInt(kPreferencesSection, wxString::FromUTF8(key), def);
    }
    void WritePrefInt(const std::string& key, int value) override
    {
        ::WriteProfileInt(kPreferencesSection, wxString::FromUTF8(key), value);
    }
    double GetPrefDouble(const std::string& key, double def) override
    {
        return ::GetProfileDouble(kPreferencesSection, wxString::FromUTF8(key), def);
    }
    void WritePrefDouble(const std::string& key, double value) override
    {
        ::WriteProfileDouble(kPreferencesSection, wxString::FromUTF8(key), value);
    }
    std::string LoadText(unsigned id) const override { return WxToUtf8(LoadStringResource(id)); }

private:
    // Without the running program (tools, tests) the document keeps engine
    // objects of its own and has no default profiles.
    bool HasProgram() const { return m_pShell && GetShell(); }

    CShell* m_pShell;
    // Both stay empty while the program supplies the engine objects.
    CmsPtr<ICmsUnknown> m_ownCmm;
    CmsPtr<ICmsProfileFile> m_ownSession;
};

} // namespace

// The base class is constructed before the members, so GetHost already returns the new host when
// m_host takes ownership of it.
CProofPrintDoc::CProofPrintDoc(CShell* shell)
    : CProofPrintDocCore(new CShellPrintDocHost(shell)), m_pDoc(shell), m_host(GetHost())
{
    // Charts made for this document print their text.
    RegisterChartTextPainter();
}

// Members are destroyed after this body but before the base class destructor runs. Left to the
// base, the release would come when m_host has already deleted the host.
CProofPrintDoc::~CProofPrintDoc()
{
    // The engine objects go while the owner is still reachable.
    ReleaseEngineObjects();
}

void CProofPrintDoc::SetPrintSetup(std::unique_ptr<wxPrintData> setup)
{
    if (setup.get() != m_printSetup.get())
        m_printSetup = std::move(setup);
}

bool CProofPrintDoc::RunDefaultProfileBuild(int type, const ppd_mcInfo& table, const std::string& path)
{
    // Without a running user interface (tools, tests without a display) the
    // build runs without its dialog.
    if (!wxTheApp || !wxThread::IsMain() || !wxTheApp->GetTopWindow())
        return CProofPrintDocCore::RunDefaultProfileBuild(type, table, path);
    // Windows may be used on the main thread only, hence the thread test above. The value of
    // ShowModal is ignored; the dialog's failure flag decides the result.
    CBuildDefProfileDlg dlg(this, type, table, wxString::FromUTF8(path), wxTheApp->GetTopWindow());
    dlg.ShowModal();
    return !dlg.m_bFailed;
}
