#pragma once
// Open dialog that takes a file only when it opens as a profile through the
// colour engine and passes the caller's acceptance rules (device class,
// required tag, required colour space, up to four rules). A file that does
// not fit gets the configured message naming it and the dialog comes back.

#include "controls/choosers/ChooserRules.h"
#include "controls/choosers/FileDialog.h"

#include "engine/CmsInterfaces.h"

class CProfileFileDlg : public CFileDialog
{
public:
    CProfileFileDlg(BOOL openFileDialog, const char* defExt = nullptr, const char* fileName = nullptr,
                    unsigned flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, const char* filter = nullptr,
                    wxWindow* parent = nullptr);
    ~CProfileFileDlg() override;

    void SetInvalidFileMessage(unsigned id) { m_rules.invalidFileMessage = id; }
    void SetNoMatchMessage(unsigned id) { m_rules.noMatchMessage = id; }
    void SetAcceptedClass(std::uint32_t signature, int rule) { m_rules.SetAcceptedClass(signature, rule); }
    void SetRequiredTag(std::uint32_t signature, unsigned messageId, int rule)
    {
        m_rules.SetRequiredTag(signature, messageId, rule);
    }
    void SetRequiredColorSpace(std::uint32_t signature, unsigned messageId, int rule)
    {
        m_rules.SetRequiredColorSpace(signature, messageId, rule);
    }
    const ProfileRuleSet& GetRules() const { return m_rules; }

    // Makes the loader (a failure leaves it null).
    BOOL OnInitDialog() override;
    // 0 accepts the chosen file; otherwise its message has been shown.
    BOOL OnFileNameOK() override;
    // Lets the loader go.
    void OnDestroy() override;

    ICmsProfile* GetLoader() const { return m_loader.Get(); }

private:
    CmsPtr<ICmsProfile> m_loader;
    ProfileRuleSet m_rules;
};
