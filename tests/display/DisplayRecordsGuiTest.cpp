// The display workflow's small records: the white-point target in its
// settings and session forms and the custom tone-curve point files.
#include "tests/display/DisplayTestSupport.h"

#include "core/SessionFile.h"
#include "display/format/GammaPointFile.h"

#include <fstream>
#include <limits>
#include <sstream>

using disptest::DisplayDocTest;

namespace {

class WhitePointRecord : public DisplayDocTest
{
};

// Opened in binary mode so that the CR LF pairs the session test searches for arrive unchanged on
// every platform. A file that cannot be opened gives an empty string.
std::string ReadText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

TEST_F(WhitePointRecord, SelectionsAndCustomValues)
{
    WhitePointTarget w;
    // A new target has no mode selected, although its preset number, temperature and coordinates
    // already hold defaults.
    EXPECT_EQ(0, w.bMonitorNative + w.bIsFixed + w.bIsCustom);
    EXPECT_EQ(8, w.fixedType);
    EXPECT_EQ(7000, w.KVal);
    EXPECT_EQ(0.3, w.CIEx);
    EXPECT_EQ(0.3, w.CIEy);
    EXPECT_EQ("N/A", w.FormatKelvin());
    // Custom mode is refused, with the flag left at 0, as long as no custom values have been set.
    EXPECT_EQ(0, w.SelectCustom());
    EXPECT_EQ(0, w.bIsCustom);

    // Takes over preset 7's numbers as custom values, so the custom flag is set and not the fixed
    // one. SelectFixed(7) below gives the same numbers with the two flags exchanged.
    w.SetFixedType(7, 1);
    EXPECT_EQ(6504, w.KVal);
    EXPECT_EQ(0.3127, w.CIEx);
    EXPECT_EQ(0.3290, w.CIEy);
    EXPECT_EQ(1, w.bIsCustom);
    EXPECT_EQ(0, w.bIsFixed);
    w.SelectFixed(7);
    EXPECT_EQ(1, w.bIsFixed);
    EXPECT_EQ(0, w.bIsCustom);
    EXPECT_EQ(7, w.fixedType);
    EXPECT_EQ(6504, w.KVal);
    EXPECT_EQ(0.3127, w.CIEx);

    WhitePointTarget xy;
    xy.SetCustomXY(0.3127, 0.3290, 1);
    // The temperature is calculated from the coordinates here, hence the tolerance; the preset
    // above carries exactly 6504.
    EXPECT_NEAR(6504, xy.KVal, 10);
    EXPECT_EQ(1, xy.bIsKInRange);
    EXPECT_EQ(1, xy.bIsCustom);
    EXPECT_EQ(wxString::Format("%d K", xy.KVal).ToStdString(), xy.FormatKelvin());
    WhitePointTarget green;
    // A saturated green is too far from the white points to have a meaningful colour temperature.
    // The coordinates are kept, but the range flag is cleared and the text becomes N/A.
    green.SetCustomXY(0.20, 0.60, 1);
    EXPECT_EQ(0.20, green.CIEx);
    EXPECT_EQ(0.60, green.CIEy);
    EXPECT_EQ(0, green.bIsKInRange);
    EXPECT_EQ("N/A", green.FormatKelvin());
}

TEST_F(WhitePointRecord, SettingsForm)
{
    WhitePointTarget none;
    EXPECT_EQ(0, none.ReadFromProfile("Preferences", "Nothing", 1));
    EXPECT_TRUE(none == WhitePointTarget());

    WhitePointTarget w;
    w.SetCustomXY(0.3050, 0.3150, 1);
    // SetCustomXY has already selected custom mode, so this also makes a record with two modes,
    // which the validating read further down must reject.
    w.bMonitorNative = 5; // stored as 1
    ASSERT_TRUE(w.WriteToProfile("Preferences", "Odd"));
    WhitePointTarget back;
    // The last argument switches validation: 0 accepts the two-mode record as stored, 1 refuses
    // it.
    ASSERT_TRUE(back.ReadFromProfile("Preferences", "Odd", 0));
    EXPECT_EQ(1, back.bMonitorNative);
    EXPECT_EQ(w.KVal, back.KVal);
    // Settings keep six decimals.
    EXPECT_NEAR(w.CIEx, back.CIEx, 1e-6);
    EXPECT_NEAR(w.CIEy, back.CIEy, 1e-6);
    // Two modes at once: read without validation only.
    EXPECT_EQ(0, back.ReadFromProfile("Preferences", "Odd", 1));

    struct
    {
        int kelvin;
        int valid;
    } kelvins[] = {{20000, 1}, {20001, 0}, {0, 0}, {5000, 1}};
    // The table brackets the limits: 20000 is the highest value accepted, 20001 and 0 are refused.
    for (const auto& k : kelvins) {
        WhitePointTarget t;
        t.SetCustomKelvin(k.kelvin, 0.33, 0.34, 1);
        // Forced on, whatever SetCustomKelvin made of the number, so that the stored temperature
        // itself decides whether the read succeeds.
        t.bIsKInRange = 1;
        ASSERT_TRUE(t.WriteToProfile("Preferences", "Kelvin"));
        WhitePointTarget r;
        EXPECT_EQ(k.valid, r.ReadFromProfile("Preferences", "Kelvin", 1)) << k.kelvin;
    }

    // The document's own key: a failed read selects preset 2.
    WriteProfileInt("Preferences\\ViewWhitePoint", "bIsFixed", 1);
    // Loading still returns 1 when the white point cannot be read. The fallback is preset 2, not
    // the 8 a new target starts with.
    ASSERT_EQ(1, vd->LoadPreferences());
    EXPECT_EQ(1, vd->m_targetWhite.bIsFixed);
    EXPECT_EQ(2, vd->m_targetWhite.fixedType);
    vd->m_targetWhite.SelectMonitorNative();
    vd->SavePreferences();
    ASSERT_EQ(1, vd->LoadPreferences());
    EXPECT_EQ(1, vd->m_targetWhite.bMonitorNative);
    EXPECT_EQ(0, vd->m_targetWhite.bIsFixed);
}

// Writes one target per mode, plus a custom temperature, into one file, checks the raw text, then
// reads the records back.
TEST_F(WhitePointRecord, SessionFormRunsPrefixAndFieldTogether)
{
    const auto dir = quarel::test::MakeTempDir("wpsession");
    const auto path = dir / "s.psn";
    WhitePointTarget cases[4];
    cases[0].SelectMonitorNative();
    cases[1].SelectFixed(5);
    cases[2].SetCustomXY(0.3000, 0.3200, 1);
    cases[3].SetCustomTemperature(9300, 1);
    {
        // The inner block closes the file and ends its object before the text is read and the path
        // opened again.
        CSessionFile f;
        ASSERT_TRUE(f.Open(path, CStdioFileEx::modeCreate | CStdioFileEx::modeWrite | CStdioFileEx::typeText));
        for (int i = 0; i < 4; ++i)
            ASSERT_TRUE(cases[i].WriteToSession(("Wp" + std::to_string(i)).c_str(), &f));
        f.Close();
    }
    const std::string text = ReadText(path);
    EXPECT_NE(text.find("Wp0bMonitorNative\r\n 1\r\n"), std::string::npos);
    // The leading newline pins the name to the start of a line; the value follows on its own line
    // after one space.
    EXPECT_NE(text.find("\nWp1fixedType\r\n 5\r\n"), std::string::npos);
    EXPECT_NE(text.find("\nWp2CIEx\r\n 0.3\r\n"), std::string::npos);
    CSessionFile f;
    ASSERT_TRUE(f.Open(path, CStdioFileEx::modeRead | CStdioFileEx::typeText));
    // Reading from last to first shows that a record is found by its prefix and not by its place
    // in the file.
    for (int i = 3; i >= 0; --i) {
        WhitePointTarget back;
        ASSERT_TRUE(back.ReadFromSession(("Wp" + std::to_string(i)).c_str(), &f)) << i;
        WhitePointTarget same = back;
        // The coordinates may lose digits in the text, so the exact ones are put in and the
        // comparison then covers the remaining fields strictly.
        same.CIEx = cases[i].CIEx;
        same.CIEy = cases[i].CIEy;
        EXPECT_TRUE(same == cases[i]) << i;
        // Session numbers keep six significant digits.
        EXPECT_NEAR(cases[i].CIEx, back.CIEx, 1e-6) << i;
        EXPECT_NEAR(cases[i].CIEy, back.CIEy, 1e-6) << i;
    }
    WhitePointTarget missing;
    // Starting from a selected preset shows that a failed read resets the target to its defaults
    // instead of leaving the old selection.
    missing.SelectFixed(1);
    EXPECT_FALSE(missing.ReadFromSession("Nope", &f));
    EXPECT_TRUE(missing == WhitePointTarget());
}

// The document's check of a chosen point file is the reader's (the files
// themselves are tested with the reader).
TEST(GammaPointFiles, TheDocumentChecksWithTheReader)
{
    const auto dir = quarel::test::MakeTempDir("gammacheck");
    std::string hundredOne;
    // Gives 101 lines from 0 to 1 in steps of 0.01; i = 50 writes "0.500000, 0.500000".
    // FromCDouble writes a decimal point in every locale, so the comma stays a separator.
    for (int i = 0; i < 101; ++i)
        hundredOne += wxString::FromCDouble(i / 100.0, 6).ToStdString() + ", " +
                      wxString::FromCDouble(i / 100.0, 6).ToStdString() + "\n";
    // A short list, the 101 points, and a list whose 1.2 lies above the 0 to 1 range of the
    // others. The loop asks for agreement between the two checks, not for a particular verdict.
    for (const std::string& text : {std::string("0, 0\n0.5,0.45\n1, 1\n"), hundredOne, std::string("0, 0\n0.5, 1.2\n1, 1\n")}) {
        const auto path = dir / "points.txt";
        // The temporary stream is closed at the end of this statement, so the text is on file
        // before either check reads it. Each pass replaces the previous text.
        std::ofstream(path, std::ios::binary) << text;
        EXPECT_EQ(ReadGammaPointFile(path, nullptr), CProofViewDoc::CheckCustomGammaFile(wxString::FromUTF8(path.string())));
    }
    EXPECT_EQ(0, CProofViewDoc::CheckCustomGammaFile(wxString::FromUTF8((dir / "missing.txt").string())));
}
