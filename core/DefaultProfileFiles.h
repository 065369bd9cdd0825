#pragma once
// The profiles start-up expects in the preference folder besides the engine's
// own defaults: the generic RGB and CMYK profiles and the default N-colour
// profiles of the multi-colour printer types. The engine makes them, so a
// fresh installation starts without asking anything.

#include "engine/CmsBase.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

inline constexpr char kGenericRgbProfileFile[] = "Norvel Generic RGB Profile.icm";
inline constexpr char kGenericCmykProfileFile[] = "Norvel Generic CMYK Profile.icm";
inline constexpr char kGenericRgbDescription[] = "Norvel Generic RGB Profile";
inline constexpr char kGenericCmykDescription[] = "Norvel Generic CMYK Profile";
// Description of a default N-colour profile (string 2291).
inline constexpr char kTemporaryInverseProfileText[] = "Temporary Inverse Profile";

// File name of the default profile of printer types 102..106
// ("DefHexColor.icm", "Def5Color.icm" ... "Def8Color.icm"); null otherwise.
const char* DefaultProfileFileName(int type);

// Builds the default N-colour profile of a printer type (102..106) from the
// built-in colourants with a separate engine instance and saves it at path,
// replacing a file there. error (may be null) receives the reason of a failure.
HRESULT BuildDefaultProfileFile(int type, const std::filesystem::path& path, std::string* error);

// One colourant of an N-colour profile: its name and the Lab of its solid.
struct ColorantEntry
{
    std::string name;
    double lab[3] = {0, 0, 0};
};

// Builds an N-colour profile of colour space space ('5CLR' ... '8CLR',
// '6CLR' for Hexachrome) from its colourants with a separate engine instance
// and saves it at path (the engine renames a finished temporary file into
// place, so a failure leaves the old file). error (may be null) receives the
// reason of a failure.
HRESULT BuildColorantProfileFile(std::uint32_t space, const std::vector<ColorantEntry>& colorants,
                                 const std::filesystem::path& path, std::string* error);

// Creates the preference folder when missing and makes each of the seven
// files that is missing. An existing file is never replaced (it may be the
// user's edited one). False, with the reasons in error (may be null), when
// the folder or any file cannot be made; the other files are still made.
bool InstallDefaultProfiles(const std::filesystem::path& preferenceDir, std::string* error);
