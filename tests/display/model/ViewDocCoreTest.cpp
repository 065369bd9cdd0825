// The display document's run without windows: a session the program wrote
// opens with its readings, page and values; the section written again reads
// back the same; damaged values are not taken.
#include "display/model/ViewDocCore.h"

#include "core/ColorValue.h"
#include "core/SessionFile.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The document on an engine instance of its own.
class TestDoc : public CProofViewDocCore
{
protected:
    // Creates the engine and its instance on the first call and keeps the profile file interface
    // in m_session; later calls hand out that same one. The out pointer is reset first, so a
    // failed call does not leave an older interface in it.
    HRESULT ProfileFile(CmsPtr<ICmsProfileFile>& out) override
    {
        out.Reset();
        if (!m_session) {
            CmsPtr<ICmsObject> engine;
            CmsPtr<ICmsUnknown> cmm;
            HRESULT hr = CmsCreateRequired(CLSID_CmsObject, IID_ICmsObject, engine);
            // The order of the two tests matters: engine is used only if its creation succeeded.
            // hr holds whichever step failed and is what the caller gets.
            if (FAILED(hr) || FAILED(hr = engine->CreateCmmInstance(1, "tests", 0, cmm.Out())))
                return hr;
            if (FAILED(hr = CmsQueryRequired(cmm.Get(), IID_ICmsProfileFile, m_session)))
                return hr;
        }
        out = m_session;
        return S_OK;
    }

private:
    // Kept per document, so the two documents compared in one test do not share engine state.
    CmsPtr<ICmsProfileFile> m_session;
};

// A session the program wrote on the profile page after the large set, with
// every reading a profile build takes.
fs::path StoredSession() { return quarel::test::InBuildFolder(QUAREL_SOURCE_DIR) / "tests/display/data/display-session.psn"; }

constexpr int kDisplayWizard = 3;

// Returns -1 if the file does not open or lacks the wizard values or the section tag, otherwise
// the result of ReadViewSection: 1 for a sound section, 0 for a damaged one. The separate value
// keeps an unusable file from passing as a damaged section.
int ReadSession(TestDoc& doc, const fs::path& path, int* wizard = nullptr, int* page = nullptr)
{
    CSessionFile f;
    if (!f.Open(path, CStdioFileEx::modeRead | CStdioFileEx::typeText))
        return -1;
    int w = -1, p = -1;
    // FindTag comes last because ReadViewSection goes on from where it leaves the file. The
    // caller's wizard and page are set only when all three steps succeed.
    if (!f.ReadInt("CurrentWizard", w) || !f.ReadInt("CurrentWizardPage", p) || !f.FindTag("QuarelProofViewData"))
        return -1;
    if (wizard)
        *wizard = w;
    if (page)
        *page = p;
    return doc.ReadViewSection(f);
}

// Writes the tag and the section without the wizard values, so ReadSession would return -1 for
// such a file. The test that reads it back opens it and calls ReadViewSection directly.
bool WriteSection(TestDoc& doc, const fs::path& path)
{
    CSessionFile f;
    if (!f.Open(path, CStdioFileEx::modeCreate | CStdioFileEx::modeWrite | CStdioFileEx::typeText))
        return false;
    const bool ok = f.WriteTag("QuarelProofViewData") && doc.WriteViewData(f);
    // Closed before returning, as the caller opens the same path for reading next.
    f.Close();
    return ok;
}

// The readings a set holds, in patch order; a patch without one ends it.
std::vector<ColorValue> Readings(TestDoc& doc, bool secondary)
{
    std::vector<ColorValue> out;
    const int n = secondary ? doc.GetSecondaryPatchCount() : doc.GetSessionPatchCount();
    for (int i = 0; i < n; ++i) {
        CmsPtr<IDisplayPatch> patch;
        ColorValue v{};
        // The reading is asked for only after the patch itself was obtained. The first failure
        // ends the loop, so a result shorter than the patch count reveals a patch without a
        // reading.
        if (FAILED(secondary ? doc.GetSecondaryPatch(i, patch.Out()) : doc.GetSessionPatch(i, patch.Out())) ||
            FAILED(patch->GetMeasuredColor(&v)))
            break;
        out.push_back(v);
    }
    return out;
}

// The values stored under tag0, tag1, ... as the file has them.
std::vector<ColorValue> Stored(const fs::path& path, const char* tag, int n)
{
    std::vector<ColorValue> out;
    CSessionFile f;
    if (!f.Open(path, CStdioFileEx::modeRead | CStdioFileEx::typeText))
        return out;
    for (int i = 0; i < n; ++i) {
        ColorValue v{};
        // Builds the names by number, such as viewMeasure0 and viewMeasure1. A missing value ends
        // the list early, and ExpectSame then fails on the size.
        if (!f.ReadColor((tag + std::to_string(i)).c_str(), v))
            break;
        out.push_back(v);
    }
    return out;
}

// Compares all three components exactly, with no tolerance, so values that pass through the text
// file must come back unchanged. A failed ASSERT leaves only this helper; the calling test
// continues.
void ExpectSame(const std::vector<ColorValue>& a, const std::vector<ColorValue>& b)
{
    // The loop indexes both lists by the size of the first, so the sizes must agree before it
    // starts.
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        ASSERT_EQ(ColorKind::YxyDouble, a[i].kind) << i;
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(ColorValueGetDouble(a[i], k), ColorValueGetDouble(b[i], k)) << i << " " << k;
    }
}

std::string FileText(const fs::path& path)
{
    // Binary mode keeps the CR LF pairs, which the search for a tag in the damaged files depends
    // on.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

TEST(DisplayDocCore, StoredSessionOpensWithItsReadingsAndPage)
{
    const fs::path path = StoredSession();
    ASSERT_TRUE(fs::exists(path));
    TestDoc doc;
    int wizard = -1, page = -1;
    ASSERT_EQ(1, ReadSession(doc, path, &wizard, &page));
    EXPECT_EQ(kDisplayWizard, wizard);
    EXPECT_EQ(17, page); // the profile page
    EXPECT_EQ(1, doc.m_monitorCalibrated);
    const int primary = doc.GetSessionPatchCount(), secondary = doc.GetSecondaryPatchCount();
    // Without these two checks, empty sets would pass all the comparisons below.
    ASSERT_GT(primary, 0);
    ASSERT_GT(secondary, 0);
    const auto read = Readings(doc, false);
    // Readings stops at the first patch without a reading, so equal counts mean that every primary
    // patch has one.
    EXPECT_EQ(std::size_t(primary), read.size());
    ExpectSame(Stored(path, "viewMeasure", primary), read);
    const auto readSecondary = Readings(doc, true);
    EXPECT_EQ(std::size_t(secondary), readSecondary.size());
    ExpectSame(Stored(path, "viewSecondaryMeasure", secondary), readSecondary);
    double white = -1, black = -1;
    ASSERT_EQ(1, doc.GetWhiteBlackLuminance(&white, &black));
    EXPECT_GT(white, black);
    EXPECT_GT(black, 0.0);
    // The calibration is there at once.
    std::uint16_t ramp[768];
    ICmsDisplayProfile* profiler = nullptr;
    ASSERT_EQ(S_OK, doc.GetDisplayProfiler(&profiler));
    EXPECT_EQ(S_OK, profiler->GetCalibrationRamp(ramp, 768));
    // The 768 entries are three runs of 256; indexes 0 and 255 are the ends of the first run,
    // which must rise.
    EXPECT_GT(ramp[255], ramp[0]);
}

TEST(DisplayDocCore, SectionWrittenAgainReadsBackTheSame)
{
    TestDoc first;
    ASSERT_EQ(1, ReadSession(first, StoredSession()));
    // A name with a two-byte UTF-8 character, a space and quotation marks, each of which a text
    // format could spoil.
    first.m_customGammaFile = "/home/u/caf\xc3\xa9 \"curve\".txt";
    first.m_lastSavedProfileName = "/home/u/Display 2026.icc";
    // 0.125 is exact in binary and short in decimal, so it can be compared without a tolerance
    // after the round trip.
    first.m_darkestBlack = 0.125;
    first.m_lcdMaxClip = 1;
    const fs::path dir = quarel::test::MakeTempDir("displaydoccore");
    const fs::path copy = dir / "copy.psn";
    ASSERT_TRUE(WriteSection(first, copy));

    TestDoc second;
    CSessionFile f;
    ASSERT_TRUE(f.Open(copy, CStdioFileEx::modeRead | CStdioFileEx::typeText));
    // Called from the start of the file without FindTag, with the tag line still ahead.
    ASSERT_EQ(1, second.ReadViewSection(f));
    EXPECT_EQ(first.m_customGammaFile, second.m_customGammaFile);
    EXPECT_EQ(first.m_lastSavedProfileName, second.m_lastSavedProfileName);
    EXPECT_EQ(0.125, second.m_darkestBlack);
    EXPECT_EQ(1, second.m_lcdMaxClip);
    EXPECT_TRUE(first.m_targetWhite == second.m_targetWhite);
    EXPECT_TRUE(first.m_measuredWhite == second.m_measuredWhite);
    EXPECT_EQ(1, second.m_monitorCalibrated);
    ExpectSame(Readings(first, false), Readings(second, false));
    ExpectSame(Readings(first, true), Readings(second, true));
    double w1 = 0, b1 = 0, w2 = 0, b2 = 0;
    ASSERT_EQ(1, first.GetWhiteBlackLuminance(&w1, &b1));
    ASSERT_EQ(1, second.GetWhiteBlackLuminance(&w2, &b2));
    EXPECT_DOUBLE_EQ(w1, w2);
    EXPECT_DOUBLE_EQ(b1, b2);
}

// A value that does not read keeps the one before and reports the damage;
// a stored patch of another colour restores no reading of its set.
TEST(DisplayDocCore, DamagedValuesAreNotTaken)
{
    const std::string saved = FileText(StoredSession());
    struct Case
    {
        const char* name;
        const char* tag;
        const char* value;
        // False where the stored patches no longer match the set. A reading belongs to its patch,
        // so a single wrong patch costs the whole set its readings, while a bad single value
        // leaves them alone.
        bool readingsKept;
    } cases[] = {
        {"a darkest black that is not a number", "viewDarkestBlack", " nan", true},
        {"an infinite desired white", "dDesiredWhiteLuminance", " inf", true},
        {"a flag that is no number", "bViewProfileCreated", " yes", true},
        {"a primary patch of another colour", "viewPatches3", " 9 65535 0 0", false},
        {"a patch count of another set", "viewPatchCount", " 12", false},
    };
    const fs::path dir = quarel::test::MakeTempDir("displaydoccore-damaged");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = saved;
        // The line ends on both sides make the search match a whole line, so viewPatches3 is not
        // found inside viewPatches30.
        const std::string key = std::string("\r\n") + c.tag + "\r\n";
        const std::size_t at = text.find(key);
        ASSERT_NE(std::string::npos, at);
        const std::size_t from = at + key.size();
        // Replaces just the line after the tag, up to its CR LF. For viewPatches3 the key is 2 +
        // 12 + 2 = 16 characters long, so the value starts 16 characters after the match.
        text.replace(from, text.find("\r\n", from) - from, c.value);
        const fs::path path = dir / "damaged.psn";
        std::ofstream(path, std::ios::binary) << text;

        TestDoc doc;
        // Finite values set before reading: a nan or inf taken from the file would replace them
        // and fail the isfinite checks.
        doc.m_darkestBlack = -7.0;
        doc.m_desiredWhiteLuminance = 55.0;
        // 0 and not -1: the wizard values and the tag were found, and the section itself reported
        // the damage.
        EXPECT_EQ(0, ReadSession(doc, path));
        EXPECT_TRUE(std::isfinite(doc.m_darkestBlack));
        EXPECT_TRUE(std::isfinite(doc.m_desiredWhiteLuminance));
        // The calibrated flag has to follow the readings; a document that lost them must not count
        // as calibrated.
        EXPECT_EQ(c.readingsKept ? 1 : 0, doc.m_monitorCalibrated);
        EXPECT_EQ(c.readingsKept, !Readings(doc, false).empty());
    }
}
