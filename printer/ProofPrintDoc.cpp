#include "printer/ProofPrintDoc.h"

#include "app/ProofApp.h"
#include "app/ProofDoc.h"
#include "core/wx/Preferences.h"
#include "core/wx/ResourceModule.h"
#include "core/wx/Utf8.h"
#include "printer/BuildDefProfileDlg.h"
#include "printer/ChartTextPainter.h"

#include <wx/app.h>
#include <wx/cmndata.h>
#include <wx/thread.h>

namespace {

// The document's owner as the application gives it.
class CAppPrintDocHost : public IPrintDocHost
{
public:
    explicit CAppPrintDocHost(CProofDoc* doc) : m_pDoc(doc) {}
    HRESULT GetCmsInterface(ICmsProfileFile** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (GetProofApp() && m_pDoc)
            return m_pDoc->GetCmsInterface(out);
        // Without the application (tools, tests) the document keeps an
        // engine instance of its own.
        if (!m_ownSession) {
            CmsPtr<ICmsUnknown> cms;
            HRESULT hr = GetCmsObject(cms.Out());
            if (SUCCEEDED(hr))
                hr = CmsQueryRequired(cms.Get(), IID_ICmsProfileFile, m_ownSession);
            if (FAILED(hr))
                return hr;
        }
        *out = m_ownSession.Get();
        return S_OK;
    }
    bool IsEngineReset() const override { return GetProofApp() && m_pDoc && m_pDoc->m_bCmsInterfaceStale; }
    void ResetSubDocuments() override
    {
        if (m_pDoc)
            m_pDoc->ResetSubDocuments();
    }
    HRESULT GetCmsObject(ICmsUnknown** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        CProofApp* app = GetProofApp();
        ICmsUnknown* cms = nullptr;
        if (app) {
            if (!app->GetCmsObject(cms, false) || !cms)
                return E_FAIL;
            *out = cms;
            return S_OK;
        }
        if (!m_ownCmm) {
            CmsPtr<ICmsObject> engine;
            HRESULT hr = CmsCreateRequired(CLSID_CmsObject, IID_ICmsObject, engine);
            if (SUCCEEDED(hr))
                hr = engine->CreateCmmInstance(1, "QuarelProfiler", 0, m_ownCmm.Out());
            if (FAILED(hr) || !m_ownCmm)
                return FAILED(hr) ? hr : E_FAIL;
        }
        *out = m_ownCmm.Get();
        (*out)->AddRef();
        return S_OK;
    }
    std::string GetPreferenceFolder() const override { return WxToUtf8(::GetPreferenceFolder()); }
    std::string GetDefaultProfile(std::uint32_t space) const override
    {
        CProofApp* app = GetProofApp();
        if (!app)
            return {};
        if (space == CmsSignature::RGB)
            return WxToUtf8(app->GetDefRGBProfile());
        if (space == CmsSignature::CMYK)
            return WxToUtf8(app->GetDefCMYKProfile());
        if (space == CmsSignature::Lab)
            return WxToUtf8(app->GetDefLABProfile());
        return {};
    }
    std::string GetDisplayProfile() const override
    {
        CProofApp* app = GetProofApp();
        return app ? WxToUtf8(app->GetDefDisplayProfile()) : std::string();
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
    CProofDoc* m_pDoc;
    CmsPtr<ICmsUnknown> m_ownCmm;
    CmsPtr<ICmsProfileFile> m_ownSession;
};

} // namespace

CProofPrintDoc::CProofPrintDoc(CProofDoc* doc)
    : CProofPrintDocCore(new CAppPrintDocHost(doc)), m_pDoc(doc), m_host(GetHost())
{
    // Charts made for this document print their text.
    RegisterChartTextPainter();
}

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
    CBuildDefProfileDlg dlg(this, type, table, wxString::FromUTF8(path), wxTheApp->GetTopWindow());
    dlg.ShowModal();
    return !dlg.m_bFailed;
}
