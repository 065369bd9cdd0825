// N-colour inverse profiles from colourant names and solid Labs
// (ICmsProfileFile slots 16 and 17), checked through Little CMS directly.

#include "tests/engine/EngineTestUtil.h"

#include "engine/CmsError.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <random>

using namespace enginetest;

namespace {

struct Ink
{
    const char* name;
    double lab[3];
};

// The program's built-in colourants (five- to eight-colour and Hexachrome rows).
const Ink kInks[8] = {{"Cyan", {62, -44, -50}},         {"Magenta", {52, 81, -7}},
                      {"Yellow", {95, -6, 95}},         {"Black", {12, 2, 0}},
                      {"Orange", {63.1, 60.04, 103.95}}, {"Green", {35.28, -62.74, 25.6}},
                      {"Red", {43.82, 73.65, 17.53}},    {"Blue", {31.78, 56.83, -106.48}}};
const Ink kHexachrome[6] = {{"Cyan", {39.77, -23.43, -57.16}}, {"Magenta", {34.77, 62.82, 15.62}},
                            {"Yellow", {83.38, 7.11, 104.69}}, {"Black", {3.33, 1.87, 0.37}},
                            {"Orange", {63.1, 60.04, 103.95}}, {"Green", {35.28, -62.74, 25.6}}};
const Ink kRgb[3] = {{"Red", {43.82, 73.65, 17.53}}, {"Green", {35.28, -62.74, 25.6}},
                     {"Blue", {31.78, 56.83, -106.48}}};

// One row of the parameterised tests. The label becomes both a test name and a file name, so it
// must be unique and made of letters and digits; count must match the channels of space and not
// exceed the inks behind the pointer.
struct Case
{
    const char* label;
    std::uint32_t space;
    const Ink* inks;
    int count;
};

// The rows share prefixes of kInks: 5CLR takes the first five entries, which are the four process
// inks and Orange.
const Case kCases[] = {{"CMYK", CmsSignature::CMYK, kInks, 4},   {"5CLR", CmsSignature::Clr5, kInks, 5},
                       {"6CLR", CmsSignature::Clr6, kInks, 6},   {"Hexachrome", CmsSignature::Clr6, kHexachrome, 6},
                       {"7CLR", CmsSignature::Clr7, kInks, 7},   {"8CLR", CmsSignature::Clr8, kInks, 8}};

ColorValue LabValue(const double* lab)
{
    // Zeroing first leaves no stray bytes in the fields that a Lab value doesn't fill.
    ColorValue v{};
    std::memcpy(v.channels, lab, 3 * sizeof(double));
    // SetColorantColor accepts this kind for Lab doubles; the refusal test below shows that kind 6
    // fails with the same numbers.
    v.kind = 7;
    return v;
}

CmsPtr<ICmsProfileFile> NewDefaultSession()
{
    auto instance = NewInstance(0);
    return Query<ICmsProfileFile>(instance.Get(), IID_ICmsProfileFile);
}

CmsPtr<ICmsUnknown> MakeData(ICmsProfileFile* session, std::uint32_t space, const Ink* inks, int count)
{
    // The first entry is the bit depth and the second the signature of the device space, passed as
    // a signed number.
    const std::int32_t params[2] = {8, static_cast<std::int32_t>(space)};
    CmsPtr<ICmsUnknown> data;
    EXPECT_EQ(S_OK, session->CreateProfileData(params, data.Out()));
    auto names = Query<ICmsColorantNames>(data.Get(), IID_ICmsColorantNames);
    auto pd = Query<ICmsProfileData>(data.Get(), IID_ICmsProfileData);
    if (!names || !pd)
        return {};
    // Name and colour are set through two interfaces of the same data object and meet by their
    // zero-based channel index.
    for (int i = 0; i < count; ++i) {
        const std::u16string name = cms::Utf8ToUtf16(inks[i].name);
        EXPECT_EQ(S_OK, names->SetColorantName(i, name.c_str()));
        const ColorValue v = LabValue(inks[i].lab);
        EXPECT_EQ(S_OK, pd->SetColorantColor(i, &v));
    }
    return data;
}

// Session and data are released on return, so the profile must stand on its own afterwards. The
// checks in here don't stop the test, so a failure comes back as an empty holder that the caller
// has to assert on.
CmsPtr<ICmsEditableProfile> Build(const Case& c)
{
    auto session = NewDefaultSession();
    auto data = MakeData(session.Get(), c.space, c.inks, c.count);
    CmsPtr<ICmsEditableProfile> profile;
    if (data) {
        EXPECT_EQ(S_OK, session->BuildInverseProfile(data.Get(), 0, profile.Out()));
    }
    return profile;
}

cmsUInt32Number Format16(std::uint32_t space, int n)
{
    if (space == CmsSignature::RGB)
        return TYPE_RGB_16;
    if (space == CmsSignature::CMYK)
        return TYPE_CMYK_16;
    // Little CMS numbers its multichannel types consecutively, so six channels give PT_MCH5 + 1,
    // which is PT_MCH6. This branch is meant for five channels and up.
    return COLORSPACE_SH(PT_MCH5 + (n - 5)) | CHANNELS_SH(n) | BYTES_SH(2);
}

// Device <-> Lab through Little CMS itself on the saved file.
class LcmsPair
{
public:
    // If the file can't be opened, both transforms stay null; callers must check Ok() before
    // converting, because neither conversion tests its handle.
    LcmsPair(const fs::path& file, std::uint32_t space, int n) : m_n(n)
    {
        m_profile = cmsOpenProfileFromFile(file.c_str(), "r");
        m_lab = cmsCreateLab4Profile(nullptr);
        if (m_profile) {
            // Relative colorimetric maps the paper to Lab 100, 0, 0, which the paper check relies
            // on. NOCACHE turns off the reuse of the last pixel's result, so each call is computed
            // afresh.
            m_toLab = cmsCreateTransform(m_profile, Format16(space, n), m_lab, TYPE_Lab_DBL,
                                         INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
            m_toDevice = cmsCreateTransform(m_lab, TYPE_Lab_DBL, m_profile, Format16(space, n),
                                            INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
        }
    }
    ~LcmsPair()
    {
        // Each handle is tested on its own, since construction may have produced just some of
        // them.
        if (m_toLab)
            cmsDeleteTransform(m_toLab);
        if (m_toDevice)
            cmsDeleteTransform(m_toDevice);
        if (m_lab)
            cmsCloseProfile(m_lab);
        if (m_profile)
            cmsCloseProfile(m_profile);
    }
    bool Ok() const { return m_toLab && m_toDevice; }
    // Expects at least m_n fractions from 0 to 1. They scale to 16 bits with rounding: 1.0 gives
    // 65535, and 0.5 gives 32767.5, which becomes 32768.
    cmsCIELab ToLab(const std::vector<double>& fractions) const
    {
        std::vector<cmsUInt16Number> dev(static_cast<std::size_t>(m_n), 0);
        for (int i = 0; i < m_n; ++i)
            dev[std::size_t(i)] = static_cast<cmsUInt16Number>(std::lround(fractions[std::size_t(i)] * 65535));
        cmsCIELab lab;
        cmsDoTransform(m_toLab, dev.data(), &lab, 1);
        return lab;
    }
    // The reverse of ToLab: Lab goes in as doubles, and the 16-bit device values come back as
    // fractions, 65535 as 1.0.
    std::vector<double> ToDevice(const cmsCIELab& lab) const
    {
        std::vector<cmsUInt16Number> dev(static_cast<std::size_t>(m_n), 0);
        cmsDoTransform(m_toDevice, &lab, dev.data(), 1);
        std::vector<double> out;
        for (auto v : dev)
            out.push_back(v / 65535.0);
        return out;
    }

private:
    int m_n;
    cmsHPROFILE m_profile = nullptr;
    cmsHPROFILE m_lab = nullptr;
    cmsHTRANSFORM m_toLab = nullptr;
    cmsHTRANSFORM m_toDevice = nullptr;
};

// Google Test makes a new fixture for each test and each colour space, so every run gets its own
// XdgSandbox before the body starts.
class InverseProfileTest : public ::testing::TestWithParam<Case>
{
protected:
    XdgSandbox m_sandbox{"engdef-inverse"};
};

TEST_P(InverseProfileTest, HeaderTagsAndColourantsThroughLcms)
{
    const Case c = GetParam();
    auto profile = Build(c);
    ASSERT_TRUE(profile);

    IccProfileHeader h{};
    ASSERT_EQ(S_OK, profile->GetProfileHeader(&h));
    EXPECT_EQ(CmsSig("prtr"), h.deviceClass);
    EXPECT_EQ(c.space, h.colorSpace);
    EXPECT_EQ(CmsSignature::Lab, h.connectionSpace);
    // The major version sits in the top byte and the minor in the next four bits, so this is 2.1.
    EXPECT_EQ(0x02100000u, h.version);
    // LcmsPair's intent uses A2B1 and B2A1, so the other tables are checked for presence alone.
    for (std::uint32_t tag : {CmsSig("desc"), CmsSig("cprt"), CmsSig("wtpt"), CmsSig("A2B0"), CmsSig("A2B1"),
                              CmsSig("A2B2"), CmsSig("B2A0"), CmsSig("B2A1"), CmsSig("B2A2"), CmsSig("clrt"),
                              CmsSig("ncl2"), CmsSig("CLR0"), CmsSig("gamt")})
        EXPECT_FALSE(ReadTagBytes(profile.Get(), tag).empty()) << cms::SignatureText(tag);

    const fs::path file = m_sandbox.Root() / (std::string(c.label) + ".icm");
    ASSERT_EQ(S_OK, SaveAs(profile.Get(), file));
    LcmsPair pair(file, c.space, c.count);
    // Must stop the test here: the conversions below would pass a null transform to Little CMS.
    ASSERT_TRUE(pair.Ok());

    // 0 % of every channel is the paper.
    const cmsCIELab paper{100, 0, 0};
    const cmsCIELab bare = pair.ToLab(std::vector<double>(std::size_t(c.count), 0.0));
    EXPECT_LT(cmsDeltaE(&bare, &paper), 1.0);

    for (int i = 0; i < c.count; ++i) {
        // 100 % of channel i is its colourant.
        std::vector<double> dev(std::size_t(c.count), 0.0);
        dev[std::size_t(i)] = 1.0;
        const cmsCIELab want{c.inks[i].lab[0], c.inks[i].lab[1], c.inks[i].lab[2]};
        const cmsCIELab got = pair.ToLab(dev);
        EXPECT_LT(cmsDeltaE(&got, &want), 3.0) << c.label << " channel " << i;
        // More ink, lower L.
        double lastL = 101;
        // lastL starts at 101, above the highest L of 100, so the first step passes. The 1e-6 lets
        // a level stretch through but no visible rise.
        for (int step = 0; step <= 10; ++step) {
            dev[std::size_t(i)] = step / 10.0;
            const double L = pair.ToLab(dev).L;
            EXPECT_LT(L, lastL + 1e-6) << c.label << " channel " << i << " step " << step;
            lastL = L;
        }
        // Over another ink as well.
        std::vector<double> under(std::size_t(c.count), 0.0);
        // The neighbour wraps round: for the last of eight inks, (7 + 1) % 8 is 0, so Black-free
        // Cyan lies underneath.
        under[std::size_t((i + 1) % c.count)] = 0.5;
        // Measured before ink i is added, as the same vector is changed on the next line. The
        // comparison after it has no tolerance, so the second ink must really darken the first.
        const double L0 = pair.ToLab(under).L;
        under[std::size_t(i)] = 0.6;
        EXPECT_LT(pair.ToLab(under).L, L0);
    }
}

TEST_P(InverseProfileTest, InverseThenForwardReturnsInGamutColours)
{
    const Case c = GetParam();
    auto profile = Build(c);
    ASSERT_TRUE(profile);
    const fs::path file = m_sandbox.Root() / (std::string(c.label) + "-rt.icm");
    ASSERT_EQ(S_OK, SaveAs(profile.Get(), file));
    LcmsPair pair(file, c.space, c.count);
    ASSERT_TRUE(pair.Ok());

    // In-gamut colours: what the forward table makes of random ink amounts.
    std::mt19937 rng(7);
    // The seed fixes the generator's raw sequence, but the standard leaves the distribution's
    // method open, so the samples can differ between standard libraries.
    std::uniform_real_distribution<double> u(0.0, 1.0);
    double sum = 0, worst = 0;
    std::vector<double> all;
    const int samples = 300;
    for (int k = 0; k < samples; ++k) {
        std::vector<double> dev(std::size_t(c.count));
        // The product of two uniform values averages 0.25.
        for (auto& v : dev)
            v = u(rng) * u(rng); // mostly light to mid tints, as pictures are
        const cmsCIELab lab = pair.ToLab(dev);
        // The error is taken in Lab, not in ink amounts: with more than three inks, many mixes
        // give the same colour, so the inverse may rightly choose another one.
        const cmsCIELab back = pair.ToLab(pair.ToDevice(lab));
        const double e = cmsDeltaE(&lab, &back);
        sum += e;
        worst = std::max(worst, e);
        all.push_back(e);
    }
    const double mean = sum / samples;
    std::sort(all.begin(), all.end());
    // 300 * 95 / 100 is index 285 of the ascending list, leaving 14 larger errors above it.
    const double p95 = all[std::size_t(samples * 95 / 100)];
    RecordProperty("mean_dE", std::to_string(mean));
    RecordProperty("max_dE", std::to_string(worst));
    std::printf("%s round trip: mean dE %.2f, 95th percentile %.2f, max dE %.2f\n", c.label, mean, p95, worst);
    // The three limits catch different faults: a general shift moves the mean, a weak region the
    // percentile, and one bad table cell the maximum.
    EXPECT_LT(mean, 1.0) << c.label;
    EXPECT_LT(p95, 2.5) << c.label;
    EXPECT_LT(worst, 8.0) << c.label;
}

TEST_P(InverseProfileTest, ViewerDecodesColourantNamesFromNcl2)
{
    const Case c = GetParam();
    auto profile = Build(c);
    ASSERT_TRUE(profile);
    const auto ncl2 = ReadTagBytes(profile.Get(), CmsSig("ncl2"));
    // The fixed part of the tag is 84 bytes: 20 for type, flags and the two counts, then a 32-byte
    // prefix and a 32-byte suffix. It must be there before the counts are read.
    ASSERT_GE(ncl2.size(), 84u);
    std::uint32_t count = 0, coords = 0;
    // memcpy reads the number in host order and needs no alignment of the byte buffer.
    std::memcpy(&count, ncl2.data() + 12, 4);
    std::memcpy(&coords, ncl2.data() + 16, 4);
    ASSERT_EQ(std::uint32_t(c.count), count);
    ASSERT_EQ(std::uint32_t(c.count), coords);
    for (int i = 0; i < c.count; ++i) {
        // A record is a 32-byte name, three 16-bit Lab values and one 16-bit value per device
        // channel. With five channels that is 48 bytes, so channel 2 starts at 84 + 96 = 180.
        const std::size_t at = 84 + std::size_t(i) * (38 + 2 * std::size_t(coords));
        ASSERT_LE(at + 32, ncl2.size());
        EXPECT_STREQ(c.inks[i].name, reinterpret_cast<const char*>(ncl2.data() + at));
        // Device coordinates: 100 % of channel i, host order.
        for (int j = 0; j < c.count; ++j) {
            std::uint16_t v = 0;
            // The device values follow the name and the Lab values, hence offset 38.
            std::memcpy(&v, ncl2.data() + at + 38 + 2 * std::size_t(j), 2);
            EXPECT_EQ(i == j ? 0xFFFF : 0, v);
        }
    }
    // The colourant text tags and the profile's own name answers agree.
    auto names = Query<ICmsColorantNames>(profile.Get(), IID_ICmsColorantNames);
    ASSERT_TRUE(names);
    for (int i = 0; i < c.count; ++i) {
        char16_t* name = nullptr;
        ASSERT_EQ(S_OK, names->GetColorantName(i, &name));
        // The returned string belongs to the caller, and the holder takes it over for the rest of
        // this pass.
        TaskPtr<char16_t> hold(name);
        EXPECT_EQ(c.inks[i].name, U8(name));
    }
}

// The label replaces the running number in the test name, so a failure shows its colour space, as
// in Spaces/InverseProfileTest.<test>/CMYK.
INSTANTIATE_TEST_SUITE_P(Spaces, InverseProfileTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.label); });

// For checks that run once instead of once per colour space.
class InverseProfileSingleTest : public ::testing::Test
{
protected:
    XdgSandbox m_sandbox{"engdef-inverse1"};
};

TEST_F(InverseProfileSingleTest, SameColourantsGiveSameBytesAndBuildIsFast)
{
    const Case c = kCases[5]; // eight colours: the largest tables
    std::vector<std::vector<std::uint8_t>> files;
    // Processor time of the faster run: what the build costs, whatever else
    // the machine is doing meanwhile.
    double fastest = 1e9;
    for (int run = 0; run < 2; ++run) {
        // std::clock counts the processor time of the whole process, all threads together. The
        // span covers everything in Build, including making the session and the data.
        const std::clock_t start = std::clock();
        auto profile = Build(c);
        const double seconds = double(std::clock() - start) / CLOCKS_PER_SEC;
        // The smaller of the two runs is kept, so start-up work in the first one doesn't count
        // against the limit.
        fastest = std::min(fastest, seconds);
        std::printf("8-colour build: %.3f s of processor time\n", seconds);
        ASSERT_TRUE(profile);
        const fs::path file = m_sandbox.Root() / ("run" + std::to_string(run) + ".icm");
        ASSERT_EQ(S_OK, SaveAs(profile.Get(), file));
        files.push_back(ReadBytes(file));
    }
    // Two empty reads would compare equal, so the byte comparison means something only after this
    // check.
    ASSERT_FALSE(files[0].empty());
    EXPECT_EQ(files[0], files[1]);
#ifdef NDEBUG
    // The limit applies where NDEBUG is defined, as release builds usually do; otherwise the times
    // are just printed.
    EXPECT_LT(fastest, 1.0);
#endif
}

TEST_F(InverseProfileSingleTest, ColourantTextTagsCarryWordAndLab)
{
    // The fifth ink has a space in its name and values with three decimals, to show how both are
    // written into the tag.
    const Ink inks[5] = {kInks[0], kInks[1], kInks[2], kInks[3], {"Light Cyan", {71.255, -30.5, -0.125}}};
    auto session = NewDefaultSession();
    auto data = MakeData(session.Get(), CmsSignature::Clr5, inks, 5);
    CmsPtr<ICmsEditableProfile> profile;
    ASSERT_EQ(S_OK, session->BuildInverseProfile(data.Get(), 0, profile.Out()));
    const auto clr4 = ReadTagBytes(profile.Get(), CmsSig("CLR4"));
    ASSERT_GT(clr4.size(), 8u);
    // The type is compared here byte by byte in file order, while typeOf in a later test reads it
    // as a host-order number.
    EXPECT_EQ(0, std::memcmp(clr4.data(), "text", 4));
    const std::string text(reinterpret_cast<const char*>(clr4.data() + 8));
    // The blank becomes an underscore, so the text still splits into four fields at its spaces.
    // -0.125 is exact in binary and must give -0.13, a tie rounded away from zero; rounding half
    // to even would give -0.12. The 29 characters are just this part, and whatever follows is
    // ignored.
    EXPECT_EQ("Light_Cyan 71.26 -30.50 -0.13", text.substr(0, 29)) << text;
    const auto clr0 = ReadTagBytes(profile.Get(), CmsSig("CLR0"));
    EXPECT_STREQ("Cyan 62.00 -44.00 -50.00", reinterpret_cast<const char*>(clr0.data() + 8));

    auto names = Query<ICmsColorantNames>(profile.Get(), IID_ICmsColorantNames);
    char16_t* name = nullptr;
    ASSERT_EQ(S_OK, names->GetColorantName(4, &name));
    TaskPtr<char16_t> hold(name);
    // The underscore belongs to the tag text; the name interface gives back the blank.
    EXPECT_EQ("Light Cyan", U8(name));
}

TEST_F(InverseProfileSingleTest, ProfileIsEditableAndSavesWithItsDescription)
{
    auto profile = Build(kCases[1]);
    ASSERT_TRUE(profile);
    EXPECT_NE(S_OK, Query<ICmsPersistFile>(profile.Get(), IID_ICmsPersistFile)->GetCurFile(nullptr));
    EXPECT_EQ("", CurFile(profile.Get()));
    const std::u16string desc = u"Temporary Inverse Profile";
    ASSERT_EQ(S_OK, profile->SetProfileDescription(desc.c_str()));
    const fs::path file = m_sandbox.Root() / "Def5Color.icm";
    // The TRUE makes the saved file the profile's current one, which was empty before and is
    // checked next.
    ASSERT_EQ(S_OK, SaveAs(profile.Get(), file, TRUE));
    EXPECT_EQ(file.string(), CurFile(profile.Get()));

    auto loader = NewLoader(1);
    // A separate loader reads the file from disk, so the checks below see what was saved and not
    // the profile still in memory.
    auto reopened = Open(loader.Get(), file, kCmsOpenReadOnly);
    ASSERT_TRUE(reopened);
    EXPECT_EQ("Temporary Inverse Profile", Description(reopened.Get()));
    EXPECT_EQ(S_OK, loader->CheckProfile(reopened.Get()));
    IccProfileHeader h{};
    reopened->GetProfileHeader(&h);
    EXPECT_EQ(0x02100000u, h.version);
    // The file keeps the text tags' types of a version-2 profile.
    auto typeOf = [&](const char(&tag)[5]) {
        const auto bytes = ReadTagBytes(reopened.Get(), CmsSig(tag));
        // Stays 0 for a missing or short tag, which matches no signature, so the comparison fails
        // cleanly.
        std::uint32_t type = 0;
        if (bytes.size() >= 4)
            std::memcpy(&type, bytes.data(), 4); // host order at the interface
        return type;
    };
    // A version 4 profile would store both texts as 'mluc'.
    EXPECT_EQ(CmsSig("desc"), typeOf("desc"));
    EXPECT_EQ(CmsSig("text"), typeOf("cprt"));
}

TEST_F(InverseProfileSingleTest, RgbPrimariesMixAdditively)
{
    // The same builder must treat these channels as light: zero on all three is black here,
    // whereas zero ink is paper in the other cases.
    const Case c{"RGB", CmsSignature::RGB, kRgb, 3};
    auto profile = Build(c);
    ASSERT_TRUE(profile);
    const fs::path file = m_sandbox.Root() / "rgb.icm";
    ASSERT_EQ(S_OK, SaveAs(profile.Get(), file));
    LcmsPair pair(file, c.space, 3);
    ASSERT_TRUE(pair.Ok());
    for (int i = 0; i < 3; ++i) {
        std::vector<double> dev(3, 0.0);
        dev[std::size_t(i)] = 1.0;
        const cmsCIELab want{kRgb[i].lab[0], kRgb[i].lab[1], kRgb[i].lab[2]};
        const cmsCIELab got = pair.ToLab(dev);
        EXPECT_LT(cmsDeltaE(&got, &want), 3.0) << i;
    }
    EXPECT_LT(pair.ToLab({0, 0, 0}).L, 1.0);
    EXPECT_GT(pair.ToLab({1, 1, 1}).L, pair.ToLab({0.5, 0.5, 0.5}).L);
}

TEST_F(InverseProfileSingleTest, RefusesBadRequestsAndIncompleteData)
{
    auto session = NewDefaultSession();
    ASSERT_TRUE(session);
    CmsPtr<ICmsUnknown> data;
    // Each of the three arrays breaks one rule: a depth of 12 bits, a space that isn't a device
    // space, and more than eight colours. A null array answers E_POINTER instead.
    const std::int32_t badBits[2] = {12, static_cast<std::int32_t>(CmsSignature::Clr5)};
    const std::int32_t badSpace[2] = {8, static_cast<std::int32_t>(CmsSignature::Lab)};
    const std::int32_t nineColours[2] = {8, static_cast<std::int32_t>(CmsSignature::Clr9)};
    EXPECT_EQ(E_INVALIDARG, session->CreateProfileData(badBits, data.Out()));
    EXPECT_EQ(E_INVALIDARG, session->CreateProfileData(badSpace, data.Out()));
    EXPECT_EQ(E_INVALIDARG, session->CreateProfileData(nineColours, data.Out()));
    EXPECT_EQ(E_POINTER, session->CreateProfileData(nullptr, data.Out()));
    EXPECT_FALSE(data);

    const std::int32_t ok[2] = {8, static_cast<std::int32_t>(CmsSignature::Clr5)};
    ASSERT_EQ(S_OK, session->CreateProfileData(ok, data.Out()));
    auto pd = Query<ICmsProfileData>(data.Get(), IID_ICmsProfileData);
    auto names = Query<ICmsColorantNames>(data.Get(), IID_ICmsColorantNames);
    ASSERT_TRUE(pd && names);
    EXPECT_EQ(E_NOTIMPL, pd->Reserved3());
    EXPECT_EQ(E_NOTIMPL, pd->Reserved9());

    // Names: unset answers S_FALSE, the tag of channel i is 'CLRi'.
    char16_t* name = nullptr;
    // S_FALSE passes SUCCEEDED, so a caller must look for S_OK or a non-null pointer before using
    // the name.
    EXPECT_EQ(S_FALSE, names->GetColorantName(0, &name));
    EXPECT_EQ(nullptr, name);
    std::uint32_t sig = 0;
    EXPECT_EQ(S_OK, names->GetColorantTag(3, &sig));
    EXPECT_EQ(CmsSig("CLR3"), sig);
    // Five colours have the indexes 0 to 4, so 5 is the first one refused.
    EXPECT_EQ(E_INVALIDARG, names->SetColorantName(5, u"Extra"));
    EXPECT_EQ(E_INVALIDARG, names->GetColorantTag(-1, &sig));
    EXPECT_EQ(E_INVALIDARG, names->SetColorantName(0, std::u16string(300, u'x').c_str()));

    // Colours: Lab doubles only, finite and in range.
    const double good[3] = {50, 10, -10};
    ColorValue v = LabValue(good);
    // The numbers are good and just the kind is wrong, so the refusal can have no other cause.
    v.kind = 6;
    EXPECT_EQ(E_INVALIDARG, pd->SetColorantColor(0, &v));
    // The rows are a NaN, L above and below its range, a beyond its range and an infinite b. NaN
    // needs its own test in the engine, as comparing it with any limit is false and a check for
    // "too low or too high" would let it pass.
    const double bad[][3] = {{NAN, 0, 0}, {150, 0, 0}, {-1, 0, 0}, {50, 300, 0}, {50, 0, INFINITY}};
    for (const auto& b : bad) {
        const ColorValue w = LabValue(b);
        EXPECT_EQ(E_INVALIDARG, pd->SetColorantColor(0, &w));
    }
    const ColorValue g = LabValue(good);
    EXPECT_EQ(E_INVALIDARG, pd->SetColorantColor(5, &g));
    EXPECT_EQ(E_POINTER, pd->SetColorantColor(0, nullptr));

    // Channels without a colour: no profile, and a reason.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(S_OK, pd->SetColorantColor(i, &g));
    // Channels 0 to 3 now have a colour and channel 4 has none, so the message must name colourant
    // 4, counted from zero.
    CmsPtr<ICmsEditableProfile> profile;
    EXPECT_EQ(E_FAIL, session->BuildInverseProfile(data.Get(), 0, profile.Out()));
    EXPECT_FALSE(profile);
    EXPECT_NE(std::string::npos, CmsLastError().find("colourant 4"));
    // A channel without a name still builds, under a made-up name.
    EXPECT_EQ(S_OK, pd->SetColorantColor(4, &g));
    // The data is complete by now, so the refusal comes from the second argument, which is 0 in
    // the builds that succeed.
    EXPECT_EQ(E_INVALIDARG, session->BuildInverseProfile(data.Get(), 1, profile.Out()));
    ASSERT_EQ(S_OK, session->BuildInverseProfile(data.Get(), 0, profile.Out()));
    auto built = Query<ICmsColorantNames>(profile.Get(), IID_ICmsColorantNames);
    ASSERT_EQ(S_OK, built->GetColorantName(4, &name));
    TaskPtr<char16_t> hold(name);
    // Made-up names count from one, so index 4 becomes "Channel 5", unlike the zero-based error
    // text.
    EXPECT_EQ("Channel 5", U8(name));

    // Only the engine's own profile data can be built.
    CmsPtr<ICmsEditableProfile> other;
    // A built profile also answers the colourant names interface, so having that interface must
    // not be enough to pass as profile data.
    EXPECT_EQ(E_INVALIDARG, session->BuildInverseProfile(profile.Get(), 0, other.Out()));
    EXPECT_EQ(E_INVALIDARG, session->BuildInverseProfile(nullptr, 0, other.Out()));
    // This data has just been built successfully, which leaves the null result slot as the one
    // fault.
    EXPECT_EQ(E_POINTER, session->BuildInverseProfile(data.Get(), 0, nullptr));
}

} // namespace
