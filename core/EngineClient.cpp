/*
 * Wraps the colour engine's interfaces in plain functions that take UTF-8 text and leave a reason
 * behind when they fail. The chain runs from engine object to CMM instance to profile loader to
 * opened profile. Helpers that read or change a profile file go through OpenEngineProfile, which
 * builds that chain itself unless it is given a loader. Descriptions and file names allocated by
 * the engine are converted to std::string and then freed here. The message hook is the only state
 * this code keeps between calls.
 */
#include "core/EngineClient.h"

#include "engine/CmsError.h"
#include "engine/CmsText.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

void DefaultCmmMessage(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }
// Set by the UI once, read from any thread that makes instances.
std::atomic<CmmMessageHook> g_cmmMessageHook{&DefaultCmmMessage};

} // namespace

std::u16string AnsiToWide(const std::string& text)
{
    return cms::Utf8ToUtf16(text);
}

// At most bufferSize - 1 UTF-16 units are copied: with bufferSize 4, "Hello" becomes "Hel" and a
// terminator. A null text gives an empty string, and a buffer without room for a terminator is not
// touched.
char16_t* AnsiToWide(char16_t* buffer, const char* text, int bufferSize, unsigned)
{
    if (!buffer || bufferSize <= 0)
        return buffer;
    buffer[0] = 0;
    if (!text)
        return buffer;
    std::u16string w = AnsiToWide(std::string(text));
    std::size_t n = w.size() < std::size_t(bufferSize - 1) ? w.size() : std::size_t(bufferSize - 1);
    std::memcpy(buffer, w.data(), n * sizeof(char16_t));
    buffer[n] = 0;
    return buffer;
}

std::string WideToAnsi(const char16_t* text)
{
    return cms::Utf16ToUtf8(cms::ToU16(text));
}

// Clearing the holder makes a second call on it do nothing instead of freeing the block twice.
void FreeCoTaskMemPtr(void** holder)
{
    if (holder && *holder) {
        CmsTaskFree(*holder);
        *holder = nullptr;
    }
}

// The folder is cut first so that a dot in its name is not taken for the start of the extension.
// Only the last extension goes: "/a.b/c.tar.gz" gives "c.tar", and ".icm" stays whole because its
// dot is the first character.
std::string FileTitleOf(const std::string& path)
{
    std::size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0)
        name.erase(dot);
    return name;
}

std::string GetLastEngineError() { return CmsLastError(); }

// Null brings back the default, so CreateCmmInstance can call the stored hook without testing it.
void SetCmmMessageHook(CmmMessageHook hook) { g_cmmMessageHook = hook ? hook : &DefaultCmmMessage; }

// *instance is written only on success, so the caller should start with a null pointer. On success
// the caller owns the one reference.
HRESULT CreateCmmInstance(ICmsObject* engine, ICmsUnknown** instance, BOOL wantVersion4)
{
    CmsClearLastError();
    if (!engine || !instance)
        return CmsFail(E_FAIL, "no colour engine to make a CMM instance with");
    char text[32] = {};
    char* identity = nullptr;
    std::uint32_t value = 0;
    // The identity is passed on when the instance is made and is also the text shown if that
    // fails. Anything beyond 31 characters is cut, and it stays empty when the engine gives none.
    if (SUCCEEDED(engine->GetIdentity(&identity, &value)) && identity)
        std::snprintf(text, sizeof text, "%s", identity);
    CmsTaskFree(identity);

    ICmsUnknown* created = nullptr;
    // The flag is turned round here: wantVersion4 sends 0, its absence sends 1.
    HRESULT hr = engine->CreateCmmInstance(wantVersion4 ? 0 : 1, text, 0, &created);
    if (FAILED(hr)) {
        // An object that comes with a failure code is released here, because the caller never
        // receives it on this path.
        if (created)
            created->Release();
        g_cmmMessageHook.load()(text);
        return hr;
    }
    if (!created)
        return CmsFail(E_FAIL, "the colour engine made no CMM instance");
    CmsPtr<ICmsCmmInstance> init;
    // Initialisation is optional: an instance without this interface is still handed out. init
    // drops only its own reference on return.
    if (SUCCEEDED(CmsQueryRequired(created, IID_ICmsCmmInstance, init)))
        init->Initialize(0);
    *instance = created;
    return hr;
}

HRESULT CreateProfileLoader(ICmsProfile** loader, BOOL wantVersion4)
{
    CmsClearLastError();
    if (!loader)
        return CmsFail(E_FAIL, "nowhere to put the profile loader");
    *loader = nullptr;
    CmsPtr<ICmsObject> engine;
    HRESULT hr = CmsCreateRequired(CLSID_CmsObject, IID_ICmsObject, engine);
    if (FAILED(hr))
        return hr;
    CmsPtr<ICmsUnknown> instance;
    hr = CreateCmmInstance(engine.Get(), instance.Out(), wantVersion4);
    if (FAILED(hr))
        return hr;
    CmsPtr<ICmsProfile> held;
    // held takes its own reference, so the loader outlives the local engine and instance pointers,
    // which are released on return.
    hr = CmsQueryRequired(instance.Get(), IID_ICmsProfile, held);
    if (SUCCEEDED(hr))
        *loader = held.Detach();
    return hr;
}

HRESULT OpenEngineProfile(const char* path, ICmsProfileObject** profile, ICmsProfile* loader)
{
    CmsClearLastError();
    if (!profile)
        return CmsFail(E_FAIL, "nowhere to put the opened profile");
    *profile = nullptr;
    if (!path)
        return CmsFail(E_FAIL, "no profile file name given");
    const std::u16string wide = AnsiToWide(std::string(path));
    HRESULT hr;
    if (loader) {
        hr = loader->OpenProfile(wide.c_str(), profile);
    } else {
        // Without a loader each call makes a new engine object and CMM instance, with the version
        // 4 flag off. A caller that opens many profiles can pass one loader to spare that.
        CmsPtr<ICmsProfile> own;
        hr = CreateProfileLoader(own.Out(), 0);
        if (FAILED(hr))
            return hr;
        hr = own->OpenProfile(wide.c_str(), profile);
    }
    // Success without an object becomes E_FAIL, so callers can use the profile after testing only
    // the result.
    if (SUCCEEDED(hr) && !*profile)
        hr = CmsFail(E_FAIL, std::string("the colour engine gave no profile for ") + path);
    return hr;
}

HRESULT ReadProfileHeader(const char* path, IccProfileHeader* header)
{
    CmsClearLastError();
    if (!path || !header)
        return CmsFail(E_FAIL, path ? "nowhere to put the profile header" : "no profile file name given");
    CmsPtr<ICmsProfileObject> profile;
    HRESULT hr = OpenEngineProfile(path, profile.Out());
    if (FAILED(hr))
        return hr;
    return profile->GetProfileHeader(header);
}

HRESULT GetProfileFilePath(std::string& path, ICmsUnknown* object)
{
    CmsClearLastError();
    path.clear();
    if (!object)
        return CmsFail(E_FAIL, "no profile to ask for its file");
    CmsPtr<ICmsPersistFile> file;
    HRESULT hr = CmsQueryRequired(object, IID_ICmsPersistFile, file);
    if (FAILED(hr))
        return hr;
    char16_t* name = nullptr;
    hr = file->GetCurFile(&name);
    if (SUCCEEDED(hr))
        path = WideToAnsi(name);
    // Freed whatever the result was, so a block returned along with a failure is not lost.
    CmsTaskFree(name);
    return hr;
}

HRESULT GetProfileFileDescription(const char* path, std::string& description)
{
    CmsClearLastError();
    // The file title is stored first as a fallback, so description has something to show even when
    // the call fails: "/p/Photo.icm" gives "Photo".
    description = FileTitleOf(path ? path : "");
    CmsPtr<ICmsProfileObject> profile;
    HRESULT hr = OpenEngineProfile(path, profile.Out());
    if (FAILED(hr))
        return hr;
    char16_t* text = nullptr;
    hr = profile->GetDescription(&text);
    std::string desc = SUCCEEDED(hr) ? WideToAnsi(text) : std::string();
    CmsTaskFree(text);
    if (FAILED(hr))
        return hr;
    if (desc.empty())
        return CmsFail(E_FAIL, std::string(path) + " has no description");
    description = desc;
    return S_OK;
}

BOOL SetProfileShortName(ICmsEditableProfile* profile, const char* text)
{
    if (!profile) {
        CmsSetLastError("no profile to name");
        return 0;
    }
    const std::u16string wide = AnsiToWide(std::string(text ? text : ""));
    // The tag size is in bytes and covers the terminator: "abc" is 3 units, so 2 * 3 + 2 = 8. Null
    // or empty text writes the 2 bytes of the terminator.
    const std::uint32_t bytes = std::uint32_t(2 * wide.size() + 2);
    return SUCCEEDED(profile->WriteTag(CmsSignature::ShortNameTag, bytes, wide.c_str())) ? 1 : 0;
}

// The edits go to an editable copy and this function asks for the file to be written only at the
// final Save, so an earlier failure returns without saving. A null shortName leaves that tag
// alone; a null description reaches the engine as null, not as empty text.
HRESULT WriteProfileDescription(const char* path, const char* description, const char* shortName)
{
    CmsClearLastError();
    if (!path)
        return CmsFail(E_FAIL, "no profile file name given");
    CmsPtr<ICmsProfileObject> profile;
    HRESULT hr = OpenEngineProfile(path, profile.Out());
    if (FAILED(hr))
        return hr;
    CmsPtr<ICmsEditableProfile> editable;
    hr = profile->GetEditableCopy(editable.Out());
    if (FAILED(hr))
        return hr;
    if (!editable)
        return CmsFail(E_FAIL, std::string("the colour engine gave no editable copy of ") + path);
    if (description) {
        const std::u16string wide = AnsiToWide(std::string(description));
        hr = editable->SetProfileDescription(wide.c_str());
    } else {
        hr = editable->SetProfileDescription(nullptr);
    }
    if (FAILED(hr))
        return hr;
    if (shortName && !SetProfileShortName(editable.Get(), shortName))
        return CmsFail(E_FAIL, "cannot write the short name: " + CmsLastError());
    CmsPtr<ICmsPersistFile> file;
    hr = CmsQueryRequired(editable.Get(), IID_ICmsPersistFile, file);
    if (FAILED(hr))
        return hr;
    // The source object may still map the file; drop it before saving over it.
    profile.Reset();
    const std::u16string widePath = AnsiToWide(std::string(path));
    return file->Save(widePath.c_str(), 0);
}

// A result of 0 can also mean that there was no profile or that its tag table could not be read.
BOOL ProfileHasTag(ICmsProfileObject* profile, std::uint32_t signature)
{
    if (!profile)
        return 0;
    std::int32_t count = 0;
    CmsTagEntry* entries = nullptr;
    BOOL found = 0;
    if (SUCCEEDED(profile->GetTagTable(&count, &entries)) && entries) {
        for (std::int32_t i = 0; i < count; ++i)
            if (entries[i].signature == signature) {
                found = 1;
                break;
            }
    }
    CmsTaskFree(entries);
    return found;
}

BOOL ProfileFileHasTag(const char* path, std::uint32_t signature)
{
    CmsPtr<ICmsProfileObject> profile;
    if (FAILED(OpenEngineProfile(path, profile.Out())))
        return 0;
    return ProfileHasTag(profile.Get(), signature);
}

BOOL IsV4Profile(ICmsProfileObject* profile)
{
    IccProfileHeader header{};
    if (!profile || FAILED(profile->GetProfileHeader(&header)))
        return 0;
    // The header keeps the major version in the top byte and the minor one in the next four bits,
    // so 0x04100000 is 4.1 and 0x02400000 is 2.4.
    return header.version == 0x04000000u || header.version == 0x04100000u;
}

BOOL IsV4ProfileFile(const char* path)
{
    IccProfileHeader header{};
    if (FAILED(ReadProfileHeader(path, &header)))
        return 0;
    return header.version == 0x04000000u || header.version == 0x04100000u;
}

// A file whose header cannot be read also gives 0, so 0 alone does not prove an ordinary profile.
BOOL IsDeviceLinkProfileFile(const char* path)
{
    IccProfileHeader header{};
    if (FAILED(ReadProfileHeader(path, &header)))
        return 0;
    return header.deviceClass == CmsSignature::Link;
}

// The bits stay in the caller's buffers, and descriptions, byte counts and flag go to the
// translator as given; a missing translator is the one case answered here.
HRESULT TranslateBitmap(ICmsTranslator* translator, EngineBitmapDesc source, std::uint32_t sourceBytes,
                        const void* sourceBits, EngineBitmapDesc target, std::uint32_t targetBytes, void* targetBits,
                        std::int32_t flag)
{
    CmsClearLastError();
    if (!translator)
        return CmsFail(E_FAIL, "no transform to translate the bitmap with");
    return translator->TranslateBitmap(source, sourceBytes, sourceBits, target, targetBytes, targetBits, flag);
}
