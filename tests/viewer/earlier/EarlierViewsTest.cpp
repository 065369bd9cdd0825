// Solidscope's drawable transforms and drawing order, without drawing: every
// item converted relative colorimetric to the profile loader's own Lab
// profile, Lab shown through the loader's own Lab and RGB profiles (lcms2
// over the same files is the oracle), and the two passes by colour mode.

#include "core/EngineClient.h"
#include "tests/support/TestPaths.h"
#include "tests/viewer/geometry/CubeGrid.h"
#include "tests/viewer/model/FreeProfilesEngine.h"
#include "viewer/geometry/GamutObject3D.h"
#include "viewer/model/DisplayProfile.h"
#include "viewer/model/GLTransform.h"
#include "viewer/model/GamutDrawing.h"
#include "viewer/model/SectionDrawing.h"
#include "viewer/model/ViewerEdition.h"
#include "viewer/model/ViewerEngine.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace earlier_views_test {

namespace fs = std::filesystem;

fs::path Icc(const char* name) { return quarel::test::IccProfilesFreeDir() / name; }

class EarlierTransforms : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(modeltest::StartWithFreeProfiles(m_engine, m_before));
    }
    void TearDown() override
    {
        SetViewerEngine(m_before);
        m_engine.Stop();
    }

    // The file of the loader's own profile for a colour space.
    std::string LoaderProfile(std::uint32_t space)
    {
        CmsPtr<ICmsUnknown> session;
        CmsPtr<ICmsProfile> loader;
        CmsPtr<ICmsProfileObject> profile;
        std::string path;
        EXPECT_EQ(S_OK, m_engine.GetEngineFromGlobalTable(session.Out()));
        EXPECT_EQ(S_OK, CmsQueryRequired(session.Get(), IID_ICmsProfile, loader));
        EXPECT_EQ(S_OK, loader->GetDefaultProfile(space, profile.Out()));
        EXPECT_EQ(S_OK, GetProfileFilePath(path, profile.Get()));
        return path;
    }

    CViewerEngine* m_before = nullptr;
    CViewerEngine m_engine;
};

// lcms2 from the item's profile to a Lab profile, one intent for both,
// device values as 16-bit words.
class LcmsToLab
{
public:
    LcmsToLab(const fs::path& item, const std::string& lab, cmsUInt32Number format, cmsUInt32Number intent)
    {
        cmsHPROFILE chain[2] = {cmsOpenProfileFromFile(item.c_str(), "r"), cmsOpenProfileFromFile(lab.c_str(), "r")};
        cmsUInt32Number intents[2] = {intent, intent};
        cmsBool bpc[2] = {FALSE, FALSE};
        cmsFloat64Number adaptation[2] = {1.0, 1.0};
        if (chain[0] && chain[1])
            m_xf = cmsCreateExtendedTransform(nullptr, 2, chain, bpc, intents, adaptation, nullptr, 0, format,
                                              TYPE_Lab_DBL, cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
        for (cmsHPROFILE h : chain)
            if (h)
                cmsCloseProfile(h);
    }
    ~LcmsToLab()
    {
        if (m_xf)
            cmsDeleteTransform(m_xf);
    }
    bool Ok() const { return m_xf != nullptr; }
    cmsCIELab operator()(const std::uint16_t* words) const
    {
        cmsCIELab lab{};
        cmsDoTransform(m_xf, words, &lab, 1);
        return lab;
    }

private:
    cmsHTRANSFORM m_xf = nullptr;
};

TEST_F(EarlierTransforms, MonitorAndPrinterProfilesAreBothRelativeColorimetric)
{
    const std::string loaderLab = LoaderProfile(CmsSignature::Lab);
    ASSERT_FALSE(loaderLab.empty());
    const struct
    {
        const char* name;
        int channels;
        cmsUInt32Number format;
        std::int32_t currentIntent; // what Quarel Solidscope takes
    } cases[] = {
        {"sRGB.icc", 3, TYPE_RGB_16, 1},
        {"ghostscript/default_cmyk.icc", 4, TYPE_CMYK_16, 3},
    };
    std::mt19937 rng(62);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CDisplayProfile item(Icc(c.name).string());
        ASSERT_EQ(S_OK, item.Load());
        {
            CScopedViewerEdition current(QuarelSolidscopeEdition());
            CGLTransform transform(&item);
            ASSERT_EQ(S_OK, transform.Prepare());
            EXPECT_EQ(c.currentIntent, transform.GetItemIntent());
        }
        CScopedViewerEdition earlier(SolidscopeEdition());
        CGLTransform transform(&item);
        ASSERT_EQ(S_OK, transform.Prepare());
        EXPECT_EQ(1, transform.GetItemIntent());
        EXPECT_FALSE(transform.ItemTransformIsV4());
        const LcmsToLab relative(Icc(c.name), loaderLab, c.format, INTENT_RELATIVE_COLORIMETRIC);
        const LcmsToLab absolute(Icc(c.name), loaderLab, c.format, INTENT_ABSOLUTE_COLORIMETRIC);
        ASSERT_TRUE(relative.Ok() && absolute.Ok());
        double worst = 0.0, apart = 0.0;
        for (int k = 0; k < 60; ++k) {
            double device[4];
            std::uint16_t words[4];
            for (int i = 0; i < c.channels; ++i) {
                device[i] = unit(rng);
                words[i] = std::uint16_t(device[i] * 65535.0);
            }
            double lab[3];
            ASSERT_EQ(1, transform.DeviceToLab(device, lab));
            const cmsCIELab want = relative(words), other = absolute(words);
            worst = std::max(worst, std::hypot(lab[0] - want.L, lab[1] - want.a, lab[2] - want.b));
            apart = std::max(apart, std::hypot(lab[0] - other.L, lab[1] - other.a, lab[2] - other.b));
        }
        EXPECT_LE(worst, 0.5);
        // The printer's paper white makes absolute colorimetric tell.
        if (c.currentIntent == 3) {
            EXPECT_GT(apart, 2.0);
        }
    }
}

TEST_F(EarlierTransforms, LabIsShownThroughTheLoadersLabAndRgbProfiles)
{
    const std::string loaderLab = LoaderProfile(CmsSignature::Lab);
    const std::string loaderRgb = LoaderProfile(CmsSignature::RGB);
    ASSERT_FALSE(loaderLab.empty());
    ASSERT_FALSE(loaderRgb.empty());
    // The display profile the current edition would take is not there:
    // the earlier edition never asks for it.
    m_engine.SetDisplayProfile((quarel::test::OutputDir() / "no-such-display.icc").string());
    CScopedViewerEdition earlier(SolidscopeEdition());
    CDisplayProfile item(Icc("sRGB.icc").string());
    ASSERT_EQ(S_OK, item.Load());
    CGLTransform transform(&item);
    ASSERT_EQ(S_OK, transform.Prepare());
    ASSERT_TRUE(transform.HasDisplayTransform());

    cmsHPROFILE lab = cmsOpenProfileFromFile(loaderLab.c_str(), "r");
    cmsHPROFILE rgb = cmsOpenProfileFromFile(loaderRgb.c_str(), "r");
    ASSERT_TRUE(lab && rgb);
    cmsHTRANSFORM xf = cmsCreateTransform(lab, TYPE_Lab_DBL, rgb, TYPE_RGB_16, INTENT_RELATIVE_COLORIMETRIC,
                                          cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
    cmsCloseProfile(lab);
    cmsCloseProfile(rgb);
    ASSERT_NE(nullptr, xf);
    const double labs[][3] = {{50, 0, 0}, {75, 40, -20}, {30, -60, 50}, {90, 5, 80}, {10, 20, 20}};
    for (const auto& l : labs) {
        std::uint8_t got[3] = {0, 0, 0};
        ASSERT_EQ(1, transform.LabToDisplay(l, got));
        // The record the transform receives, read as the engine reads it.
        const cmsCIELab in{std::uint16_t(l[0] * 655.35) * 100.0 / 65535.0,
                           std::uint16_t((l[1] + 128.0) * 257.0) / 256.0 - 128.0,
                           std::uint16_t((l[2] + 128.0) * 257.0) / 256.0 - 128.0};
        std::uint16_t out[3] = {0, 0, 0};
        cmsDoTransform(xf, &in, out, 1);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(out[i] / 257, got[i], 1) << l[0] << " " << l[1] << " " << l[2] << " channel " << i;
    }
    cmsDeleteTransform(xf);

    // The section view's picture is made through the same pair.
    ICmsTranslator* picture = nullptr;
    ASSERT_EQ(S_OK, CGLTransform::CreateLabToDisplay(&picture));
    ASSERT_NE(nullptr, picture);
    picture->Release();
}

// A drawable as far as the order goes.
struct Entry
{
    int name;
    float colorMode;
    std::int32_t transparency;
    float GetColorMode() const { return colorMode; }
    std::int32_t GetTransparency() const { return transparency; }
};

TEST(EarlierDrawingOrder, DisplayColouredItemsComeFirstWhateverTheTransparencies)
{
    // In map order (ascending serial).
    std::vector<Entry> entries = {{1, 100.0f, 0}, {2, 0.0f, 90}, {3, 0.1f, 100}, {4, 0.2f, 0}, {5, 0.0f, 10},
                                  {6, 50.0f, 40}};
    std::vector<Entry*> order;
    for (Entry& e : entries)
        order.push_back(&e);
    const struct
    {
        const CViewerEdition& edition;
        std::vector<int> drawn;
    } cases[] = {
        {SolidscopeEdition(), {2, 3, 5, 1, 4, 6}},
        {QuarelSolidscopeEdition(), {1, 4, 5, 6, 2, 3}},
    };
    for (const auto& c : cases) {
        CScopedViewerEdition edition(c.edition);
        std::vector<Entry*> drawn = order;
        gamutdraw::OrderForDrawing(drawn);
        std::vector<int> names;
        for (const Entry* e : drawn)
            names.push_back(e->name);
        EXPECT_EQ(c.drawn, names) << (c.edition.earlier ? "Solidscope" : "Quarel Solidscope");
    }
}

// The section view's outline: Solidscope follows the single contour it
// starts on. Two cubes meeting along an edge of constant a* and b* are cut
// by a plane of constant L* in two squares touching at one point: Quarel
// Solidscope's walk crosses the shared edge twice and goes round both,
// Solidscope's goes round one.
TEST(EarlierSection, SolidscopeCutsOneContour)
{
    std::unique_ptr<cGamutObject3D> solid = CubesMeetingAtAnEdge([](int ia, int ib, int il) {
        return std::array<double, 3>{40.0 + il * 5.0, ia * 5.0, ib * 5.0};
    });
    ASSERT_NE(solid, nullptr);
    const struct
    {
        const CViewerEdition& edition;
        std::int32_t count;
    } cases[] = {{SolidscopeEdition(), 32}, {QuarelSolidscopeEdition(), 63}};
    for (const auto& c : cases) {
        CScopedViewerEdition edition(c.edition);
        for (double L : {42.0, 47.0, 57.5}) {
            PointList outline;
            sectiondraw::CutSolid(*solid, L, outline);
            EXPECT_EQ(c.count, outline.m_count) << (c.edition.earlier ? "Solidscope" : "Quarel Solidscope") << " " << L;
        }
    }
}

} // namespace earlier_views_test
