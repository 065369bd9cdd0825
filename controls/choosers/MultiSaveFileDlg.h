#pragma once
// Save dialog that keeps the file name's extension and the chosen file type
// in step: the initial name picks the type, and choosing a type gives the
// name that type's extension.

#include "controls/choosers/FileDialog.h"

class CMultiSaveFileDlg : public CFileDialog
{
public:
    CMultiSaveFileDlg(BOOL openFileDialog, const char* defExt = nullptr, const char* fileName = nullptr,
                      unsigned flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, const char* filter = nullptr,
                      wxWindow* parent = nullptr);

    int DoModal() override;
    void OnTypeChange() override;

    // The type whose pattern holds the current name's extension becomes the
    // filter index (and its extension the default one); no match changes
    // nothing.
    void SelectFilterForFileName();
    // (new name, extension) for the current type; see ReplaceExtensionForFilter.
    std::string ReplaceExtensionForFilter(const std::string& name, std::string& ext) const;
};
