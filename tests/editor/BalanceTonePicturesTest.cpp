// The colour-balance zone pictures and the tone icons as committed: their
// sizes, and that each zone picture shows the a*/b* plane at its zone's
// lightness (measured through lcms2 from sRGB), neutral at the centre and
// redder to the right, yellower upwards.

#include <gtest/gtest.h>

#include <lcms2.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

namespace balancetonepictures {

namespace fs = std::filesystem;

struct Bmp
{
    int width = 0, height = 0, bits = 0;
    std::vector<std::uint8_t> bytes;
    std::uint32_t offset = 0;
    // Top-down (x, y) as R, G, B.
    std::array<std::uint8_t, 3> At(int x, int y) const
    {
        const int stride = (width * 3 + 3) & ~3;
        const std::size_t i = offset + std::size_t(height - 1 - y) * stride + std::size_t(x) * 3;
        return {bytes[i + 2], bytes[i + 1], bytes[i]};
    }
};

std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t(b[at + 3]) << 24);
}

bool ReadBmp(const fs::path& path, Bmp* out)
{
    std::ifstream in(path, std::ios::binary);
    out->bytes.assign(std::istreambuf_iterator<char>(in), {});
    const auto& b = out->bytes;
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M')
        return false;
    out->offset = Le32(b, 10);
    out->width = int(Le32(b, 18));
    out->height = int(Le32(b, 22));
    out->bits = b[28] | (b[29] << 8);
    const std::size_t need = out->offset + std::size_t((out->width * 3 + 3) & ~3) * std::size_t(out->height);
    return out->bits == 24 && out->width > 0 && out->height > 0 && b.size() >= need;
}

fs::path Resources() { return fs::path(QUAREL_SOURCE_DIR) / "resources" / "QuarelProfiler"; }

class SrgbToLab
{
public:
    SrgbToLab()
    {
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
        m_t = cmsCreateTransform(srgb, TYPE_RGB_8, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
        cmsCloseProfile(srgb);
        cmsCloseProfile(lab);
    }
    ~SrgbToLab() { cmsDeleteTransform(m_t); }
    cmsCIELab operator()(const std::array<std::uint8_t, 3>& rgb) const
    {
        cmsCIELab lab{};
        cmsDoTransform(m_t, rgb.data(), &lab, 1);
        return lab;
    }

private:
    cmsHTRANSFORM m_t = nullptr;
};

TEST(BalanceTonePictures, ZonePicturesShowThePlaneAtTheirLightness)
{
    const struct
    {
        int id;
        double lightness;
    } zones[] = {{722, 25}, {723, 55}, {724, 50}, {725, 80}};
    SrgbToLab toLab;
    for (const auto& z : zones) {
        SCOPED_TRACE(z.id);
        Bmp bmp;
        ASSERT_TRUE(ReadBmp(Resources() / "bitmap" / (std::to_string(z.id) + ".bmp"), &bmp));
        EXPECT_EQ(139, bmp.width);
        EXPECT_EQ(139, bmp.height);
        const cmsCIELab centre = toLab(bmp.At(69, 69));
        EXPECT_NEAR(z.lightness, centre.L, 1.5);
        EXPECT_NEAR(0.0, centre.a, 1.5);
        EXPECT_NEAR(0.0, centre.b, 1.5);
        // Ten pixels right: a* up; ten pixels up: b* up.
        EXPECT_GT(toLab(bmp.At(79, 69)).a, centre.a + 4);
        EXPECT_GT(toLab(bmp.At(69, 59)).b, centre.b + 4);
    }
}

TEST(BalanceTonePictures, ToneIconsAreTheirOwnResources)
{
    for (int id = 717; id <= 722; ++id) {
        Bmp icon;
        ASSERT_TRUE(ReadBmp(Resources() / "icon" / (std::to_string(id) + ".bmp"), &icon)) << id;
        EXPECT_EQ(16, icon.width) << id;
        EXPECT_EQ(16, icon.height) << id;
        // Magenta around the disc.
        EXPECT_EQ((std::array<std::uint8_t, 3>{255, 0, 255}), icon.At(0, 0)) << id;
    }
    // Icon 722 and the shadow zone's picture 722 are different pictures.
    Bmp icon, picture;
    ASSERT_TRUE(ReadBmp(Resources() / "icon" / "722.bmp", &icon));
    ASSERT_TRUE(ReadBmp(Resources() / "bitmap" / "722.bmp", &picture));
    EXPECT_NE(icon.width, picture.width);
}

} // namespace balancetonepictures
