#pragma once
// First page of the scanner and camera wizard: the kind of reference target
// and the reference file that comes with it, checked against the kind and
// kept per target class in the scanner document. Next only with a valid file.

#include "wizard/PageDialog.h"

class CSuperComboBox;

class CScanRefFile : public CPageDialog
{
public:
    CScanRefFile() = default;
    int GetTemplateId() override;
    int GetTitleStringId() override;
    void ExchangeDocData(bool load) override;

    // 1 when path is a reference file of targetClass: the full check parses
    // it, the quick one only looks at what the chooser's list needs.
    static int ValidateReferenceFile(const wxString& path, int targetClass, bool quick);
    static int ReferenceFileDialogCheck(const char* path, int targetClass);
    // The file chooser's filter of a class and its default extension.
    static wxString ReferenceFilter(int targetClass, wxString* defaultExtension);

    void UpdateReferenceFile();
    void OnSelchangeTargetType();
    void OnChooseReferenceFile();

    int m_nTargetClass = 1;

protected:
    bool CreatePageWindow(wxWindow* parent) override;
    bool OnInitDialog() override;

private:
    CSuperComboBox* m_pCombo = nullptr;
};
