/*
 * Copies the ICC profile out of a TIFF into its own file and can then rewrite the description
 * there; a failure after the file is opened leaves it on disk.
 */
#include "viewer/model/TiffProfile.h"

#include "core/EngineClient.h"
#include "input/imageformats/TiffTagData.h"
#include "viewer/model/DisplayItem.h"

#include <cstdio>
#include <string>

bool ExtractTiffEmbeddedProfile(const char* tiffPath, const char* profilePath, const char* format, bool fillWithOwn)
{
    if (!tiffPath || !profilePath)
        return false;
    std::uint32_t count = 0;
    const std::vector<std::uint8_t> bytes = GetTiffTagData(tiffPath, 34675, &count);
    if (bytes.empty())
        return false;
    std::FILE* f = std::fopen(profilePath, "wb");
    if (!f)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose writes out buffered data and can fail even when fwrite succeeded; it is tested first
    // so that the file is closed after a short write too.
    if (std::fclose(f) != 0 || !written)
        return false;
    if (!format)
        return true;
    std::string description = format;
    if (fillWithOwn) {
        std::string own;
        GetProfileFileDescription(profilePath, own);
        description = FillTextFormat(format, own);
    }
    return SUCCEEDED(WriteProfileDescription(profilePath, description.c_str(), nullptr));
}
