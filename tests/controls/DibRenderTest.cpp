// Pictures the DIB wrapper makes of a part of its bitmap: a reduction is the
// rounded mean of the pixels each output pixel covers, an enlargement picks
// pixels, and a picture made into part of a larger image is that part of
// the whole picture.

#include "controls/Dib.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// A section whose pixel (x, y), y down, has busy channels.
DibHandle MakeSection(int width, int height, int bits, bool topDown)
{
    DibInfoHeader header;
    header.biWidth = width;
    header.biHeight = topDown ? -height : height;
    header.biBitCount = std::uint16_t(bits);
    void* data = nullptr;
    DibHandle section = DibCreateSection(header, &data);
    if (!section)
        return nullptr;
    const std::size_t stride = DibStride(width, bits);
    for (int y = 0; y < height; ++y) {
        auto* row = static_cast<std::uint8_t*>(data) + std::size_t(topDown ? y : height - 1 - y) * stride;
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = row + std::size_t(x) * std::size_t(bits / 8);
            p[0] = std::uint8_t(x * 7 + y);    // blue
            p[1] = std::uint8_t(y * 3 + x / 5); // green
            p[2] = std::uint8_t(x ^ y);        // red
        }
    }
    return section;
}

// Red, green, blue of pixel (x, y), y down, read straight from the section.
void SourcePixel(DibHandle section, int x, int y, unsigned out[3])
{
    DibBitmapDesc desc;
    DibGetBitmap(section, &desc);
    const bool bottomUp = section->header.biHeight > 0;
    const auto* p = static_cast<const std::uint8_t*>(desc.bits) +
                    std::size_t(bottomUp ? desc.height - 1 - y : y) * std::size_t(desc.widthBytes) +
                    std::size_t(x) * std::size_t(desc.bitsPixel / 8);
    out[0] = p[2];
    out[1] = p[1];
    out[2] = p[0];
}

// The first source pixel output pixel j of n covers when `length` pixels
// from `start` are spread over n.
int Edge(int start, int length, int n, int j)
{
    return start + std::min(length, int(double(j) * length / n + 0.5));
}

struct Case
{
    int bits;
    bool topDown;
    wxRect source;
    wxSize size;
};

const Case kCases[] = {
    {24, false, wxRect(0, 0, 97, 61), wxSize(30, 20)},   // both ways, uneven spans
    {24, false, wxRect(5, 3, 90, 50), wxSize(13, 50)},   // across only
    {32, true, wxRect(0, 0, 97, 61), wxSize(97, 7)},     // down only
    {32, false, wxRect(10, 20, 80, 40), wxSize(40, 20)}, // whole halves
    {24, true, wxRect(0, 0, 97, 61), wxSize(1, 1)},      // all of it in one
    {24, false, wxRect(0, 0, 97, 61), wxSize(60, 13)},   // one way smaller, one larger
    {32, false, wxRect(0, 0, 64, 61), wxSize(1, 1)},     // the most pixels a reciprocal divides
};

TEST(DibRender, ReductionsAreTheRoundedMeanOfTheCoveredPixels)
{
    for (const Case& c : kCases) {
        CDib dib;
        ASSERT_TRUE(dib.Attach(MakeSection(97, 61, c.bits, c.topDown)));
        const wxImage image = dib.Render(c.source, c.size, true);
        ASSERT_TRUE(image.IsOk());
        ASSERT_EQ(c.size, image.GetSize());
        for (int i = 0; i < c.size.y; ++i) {
            const int ya = std::min(Edge(c.source.y, c.source.height, c.size.y, i), c.source.GetBottom());
            const int yb = std::max(Edge(c.source.y, c.source.height, c.size.y, i + 1), ya + 1);
            for (int j = 0; j < c.size.x; ++j) {
                const int xa = std::min(Edge(c.source.x, c.source.width, c.size.x, j), c.source.GetRight());
                const int xb = std::max(Edge(c.source.x, c.source.width, c.size.x, j + 1), xa + 1);
                unsigned sum[3] = {0, 0, 0};
                for (int y = ya; y < yb; ++y)
                    for (int x = xa; x < xb; ++x) {
                        unsigned p[3];
                        SourcePixel(dib.GetSafeHandle(), x, y, p);
                        for (int k = 0; k < 3; ++k)
                            sum[k] += p[k];
                    }
                const unsigned n = unsigned((yb - ya) * (xb - xa));
                const unsigned char* got = image.GetData() + 3 * (std::size_t(i) * std::size_t(c.size.x) + std::size_t(j));
                for (int k = 0; k < 3; ++k)
                    ASSERT_EQ((2 * sum[k] + n) / (2 * n), got[k])
                        << c.size.x << "x" << c.size.y << " at " << j << "," << i << " channel " << k;
            }
        }
    }
}

TEST(DibRender, EnlargementsPickTheCoveredPixel)
{
    CDib dib;
    ASSERT_TRUE(dib.Attach(MakeSection(20, 10, 24, false)));
    const wxRect source(3, 2, 7, 5);
    const wxImage image = dib.Render(source, wxSize(25, 13), true);
    ASSERT_TRUE(image.IsOk());
    for (int i = 0; i < 13; ++i)
        for (int j = 0; j < 25; ++j) {
            unsigned p[3];
            SourcePixel(dib.GetSafeHandle(), 3 + j * 7 / 25, 2 + i * 5 / 13, p);
            for (int k = 0; k < 3; ++k)
                ASSERT_EQ(p[k], image.GetData()[3 * std::size_t(i * 25 + j) + std::size_t(k)]) << j << "," << i;
        }
}

// A picture placed partly outside the target (as a scrolled canvas places
// the visible part of the image) fills only what it covers.
TEST(DibRender, PictureMadeIntoATargetIsThatPartOfTheWhole)
{
    CDib dib;
    ASSERT_TRUE(dib.Attach(MakeSection(97, 61, 24, false)));
    for (const bool average : {true, false})
        for (const wxSize size : {wxSize(30, 20), wxSize(150, 90)})
            for (const wxPoint at : {wxPoint(-7, -3), wxPoint(4, 9), wxPoint(-40, 15)}) {
                const wxImage whole = dib.Render(wxRect(0, 0, 97, 61), size, average);
                wxImage target(50, 40, false);
                std::fill(target.GetData(), target.GetData() + 50 * 40 * 3, 0xA5);
                ASSERT_TRUE(dib.RenderInto(wxRect(0, 0, 97, 61), size, average, target, at));
                for (int y = 0; y < 40; ++y)
                    for (int x = 0; x < 50; ++x) {
                        const wxPoint from(x - at.x, y - at.y);
                        const bool inside = wxRect(size).Contains(from);
                        for (int k = 0; k < 3; ++k) {
                            const unsigned char want =
                                inside ? whole.GetData()[3 * std::size_t(from.y * size.x + from.x) + std::size_t(k)]
                                       : 0xA5;
                            ASSERT_EQ(want, target.GetData()[3 * std::size_t(y * 50 + x) + std::size_t(k)])
                                << size.x << " at " << at.x << "," << at.y << " pixel " << x << "," << y;
                        }
                    }
            }
    wxImage target(10, 10, false);
    EXPECT_FALSE(dib.RenderInto(wxRect(200, 200, 5, 5), wxSize(5, 5), true, target, wxPoint(0, 0)));
    CDib empty;
    EXPECT_FALSE(empty.RenderInto(wxRect(0, 0, 5, 5), wxSize(5, 5), true, target, wxPoint(0, 0)));
}

} // namespace
