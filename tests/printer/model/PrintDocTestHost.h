/*
 * Supplies a printer document under test with engine objects, profile paths and preferences,
 * without an application around it. The engine instance is made on first request and kept, while
 * the profile session on top of it is made again whenever it is absent or marked stale. Making a
 * session first releases the document's engine objects, so the host points back at the document it
 * serves. The document and host are therefore built as a pair, linked both ways before preferences
 * load.
 */
#pragma once
// An owner for the printer document in tests: a real engine instance, the
// engine's default profiles, a preference folder with the generic and
// default N-colour profiles, and preferences kept in memory.

#include "core/ColorValue.h"
#include "core/DefaultProfileFiles.h"
#include "core/EngineClient.h"
#include "engine/CmsDefaultProfiles.h"
#include "engine/CmsInterfaces.h"
#include "printer/model/PrintDocCore.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <string>

namespace printdoctest {

namespace fs = std::filesystem;

// One preference folder per test process, made once: a copy of the
// defaults made at build time (the N-colour defaults take a moment to
// build), or built here when the build has none.
inline const fs::path& SharedPreferenceFolder()
{
    static fs::path dir;
    static std::once_flag once;
    // A failed install is recorded against whichever test asked first, and later callers get the
    // same folder without another attempt.
    std::call_once(once, [] {
        dir = quarel::test::MakeTempDir("printdoc-prefs");
        if (quarel::test::CopyPrebuiltDefaultProfiles(dir))
            return;
        std::string why;
        if (!InstallDefaultProfiles(dir, &why))
            ADD_FAILURE() << why;
    });
    return dir;
}

inline std::string EngineProfile(std::uint32_t space)
{
    fs::path p;
    std::string why;
    if (!cms::EnsureEngineProfile(space, &p, &why))
        ADD_FAILURE() << why;
    return p.string();
}

class TestHost : public IPrintDocHost
{
public:
    explicit TestHost(fs::path prefs = SharedPreferenceFolder()) : m_prefs(std::move(prefs))
    {
        rgb = EngineProfile(CmsSignature::RGB);
        cmyk = EngineProfile(CmsSignature::CMYK);
        lab = EngineProfile(CmsSignature::Lab);
    }
    // The caller borrows the session: no reference is added here, unlike in GetCmsObject, so the
    // pointer is good until the next reset.
    HRESULT GetCmsInterface(ICmsProfileFile** out) override
    {
        *out = nullptr;
        if (!m_session || stale) {
            m_session.Reset();
            CmsPtr<ICmsUnknown> cms;
            HRESULT hr = GetCmsObject(cms.Out());
            if (FAILED(hr))
                return hr;
            // This has to come before the query, because it empties m_session and sets stale. A
            // failed query leaves stale set, so the next call tries again.
            ResetSubDocuments();
            hr = CmsQueryRequired(cms.Get(), IID_ICmsProfileFile, m_session);
            if (FAILED(hr))
                return hr;
            stale = false;
            ++sessionsMade;
        }
        *out = m_session.Get();
        return S_OK;
    }
    bool IsEngineReset() const override { return stale; }
    void ResetSubDocuments() override
    {
        if (doc)
            doc->ReleaseEngineObjects();
        m_session.Reset();
        stale = true;
        ++resets;
    }
    HRESULT GetCmsObject(ICmsUnknown** out) override
    {
        *out = nullptr;
        if (!m_cmm) {
            CmsPtr<ICmsObject> engine;
            HRESULT hr = CmsCreateRequired(CLSID_CmsObject, IID_ICmsObject, engine);
            if (FAILED(hr))
                return hr;
            hr = engine->CreateCmmInstance(1, "tests", 0, m_cmm.Out());
            // A success code with no instance becomes E_FAIL, so callers that test the result
            // alone never go on with a null engine.
            if (FAILED(hr) || !m_cmm)
                return FAILED(hr) ? hr : E_FAIL;
        }
        *out = m_cmm.Get();
        (*out)->AddRef();
        return S_OK;
    }
    std::string GetPreferenceFolder() const override { return m_prefs.string() + "/"; }
    std::string GetDefaultProfile(std::uint32_t space) const override
    {
        return space == CmsSignature::RGB ? rgb : space == CmsSignature::CMYK ? cmyk : space == CmsSignature::Lab ? lab : "";
    }
    std::string GetDisplayProfile() const override { return display; }
    int GetPrefInt(const std::string& key, int def) override
    {
        // A missing key returns the default without storing it, so the map holds just what was
        // written or preset by a test.
        auto it = ints.find(key);
        return it == ints.end() ? def : it->second;
    }
    void WritePrefInt(const std::string& key, int value) override { ints[key] = value; }
    double GetPrefDouble(const std::string& key, double def) override
    {
        auto it = doubles.find(key);
        return it == doubles.end() ? def : it->second;
    }
    void WritePrefDouble(const std::string& key, double value) override { doubles[key] = value; }
    std::string LoadText(unsigned) const override { return {}; }

    CProofPrintDocCore* doc = nullptr;
    // Setting this to true makes the next GetCmsInterface replace the session, though the engine
    // instance stays the same.
    bool stale = false;
    int resets = 0;
    int sessionsMade = 0;
    std::string rgb, cmyk, lab, display;
    std::map<std::string, int> ints;
    std::map<std::string, double> doubles;

private:
    fs::path m_prefs;
    CmsPtr<ICmsUnknown> m_cmm;
    CmsPtr<ICmsProfileFile> m_session;
};

// A document with its host, preferences loaded (per-type transforms
// built when asked).
struct DocWithHost
{
    explicit DocWithHost(bool transforms = false, fs::path prefs = SharedPreferenceFolder())
        : host(std::move(prefs)), doc(&host)
    {
        // The link must exist before preferences load, so that a reset from then on reaches the
        // document.
        host.doc = &doc;
        doc.LoadPreferences(transforms);
    }
    // The host is declared first because the document is constructed with its address and, being
    // destroyed in reverse order, must go before it.
    TestHost host;
    CProofPrintDocCore doc;
};

} // namespace printdoctest
