#pragma once
// Lists installed profiles that fit a purpose (device class, colour space,
// version, a required private tag) into a combo box whose items carry their
// file path as tag. The combo is any type with the tagged combo box's
//   int AddTaggedString(const char* text, const char* tag);
//   int FindTag(const char* tag, BOOL caseSensitive);
// so this stays free of the UI toolkit.

#include "engine/CmsInterfaces.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CProfileQuery
{
public:
    CProfileQuery();
    virtual ~CProfileQuery();

    void Reset();
    void SetCriteria(const ProfileSearchCriteria& criteria);
    // 0xFFFFFFFF (-1) removes the criterion and keeps the stored value.
    void SetDeviceClass(std::uint32_t signature);
    void SetColorSpace(std::uint32_t signature);
    void SetRequiredTag(std::uint32_t signature);
    // Empty: the system colour folders.
    void SetFolder(const std::string& folder);
    const ProfileSearchCriteria& GetCriteria() const { return m_criteria; }

    // Runs the search; add(description, path) for every profile listed. True
    // when the engine's search ran, whether or not anything was found.
    BOOL Run(const std::function<void(const std::string& description, const std::string& path)>& add);

    template <class TCombo>
    BOOL FillCombo(TCombo& combo)
    {
        return Run([&combo](const std::string& d, const std::string& p) { combo.AddTaggedString(d.c_str(), p.c_str()); });
    }

private:
    ProfileSearchCriteria m_criteria{};
    std::uint32_t m_requiredTag = 0;
    std::string m_folder;
};

// The profile's description; the file title of path and FALSE when it has
// none or it cannot be read.
BOOL GetProfileDescription(std::string& text, ICmsProfileObject* profile, const char* path);
// The folder new profiles are installed in: $XDG_DATA_HOME/icc.
void FindColorFolder(std::string& folder);
// Every folder profiles are read from: FindColorFolder, then "icc" and
// "color/icc" under each $XDG_DATA_DIRS entry. Duplicates removed.
std::vector<std::string> FindColorFolders();
// The description of the profile at path (file title when it has none);
// empty on failure.
std::string DescribeProfileForList(const char* path);

template <class TCombo>
void FillProfileCombo(TCombo& combo, const ProfileSearchCriteria& criteria, const std::string& folder)
{
    CProfileQuery query;
    query.SetCriteria(criteria);
    query.SetFolder(folder);
    query.FillCombo(combo);
}

template <class TCombo>
int AddProfileToCombo(TCombo& combo, const char* path)
{
    if (!path)
        return -1;
    int index = combo.FindTag(path, 0);
    if (index >= 0)
        return index;
    const std::string description = DescribeProfileForList(path);
    if (description.empty())
        return -1;
    index = combo.AddTaggedString(description.c_str(), path);
    return index >= 0 ? index : -1;
}
