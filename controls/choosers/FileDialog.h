#pragma once
// The file dialog the choosers derive from: it keeps the open-file-name
// record callers fill before DoModal (flags, filter, index, folder, title)
// and the chosen paths after it, and runs the native wx file dialog. The
// virtual steps are where subclasses hook in: OnInitDialog when the dialog
// starts, OnFileNameOK when the user confirms (non-zero keeps the dialog
// open: it comes back at the chosen file), OnTypeChange when the file type
// changes, OnDestroy when it goes away.

#include <wx/defs.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/CmsBase.h"

class wxFileDialog;
class wxFileDialogCustomizeHook;
class wxWindow;

inline constexpr unsigned OFN_READONLY = 0x1;
inline constexpr unsigned OFN_OVERWRITEPROMPT = 0x2;
inline constexpr unsigned OFN_HIDEREADONLY = 0x4;
inline constexpr unsigned OFN_ENABLETEMPLATE = 0x40;
inline constexpr unsigned OFN_ALLOWMULTISELECT = 0x200;
inline constexpr unsigned OFN_PATHMUSTEXIST = 0x800;
inline constexpr unsigned OFN_FILEMUSTEXIST = 0x1000;
inline constexpr unsigned OFN_EXPLORER = 0x80000;

// What callers set before DoModal and read after it.
struct OpenFileName
{
    unsigned Flags = 0;
    std::string filter;       // "description|patterns|...|"
    int nFilterIndex = 1;     // 1-based
    std::string defExt;       // without dot, may be empty
    std::string fileName;     // initial name in, chosen full path out
    std::string initialDir;
    std::string title;
};

class CFileDialog
{
public:
    CFileDialog(BOOL openFileDialog, const char* defExt = nullptr, const char* fileName = nullptr,
                unsigned flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, const char* filter = nullptr,
                wxWindow* parent = nullptr);
    virtual ~CFileDialog();
    CFileDialog(const CFileDialog&) = delete;
    CFileDialog& operator=(const CFileDialog&) = delete;

    // IDOK or IDCANCEL.
    virtual int DoModal();

    std::string GetPathName() const;  // the (first) chosen path
    std::string GetFileName() const;  // its name without folder
    std::string GetFileExt() const;   // its extension without dot
    std::string GetFileTitle() const; // its name without extension
    std::string GetFolderPath() const;
    const std::vector<std::string>& GetPathNames() const { return m_paths; }

    BOOL IsOpenDialog() const { return m_bOpenFileDialog; }
    wxWindow* GetParentWindow() const { return m_parent; }

    OpenFileName m_ofn;

    // Tests and scripted runs answer instead of the user. The hook gets the
    // prepared native dialog and returns IDOK or IDCANCEL; with IDOK it fills
    // paths (and may set filterIndex) or leaves them for the dialog's own.
    using RunHook = std::function<int(wxFileDialog& dialog, std::vector<std::string>& paths, int& filterIndex)>;
    static RunHook SetRunHook(RunHook hook);

    // Steps of a run, public so owners and tests can drive them.
    virtual BOOL OnInitDialog();
    virtual BOOL OnFileNameOK();
    virtual void OnTypeChange();
    virtual void OnDestroy();

    // The native dialog while it shows (null otherwise).
    wxFileDialog* GetNativeDialog() const { return m_native; }

protected:
    // Custom controls for the native dialog (none by default).
    virtual wxFileDialogCustomizeHook* GetCustomizeHook() { return nullptr; }
    // The file-name text of the running dialog, and a way to replace it.
    std::string GetDialogFileName() const;
    void SetDialogFileName(const std::string& name);
    // Called by the running dialog's watcher when the file type changed.
    void NotifyTypeChange(int newIndex);

    void SetResult(std::vector<std::string> paths);

    BOOL m_bOpenFileDialog;
    wxWindow* m_parent;
    std::vector<std::string> m_paths;

private:
    class TypeWatcher;
    wxFileDialog* m_native = nullptr;
    std::unique_ptr<TypeWatcher> m_watcher;
    friend class TypeWatcher;
};
