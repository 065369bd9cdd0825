#pragma once
// Opening profile files and compiling a transform through opened profiles:
// the one sequence the documents, pages and charts all need. Failures carry
// a reason in CmsLastError; objects passed in stay the caller's.

#include "engine/CmsInterfaces.h"

#include <cstdint>
#include <initializer_list>
#include <string>

// Opens a profile file through the loader. An empty path, or an engine that
// opens nothing, fails with the file named.
HRESULT OpenProfileFile(ICmsProfile* loader, const std::string& path, ICmsProfileObject** out);

// A transform through the profiles in the order given, one intent a profile.
HRESULT LinkProfiles(ICmsProfile* loader, std::initializer_list<ICmsProfileObject*> profiles,
                     const std::int32_t* intents, ICmsTranslator** out);

// Opens two profile files and links the first to the second.
HRESULT LinkProfileFiles(ICmsProfile* loader, const std::string& first, const std::string& second,
                         const std::int32_t intents[2], ICmsTranslator** out);
