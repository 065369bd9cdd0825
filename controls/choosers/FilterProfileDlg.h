#pragma once
// Filtering open dialog for profiles: each file is opened read-only through
// the colour engine and the profile callback decides on the opened profile
// and its header. Files that do not open as profiles are not listed.

#include "controls/choosers/FilterFileDlg.h"

#include "engine/CmsInterfaces.h"

class CFilterProfileDlg : public CFilterFileDlg
{
public:
    using ProfileFilterProc = int (*)(const char* path, ICmsProfileObject* profile, const IccProfileHeader* header,
                                      int userValue);

    CFilterProfileDlg(BOOL openFileDialog, const char* defExt = nullptr, const char* fileName = nullptr,
                      unsigned flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, const char* filter = nullptr,
                      wxWindow* parent = nullptr);
    ~CFilterProfileDlg() override;

    // Makes the loader; a failure leaves it null.
    BOOL OnInitDialog() override;
    // Profiles are filtered by the profile callback only.
    void SetFilterCallback(FileFilterProc proc, int userValue) override;
    // FALSE without a loader (nothing can be checked), for files that do not
    // open as profiles, and when the profile callback says no.
    BOOL CallFilter(const char* path) override;

    void SetProfileCallback(ProfileFilterProc proc, int userValue);
    BOOL CallProfileCallback(const char* path, ICmsProfileObject* profile, const IccProfileHeader* header);

    // Opens path read-only through the loader; header (optional) receives
    // the profile's header. FALSE without a loader or when a call fails; an
    // object already opened stays in *profile and belongs to the caller.
    BOOL OpenProfile(const char* path, ICmsProfileObject** profile, IccProfileHeader* header = nullptr);

    ICmsProfile* GetLoader() const { return m_loader.Get(); }

private:
    ProfileFilterProc m_profileProc = nullptr;
    int m_profileUserValue = 0;
    CmsPtr<ICmsProfile> m_loader;
};
