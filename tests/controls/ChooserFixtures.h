#pragma once
// Profiles, pictures and junk for the chooser tests, made with lcms2 and
// libtiff so each file's class, space and tags are known.

#include "tests/support/TestPaths.h"

#include <lcms2.h>
#include <tiffio.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace chooser_test {

inline bool SaveProfile(cmsHPROFILE profile, const std::filesystem::path& path)
{
    const bool ok = profile && cmsSaveProfileToFile(profile, path.c_str());
    if (profile)
        cmsCloseProfile(profile);
    return ok;
}

// A profile of the given class and data space with optional private tags
// (each holding four bytes).
inline bool MakeProfile(const std::filesystem::path& path, cmsProfileClassSignature cls, cmsColorSpaceSignature space,
                        const std::vector<std::uint32_t>& privateTags = {})
{
    cmsHPROFILE profile = nullptr;
    if (space == cmsSigRgbData) {
        profile = cmsCreate_sRGBProfile();
    } else {
        profile = cmsCreateProfilePlaceholder(nullptr);
        cmsSetPCS(profile, cmsSigLabData);
        cmsSetProfileVersion(profile, 2.1);
    }
    if (!profile)
        return false;
    cmsSetDeviceClass(profile, cls);
    cmsSetColorSpace(profile, space);
    for (std::uint32_t tag : privateTags) {
        const char data[4] = {'t', 'e', 's', 't'};
        cmsWriteRawTag(profile, static_cast<cmsTagSignature>(tag), data, sizeof data);
    }
    return SaveProfile(profile, path);
}

inline bool MakeTiff(const std::filesystem::path& path)
{
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif)
        return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 2);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 2);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 2);
    unsigned char row[6] = {255, 0, 0, 0, 255, 0};
    bool ok = TIFFWriteScanline(tif, row, 0, 0) >= 0 && TIFFWriteScanline(tif, row, 1, 0) >= 0;
    TIFFClose(tif);
    return ok;
}

inline void WriteText(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

inline constexpr std::uint32_t Sig(const char (&s)[5])
{
    return (std::uint32_t(std::uint8_t(s[0])) << 24) | (std::uint32_t(std::uint8_t(s[1])) << 16) |
           (std::uint32_t(std::uint8_t(s[2])) << 8) | std::uint32_t(std::uint8_t(s[3]));
}

// The mixed folder both test executables use: the names a profile chooser
// for RGB monitor profiles keeps, and everything else.
struct MixedFolder
{
    std::filesystem::path dir;
    std::vector<std::string> monitorRgb;   // mntr/RGB profiles
    std::vector<std::string> allProfiles;  // every profile file name
    std::vector<std::string> allFiles;     // every plain file name
};

inline MixedFolder MakeMixedFolder(const std::string& tag)
{
    namespace fs = std::filesystem;
    MixedFolder f;
    f.dir = quarel::test::MakeTempDir(tag);
    auto profile = [&](const std::string& name, cmsProfileClassSignature cls, cmsColorSpaceSignature space,
                       std::vector<std::uint32_t> tags = {}) {
        MakeProfile(f.dir / name, cls, space, tags);
        f.allProfiles.push_back(name);
        f.allFiles.push_back(name);
        if (cls == cmsSigDisplayClass && space == cmsSigRgbData)
            f.monitorRgb.push_back(name);
    };
    profile("monitor.icc", cmsSigDisplayClass, cmsSigRgbData);
    profile("Monitor Upper.ICM", cmsSigDisplayClass, cmsSigRgbData);
    profile("press.icc", cmsSigOutputClass, cmsSigCmykData, {Sig("DEVS")});
    profile("scanner.icm", cmsSigInputClass, cmsSigRgbData);
    profile("lab.icc", cmsSigAbstractClass, cmsSigLabData);
    fs::copy_file("/usr/share/color/icc/sRGB.icc", f.dir / "sRGB.icc");
    f.allProfiles.push_back("sRGB.icc");
    f.allFiles.push_back("sRGB.icc");
    f.monitorRgb.push_back("sRGB.icc");
    MakeTiff(f.dir / "picture.tif");
    f.allFiles.push_back("picture.tif");
    WriteText(f.dir / "notes.icc", "not a profile at all, just text with an icc name\n");
    f.allFiles.push_back("notes.icc");
    // 'acsp' in place but nothing else sound: the engine has to say no.
    std::string fake(200, '\0');
    fake.replace(36, 4, "acsp");
    WriteText(f.dir / "truncated.icm", fake);
    f.allFiles.push_back("truncated.icm");
    WriteText(f.dir / "empty.icc", "");
    f.allFiles.push_back("empty.icc");
    fs::create_directory(f.dir / "sub folder");
    return f;
}

} // namespace chooser_test
