#pragma once
// Save dialog with the "Embed Profile:" option next to the file types. The
// option is off for the EPS type; a caller that disables it keeps it off.

#include "controls/choosers/MultiSaveFileDlg.h"

#include <memory>

class wxFileDialogCheckBox;

inline constexpr int IDC_EMBED_PROFILE = 5167;

class CEmbedFileDlg : public CMultiSaveFileDlg
{
public:
    CEmbedFileDlg(BOOL openFileDialog, const char* defExt = nullptr, const char* fileName = nullptr,
                  unsigned flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, const char* filter = nullptr,
                  wxWindow* parent = nullptr);
    ~CEmbedFileDlg() override;

    void EnableEmbedOption(BOOL enable) { m_optionEnabled = enable; }
    int DoModal() override;
    void OnTypeChange() override;

    // Set before DoModal; m_embed holds the choice after it.
    BOOL m_embed = 1;
    std::string m_profileText;

    // The option's caption and whether it is enabled while the dialog shows.
    std::string GetEmbedCaption() const;
    bool IsEmbedControlEnabled() const { return m_checkEnabled; }

    // The custom controls' side: the check box appears, its click, the dialog
    // accepted.
    void OnInitEmbedControl(wxFileDialogCheckBox* box);
    void OnEmbedProfile(bool checked);
    void OnControlsGone();

protected:
    wxFileDialogCustomizeHook* GetCustomizeHook() override;

private:
    void EnableEmbedControl(bool enable);

    BOOL m_optionEnabled = 1;
    bool m_checkEnabled = true;
    wxFileDialogCheckBox* m_box = nullptr;
    class Hook;
    std::unique_ptr<Hook> m_hook;
};
