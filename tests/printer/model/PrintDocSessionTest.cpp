// The printer section of session files: round trips, the reader's rules
// for missing and odd values, and hostile sections.
#include "tests/printer/model/PrintDocTestHost.h"

#include "core/SessionFile.h"
#include "printer/model/PrintDocTypes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

using namespace printdoctest;

namespace {

// Binary mode keeps the "\r\n" line ends as they are on disk, which the searches and byte
// comparisons below depend on. A file that cannot be opened gives an empty string, the same as an
// empty file.
std::string Slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces any earlier content and writes the text byte for byte. The stream closes on return, so
// the tests can open the same path straight afterwards.
void Spit(const fs::path& p, const std::string& text)
{
    std::ofstream out(p, std::ios::binary);
    out << text;
}

// Writes the section's tag line and then the section itself. WritePrintData is skipped when the
// tag fails.
bool Write(CProofPrintDocCore& doc, const fs::path& p)
{
    CSessionFile f;
    if (!f.Open(p, CStdioFileEx::modeCreate | CStdioFileEx::modeWrite))
        return false;
    const bool ok = f.WriteTag("QuarelProofPrintData") && doc.WritePrintData(f);
    // Close comes first in the expression so that it runs even after a failed write, and a failing
    // Close makes the whole write count as failed.
    return f.Close() && ok;
}

// Reads a file made by Write into doc. ReadPrintData gets the file from its first line, so the tag
// line is still ahead of it.
bool Read(CProofPrintDocCore& doc, const fs::path& p)
{
    CSessionFile f;
    if (!f.Open(p, CStdioFileEx::modeRead))
        return false;
    // Preferences are loaded before the section is read, so what the session holds is applied on
    // top of them and not the other way round.
    doc.LoadPreferences(false);
    return doc.ReadPrintData(f);
}

// Replaces the value line after tag (the first one) with value.
std::string SetValue(std::string text, const std::string& tag, const std::string& value)
{
    // The line ends on both sides make this match a whole line: "Patches1" is not found inside
    // "LinearPatches1" or "Patches10". A tag on the very first line has no line end before it and
    // is not found.
    const std::string key = "\r\n" + tag + "\r\n";
    const auto at = text.find(key);
    // A tag that does not occur leaves the text as it was, so a mistyped tag in a test case means
    // an undamaged section is read.
    if (at == std::string::npos)
        return text;
    const auto start = at + key.size();
    // The value line is replaced up to its line end, which stays. The caller supplies the leading
    // space, and a value may hold line breaks of its own to add further records. Without a closing
    // line end the rest of the text is replaced.
    const auto end = text.find("\r\n", start);
    return text.replace(start, end - start, value);
}

std::string Remove(std::string text, const std::string& tag)
{
    const std::string key = "\r\n" + tag + "\r\n";
    const auto at = text.find(key);
    if (at == std::string::npos)
        return text;
    // Erasing starts at the line end before the tag and stops at the one after the value, so the
    // neighbours stay one line end apart: "A, 1, B, 2, C" on five lines becomes "A, 1, C" when B
    // is removed.
    const auto end = text.find("\r\n", at + key.size());
    return text.erase(at, end - at);
}

// FOGRA39L.ti3: CMYK in percent and Lab, in file order.
struct SessionFogra
{
    // Both vectors are filled together, so index i in cmyk and in lab is the same row of the file.
    std::vector<std::array<double, 4>> cmyk;
    std::vector<std::array<double, 3>> lab;
};

// Parsed on first use and kept for later calls. If the file is missing the result stays empty and
// the caller has to check the size before indexing.
const SessionFogra& SessionFogra39()
{
    static SessionFogra f;
    if (f.lab.empty()) {
        std::ifstream in(quarel::test::IccProfilesFreeDir() / "FOGRA39L.ti3");
        std::string line;
        bool data = false;
        while (std::getline(in, line)) {
            // getline leaves the '\r' of a "\r\n" file in place, and with it the marker lines
            // would not compare equal.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line == "BEGIN_DATA") {
                data = true;
                continue;
            }
            if (line == "END_DATA")
                data = false;
            if (!data || line.empty())
                continue;
            std::istringstream ss(line);
            double id, c, m, y, k, x, yy, z, L, A, B;
            // x, yy and z are read just to get past their columns to the Lab values.
            ss >> id >> c >> m >> y >> k >> x >> yy >> z >> L >> A >> B;
            f.cmyk.push_back({c, m, y, k});
            f.lab.push_back({L, A, B});
        }
    }
    return f;
}

// Every field away from its default.
void OffDefaults(CProofPrintDocCore& d)
{
    // Printer type and patch set level are not set here. Tests that need them set them after this
    // call, and they can also override a value from here, such as m_bScrambleColor.
    d.m_nLinearMedia = 104;
    d.m_customSizeA[0] = 7.5197, d.m_customSizeA[1] = 9.6850, d.m_nCustomUnitA = kUnitInches;
    d.m_customSizeB[0] = 123.25, d.m_customSizeB[1] = 297.5, d.m_nCustomUnitB = kUnitMillimetres;
    d.m_nLinearSteps = 11;
    d.m_nColorMedia = 105;
    d.m_nPatchMaxInk = 330;
    d.m_bScrambleColor = 1;
    d.m_nSpectroDevice = 25;
    d.m_nSpectroPort = 3;
    d.m_bDoReLinearize = 0;
    // The space and the inner quotes matter because the section stores text between quotes: a
    // reader stopping at the first inner quote would lose the rest of the path.
    d.m_editProfilePath = "/tmp/ed \"it\".icc";
    d.m_printLinkProfile = "/p/link print.icc";
    d.m_matchLinkProfile = "/p/Grüne.icc";
    d.m_bLinkPreserveBlack = 0;
    d.m_bLinkPreservePaper = 0;
    d.m_bLinearAutoScroll = 0;
    d.m_bLinearSplitPatches = 0;
    d.m_nLinearViewSelection = 2;
    d.m_bColorAutoScroll = 0;
    d.m_bColorSplitPatches = 0;
    d.m_bUpdatePrintOptionsSetup = 1;
    d.m_nRenderingIntent = 2;
    d.m_bPreserveGamut = 0;
    d.m_bAutoBlack = 0;
    d.m_bUseUCR = 1;
    d.m_nGCRPercent = 40;
    d.m_nBlackGenSelection = 7;
    // Three points as input and output pairs: (0.1, 0.05), (0.4, 0.3) and (0.9, 0.95).
    const double curve[] = {0.1, 0.05, 0.4, 0.3, 0.9, 0.95};
    d.SetCustomBlackCurve(3, curve);
    d.m_nMaxInk = 310;
    d.m_nMaxBlackInk = 90;
    d.m_nContrastBoost = 61;
    d.m_nSaturationBoost = 33;
    d.m_nColorBalanceBlend = 70;
    d.m_bDefInkControlSettings = 0;
    d.m_nTableSize = 17;
    d.m_nTableValueSize = 8;
    d.m_bNeutralizePaper = 1;
}

void ExpectSameFields(const CProofPrintDocCore& a, const CProofPrintDocCore& b)
{
// EXPECT instead of ASSERT, so one run lists every differing field by name. Doubles are compared
// exactly, which works for sessions because the custom sizes and curve points set by the tests
// need no more than six significant digits. Keep to that when changing the test values.
#define SAME(f) EXPECT_EQ(a.f, b.f) << #f
    SAME(m_nLinearMedia);
    SAME(m_customSizeA[0]);
    SAME(m_customSizeA[1]);
    SAME(m_nCustomUnitA);
    SAME(m_customSizeB[0]);
    SAME(m_customSizeB[1]);
    SAME(m_nCustomUnitB);
    SAME(m_nLinearSteps);
    SAME(m_nColorMedia);
    SAME(m_nPatchMaxInk);
    SAME(m_nPatchSetLevel);
    SAME(m_bScrambleColor);
    SAME(m_nSpectroDevice);
    SAME(m_nSpectroPort);
    SAME(m_nProfileAction);
    SAME(m_bDoLinearize);
    SAME(m_bDoReLinearize);
    SAME(m_editProfilePath);
    SAME(m_printLinkProfile);
    SAME(m_matchLinkProfile);
    SAME(m_bLinkPreserveBlack);
    SAME(m_bLinkPreservePaper);
    SAME(m_bLinearAutoScroll);
    SAME(m_bLinearSplitPatches);
    SAME(m_nLinearViewSelection);
    SAME(m_bColorAutoScroll);
    SAME(m_bColorSplitPatches);
    SAME(m_bUpdatePrintOptionsSetup);
    SAME(m_nRenderingIntent);
    SAME(m_bPreserveGamut);
    SAME(m_bAutoBlack);
    SAME(m_bUseUCR);
    SAME(m_nGCRPercent);
    SAME(m_nBlackGenSelection);
    SAME(m_nCustomBlackCurveSize);
    SAME(m_nCustomBlackCurveFirst);
    SAME(m_nCustomBlackCurveLast);
    // Only points in use are compared. The count comes from a, and a different count in b has
    // already been reported above without ending the comparison.
    for (int i = 0; i < a.m_nCustomBlackCurveSize; ++i) {
        SAME(m_customBlackCurve[i][0]);
        SAME(m_customBlackCurve[i][1]);
    }
    SAME(m_nMaxInk);
    SAME(m_nMaxBlackInk);
    SAME(m_nContrastBoost);
    SAME(m_nSaturationBoost);
    SAME(m_nColorBalanceBlend);
    SAME(m_bDefInkControlSettings);
    SAME(m_nTableSize);
    SAME(m_nTableValueSize);
    SAME(m_bNeutralizePaper);
    SAME(m_nPrinterType);
#undef SAME
}

class PrintSession : public ::testing::Test
{
protected:
    // gtest builds a new fixture object for each test, so MakeTempDir runs again for each.
    fs::path dir = quarel::test::MakeTempDir("printdoc-session");
};

} // namespace

// Fills a with a generated chart, a linearization list and measured colours, writes it, reads it
// into b and compares them piece by piece. At the end b is written too, and both files must agree.
TEST_F(PrintSession, ReferenceTargetWithFogra39MeasurementsRoundTrips)
{
    const SessionFogra& fogra = SessionFogra39();
    // Later loops index fogra up to 1616, so the test must stop here if the data is not complete.
    ASSERT_EQ(fogra.lab.size(), 1617u) << "icc-profiles-free is not installed";
    DocWithHost a;
    OffDefaults(a.doc);
    a.doc.m_nPrinterType = PT_CMYKPrinter;
    a.doc.m_nPatchSetLevel = 1003;
    // OffDefaults switched scrambling on. It has to be off before ReloadColorPatches, since the
    // patches are compared by position with the rows of the file.
    a.doc.m_bScrambleColor = 0;
    ASSERT_TRUE(a.doc.ReloadColorPatches());
    int n = 0;
    std::uint32_t space = 0;
    ColorValue* patches = nullptr;
    a.doc.GetColorPatches(&n, &space, &patches);
    // The samples below take the first two patches, one from the middle and the last. Dividing by
    // 655.35 turns the 16-bit range into percent: 65535 gives 100, and 32768 gives about 50.
    ASSERT_EQ(n, 1617);
    // The engine's set is the IT8.7/4 chart in FOGRA39L's order.
    for (int i : {0, 1, 800, 1616})
        EXPECT_NEAR(ColorValueGet16(patches[i], 0) / 655.35, fogra.cmyk[i][0], 0.01) << i;
    // A linearization list and values too (not in use: linearize is off).
    ColorValue* linear = CProofPrintDocCore::AllocPatches(3);
    // Patch i gets its ink in channel i, so patch 2 has 30000 in channel 2, which is looked up
    // again after the read.
    for (int i = 0; i < 3; ++i) {
        linear[i].kind = ColorKind::Cmyk16;
        ColorValueSet16(linear[i], i, 30000);
    }
    a.doc.SetLinearPatches(3, CmsSignature::CMYK, linear);
    // Room for three measurements of three doubles. They are filled with 10.5 to 18.5, so the last
    // one, index 8, is 18.5.
    double* linearLab = CProofPrintDocCore::AllocMeasured(3);
    for (int i = 0; i < 9; ++i)
        linearLab[i] = 10.5 + i;
    a.doc.SetAcquiredLinearData(3, linearLab);
    // Measured colours after the linearization list (a new list drops them).
    double* lab = CProofPrintDocCore::AllocMeasured(1617);
    // The measured array is flat: row i fills the three doubles from index 3 * i, so row 2 takes
    // 6, 7 and 8.
    for (int i = 0; i < 1617; ++i)
        std::memcpy(lab + 3 * i, fogra.lab[i].data(), sizeof(double) * 3);
    a.doc.SetAcquiredColorData(1617, lab);

    const fs::path file = dir / "fogra.psn";
    ASSERT_TRUE(Write(a.doc, file));
    DocWithHost b;
    ASSERT_TRUE(Read(b.doc, file));
    ExpectSameFields(a.doc, b.doc);
    int m = 0;
    std::uint32_t space2 = 0;
    ColorValue* read = nullptr;
    b.doc.GetColorPatches(&m, &space2, &read);
    // Checked before the loop, which uses m as its limit for both lists.
    ASSERT_EQ(m, 1617);
    EXPECT_EQ(space2, space);
    for (int i = 0; i < m; ++i)
        ASSERT_TRUE(ColorValuesMatch(&patches[i], &read[i], 0.0)) << i;
    double* values = nullptr;
    b.doc.GetAcquiredColorData(&m, &values);
    // Six digits leave three decimals for values from 100 up to 1000, so rounding is off by at
    // most 0.0005 there, and by less for smaller values. That is the tolerance used below.
    ASSERT_EQ(m, 1617);
    // Sessions keep six significant digits (" %g").
    for (int i = 0; i < 3 * 1617; ++i)
        ASSERT_NEAR(values[i], fogra.lab[i / 3][i % 3], 5e-4) << i;
    b.doc.GetAcquiredLinearData(&m, &values);
    ASSERT_EQ(m, 3);
    EXPECT_EQ(values[8], 18.5);
    b.doc.GetLinearPatches(&m, nullptr, &read);
    ASSERT_EQ(m, 3);
    EXPECT_EQ(ColorValueGet16(read[2], 2), 30000);
    // Written again, the section is the same bytes.
    const fs::path again = dir / "again.psn";
    // The first write rounded the numbers, so b already holds the rounded ones and must print them
    // alike. This also catches values that the comparisons above do not look at.
    ASSERT_TRUE(Write(b.doc, again));
    EXPECT_EQ(Slurp(file), Slurp(again));
}

TEST_F(PrintSession, SevenColourTableRoundTrips)
{
    // The read rebuilds Def7Color.icm: a folder of its own.
    const fs::path prefs = dir / "prefs";
    fs::create_directories(prefs);
    // copy_file throws for a directory, so this loop needs the shared folder to hold plain files
    // only.
    for (const auto& e : fs::directory_iterator(SharedPreferenceFolder()))
        fs::copy_file(e.path(), prefs / e.path().filename());
    // Both documents work on the copied folder, so the rebuilt profile does not reach the folder
    // shared with other tests.
    DocWithHost a(false, prefs);
    OffDefaults(a.doc);
    a.doc.m_nPrinterType = PT_7Color;
    const double violet[] = {30.25, 40.5, -60.125};
    // Channels count from 0, so 6 is the last of seven. This call sets name and colour, the one
    // for channel 4 just the name.
    ASSERT_TRUE(a.doc.SetColorantInfo(105, 6, "Violett", violet));
    ASSERT_TRUE(a.doc.SetColorantInfo(105, 4, "Orange 2"));
    // Each channel gets values of its own so that mixed-up channels show: channel 4 has hue 24,
    // saturation 46 and 0.4 as its second input, channel 6 has 26, 44 and 0.5.
    for (int ch = 4; ch < 7; ++ch) {
        const double pts[] = {0, 0, 0.2 + ch * 0.05, 0.1, 0.7, 0.8, 1, 1};
        int size = 4, hue = 20 + ch, sat = 50 - ch;
        ASSERT_TRUE(a.doc.SetColorantCurve(105, ch, &hue, &sat, &size, pts));
    }
    const fs::path file = dir / "seven.psn";
    ASSERT_TRUE(Write(a.doc, file));
    const std::string text = Slurp(file);
    // The text itself is checked as well, because a writer and a reader sharing the same mistake
    // would still pass a round trip.
    EXPECT_NE(text.find("CustomColorCount\r\n 7\r\n"), std::string::npos);
    EXPECT_NE(text.find("ColorantName6\r\n \"Violett\"\r\n"), std::string::npos);

    DocWithHost b(false, prefs);
    ASSERT_TRUE(Read(b.doc, file));
    ExpectSameFields(a.doc, b.doc);
    for (int ch = 0; ch < 7; ++ch) {
        std::string na, nb;
        ColorValue ca{}, cb{};
        ASSERT_TRUE(a.doc.GetColorantInfo(105, ch, &na, &ca));
        ASSERT_TRUE(b.doc.GetColorantInfo(105, ch, &nb, &cb));
        EXPECT_EQ(na, nb);
        EXPECT_EQ(0, std::memcmp(ca.channels, cb.channels, 24)) << ch;
        int ha, hb, sa, sb, za, zb;
        const double *pa, *pb;
        a.doc.GetColorantCurve(105, ch, &ha, &sa, &za, &pa);
        b.doc.GetColorantCurve(105, ch, &hb, &sb, &zb, &pb);
        EXPECT_EQ(ha, hb);
        EXPECT_EQ(sa, sb);
        // The sizes must agree before the points are compared. A size counts points and each point
        // takes two doubles, so four points are eight values.
        ASSERT_EQ(za, zb);
        EXPECT_EQ(std::vector<double>(pa, pa + 2 * za), std::vector<double>(pb, pb + 2 * zb));
    }
    // The read brought the default profile up to date.
    EXPECT_EQ(b.doc.GetChannelTable(105)->at(6).changed, 0);
}

// Writes one good section, derives a changed text from it for each case, and checks both the
// result of the read and what the document holds afterwards.
TEST_F(PrintSession, ReaderRules)
{
    DocWithHost a;
    OffDefaults(a.doc);
    const fs::path file = dir / "base.psn";
    ASSERT_TRUE(Write(a.doc, file));
    const std::string base = Slurp(file);
    struct Case
    {
        const char* what;
        std::string text;
        bool ok;
        // Left null where the return value is the whole expectation.
        std::function<void(CProofPrintDocCore&)> check;
    };
    // Each text starts from the same untouched base, so a case carries only its own change.
    const Case cases[] = {
        {"custom size A as written", base, true,
         [](CProofPrintDocCore& d) {
             EXPECT_EQ(d.m_customSizeA[0], 7.5197);
             EXPECT_EQ(d.m_customSizeA[1], 9.6850);
         }},
        {"no custom curve", Remove(base, "CustomBlackCurveSize"), true,
         [](CProofPrintDocCore& d) { EXPECT_EQ(d.m_nCustomBlackCurveSize, 0); }},
        {"preserve gamut 0", SetValue(base, "PreserveGamut", " 0"), true,
         [](CProofPrintDocCore& d) { EXPECT_EQ(d.m_bPreserveGamut, 0); }},
        {"no measured colour count", Remove(base, "numAcquiredPatches"), false, nullptr},
        {"three values announced, two given",
         base.substr(0, base.rfind("numAcquiredPatches")) + "numAcquiredPatches\r\n 3\r\n 1 2 3\r\n 4 5 6\r\n", false,
         [](CProofPrintDocCore& d) {
             // Starting at -1 shows that the getter really set the count. The two complete rows
             // are not kept either: a measured list that ends early is dropped as a whole.
             int n = -1;
             double* v = nullptr;
             d.GetAcquiredColorData(&n, &v);
             EXPECT_EQ(n, 0);
             EXPECT_EQ(v, nullptr);
         }},
        {"a nan custom size", SetValue(base, "CustomSizeAcx", " nan"), false,
         [](CProofPrintDocCore& d) { EXPECT_TRUE(std::isfinite(d.m_customSizeA[0])); }},
        {"a curve last index past the curve", SetValue(base, "CustomBlackCurveLast", " 5"), false,
         [](CProofPrintDocCore& d) { EXPECT_EQ(d.m_nCustomBlackCurveSize, 0); }},
        {"a negative first index", SetValue(base, "CustomBlackCurveFirst", " -1"), false,
         [](CProofPrintDocCore& d) { EXPECT_EQ(d.m_nCustomBlackCurveSize, 0); }},
        {"first after last", SetValue(SetValue(base, "CustomBlackCurveFirst", " 3"), "CustomBlackCurveLast", " 2"),
         false, [](CProofPrintDocCore& d) { EXPECT_EQ(d.m_nCustomBlackCurveSize, 0); }},
        {"a nan curve point", SetValue(base, "CustomBlackPt2", " nan 0.5"), false,
         [](CProofPrintDocCore& d) { EXPECT_EQ(d.m_nCustomBlackCurveSize, 0); }},
        {"a huge patch count", SetValue(base, "numPatches", " 2000000000"), false,
         [](CProofPrintDocCore& d) {
             // 2000000000 still fits a 32-bit int, so this case is not about a number too large to
             // parse.
             int n = -1;
             d.GetColorPatches(&n, nullptr, nullptr);
             EXPECT_EQ(n, 0);
         }},
        {"a negative patch count", SetValue(base, "numLinearPatches", " -5"), false, nullptr},
        {"a huge measured count", SetValue(base, "numAcquiredLinearPatches", " 1073741824"), false,
         [](CProofPrintDocCore& d) {
             // 1073741824 is 2^30 and fits an int by itself, but three values for each would be
             // 3221225472, beyond the int limit of 2147483647.
             int n = -1;
             d.GetAcquiredLinearData(&n, nullptr);
             EXPECT_EQ(n, 0);
         }},
        {"a negative measured count", SetValue(base, "numAcquiredPatches", " -1"), false, nullptr},
        {"truncated in the middle", base.substr(0, base.size() / 2), false, nullptr},
        {"empty", "", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path p = dir / "case.psn";
        Spit(p, c.text.empty() || c.text.rfind("QuarelProofPrintData", 0) == 0 ? c.text : c.text);
        // A new document for each case, so nothing read by an earlier one can satisfy a later
        // check.
        DocWithHost b;
        EXPECT_EQ(Read(b.doc, p), c.ok);
        if (c.check)
            c.check(b.doc);
    }
}

// A record that is present but unreadable is treated differently from a missing one: it is zeroed
// and keeps its place, while a missing record costs the whole list.
TEST_F(PrintSession, DamagedListsLoseOnlyTheirBadRecords)
{
    DocWithHost a;
    ColorValue* list = CProofPrintDocCore::AllocPatches(4);
    for (int i = 0; i < 4; ++i) {
        list[i].kind = ColorKind::Cmyk16;
        // The patches carry 1000, 2000, 3000 and 4000, so a value found after the read tells which
        // record it came from.
        ColorValueSet16(list[i], 0, static_cast<std::uint16_t>(1000 * (i + 1)));
    }
    a.doc.SetLinearPatches(4, CmsSignature::CMYK, list);
    double* lab = CProofPrintDocCore::AllocMeasured(2);
    a.doc.SetAcquiredColorData(2, lab);
    const fs::path file = dir / "lists.psn";
    ASSERT_TRUE(Write(a.doc, file));
    // Records count from 0, so this spoils the third one. The second change adds a fault outside
    // the lists, to show that neither stops the rest from being read.
    std::string text = SetValue(Slurp(file), "LinearPatches2", " 2 x y");
    text = SetValue(text, "CustomSizeAcx", " inf");
    Spit(file, text);
    DocWithHost b;
    EXPECT_FALSE(Read(b.doc, file));
    int n = 0;
    ColorValue* read = nullptr;
    b.doc.GetLinearPatches(&n, nullptr, &read);
    // The count stays at 4 and the last patch is still at index 3. Removing the bad record would
    // shift the patches behind it away from their measurements.
    ASSERT_EQ(n, 4);
    EXPECT_EQ(ColorValueGet16(read[1], 0), 2000);
    EXPECT_EQ(read[2].kind, 0); // zeroed
    EXPECT_EQ(ColorValueGet16(read[2], 0), 0);
    EXPECT_EQ(ColorValueGet16(read[3], 0), 4000);
    // The refused infinity leaves the field with a usable size.
    EXPECT_DOUBLE_EQ(b.doc.m_customSizeA[0], 7.51968503937008);
    b.doc.GetAcquiredColorData(&n, nullptr);
    EXPECT_EQ(n, 2);
}

TEST_F(PrintSession, ChannelCountThatDiffersStillReadsTheChannels)
{
    const fs::path prefs = dir / "prefs";
    fs::create_directories(prefs);
    for (const auto& e : fs::directory_iterator(SharedPreferenceFolder()))
        fs::copy_file(e.path(), prefs / e.path().filename());
    DocWithHost a(false, prefs);
    a.doc.m_nPrinterType = PT_5Color;
    ASSERT_TRUE(a.doc.SetColorantInfo(103, 4, "Rosa"));
    const fs::path file = dir / "five.psn";
    ASSERT_TRUE(Write(a.doc, file));
    // The section describes five colours but now announces nine.
    Spit(file, SetValue(Slurp(file), "CustomColorCount", " 9"));
    DocWithHost b(false, prefs);
    // The mismatch makes the read fail, yet the channel records are still taken over, as the name
    // of the last channel shows.
    EXPECT_FALSE(Read(b.doc, file));
    std::string name;
    ASSERT_TRUE(b.doc.GetColorantInfo(103, 4, &name));
    EXPECT_EQ(name, "Rosa");
}

TEST_F(PrintSession, LongCurvesAndOversizedCurveCounts)
{
    DocWithHost a;
    std::vector<double> pts(200);
    for (int i = 0; i < 100; ++i) {
        // The inputs rise from 0.005 to 0.005 + 99 * 0.0099 = 0.9851, so the curve touches neither
        // 0 nor 1.
        pts[2 * i] = 0.005 + i * 0.0099;
        pts[2 * i + 1] = i * 0.01;
    }
    a.doc.SetCustomBlackCurve(100, pts.data());
    // Two points more than were passed in. The section has to carry the stored 102 points, with
    // 101 as the last index.
    ASSERT_EQ(a.doc.m_nCustomBlackCurveSize, 102);
    const fs::path file = dir / "curve.psn";
    ASSERT_TRUE(Write(a.doc, file));
    DocWithHost b;
    ASSERT_TRUE(Read(b.doc, file));
    EXPECT_EQ(b.doc.m_nCustomBlackCurveSize, 102);
    EXPECT_EQ(b.doc.m_nCustomBlackCurveLast, 101);

    // A size beyond any curve keeps 100 points.
    std::string text = SetValue(Slurp(file), "CustomBlackCurveSize", " 250");
    // The last index has to come down as well: 101 would lie past the 100 points kept, and an
    // index past the curve makes the read fail.
    text = SetValue(text, "CustomBlackCurveLast", " 99");
    Spit(file, text);
    DocWithHost c;
    // Unlike an oversized patch count, an oversized curve count is cut down and the read still
    // succeeds.
    EXPECT_TRUE(Read(c.doc, file));
    EXPECT_EQ(c.doc.m_nCustomBlackCurveSize, 100);
}

namespace {

// Counts the lines the readers take from the file: searches and values.
class CCountingSessionFile : public CSessionFile
{
public:
    BOOL ReadString(std::string& line) override
    {
        // Counted before the call, so an attempt at the end of the file that returns no line
        // counts too.
        ++linesRead;
        return CSessionFile::ReadString(line);
    }
    long linesRead = 0;
};

struct CountedRead
{
    bool ok = false;
    long linesRead = 0;
    long fileLines = 0;
};

// Takes the same steps as Read, but through the counting file, and adds the number of lines in the
// file so that callers can set a limit relative to it.
CountedRead ReadCounted(CProofPrintDocCore& doc, const fs::path& p)
{
    CountedRead r;
    const std::string text = Slurp(p);
    // Counts line ends, so a last line without one is not included.
    r.fileLines = static_cast<long>(std::count(text.begin(), text.end(), '\n'));
    CCountingSessionFile f;
    if (!f.Open(p, CStdioFileEx::modeRead))
        return r;
    doc.LoadPreferences(false);
    r.ok = doc.ReadPrintData(f);
    r.linesRead = f.linesRead;
    return r;
}

// Record i of a colour patch list: CMYK with cyan i.
std::string PatchRecord(int i)
{
    // The remainder keeps cyan within 16 bits. The gap case below erases a record by the length of
    // this text, so it must match what was inserted to the byte.
    return "Patches" + std::to_string(i) + "\r\n 2 " + std::to_string(i % 65536) + " 0 0 0\r\n";
}

// base with its colour patch list replaced by count and the records given.
std::string WithColorList(const std::string& base, int count, const std::string& records)
{
    // Everything from the patch count up to the linear measurement count is replaced. base must
    // hold both tags in this order, as sections from Write do.
    const auto at = base.find("numPatches\r\n");
    const auto end = base.find("numAcquiredLinearPatches\r\n");
    return base.substr(0, at) + "numPatches\r\n " + std::to_string(count) +
           "\r\nPatchesColorspace\r\n 1129142603\r\n" + records + base.substr(end);
}

} // namespace

// Whatever a section's counts say, reading it takes a few passes over the
// file: a list ends at its first missing record, records are searched
// forward only, and nothing is allocated for records that are not there.
TEST_F(PrintSession, ListsCostAFewPassesWhateverTheirCountsSay)
{
    DocWithHost a;
    const fs::path file = dir / "base.psn";
    ASSERT_TRUE(Write(a.doc, file));
    const std::string base = Slurp(file);
    // An empty patch list is written without a colour space. The texts below add that record
    // themselves, so finding one here would mean two of them.
    ASSERT_EQ(base.find("PatchesColorspace"), std::string::npos);
    std::string filler;
    // A thousand tags that no reader looks for, two lines each, so a fruitless search has 2000
    // more lines to go through.
    for (int i = 0; i < 1000; ++i)
        filler += "Filler" + std::to_string(i) + "\r\n " + std::to_string(i) + "\r\n";
    // The reported session: a patch count of 2^20, its colour space and no
    // records, alone and with a thousand filler records behind it.
    const std::string hang = SetValue(base, "numPatches", " 1048576\r\nPatchesColorspace\r\n 1129142603");
    std::string forward, backward;
    for (int i = 0; i < 2000; ++i) {
        forward += PatchRecord(i);
        backward += PatchRecord(1999 - i);
    }
    const std::string inOrder = WithColorList(base, 2000, forward);
    // Here Patches0 is the last record. Once it is found, nothing lies ahead of it, so the forward
    // search for Patches1 fails and the list is refused.
    const std::string reversed = WithColorList(base, 2000, backward);
    std::string gap = inOrder;
    // The line end in the search text makes it match the full tag line, and exactly one record is
    // cut out, leaving 999 followed by 1001.
    gap.erase(gap.find("Patches1000\r\n"), PatchRecord(1000).size());
    struct Case
    {
        const char* what;
        std::string text;
        int patches; // the list read, 0 when refused
    };
    const Case cases[] = {
        {"a huge count and no records", hang, 0},
        {"a huge count and no records before filler", hang + filler, 0},
        {"2000 records in order", inOrder, 2000},
        {"2000 records in order with filler", inOrder + filler, 2000},
        {"2000 records in reverse order", reversed, 0},
        {"one record missing in the middle", gap, 0},
        {"a count one larger than the records", SetValue(inOrder, "numPatches", " 2001"), 0},
        {"a count of 2^20 over 2000 records", SetValue(inOrder, "numPatches", " 1048576") + filler, 0},
        {"2^20 measured values announced, none given",
         base.substr(0, base.rfind("numAcquiredPatches")) + "numAcquiredPatches\r\n 1048576\r\n" + filler, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path p = dir / "case.psn";
        Spit(p, c.text);
        DocWithHost b;
        // The limit below is what catches a search per announced record: 2^20 searches through
        // 2000 filler lines would be about two billion lines.
        const CountedRead read = ReadCounted(b.doc, p);
        EXPECT_EQ(read.ok, c.patches > 0);
        // The fixed records wrap at most a few times; the lists never.
        EXPECT_LE(read.linesRead, 6 * read.fileLines) << read.linesRead << " lines read of " << read.fileLines;
        int n = -1;
        ColorValue* list = nullptr;
        b.doc.GetColorPatches(&n, nullptr, &list);
        // The last case uses -1 because its fault lies in the measured list. max turns that into
        // the 0 patches expected of it.
        EXPECT_EQ(n, std::max(c.patches, 0));
        EXPECT_EQ(list != nullptr, c.patches > 0);
        if (c.patches > 0) {
            // Cyan equals the record's index, so this shows that the last record landed in the
            // last place.
            EXPECT_EQ(ColorValueGet16(list[1999], 0), 1999);
        }
        double* measured = nullptr;
        b.doc.GetAcquiredColorData(&n, &measured);
        EXPECT_EQ(n, 0);
        EXPECT_EQ(measured, nullptr);
    }
}

TEST_F(PrintSession, MissingCurvePointsEndTheirCurveInOnePass)
{
    const fs::path prefs = dir / "prefs";
    fs::create_directories(prefs);
    for (const auto& e : fs::directory_iterator(SharedPreferenceFolder()))
        fs::copy_file(e.path(), prefs / e.path().filename());
    DocWithHost a(false, prefs);
    a.doc.m_nPrinterType = PT_8Color;
    const double pts[] = {0, 0, 0.3, 0.2, 0.6, 0.7, 1, 1};
    int size = 4, hue = 20, sat = 40;
    // Channel 5 alone gets a curve from the test, with four points.
    ASSERT_TRUE(a.doc.SetColorantCurve(106, 5, &hue, &sat, &size, pts));
    const fs::path file = dir / "eight.psn";
    ASSERT_TRUE(Write(a.doc, file));
    // Every channel claims a hundred points; channel 5 has its four.
    std::string text = Slurp(file);
    // Together the eight channels now announce 800 points. Raising the sizes without adding
    // records makes each curve run into a missing point.
    for (int ch = 0; ch < 8; ++ch)
        text = SetValue(text, "ColorCurveSize" + std::to_string(ch), " 100");
    Spit(file, text);
    DocWithHost b(false, prefs);
    const CountedRead read = ReadCounted(b.doc, file);
    EXPECT_FALSE(read.ok);
    EXPECT_LE(read.linesRead, 12 * read.fileLines) << read.linesRead << " lines read of " << read.fileLines;
    // The points that are there are kept.
    int h = 0, s = 0, z = 0;
    const double* got = nullptr;
    ASSERT_TRUE(b.doc.GetColorantCurve(106, 5, &h, &s, &z, &got));
    // At least four, since the count may be larger than the points given. The comparison below
    // therefore covers just the first eight doubles.
    ASSERT_GE(z, 4);
    EXPECT_EQ(std::vector<double>(got, got + 8), std::vector<double>(pts, pts + 8));
    EXPECT_EQ(h, 20);
}

// A path holding a NUL byte is not read (a C string would cut it), so a
// session read and saved again never holds a path other than it had.
TEST_F(PrintSession, PathsHoldingANulAreRefusedNotCut)
{
    using namespace std::string_literals;
    DocWithHost a;
    OffDefaults(a.doc);
    const fs::path file = dir / "nul.psn";
    ASSERT_TRUE(Write(a.doc, file));
    // The s suffix keeps the full length: a plain literal would end at the NUL when turned into a
    // string. The characters after \0 are not octal digits, so the escape stays a single NUL.
    std::string text = SetValue(Slurp(file), "editProfilePath", " \"/p/ed\0it.icc\""s);
    // With the NUL in front, cutting the path would leave nothing at all, which complements the
    // cut in the middle above.
    text = SetValue(text, "PrintLinkProfile", " \"\0/p/link print.icc\""s);
    Spit(file, text);
    DocWithHost b;
    EXPECT_FALSE(Read(b.doc, file));
    EXPECT_EQ(b.doc.m_editProfilePath, "");
    EXPECT_EQ(b.doc.m_printLinkProfile, "");
    // The third path is intact and must survive, even though the read as a whole reports failure.
    EXPECT_EQ(b.doc.m_matchLinkProfile, a.doc.m_matchLinkProfile);
    // Saved again: no text holds a NUL or a piece of the refused paths.
    const fs::path again = dir / "again.psn";
    ASSERT_TRUE(Write(b.doc, again));
    const std::string saved = Slurp(again);
    // The search covers the whole file, not just the two path records.
    EXPECT_EQ(saved.find('\0'), std::string::npos);
    // A refused path is written as an empty quoted text under its tag, so the record itself stays
    // in the section.
    EXPECT_NE(saved.find("editProfilePath\r\n \"\"\r\n"), std::string::npos);
    EXPECT_NE(saved.find("MatchLinkProfile\r\n \"/p/Grüne.icc\"\r\n"), std::string::npos);
}
