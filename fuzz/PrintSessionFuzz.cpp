// The printer section of session files through the printer document's own
// reader, on the real engine, as a session load reads it: whatever the
// section's counts say, reading takes a bounded number of passes over the
// file (the lines taken are counted), every list and block holds what its
// count says, and what was read writes back and reads again to the same
// bytes (colourants' Lab to the hundredth their table keeps).

#include "core/DefaultProfileFiles.h"
#include "core/EngineClient.h"
#include "core/SessionFile.h"
#include "engine/CmsDefaultProfiles.h"
#include "engine/CmsInterfaces.h"
#include "fuzz/FuzzSupport.h"
#include "printer/model/PrintDocCore.h"
#include "printer/model/PrintDocHost.h"
#include "printer/model/PrintDocTypes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Searches a reader may make that miss or wrap, each a pass over the file:
// the section's fixed records and those of eight channels. Lists add none.
constexpr long kPassesAllowed = 200;

fs::path g_prefs;
fs::path g_pristine;

void CopyKeepingTime(const fs::path& from, const fs::path& to)
{
    std::error_code ec;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    fs::last_write_time(to, fs::last_write_time(from, ec), ec);
}

// A read of a multi-colour section builds the type's default profile into
// the preference folder, which the next document loads: each document
// starts from the folder as it was installed.
void RestorePreferenceFolder()
{
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(g_prefs, ec)) {
        const fs::path kept = g_pristine / e.path().filename();
        if (!fs::exists(kept))
            fs::remove(e.path(), ec);
        else if (fs::last_write_time(e.path(), ec) != fs::last_write_time(kept, ec) ||
                 fs::file_size(e.path(), ec) != fs::file_size(kept, ec))
            CopyKeepingTime(kept, e.path());
    }
    for (const auto& e : fs::directory_iterator(g_pristine, ec))
        if (!fs::exists(g_prefs / e.path().filename()))
            CopyKeepingTime(e.path(), g_prefs / e.path().filename());
}

// The owner a session load gives the document: the engine, the default
// profiles and a preference folder of this run, preferences in memory.
class CFuzzHost : public IPrintDocHost
{
public:
    HRESULT GetCmsInterface(ICmsProfileFile** out) override
    {
        *out = nullptr;
        if (!m_session) {
            CmsPtr<ICmsUnknown> cms;
            HRESULT hr = GetCmsObject(cms.Out());
            if (SUCCEEDED(hr))
                hr = CmsQueryRequired(cms.Get(), IID_ICmsProfileFile, m_session);
            if (FAILED(hr))
                return hr;
        }
        *out = m_session.Get();
        return S_OK;
    }
    bool IsEngineReset() const override { return false; }
    void ResetSubDocuments() override
    {
        if (doc)
            doc->ReleaseEngineObjects();
        m_session.Reset();
    }
    HRESULT GetCmsObject(ICmsUnknown** out) override
    {
        *out = nullptr;
        if (!m_cmm) {
            CmsPtr<ICmsObject> engine;
            HRESULT hr = CmsCreateRequired(CLSID_CmsObject, IID_ICmsObject, engine);
            if (SUCCEEDED(hr))
                hr = engine->CreateCmmInstance(1, "fuzz", 0, m_cmm.Out());
            if (FAILED(hr) || !m_cmm)
                return FAILED(hr) ? hr : E_FAIL;
        }
        *out = m_cmm.Get();
        (*out)->AddRef();
        return S_OK;
    }
    std::string GetPreferenceFolder() const override { return g_prefs.string() + "/"; }
    std::string GetDefaultProfile(std::uint32_t space) const override
    {
        auto it = defaults.find(space);
        return it == defaults.end() ? std::string() : it->second;
    }
    std::string GetDisplayProfile() const override { return {}; }
    int GetPrefInt(const std::string& key, int def) override
    {
        auto it = m_ints.find(key);
        return it == m_ints.end() ? def : it->second;
    }
    void WritePrefInt(const std::string& key, int value) override { m_ints[key] = value; }
    double GetPrefDouble(const std::string&, double def) override { return def; }
    void WritePrefDouble(const std::string&, double) override {}
    std::string LoadText(unsigned) const override { return {}; }

    CProofPrintDocCore* doc = nullptr;
    std::map<std::uint32_t, std::string> defaults;

private:
    CmsPtr<ICmsUnknown> m_cmm;
    CmsPtr<ICmsProfileFile> m_session;
    std::map<std::string, int> m_ints;
};

CFuzzHost& Host()
{
    static CFuzzHost host;
    return host;
}

class CCountingFile : public CSessionFile
{
public:
    BOOL ReadString(std::string& line) override
    {
        ++linesRead;
        return CSessionFile::ReadString(line);
    }
    long linesRead = 0;
};

std::string Slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What every list and block of the document promises its users.
void CheckBlocks(const CProofPrintDocCore& doc)
{
    int n = -1;
    ColorValue* list = nullptr;
    doc.GetLinearPatches(&n, nullptr, &list);
    if (n < 0 || n > kMaxDocPatches || (n > 0) != (list != nullptr))
        fuzz::Fail("a linearization list and its count disagree");
    doc.GetColorPatches(&n, nullptr, &list);
    if (n < 0 || n > kMaxDocPatches || (n > 0) != (list != nullptr))
        fuzz::Fail("a colour list and its count disagree");
    double* values = nullptr;
    doc.GetAcquiredLinearData(&n, &values);
    if (n < 0 || n > kMaxDocPatches || (n > 0) != (values != nullptr))
        fuzz::Fail("measured linearization values and their count disagree");
    doc.GetAcquiredColorData(&n, &values);
    if (n < 0 || n > kMaxDocPatches || (n > 0) != (values != nullptr))
        fuzz::Fail("measured colour values and their count disagree");
}

// Reads path as a session load does; the lines the reader took.
long ReadSection(CProofPrintDocCore& doc, const fs::path& path)
{
    CCountingFile f;
    if (!f.Open(path, CStdioFileEx::modeRead))
        fuzz::Fail("cannot open a file just written");
    if (f.FindTag("QuarelProofSessionV1.4")) {
        int wizard = 0, page = 0;
        f.ReadInt("CurrentWizard", wizard);
        f.ReadInt("CurrentWizardPage", page);
    }
    doc.LoadPreferences(false);
    doc.ReadPrintData(f);
    CheckBlocks(doc);
    return f.linesRead;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Byte for byte, but for the colourants' Lab: the document keeps a table
// loaded from the default profile when a session's values agree with it to
// the hundredth, as its colourant table compares them.
bool SameSection(const std::string& a, const std::string& b)
{
    const std::vector<std::string> x = Lines(a), y = Lines(b);
    if (x.size() != y.size())
        return false;
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (x[i] == y[i])
            continue;
        if (i == 0 || x[i - 1].rfind("CustomColor", 0) != 0 || x[i - 1] == "CustomColorCount\r")
            return false;
        int kx = 0, ky = 0;
        double vx[3], vy[3];
        if (std::sscanf(x[i].c_str(), " %d %lf %lf %lf", &kx, vx, vx + 1, vx + 2) != 4 ||
            std::sscanf(y[i].c_str(), " %d %lf %lf %lf", &ky, vy, vy + 1, vy + 2) != 4 || kx != ky)
            return false;
        for (int k = 0; k < 3; ++k)
            if (!(std::fabs(vx[k] - vy[k]) <= 0.0051))
                return false;
    }
    return true;
}

bool WriteSection(CProofPrintDocCore& doc, const fs::path& path)
{
    CSessionFile f;
    if (!f.Open(path, CStdioFileEx::modeCreate | CStdioFileEx::modeWrite))
        return false;
    const bool ok = f.WriteTag("QuarelProofPrintData") && doc.WritePrintData(f);
    return f.Close() && ok;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The engine keeps its settings and data under the XDG folders, and the
    // document writes default profiles to its preference folder: all of it
    // in this run's scratch folder.
    const fs::path& dir = fuzz::ScratchDir();
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    g_prefs = dir / "prefs";
    g_pristine = dir / "prefs-installed";
    fs::create_directories(g_prefs);
    fs::create_directories(g_pristine);
    std::string why;
    if (!InstallDefaultProfiles(g_pristine, &why)) {
        std::fprintf(stderr, "fuzz: cannot install the default profiles: %s\n", why.c_str());
        std::exit(2);
    }
    // Copies keep the installed files' times, so a rewrite shows.
    RestorePreferenceFolder();
    for (std::uint32_t space : {CmsSignature::RGB, CmsSignature::CMYK, CmsSignature::Lab}) {
        fs::path p;
        if (!cms::EnsureEngineProfile(space, &p, &why)) {
            std::fprintf(stderr, "fuzz: cannot make the engine's profiles: %s\n", why.c_str());
            std::exit(2);
        }
        Host().defaults[space] = p.string();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const fs::path input = fuzz::ScratchFile("print.psn", data, size);
    const long lines = 1 + static_cast<long>(std::count(data, data + size, '\n'));
    CFuzzHost& host = Host();

    std::string first;
    {
        CProofPrintDocCore doc(&host);
        host.doc = &doc;
        const long read = ReadSection(doc, input);
        if (read > kPassesAllowed * lines)
            fuzz::Fail("reading the section took more than a few passes over it");
        // What was read writes back; written again after reading it, the
        // same bytes.
        if (!WriteSection(doc, fuzz::ScratchDir() / "a.psn"))
            fuzz::Fail("a section that was read does not write");
        first = Slurp(fuzz::ScratchDir() / "a.psn");
        host.ResetSubDocuments();
        host.doc = nullptr;
    }
    // The second document finds the default profile the first one built,
    // so it builds none (a build is most of the time a multi-colour input
    // takes).
    {
        CProofPrintDocCore doc(&host);
        host.doc = &doc;
        ReadSection(doc, fuzz::ScratchDir() / "a.psn");
        if (!WriteSection(doc, fuzz::ScratchDir() / "b.psn"))
            fuzz::Fail("a section written by the document does not write again");
        if (!SameSection(first, Slurp(fuzz::ScratchDir() / "b.psn")))
            fuzz::Fail("a section written, read and written again changed");
        host.ResetSubDocuments();
        host.doc = nullptr;
    }
    RestorePreferenceFolder();
    return 0;
}
