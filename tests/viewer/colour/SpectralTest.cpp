/*
 * Checks the spectral conversion and the illuminants behind it. Flat spectra must give the
 * equal-energy white, and the table, daylight and blackbody illuminants are compared by samples
 * and by the chromaticity of their white. Where Argyll is installed, its spec2cie program supplies
 * independent whites: a spectrum file is read, given to an Illuminant and to the program, and the
 * two results are compared. That last test is skipped when the program or its reference spectra
 * are absent.
 */
#include "viewer/colour/ColorSpace.h"
#include "viewer/colour/ColorSpaceSpectral.h"
#include "viewer/colour/Illuminant.h"
#include "viewer/colour/SpectralTables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// The sum of the three values must not be zero, as it is the divisor for both coordinates.
void Chromaticity(const double* xyz, double& x, double& y)
{
    const double s = xyz[0] + xyz[1] + xyz[2];
    x = xyz[0] / s;
    y = xyz[1] / s;
}

ColorSpaceParams Grid(double start, double end, double step, int observer)
{
    ColorSpaceParams p;
    p.kind = ColorKind::Spectral;
    p.startNm = start;
    p.endNm = end;
    p.stepNm = step;
    p.observer = observer;
    return p;
}

TEST(SpectralTest, FlatSpectrumGivesTheEqualEnergyWhite)
{
    struct Case
    {
        double end;
        int observer;
    };
    // Both observers are tried with the long and the shortened range. Each must give exactly one
    // for X, Y and Z, so the normalisation has to follow the chosen range: sums made for 780 nm
    // would fall short at 730.
    for (const Case c : {Case{780, 0}, Case{780, 1}, Case{730, 0}, Case{730, 1}}) {
        cColorSpaceSpectral space(Grid(380, c.end, 10, c.observer));
        std::vector<double> flat(std::size_t(space.SampleCount()), 1.0);
        double xyz[3];
        space.ToXYZ(flat.data(), xyz);
        for (double v : xyz)
            EXPECT_NEAR(v, 1.0, 1e-12) << c.end << " " << c.observer;
    }
    // A grid with no samples converts nothing.
    cColorSpaceSpectral none(Grid(380, 780, 0, 0));
    EXPECT_EQ(none.SampleCount(), 0);
}

TEST(SpectralTest, ResampleAndEquality)
{
    Illuminant f1(7, 0.0);
    double out[3];
    // The wavelengths asked for are 360, 370 and 380 nm. The table starts at 380, so the first two
    // lie outside and are zero.
    f1.Resample(out, 360.0, 10.0, 3);
    EXPECT_EQ(out[0], 0.0);
    EXPECT_EQ(out[1], 0.0);
    EXPECT_EQ(out[2], SpectralTables::kF1[0]);
    Illuminant empty;
    // Without a spectrum the result is flat at 100, not zero.
    empty.Resample(out, 360.0, 10.0, 3);
    EXPECT_EQ(out[0], 100.0);
    EXPECT_TRUE(Illuminant().Equals(Illuminant()));
    const Illuminant custom(SpectralTables::kF1, 380.0, 780.0, 5.0);
    // The code 7 only selects the table. The object ends up with type 19 and equals one built
    // straight from the same samples.
    EXPECT_EQ(f1.type, 19);
    EXPECT_TRUE(f1.Equals(custom));
    EXPECT_FALSE(f1.Equals(Illuminant(8, 0.0)));
    Illuminant copy = f1;
    EXPECT_TRUE(copy.Equals(f1));
    // Equal contents at different addresses: the copy has a sample buffer of its own.
    EXPECT_NE(copy.samples, f1.samples);
    // An unknown code leaves type 0 and no samples, the state in which later use has to expect an
    // empty illuminant.
    Illuminant unknown(11, 0.0);
    EXPECT_EQ(unknown.type, 0);
    EXPECT_EQ(unknown.count, 0);
    Illuminant c;
    c.Set(5, 0.0);  // the setter accepts illuminant C as construction does
    EXPECT_TRUE(c.Equals(Illuminant(5, 0.0)));
    EXPECT_EQ(c.count, 103);
}

TEST(SpectralTest, DaylightAndBlackbodySpectra)
{
    const Illuminant d65(1, 6504.0);
    ASSERT_EQ(d65.count, 43);
    for (int i = 0; i < 43; ++i)
        EXPECT_NEAR(d65.samples[i], SpectralTables::kD65[i], 0.01) << i;
    const Illuminant d50(1, 5003.0);
    // Compared exactly, since this temperature yields these rounded figures and not the result of
    // a summation.
    EXPECT_EQ(d50.whiteXYZ[0], 0.9642);
    EXPECT_EQ(d50.whiteXYZ[1], 1.0);
    EXPECT_EQ(d50.whiteXYZ[2], 0.8249);
    const Illuminant a(3, 0.0);
    // The temperature passed in is 0, so the 2856 K is supplied by the type itself.
    EXPECT_EQ(a.temperature, 2856.0);
    // The last sample is scaled to 100. A blackbody at 2856 K peaks near 1015 nm, so the curve
    // must rise from each sample to the next.
    EXPECT_EQ(a.samples[42], 100.0);
    for (int i = 0; i < 42; ++i)
        EXPECT_LT(a.samples[i], a.samples[i + 1]);
}

TEST(SpectralTest, WhitesOfTheIlluminantsMatchThePublishedChromaticities)
{
    struct Case
    {
        int type;
        double temperature, x, y;
        const char* name;
    };
    // Only the daylight entry depends on the temperature; the others pass 0.
    const Case cases[] = {{1, 6504, 0.3127, 0.3290, "D65"}, {3, 0, 0.4476, 0.4074, "A"},
                          {5, 0, 0.3101, 0.3162, "C"},      {8, 0, 0.3721, 0.3753, "F2"},
                          {13, 0, 0.3129, 0.3293, "F7"},    {17, 0, 0.3805, 0.3771, "F11"}};
    for (const Case& c : cases) {
        const Illuminant ill(c.type, c.temperature);
        double x, y;
        Chromaticity(ill.whiteXYZ, x, y);
        EXPECT_NEAR(x, c.x, 0.0005) << c.name;
        EXPECT_NEAR(y, c.y, 0.0005) << c.name;
        // Y is divided by itself in the normalisation, so it must be one without any tolerance.
        EXPECT_EQ(ill.whiteXYZ[1], 1.0) << c.name;
    }
}

// ---- Argyll's spec2cie as the oracle ----

struct SpectrumFile
{
    // The values are evenly spaced and include both ends, so the step follows from the range and
    // their number.
    double start = 0, end = 0;
    std::vector<double> values;
};

bool ReadArgyllSpectrum(const std::string& path, SpectrumFile& out)
{
    std::ifstream in(path);
    if (!in)
        return false;
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string text = buffer.str();
    // Finds the name followed by a blank and a quote. A line that declares the keyword has the
    // name inside quotes and is passed over, because a quote follows directly. The number starts
    // two characters behind the name, and stod stops at the closing quote.
    auto keyword = [&](const std::string& name, double& value) {
        const auto at = text.find(name + " \"");
        if (at == std::string::npos)
            return false;
        value = std::stod(text.substr(at + name.size() + 2));
        return true;
    };
    if (!keyword("SPECTRAL_START_NM", out.start) || !keyword("SPECTRAL_END_NM", out.end))
        return false;
    // The line break in the search text keeps BEGIN_DATA_FORMAT from matching. The 11 used below
    // is the length of this text.
    const auto begin = text.find("BEGIN_DATA\n");
    const auto end = text.find("END_DATA", begin);
    if (begin == std::string::npos || end == std::string::npos)
        return false;
    std::istringstream data(text.substr(begin + 11, end - begin - 11));
    // Reading ends at the first thing that is not a number.
    for (double v; data >> v;)
        out.values.push_back(v);
    return !out.values.empty();
}

bool Spec2CieWhite(const std::string& illuminantPath, const std::filesystem::path& dir, double& x, double& y)
{
    const auto ti3 = dir / "reflector.ti3", result = dir / "result.ti3";
    {
        // The inner block closes the stream at its end, so the whole file is on disk before the
        // program reads it.
        std::ofstream f(ti3);
        // The 88 fields are the sample id, three RGB and three XYZ values and 81 bands, from 380
        // to 780 nm in steps of 5: 400 / 5 + 1 = 81.
        f << "CTI3\n\nDESCRIPTOR \"perfect reflector\"\nORIGINATOR \"test\"\nKEYWORD \"SPECTRAL_BANDS\"\n"
             "SPECTRAL_BANDS \"81\"\nKEYWORD \"SPECTRAL_START_NM\"\nSPECTRAL_START_NM \"380.0\"\n"
             "KEYWORD \"SPECTRAL_END_NM\"\nSPECTRAL_END_NM \"780.0\"\nKEYWORD \"SPECTRAL_NORM\"\n"
             "SPECTRAL_NORM \"100.0\"\nDEVICE_CLASS \"OUTPUT\"\nCOLOR_REP \"RGB_XYZ\"\n\nNUMBER_OF_FIELDS 88\n"
             "BEGIN_DATA_FORMAT\nSAMPLE_ID RGB_R RGB_G RGB_B XYZ_X XYZ_Y XYZ_Z";
        for (int i = 0; i < 81; ++i)
            f << " SPEC_" << 380 + 5 * i;
        f << "\nEND_DATA_FORMAT\n\nNUMBER_OF_SETS 1\nBEGIN_DATA\n1 0.0 0.0 0.0 0.0 0.0 0.0";
        // With a norm of 100 this reflects all light, so the XYZ computed for the sample is that
        // of the illuminant.
        for (int i = 0; i < 81; ++i)
            f << " 100.0";
        f << "\nEND_DATA\n";
    }
    const std::string command = "spec2cie -i '" + illuminantPath + "' '" + ti3.string() + "' '" + result.string() +
                                "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
        return false;
    std::ifstream in(result);
    std::string line;
    // The whole line is compared, so the format block is passed over and the stream stops right
    // before the sample.
    while (std::getline(in, line))
        if (line == "BEGIN_DATA")
            break;
    // Read in the order in which the fields were declared, which puts XYZ behind the id and the
    // three RGB values.
    double id, r, g, b, X, Y, Z;
    if (!(in >> id >> r >> g >> b >> X >> Y >> Z))
        return false;
    x = X / (X + Y + Z);
    y = Y / (X + Y + Z);
    return true;
}

TEST(SpectralTest, WhitesOfArgyllSpectraMatchSpec2Cie)
{
    const std::string ref = "/usr/share/color/argyll/ref/";
    if (std::system("command -v spec2cie >/dev/null 2>&1") != 0 || !std::filesystem::exists(ref + "CIE_C.sp"))
        GTEST_SKIP() << "Argyll is not installed";
    // The process id keeps test runs that happen at the same time out of each other's files.
    const auto dir = std::filesystem::path(::testing::TempDir()) / ("spec2cie-whites-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    for (const char* name : {"CIE_C.sp", "F5.sp", "F8.sp"}) {
        SpectrumFile file;
        ASSERT_TRUE(ReadArgyllSpectrum(ref + name, file)) << name;
        // There is one interval less than there are values: 81 values over 400 nm give a step of
        // 5. The count check below fails if the step does not lead back to the same number of
        // samples.
        const double step = (file.end - file.start) / double(file.values.size() - 1);
        const Illuminant ill(file.values.data(), file.start, file.end, step);
        ASSERT_EQ(ill.count, int(file.values.size())) << name;
        double ox, oy, ax, ay;
        Chromaticity(ill.whiteXYZ, ox, oy);
        ASSERT_TRUE(Spec2CieWhite(ref + name, dir, ax, ay)) << name;
        EXPECT_NEAR(ox, ax, 0.002) << name;
        EXPECT_NEAR(oy, ay, 0.002) << name;
    }
    std::filesystem::remove_all(dir);
}

} // namespace
