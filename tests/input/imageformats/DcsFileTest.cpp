/*
 * Writes EPS plates, EPS master files and complete DCS sets into the test directory, then reads
 * them back as raw bytes to check the headers, the plate references and the ink values. The first
 * two tests drive epsFormat and epscomFormat directly through an opened file. The later ones run
 * CDCSFile or WriteDcsBeside on small generated TIFFs, where the references in the master must
 * lead to the plates appended behind it. Failure paths matter as much: a refused or stopped run
 * has to return its specific code and leave no output behind, or the old file untouched. Rendering
 * and TIFF inspection depend on external tools and are skipped when those are not installed.
 */
#include "input/imageformats/DcsFile.h"
#include "input/imageformats/EpsFormat.h"
#include "input/imageformats/TiffFormat.h"
#include "input/imageformats/TiffMessages.h"
#include "platform/AtomicFile.h"
#include "tests/input/imageformats/TiffTestFiles.h"
#include "tests/support/ExternalTools.h"
#include "tests/support/TiffPixels.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <tiffio.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

using quarel::test::HaveTool;
using quarel::test::RenderPostScript;
using quarel::test::RunTool;

// Keeps each byte of the file, zeros included, so a position in the string is also an offset in
// the file. The plate reference checks depend on that.
std::string ReadText(const std::filesystem::path& path)
{
    const auto bytes = ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// A writer on a fresh file, closed when the test is done with it.
struct OpenWriter
{
    // Holds a reference to the writer, so the writer must be declared first and outlive this
    // object.
    explicit OpenWriter(epsFormat& w, const std::string& name) : writer(w), path(TestDir() / name)
    {
        std::filesystem::remove(path);
        // A constructor cannot use the ASSERT macros, since they return from the function. A
        // failed open is recorded here and the test runs on.
        EXPECT_EQ(w.File().OpenPath(path.c_str(), O_RDWR | O_CREAT | O_TRUNC), 0);
    }
    // The handle is closed before the file is read, so the text is what ended up on disk. The
    // writer keeps its settings and can still be asked for its resources afterwards.
    std::string Close()
    {
        writer.File().Close();
        return ReadText(path);
    }
    epsFormat& writer;
    std::filesystem::path path;
};

TEST(EpsFormat, HeaderNumbers)
{
    epscomFormat plate;
    OpenWriter file(plate, "plate.eps");
    plate.SetColumns(2550);
    plate.SetRows(3300);
    plate.SetChannelCount(1);
    plate.SetPlateIndex(0);
    ASSERT_EQ(plate.SetResolution(2, 300, 300), 0);
    // The resolution is held as dots per inch times 65536: 300 * 65536 = 19660800.
    EXPECT_EQ(plate.GetResolution(), 19660800u);
    ASSERT_EQ(plate.WriteEps(), 0);
    const std::string text = file.Close();
    // rfind with position 0 can match at the start alone, so this is a prefix test that does not
    // search the whole file.
    EXPECT_EQ(text.rfind("%!PS-Adobe-3.0 EPSF-3.0\r%%Creator: \r", 0), 0u);
    // The box is in points: 2550 * 72 / 300 = 612 and 3300 * 72 / 300 = 792.
    EXPECT_NE(text.find("%%BoundingBox: 0 0 612 792\r"), std::string::npos);
    EXPECT_NE(text.find("%%HiResBoundingBox: 0 0 612.000000 792.000000\r"), std::string::npos);
    EXPECT_NE(text.find("72 65536 mul 19660800 div dup cols mul exch rows mul scale\r"), std::string::npos);
    EXPECT_NE(text.find("%ImageData: 2550 3300 8 4 0 0 1 \"beginimage\"\r"), std::string::npos);
    // The binary count covers the 11 bytes of "beginimage" and its carriage return as well as one
    // byte per pixel: 8415000 + 11 = 8415011.
    const std::string binary = "%%BeginBinary: " + std::to_string(2550 * 3300 + 11) + "\rbeginimage\r";
    const auto data = text.find(binary);
    ASSERT_NE(data, std::string::npos);
    // The image area is reserved between "beginimage" and the closing text.
    EXPECT_EQ(text.substr(data + binary.size() + 2550 * 3300), "\r%%EndBinary\rgrestore end\rgrestore\r");

    epsFormat cm;
    ASSERT_EQ(cm.SetResolution(3, 118.11, 118.11), 0);
    // Unit 3 is the centimetre, so the value is multiplied by 2.54. 118.11 dots per centimetre
    // come to 299.9994 per inch, and the cast drops the fraction instead of rounding.
    EXPECT_EQ(cm.GetResolution(), static_cast<std::uint32_t>(118.11 * 65536 * 2.54));
    // Unit 1 means that the TIFF has no absolute unit, so no size in points can be derived.
    EXPECT_EQ(cm.SetResolution(1, 72, 72), epsFormat::kWriteFailed);
    std::int32_t w = 0, h = 0;
    EXPECT_EQ(cm.GetBoundingBox(&w, &h), epsFormat::kWriteFailed); // no size yet

    // Has a size and a resolution like the plate above, but no channel count or plate index. Both
    // the header and the image data must then be refused.
    epscomFormat unset;
    OpenWriter unsetFile(unset, "unset.eps");
    unset.SetColumns(4);
    unset.SetRows(4);
    unset.SetResolution(2, 72, 72);
    EXPECT_EQ(unset.WriteEps(), epsFormat::kWriteFailed);
    std::uint8_t pixel = 0;
    EXPECT_EQ(unset.BeginImage(&pixel, 1), epsFormat::kWriteFailed);
    unsetFile.Close();
}

TEST(EpsFormat, MasterReferencesAndResources)
{
    epsFormat master;
    OpenWriter file(master, "master.eps");
    const char* names[] = {"Cyan", "Magenta", "Yellow", "Black"};
    for (int i = 0; i < 4; ++i)
        master.SetPlateName(i, names[i]);
    master.SetColumns(10);
    master.SetRows(10);
    master.SetResolution(2, 72, 72);
    ASSERT_EQ(master.WriteEps(), 0);
    // Patching goes back into a header that is already written, so WriteEps has to come first. The
    // reference field has a fixed width of 21 characters: "1234 567890" takes 11 and 10 spaces
    // fill the rest.
    ASSERT_EQ(master.PatchPlateReference(0, 1234, 567890), 0);
    // These two numbers need 12 + 1 + 11 = 24 characters, more than the 21 reserved. The call
    // fails and the magenta field must stay blank, as checked below.
    EXPECT_EQ(master.PatchPlateReference(1, 123456789012, 12345678901), epsFormat::kSeekFailed);
    const std::string text = file.Close();
    EXPECT_NE(text.find("%%DocumentProcessColors: Cyan Magenta Yellow Black\r"), std::string::npos);
    EXPECT_NE(text.find("%%PlateFile: (cyan) EPS #1234 567890          \r"), std::string::npos);
    EXPECT_NE(text.find("%%PlateFile: (magenta) EPS #                     \r"), std::string::npos);

    // Resource block: 8BIM, id, name padded to even, size, data, pad.
    std::vector<std::uint8_t> data;
    // The resources are built from the names and colours set above, so this works although the
    // file is closed.
    ASSERT_EQ(master.BuildPhotoshopResources(data), 0);
    ASSERT_GE(data.size(), 32u);
    EXPECT_EQ(std::string(data.begin(), data.begin() + 4), "8BIM");
    EXPECT_EQ(data[4], 0x03);
    EXPECT_EQ(data[5], 0xEE);
    // The length byte and the 19 characters make 20, already even, so no pad follows. The size
    // field therefore starts at 4 + 2 + 1 + 19 = 26 and the data at 30.
    EXPECT_EQ(data[6], 19);
    EXPECT_EQ(std::string(data.begin() + 7, data.begin() + 26), "Alpha Channel Names");
    // Each Pascal string takes one length byte plus its text: Cyan 5, Magenta 8, Yellow 7 and
    // Black 6, together 26.
    const std::uint32_t namesSize = 5 + 8 + 7 + 6; // Pascal strings of the four names
    EXPECT_EQ((std::uint32_t(data[26]) << 24) | (data[27] << 16) | (data[28] << 8) | data[29], namesSize);
    EXPECT_EQ(data[30], 4);
    const std::size_t second = 30 + namesSize; // even size: no pad
    EXPECT_EQ(std::string(data.begin() + second, data.begin() + second + 4), "8BIM");
    EXPECT_EQ(data[second + 5], 0xEF);
    // Here the length byte and 22 characters make 23, so one zero pads the name to 24. That moves
    // the size field to second + 30 and the data to second + 34.
    EXPECT_EQ(data[second + 6], 22);
    EXPECT_EQ(data[second + 7 + 22], 0); // pad after the odd name
    EXPECT_EQ(data[second + 33], 56);
    EXPECT_EQ(data.size(), second + 34 + 56);
    // The count is in resource bytes, 56 + 34 + 56 = 146, not in hex digits. The hex text must
    // open with the same signature and id as the block built above.
    EXPECT_NE(text.find("%BeginPhotoshop: " + std::to_string(data.size()) + "\r% 3842494D03EE"), std::string::npos);

    epsFormat custom;
    OpenWriter customFile(custom, "custom.eps");
    const char* customNames[] = {"Cyan", "Magenta", "Yellow", "Orange", "Green", "Black"};
    for (int i = 0; i < 6; ++i) {
        custom.SetPlateName(i, customNames[i]);
        // The cyan share differs from plate to plate, so a colour line paired with the wrong name
        // would show up. Plate 2, Yellow, gets 0.20.
        const double cmyk[4] = {0.1 * i, 0.25, 0, 1};
        custom.SetPlateCmyk(i, cmyk);
    }
    // A name for plate 8 must not disturb the six plates set above.
    custom.SetPlateName(8, "ignored");
    custom.SetChannelCount(6);
    custom.SetColumns(10);
    custom.SetRows(10);
    custom.SetResolution(2, 72, 72);
    ASSERT_EQ(custom.WriteEps(), 0);
    const std::string customText = customFile.Close();
    EXPECT_NE(customText.find("%%DocumentCustomColors: (Cyan)\r%%+ (Magenta)\r"), std::string::npos);
    EXPECT_NE(customText.find("%%CMYKCustomColor: 0.20 0.25 0.00 1.00 (Yellow)\r"), std::string::npos);
    // Cyan in slot 0 is referenced in lower case, while Black, in slot 5 of this set, keeps the
    // spelling it was given.
    EXPECT_NE(customText.find("%%PlateFile: (cyan) EPS "), std::string::npos);
    EXPECT_NE(customText.find("%%PlateFile: (Black) EPS "), std::string::npos);
}

// One plate entry of the master: the offset and length are in bytes, and the offset counts from
// the start of the file.
struct PlateRef
{
    std::string name;
    long offset = 0, length = 0;
};

// Collects the plate references in file order. The marker is 14 characters long, so the name
// starts at at + 14 and runs to the closing bracket; the two numbers are read from behind the next
// '#'.
std::vector<PlateRef> PlateRefs(const std::string& text)
{
    std::vector<PlateRef> refs;
    for (std::size_t at = 0; (at = text.find("%%PlateFile: (", at)) != std::string::npos; ++at) {
        PlateRef r;
        const auto close = text.find(')', at);
        r.name = text.substr(at + 14, close - at - 14);
        std::sscanf(text.c_str() + text.find('#', close), "#%ld %ld", &r.offset, &r.length);
        refs.push_back(r);
        // Stops at nine entries, one more than the eight plates a set can hold, so a surplus still
        // fails the caller's count while the list stays short.
        if (refs.size() > 8)
            break;
    }
    return refs;
}

// Photometric 5 marks separated inks, the kind of source a DCS set is made from; the refusal tests
// pass other values.
std::filesystem::path Source(std::uint16_t samples, const std::string& name, std::uint16_t bits = 8,
                             std::uint16_t photometric = 5)
{
    TiffLayout layout;
    layout.width = 40;
    layout.height = 20;
    layout.samples = samples;
    layout.bits = bits;
    layout.photometric = photometric;
    // At 72 dots per inch one pixel is one point, so a plate rendered at 72 gives back exactly 40
    // by 20 pixels.
    layout.xRes = layout.yRes = 72;
    return WriteTestTiff(layout, name);
}

// Stands in for a real colour conversion with results that are easy to foresee: the lightness
// becomes the cyan share and the other inks are constant.
void FakeLabToCmyk(const double lab[3], double cmyk[4], void*)
{
    cmyk[0] = lab[0] / 100;
    cmyk[1] = 0.5;
    cmyk[2] = 0.25;
    cmyk[3] = 0;
}

TEST(DcsFile, PlatesRenderToTheirChannels)
{
    TiffMessageGuard quiet;
    // Four channels give a set of process inks; six add two custom plates, which take a different
    // header.
    for (std::uint16_t channels : {4, 6}) {
        SCOPED_TRACE(channels);
        const auto source = Source(channels, "composite" + std::to_string(channels) + ".tif");
        const auto out = TestDir() / ("set" + std::to_string(channels) + ".eps");
        CDCSFile dcs;
        dcs.SetCreator("Quarel");
        dcs.SetCreatorSuffix("");
        dcs.SetOutputPath(out.string());
        dcs.SetLabToCmykCallback(FakeLabToCmyk, nullptr);
        std::vector<int> progress;
        dcs.SetProgressCallback(
            [](int percent, void* user) -> std::uint8_t {
                // The callback is a plain function pointer and cannot capture, so the vector
                // travels through the user pointer. Returning nonzero lets the run go on; zero
                // stops it.
                static_cast<std::vector<int>*>(user)->push_back(percent);
                return 1;
            },
            &progress);
        ASSERT_EQ(dcs.WriteFromTiff(source.c_str()), 0);
        // Sorted order permits repeated values, so progress may stand still but not run backwards.
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
        EXPECT_LE(progress.back(), 100);
        const std::string text = ReadText(out);
        EXPECT_EQ(text.rfind("%!PS-Adobe-3.0 EPSF-3.0\r%%Creator: Quarel \r%%Title: set", 0), 0u);
        const auto refs = PlateRefs(text);
        // Must be fatal, because the checks below index into the list.
        ASSERT_EQ(refs.size(), channels);
        if (channels == 4) {
            EXPECT_NE(text.find("%%DocumentProcessColors: Cyan Magenta Yellow Black\r"), std::string::npos);
            EXPECT_EQ(refs[0].name, "cyan");
            EXPECT_EQ(refs[3].name, "black");
        } else {
            // The 0.63 comes from FakeLabToCmyk: it is the lightness of the Orange plate divided
            // by 100, written with two decimals. The line shows that the callback was used.
            EXPECT_NE(text.find("%%CMYKCustomColor: 0.63 0.50 0.25 0.00 (Orange)\r"), std::string::npos);
            EXPECT_EQ(refs[4].name, "Orange");
            EXPECT_EQ(refs[5].name, "Green");
        }
        for (std::size_t i = 0; i < refs.size(); ++i) {
            SCOPED_TRACE(i);
            const std::string plate = text.substr(refs[i].offset, refs[i].length);
            EXPECT_EQ(plate.rfind("%!PS-Adobe-3.0 EPSF-3.0\r%%Creator: \r", 0), 0u);
            // Each plate must end where the next begins, and the last one at the end of the file,
            // so there are no gaps, overlaps or trailing bytes.
            const long next = i + 1 < refs.size() ? refs[i + 1].offset : long(text.size());
            EXPECT_EQ(refs[i].offset + refs[i].length, next);
            // Without Ghostscript the pixel comparison is left out, but the offsets and headers of
            // the remaining plates are still checked.
            if (!HaveTool("gs"))
                continue;
            const auto platePath = TestDir() / "plate.eps";
            const auto rendered = TestDir() / "plate.tif";
            WriteBytes(platePath, std::vector<std::uint8_t>(plate.begin(), plate.end()));
            std::string log;
            ASSERT_TRUE(RenderPostScript(platePath, "tiffgray", 72, rendered, &log)) << log;
            const auto gray = quarel::test::ReadTiffRows(rendered);
            ASSERT_TRUE(gray.ok);
            ASSERT_EQ(gray.width, 40u);
            ASSERT_EQ(gray.height, 20u);
            // Ink and gray run in opposite directions: a sample of 200 should render as 55, since
            // 255 - 55 = 200. A difference of one level is tolerated.
            for (std::uint32_t y = 0; y < gray.height; ++y)
                for (std::uint32_t x = 0; x < gray.width; ++x)
                    ASSERT_NEAR(255 - gray.rows[y][x], TestSample(x, y, static_cast<std::uint32_t>(i), 8), 1)
                        << x << "," << y;
        }
    }
}

TEST(DcsFile, PreviewBehindTheDosHeader)
{
    TiffMessageGuard quiet;
    const auto source = Source(4, "preview_src.tif");
    TiffLayout rgb;
    rgb.width = 20;
    rgb.height = 10;
    const auto preview = WriteTestTiff(rgb, "preview.tif");
    const auto out = TestDir() / "with_preview.eps";
    CDCSFile dcs(out.c_str());
    ASSERT_TRUE(dcs.SetPreviewFile(preview.c_str()));
    ASSERT_EQ(dcs.WriteFromTiff(source.c_str()), 0);
    const auto bytes = ReadBytes(out);
    ASSERT_GT(bytes.size(), 30u);
    // Reads a little-endian 32-bit number. The top byte is widened to unsigned before the shift,
    // because a value of 0x80 or more would reach the sign bit of an int.
    auto le32 = [&](std::size_t at) {
        return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (std::uint32_t(bytes[at + 3]) << 24);
    };
    EXPECT_EQ(bytes[0], 0xC5);
    EXPECT_EQ(bytes[3], 0xC6);
    const auto previewBytes = ReadBytes(preview);
    // The preview follows directly on the 30-byte header and the PostScript follows on the
    // preview. The PostScript length at 8 must then reach the end of the file.
    EXPECT_EQ(le32(20), 30u);
    EXPECT_EQ(le32(24), previewBytes.size());
    EXPECT_EQ(le32(4), 30u + previewBytes.size());
    EXPECT_EQ(le32(4) + le32(8), bytes.size());
    // 0xFFFF in the checksum field tells readers that no checksum is given.
    EXPECT_EQ(bytes[28], 0xFF);
    EXPECT_EQ(bytes[29], 0xFF);
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_EQ(text.find("%!PS-Adobe-3.0 EPSF-3.0"), le32(4));
    // Cut out at its offset, the preview opens as a TIFF.
    const auto cut = TestDir() / "cut.tif";
    WriteBytes(cut, std::vector<std::uint8_t>(bytes.begin() + le32(20), bytes.begin() + le32(20) + le32(24)));
    std::string info;
    if (HaveTool("tiffinfo")) {
        EXPECT_EQ(RunTool({"tiffinfo", cut.string()}, &info), 0) << info;
    }
    // The offsets count from the start of the whole file, so they include the 30-byte header and
    // the preview. Counted from the PostScript part, they would miss the plate headers here. 23 is
    // the length of the compared text.
    for (const PlateRef& r : PlateRefs(text))
        EXPECT_EQ(text.compare(r.offset, 23, "%!PS-Adobe-3.0 EPSF-3.0"), 0);
}

TEST(DcsFile, RefusedSources)
{
    TiffMessageGuard quiet;
    struct Case
    {
        const char* name;
        std::filesystem::path source;
        int expected;
    };
    TiffLayout cmLayout;
    cmLayout.samples = 4;
    cmLayout.photometric = 5;
    const auto noUnit = WriteTestTiff(cmLayout, "nounit.tif");
    {
        // Rewrites the tag in place, leaving the file without a resolution unit and otherwise
        // unchanged.
        auto bytes = ReadBytes(noUnit);
        PatchTag(bytes, TIFFTAG_RESOLUTIONUNIT, 1);
        WriteBytes(noUnit, bytes);
    }
    // The expected codes come from different layers: a missing file is reported by the file
    // handle, 16-bit samples by the TIFF reader and the rest by CDCSFile. Two channels are refused
    // with a code of their own even though the photometric says gray.
    const Case cases[] = {
        {"rgb", Source(3, "rgb.tif", 8, 2), CDCSFile::kGrayOrRgb},
        {"gray", Source(1, "gray.tif", 8, 1), CDCSFile::kGrayOrRgb},
        {"two channels", Source(2, "two.tif", 8, 1), CDCSFile::kUnsupported},
        {"16-bit", Source(4, "sixteen.tif", 16), TiffFormat::kBadDirectory},
        {"no unit", noUnit, CDCSFile::kBadResolution},
        {"missing", TestDir() / "nothing-here.tif", FileHandle::kOpenFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = TestDir() / "refused.eps";
        // A file left from an earlier case or run would make the check for absence below
        // meaningless.
        std::filesystem::remove(out);
        CDCSFile dcs(out.c_str());
        EXPECT_EQ(dcs.WriteFromTiff(c.source.c_str()), c.expected);
        EXPECT_FALSE(std::filesystem::exists(out));
    }

    // Stopped at 20: before the output exists.
    const auto out = TestDir() / "stopped.eps";
    CDCSFile dcs(out.c_str());
    // Returns zero from 20 percent on, which ends the run with kStopped.
    dcs.SetProgressCallback([](int percent, void*) -> std::uint8_t { return percent < 20; }, nullptr);
    EXPECT_EQ(dcs.WriteFromTiff(Source(4, "stop.tif").c_str()), CDCSFile::kStopped);
    EXPECT_FALSE(std::filesystem::exists(out));

    // A missing preview fails the run.
    CDCSFile noPreview((TestDir() / "nopreview.eps").c_str());
    noPreview.SetPreviewFile((TestDir() / "absent.tif").c_str());
    EXPECT_EQ(noPreview.WriteFromTiff(Source(4, "np.tif").c_str()), CDCSFile::kUnsupported);
    // A path of 300 characters is turned down at once by the setter, unlike the absent file above,
    // which shows up in the result of the run.
    EXPECT_FALSE(noPreview.SetPreviewFile(std::string(300, 'x').c_str()));
}

TEST(DcsFile, PlateTable)
{
    CDCSFile dcs;
    EXPECT_STREQ(dcs.GetPlateName(4), "Orange");
    const double lab[3] = {50, 0, 0};
    // Valid plate numbers are 0 to 7. A number on either side must be dropped without touching a
    // neighbouring slot.
    dcs.SetPlate(8, lab, "Nope");
    dcs.SetPlate(-1, lab, "Nope");
    for (int i = 0; i < 8; ++i)
        EXPECT_STRNE(dcs.GetPlateName(i), "Nope");
    // Names are cut to 31 bytes, never inside a character.
    const std::string longName = std::string(30, 'a') + "\xC3\xA9" + "tail";
    dcs.SetPlate(5, lab, longName.c_str());
    EXPECT_EQ(std::string(dcs.GetPlateName(5)), std::string(30, 'a'));

    char names[8][32];
    PlateDisplayRecord records[8];
    double cmyk[8][4];
    dcs.SetLabToCmykCallback(FakeLabToCmyk, nullptr);
    dcs.GetCustomPlates(6, names, records, cmyk);
    EXPECT_EQ(records[0].colourSpace, 7);
    EXPECT_EQ(records[0].components[0], 3977);
    // The component is stored unsigned, so -2342 is held as 63194 and must be cast back before
    // comparing.
    EXPECT_EQ(static_cast<std::int16_t>(records[0].components[1]), -2342); // trunc(-2343 + 0.5)
    EXPECT_EQ(records[0].opacity, 1);
    // Reuses the arrays of the custom plates, so what is checked next was written over them by
    // this call.
    dcs.GetProcessPlates(names, records, cmyk);
    // Record components run opposite to ink: the magenta plate has 0 for its own ink and 65535 for
    // cyan, while the CMYK array holds 1.0 for full magenta.
    EXPECT_EQ(records[1].components[1], 0);
    EXPECT_EQ(records[1].components[0], 65535);
    EXPECT_EQ(cmyk[1][1], 1.0);
    EXPECT_EQ(records[1].colourSpace, 2);
}

TEST(DcsFile, WrittenBesideAndRenamedIntoPlace)
{
    TiffMessageGuard quiet;
    const auto dir = TestDir() / "beside";
    std::filesystem::create_directories(dir);
    const auto target = dir / "Target.eps";
    WriteBytes(target, {'o', 'l', 'd'});
    // Counts afresh at each call by looking for the temporary prefix at the start of each name in
    // the directory.
    auto temporaries = [&] {
        int n = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir))
            n += e.path().filename().string().rfind(CAtomicFile::kTempPrefix, 0) == 0;
        return n;
    };
    // A refused source leaves the old file and no temporary.
    CDCSFile refused;
    EXPECT_EQ(WriteDcsBeside(refused, Source(3, "beside_rgb.tif", 8, 2).c_str(), target.string()), CDCSFile::kGrayOrRgb);
    EXPECT_EQ(ReadText(target), "old");
    EXPECT_EQ(temporaries(), 0);
    // So does a stop part way through the plates.
    CDCSFile stopped;
    // At 60 percent the run is already writing plates, unlike the stop at 20 above, so there is a
    // temporary file to clean up.
    stopped.SetProgressCallback([](int percent, void*) -> std::uint8_t { return percent < 60; }, nullptr);
    EXPECT_EQ(WriteDcsBeside(stopped, Source(4, "beside_stop.tif").c_str(), target.string()), CDCSFile::kStopped);
    EXPECT_EQ(ReadText(target), "old");
    EXPECT_EQ(temporaries(), 0);
    // A finished set replaces it; the title is the target's name.
    CDCSFile writer;
    ASSERT_EQ(WriteDcsBeside(writer, Source(4, "beside_ok.tif").c_str(), target.string()), 0);
    const std::string text = ReadText(target);
    EXPECT_EQ(text.rfind("%!PS-Adobe-3.0 EPSF-3.0\r", 0), 0u);
    // The data goes to a temporary name first, so a title taken from the file being written would
    // show that name. The extension is dropped.
    EXPECT_NE(text.find("%%Title: Target\r"), std::string::npos);
    EXPECT_EQ(temporaries(), 0);
    // A read-only target is refused and kept.
    std::filesystem::permissions(target, std::filesystem::perms::owner_read);
    CDCSFile readOnly;
    EXPECT_EQ(WriteDcsBeside(readOnly, Source(4, "beside_ro.tif").c_str(), target.string()), CDCSFile::kWriteFailed);
    EXPECT_EQ(ReadText(target), text);
    // Gives back write permission, so that a later run can write its "old" file here again.
    std::filesystem::permissions(target, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

} // namespace
