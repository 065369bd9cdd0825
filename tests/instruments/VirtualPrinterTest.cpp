/*
 * Prints generated patch pages with CVirtualPrinter, reopens the job folder as a CPrintedSheetFile
 * and compares the Lab read at the patch centres with what lcms2 computes straight from a profile.
 * PatchPage supplies both the pixels and the millimetre positions, so printing and measuring agree
 * on where a patch lies, and Oracle gives the expected colour. Printer and reader meet through the
 * job folder: StartJob comes first, then the pages, then Open. The last test writes damaged sheet
 * files by hand and expects Open to refuse them with a reason.
 */
#include "instruments/sim/ReferencePrint.h"
#include "instruments/sim/VirtualPrinter.h"
#include "tests/support/TestPaths.h"
#include "tests/support/TiffPixels.h"

#include <gtest/gtest.h>
#include <lcms2.h>
#include <tiffio.h>

#include <cmath>
#include <fstream>

namespace {

// A page of patches: columns x rows squares of side pixels, at ppi.
struct PatchPage
{
    // At 100 ppi a 20 pixel patch is 5.08 mm wide, so its edge is 2.54 mm from its centre, farther
    // than the 2.0 the tests pass when measuring. The whole picture is 160 x 100 pixels, or 40.64
    // x 25.4 mm.
    int columns = 8, rows = 5, side = 20;
    double ppi = 100;
    std::vector<std::array<std::uint8_t, 4>> values;

    // The first three multipliers are odd, so within 256 patches no value of a channel repeats;
    // the fourth channel stays below 200. Patch 3 becomes 111, 17 (273 - 256), 159, 51.
    PatchPage()
    {
        for (int i = 0; i < columns * rows; ++i)
            values.push_back({std::uint8_t(i * 37 % 256), std::uint8_t(i * 91 % 256), std::uint8_t(i * 53 % 256),
                              std::uint8_t(i * 17 % 200)});
    }
    std::uint32_t Width() const { return std::uint32_t(columns * side); }
    std::uint32_t Height() const { return std::uint32_t(rows * side); }
    // Whole-number division finds the cell: pixel (45, 25) is row 1, column 2, so patch 1 * 8 + 2
    // = 10. x must stay below Width(), or the index runs on into the next row of patches.
    const std::array<std::uint8_t, 4>& At(std::uint32_t x, std::uint32_t y) const
    {
        return values[std::size_t(y / side * columns + x / side)];
    }
    // Measured from the picture's top left corner, so callers add the placement. Axis 0 is across,
    // any other value down: patch 10 gives 2.5 * 20 / 100 * 25.4 = 12.7 mm across and 7.62 mm
    // down.
    double CentreMm(int index, int axis) const
    {
        const int cell = axis == 0 ? index % columns : index / columns;
        return (cell + 0.5) * side / ppi * 25.4;
    }
};

// PrintCmykTiff is handed no picture size, so the resolution tags carry it: 160 pixels at 100 per
// inch are 40.64 mm. The path is returned so that a caller can write and name the file in one
// expression.
std::filesystem::path WriteCmyk(const PatchPage& page, const std::filesystem::path& path)
{
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, page.Width());
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, page.Height());
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 4);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(page.ppi));
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(page.ppi));
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    // Contiguous planes keep the four inks of a pixel together, hence 640 bytes a row and pixel x
    // at byte x * 4. The tags above have to be set before the first scanline is written.
    std::vector<std::uint8_t> row(page.Width() * 4);
    for (std::uint32_t y = 0; y < page.Height(); ++y) {
        for (std::uint32_t x = 0; x < page.Width(); ++x)
            std::copy(page.At(x, y).begin(), page.At(x, y).end(), row.begin() + x * 4);
        TIFFWriteScanline(tif, row.data(), y, 0);
    }
    // Closing writes the TIFF directory; until then the file cannot be read back by the printer.
    TIFFClose(tif);
    return path;
}

// Goes from device values to D50 Lab with the relative colorimetric intent. If either profile
// fails to open, transform stays null, so the tests assert it before they call Lab.
struct Oracle
{
    Oracle(const std::string& path, cmsUInt32Number format)
    {
        // Both profiles can be closed as soon as the transform exists, because lcms2 keeps what it
        // needs inside the transform.
        cmsHPROFILE device = cmsOpenProfileFromFile(path.c_str(), "r");
        cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
        if (device && lab)
            transform = cmsCreateTransform(device, format, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
        if (device)
            cmsCloseProfile(device);
        if (lab)
            cmsCloseProfile(lab);
    }
    ~Oracle()
    {
        if (transform)
            cmsDeleteTransform(transform);
    }
    // The scale of the input follows the format given to the constructor: 0 to 100 for
    // TYPE_CMYK_DBL, 0 to 1 for TYPE_RGB_DBL.
    cmsCIELab Lab(const double* device) const
    {
        cmsCIELab lab {};
        cmsDoTransform(transform, device, &lab, 1);
        return lab;
    }
    cmsHTRANSFORM transform = nullptr;
};

constexpr double kSigma = 0.3;

// Reads page 0. With the picture placed at (30, 40), patch 10 is measured at (42.7, 47.62) mm on
// the paper.
std::vector<std::array<double, 3>> MeasureAll(const CPrintedSheetFile& sheet, const PatchPage& page,
                                              const SheetPlacement& placement)
{
    std::vector<std::array<double, 3>> out;
    for (int i = 0; i < page.columns * page.rows; ++i) {
        double lab[3];
        // EXPECT and not ASSERT, since gtest's ASSERT macros cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(sheet.MeasureLab(0, placement.left + page.CentreMm(i, 0), placement.top + page.CentreMm(i, 1), 2.0,
                                     lab));
        out.push_back({lab[0], lab[1], lab[2]});
    }
    return out;
}

TEST(VirtualPrinter, CmykPagesMeasureAsTheProfileSays)
{
    const auto dir = quarel::test::MakeTempDir("virtual-printer");
    PatchPage page;
    const auto tiff = WriteCmyk(page, dir / "page1.tif");
    VirtualPrinterOptions options;
    options.jobFolder = (dir / "job").string();
    options.noise = kSigma;
    options.seed = 7;
    CVirtualPrinter printer(options);
    std::string why;
    ASSERT_TRUE(printer.StartJob(&why)) << why;
    const SheetPlacement placement {210, 297, 30, 40};
    ASSERT_TRUE(printer.PrintCmykTiff(tiff.string(), placement, &why)) << why;
    ASSERT_TRUE(printer.PrintCmykTiff(tiff.string(), placement, &why)) << why;
    EXPECT_EQ(printer.PageCount(), 2);

    auto sheet = CPrintedSheetFile::Open(options.jobFolder, &why);
    ASSERT_TRUE(sheet) << why;
    ASSERT_EQ(sheet->GetPageCount(), 2);
    double w = 0, h = 0;
    sheet->GetPageSize(w, h);
    EXPECT_EQ(w, 210);
    EXPECT_EQ(h, 297);

    auto reference = CReferencePrint::Create(0x434D594B, "", &why);
    ASSERT_TRUE(reference) << why;
    // The expected colours come from the very profile the reference print names, but evaluated by
    // lcms2 without the printer.
    Oracle oracle(reference->ProfilePath(), TYPE_CMYK_DBL);
    ASSERT_TRUE(oracle.transform) << reference->ProfilePath();
    const auto measured = MeasureAll(*sheet, page, placement);
    double noiseSum = 0;
    for (int i = 0; i < page.columns * page.rows; ++i) {
        const auto& v = page.values[std::size_t(i)];
        // Dividing by 2.55 turns a byte into the ink percentage lcms2 expects: 255 becomes 100,
        // 111 about 43.5.
        const double device[4] = {v[0] / 2.55, v[1] / 2.55, v[2] / 2.55, v[3] / 2.55};
        const cmsCIELab expected = oracle.Lab(device);
        const double e[3] = {expected.L, expected.a, expected.b};
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(measured[std::size_t(i)][std::size_t(k)], e[k], 4 * kSigma + 0.15) << "patch " << i;
            // Summed over 40 patches and 3 components; the mean must exceed 0.075, while normally
            // distributed noise of 0.3 would average about 0.24.
            noiseSum += std::abs(measured[std::size_t(i)][std::size_t(k)] - e[k]);
        }
    }
    // The noise is there: not every patch sits on the profile's value.
    EXPECT_GT(noiseSum / (3 * page.columns * page.rows), kSigma / 4);

    // Paper around the picture; nothing off the paper.
    double lab[3];
    // (5, 5) lies above and left of the picture at (30, 40). The refused readings are 1 mm past
    // the 210 mm width and on page index 2 of a two-page job.
    ASSERT_TRUE(sheet->MeasureLab(0, 5, 5, 2, lab));
    EXPECT_NEAR(lab[0], reference->PaperLab()[0], 1e-3);
    EXPECT_FALSE(sheet->MeasureLab(0, 211, 5, 2, lab));
    EXPECT_FALSE(sheet->MeasureLab(2, 50, 50, 2, lab));

    // The same seed prints the same sheets; another seed does not.
    CVirtualPrinter again(options);
    ASSERT_TRUE(again.StartJob(&why));
    ASSERT_TRUE(again.PrintCmykTiff(tiff.string(), placement, &why));
    auto sheetAgain = CPrintedSheetFile::Open(options.jobFolder, &why);
    ASSERT_TRUE(sheetAgain);
    // The folder held two pages before, so a count of 1 shows that StartJob discarded the earlier
    // job. The comparison below relies on the first sheet having kept its own pages.
    EXPECT_EQ(sheetAgain->GetPageCount(), 1);
    EXPECT_EQ(sheetAgain->GetPage(0).lab, sheet->GetPage(0).lab);
    options.seed = 8;
    CVirtualPrinter other(options);
    ASSERT_TRUE(other.StartJob(&why));
    ASSERT_TRUE(other.PrintCmykTiff(tiff.string(), placement, &why));
    auto sheetOther = CPrintedSheetFile::Open(options.jobFolder, &why);
    ASSERT_TRUE(sheetOther);
    EXPECT_NE(sheetOther->GetPage(0).lab, sheet->GetPage(0).lab);
}

TEST(VirtualPrinter, LaidOutSheetMeasuresWhereEachPageWasPrinted)
{
    // The layout put the picture at (12, 25) on its page; the printer put
    // the first page at (30, 40) and the second at (5, 60) on its paper.
    const auto dir = quarel::test::MakeTempDir("virtual-printer-laid-out");
    PatchPage page;
    const auto tiff = WriteCmyk(page, dir / "page.tif");
    VirtualPrinterOptions options;
    options.jobFolder = (dir / "job").string();
    CVirtualPrinter printer(options);
    std::string why;
    ASSERT_TRUE(printer.StartJob(&why)) << why;
    const SheetPlacement placements[] = {{210, 297, 30, 40}, {210, 297, 5, 60}};
    for (const SheetPlacement& at : placements)
        ASSERT_TRUE(printer.PrintCmykTiff(tiff.string(), at, &why)) << why;
    std::shared_ptr<const CPrintedSheetFile> printed = CPrintedSheetFile::Open(options.jobFolder, &why);
    ASSERT_TRUE(printed) << why;
    // A position on the layout is moved by the difference between the two picture corners: +18,
    // +15 mm on the first page and -7, +35 mm on the second. Patch 10, at (24.7, 32.62) on the
    // layout, is read at (42.7, 47.62) on the first sheet.
    const CLaidOutSheet laidOut(printed, 12, 25);
    EXPECT_EQ(laidOut.GetPageCount(), 2);
    for (int p = 0; p < 2; ++p)
        for (int i = 0; i < page.columns * page.rows; ++i) {
            double want[3], got[3];
            ASSERT_TRUE(printed->MeasureLab(p, placements[p].left + page.CentreMm(i, 0),
                                            placements[p].top + page.CentreMm(i, 1), 2.0, want));
            ASSERT_TRUE(laidOut.MeasureLab(p, 12 + page.CentreMm(i, 0), 25 + page.CentreMm(i, 1), 2.0, got));
            // Compared exactly, without a noise allowance, because both calls read the same
            // printed sheet.
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(got[k], want[k]) << "page " << p << " patch " << i;
        }
    double lab[3];
    // (50, 50) lies inside the laid-out picture, so the page index alone is the reason for
    // refusal, past the end and below zero.
    EXPECT_FALSE(laidOut.MeasureLab(2, 50, 50, 2.0, lab));
    EXPECT_FALSE(laidOut.MeasureLab(-1, 50, 50, 2.0, lab));
}

TEST(VirtualPrinter, RgbPicturesGoThroughSrgb)
{
    const auto dir = quarel::test::MakeTempDir("virtual-printer-rgb");
    PatchPage page;
    // The first three bytes of each patch serve as RGB, interleaved at 480 bytes a row.
    std::vector<std::uint8_t> pixels(page.Width() * page.Height() * 3);
    for (std::uint32_t y = 0; y < page.Height(); ++y)
        for (std::uint32_t x = 0; x < page.Width(); ++x)
            for (int k = 0; k < 3; ++k)
                pixels[(y * page.Width() + x) * 3 + k] = page.At(x, y)[std::size_t(k)];
    VirtualPrinterOptions options;
    options.jobFolder = (dir / "job").string();
    CVirtualPrinter printer(options);
    std::string why;
    ASSERT_TRUE(printer.StartJob(&why));
    const SheetPlacement placement {215.9, 279.4, 10, 10};
    // Raw pixels carry no resolution, so the printed size, 40.64 x 25.4 mm, is passed along with
    // them.
    const double widthMm = page.Width() / page.ppi * 25.4;
    ASSERT_TRUE(printer.PrintRgb(pixels.data(), page.Width(), page.Height(), page.Width() * 3, widthMm,
                                 page.Height() / page.ppi * 25.4, placement, &why))
        << why;
    auto sheet = CPrintedSheetFile::Open(options.jobFolder, &why);
    ASSERT_TRUE(sheet) << why;
    // The profile is read from the system's colour folder, so the machine running the test needs
    // it installed there.
    Oracle oracle("/usr/share/color/icc/sRGB.icc", TYPE_RGB_DBL);
    ASSERT_TRUE(oracle.transform);
    const auto measured = MeasureAll(*sheet, page, placement);
    for (int i = 0; i < page.columns * page.rows; ++i) {
        const auto& v = page.values[std::size_t(i)];
        const double device[3] = {v[0] / 255.0, v[1] / 255.0, v[2] / 255.0};
        const cmsCIELab expected = oracle.Lab(device);
        EXPECT_NEAR(measured[std::size_t(i)][0], expected.L, 4 * kSigma + 0.15) << i;
        EXPECT_NEAR(measured[std::size_t(i)][1], expected.a, 4 * kSigma + 0.15) << i;
        EXPECT_NEAR(measured[std::size_t(i)][2], expected.b, 4 * kSigma + 0.15) << i;
    }
}

TEST(VirtualPrinter, DamagedSheetsAndPagesAreRefused)
{
    const auto dir = quarel::test::MakeTempDir("virtual-printer-bad");
    VirtualPrinterOptions options;
    options.jobFolder = (dir / "job").string();
    CVirtualPrinter printer(options);
    std::string why;
    ASSERT_TRUE(printer.StartJob(&why));

    // Not CMYK, and not there at all.
    ASSERT_TRUE(quarel::test::WriteSmallRgbTiff(dir / "rgb.tif", 4, 4));
    const std::uint8_t row[12] = {};
    EXPECT_FALSE(printer.PrintCmykTiff((dir / "rgb.tif").string(), {210, 297, 0, 0}, &why));
    EXPECT_NE(why.find("CMYK"), std::string::npos);
    EXPECT_FALSE(printer.PrintCmykTiff((dir / "none.tif").string(), {210, 297, 0, 0}, &why));
    EXPECT_FALSE(printer.PrintRgb(row, 0, 4, 12, 10, 10, {210, 297, 0, 0}, &why));
    EXPECT_EQ(printer.PageCount(), 0);
    // Refused pages leave no sheet behind, and a job without sheets does not open.
    EXPECT_FALSE(CPrintedSheetFile::Open(options.jobFolder, &why));

    // Sheets whose header or size lie.
    const std::string path = CVirtualPrinter::SheetPath(options.jobFolder, 0);
    const std::string cases[] = {
        "QUAREL-SHEET 1 210 297 0 0 4 2 2 100 0 0\n",                      // no pixels
        "QUAREL-SHEET 1 210 297 0 0 4 99999 2 100 0 0\n",                  // too wide
        "QUAREL-SHEET 1 nan 297 0 0 4 1 1 100 0 0\n" + std::string(12, 0), // not a number
        "QUAREL-SHEET 1 210 297 0 0 -4 1 1 100 0 0\n" + std::string(12, 0),
        "not a sheet at all\n",
    };
    for (const std::string& bytes : cases) {
        // The temporary stream is closed at the end of this statement, so the bytes are on disk
        // before Open reads them; trunc removes the previous case.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        EXPECT_FALSE(CPrintedSheetFile::Open(options.jobFolder, &why)) << bytes;
        EXPECT_FALSE(why.empty());
    }
}

} // namespace
