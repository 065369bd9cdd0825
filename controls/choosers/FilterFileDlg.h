#pragma once
// Open dialog that lists only the files a filter callback keeps. The GTK file
// chooser can filter by name patterns only, so this dialog shows its own file
// list: folders always stay, files matching the chosen type are offered to
// CallFilter, and only the kept ones appear.

#include "controls/choosers/ChooserRules.h"
#include "controls/choosers/FileDialog.h"

#include <functional>

class wxDialog;

class CFilterFileDlg : public CFileDialog
{
public:
    // Non-zero keeps the file.
    using FileFilterProc = int (*)(const char* path, int userValue);

    CFilterFileDlg(BOOL openFileDialog, const char* defExt = nullptr, const char* fileName = nullptr,
                   unsigned flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, const char* filter = nullptr,
                   wxWindow* parent = nullptr);
    ~CFilterFileDlg() override;

    int DoModal() override;

    virtual void SetFilterCallback(FileFilterProc proc, int userValue);
    // The callback's answer; TRUE without a callback.
    virtual BOOL CallFilter(const char* path);

    // The entries of folder the dialog lists for the type patterns; records
    // the folder and the number of entries.
    std::vector<ChooserEntry> FilterFiles(const std::string& folder, const std::string& patterns);

    const std::string& GetLastFolder() const { return m_lastFolder; }
    int GetLastCount() const { return m_lastCount; }

    // Tests and scripted runs get the prepared dialog window instead of a
    // modal run; they return IDOK or IDCANCEL (the window's return code is
    // what its OK and Cancel buttons set).
    using WindowHook = std::function<int(wxDialog& window)>;
    static WindowHook SetWindowHook(WindowHook hook);

protected:
    FileFilterProc m_filterProc = nullptr;
    int m_userValue = 0;

private:
    friend class CFilterFileWindow;
    std::string m_lastFolder;
    int m_lastCount = 0;
};
