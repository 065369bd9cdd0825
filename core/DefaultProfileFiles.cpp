/*
 * Builds ICC profile files through the colour engine and installs a fixed set of them in a
 * preference folder. One path makes a profile from colourant names and Lab colours, the other
 * copies an engine-made generic profile under a new description; both end in SaveProfile.
 * InstallDefaultProfiles runs one job per file, side by side, and each job writes a temporary file
 * that is moved into place only when complete. Files already present are kept. Failure reasons
 * travel upwards as text beside the result code.
 */
#include "core/DefaultProfileFiles.h"

#include "core/DefaultColorants.h"
#include "core/EngineClient.h"
#include "engine/CmsDefaultProfiles.h"
#include "engine/CmsInterfaces.h"
#include "engine/CmsError.h"
#include "platform/AtomicFile.h"

#include <cerrno>
#include <future>
#include <vector>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string HexCode(HRESULT hr)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

// what, the result code and the engine's reason of the call that just failed.
std::string Reason(const std::string& what, HRESULT hr)
{
    // The engine's text belongs to its latest failure, so this has to run before another engine
    // call is made.
    std::string text = what + " (" + HexCode(hr) + ")";
    const std::string detail = CmsLastError();
    if (!detail.empty())
        text += ": " + detail;
    return text;
}

template <class T>
CmsPtr<T> QueryOf(ICmsUnknown* object, const IID& iid, HRESULT* hr)
{
    CmsPtr<T> out;
    *hr = CmsQueryRequired(object, iid, out);
    return out;
}

HRESULT SaveProfile(ICmsUnknown* profile, const fs::path& path, std::string* why)
{
    HRESULT hr;
    auto file = QueryOf<ICmsPersistFile>(profile, IID_ICmsPersistFile, &hr);
    if (FAILED(hr)) {
        *why = Reason("the profile cannot be saved", hr);
        return hr;
    }
    const std::u16string u = AnsiToWide(path.string());
    hr = file->Save(u.c_str(), 1);
    if (FAILED(hr))
        *why = Reason("cannot write " + path.string(), hr);
    return hr;
}

HRESULT BuildColorants(std::uint32_t space, const std::vector<ColorantEntry>& colorants, const fs::path& path,
                       std::string* why)
{
    // Clearing first keeps the text of an earlier failure out of the messages that Reason makes
    // below.
    CmsClearLastError();
    const int n = static_cast<int>(colorants.size());
    if (n < 1 || n > 15) {
        *why = "a profile of " + std::to_string(n) + " colourants cannot be made";
        return E_INVALIDARG;
    }
    // A separate engine instance, as the printer workflow's worker uses.
    CmsPtr<ICmsObject> engine;
    HRESULT hr = CmsCreateRequired(CLSID_CmsObject, IID_ICmsObject, engine);
    if (FAILED(hr)) {
        *why = Reason("the colour engine cannot be started", FAILED(hr) ? hr : E_FAIL);
        return FAILED(hr) ? hr : E_FAIL;
    }
    CmsPtr<ICmsUnknown> cmm;
    hr = engine->CreateCmmInstance(0, "", 0, cmm.Out());
    // A call that succeeds without giving an object is turned into E_FAIL, because the next steps
    // use the pointer.
    if (FAILED(hr) || !cmm) {
        *why = Reason("the colour engine cannot be started", FAILED(hr) ? hr : E_FAIL);
        return FAILED(hr) ? hr : E_FAIL;
    }
    auto session = QueryOf<ICmsProfileFile>(cmm.Get(), IID_ICmsProfileFile, &hr);
    if (FAILED(hr)) {
        *why = Reason("the colour engine has no profile service", hr);
        return hr;
    }
    const std::int32_t params[2] = {8, static_cast<std::int32_t>(space)};
    CmsPtr<ICmsUnknown> data;
    hr = session->CreateProfileData(params, data.Out());
    if (SUCCEEDED(hr) && !data)
        hr = E_FAIL;
    if (FAILED(hr)) {
        *why = Reason("cannot make profile data", hr);
        return hr;
    }
    // names and colors are two interfaces of the same data object, so what is set through them
    // reaches BuildInverseProfile through data.
    auto names = QueryOf<ICmsColorantNames>(data.Get(), IID_ICmsColorantNames, &hr);
    if (FAILED(hr)) {
        *why = Reason("profile data without colourant names", hr);
        return hr;
    }
    auto colors = QueryOf<ICmsProfileData>(data.Get(), IID_ICmsProfileData, &hr);
    if (FAILED(hr)) {
        *why = Reason("profile data without colourant colours", hr);
        return hr;
    }
    for (int i = 0; i < n; ++i) {
        const std::u16string u = AnsiToWide(colorants[i].name);
        hr = names->SetColorantName(i, u.c_str());
        if (SUCCEEDED(hr)) {
            // v is zeroed first so that whatever the Lab copy does not cover is 0. A colour is set
            // only after its name was accepted.
            ColorValue v{};
            std::memcpy(v.channels, colorants[i].lab, sizeof colorants[i].lab);
            v.kind = 7;
            hr = colors->SetColorantColor(i, &v);
        }
        if (FAILED(hr)) {
            *why = Reason("colourant " + std::to_string(i) + " refused", hr);
            return hr;
        }
    }
    CmsPtr<ICmsEditableProfile> profile;
    hr = session->BuildInverseProfile(data.Get(), 0, profile.Out());
    if (SUCCEEDED(hr) && !profile)
        hr = E_FAIL;
    if (FAILED(hr)) {
        *why = Reason("cannot build the inverse profile", hr);
        return hr;
    }
    const std::u16string desc = AnsiToWide(kTemporaryInverseProfileText);
    hr = profile->SetProfileDescription(desc.c_str());
    if (FAILED(hr)) {
        *why = Reason("cannot set the description", hr);
        return hr;
    }
    return SaveProfile(profile.Get(), path, why);
}

HRESULT BuildDefault(int type, const fs::path& path, std::string* why)
{
    const int n = GetDefaultColorantCount(type);
    // The file name is the stricter test: RGB and CMYK have 3 and 4 colourants but no file name,
    // so type 101 is refused here.
    if (!DefaultProfileFileName(type) || n == 0) {
        *why = "printer type " + std::to_string(type) + " has no default N-colour profile";
        return E_INVALIDARG;
    }
    std::vector<ColorantEntry> colorants(static_cast<size_t>(n));
    // The result can be ignored because i stays below the count of a type that was just checked.
    for (int i = 0; i < n; ++i)
        GetDefaultColorantEntry(type, i, &colorants[i].name, colorants[i].lab);
    return BuildColorants(GetDefaultColorantSpace(type), colorants, path, why);
}

// The engine's own generic profile of a colour space, renamed by its
// description. Taken from the engine-made profile, not the user's current
// default of that space, so the file is the same on every machine.
HRESULT BuildGeneric(std::uint32_t space, const char* description, const fs::path& path, std::string* why)
{
    CmsClearLastError();
    fs::path source;
    std::string engineWhy;
    if (!cms::EnsureEngineProfile(space, &source, &engineWhy)) {
        *why = "the colour engine cannot make its generic profile: " + engineWhy;
        return E_FAIL;
    }
    CmsPtr<ICmsProfile> loader;
    HRESULT hr = CreateProfileLoader(loader.Out(), 0);
    if (FAILED(hr) || !loader) {
        *why = Reason("the colour engine cannot be started", FAILED(hr) ? hr : E_FAIL);
        return FAILED(hr) ? hr : E_FAIL;
    }
    CmsPtr<ICmsProfileObject> opened;
    const std::u16string u = AnsiToWide(source.string());
    hr = loader->OpenProfileEx(u.c_str(), opened.Out(), kCmsOpenReadOnly);
    if (FAILED(hr)) {
        *why = Reason("cannot open " + source.string(), hr);
        return hr;
    }
    // The source is opened read-only and the new description goes into an editable copy, which is
    // then saved under path.
    CmsPtr<ICmsEditableProfile> copy;
    hr = opened->GetEditableCopy(copy.Out());
    if (FAILED(hr)) {
        *why = Reason("cannot copy " + source.string(), hr);
        return hr;
    }
    const std::u16string desc = AnsiToWide(description);
    hr = copy->SetProfileDescription(desc.c_str());
    if (FAILED(hr)) {
        *why = Reason("cannot set the description", hr);
        return hr;
    }
    return SaveProfile(copy.Get(), path, why);
}

bool Exists(const fs::path& p)
{
    // symlink_status does not follow links, so a dangling link counts as present and is left
    // alone. A lookup error counts as absent; the later move still does not replace a file.
    std::error_code ec;
    const auto st = fs::symlink_status(p, ec);
    return !ec && st.type() != fs::file_type::not_found;
}

// Moves a finished temporary file to its name unless something appeared
// there meanwhile; then the temporary file goes and the other file stays.
bool PublishDefault(const fs::path& temp, const fs::path& target, std::string* why)
{
    // The error arrives as a value, so the unlink below cannot disturb it. EEXIST is a success,
    // since a file under that name is what the caller wants.
    const int err = PublishNoReplace(temp, target);
    if (err == 0)
        return true;
    ::unlink(temp.c_str());
    if (err == EEXIST)
        return true;
    *why = "cannot write " + target.string() + ": " + std::strerror(err);
    return false;
}

} // namespace

const char* DefaultProfileFileName(int type)
{
    // The job table in InstallDefaultProfiles repeats these names, so a change has to be made in
    // both places.
    switch (type) {
    case kPrinterTypeHexachrome:
        return "DefHexColor.icm";
    case 103:
        return "Def5Color.icm";
    case 104:
        return "Def6Color.icm";
    case 105:
        return "Def7Color.icm";
    case 106:
        return "Def8Color.icm";
    default:
        return nullptr;
    }
}

HRESULT BuildColorantProfileFile(std::uint32_t space, const std::vector<ColorantEntry>& colorants,
                                 const fs::path& path, std::string* error)
{
    // The builders write their reason without a null test, so they get a local string; the
    // caller's string is touched only on failure.
    std::string why;
    const HRESULT hr = BuildColorants(space, colorants, path, &why);
    if (FAILED(hr) && error)
        *error = why;
    return hr;
}

HRESULT BuildDefaultProfileFile(int type, const fs::path& path, std::string* error)
{
    std::string why;
    const HRESULT hr = BuildDefault(type, path, &why);
    if (FAILED(hr) && error)
        *error = why;
    return hr;
}

bool InstallDefaultProfiles(const fs::path& preferenceDir, std::string* error)
{
    std::string errors;
    auto note = [&](const std::string& text) { errors += (errors.empty() ? "" : "; ") + text; };
    std::error_code ec;
    if (preferenceDir.empty()) {
        if (error)
            *error = "no preference folder";
        return false;
    }
    // An existing folder is no error for create_directories; is_directory then rules out a path
    // that is something else.
    fs::create_directories(preferenceDir, ec);
    if (ec || !fs::is_directory(preferenceDir, ec)) {
        if (error)
            *error = "cannot create the preference folder " + preferenceDir.string() + ": " +
                     (ec ? ec.message() : std::string("not a folder"));
        return false;
    }

    // type 0 selects BuildGeneric, which uses space and description. For other types those stay
    // empty and BuildDefault looks everything up by type.
    struct Job
    {
        const char* file;
        int type;               // N-colour printer type, or 0 for a generic profile
        std::uint32_t space;    // generic profiles
        const char* description;
    };
    const Job jobs[] = {
        {kGenericRgbProfileFile, 0, CmsSignature::RGB, kGenericRgbDescription},
        {kGenericCmykProfileFile, 0, CmsSignature::CMYK, kGenericCmykDescription},
        {"DefHexColor.icm", kPrinterTypeHexachrome, 0, nullptr},
        {"Def5Color.icm", 103, 0, nullptr},
        {"Def6Color.icm", 104, 0, nullptr},
        {"Def7Color.icm", 105, 0, nullptr},
        {"Def8Color.icm", 106, 0, nullptr},
    };
    // Each file is made by its own engine instance; the N-colour builds are
    // the slow part of a first start, so they run side by side.
    auto make = [&preferenceDir](const Job& job) -> std::string {
        // An empty string means success, which includes a file that is already there; other text
        // is the failure message.
        const fs::path target = preferenceDir / job.file;
        if (Exists(target))
            return {};
        // The temporary file sits in the target folder so that the move stays within one folder.
        // The process id keeps two running programs apart and the file name keeps the jobs apart,
        // as in .Def5Color.icm.new-4242.
        std::string tempName = ".";
        tempName += job.file;
        tempName += ".new-";
        tempName += std::to_string(::getpid());
        const fs::path temp = preferenceDir / tempName;
        std::string why;
        const HRESULT hr = job.type ? BuildDefault(job.type, temp, &why)
                                    : BuildGeneric(job.space, job.description, temp, &why);
        if (FAILED(hr)) {
            // The removal has its own error code, which is ignored, so a failed clean-up does not
            // hide the reason of the build.
            std::error_code removeError;
            fs::remove(temp, removeError);
            return std::string(job.file) + ": " + why;
        }
        if (!PublishDefault(temp, target, &why))
            return std::string(job.file) + ": " + why;
        return {};
    };
    // The threads use jobs and preferenceDir by reference, so both must outlive them. They do: a
    // future from std::async waits for its thread in get() or when running is destroyed, which
    // happens before jobs goes.
    std::vector<std::future<std::string>> running;
    for (const Job& job : jobs) {
        try {
            running.push_back(std::async(std::launch::async, make, std::cref(job)));
        } catch (const std::exception&) {
            // No thread to spare: make it here.
            std::promise<std::string> done;
            // A ready future lets the loop below treat this result like the threaded ones.
            done.set_value(make(job));
            running.push_back(done.get_future());
        }
    }
    // Waiting in table order keeps the messages in a fixed order whichever job ends first.
    for (auto& r : running) {
        const std::string why = r.get();
        if (!why.empty())
            note(why);
    }
    // One failure does not undo the others: files already published stay, and a later call builds
    // only those still absent.
    if (!errors.empty()) {
        if (error)
            *error = errors;
        return false;
    }
    return true;
}
