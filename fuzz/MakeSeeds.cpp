// Writes the generated part of the fuzz seed corpora (the rest are copies of
// files the tests use). Not part of the build or the tests; run by hand
// after a format changes:
//
//   cmake --build build --target fuzz_make_seeds && build/fuzz/fuzz_make_seeds fuzz/corpus .
//
// Everything written is deterministic (profile dates are fixed) and small.

#include "app/gamut/Gamut3dmf.h"
#include "app/gamut/GamutScene.h"
#include "core/ColorValue.h"
#include "core/GzipResource.h"
#include "core/SessionFile.h"
#include "core/TrendFile.h"
#include "engine/CmsSrcsTag.h"
#include "printer/model/PrintDocCore.h"
#include "printer/model/PrintDocTypes.h"
#include "viewer/model/DisplayImage.h"
#include "viewer/model/DisplayProfile.h"
#include "viewer/model/ViewerSession.h"

#include <lcms2.h>
#include <tiffio.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Set once by main before any generator runs; each Write places its file in a subfolder of it.
fs::path g_root;

// Makes the subfolder when needed and replaces a file of the same name, so running the program
// again refreshes the corpus in place.
void Write(const std::string& sub, const std::string& name, const void* data, std::size_t size)
{
    fs::create_directories(g_root / sub);
    std::ofstream out(g_root / sub / name, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), std::streamsize(size));
    std::printf("%s/%s: %zu bytes\n", sub.c_str(), name.c_str(), size);
}

// Takes the length from the string, so NUL bytes inside a binary seed are kept.
void Write(const std::string& sub, const std::string& name, const std::string& text)
{
    Write(sub, name, text.data(), text.size());
}

// Reads in binary mode, so the bytes come back unchanged; a file that cannot be opened gives an
// empty string. The generators use it to fetch what a library wrote to a temporary file.
std::string ReadText(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ---- profiles -------------------------------------------------------------------

// A profile's bytes as Little CMS writes them.
std::vector<std::uint8_t> ProfileBytes(cmsHPROFILE h, double version)
{
    // Changes the caller's profile, which stays open: unlike SaveProfile, this function does not
    // close the handle.
    cmsSetProfileVersion(h, version);
    cmsUInt32Number size = 0;
    // With a null buffer Little CMS only reports the size needed; the second call below does the
    // writing.
    cmsSaveProfileToMem(h, nullptr, &size);
    std::vector<std::uint8_t> bytes(size);
    // An ICC header is 128 bytes long, so this test also keeps the two patches below, at bytes 24
    // to 35 and 84 to 99, inside the buffer.
    if (size < 128 || !cmsSaveProfileToMem(h, bytes.data(), &size)) {
        std::fprintf(stderr, "cannot write a link's end profile\n");
        std::exit(1);
    }
    // The ICC creation date is six big-endian 16-bit numbers from year to seconds. Little CMS
    // fills in the current time for a new profile, which would make each run's bytes differ.
    const std::uint8_t date[12] = {0x07, 0xE8, 0, 1, 0, 1, 0, 12, 0, 0, 0, 0};
    std::memcpy(bytes.data() + 24, date, sizeof date);
    std::memset(bytes.data() + 84, 0, 16);
    return bytes;
}

// Saves a profile with a fixed date and no profile id, so the bytes never change.
void SaveProfile(cmsHPROFILE h, const char* name, double version = 0)
{
    // Zero keeps the version the profile was made with. Otherwise the version decides how Little
    // CMS stores some tags, so it is set before anything is written.
    if (version > 0)
        cmsSetProfileVersion(h, version);
    cmsMLU* desc = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(desc, "en", "US", name);
    cmsWriteTag(h, cmsSigProfileDescriptionTag, desc);
    cmsMLUsetASCII(desc, "en", "US", "No copyright, use freely");
    cmsWriteTag(h, cmsSigCopyrightTag, desc);
    // cmsWriteTag keeps its own copy, so the text can be freed while the profile is still open.
    cmsMLUfree(desc);
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(h, nullptr, &size);
    std::vector<std::uint8_t> bytes(size);
    if (size < 128 || !cmsSaveProfileToMem(h, bytes.data(), &size)) {
        std::fprintf(stderr, "cannot save %s\n", name);
        std::exit(1);
    }
    // The handle belongs to this function from the call on: callers pass fresh profiles straight
    // in and must not use or close them afterwards.
    cmsCloseProfile(h);
    const std::uint8_t date[12] = {0x07, 0xE8, 0, 1, 0, 1, 0, 12, 0, 0, 0, 0};
    std::memcpy(bytes.data() + 24, date, sizeof date);
    std::memset(bytes.data() + 84, 0, 16);
    Write("profile", name, bytes.data(), bytes.size());
}

// A made-up ink model: each ink darkens and tints; enough to be a profile.
cmsInt32Number InksToLab(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo)
{
    // cargo points to the number of inks, which is also how many values of in are read.
    const int inks = *static_cast<int*>(cargo);
    double L = 100, a = 0, b = 0;
    for (int i = 0; i < inks; ++i) {
        const double t = in[i] / 65535.0;
        const double hue = 6.2831853 * i / inks;
        // The last ink takes 60 off the lightness, the others 25 each. With four inks, the first
        // alone at full gives L 75, a 40, b 0; all four give 100 - 75 - 60 = -35, which is raised
        // to 0 below.
        L -= t * (i + 1 == inks ? 60 : 25);
        a += t * 40 * std::cos(hue);
        b += t * 40 * std::sin(hue);
    }
    cmsCIELab lab{std::max(L, 0.0), a, b};
    cmsFloat2LabEncoded(out, &lab);
    // A zero here would make Little CMS stop sampling the table.
    return 1;
}

// The way back is not an inverse of InksToLab: it looks at lightness alone and ignores a and b.
cmsInt32Number LabToInks(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo)
{
    const int inks = *static_cast<int*>(cargo);
    cmsCIELab lab;
    cmsLabEncoded2Float(&lab, in);
    // Ink i gets the darkness divided by i + 1. At L 0 four inks get 65535, 32767, 21845 and
    // 16383, the fractions cut off; the clamp keeps an L above 100 from going negative.
    for (int i = 0; i < inks; ++i)
        out[i] = cmsUInt16Number(std::clamp((100 - lab.L) / 100 * 65535 / (i + 1), 0.0, 65535.0));
    return 1;
}

// Returns an open output profile with tables in both directions. The caller owns it and either
// closes it or hands it to SaveProfile.
cmsHPROFILE InkProfile(int inks, cmsColorSpaceSignature space, int gridIn, int gridOut)
{
    cmsHPROFILE h = cmsCreateProfilePlaceholder(nullptr);
    cmsSetDeviceClass(h, cmsSigOutputClass);
    cmsSetColorSpace(h, space);
    cmsSetPCS(h, cmsSigLabData);
    cmsWriteTag(h, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    // The samplers get the address of this local; that is enough, since the tables are filled
    // during the sampling calls and cargo is not needed later.
    int cargo = inks;
    cmsPipeline* a2b = cmsPipelineAlloc(nullptr, inks, 3);
    // The table has gridIn to the power of inks nodes, so the grid must shrink as inks are added:
    // 3 points for four inks make 81 nodes, 2 points for six inks make 64.
    cmsStage* clut = cmsStageAllocCLut16bit(nullptr, gridIn, inks, 3, nullptr);
    cmsStageSampleCLut16bit(clut, InksToLab, &cargo, 0);
    // Null curves give identity curves. They stand on both sides of the table because the ICC
    // table types are laid out as curves, table, curves.
    cmsPipelineInsertStage(a2b, cmsAT_END, cmsStageAllocToneCurves(nullptr, inks, nullptr));
    cmsPipelineInsertStage(a2b, cmsAT_END, clut);
    cmsPipelineInsertStage(a2b, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    // The same table serves the perceptual and the colorimetric tag. Each cmsWriteTag stores a
    // copy, so the pipeline is freed right after.
    cmsWriteTag(h, cmsSigAToB0Tag, a2b);
    cmsWriteTag(h, cmsSigAToB1Tag, a2b);
    cmsPipelineFree(a2b);
    cmsPipeline* b2a = cmsPipelineAlloc(nullptr, 3, inks);
    // The earlier table stage was handed to its pipeline and freed with it, so the variable can be
    // used again. This table always has three inputs: 5 grid points make 125 nodes.
    clut = cmsStageAllocCLut16bit(nullptr, gridOut, 3, inks, nullptr);
    cmsStageSampleCLut16bit(clut, LabToInks, &cargo, 0);
    cmsPipelineInsertStage(b2a, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    cmsPipelineInsertStage(b2a, cmsAT_END, clut);
    cmsPipelineInsertStage(b2a, cmsAT_END, cmsStageAllocToneCurves(nullptr, inks, nullptr));
    cmsWriteTag(h, cmsSigBToA0Tag, b2a);
    cmsWriteTag(h, cmsSigBToA1Tag, b2a);
    cmsPipelineFree(b2a);
    return h;
}

void Profiles()
{
    // Each handle is made inside the call and closed by SaveProfile, so nothing is left to release
    // here.
    SaveProfile(cmsCreate_sRGBProfile(), "srgb-v2.icc", 2.1);
    SaveProfile(cmsCreateLab4Profile(nullptr), "lab-v4.icc");
    SaveProfile(cmsCreateLab2Profile(nullptr), "lab-v2.icc");
    SaveProfile(cmsCreateXYZProfile(), "xyz.icc");
    {
        // Parametric type 1 is a plain power curve, here with exponent 2.2. The profile takes a
        // copy of it, so the curve is freed separately.
        const cmsFloat64Number params[] = {2.2};
        cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 1, params);
        SaveProfile(cmsCreateGrayProfile(cmsD50_xyY(), curve), "gray-v4.icc", 4.3);
        cmsFreeToneCurve(curve);
    }
    // The next two seeds share one ink model and differ in version, so the same tables are stored
    // once in the version 2 form and once in the version 4 form.
    SaveProfile(InkProfile(4, cmsSigCmykData, 3, 5), "cmyk-v2.icc", 2.1);
    SaveProfile(InkProfile(4, cmsSigCmykData, 3, 5), "cmyk-v4.icc", 4.3);
    {
        // The colorant table gives each of the six channels a name; the list must therefore have
        // as many entries as InkProfile has inks.
        cmsHPROFILE six = InkProfile(6, cmsSig6colorData, 2, 3);
        cmsNAMEDCOLORLIST* list = cmsAllocNamedColorList(nullptr, 6, 6, "", "");
        const char* names[] = {"Cyan", "Magenta", "Yellow", "Black", "Orange", "Green"};
        for (const char* n : names) {
            // The device values stay zero: a colorant table is about names and connection space
            // values.
            cmsUInt16Number pcs[3] = {32768, 32768, 32768}, dev[cmsMAXCHANNELS] = {};
            cmsAppendNamedColor(list, n, pcs, dev);
        }
        cmsWriteTag(six, cmsSigColorantTableTag, list);
        cmsFreeNamedColorList(list);
        SaveProfile(six, "six-colour.icc", 2.1);
    }
    {
        // Both ends stay open until the bottom of the block, because ProfileBytes still reads them
        // after the transform has been built.
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        cmsHPROFILE cmyk = InkProfile(4, cmsSigCmykData, 3, 5);
        cmsHTRANSFORM x = cmsCreateTransform(srgb, TYPE_RGB_8, cmyk, TYPE_CMYK_8, INTENT_PERCEPTUAL, 0);
        // The flag asks for 5 grid points per input channel, 125 nodes in all, which keeps the
        // link small. SaveProfile closes this link, so the second one below has to be made anew
        // from the same transform.
        SaveProfile(cmsTransform2DeviceLink(x, 2.1, cmsFLAGS_GRIDPOINTS(5)), "link-rgb-cmyk.icc");
        // The same link carrying its two ends in 'SRCS', as the engine's own
        // links do: the editor edits only such links.
        cmsHPROFILE link = cmsTransform2DeviceLink(x, 2.1, cmsFLAGS_GRIDPOINTS(5));
        cms::LinkSources ends;
        // These settings describe the destination end: four channels of CMYK, like the profile
        // stored in ends.destination.
        ends.settings.colorSpace = cmsSigCmykData;
        ends.settings.channels = 4;
        // The embedded ends need their own fixed dates: SaveProfile patches only the header of the
        // outer link, so a changing date inside the raw tag would remain.
        ends.source = ProfileBytes(srgb, 2.1);
        ends.destination = ProfileBytes(cmyk, 2.1);
        const std::vector<std::uint8_t> srcs = cms::WriteSrcs(ends);
        // The number is the four letters SRCS. Little CMS does not know this tag, so its bytes are
        // written raw.
        cmsWriteRawTag(link, cmsTagSignature(0x53524353), srcs.data(), cmsUInt32Number(srcs.size()));
        SaveProfile(link, "link-srcs-rgb-cmyk.icc");
        // Only the transform and the two ends are released here; SaveProfile has already closed
        // the link.
        cmsDeleteTransform(x);
        cmsCloseProfile(srgb);
        cmsCloseProfile(cmyk);
    }
    SaveProfile(cmsCreateBCHSWabstractProfile(5, 10, 5, 10, 0, 5000, 5000), "abstract-v4.icc");
    {
        cmsHPROFILE named = cmsCreateProfilePlaceholder(nullptr);
        cmsSetDeviceClass(named, cmsSigNamedColorClass);
        cmsSetColorSpace(named, cmsSigRgbData);
        cmsSetPCS(named, cmsSigLabData);
        cmsNAMEDCOLORLIST* list = cmsAllocNamedColorList(nullptr, 2, 3, "Q", "");
        cmsUInt16Number pcs[3] = {40000, 30000, 36000}, dev[cmsMAXCHANNELS] = {65535, 0, 0};
        cmsAppendNamedColor(list, "Red", pcs, dev);
        // The list has copied the first entry, so the arrays can be changed for the second. Only
        // the first connection space value differs; both colours share the same device values.
        pcs[0] = 60000;
        cmsAppendNamedColor(list, "Light", pcs, dev);
        cmsWriteTag(named, cmsSigNamedColor2Tag, list);
        cmsFreeNamedColorList(list);
        SaveProfile(named, "named-colours.icc", 2.1);
    }
}

// ---- TIFF -------------------------------------------------------------------------

void Tiff(const char* name, const char* mode, int w, int h, int samples, int bits, int photometric,
          int compression = COMPRESSION_NONE, int planar = PLANARCONFIG_CONTIG, int rowsPerStrip = 0)
{
    // The picture goes through a temporary file, as TIFFOpen takes a path, and is read back,
    // removed and stored under its own name. All pictures use this one path in turn.
    const fs::path tmp = fs::temp_directory_path() / "quarel-seed.tif";
    TIFF* t = TIFFOpen(tmp.c_str(), mode);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, planar);
    TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
    // Zero puts the whole picture in one strip. With 5 rows and 2 rows per strip there are three
    // strips, of 2, 2 and 1 rows.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rowsPerStrip ? rowsPerStrip : h);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, 72.0f);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, 72.0f);
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    // A fourth sample beside RGB has to be declared as an extra one; here it is alpha that the
    // colours are not multiplied by.
    if (samples == 4 && photometric == PHOTOMETRIC_RGB) {
        const std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    // Separated pictures count as CMYK by default, so any other number of inks needs the ink set
    // stated.
    if (photometric == PHOTOMETRIC_SEPARATED && samples != 4)
        TIFFSetField(t, TIFFTAG_INKSET, INKSET_MULTIINK);
    // Works for whole bytes only; the seeds use 8 and 16 bits.
    const int bytes = bits / 8;
    // With separate planes a scanline holds one sample of each pixel: a row 3 pixels wide in 8-bit
    // RGB takes 3 bytes instead of 9.
    const int perRow = planar == PLANARCONFIG_CONTIG ? w * samples : w;
    std::vector<std::uint8_t> row(std::size_t(perRow) * bytes);
    // A contiguous picture takes one pass, a planar one a full pass of rows for each sample.
    for (int plane = 0; plane < (planar == PLANARCONFIG_CONTIG ? 1 : samples); ++plane)
        for (int y = 0; y < h; ++y) {
            // A fixed pattern that wraps at 256, so byte 7 of the first row is 259 - 256 = 3. Row
            // and plane shift it, which makes swapped rows or planes show.
            for (std::size_t i = 0; i < row.size(); ++i)
                row[i] = std::uint8_t(i * 37 + y * 11 + plane * 5);
            TIFFWriteScanline(t, row.data(), std::uint32_t(y), std::uint16_t(plane));
        }
    // Closing writes the directory and any pending strip, so it has to come before the file is
    // read back.
    TIFFClose(t);
    const std::string data = ReadText(tmp);
    fs::remove(tmp);
    Write("tiff", name, data);
}

void Tiffs()
{
    Tiff("rgb8.tif", "w", 4, 3, 3, 8, PHOTOMETRIC_RGB);
    // In a TIFFOpen mode the b asks for big-endian byte order; it does not mean binary as it does
    // for fopen.
    Tiff("rgb8-big-endian.tif", "wb", 4, 3, 3, 8, PHOTOMETRIC_RGB);
    Tiff("rgb16.tif", "w", 3, 2, 3, 16, PHOTOMETRIC_RGB);
    Tiff("rgba8-lzw.tif", "w", 5, 4, 4, 8, PHOTOMETRIC_RGB, COMPRESSION_LZW);
    Tiff("rgb8-strips.tif", "w", 3, 5, 3, 8, PHOTOMETRIC_RGB, COMPRESSION_NONE, PLANARCONFIG_CONTIG, 2);
    Tiff("rgb8-planar.tif", "w", 3, 2, 3, 8, PHOTOMETRIC_RGB, COMPRESSION_NONE, PLANARCONFIG_SEPARATE);
    Tiff("cmyk8.tif", "w", 3, 2, 4, 8, PHOTOMETRIC_SEPARATED);
    Tiff("six8.tif", "w", 2, 2, 6, 8, PHOTOMETRIC_SEPARATED);
    Tiff("lab8.tif", "w", 3, 2, 3, 8, PHOTOMETRIC_CIELAB);
    Tiff("grey8.tif", "w", 4, 2, 1, 8, PHOTOMETRIC_MINISBLACK);
}

// ---- tagged text -----------------------------------------------------------------

void Sessions()
{
    // Each session is written through CSessionFile to this path and closed before ReadText fetches
    // it, so the seeds follow the program's own syntax.
    const fs::path tmp = fs::temp_directory_path() / "quarel-seed.psn";
    {
        CSessionFile f;
        f.Open(tmp, CStdioFileEx::modeCreate | CStdioFileEx::modeWrite);
        f.WriteTag("QuarelProofSessionV1.4");
        f.WriteInt("CurrentWizard", 1);
        f.WriteInt("CurrentWizardPage", 4);
        f.WriteTag("QuarelProofPrintData");
        f.WriteBool("bScrambleColor", 1);
        f.WriteInt("spectroSelection", 2);
        // The path has double quotes inside it, so this seed covers quotes within a quoted text.
        f.WriteQuotedText("editProfilePath", "/home/user/.local/share/icc/Printer \"A\".icc");
        f.WriteInt("IntentSelection", 0);
        f.WriteInt("TableSize", 33);
        f.WriteTag("QuarelProofViewData");
        f.WriteDouble("viewDarkestBlack", 0.35);
        f.WriteDouble("viewBrightestWhite", 112.5);
        f.WriteTag("QuarelProofScanData");
        f.WriteInt("refTargetClass", 3);
        f.WriteQuotedText("refTargetPath", "/usr/share/color/icc/FOGRA39L.ti3");
        f.WriteQuotedText("scannedImagePath", "scan.tif");
        // Outside the 50 to 150 that InputSessionFuzz.cpp accepts once a section is read; the seed
        // in WorkflowSessions uses a value inside that range.
        f.WriteInt("ExposureAdjustment", -2);
        f.Close();
    }
    Write("session", "session.psn", ReadText(tmp));
    {
        CSessionFile f;
        f.Open(tmp, CStdioFileEx::modeCreate | CStdioFileEx::modeWrite);
        f.WriteTag("QuarelMeasuredPatches");
        const double three[3] = {50.25, -12.5, 33};
        f.WriteVector3("whiteLab", three);
        // Mixes whole, fractional, negative, very small and very large values, which need
        // different number forms in the text.
        const double five[5] = {1, 2.5, 3e-4, -7, 1e10};
        f.WriteDoubles("values", 5, five);
        // Larger than a signed 32-bit integer can hold, so it fits only when read as unsigned.
        f.WriteUInt("count", 4000000000u);
        f.WriteColorSpace("space", 0x434D594B);
        f.WriteCropPoint("crop", CropPoint{1, 2, 300, -4});
        // One value is reused for all the colours below. Changing kind leaves the channels alone,
        // so the cmyk entry still holds the two channels set for rgb.
        ColorValue c{};
        c.kind = 0;
        ColorValueSet16(c, 0, 65535);
        ColorValueSet16(c, 1, 1);
        f.WriteColor("rgb", c);
        c.kind = 2;
        f.WriteColor("cmyk", c);
        c.kind = 7;
        ColorValueSetDouble(c, 0, 55.5);
        ColorValueSetDouble(c, 1, -3.25);
        ColorValueSetDouble(c, 2, 0.125);
        f.WriteColor("lab", c);
        c.kind = 15;
        // The seven channels are set directly as bytes, from 0 to 240 in steps of 40.
        for (int i = 0; i < 7; ++i)
            c.channels[i] = std::uint8_t(i * 40);
        f.WriteColor("sevenColour", c);
        // What follows this tag is written without keys, one bare row of three numbers and one of
        // five.
        f.WriteTag("list");
        f.WriteVector3Value(three);
        f.WriteDoublesValue(5, five);
        f.Close();
    }
    Write("session", "patches.txt", ReadText(tmp));
    fs::remove(tmp);
}

// The printer section as the printer document writes it, inside a session:
// CMYK with both lists and their measured values, and seven colours with
// their channels and curves.
void PrintSessions()
{
    const fs::path tmp = fs::temp_directory_path() / "quarel-seed-print.psn";
    // Puts a session header in front of the section the document writes itself. Both documents go
    // through the same temporary file, which Open replaces each time.
    auto write = [&](CProofPrintDocCore& doc, const char* name) {
        CSessionFile f;
        f.Open(tmp, CStdioFileEx::modeCreate | CStdioFileEx::modeWrite);
        f.WriteTag("QuarelProofSessionV1.4");
        f.WriteInt("CurrentWizard", 1);
        f.WriteInt("CurrentWizardPage", 9);
        f.WriteTag("QuarelProofPrintData");
        doc.WritePrintData(f);
        f.Close();
        Write("print_session", name, ReadText(tmp));
    };
    {
        CProofPrintDocCore doc(nullptr);
        // Preferences are loaded before the fields are set, so that loading cannot replace the
        // values meant for the seed.
        doc.LoadPreferences(false);
        doc.m_nPrinterType = PT_CMYKPrinter;
        doc.m_editProfilePath = "/home/user/.local/share/icc/Printer \"A\".icc";
        // Three points of two numbers each, which is why the count passed below is 3 and not 6.
        const double curve[] = {0.1, 0.05, 0.5, 0.45, 0.9, 0.95};
        doc.SetCustomBlackCurve(3, curve);
        // The arrays come from the document class's own allocators and are handed to doc; nothing
        // here frees them.
        ColorValue* linear = CProofPrintDocCore::AllocPatches(6);
        for (int i = 0; i < 6; ++i) {
            linear[i].kind = 2;
            // Each patch has one channel set, cycling through the four, and 13107 is a fifth of
            // 65535: the six patches run from 0 to full in steps of 20 percent.
            ColorValueSet16(linear[i], i % 4, static_cast<std::uint16_t>(i * 13107));
        }
        doc.SetLinearPatches(6, 0x434D594B, linear);
        double* linearLab = CProofPrintDocCore::AllocMeasured(6);
        // Eighteen numbers are six L, a, b triples. L falls from 95 to 35 in steps of 12, while a
        // stays at -0.5 and b at 1.
        for (int i = 0; i < 18; ++i)
            linearLab[i] = i % 3 == 0 ? 95 - 12 * (i / 3) : (i % 3) * 1.5 - 2;
        doc.SetAcquiredLinearData(6, linearLab);
        ColorValue* patches = CProofPrintDocCore::AllocPatches(40);
        for (int i = 0; i < 40; ++i) {
            patches[i].kind = 2;
            // The remainder keeps the value within 16 bits: patch 23 gets 62813 and patch 24
            // starts again at 8.
            ColorValueSet16(patches[i], i % 4, static_cast<std::uint16_t>((i * 2731) % 65536));
        }
        doc.SetColorPatches(40, 0x434D594B, patches);
        double* lab = CProofPrintDocCore::AllocMeasured(40);
        for (int i = 0; i < 40; ++i) {
            // Keeps the forty readings plausible as Lab: L rises from 20 to 93.125, a stays within
            // -40 to 39 and b within -29 to 30.
            lab[3 * i] = 20 + i * 1.875;
            lab[3 * i + 1] = -40 + (i * 7) % 80;
            lab[3 * i + 2] = 30 - (i * 11) % 60;
        }
        doc.SetAcquiredColorData(40, lab);
        write(doc, "cmyk-lists.psn");
    }
    {
        CProofPrintDocCore doc(nullptr);
        doc.LoadPreferences(false);
        doc.m_nPrinterType = PT_7Color;
        const double violet[] = {30.25, 40.5, -60.125};
        doc.SetColorantInfo(PT_7Color, 6, "Violett", violet);
        const double pts[] = {0, 0, 0.25, 0.1, 0.7, 0.8, 1, 1};
        // Sets curves for the last three of the seven channels only. Hue and saturation differ per
        // channel, 24 and 46 for channel 4, 26 and 44 for channel 6, so a mix-up between channels
        // is visible.
        for (int ch = 4; ch < 7; ++ch) {
            int size = 4, hue = 20 + ch, sat = 50 - ch;
            doc.SetColorantCurve(PT_7Color, ch, &hue, &sat, &size, pts);
        }
        write(doc, "seven-colour.psn");
    }
    fs::remove(tmp);
}

// The display and input sections in the order and forms their documents
// write them (display calibrated with two patches, input with two corners).
void WorkflowSessions()
{
    const fs::path tmp = fs::temp_directory_path() / "quarel-seed-workflow.psn";
    {
        CSessionFile f;
        f.Open(tmp, CStdioFileEx::modeCreate | CStdioFileEx::modeWrite);
        f.WriteTag("QuarelProofSessionV1.4");
        f.WriteInt("CurrentWizard", 3);
        f.WriteInt("CurrentWizardPage", 12);
        f.WriteTag("QuarelProofViewData");
        f.WriteInt("viewDisplayType", 2);
        f.WriteInt("viewSelection", 9);
        f.WriteInt("viewPortSelection", 0);
        f.WriteDouble("viewDarkestBlack", 0.35);
        f.WriteDouble("viewDarkestBlackRange", 0.05);
        f.WriteDouble("viewLightestBlack", 0.9);
        f.WriteDouble("viewBrightestWhite", 182.5);
        f.WriteBool("bMonitorCalibrated", 1);
        // Must equal the number of patch pairs written by the loop below, whose keys end in 0 and
        // 1.
        f.WriteInt("viewPatchCount", 2);
        // The two numbers are the four-letter signatures "RGB " and "Yxy ", the spaces of the
        // shown and the measured patches.
        f.WriteColorSpace("viewPatchesColorspace", 0x52474220);
        f.WriteColorSpace("viewMeasureColorspace", 0x59787920);
        // Patch 0 is black with a measured luminance of 0.4, patch 1 is white with 120.5; both
        // have the chromaticity of D65. The white and black index keys after the loop refer to
        // these positions.
        for (int i = 0; i < 2; ++i) {
            ColorValue shown{}, measured{};
            shown.kind = 0;
            for (int c = 0; c < 3; ++c)
                ColorValueSet16(shown, c, static_cast<std::uint16_t>(i * 65535));
            measured.kind = 10;
            ColorValueSetDouble(measured, 0, i ? 120.5 : 0.4);
            ColorValueSetDouble(measured, 1, 0.3127);
            ColorValueSetDouble(measured, 2, 0.329);
            f.WriteColor(("viewPatches" + std::to_string(i)).c_str(), shown);
            f.WriteColor(("viewMeasure" + std::to_string(i)).c_str(), measured);
        }
        f.WriteInt("nWhitePatchIndex", 1);
        f.WriteInt("nBlackPatchIndex", 0);
        f.WriteInt("nManualBrightChoice", -1);
        f.WriteDouble("viewLastContrast", 53);
        f.WriteDouble("viewLastBright", 70);
        f.WriteQuotedText("sCustomGammaFile", "/home/user/gamma \"2\".txt");
        f.WriteInt("vdvbBranch", 1);
        // The wanted and the measured white point have the same keys apart from the prefix. Every
        // field in the inner list is written as 1 except KVal, the temperature.
        for (const char* prefix : {"WhitePt", "WhitePtMeasured"}) {
            const std::string p = prefix;
            for (const char* field : {"bMonitorNative", "bIsFixed", "bIsCustom", "fixedType", "bHasCustom", "bIsKInRange",
                                      "KVal"})
                f.WriteInt((p + field).c_str(), std::strcmp(field, "KVal") == 0 ? 6500 : 1);
            f.WriteDouble((p + "CIEx").c_str(), 0.3127);
            f.WriteDouble((p + "CIEy").c_str(), 0.329);
        }
        f.WriteDouble("dDesiredBlackLuminance", 0.6);
        f.WriteDouble("dDesiredWhiteLuminance", 120);
        f.WriteInt("viewGammaSelection", 139);
        f.WriteBool("bViewProfileCreated", 1);
        f.WriteQuotedText("sLastSavedProfileName", "/home/user/.local/share/icc/Display.icc");
        // The limits are written in several short loops because the order of the keys matters:
        // each loop covers neighbouring keys that share a value, with the two clip flags in their
        // places between.
        for (const char* key : {"dLcdPureWhiteMin", "dLcdAlmostWhiteMin"})
            f.WriteDouble(key, 0.5);
        f.WriteInt("bLcdMinClip", 0);
        for (const char* key : {"dLcdPureWhiteAdjMin", "dLcdAlmostWhiteAdjMin", "dLcdPureWhiteMax", "dLcdAlmostWhiteMax"})
            f.WriteDouble(key, 99.5);
        f.WriteInt("bLcdMaxClip", 1);
        for (const char* key : {"dLcdPureWhiteAdjMax", "dLcdAlmostWhiteAdjMax"})
            f.WriteDouble(key, 98);
        f.WriteInt("lcdRoomLighting", 101);
        f.WriteDouble("dLastBrightWhite", 121.25);
        f.Close();
    }
    Write("display_session", "calibrated.psn", ReadText(tmp));
    {
        CSessionFile f;
        f.Open(tmp, CStdioFileEx::modeCreate | CStdioFileEx::modeWrite);
        f.WriteTag("QuarelProofSessionV1.4");
        f.WriteInt("CurrentWizard", 2);
        f.WriteInt("CurrentWizardPage", 3);
        f.WriteTag("QuarelProofScanData");
        // This class and the adjustment of 120 further down lie inside the ranges
        // InputSessionFuzz.cpp checks, 1 to 7 and 50 to 150.
        f.WriteInt("refTargetClass", 5);
        f.WriteQuotedText("refTargetPath", "/usr/share/color/icc/Hueboard DC.txt");
        f.WriteQuotedText("scannedImagePath", "/home/user/scan \"dc\".tif");
        for (int i = 0; i < 4; ++i) {
            const std::string k = std::to_string(i);
            // All four flags are written, but a point follows only where its flag is set. Each
            // point carries its own index, since InputSessionFuzz.cpp fails a good corner whose
            // number differs from its place.
            f.WriteBool(("bIsGoodCropPoint" + k).c_str(), i < 2);
            if (i < 2)
                f.WriteCropPoint(("CropPoints" + k).c_str(), CropPoint{1, i, std::int16_t(40 + 600 * i), 32});
        }
        f.WriteInt("ExposureAdjustment", 120);
        f.Close();
    }
    Write("input_session", "two-corners.psn", ReadText(tmp));
    fs::remove(tmp);
}

void Trends()
{
    const fs::path tmp = fs::temp_directory_path() / "quarel-seed-trend.txt";
    // The file is opened for appending, so one left by an interrupted run would otherwise put its
    // old records into the seed.
    fs::remove(tmp);
    {
        CTrendFile f;
        f.OpenForAppend(tmp);
        TrendRecord r;
        r.profileName = "My Display 2.icc";
        r.profileDate = 1709647629;
        r.evalDate = 1796112000;
        r.deltaE = 1.23456;
        r.swatchCount = 24;
        f.AppendRecord(r);
        // The same record is changed and appended again, so fields not touched carry over: the
        // second is 30 days later, and the third keeps that day and the difference of 0.5 under
        // another name.
        r.evalDate += 86400 * 30;
        r.deltaE = 0.5;
        f.AppendRecord(r);
        r.profileName = "Other.icm";
        r.swatchCount = 48;
        f.AppendRecord(r);
        f.Close();
    }
    Write("trend", "trend.txt", ReadText(tmp));
    fs::remove(tmp);
}

// ---- 3DMF ------------------------------------------------------------------------------

void Models()
{
    // Builds a tree with a shader, a coloured grid and a group holding lines, a polygon and
    // labels, so the written seed nests nodes as well as listing them.
    GamutModel m;
    GamutNode shader;
    shader.type = GamutNode::Shader;
    m.members.push_back(shader);
    GamutNode grid;
    grid.type = GamutNode::TriGrid;
    grid.rows = 2;
    grid.cols = 3;
    // Six vertices fill the 2 by 3 grid exactly, as CheckDrawable in Gamut3dmfFuzz.cpp demands.
    // Every second vertex has no flagged normal, which gives the writer mixed attributes within
    // one grid.
    for (int i = 0; i < 6; ++i) {
        GamutVertex v;
        v.position = {0.1f * i, 0.3f + 0.01f * i, 0.5f};
        v.hasColor = true;
        v.color = {0.2f, 0.4f, 1.0f / (i + 1)};
        v.hasNormal = i % 2 == 0;
        v.normal = {0, 0, 1};
        grid.vertices.push_back(v);
    }
    m.members.push_back(grid);
    GamutNode group;
    group.type = GamutNode::Group;
    GamutNode line;
    line.type = GamutNode::PolyLine;
    for (int i = 0; i < 4; ++i) {
        GamutVertex v;
        // Steps such as 0.1 have no exact binary value. The target compares positions exactly
        // after writing and reading, so these numbers exercise the digits the writer keeps.
        v.position = {0.17f + 0.1f * i, 0.01f * i * i, 0.5f};
        line.vertices.push_back(v);
    }
    group.children.push_back(line);
    GamutNode poly;
    poly.type = GamutNode::Polygon;
    poly.vertices = line.vertices;
    // Cuts the copied line down to three vertices, the fewest CheckDrawable accepts for a polygon.
    poly.vertices.resize(3);
    group.children.push_back(poly);
    group.children.push_back(NewAxisLabel(0, 0, 0, 1.05f));
    group.children.push_back(NewAxisLabel(2, 0, 0.9f, 0));
    m.members.push_back(group);
    std::string text;
    WriteGamut3dmf(m, text);
    Write("gamut3dmf", "model.3dmf", text);
    // Written by hand to hold what WriteGamut3dmf need not produce: a comment, an unknown object
    // with nested brackets, an empty group, and vertex attribute sets with only a colour, only a
    // normal or nothing.
    Write("gamut3dmf", "foreign.3dmf",
          "3DMetafile ( 1 6 Normal toc> )\nBeginGroup ( DisplayGroup ( ) )\n"
          "# a comment\nUnknownObject ( 1 2 ( 3 ) )\n"
          "Container ( Polygon ( 3 0 0 0 1 1 1 2 2 2 ) VertexAttributeSetList ( 3 Exclude 0\n"
          "  Container ( AttributeSet ( ) DiffuseColor ( 1 0 0 ) Other ( 1 ) )\n"
          "  Container ( AttributeSet ( ) Normal ( 0 1 0 ) )\n"
          "  Container ( AttributeSet ( ) )\n) )\n"
          "BeginGroup ( DisplayGroup ( ) )\nEndGroup ( )\nEndGroup ( )\n");
}

// ---- packed pictures ---------------------------------------------------------------

std::vector<std::uint8_t> Bmp(int w, int h, int bits, bool topDown)
{
    // Up to 8 bits a pixel is an index, so there are 2 to the power of bits colours: 256 for 8
    // bits, 2 for 1 bit. Deeper pictures have no palette.
    const int paletteEntries = bits <= 8 ? 1 << bits : 0;
    // BMP rows are padded to whole groups of 4 bytes. Three pixels of 24 bits need 9 bytes and
    // take 12; nine pixels of 1 bit need 2 and take 4.
    const std::uint32_t rowBytes = std::uint32_t((w * bits + 31) / 32 * 4);
    // The pixels start after the 14-byte file header, the 40-byte picture header and 4 bytes per
    // palette entry: at 54 without a palette, at 1078 with 256 entries.
    const std::uint32_t offset = 14 + 40 + std::uint32_t(paletteEntries) * 4;
    std::vector<std::uint8_t> b(offset + rowBytes * std::uint32_t(h));
    // BMP numbers are little-endian; writing them byte by byte keeps the result the same on any
    // machine.
    auto le32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
    };
    b[0] = 'B';
    b[1] = 'M';
    le32(2, std::uint32_t(b.size()));
    le32(10, offset);
    le32(14, 40);
    le32(18, std::uint32_t(w));
    // A negative height marks rows stored from the top down; the cast keeps its two's complement
    // bits.
    le32(22, std::uint32_t(topDown ? -h : h));
    // The plane count and the depth are 16-bit fields. Their high bytes stay at the zero the
    // vector was filled with, as do the fields not set here, among them the compression, where
    // zero means none.
    b[26] = 1;
    b[28] = std::uint8_t(bits);
    le32(34, rowBytes * std::uint32_t(h));
    le32(46, std::uint32_t(paletteEntries));
    // An even grey ramp with equal blue, green and red. With 256 entries the factor is 1 and entry
    // i is grey i; with 2 entries it is 255 and entry 1 is white.
    for (int i = 0; i < paletteEntries; ++i)
        le32(54 + std::size_t(i) * 4, std::uint32_t(i * 0x010101 * (255 / std::max(paletteEntries - 1, 1))));
    // Fills by position in the file, row padding included, so no byte of the seed depends on
    // leftover memory.
    for (std::size_t i = offset; i < b.size(); ++i)
        b[i] = std::uint8_t(i * 29);
    return b;
}

void Pictures(const fs::path& source)
{
    struct Case
    {
        const char* name;
        int w, h, bits;
        bool topDown;
    } cases[] = {{"rgb24.bmp", 3, 2, 24, false}, {"rgba32-top-down.bmp", 2, 3, 32, true}, {"palette8.bmp", 5, 2, 8, false},
                 {"mono1.bmp", 9, 2, 1, false}};
    // Between them the cases cover rows with and without padding, both row orders and pictures
    // with and without a palette.
    for (const Case& c : cases) {
        const auto bmp = Bmp(c.w, c.h, c.bits, c.topDown);
        const auto packed = PackGzipResource(bmp.data(), bmp.size());
        Write("packed_picture", std::string(c.name) + ".gz", packed.data(), packed.size());
    }
    // Stored without packing in the same folder, so the corpus also has a picture that does not
    // start as gzip data.
    const auto raw = Bmp(4, 4, 24, false);
    Write("packed_picture", "raw24.bmp", raw.data(), raw.size());
    // The last two seeds are byte copies from the source folder, the only part of the program that
    // needs its second argument.
    Write("packed_picture", "632.bmp.gz", ReadText(source / "resources/QuarelProfiler/gzdata/632.bmp.gz"));
    Write("tiff", "613.tif", ReadText(source / "resources/QuarelProfiler/tiffdata/613.tif"));
}

// ---- gamut solids -----------------------------------------------------------------------

// The six faces of the RGB cube on n x n grids through sRGB -> Lab, in the
// target's input form (hundredths as 16-bit numbers, ids from grid places).
void Solids()
{
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM x = cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    for (int n : {2, 3, 5}) {
        // The target takes 1 + 5 % 6 = 6 faces from the first byte and 2 + (n - 2) % 15 = n from
        // the second; the zero flags byte selects hundredths. With 8 bytes per sample the seed for
        // n = 2 is 3 + 24 * 8 = 195 bytes.
        std::vector<std::uint8_t> out = {5, std::uint8_t(n - 2), 0};
        for (int k = 0; k < 3; ++k)
            for (int v = 0; v < 2; ++v) {
                // k is the axis held fixed and v the side. Rows and columns change places between
                // the two sides, so that column direction cross row direction points out of the
                // cube on every face and all faces wind alike.
                const int colCh = v ? (k + 1) % 3 : (k + 2) % 3;
                const int rowCh = v ? (k + 2) % 3 : (k + 1) % 3;
                for (int r = 0; r < n; ++r)
                    for (int c = 0; c < n; ++c) {
                        int idx[3];
                        idx[k] = v ? n - 1 : 0;
                        idx[colCh] = c;
                        idx[rowCh] = r;
                        // Scales grid places to 0 to 1; n is at least 2, so the divisor is never
                        // zero.
                        const double rgb[3] = {idx[0] / double(n - 1), idx[1] / double(n - 1),
                                               idx[2] / double(n - 1)};
                        double labv[3];
                        cmsDoTransform(x, rgb, labv, 1);
                        for (double comp : labv) {
                            // Rounds to signed hundredths and keeps the two's complement bits, low
                            // byte first as the target's U16 reads them: -12.34 becomes -1234,
                            // stored as 2E FB.
                            const auto q = std::uint16_t(std::int16_t(std::lround(comp * 100)));
                            out.push_back(std::uint8_t(q));
                            out.push_back(std::uint8_t(q >> 8));
                        }
                        // The id depends only on the place in the cube, so samples on an edge or
                        // corner shared by several faces get the same id. For n = 3 the last
                        // corner is (2 * 3 + 2) * 3 + 2 = 26.
                        const int id = (idx[0] * n + idx[1]) * n + idx[2];
                        out.push_back(std::uint8_t(id));
                        out.push_back(std::uint8_t(id >> 8));
                    }
            }
        Write("gamut_solid", "srgb-cube-" + std::to_string(n), out.data(), out.size());
    }
    cmsDeleteTransform(x);
    cmsCloseProfile(srgb);
    cmsCloseProfile(lab);
}

// ---- viewer sessions ------------------------------------------------------------

// Two profiles (one with gamut points) and a small image; the profile's file
// is installed, so loading finds it; the image's is gone, so it is missing.
void ViewerSessions()
{
    // The image is built from a real file, which must exist until Load has run and is removed
    // straight after.
    const fs::path tif = fs::temp_directory_path() / "viewer-seed.tif";
    TIFF* t = TIFFOpen(tif.c_str(), "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 4u);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, 3u);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // One row of 4 pixels with 3 samples each. The largest value written is 80 + 99 = 179, so
    // nothing wraps.
    std::uint8_t row[12];
    for (std::uint32_t r = 0; r < 3; ++r) {
        for (int k = 0; k < 12; ++k)
            row[k] = std::uint8_t(r * 40 + std::uint32_t(k) * 9);
        TIFFWriteScanline(t, row, r, 0);
    }
    TIFFClose(t);
    CDisplayImage image(tif.string());
    image.Load();
    fs::remove(tif);
    CDisplayProfile a("/usr/share/color/icc/sRGB.icc"), b("/usr/share/color/icc/sRGB.icc");
    // Six floats from 0 to 50 in steps of 10. The buffer comes from CmsTaskAlloc and is not freed
    // here once it has been passed to the first profile.
    auto* points = static_cast<float*>(CmsTaskAlloc(6 * sizeof(float)));
    for (int i = 0; i < 6; ++i)
        points[i] = float(i) * 10.0f;
    a.SetGamutPoints(points, 6, 0.0, 100.0);
    // The session is given the addresses of these locals, so they must stay alive until the last
    // StoreSession call below.
    const auto session = StoreSession({&a, &b, &image});
    Write("viewer_session", "two-profiles-and-image.qvd", session.data(), session.size());
    // A session with no items at all, the smallest form a reader has to accept.
    const auto empty = StoreSession({});
    Write("viewer_session", "empty.qvd", empty.data(), empty.size());
    // The earlier edition's form of the same items, serial numbers first.
    a.SetSerial(0);
    b.SetSerial(3);
    image.SetSerial(4);
    // Stores the same three objects again, so the two seeds differ through the chosen form and the
    // serial numbers, not through their items.
    const auto earlier = StoreSession({&a, &b, &image}, ViewerSessionForm::Tzpw);
    Write("viewer_session", "two-profiles-and-image.tzpw", earlier.data(), earlier.size());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s CORPUS-FOLDER SOURCE-FOLDER\n", argv[0]);
        return 2;
    }
    // Has to be set before the first generator, as every Write builds its path from it.
    g_root = argv[1];
    // Little CMS reports errors to nobody by default; this shows them on the error stream, and the
    // run carries on unless a profile cannot be saved.
    cmsSetLogErrorHandler([](cmsContext, cmsUInt32Number, const char* text) { std::fprintf(stderr, "lcms2: %s\n", text); });
    // The generators do not depend on each other's output. Tiffs and Pictures both write to the
    // tiff folder, under different names.
    Profiles();
    Tiffs();
    Sessions();
    PrintSessions();
    WorkflowSessions();
    Trends();
    Models();
    Pictures(argv[2]);
    Solids();
    ViewerSessions();
    return 0;
}
