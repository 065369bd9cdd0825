/*
 * Wraps the engine's interface calls in owning types so that a test can chain them: an instance
 * gives a loader, the loader opens a profile, and the profile gives its tags, texts or an editable
 * copy. Paths go in as UTF-16 and texts come back as UTF-8, with task memory freed once its
 * content has been copied. Some helpers record a test failure and still return their pointer,
 * while others return an empty value without a word, so a caller has to check what it gets before
 * using it. The sandbox changes environment variables of the whole process until it is destroyed.
 */
#pragma once
// Helpers shared by the engine tests: instances, opening files, task memory
// holders and a sandbox for the engine's XDG folders.

#include "engine/CmsInterfaces.h"
#include "engine/CmsText.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace enginetest {

namespace fs = std::filesystem;

struct TaskFree
{
    // Task memory has to go back through CmsTaskFree, so the default deleter of unique_ptr would
    // be wrong for it.
    void operator()(void* p) const { CmsTaskFree(p); }
};
template <class T>
using TaskPtr = std::unique_ptr<T, TaskFree>;

inline std::u16string U16(const fs::path& p) { return cms::Utf8ToUtf16(p.string()); }
// Null becomes an empty string, so a call that left its out pointer null can be passed straight
// in.
inline std::string U8(const char16_t* t) { return t ? cms::Utf16ToUtf8(t) : std::string(); }

inline fs::path IccDir() { return quarel::test::IccProfilesFreeDir(); }
inline fs::path ColordDir() { return quarel::test::ColordDir(); }

// Checks with EXPECT because ASSERT needs a function returning void. If the root object can't be
// made, the result is an empty pointer beside the recorded failure.
inline CmsPtr<ICmsUnknown> NewInstance(std::int32_t kind = 1)
{
    CmsPtr<ICmsObject> root;
    EXPECT_EQ(S_OK, CmsCreateRequired(CLSID_CmsObject, IID_ICmsObject, root));
    CmsPtr<ICmsUnknown> instance;
    if (root) {
        EXPECT_EQ(S_OK, root->CreateCmmInstance(kind, "test", 0, instance.Out()));
    }
    return instance;
}

// The result code is dropped and no test failure is recorded, so a missing interface shows only in
// the returned pointer.
template <class T>
CmsPtr<T> Query(ICmsUnknown* object, const IID& iid)
{
    CmsPtr<T> out;
    CmsQueryRequired(object, iid, out);
    return out;
}

inline CmsPtr<ICmsProfile> NewLoader(std::int32_t kind = 1)
{
    auto instance = NewInstance(kind);
    return Query<ICmsProfile>(instance.Get(), IID_ICmsProfile);
}

// Zero options go through OpenProfile and any other value through OpenProfileEx, so both entry
// points get used. A failure is recorded with the path, and the test carries on.
inline CmsPtr<ICmsProfileObject> Open(ICmsProfile* loader, const fs::path& path, std::uint32_t options = 0)
{
    CmsPtr<ICmsProfileObject> p;
    const std::u16string u = U16(path);
    const HRESULT hr = options ? loader->OpenProfileEx(u.c_str(), p.Out(), options)
                               : loader->OpenProfile(u.c_str(), p.Out());
    EXPECT_EQ(S_OK, hr) << path;
    return p;
}

inline std::vector<std::uint8_t> ReadBytes(const fs::path& p)
{
    // Read whole: a profile of megabytes byte by byte costs seconds under the sanitizers.
    std::ifstream in(p, std::ios::binary | std::ios::ate);
    if (!in)
        return {};
    // The stream was opened at its end, so tellg gives the file size; seekg then goes back to the
    // start for the read.
    std::vector<std::uint8_t> bytes(std::size_t(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    // Keeps only what was really read, should the read come up short.
    bytes.resize(std::size_t(in.gcount()));
    return bytes;
}

inline void WriteBytes(const fs::path& p, const std::vector<std::uint8_t>& b)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// An empty result stands for a failed read; a test that needs the error code has to call ReadTag
// itself.
inline std::vector<std::uint8_t> ReadTagBytes(ICmsProfileObject* p, std::uint32_t sig)
{
    std::uint32_t size = 0;
    std::uint8_t* data = nullptr;
    if (FAILED(p->ReadTag(sig, &size, &data)))
        return {};
    // Takes ownership before the vector allocates, so the buffer is freed even if that throws. The
    // returned vector is a copy and outlives it.
    TaskPtr<std::uint8_t> hold(data);
    return std::vector<std::uint8_t>(data, data + size);
}

inline std::string Description(ICmsProfileObject* p)
{
    char16_t* t = nullptr;
    EXPECT_EQ(S_OK, p->GetDescription(&t));
    TaskPtr<char16_t> hold(t);
    return U8(t);
}

// Returns an empty string both when the object has no ICmsPersistFile and when GetCurFile fails.
inline std::string CurFile(ICmsUnknown* object)
{
    auto file = Query<ICmsPersistFile>(object, IID_ICmsPersistFile);
    char16_t* t = nullptr;
    if (!file || FAILED(file->GetCurFile(&t)))
        return {};
    TaskPtr<char16_t> hold(t);
    return U8(t);
}

inline CmsPtr<ICmsEditableProfile> Copy(ICmsProfileObject* p)
{
    CmsPtr<ICmsEditableProfile> e;
    EXPECT_EQ(S_OK, p->GetEditableCopy(e.Out()));
    return e;
}

// Hands the result code back unchecked, so tests can expect a save to fail as well as to succeed.
inline HRESULT SaveAs(ICmsUnknown* object, const fs::path& path, BOOL remember = FALSE)
{
    auto file = Query<ICmsPersistFile>(object, IID_ICmsPersistFile);
    if (!file)
        return E_NOINTERFACE;
    const std::u16string u = U16(path);
    return file->Save(u.c_str(), remember);
}

// Real profiles of both versions the tests use.
inline std::vector<fs::path> RealProfiles()
{
    return {IccDir() / "sRGB.icc",          IccDir() / "compatibleWithAdobeRGB1998.icc",
            IccDir() / "Gray.icc",          IccDir() / "ITULab.icc",
            ColordDir() / "sRGB.icc",       ColordDir() / "Gamma5000K.icc",
            ColordDir() / "AdobeRGB1998.icc", ColordDir() / "ProPhotoRGB.icc",
            ColordDir() / "x11-colors.icc", ColordDir() / "Bluish.icc"};
}

// Points the engine's settings and data folders at fresh temporary folders
// for the lifetime of a test.
class XdgSandbox
{
public:
    // The root must exist before the two Save calls, which build their values from it. The config
    // and data folders are only named here, not created.
    explicit XdgSandbox(const std::string& tag)
    {
        m_root = quarel::test::MakeTempDir(tag);
        Save("XDG_CONFIG_HOME", m_root / "config");
        Save("XDG_DATA_HOME", m_root / "data");
    }
    ~XdgSandbox()
    {
        // A variable that was not set before is removed again, since an empty value is not the
        // same as an absent one.
        for (auto& [name, value, had] : m_saved) {
            if (had)
                setenv(name.c_str(), value.c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        // The overload with an error code reports failure without throwing, which matters in a
        // destructor.
        std::error_code ec;
        fs::remove_all(m_root, ec);
    }
    const fs::path& Root() const { return m_root; }

private:
    void Save(const char* name, const fs::path& value)
    {
        // The old value is copied into m_saved before setenv runs, because setenv may invalidate
        // the pointer from getenv.
        const char* old = std::getenv(name);
        m_saved.push_back({name, old ? old : "", old != nullptr});
        setenv(name, value.c_str(), 1);
    }
    struct Saved
    {
        std::string name, value;
        bool had;
    };
    fs::path m_root;
    std::vector<Saved> m_saved;
};

} // namespace enginetest
