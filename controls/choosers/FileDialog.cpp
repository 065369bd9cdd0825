#include "controls/choosers/FileDialog.h"

#include "controls/choosers/ChooserRules.h"

#include "core/wx/Messages.h"
#include "core/wx/Utf8.h"

#include <wx/app.h>
#include <wx/filedlg.h>
#include <wx/filedlgcustomize.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace {

CFileDialog::RunHook& RunHookSlot()
{
    static CFileDialog::RunHook hook;
    return hook;
}

// The native chooser matches patterns with case; ours ignore it, as the
// file systems these files come from do. A save dialog's types keep their
// plain first pattern in front: wx copies it into the typed name as the
// extension.
wxString NativeWildcard(const std::string& filter, bool open)
{
    wxString out;
    for (const FileFilterPair& pair : ParseFilterPairs(filter)) {
        if (!out.empty())
            out += '|';
        const std::string patterns = open ? CaseInsensitivePatterns(pair.pattern) : SaveDialogPatterns(pair.pattern);
        out += Utf8ToWx(pair.description) + '|' + Utf8ToWx(patterns);
    }
    return ToWxWildcard(out);
}

// GTK's chooser re-reads its typed name on a timer 200 ms after every change
// to it (wx sets the name when the dialog is made and again when the type
// changes) and stops that timer only when the widget is finally freed. A
// chooser destroyed sooner, while one of its own folder queries still holds
// it, gets the timer on its destroyed file list. So a chooser that is done
// stays, hidden and taking no input, until that timer has run.
class ChooserTimerWait
{
public:
    ~ChooserTimerWait()
    {
        wxWindowDisabler noInput;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        while (std::chrono::steady_clock::now() < end) {
            // Only if no yield runs already (a nested one is refused).
            if (wxTheApp)
                wxTheApp->Yield(true);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
};

} // namespace

// The native dialog tells nobody when its file type changes, so the running
// dialog's type is watched and each change handed to OnTypeChange.
class CFileDialog::TypeWatcher : public wxTimer
{
public:
    TypeWatcher(CFileDialog& owner, int index) : m_owner(owner), m_index(index) {}
    void Notify() override
    {
        if (!m_owner.m_native)
            return;
        const int index = m_owner.m_native->GetFilterIndex() + 1;
        if (index != m_index && index > 0) {
            m_index = index;
            m_owner.NotifyTypeChange(index);
        }
    }

private:
    CFileDialog& m_owner;
    int m_index;
};

CFileDialog::CFileDialog(BOOL openFileDialog, const char* defExt, const char* fileName, unsigned flags,
                         const char* filter, wxWindow* parent)
    : m_bOpenFileDialog(openFileDialog), m_parent(parent)
{
    m_ofn.Flags = flags;
    m_ofn.defExt = defExt ? defExt : "";
    m_ofn.fileName = fileName ? fileName : "";
    m_ofn.filter = filter ? filter : "";
}

CFileDialog::~CFileDialog() = default;

CFileDialog::RunHook CFileDialog::SetRunHook(RunHook hook)
{
    RunHook previous = std::move(RunHookSlot());
    RunHookSlot() = std::move(hook);
    return previous;
}

BOOL CFileDialog::OnInitDialog()
{
    return TRUE;
}

BOOL CFileDialog::OnFileNameOK()
{
    return 0;
}

void CFileDialog::OnTypeChange() {}

void CFileDialog::OnDestroy() {}

void CFileDialog::NotifyTypeChange(int newIndex)
{
    m_ofn.nFilterIndex = newIndex;
    OnTypeChange();
}

std::string CFileDialog::GetDialogFileName() const
{
    if (!m_native)
        return {};
    if (m_native->HasFlag(wxFD_MULTIPLE)) {
        wxArrayString names;
        m_native->GetFilenames(names);
        return names.empty() ? std::string() : WxToUtf8(names[0]);
    }
    return WxToUtf8(m_native->GetFilename());
}

void CFileDialog::SetDialogFileName(const std::string& name)
{
    if (m_native)
        m_native->SetFilename(Utf8ToWx(name));
}

void CFileDialog::SetResult(std::vector<std::string> paths)
{
    m_paths = std::move(paths);
    m_ofn.fileName = m_paths.empty() ? std::string() : m_paths.front();
}

int CFileDialog::DoModal()
{
    OnInitDialog();
    long style = m_bOpenFileDialog ? wxFD_OPEN : wxFD_SAVE;
    if (m_ofn.Flags & OFN_ALLOWMULTISELECT)
        style |= wxFD_MULTIPLE;
    if (m_ofn.Flags & OFN_FILEMUSTEXIST)
        style |= wxFD_FILE_MUST_EXIST;
    if (!m_bOpenFileDialog && (m_ofn.Flags & OFN_OVERWRITEPROMPT))
        style |= wxFD_OVERWRITE_PROMPT;

    std::string folder = m_ofn.initialDir;
    std::string name = m_ofn.fileName;
    {
        // An initial name with a folder starts the dialog in that folder.
        const std::filesystem::path p(name);
        if (p.has_parent_path()) {
            folder = p.parent_path().string();
            name = p.filename().string();
        }
    }
    // A save dialog shows its default name with the type's extension.
    if (!m_bOpenFileDialog && !name.empty() && FileExtensionOf(name).empty()) {
        const std::string ext = SaveExtensionFor(m_ofn.filter, m_ofn.nFilterIndex, m_ofn.defExt);
        if (!ext.empty())
            name += "." + ext;
    }
    int result = IDCANCEL;
    for (;;) {
        wxFileDialog dialog(m_parent, Utf8ToWx(m_ofn.title), Utf8ToWx(folder), Utf8ToWx(name),
                            NativeWildcard(m_ofn.filter, m_bOpenFileDialog), style);
        const ChooserTimerWait waitBeforeDestroying; // runs before the dialog goes
        const int pairs = static_cast<int>(ParseFilterPairs(m_ofn.filter).size());
        if (m_ofn.nFilterIndex >= 1 && m_ofn.nFilterIndex <= pairs)
            dialog.SetFilterIndex(m_ofn.nFilterIndex - 1);
        if (wxFileDialogCustomizeHook* hook = GetCustomizeHook())
            dialog.SetCustomizeHook(*hook);
        m_native = &dialog;
        m_watcher = std::make_unique<TypeWatcher>(*this, m_ofn.nFilterIndex);
        m_watcher->Start(100);

        std::vector<std::string> paths;
        int filterIndex = -1;
        int rc;
        if (RunHookSlot()) {
            rc = RunHookSlot()(dialog, paths, filterIndex);
        } else {
            rc = dialog.ShowModal() == wxID_OK ? IDOK : IDCANCEL;
        }
        m_watcher->Stop();
        if (rc == IDOK) {
            if (paths.empty()) {
                wxArrayString chosen;
                if (style & wxFD_MULTIPLE)
                    dialog.GetPaths(chosen);
                else
                    chosen.Add(dialog.GetPath());
                for (const wxString& p : chosen)
                    if (!p.empty())
                        paths.push_back(WxToUtf8(p));
            }
            if (filterIndex < 0)
                filterIndex = dialog.GetFilterIndex();
            m_ofn.nFilterIndex = filterIndex + 1;
        }
        m_native = nullptr;
        m_watcher.reset();
        if (rc != IDOK || paths.empty()) {
            result = IDCANCEL;
            break;
        }
        if (!m_bOpenFileDialog) {
            // A bare name gets the chosen type's own extension.
            const std::string ext = SaveExtensionFor(m_ofn.filter, m_ofn.nFilterIndex, m_ofn.defExt);
            for (std::string& p : paths)
                if (!ext.empty() && FileExtensionOf(p).empty())
                    p += "." + ext;
        }
        SetResult(paths);
        if (OnFileNameOK()) {
            // Back to the same file, as a dialog that stayed open would show.
            const std::filesystem::path p(paths.front());
            folder = p.parent_path().string();
            name = p.filename().string();
            continue;
        }
        result = IDOK;
        break;
    }
    OnDestroy();
    return result;
}

std::string CFileDialog::GetPathName() const
{
    return m_paths.empty() ? std::string() : m_paths.front();
}

std::string CFileDialog::GetFileName() const
{
    return std::filesystem::path(GetPathName()).filename().string();
}

std::string CFileDialog::GetFileExt() const
{
    const std::string ext = FileExtensionOf(GetFileName());
    return ext.empty() ? ext : ext.substr(1);
}

std::string CFileDialog::GetFileTitle() const
{
    return RemoveFileExtension(GetFileName());
}

std::string CFileDialog::GetFolderPath() const
{
    return std::filesystem::path(GetPathName()).parent_path().string();
}
