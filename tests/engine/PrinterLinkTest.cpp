// Device links built by the engine: black-only and paper kept, grids, 'SRCS',
// agreement with the two-profile chain, links inside transform chains, the
// link's gamut, and refusals.

#include "tests/engine/PrinterBuildFixture.h"

#include <random>

using namespace printertest;

namespace {

// Each test gets a private folder, its own copy of the destination profile and a fresh engine
// session. LinkObject sets the options, BuildDeviceLink turns them into a link, and Build saves
// that link to disk. From then on the saved .icc file is what gets judged: lcms2 reads it in
// ThroughLink without help from the engine, and the engine reopens it where a test needs it as a
// profile. AgainstChain ties the helpers together by sending the same random device values through
// the link and through the ordinary source-to-destination chain, then comparing the two prints as
// colours.
class PrinterLinkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Process id plus test name keeps test processes running in parallel out of each other's
        // folders; TearDown deletes the whole folder.
        m_dir = fs::temp_directory_path() /
                ("quarel-link-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_dir);
        // The destination: a printer profile of the synthetic printer, made
        // once at build time (fixtures/MakeLinkDestination.cpp), copied here.
        const fs::path made = quarel::test::InBuildFolder(QUAREL_LINK_DESTINATION_DIR) / "destination.icc";
        m_destinationPath = m_dir / "destination.icc";
        // With an error_code the copy does not throw, so a missing fixture is reported with its
        // path. The fatal assertion in SetUp also makes googletest skip the test body.
        std::error_code ec;
        fs::copy_file(made, m_destinationPath, ec);
        ASSERT_FALSE(ec) << made << ": " << ec.message();
        m_file = NewSession(&m_instance);
        m_loader = Query<ICmsProfile>(m_instance.Get(), IID_ICmsProfile);
        m_destination = enginetest::Open(m_loader.Get(), m_destinationPath);
    }
    void TearDown() override
    {
        // The error code is ignored: a file that cannot be deleted must not turn a passed test
        // into a failed one.
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }

    // Makes the settings object that BuildDeviceLink takes as its first argument. Ink and build
    // settings are two interfaces of that one object, so both sets of calls change the same link.
    // The limit of 300 is what the total ink check later compares with, as 3.0.
    CmsPtr<ICmsUnknown> LinkObject(std::int32_t tableSize)
    {
        CmsPtr<ICmsUnknown> link;
        EXPECT_EQ(S_OK, m_file->CreateLinkObject(link.Out()));
        auto ink = Query<ICmsInkParams>(link.Get(), IID_ICmsInkParams);
        auto build = Query<ICmsBuildParams>(link.Get(), IID_ICmsBuildParams);
        EXPECT_TRUE(ink && build);
        EXPECT_EQ(S_OK, ink->SetInkLimit(300));
        EXPECT_EQ(S_OK, ink->SetBlackGeneration(3, 0, nullptr));
        EXPECT_EQ(S_OK, build->SetLinkPreserveBlack(TRUE));
        EXPECT_EQ(S_OK, build->SetLinkPreservePaper(TRUE));
        EXPECT_EQ(S_OK, build->SetContrast(50));
        EXPECT_EQ(S_OK, build->SetSaturation(50));
        EXPECT_EQ(S_OK, build->SetTableSize(tableSize));
        return link;
    }

    // Builds and saves a link, and returns its path. A failed build gives an empty path, which
    // callers must test before they open the file. Without a destination argument the fixture's
    // own printer profile is used.
    fs::path Build(ICmsUnknown* link, ICmsProfileObject* source, const std::string& name,
                   ICmsProfileObject* destination = nullptr)
    {
        CmsPtr<IProfileBuilder> builder;
        EXPECT_EQ(S_OK, CmsCreateRequired(CLSID_ProfileBuilder, IID_IProfileBuilder, builder));
        CmsPtr<ICmsEditableProfile> out;
        const HRESULT hr = m_file->BuildDeviceLink(link, source, destination ? destination : m_destination.Get(),
                                                   builder.Get(), out.Out());
        EXPECT_EQ(S_OK, hr) << CmsLastError();
        if (FAILED(hr))
            return {};
        const fs::path path = m_dir / (name + ".icc");
        auto persist = Query<ICmsPersistFile>(out.Get(), IID_ICmsPersistFile);
        EXPECT_EQ(S_OK, persist->Save(enginetest::U16(path).c_str(), TRUE));
        return path;
    }

    fs::path m_dir, m_destinationPath;
    // Members are destroyed in reverse order, so the profiles and interfaces taken from the
    // instance are released before the instance itself.
    CmsPtr<ICmsUnknown> m_instance;
    CmsPtr<ICmsProfileFile> m_file;
    CmsPtr<ICmsProfile> m_loader;
    CmsPtr<ICmsProfileObject> m_destination;
};

// Device values through a link alone (lcms2).
std::vector<double> ThroughLink(const fs::path& link, cmsUInt32Number inFormat, int inputs,
                                const std::vector<double>& in)
{
    LcmsProfile p(link);
    LabTransform t;
    // A device link holds both ends of the conversion, so the output profile is null. The flags
    // stop lcms2 from reusing the last result and from resampling the pipeline into a table of its
    // own, so the output shows the link's own grid.
    t.x = cmsCreateTransform(p.h, inFormat, nullptr, TYPE_CMYK_16, INTENT_RELATIVE_COLORIMETRIC,
                             cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE);
    EXPECT_NE(nullptr, t.x);
    // The input is a flat list. For a CMYK source, 44 numbers are 11 colours and give 44 outputs;
    // for RGB, 33 numbers are 11 colours and also give 44, since the output is CMYK either way.
    const std::size_t n = in.size() / std::size_t(inputs);
    std::vector<std::uint16_t> a(in.size()), b(n * 4);
    for (std::size_t i = 0; i < in.size(); ++i)
        a[i] = std::uint16_t(std::lround(in[i] * 65535));
    // If no transform was made the failure is already recorded, and the zero-filled buffer is
    // returned at its full size so that callers can still index it.
    if (t.x)
        cmsDoTransform(t.x, a.data(), b.data(), cmsUInt32Number(n));
    std::vector<double> out(b.size());
    for (std::size_t i = 0; i < b.size(); ++i)
        out[i] = b[i] / 65535.0;
    return out;
}

// The two-profile chain, relative colorimetric.
std::vector<double> ThroughChain(const fs::path& source, const fs::path& destination, cmsUInt32Number inFormat,
                                 int inputs, const std::vector<double>& in)
{
    LcmsProfile s(source), d(destination);
    LabTransform t;
    // Here the colours pass through the connection space and the destination's own tables choose
    // the inks. The chain knows nothing of kept black, so its ink amounts can differ from the
    // link's even where the printed colour agrees.
    t.x = cmsCreateTransform(s.h, inFormat, d.h, TYPE_CMYK_16, INTENT_RELATIVE_COLORIMETRIC,
                             cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE);
    EXPECT_NE(nullptr, t.x);
    const std::size_t n = in.size() / std::size_t(inputs);
    std::vector<std::uint16_t> a(in.size()), b(n * 4);
    for (std::size_t i = 0; i < in.size(); ++i)
        a[i] = std::uint16_t(std::lround(in[i] * 65535));
    if (t.x)
        cmsDoTransform(t.x, a.data(), b.data(), cmsUInt32Number(n));
    std::vector<double> out(b.size());
    for (std::size_t i = 0; i < b.size(); ++i)
        out[i] = b[i] / 65535.0;
    return out;
}

// Average dE of link against chain, over source colours the destination
// can print (its round trip within 1 dE).
double AgainstChain(const fs::path& link, const fs::path& source, const fs::path& destination,
                    cmsUInt32Number inFormat, int inputs, std::uint32_t seed)
{
    // The fixed seed repeats the same 3000 colours on every run with the same standard library, so
    // a changed average points to the link or the profiles.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<double> in;
    for (int i = 0; i < 3000 * inputs; ++i)
        in.push_back(u(rng));
    // Source colours in Lab and whether the destination reaches them.
    std::vector<double> srcLab;
    {
        LcmsProfile s(source);
        cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
        LabTransform t;
        t.x = cmsCreateTransform(s.h, inFormat, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC,
                                 cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE);
        // lcms2 has read what it needs once the transform exists, so the Lab profile can be closed
        // before the transform is used.
        cmsCloseProfile(lab);
        std::vector<std::uint16_t> a(in.size());
        for (std::size_t i = 0; i < in.size(); ++i)
            a[i] = std::uint16_t(std::lround(in[i] * 65535));
        // Three Lab numbers per colour: 12000 CMYK values become 3000 colours and 9000 doubles.
        srcLab.resize(in.size() / std::size_t(inputs) * 3);
        cmsDoTransform(t.x, a.data(), srcLab.data(), cmsUInt32Number(srcLab.size() / 3));
    }
    std::vector<double> dev, back;
    // Source Lab goes to destination inks and back to Lab. Where the result lands far from its
    // start, the destination cannot print that colour, and the link and the chain may each pick a
    // different substitute.
    ToDevice(destination, 4, false, 1, srcLab, &dev);
    ToLab(destination, 4, false, 1, dev, &back);
    const auto viaLink = ThroughLink(link, inFormat, inputs, in);
    const auto viaChain = ThroughChain(source, destination, inFormat, inputs, in);
    std::vector<double> labLink, labChain;
    // Both ink sets are turned into Lab by the same destination profile. Two different mixes of
    // black and coloured ink that print alike therefore count as equal, which a comparison of ink
    // values would not allow.
    ToLab(destination, 4, false, 1, viaLink, &labLink);
    ToLab(destination, 4, false, 1, viaChain, &labChain);
    double sum = 0;
    int count = 0;
    for (std::size_t i = 0; i < srcLab.size() / 3; ++i) {
        if (cms::DeltaE76(&srcLab[i * 3], &back[i * 3]) > 1.0)
            continue;
        sum += cms::DeltaE76(&labLink[i * 3], &labChain[i * 3]);
        ++count;
    }
    EXPECT_GT(count, 200);
    // With no printable colour the result is huge, so a caller's upper limit fails; a plain 0
    // would pass as perfect agreement. The count check above also rejects an average taken over
    // 200 colours or fewer.
    return count ? sum / count : 1e9;
}

TEST_F(PrinterLinkTest, CmykToCmykKeepsBlackAndPaper)
{
    // This source and the destination both use CMYK, which is what makes keeping black and paper
    // meaningful: an input ink channel has a direct counterpart in the output.
    const fs::path sourcePath = enginetest::IccDir() / "ghostscript" / "default_cmyk.icc";
    auto source = enginetest::Open(m_loader.Get(), sourcePath);
    auto link = LinkObject(9);
    const fs::path path = Build(link.Get(), source.Get(), "cmyk-link");
    ASSERT_FALSE(path.empty());
    LcmsProfile p(path);
    EXPECT_EQ(cmsSigLinkClass, cmsGetDeviceClass(p.h));
    EXPECT_EQ(cmsSigCmykData, cmsGetColorSpace(p.h));
    EXPECT_EQ(cmsSigCmykData, cmsGetPCS(p.h));
    // No version was set on this link, so this is the default the builder writes. The RGB test
    // asks for version 4 explicitly.
    EXPECT_EQ(0x02000000u, cmsGetEncodedICCversion(p.h));
    EXPECT_TRUE(cmsIsTag(p.h, cmsTagSignature(CmsSig("SRCS"))));
    // The call with a null buffer only returns the tag's size, which then sizes the buffer for the
    // real read.
    const cmsInt32Number n = cmsReadRawTag(p.h, cmsSigAToB0Tag, nullptr, 0);
    std::vector<std::uint8_t> a2b(static_cast<std::size_t>(n));
    cmsReadRawTag(p.h, cmsSigAToB0Tag, a2b.data(), cmsUInt32Number(n));
    // In the ICC lut8 and lut16 layouts byte 10 is the number of grid points per input channel,
    // after the type, four reserved bytes and the two channel counts. It must equal the size given
    // to LinkObject.
    EXPECT_EQ(9, a2b[10]);

    // Black only stays black only; paper stays unprinted.
    std::vector<double> in;
    for (int k = 0; k <= 10; ++k)
        in.insert(in.end(), {0, 0, 0, k / 10.0});
    const auto out = ThroughLink(path, TYPE_CMYK_16, 4, in);
    for (int k = 0; k <= 10; ++k) {
        // Exact zero is intended: a single 16-bit step of cyan, magenta or yellow would already
        // put coloured ink into black text.
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(0.0, out[std::size_t(k) * 4 + std::size_t(c)]) << "K " << k;
        // Black has to rise strictly from step to step, so two neighbouring steps that print the
        // same also fail. Step 0 has no predecessor and is left out.
        if (k > 0) {
            EXPECT_GT(out[std::size_t(k) * 4 + 3], out[std::size_t(k - 1) * 4 + 3]);
        }
    }
    // The first row is the input 0, 0, 0, 0, so these four values are the ink put on bare paper;
    // up to half a percent is tolerated.
    for (int c = 0; c < 4; ++c)
        EXPECT_LE(out[std::size_t(c)], 0.005);

    // Total ink of the destination's limit.
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<double> any;
    // These 4000 numbers are 1000 colours. Their inks can add up to nearly 400 %, well over the
    // limit of 300, so the sum check meets inputs that really have to be reduced.
    for (int i = 0; i < 4000; ++i)
        any.push_back(u(rng));
    const auto limited = ThroughLink(path, TYPE_CMYK_16, 4, any);
    for (std::size_t i = 0; i < limited.size(); i += 4)
        EXPECT_LE(limited[i] + limited[i + 1] + limited[i + 2] + limited[i + 3], 3.0 + 0.01);

    const double de = AgainstChain(path, sourcePath, m_destinationPath, TYPE_CMYK_16, 4, 7);
    EXPECT_LE(de, 1.0);
    std::printf("CMYK link against the chain: %.3f dE\n", de);

    // The link's own gamut (slot 14) comes from its destination.
    CmsPtr<ICmsUnknown> gamutObject;
    // The link is reopened from disk, so its gamut has to come from what was saved and not from
    // settings still held by the link object.
    auto linkProfile = enginetest::Open(m_loader.Get(), path);
    ASSERT_EQ(S_OK, m_file->GetLinkModel(linkProfile.Get(), 4096, gamutObject.Out()));
    auto gamut = Query<ICmsProfileModel>(gamutObject.Get(), IID_ICmsProfileModel);
    double lo = 0, hi = 0;
    std::int32_t count = 0;
    float* block = nullptr;
    ASSERT_EQ(S_OK, gamut->ComputeGamutBoundary(1, &lo, &hi, &count, &block, 0));
    // The engine allocates the block and the caller must free it. Only the count and the upper
    // bound are examined, so it can go at once.
    CmsTaskFree(block);
    EXPECT_EQ(kCmsGamutFloats, count);
    EXPECT_GT(hi, 95.0);
}

TEST_F(PrinterLinkTest, RgbLinkOf21PointsWorksInsideChains)
{
    const fs::path sourcePath = enginetest::IccDir() / "sRGB.icc";
    auto source = enginetest::Open(m_loader.Get(), sourcePath);
    auto link = LinkObject(21);
    // The version is a third interface of the same settings object, and it must be set before
    // Build, which is when the settings are used.
    auto params = Query<IProfileParameters>(link.Get(), IID_IProfileParameters);
    ASSERT_EQ(S_OK, params->SetProfileVersion(0x04000000));
    const fs::path path = Build(link.Get(), source.Get(), "rgb-link");
    ASSERT_FALSE(path.empty());
    {
        LcmsProfile p(path);
        EXPECT_EQ(0x04000000u, cmsGetEncodedICCversion(p.h));
        EXPECT_EQ(cmsSigRgbData, cmsGetColorSpace(p.h));
    }
    // RGB white is full signal on all channels, the opposite of CMYK paper, and must also come out
    // with almost no ink.
    const auto white = ThroughLink(path, TYPE_RGB_16, 3, {1, 1, 1});
    for (double v : white)
        EXPECT_LE(v, 0.005);
    const double de = AgainstChain(path, sourcePath, m_destinationPath, TYPE_RGB_16, 3, 8);
    EXPECT_LE(de, 1.0);

    // [sRGB, link]: the link's source takes the connection space back to RGB
    // first, so the chain prints what the link alone prints.
    auto linkProfile = enginetest::Open(m_loader.Get(), path);
    auto factory = Query<ICmsTransformFactory>(m_instance.Get(), IID_ICmsTransformFactory);
    // Makes an engine translator from profiles in the order given. The intent array has four
    // entries while the number passed on is the number of profiles, so the lambda serves chains of
    // up to four.
    const auto chain = [&](std::vector<ICmsProfileObject*> profiles, CmsPtr<ICmsTranslator>* out) {
        CmsPtr<ICmsTransform> seq;
        EXPECT_EQ(S_OK, CmsCreateRequired(CLSID_CmsTransform, IID_ICmsTransform, seq));
        for (ICmsProfileObject* p : profiles) {
            std::int32_t n = 0;
            EXPECT_EQ(S_OK, seq->AppendProfiles(1, &p, &n));
        }
        const std::int32_t intents[4] = {1, 1, 1, 1};
        return factory->CreateTransform(seq.Get(), std::int32_t(profiles.size()), intents, out->Out());
    };
    CmsPtr<ICmsTranslator> rgbThenLink;
    ASSERT_EQ(S_OK, chain({source.Get(), linkProfile.Get()}, &rgbThenLink)) << CmsLastError();
    std::uint32_t inSpace = 0, outSpace = 0;
    ASSERT_EQ(S_OK, rgbThenLink->GetColorSpaces(&inSpace, &outSpace));
    EXPECT_EQ(CmsSig("RGB "), inSpace);
    EXPECT_EQ(CmsSig("CMYK"), outSpace);
    std::mt19937 rng(9);
    std::uniform_int_distribution<int> u(0, 65535);
    std::vector<ColorValue> in(200), got(200);
    std::vector<double> rgb;
    // Each random value is stored twice: as 16 bits in the engine's colour, two bytes per channel,
    // and as a fraction for lcms2. ThroughLink multiplies by 65535 and rounds, which restores the
    // same integer, so both sides start from identical input.
    for (auto& c : in) {
        c.kind = ColorKind::Rgb16;
        for (int k = 0; k < 3; ++k) {
            const std::uint16_t v = std::uint16_t(u(rng));
            std::memcpy(c.channels + 2 * k, &v, 2);
            rgb.push_back(v / 65535.0);
        }
    }
    ASSERT_EQ(S_OK, rgbThenLink->TranslateColors(in.data(), 200, got.data(), 0));
    const auto direct = ThroughLink(path, TYPE_RGB_16, 3, rgb);
    for (std::size_t i = 0; i < 200; ++i) {
        // The chain makes an extra trip from RGB to the connection space and back before it
        // reaches the link, so 2 % per ink is allowed where the direct route would give equal
        // values.
        const auto d = DeviceValues(got[i], 4);
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(direct[i * 4 + std::size_t(c)], d[std::size_t(c)], 0.02) << i;
    }
    // [link, sRGB]: the destination takes the link's CMYK to the connection
    // space before the display profile.
    CmsPtr<ICmsTranslator> linkThenRgb;
    // With the order reversed, both ends report RGB: the link's input space comes first and the
    // display profile last, and the CMYK in the middle must not show.
    ASSERT_EQ(S_OK, chain({linkProfile.Get(), source.Get()}, &linkThenRgb)) << CmsLastError();
    ASSERT_EQ(S_OK, linkThenRgb->GetColorSpaces(&inSpace, &outSpace));
    EXPECT_EQ(CmsSig("RGB "), inSpace);
    EXPECT_EQ(CmsSig("RGB "), outSpace);
}

TEST_F(PrinterLinkTest, RefusesWrongProfilesAndSettings)
{
    auto srgb = enginetest::Open(m_loader.Get(), enginetest::IccDir() / "sRGB.icc");
    auto cmyk = enginetest::Open(m_loader.Get(), enginetest::IccDir() / "ghostscript" / "default_cmyk.icc");
    // One link object serves the whole test. Most calls spoil a single argument and keep the
    // others valid, so a refusal can be traced to that argument.
    auto link = LinkObject(9);
    CmsPtr<ICmsEditableProfile> out;
    // Destination not a CMYK printer profile.
    EXPECT_EQ(E_INVALIDARG, m_file->BuildDeviceLink(link.Get(), cmyk.Get(), srgb.Get(), nullptr, out.Out()));
    // The message must name the destination, since the same error code is also returned for a
    // wrong source or a wrong setting.
    EXPECT_NE(std::string::npos, CmsLastError().find("destination")) << CmsLastError();
    // Null arguments, a foreign object, a table size links do not have.
    EXPECT_EQ(E_POINTER, m_file->BuildDeviceLink(link.Get(), cmyk.Get(), m_destination.Get(), nullptr, nullptr));
    EXPECT_EQ(E_INVALIDARG, m_file->BuildDeviceLink(nullptr, cmyk.Get(), m_destination.Get(), nullptr, out.Out()));
    EXPECT_EQ(E_INVALIDARG, m_file->BuildDeviceLink(link.Get(), nullptr, m_destination.Get(), nullptr, out.Out()));
    EXPECT_EQ(E_INVALIDARG, m_file->BuildDeviceLink(m_file.Get(), cmyk.Get(), m_destination.Get(), nullptr, out.Out()));
    auto build = Query<ICmsBuildParams>(link.Get(), IID_ICmsBuildParams);
    // The setter accepts 33, and the refusal comes only when the link is built. The size is put
    // back to 9 further down, or the later builds would fail for this reason instead of their own.
    ASSERT_EQ(S_OK, build->SetTableSize(33));
    EXPECT_EQ(E_INVALIDARG, m_file->BuildDeviceLink(link.Get(), cmyk.Get(), m_destination.Get(), nullptr, out.Out()));
    EXPECT_FALSE(out);
    // A link cannot be the source of another. The first one prints to a
    // CMYK profile of another maker, which needs no printer model fitted.
    ASSERT_EQ(S_OK, build->SetTableSize(9));
    const fs::path first = Build(link.Get(), srgb.Get(), "first", cmyk.Get());
    ASSERT_FALSE(first.empty());
    {
        LcmsProfile p(first);
        ASSERT_NE(nullptr, p.h);
        EXPECT_EQ(cmsSigLinkClass, cmsGetDeviceClass(p.h));
    }
    // Opened from the saved file, so the engine has to recognise a link by its profile class.
    auto firstLink = enginetest::Open(m_loader.Get(), first);
    EXPECT_EQ(E_INVALIDARG, m_file->BuildDeviceLink(link.Get(), firstLink.Get(), m_destination.Get(), nullptr, out.Out()));
    // The destination's evaluation object gives the settings a link page reads.
    CmsPtr<ICmsUnknown> eval;
    ASSERT_EQ(S_OK, m_file->GetProfileModel(m_destination.Get(), 0, eval.Out()));
    auto settings = Query<ICmsPrinterSettings>(eval.Get(), IID_ICmsPrinterSettings);
    ASSERT_TRUE(settings);
    PrinterSettingsRecord r{};
    ASSERT_EQ(S_OK, settings->GetSettings(&r));
    EXPECT_EQ(CmsSig("CMYK"), r.colorSpace);
}

} // namespace
