// The 'gamt' tag of built printer profiles: colours well inside the engine's
// gamut boundary (ICmsProfileModel) read 0, colours well outside read
// non-zero, and lcms2's own gamut check (a proofing transform through the
// profile's tables) gives the same answers.

#include "tests/engine/PrinterBuildFixture.h"
#include "tests/support/TestPaths.h"

#include <cmath>
#include <numbers>
#include <random>

using namespace printertest;

namespace {

struct TagCase
{
    const char* name;
    int channels;
    bool rgb;
    std::uint32_t version;
    // lcms2 precomputes the tables of its gamut check on a grid too coarse
    // for six device channels (colours inside come back several units off),
    // so there only the tag itself is checked.
    bool lcmsCheck;
    // The CMYK profile made once at build time for the device-link tests
    // (fixtures/MakeLinkDestination.cpp: version 2, 9-point tables) instead
    // of a build of its own.
    bool madeAtBuildTime = false;
};

const TagCase kTagCases[] = {{"Cmyk", 4, false, 0x02000000, true, true},
                       {"Rgb", 3, true, 0x04000000, true},
                       {"SixColours", 6, false, 0x02000000, false}};

class PrinterGamutTag : public ::testing::TestWithParam<TagCase>
{
protected:
    void SetUp() override
    {
        m_dir = fs::temp_directory_path() / ("quarel-gamt-" + std::to_string(::getpid()) + "-" + GetParam().name);
        fs::create_directories(m_dir);
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }
    fs::path m_dir;
};

// The engine's boundary of a saved profile: largest chroma per hue degree and
// lightness level, relative colorimetric.
struct TagBoundary
{
    double minL = 0, maxL = 0;
    std::vector<float> block;

    double Chroma(double L, double hueDeg) const
    {
        const double lf = std::clamp((L - minL) / (maxL - minL) * 255.0, 0.0, 255.0);
        const int l = int(std::lround(lf));
        const int h = int(std::lround(hueDeg)) % 360;
        const float* p = &block[3 * (std::size_t(h) * 256 + std::size_t(l))];
        return std::hypot(p[1], p[2]);
    }
};

TagBoundary EngineBoundary(const fs::path& path)
{
    TagBoundary b;
    auto loader = enginetest::NewLoader();
    auto instance = Query<ICmsUnknown>(loader.Get(), IID_ICmsUnknown);
    auto profile = enginetest::Open(loader.Get(), path);
    auto file = Query<ICmsProfileFile>(instance.Get(), IID_ICmsProfileFile);
    CmsPtr<ICmsUnknown> object;
    EXPECT_EQ(S_OK, file->GetProfileModel(profile.Get(), 0, object.Out()));
    auto model = Query<ICmsProfileModel>(object.Get(), IID_ICmsProfileModel);
    if (!model)
        return b;
    float* data = nullptr;
    std::int32_t count = 0;
    EXPECT_EQ(S_OK, model->ComputeGamutBoundary(1, &b.minL, &b.maxL, &count, &data, 0));
    if (data) {
        b.block.assign(data, data + kCmsGamutFloats);
        CmsTaskFree(data);
    }
    return b;
}

TEST_P(PrinterGamutTag, AgreesWithTheBoundaryAndWithLcmsGamutCheck)
{
    const TagCase& c = GetParam();
    BuildOptions o;
    o.channels = c.channels;
    o.rgb = c.rgb;
    o.version = c.version;
    o.tableSize = 9;
    BuiltProfile r;
    if (c.madeAtBuildTime) {
        const fs::path made = quarel::test::InBuildFolder(QUAREL_LINK_DESTINATION_DIR) / "destination.icc";
        r.path = m_dir / (std::string(c.name) + ".icc");
        std::error_code ec;
        fs::copy_file(made, r.path, ec);
        ASSERT_FALSE(ec) << made << ": " << ec.message();
    } else {
        SyntheticPrinter printer(c.channels, c.rgb, 5);
        r = PrinterBuild(m_dir).Build(o, printer, c.name);
        ASSERT_EQ(S_OK, r.hr) << r.error;
    }

    LcmsProfile p(r.path);
    ASSERT_NE(nullptr, p.h);
    // An 8-bit table: lut8 in v2, lutBtoA with an 8-bit grid in v4.
    std::vector<std::uint8_t> raw(std::size_t(cmsReadRawTag(p.h, cmsSigGamutTag, nullptr, 0)));
    ASSERT_GE(raw.size(), 32u);
    cmsReadRawTag(p.h, cmsSigGamutTag, raw.data(), cmsUInt32Number(raw.size()));
    if (c.version < 0x04000000) {
        EXPECT_EQ(0, std::memcmp(raw.data(), "mft1", 4));
    } else {
        EXPECT_EQ(0, std::memcmp(raw.data(), "mBA ", 4));
        const std::size_t clut = std::size_t(raw[24]) << 24 | std::size_t(raw[25]) << 16 |
                                 std::size_t(raw[26]) << 8 | raw[27];
        ASSERT_LT(clut + 16, raw.size());
        EXPECT_EQ(1, raw[clut + 16]); // bytes per grid value
    }
    const auto* gamt = static_cast<const cmsPipeline*>(cmsReadTag(p.h, cmsSigGamutTag));
    ASSERT_NE(nullptr, gamt);
    ASSERT_EQ(3u, cmsPipelineInputChannels(gamt));
    ASSERT_EQ(1u, cmsPipelineOutputChannels(gamt));

    const TagBoundary b = EngineBoundary(r.path);
    ASSERT_EQ(std::size_t(kCmsGamutFloats), b.block.size());

    // 200 colours well inside the boundary and 200 well outside.
    std::vector<cmsCIELab> colours;
    std::vector<bool> outside;
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> unit(0, 1);
    while (colours.size() < 400) {
        const bool out = colours.size() % 2 == 1;
        const double L = b.minL + 5 + unit(rng) * (b.maxL - b.minL - 10);
        const double h = unit(rng) * 360;
        const double cb = b.Chroma(L, h);
        if (!out && cb < 15)
            continue;
        const double chroma = out ? cb * 1.2 + 10 + 20 * unit(rng) : unit(rng) * std::min(0.8 * cb, cb - 10);
        const cmsCIELab lab{L, chroma * std::cos(h * std::numbers::pi / 180), chroma * std::sin(h * std::numbers::pi / 180)};
        if (std::fabs(lab.a) > 127 || std::fabs(lab.b) > 127)
            continue;
        colours.push_back(lab);
        outside.push_back(out);
    }

    // The tag read as a table.
    int tagAgrees = 0;
    for (std::size_t i = 0; i < colours.size(); ++i) {
        const cmsFloat32Number in[3] = {cmsFloat32Number(colours[i].L / 100),
                                        cmsFloat32Number((colours[i].a + 128) / 255),
                                        cmsFloat32Number((colours[i].b + 128) / 255)};
        cmsFloat32Number v = 0;
        cmsPipelineEvalFloat(in, &v, gamt);
        tagAgrees += (v > 0) == outside[i];
    }

    std::printf("%s: 'gamt' agrees with the boundary on %d of 400\n", c.name, tagAgrees);
    EXPECT_GE(tagAgrees, 380);
    if (!c.lcmsCheck)
        return;

    // lcms2's gamut check: a proofing transform marks what the profile
    // cannot reproduce with the alarm colour.
    cmsContext ctx = cmsCreateContext(nullptr, nullptr);
    const cmsUInt16Number alarm[cmsMAXCHANNELS] = {0, 0xFFFF, 0};
    cmsSetAlarmCodesTHR(ctx, alarm);
    cmsHPROFILE lab = cmsCreateLab4ProfileTHR(ctx, nullptr);
    cmsHTRANSFORM x = cmsCreateProofingTransform(lab, TYPE_Lab_16, lab, TYPE_Lab_16, p.h,
                                                 INTENT_RELATIVE_COLORIMETRIC, INTENT_RELATIVE_COLORIMETRIC,
                                                 cmsFLAGS_GAMUTCHECK | cmsFLAGS_NOCACHE);
    cmsCloseProfile(lab);
    ASSERT_NE(nullptr, x);
    int lcmsAgrees = 0;
    for (std::size_t i = 0; i < colours.size(); ++i) {
        cmsUInt16Number in[3], res[3];
        cmsFloat2LabEncoded(in, &colours[i]);
        cmsDoTransform(x, in, res, 1);
        const bool alarmed = res[0] == alarm[0] && res[1] == alarm[1] && res[2] == alarm[2];
        lcmsAgrees += alarmed == outside[i];
    }
    cmsDeleteTransform(x);
    cmsDeleteContext(ctx);
    std::printf("%s: lcms2's gamut check agrees on %d of 400\n", c.name, lcmsAgrees);
    EXPECT_GE(lcmsAgrees, 380);
}

INSTANTIATE_TEST_SUITE_P(Printers, PrinterGamutTag, ::testing::ValuesIn(kTagCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
