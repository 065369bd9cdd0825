/*
 * Starts a gamut window and keeps the computed gamut block allocated for as long as the window
 * uses it. Launch creates a controller whose InitInstance asks for a file, makes an engine
 * instance for it, takes the printer or link model by device class and starts the computation. The
 * result comes back through OnComputed, which either ends the controller or opens a viewer on the
 * block. Once started, the controller deletes itself, so no caller gets a pointer to it.
 */
#include "app/gamut/GamutThread.h"

#include "app/gamut/GamutProgress.h"
#include "app/gamut/GamutViewer.h"

#include "controls/choosers/FilterProfileDlg.h"
#include "core/EngineClient.h"
#include "core/wx/ColorDirectory.h"
#include "core/wx/Messages.h"
#include "core/wx/Paths.h"

#include <atomic>

namespace {

constexpr unsigned IDS_NOT_LINK_OR_OUTPUT = 2380;
constexpr std::uint32_t kEvaluationOption = 4096;
constexpr std::uint32_t kOpenReadOnly = 32;

// Counts controllers rather than frames: Launch adds one before InitInstance runs and the
// destructor takes it off, so the file choice and the computation are covered too.
std::atomic<int> g_liveWindows{0};

// Leaves deviceClass untouched when the file cannot be opened or its header cannot be read, so
// test the result first.
bool ReadClass(ICmsProfile* loader, const std::u16string& path, std::uint32_t* deviceClass)
{
    CmsPtr<ICmsProfileObject> profile;
    IccProfileHeader header{};
    if (FAILED(loader->OpenProfileEx(path.c_str(), profile.Out(), kOpenReadOnly)) ||
        FAILED(profile->GetProfileHeader(&header)))
        return false;
    *deviceClass = header.deviceClass;
    return true;
}

} // namespace

int GamutProfileFilter(const char*, ICmsProfileObject* profile, const IccProfileHeader* header, int)
{
    if (!profile || !header)
        return FALSE;
    if (header->deviceClass == CmsSignature::Link)
        return ProfileHasTag(profile, CmsSignature::SrcsTag);
    if (header->deviceClass == CmsSignature::Printer)
        return ProfileHasTag(profile, CmsSignature::DevsTag);
    return FALSE;
}

int CGamutThread::LiveWindows() { return g_liveWindows.load(); }

bool CGamutThread::Launch(wxWindow*)
{
    auto* thread = new CGamutThread();
    ++g_liveWindows;
    if (!thread->InitInstance()) {
        delete thread;
        return false;
    }
    return true;
}

CGamutThread::~CGamutThread()
{
    CmsTaskFree(m_data);
    --g_liveWindows;
}

std::string CGamutThread::ChooseProfile()
{
    wxString folder;
    GetIcmDirectory(folder);
    const wxString filter = IcmAndAllFilesFilter();
    CFilterProfileDlg dlg(1, "icm", nullptr, OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST,
                          filter.utf8_str(), nullptr);
    dlg.m_ofn.initialDir = std::string(folder.utf8_str());
    dlg.SetProfileCallback(GamutProfileFilter, 0);
    if (dlg.DoModal() != IDOK)
        return {};
    const std::string path = dlg.GetPathName();

    CmsPtr<ICmsProfile> loader;
    std::uint32_t cls = 0;
    const bool ok = SUCCEEDED(CreateProfileLoader(loader.Out(), FALSE)) && ReadClass(loader.Get(), AnsiToWide(path), &cls);
    // An unreadable file gets the same message as one of the wrong class, since ok is then false.
    if (ok && (cls == CmsSignature::Link || cls == CmsSignature::Printer))
        return path;
    ShowMessageId(IDS_NOT_LINK_OR_OUTPUT, GetFileNamePart(wxString::FromUTF8(path)).utf8_str().data());
    return {};
}

bool CGamutThread::InitInstance()
{
    m_path = ChooseProfile();
    if (m_path.empty())
        return false;

    CmsPtr<ICmsObject> engine;
    if (FAILED(CmsCreateRequired(CLSID_CmsObject, IID_ICmsObject, engine)))
        return false;
    CmsPtr<ICmsUnknown> instance;
    // The instance depends on whether the chosen file is v4, so the choice has to come first.
    if (FAILED(CreateCmmInstance(engine.Get(), instance.Out(), IsV4ProfileFile(m_path.c_str()))))
        return false;
    CmsPtr<ICmsProfileFile> service;
    CmsPtr<ICmsProfile> loader;
    if (FAILED(CmsQueryRequired(instance.Get(), IID_ICmsProfileFile, service)) ||
        FAILED(CmsQueryRequired(instance.Get(), IID_ICmsProfile, loader)))
        return false;
    const std::u16string path = AnsiToWide(m_path);
    CmsPtr<ICmsProfileObject> profileA;
    std::uint32_t cls = 0;
    if (FAILED(loader->OpenProfile(path.c_str(), profileA.Out())) || !ReadClass(loader.Get(), path, &cls))
        return false;
    CmsPtr<ICmsUnknown> object;
    // Starts as a failure so that a class other than the two below stops here.
    HRESULT hr = E_FAIL;
    if (cls == CmsSignature::Printer)
        hr = service->GetProfileModel(profileA.Get(), kEvaluationOption, object.Out());
    else if (cls == CmsSignature::Link)
        hr = service->GetLinkModel(profileA.Get(), kEvaluationOption, object.Out());
    CmsPtr<ICmsProfileModel> source;
    if (FAILED(hr) || FAILED(CmsQueryRequired(object.Get(), IID_ICmsProfileModel, source)))
        return false;

    auto* progress = new CGamutProgressIndicator(source.Get(), nullptr);
    // The callback holds a bare this, so the controller must still exist when it fires; returning
    // true keeps Launch from deleting it.
    progress->Start([this](int result, float* data, std::int32_t count) { OnComputed(result, data, count); });
    return true;
}

void CGamutThread::OnComputed(int result, float* data, std::int32_t count)
{
    // Stored before the result is tested, so that the destructor frees a block that came with a
    // failed or cancelled run.
    m_data = data;
    if (result != IDOK || !m_data) {
        delete this;
        return;
    }
    auto* viewer = new CViewGamut(count, m_data, nullptr);
    wxString name, ext;
    SplitPath(wxString::FromUTF8(m_path), nullptr, nullptr, &name, &ext);
    viewer->m_strTitle = name + ext;
    // The block is freed when the viewer has gone.
    viewer->m_onClosed = [this] { delete this; };
    viewer->Open();
}
