/*
 * Tests how the ink names and Lab values of a device profile are gathered, along two routes.
 * Scripted profile objects go straight into LoadFromProfile, which takes the colour values from
 * per-channel text tags and the names from a separate interface or from defaults. When a text
 * cannot be read, the load turns to computing the values, which a scripted object cannot support.
 * The second route writes real profiles to disk with lcms2, loads them through Open and compares
 * the result with an lcms2 transform of the same file. A failed load leaves the object with zero
 * channels.
 */
#include "tests/core/EngineTestSupport.h"

#include "core/ColorValue.h"
#include "core/MultichannelProfile.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <vector>

namespace fs = std::filesystem;

namespace {

// ---- a scripted profile object ---------------------------------------------

struct FakeProfile : ICmsProfileObject, ICmsColorantNames
{
    // Both interfaces are bases of this one object, so the cast picks the pointer that belongs to
    // the requested one. The plain unknown interface is answered with the profile base. A refused
    // request leaves *out null and the count unchanged.
    HRESULT QueryInterface(const IID& iid, void** out) override
    {
        *out = nullptr;
        if (iid == IID_ICmsColorantNames) {
            if (!answersNames)
                return E_NOINTERFACE;
            *out = static_cast<ICmsColorantNames*>(this);
        } else if (iid == IID_ICmsProfileObject || iid == IID_ICmsUnknown) {
            *out = static_cast<ICmsProfileObject*>(this);
        } else {
            return E_NOINTERFACE;
        }
        ++refs;
        return S_OK;
    }
    std::uint32_t AddRef() override { return ++refs; }
    // Nothing is deleted at zero because the tests keep these objects on the stack. The count is
    // there to be read afterwards.
    std::uint32_t Release() override { return --refs; }
    HRESULT GetEditableCopy(ICmsEditableProfile**) override { return E_NOTIMPL; }
    HRESULT GetDescription(char16_t**) override { return E_NOTIMPL; }
    // Hands out a fresh copy of the whole tag, with its 8-byte header counted in the size. This
    // object keeps no pointer to the block, so freeing it falls to the caller.
    HRESULT ReadTag(std::uint32_t sig, std::uint32_t* size, std::uint8_t** data) override
    {
        auto it = tags.find(sig);
        if (it == tags.end())
            return E_FAIL;
        *size = std::uint32_t(it->second.size());
        *data = static_cast<std::uint8_t*>(CmsTaskAlloc(it->second.size()));
        std::memcpy(*data, it->second.data(), it->second.size());
        return S_OK;
    }
    HRESULT GetTagTable(std::int32_t*, CmsTagEntry**) override { return E_NOTIMPL; }
    // The read counter tells the tests which way a load went: one read when the tag texts
    // sufficed, two when a computation was attempted.
    HRESULT GetProfileHeader(IccProfileHeader* h) override
    {
        ++headerReads;
        std::memset(h, 0, sizeof *h);
        h->version = 0x02100000;
        h->colorSpace = space;
        return S_OK;
    }
    HRESULT GetColorantName(std::int32_t channel, char16_t** name) override
    {
        *name = nullptr;
        auto it = names.find(channel);
        // S_FALSE is a success code, so a caller testing for failure alone would go on with a null
        // name.
        if (it == names.end())
            return S_FALSE;
        std::u16string w = AnsiToWide(it->second);
        *name = static_cast<char16_t*>(CmsTaskAlloc(2 * (w.size() + 1)));
        std::memcpy(*name, w.c_str(), 2 * (w.size() + 1));
        return S_OK;
    }
    HRESULT SetColorantName(std::int32_t, const char16_t*) override { return E_NOTIMPL; }
    // The channel number is added to the last character of the signature, so channel 2 gives CLR2.
    // The tests use at most eight channels, which keeps that character a digit.
    HRESULT GetColorantTag(std::int32_t channel, std::uint32_t* sig) override
    {
        *sig = CmsSig("CLR0") + std::uint32_t(channel);
        return S_OK;
    }
    void SetTagText(int channel, const std::string& text)
    {
        // An ICC text tag: the type signature, four reserved zero bytes, then the string and its
        // terminator. The text "x 50 0 0" makes 8 + 8 + 1 = 17 bytes.
        std::vector<std::uint8_t> bytes = {'t', 'e', 'x', 't', 0, 0, 0, 0};
        bytes.insert(bytes.end(), text.begin(), text.end());
        bytes.push_back(0);
        tags[CmsSig("CLR0") + std::uint32_t(channel)] = bytes;
    }

    std::uint32_t space = CmsSignature::CMYK;
    bool answersNames = true;
    // A channel without an entry here answers S_FALSE with a null name.
    std::map<int, std::string> names;
    std::map<std::uint32_t, std::vector<std::uint8_t>> tags;
    // Starts at 1 for the test's own reference, so a load that releases what it takes brings the
    // count back to 1.
    int refs = 1;
    int headerReads = 0;
};

TEST(MultichannelProfile, ColourantTagsGiveNamesAndRoundedLab)
{
    FakeProfile p, lab;
    // Channels 1 and 3 have no entry and get the default CMYK names. The tag texts happen to start
    // with the same words; DefaultNamesBySpace tells the two sources apart.
    p.names = {{0, "Cyan Ink"}, {2, "Yellow \xC3\xA9"}};
    const char* texts[4] = {"cyan 55.456 -37.2 -0.125", "  magenta   48 74.004 -3.005", "yellow 89 -5 93",
                            "black\t 16 0 0"};
    for (int i = 0; i < 4; ++i)
        p.SetTagText(i, texts[i]);
    p.tags[CmsSig("CLR3")].back() = 'X'; // no terminator: the reader ends the text itself

    CMultichannelProfile m;
    ASSERT_EQ(m.LoadFromProfile(&p, &lab), S_OK);
    EXPECT_EQ(m.GetColorSpace(), CmsSignature::CMYK);
    EXPECT_EQ(m.GetChannelCount(), 4);
    const char* wantNames[4] = {"Cyan Ink", "magenta", "Yellow \xC3\xA9", "black"};
    // Values are rounded to two decimals with halves going away from zero: 55.456 gives 55.46,
    // -0.125 gives -0.13 and -3.005 gives -3.01.
    const double wantLab[4][3] = {{55.46, -37.2, -0.13}, {48, 74.0, -3.01}, {89, -5, 93}, {16, 0, 0}};
    for (int i = 0; i < 4; ++i) {
        std::string name;
        ASSERT_TRUE(m.GetChannelName(i, name));
        EXPECT_EQ(name, wantNames[i]);
        double l[3];
        ASSERT_TRUE(m.GetColorantLab(i, l));
        ColorValue c{};
        c.reserved = 0xDEADBEEF;
        ASSERT_TRUE(m.GetColorantColor(i, &c));
        EXPECT_EQ(c.kind, ColorKind::LabDouble);
        EXPECT_EQ(c.reserved, 0xDEADBEEFu); // only channels and kind are written
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(l[k], wantLab[i][k], 1e-9) << i << "," << k;
            EXPECT_EQ(ColorValueGetDouble(c, k), l[k]);
        }
    }
    // A failed lookup must empty the string, not leave the caller with the old name.
    std::string name = "stale";
    EXPECT_FALSE(m.GetChannelName(4, name));
    EXPECT_EQ(name, "");
    EXPECT_FALSE(m.GetChannelName(-1, name));
    EXPECT_EQ(p.headerReads, 1); // no computation ran
    // m is still alive here, so a count of 1 also shows that a loaded object holds no reference to
    // its profile.
    EXPECT_EQ(p.refs, 1);
}

TEST(MultichannelProfile, DefaultNamesBySpace)
{
    struct Case
    {
        std::uint32_t space;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {CmsSignature::RGB, {"red", "green", "blue"}},
        {CmsSignature::Clr5, {"cyan", "magenta", "yellow", "black", "orange"}},
        {CmsSignature::Clr8, {"cyan", "magenta", "yellow", "black", "orange", "green", "red", "blue"}},
    };
    for (const Case& c : cases) {
        FakeProfile p, lab;
        // The tag texts all start with "x", yet no channel ends up with that name: the first word
        // of a text is skipped and the numbers after it are used.
        p.space = c.space;
        for (int i = 0; i < int(c.names.size()); ++i)
            p.SetTagText(i, "x 50 0 0");
        if (c.space == CmsSignature::RGB)
            p.names = {{0, "R"}, {2, "B"}}; // channel 1 answers S_FALSE
        CMultichannelProfile m;
        ASSERT_EQ(m.LoadFromProfile(&p, &lab), S_OK);
        ASSERT_EQ(m.GetChannelCount(), int(c.names.size()));
        for (int i = 0; i < int(c.names.size()); ++i) {
            std::string name;
            ASSERT_TRUE(m.GetChannelName(i, name));
            // Used for channels 0 and 2; channel 1 takes the other branch and must keep its
            // default, "green".
            const char* renamed = i == 0 ? "R" : "B";
            if (c.space == CmsSignature::RGB && i != 1)
                EXPECT_STREQ(name.c_str(), renamed);
            else
                EXPECT_EQ(name, c.names[std::size_t(i)]);
        }
        std::string name = "x";
        EXPECT_FALSE(m.GetChannelName(int(c.names.size()), name));
        EXPECT_EQ(name, "");
    }
}

TEST(MultichannelProfile, UnsupportedSpacesAndBadInput)
{
    // The signature decides, not the number of channels: CMY and the generic three- and
    // four-colour spaces are refused although RGB and CMYK are accepted.
    for (std::uint32_t space : {CmsSignature::Lab, CmsSignature::CMY, CmsSignature::Clr3, CmsSignature::Clr4,
                                CmsSignature::Gray, CmsSignature::Clr9, CmsSignature::XYZ}) {
        FakeProfile p, lab;
        p.space = space;
        CMultichannelProfile m;
        EXPECT_EQ(m.LoadFromProfile(&p, &lab), E_INVALIDARG) << std::hex << space;
        EXPECT_EQ(m.GetChannelCount(), 0);
        // All bits set is the colour space of an object with nothing loaded.
        EXPECT_EQ(m.GetColorSpace(), 0xFFFFFFFFu);
        double l[3];
        EXPECT_FALSE(m.GetColorantLab(0, l));
    }
    FakeProfile p;
    CMultichannelProfile m;
    EXPECT_EQ(m.LoadFromProfile(&p, nullptr), E_FAIL);
    EXPECT_EQ(m.LoadFromProfile(nullptr, &p), E_FAIL);
    FakeProfile noNames, lab;
    // The names interface itself is required, even though it may answer S_FALSE for a channel.
    noNames.answersNames = false;
    EXPECT_EQ(m.LoadFromProfile(&noNames, &lab), E_NOINTERFACE);
    EXPECT_EQ(m.GetChannelCount(), 0);
}

TEST(MultichannelProfile, BadTagTextFallsBackToTheEngine)
{
    // No name, two numbers, no blank at all, an empty text.
    for (const char* bad : {"55.456 -37.2 -0.125", "cyan 55 12", "cyan", ""}) {
        FakeProfile p, lab;
        for (int i = 0; i < 4; ++i)
            p.SetTagText(i, "c 1 2 3");
        // One unreadable text among four is enough to give up on the texts. In the first case
        // 55.456 is taken as the name, which leaves two numbers where three are needed.
        p.SetTagText(2, bad);
        if (!*bad)
            p.tags[CmsSig("CLR2")].resize(8); // not longer than the 8-byte header
        CMultichannelProfile m;
        // A scripted profile cannot go through a real transform: the
        // computation is attempted (a second header read) and fails.
        EXPECT_TRUE(FAILED(m.LoadFromProfile(&p, &lab))) << bad;
        EXPECT_EQ(p.headerReads, 2) << bad;
        EXPECT_EQ(m.GetChannelCount(), 0);
    }
}

// ---- real profiles made with lcms2 ------------------------------------------

struct Colourant
{
    const char* name;
    // The colour of this channel at full strength with the others at zero.
    double lab[3];
};

struct Model
{
    // One entry per device channel, in channel order; the length sets the channel count of the
    // profile.
    std::vector<Colourant> colourants;
};

// Lab = white + sum of each channel's share of its colourant's difference to
// white; a 2-point grid makes the pure colourants exact.
cmsInt32Number Sample(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo)
{
    const Model& m = *static_cast<const Model*>(cargo);
    // Starts from white and moves toward each ink by its share. Cyan alone at full strength gives
    // L = 100 + 1 * (55 - 100) = 55.
    double L = 100, a = 0, b = 0;
    for (std::size_t i = 0; i < m.colourants.size(); ++i) {
        const double share = in[i] / 65535.0;
        L += share * (m.colourants[i].lab[0] - 100);
        a += share * m.colourants[i].lab[1];
        b += share * m.colourants[i].lab[2];
    }
    // Dark inks add up past black: cyan, magenta, yellow and black of kSixInks at full strength
    // give 100 - 45 - 52 - 11 - 84 = -92, which has no encoding.
    L = L < 0 ? 0 : L;
    // Scales Lab to the 16-bit range, L over 0 to 100 and a and b over -128 to 127, so a neutral a
    // of 0 becomes 32896. Adding 0.5 rounds, since the conversion cuts off the fraction.
    out[0] = cmsUInt16Number(L / 100.0 * 65535.0 + 0.5);
    out[1] = cmsUInt16Number((a + 128.0) / 255.0 * 65535.0 + 0.5);
    out[2] = cmsUInt16Number((b + 128.0) / 255.0 * 65535.0 + 0.5);
    // A nonzero return tells lcms2 to go on to the next grid point.
    return 1;
}

// Writes an output profile whose one table runs from device colour to Lab. The result is true when
// the tags were written and the file was saved.
bool MakeDeviceProfile(const fs::path& file, cmsColorSpaceSignature space, const Model& model, bool withNames)
{
    const int n = int(model.colourants.size());
    cmsHPROFILE p = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(p, 2.1);
    cmsSetDeviceClass(p, cmsSigOutputClass);
    cmsSetColorSpace(p, space);
    cmsSetPCS(p, cmsSigLabData);
    cmsPipeline* lut = cmsPipelineAlloc(nullptr, cmsUInt32Number(n), 3);
    // 16-bit grid: lcms2 2.14 writes float grids into v2 LUTs wrongly.
    cmsStage* clut = cmsStageAllocCLut16bit(nullptr, 2, cmsUInt32Number(n), 3, nullptr);
    cmsStageSampleCLut16bit(clut, Sample, const_cast<Model*>(&model), 0);
    // Null curves stand for identity curves. A version 2 table is stored as curves, grid, curves,
    // so the grid needs a curve stage on both sides even though these change nothing.
    cmsPipelineInsertStage(lut, cmsAT_BEGIN, cmsStageAllocToneCurves(nullptr, cmsUInt32Number(n), nullptr));
    cmsPipelineInsertStage(lut, cmsAT_END, clut);
    cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    bool ok = cmsWriteTag(p, cmsSigAToB0Tag, lut);
    // cmsWriteTag stores its own copy, so the pipeline can be freed here, and the description and
    // name list further down likewise.
    cmsPipelineFree(lut);
    cmsMLU* desc = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(desc, "en", "US", "Made for the colourant test");
    ok = ok && cmsWriteTag(p, cmsSigProfileDescriptionTag, desc);
    cmsMLUfree(desc);
    cmsCIEXYZ d50 = *cmsD50_XYZ();
    ok = ok && cmsWriteTag(p, cmsSigMediaWhitePointTag, &d50);
    if (withNames) {
        cmsNAMEDCOLORLIST* list = cmsAllocNamedColorList(nullptr, cmsUInt32Number(n), 0, "", "");
        for (const Colourant& c : model.colourants) {
            // The table's colour values stay zero because it is written for the names; the
            // expected Lab values come from the grid.
            cmsUInt16Number pcs[3] = {0, 0, 0};
            ok = ok && cmsAppendNamedColor(list, c.name, pcs, nullptr);
        }
        ok = ok && cmsWriteTag(p, cmsSigColorantTableTag, list);
        cmsFreeNamedColorList(list);
    }
    // SaveProfile stands before ok so that it runs even after a tag write has failed.
    return coretest::SaveProfile(p, file) && ok;
}

// lcms2 itself: each pure colourant through the profile to Lab.
std::vector<cmsCIELab> LcmsColourants(const fs::path& file, int n)
{
    cmsHPROFILE p = cmsOpenProfileFromFile(file.c_str(), "r");
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    // CMYK has a format of its own; other counts use the multichannel types, which follow one
    // another, so n = 6 gives PT_MCH6.
    const cmsUInt32Number format = n == 4 ? TYPE_CMYK_8 : CHANNELS_SH(n) | BYTES_SH(1) | COLORSPACE_SH(PT_MCH1 + n - 1);
    cmsHTRANSFORM t = cmsCreateTransform(p, format, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    std::vector<cmsCIELab> out(static_cast<std::size_t>(n));
    // ASSERT cannot be used in a function that returns a value, so the loop tests t itself and a
    // failed transform yields zeros.
    EXPECT_NE(t, nullptr);
    for (int i = 0; t && i < n; ++i) {
        // One pixel with a single channel at 255, which is full strength for that ink and none of
        // the others.
        std::vector<std::uint8_t> px(static_cast<std::size_t>(n), 0);
        px[std::size_t(i)] = 255;
        cmsDoTransform(t, px.data(), &out[std::size_t(i)], 1);
    }
    if (t)
        cmsDeleteTransform(t);
    cmsCloseProfile(lab);
    cmsCloseProfile(p);
    return out;
}

const Model kSixInks = {{{"Cyan_Ink", {55, -37, -50}},
                         {"Magenta_Ink", {48, 74, -3}},
                         {"Yellow_Ink", {89, -5, 93}},
                         {"Black_Ink", {16, 0, 0}},
                         {"Orange_Ink", {65, 50, 70}},
                         {"Green_Ink", {50, -60, 20}}}};

TEST(MultichannelProfileEngine, SixChannelProfileGivesNamesAndLab)
{
    const fs::path dir = quarel::test::MakeTempDir("core-6clr");
    const fs::path file = dir / "six.icc";
    ASSERT_TRUE(MakeDeviceProfile(file, cmsSig6colorData, kSixInks, true));
    const auto want = LcmsColourants(file, 6);

    CMultichannelProfile m;
    // The file carries a name table but no per-channel text tags, so the names are read and the
    // Lab values have to be computed.
    ASSERT_EQ(m.Open(file.c_str(), "/usr/share/color/icc/LCMSLABI.ICM"), S_OK);
    EXPECT_EQ(m.GetColorSpace(), CmsSignature::Clr6);
    ASSERT_EQ(m.GetChannelCount(), 6);
    for (int i = 0; i < 6; ++i) {
        std::string name;
        ASSERT_TRUE(m.GetChannelName(i, name));
        EXPECT_EQ(name, kSixInks.colourants[std::size_t(i)].name);
        double lab[3];
        ASSERT_TRUE(m.GetColorantLab(i, lab));
        // The engine's path is 8-bit Lab: half a step of 100/255 in L, one in a/b.
        EXPECT_NEAR(lab[0], want[std::size_t(i)].L, 0.5) << i;
        EXPECT_NEAR(lab[1], want[std::size_t(i)].a, 1.0) << i;
        EXPECT_NEAR(lab[2], want[std::size_t(i)].b, 1.0) << i;
        // Also compared with the ink values the file was made from, so an error common to both
        // transforms, such as a badly written grid, would show.
        EXPECT_NEAR(lab[1], kSixInks.colourants[std::size_t(i)].lab[1], 1.5) << i;
    }
    std::string name;
    EXPECT_FALSE(m.GetChannelName(6, name));

    // The cached instances are handed out with a reference each.
    ICmsUnknown* a = nullptr;
    ICmsUnknown* b = nullptr;
    ASSERT_EQ(m.GetCmm(&a, 1), S_OK);
    ASSERT_EQ(m.GetV4Cmm(&b), S_OK);
    EXPECT_EQ(a, b);
    a->Release();
    b->Release();
}

TEST(MultichannelProfileEngine, CmykWithoutNamesUsesDefaultsAndComputedLab)
{
    const fs::path dir = quarel::test::MakeTempDir("core-cmyk");
    const fs::path file = dir / "cmyk.icc";
    // These short names are not written to the file, so the names expected below can come from
    // nowhere but the defaults.
    const Model cmyk = {{{"c", {55, -37, -50}}, {"m", {48, 74, -3}}, {"y", {89, -5, 93}}, {"k", {16, 0, 0}}}};
    ASSERT_TRUE(MakeDeviceProfile(file, cmsSigCmykData, cmyk, false));
    const auto want = LcmsColourants(file, 4);
    cmsHPROFILE labFile = cmsCreateLab2Profile(nullptr);
    const fs::path labPath = dir / "lab.icc";
    ASSERT_TRUE(coretest::SaveProfile(labFile, labPath));

    CMultichannelProfile m;
    ASSERT_EQ(m.Open(file.c_str(), labPath.c_str()), S_OK);
    const char* names[4] = {"cyan", "magenta", "yellow", "black"};
    for (int i = 0; i < 4; ++i) {
        std::string name;
        ASSERT_TRUE(m.GetChannelName(i, name));
        EXPECT_EQ(name, names[i]);
        double lab[3];
        ASSERT_TRUE(m.GetColorantLab(i, lab));
        EXPECT_NEAR(lab[0], want[std::size_t(i)].L, 0.5) << i;
        EXPECT_NEAR(lab[1], want[std::size_t(i)].a, 1.0) << i;
        EXPECT_NEAR(lab[2], want[std::size_t(i)].b, 1.0) << i;
    }
    // A Lab profile is refused and leaves the object unloaded.
    EXPECT_EQ(m.Open("/usr/share/color/icc/ITULab.icc", labPath.c_str()), E_INVALIDARG);
    // The signature is printed with all four characters, including the blank that pads Lab.
    EXPECT_EQ("no colourants for colour space 'Lab '", GetLastEngineError());
    EXPECT_EQ(m.GetChannelCount(), 0);
    EXPECT_EQ(m.Open("/nowhere/press.icc", labPath.c_str()), E_FAIL);
    EXPECT_EQ("cannot open /nowhere/press.icc: No such file or directory", GetLastEngineError());
}

} // namespace
