/*
 * Gives tests a process-wide engine, input files made on the spot and a way to run one test in a
 * process of its own. A test fills a TiffSpec and hands it to WriteTiff, which turns it into tags
 * and scanlines; FileBytes reads a file back whole, for example an ICC profile to embed through
 * TiffSpec::profile. Engine() is the state that tests in one process share, so settings made on it
 * by one test are still there for the next.
 */
#pragma once
// Shared by the viewer model tests: one started engine service per test
// process, TIFFs written with libtiff and profiles written with lcms2.

#include "tests/support/TestPaths.h"
#include "viewer/model/ViewerEngine.h"

#include <gtest/gtest.h>
#include <lcms2.h>
#include <tiffio.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace modeltest {

namespace fs = std::filesystem;

// The lambda runs once, on the first call, and also makes the service the current one. The object
// is never deleted, so it stays valid through static destruction.
inline CViewerEngine& Engine()
{
    static CViewerEngine* engine = [] {
        auto* e = new CViewerEngine;
        EXPECT_EQ(S_OK, e->Start());
        SetViewerEngine(e);
        return e;
    }();
    return *engine;
}

inline fs::path Icc(const char* name) { return quarel::test::IccProfilesFreeDir() / name; }

// samples counts the extra ones too: an RGB image with one alpha sample has samples 4 and
// extraSamples 1.
struct TiffSpec
{
    std::uint32_t width = 4, height = 3;
    std::uint16_t samples = 3, bits = 8, photometric = PHOTOMETRIC_RGB;
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    std::uint16_t extraSamples = 0;
    std::vector<std::uint8_t> profile;
    // Every scanline's bytes one after another (plane by plane); empty:
    // the PixelByte pattern.
    std::vector<std::uint8_t> pixels;
    // Written when the unit is not 0.
    std::uint16_t resolutionUnit = 0;
    float xResolution = 0.0f, yResolution = 0.0f;
    std::uint32_t rowsPerStrip = 1;
    std::uint16_t compression = COMPRESSION_NONE;
    std::uint16_t fillOrder = FILLORDER_MSB2LSB;
    bool bigEndian = false;
};

// Pixel byte k of row r is (r * 31 + k * 7) & 0xFF, so rows differ.
inline std::uint8_t PixelByte(std::uint32_t row, std::size_t k) { return std::uint8_t((row * 31 + k * 7) & 0xFF); }

inline bool WriteTiff(const fs::path& path, const TiffSpec& s)
{
    // In libtiff's mode string b asks for big-endian byte order; plain w writes the machine's own.
    TIFF* t = TIFFOpen(path.c_str(), s.bigEndian ? "wb" : "w");
    if (!t)
        return false;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, s.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, s.height);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, s.samples);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, s.bits);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, s.photometric);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, s.planar);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, s.rowsPerStrip);
    TIFFSetField(t, TIFFTAG_COMPRESSION, s.compression);
    if (s.fillOrder != FILLORDER_MSB2LSB)
        TIFFSetField(t, TIFFTAG_FILLORDER, s.fillOrder);
    if (s.photometric == PHOTOMETRIC_SEPARATED)
        TIFFSetField(t, TIFFTAG_INKSET, INKSET_CMYK);
    if (s.extraSamples) {
        std::vector<std::uint16_t> kinds(s.extraSamples, EXTRASAMPLE_UNASSALPHA);
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, s.extraSamples, kinds.data());
    }
    if (!s.profile.empty())
        TIFFSetField(t, TIFFTAG_ICCPROFILE, std::uint32_t(s.profile.size()), s.profile.data());
    if (s.resolutionUnit) {
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, s.resolutionUnit);
        TIFFSetField(t, TIFFTAG_XRESOLUTION, s.xResolution);
        TIFFSetField(t, TIFFTAG_YRESOLUTION, s.yResolution);
    }
    // The size is right only once the tags above are set. For separate planes it covers one plane:
    // 4 pixels of 3 samples at 8 bits give 12 bytes contiguous and 4 separate.
    const tmsize_t line = TIFFScanlineSize(t);
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(line));
    const int planes = s.planar == PLANARCONFIG_SEPARATE ? s.samples : 1;
    bool ok = true;
    for (int p = 0; p < planes; ++p)
        for (std::uint32_t r = 0; r < s.height; ++r) {
            for (std::size_t k = 0; k < buf.size(); ++k) {
                // In the default 4 x 3 RGB image row 2 starts at 2 * 12 = 24. Bytes past the end
                // of a pixels vector that is too short become 0.
                const std::size_t at = (std::size_t(p) * s.height + r) * buf.size() + k;
                buf[k] = s.pixels.empty() ? PixelByte(r, k) : at < s.pixels.size() ? s.pixels[at] : 0;
            }
            ok = ok && TIFFWriteScanline(t, buf.data(), r, std::uint16_t(p)) >= 0;
        }
    TIFFClose(t);
    return ok;
}

inline std::vector<std::uint8_t> FileBytes(const fs::path& p)
{
    const std::string s = quarel::test::ReadWholeFile(p);
    return std::vector<std::uint8_t>(s.begin(), s.end());
}

// An lcms2 sRGB profile of the given version with description and copyright.
inline bool WriteSrgb(const fs::path& path, double version, const char* description, const char* copyright,
                      cmsProfileClassSignature cls = cmsSigDisplayClass)
{
    cmsHPROFILE h = cmsCreate_sRGBProfile();
    cmsSetProfileVersion(h, version);
    cmsSetDeviceClass(h, cls);
    cmsMLU* d = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(d, "en", "US", description);
    cmsWriteTag(h, cmsSigProfileDescriptionTag, d);
    cmsMLUfree(d);
    if (copyright) {
        cmsMLU* c = cmsMLUalloc(nullptr, 1);
        cmsMLUsetASCII(c, "en", "US", copyright);
        cmsWriteTag(h, cmsSigCopyrightTag, c);
        cmsMLUfree(c);
    } else {
        cmsWriteTag(h, cmsSigCopyrightTag, nullptr);
    }
    const bool ok = cmsSaveProfileToFile(h, path.c_str());
    cmsCloseProfile(h);
    return ok;
}

// Runs one test of this program in a new process with variable=1 set and
// gives back what it printed.
inline std::string RunThisProgram(const std::string& test, const std::string& variable)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    env.push_back(variable + "=1");
    // Pointers are taken only after env has its last string, because growing the vector could move
    // the strings.
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string exe = "/proc/self/exe", filter = "--gtest_filter=" + test;
    char* argv[] = {exe.data(), filter.data(), nullptr};
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    std::string out;
    char buf[512];
    ssize_t n;
    // Reading to the end comes before waitpid, as a child with more output than the pipe holds
    // would block and never exit. The end is seen only because this process has closed its own
    // write end. If the start failed, the result is empty.
    while (rc == 0 && (n = ::read(fds[0], buf, sizeof buf)) > 0)
        out.append(buf, std::size_t(n));
    ::close(fds[0]);
    int status = 0;
    if (rc == 0)
        ::waitpid(pid, &status, 0);
    return out;
}

} // namespace modeltest
