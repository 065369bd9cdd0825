#pragma once
// Profile search over a folder (or the system colour folders): header reads
// only; the enumerator opens the matching files one at a time.

#include "engine/CmsInterfaces.h"
#include "engine/CmsLcmsContext.h"

#include <filesystem>
#include <memory>
#include <vector>

namespace cms {

// Matching files of one folder, in file-name order (*.icc/*.icm, any case,
// not recursive; unreadable files skipped).
std::vector<std::filesystem::path> FindMatchingProfiles(const std::filesystem::path& folder,
                                                        const ProfileSearchCriteria* criteria);

bool HeaderMatches(const IccProfileHeader& header, const ProfileSearchCriteria* criteria);

HRESULT CreateSearchResult(const std::shared_ptr<LcmsContext>& context, const ProfileSearchCriteria* criteria,
                           const char16_t* folder, ICmsProfileSearchResult** out);

} // namespace cms
