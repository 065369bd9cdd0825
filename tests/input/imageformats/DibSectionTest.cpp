/*
 * Exercises CDibSection, which holds a bottom-up bitmap with rows padded to four bytes: creation,
 * pixel access, copying, packed bitmaps, handle ownership and scaling. Tests build small sections,
 * fill them with reproducible bytes and compare the memory directly, so stride and row order count
 * in nearly all of them. The scaler is checked against a floating-point reference, computed by
 * Weights and ReferenceScale, that runs the same two passes. Refusals are tested together with the
 * state they leave: in some the target is emptied, in others it is kept.
 */
#include "input/imageformats/DibSection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include <sys/resource.h>

namespace {

// An object without a section returns 0 bytes here and fails the check. The check is not fatal,
// because a function with a return value cannot use ASSERT.
DibInfoHeader HeaderOf(const CDibSection& dib)
{
    DibInfoHeader h;
    EXPECT_EQ(dib.GetInfoHeader(&h, sizeof h), 40);
    return h;
}

TEST(DibSection, EmptyObjectAnswersZero)
{
    CDibSection dib;
    EXPECT_EQ(dib.GetBits(), nullptr);
    EXPECT_EQ(dib.GetWidth(), 0);
    EXPECT_EQ(dib.GetHeight(), 0);
    EXPECT_EQ(dib.GetStride(), 0);
    EXPECT_EQ(dib.GetBitsPerPixel(), 0);
    char buf[40];
    EXPECT_EQ(dib.GetInfoHeader(buf, sizeof buf), 0);
    EXPECT_FALSE(dib.SetPixel(0, 0, 0));
    EXPECT_FALSE(dib.AttachFromHandle(nullptr));
    EXPECT_EQ(dib.Reserved(7), 0);
}

struct StrideCase
{
    int width, height, bpp, stride, imageSize;
};

// A row of 5 pixels at 24 bits needs 15 bytes and is padded to 16, so two rows take 32. At 32 bits
// a row is already a multiple of four.
TEST(DibSection, StridePadsRowsToFourBytes)
{
    const StrideCase cases[] = {
        {5, 2, 24, 16, 32}, {4, 2, 24, 12, 24}, {1, 1, 24, 4, 4}, {3, 3, 32, 12, 36}, {7, 1, 32, 28, 28},
    };
    for (const auto& c : cases) {
        CDibSection dib;
        ASSERT_TRUE(c.bpp == 24 ? dib.Create24(c.width, c.height) : dib.Create32(c.width, c.height));
        EXPECT_EQ(dib.GetStride(), c.stride) << c.width << "x" << c.bpp;
        const DibInfoHeader h = HeaderOf(dib);
        EXPECT_EQ(h.biSizeImage, static_cast<std::uint32_t>(c.imageSize));
        EXPECT_EQ(h.biHeight, c.height); // bottom-up
        EXPECT_EQ(h.biXPelsPerMeter, 3000);
        EXPECT_EQ(h.biYPelsPerMeter, 3000);
        EXPECT_EQ(h.biCompression, kDibRgb);
        EXPECT_EQ(h.biPlanes, 1);
    }
}

TEST(DibSection, CreateRefusesEmptyAndHugeSizes)
{
    CDibSection dib;
    EXPECT_FALSE(dib.Create24(0, 5));
    EXPECT_FALSE(dib.Create24(5, -1));
    // The size, 100000 * 4 * 100000 bytes, does not fit into 32 bits. Wrapped arithmetic could
    // make it look acceptable.
    EXPECT_FALSE(dib.Create32(100000, 100000)); // 40 GB
    EXPECT_EQ(dib.GetSafeHandle(), nullptr);
    DibInfoHeader h;
    h.biWidth = 4;
    h.biHeight = 4;
    h.biBitCount = 24;
    h.biCompression = 1; // run-length: not a section we make
    EXPECT_FALSE(dib.CreateFromInfo(nullptr, h));
    h.biCompression = kDibRgb;
    h.biBitCount = 8;
    // 8-bit sections may be created, although copying and scaling refuse them further down. Four
    // pixels of one byte fill a row of 4 exactly.
    EXPECT_TRUE(dib.CreateFromInfo(nullptr, h));
    EXPECT_EQ(dib.GetStride(), 4);
}

TEST(DibSection, SetPixelWritesBgrIntoBottomUpRows)
{
    CDibSection dib;
    ASSERT_TRUE(dib.Create24(2, 3));
    ASSERT_TRUE(dib.SetPixel(0, 0, 0x0000FF)); // pure red
    const auto* bits = static_cast<const std::uint8_t*>(dib.GetBits());
    // The top row lies last in memory, so y = 0 of three rows is memory row 2. Red sits in the low
    // byte of the colour value but comes third in the pixel, after blue and green.
    const std::uint8_t* third = bits + 2 * dib.GetStride();
    EXPECT_EQ(third[0], 0);
    EXPECT_EQ(third[1], 0);
    EXPECT_EQ(third[2], 255);
    // y = 2 is the bottom row and therefore the first in memory; x = 1 starts at byte 3.
    ASSERT_TRUE(dib.SetPixel(1, 2, 0x112233));
    EXPECT_EQ(bits[3], 0x11);
    EXPECT_EQ(bits[4], 0x22);
    EXPECT_EQ(bits[5], 0x33);

    // The stride is 8, so the snapshot holds 24 bytes, padding included. Without a bounds check, x
    // = 2 in the top row would write bytes 22 to 24, the last of them past the end.
    std::vector<std::uint8_t> before(bits, bits + 3 * dib.GetStride());
    EXPECT_FALSE(dib.SetPixel(2, 0, 0xFFFFFF));
    EXPECT_FALSE(dib.SetPixel(0, -1, 0xFFFFFF));
    EXPECT_FALSE(dib.SetPixel(0, 3, 0xFFFFFF));
    EXPECT_TRUE(std::equal(before.begin(), before.end(), bits));
}

TEST(DibSection, PremultiplyTruncates)
{
    CDibSection dib;
    ASSERT_TRUE(dib.Create32(2, 1));
    auto* p = static_cast<std::uint8_t*>(dib.GetBits());
    const std::uint8_t px[8] = {200, 100, 50, 128, 255, 255, 255, 0};
    std::memcpy(p, px, 8);
    dib.PremultiplyAlpha();
    // Each colour is scaled by alpha over 255 and the fraction dropped: 200 * 128 / 255 is 100.4
    // and becomes 100. Alpha itself stays, and an alpha of 0 clears the colour.
    const std::uint8_t want[8] = {100, 50, 25, 128, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(p, want, 8), 0);

    CDibSection rgb;
    ASSERT_TRUE(rgb.Create24(1, 1));
    auto* q = static_cast<std::uint8_t*>(rgb.GetBits());
    q[0] = 9;
    rgb.PremultiplyAlpha(); // 24-bit: nothing to do
    EXPECT_EQ(q[0], 9);
}

// The same seed gives the same bytes on each run. The padding is filled too, so whole-buffer
// comparisons cover it.
void Fill(CDibSection& dib, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    auto* p = static_cast<std::uint8_t*>(dib.GetBits());
    for (int i = 0; i < dib.GetStride() * dib.GetHeight(); ++i)
        p[i] = static_cast<std::uint8_t>(rng());
}

TEST(DibSection, CopiesKeepPixelsAndTakeScreenResolution)
{
    CDibSection src;
    ASSERT_TRUE(src.Create24(7, 5));
    Fill(src, 1);
    CDibSection copy;
    copy.CopyFrom(src);
    ASSERT_NE(copy.GetSafeHandle(), nullptr);
    // A copy must have its own pixel memory; with a shared buffer the comparison below would prove
    // nothing.
    EXPECT_NE(copy.GetBits(), src.GetBits());
    EXPECT_EQ(std::memcmp(copy.GetBits(), src.GetBits(), src.GetStride() * 5), 0);
    // 2835 pixels per metre are 72 per inch, since 72 / 0.0254 = 2834.6. A newly created section
    // reports 3000 instead, so the copy does not inherit the value of its source.
    EXPECT_EQ(HeaderOf(copy).biXPelsPerMeter, 2835);

    // Copying an empty object empties the target.
    CDibSection empty;
    copy.CopyFrom(empty);
    EXPECT_EQ(copy.GetSafeHandle(), nullptr);

    // 8-bit and pixel-less bitmaps are refused.
    DibInfoHeader h;
    h.biWidth = 3;
    h.biHeight = 3;
    h.biBitCount = 8;
    CDibSection gray;
    ASSERT_TRUE(gray.CreateFromInfo(nullptr, h));
    EXPECT_FALSE(copy.CreateFromBitmap(gray.GetSafeHandle()));
    DibObject device; // a device bitmap has no pixel memory
    device.header.biWidth = 4;
    device.header.biHeight = 4;
    device.header.biBitCount = 24;
    EXPECT_FALSE(copy.CreateFromBitmap(&device));
    EXPECT_FALSE(copy.CreateFromBitmap(static_cast<DibHandle>(nullptr)));
}

TEST(DibSection, PackedDibIsCheckedAgainstItsSize)
{
    CDibSection src;
    ASSERT_TRUE(src.Create32(3, 2));
    Fill(src, 2);
    // 40 bytes of header, then two rows of three 4-byte pixels, 24 bytes.
    std::vector<std::uint8_t> packed(40 + 24);
    src.GetInfoHeader(packed.data(), 40);
    std::memcpy(packed.data() + 40, src.GetBits(), 24);

    CDibSection dib;
    ASSERT_TRUE(dib.CreateFromBitmap(packed.data(), packed.size()));
    EXPECT_EQ(dib.GetWidth(), 3);
    EXPECT_EQ(dib.GetBitsPerPixel(), 32);
    EXPECT_EQ(std::memcmp(dib.GetBits(), src.GetBits(), 24), 0);

    CDibSection other;
    EXPECT_FALSE(other.CreateFromBitmap(packed.data(), packed.size() - 1)); // a row short
    auto lying = packed;
    DibInfoHeader h;
    std::memcpy(&h, lying.data(), 40);
    // The header now claims 100000 rows of 12 bytes, 1200000 in all, with 24 present. The size
    // must be checked against the buffer before pixels are read.
    h.biHeight = 100000;
    std::memcpy(lying.data(), &h, 40);
    EXPECT_FALSE(other.CreateFromBitmap(lying.data(), lying.size()));
    // The height is put back so that the header size of 39, one below the real 40, is the single
    // thing wrong.
    h.biHeight = 2;
    h.biSize = 39;
    std::memcpy(lying.data(), &h, 40);
    EXPECT_FALSE(other.CreateFromBitmap(lying.data(), lying.size()));
    // 20 bytes do not even hold the header, so its fields must not be read.
    EXPECT_FALSE(other.CreateFromBitmap(packed.data(), 20));
    EXPECT_EQ(other.GetSafeHandle(), nullptr);
}

// Peak resident memory of this process so far, in bytes.
long PeakResidentBytes()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // Linux reports ru_maxrss in kilobytes. The value is a high-water mark that does not fall when
    // memory is released, so even a buffer freed again would count.
    return u.ru_maxrss * 1024L;
}

// A 40-byte header promising the largest picture a section may have (1 GiB)
// with no pixels behind it: refused from the header alone, before a byte is
// allocated. The process's peak memory is the witness (ctest runs each test
// in a process of its own, so the peak starts low).
TEST(DibSection, PackedDibClaimingAHugePictureAllocatesNothing)
{
    DibInfoHeader h;
    h.biWidth = 16384;
    h.biHeight = 16384;
    h.biBitCount = 32;
    // 16384 * 4 * 16384 is exactly the limit, so the size check lets it pass and the refusal has
    // to come from the absent pixels.
    ASSERT_EQ(std::uint64_t(h.biWidth) * 4 * std::uint64_t(h.biHeight), kDibMaxImageBytes);
    std::vector<std::uint8_t> packed(sizeof h);
    std::memcpy(packed.data(), &h, sizeof h);
    const long before = PeakResidentBytes();
    CDibSection dib;
    EXPECT_FALSE(dib.CreateFromBitmap(packed.data(), packed.size()));
    // Top-down alike.
    h.biHeight = -16384;
    std::memcpy(packed.data(), &h, sizeof h);
    EXPECT_FALSE(dib.CreateFromBitmap(packed.data(), packed.size()));
    EXPECT_EQ(dib.GetSafeHandle(), nullptr);
    // The 64 MiB leave room for small unrelated growth, yet lie far below the gigabyte that
    // filling such a picture would take.
    EXPECT_LT(PeakResidentBytes() - before, 64L << 20);
}

TEST(DibSection, AttachAndDetachMoveOwnership)
{
    CDibSection a;
    ASSERT_TRUE(a.Create24(2, 2));
    // After Detach the handle belongs to the test, and the section stays alive until an object
    // takes it over again.
    DibHandle h = a.Detach();
    EXPECT_EQ(a.GetBits(), nullptr);
    {
        CDibSection borrower;
        ASSERT_TRUE(borrower.AttachFromHandle(h));
        EXPECT_EQ(borrower.GetBits(), h->bits);
        EXPECT_EQ(borrower.GetWidth(), 2);
        // Must happen before the scope ends; otherwise the borrower would still hold a section
        // that is attached to another object below.
        borrower.Detach(); // only borrowed
    }
    ASSERT_TRUE(a.Attach(h, h->bits));
    EXPECT_EQ(a.GetSafeHandle(), h);
}

// Straightforward two-pass triangle filter in floating point: the oracle
// for the fixed-point resampler.
std::vector<double> Weights(int srcLen, int dstLen, int i, int* first)
{
    // Output sample i is centred at i / s in the source, with no half-pixel shift. The triangle
    // reaches one sample to each side when enlarging and 1 / s when shrinking. From 4 samples to
    // 2, i = 1 has its centre at 2 and a radius of 2; the weights 0, 0.5, 1, 0.5 become 0, 0.25,
    // 0.5, 0.25.
    const double s = double(dstLen) / srcLen;
    const double radius = s >= 1 ? 1 : 1 / s;
    const double c = i / s;
    int lo = std::max(0, int(std::ceil(c - radius)));
    int hi = std::min(srcLen - 1, int(std::floor(c + radius)));
    std::vector<double> w;
    double sum = 0;
    for (int j = lo; j <= hi; ++j) {
        w.push_back(std::max(0.0, 1 - std::fabs(c - j) * std::min(s, 1.0)));
        sum += w.back();
    }
    // At the borders part of the triangle is cut off. Dividing by the sum brings the weights back
    // to 1, so edges do not darken and flat areas stay flat.
    for (double& v : w)
        v /= sum;
    *first = lo;
    return w;
}

// Scales the rows first, then the columns. The result has no row padding, so callers index it by
// nw * ch and not by a stride.
std::vector<std::uint8_t> ReferenceScale(const CDibSection& src, int nw, int nh)
{
    const int w = src.GetWidth(), h = src.GetHeight(), ch = src.GetBitsPerPixel() / 8;
    const auto* bits = static_cast<const std::uint8_t*>(src.GetBits());
    std::vector<double> mid(std::size_t(h) * nw * ch);
    std::vector<std::uint8_t> midBytes(mid.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < nw; ++x) {
            int first = 0;
            // With the width unchanged, a single weight of 1 at x passes the samples through.
            auto wts = nw == w ? std::vector<double>{1.0} : Weights(w, nw, x, &first);
            if (nw == w)
                first = x;
            for (int k = 0; k < ch; ++k) {
                double acc = 0;
                for (std::size_t j = 0; j < wts.size(); ++j)
                    acc += wts[j] * bits[std::size_t(y) * src.GetStride() + (first + j) * ch + k];
                // The fraction is dropped after each pass, not once at the end. Keeping it in
                // between would shift the reference away from a resampler with a byte buffer
                // between the passes.
                midBytes[(std::size_t(y) * nw + x) * ch + k] = std::uint8_t(std::clamp(int(acc), 0, 255));
            }
        }
    std::vector<std::uint8_t> out(std::size_t(nh) * nw * ch);
    for (int y = 0; y < nh; ++y) {
        int first = 0;
        auto wts = nh == h ? std::vector<double>{1.0} : Weights(h, nh, y, &first);
        if (nh == h)
            first = y;
        for (int x = 0; x < nw * ch; ++x) {
            double acc = 0;
            for (std::size_t j = 0; j < wts.size(); ++j)
                acc += wts[j] * midBytes[(first + j) * nw * ch + x];
            out[std::size_t(y) * nw * ch + x] = std::uint8_t(std::clamp(int(acc), 0, 255));
        }
    }
    return out;
}

struct ScaleCase
{
    int w, h, nw, nh, bpp;
};

class DibScaleTest : public ::testing::TestWithParam<ScaleCase>
{};

TEST_P(DibScaleTest, MatchesReferenceWithinOneCodeValue)
{
    const ScaleCase c = GetParam();
    CDibSection src;
    ASSERT_TRUE(c.bpp == 24 ? src.Create24(c.w, c.h) : src.Create32(c.w, c.h));
    // Smooth content with some edges, as real pictures have.
    auto* p = static_cast<std::uint8_t*>(src.GetBits());
    // The pattern is a ramp across, a slope down, an offset per channel and a checkerboard of 5 by
    // 4 pixels; wrapping at 256 adds hard edges. The ramp divides by at least 1, which the
    // one-pixel-wide case needs.
    const int ch = c.bpp / 8;
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x)
            for (int k = 0; k < ch; ++k)
                p[y * src.GetStride() + x * ch + k] =
                    std::uint8_t((x * 255 / std::max(1, c.w - 1) + y * 3 + k * 60 + ((x / 5 + y / 4) % 2) * 90) % 256);
    CDibSection out;
    ASSERT_TRUE(out.CreateScaled(src.GetSafeHandle(), c.nw, c.nh));
    EXPECT_EQ(out.GetWidth(), c.nw);
    EXPECT_EQ(out.GetHeight(), c.nh);
    EXPECT_EQ(out.GetBitsPerPixel(), c.bpp);
    const auto ref = ReferenceScale(src, c.nw, c.nh);
    const auto* q = static_cast<const std::uint8_t*>(out.GetBits());
    int worst = 0;
    // Padding is not compared. The scaled section is walked by its stride, the reference by its
    // tight rows.
    for (int y = 0; y < c.nh; ++y)
        for (int x = 0; x < c.nw * ch; ++x)
            worst = std::max(worst, std::abs(int(q[y * out.GetStride() + x]) - int(ref[(std::size_t(y) * c.nw) * ch + x])));
    // Both sides truncate, so a tiny difference in the weights can turn 100.01 into 99.99 and
    // shift the result by one.
    EXPECT_LE(worst, 1);
    // The caller keeps its source.
    EXPECT_NE(src.GetBits(), nullptr);
}

// Covers enlarging and shrinking in both directions, changes of height or width alone, and a
// single pixel, where the windows have one source sample to work with.
INSTANTIATE_TEST_SUITE_P(Sizes, DibScaleTest,
                         ::testing::Values(ScaleCase{40, 30, 97, 71, 24}, ScaleCase{97, 71, 40, 30, 24},
                                           ScaleCase{64, 48, 17, 5, 32}, ScaleCase{13, 9, 13, 40, 32},
                                           ScaleCase{50, 20, 7, 20, 24}, ScaleCase{1, 1, 9, 3, 24},
                                           ScaleCase{300, 200, 33, 21, 32}));

TEST(DibSection, ScalingToTheSameSizeCopiesAndConstantsStayConstant)
{
    CDibSection src;
    ASSERT_TRUE(src.Create24(9, 7));
    Fill(src, 3);
    CDibSection same;
    ASSERT_TRUE(same.CreateScaled(src.GetSafeHandle(), 9, 7));
    EXPECT_EQ(std::memcmp(same.GetBits(), src.GetBits(), src.GetStride() * 7), 0);

    CDibSection flat;
    ASSERT_TRUE(flat.Create32(10, 10));
    // If the fixed-point weights summed to slightly less than one, truncation would yield 172. At
    // 32 bits the rows have no padding, so each byte checked is a pixel channel.
    std::memset(flat.GetBits(), 173, flat.GetStride() * 10);
    CDibSection big;
    ASSERT_TRUE(big.CreateScaled(flat.GetSafeHandle(), 37, 3));
    const auto* p = static_cast<const std::uint8_t*>(big.GetBits());
    for (int i = 0; i < big.GetStride() * 3; ++i)
        ASSERT_EQ(p[i], 173) << i;
}

TEST(DibSection, ScalingRefusesOtherDepthsAndEmptiesTheTarget)
{
    DibInfoHeader h;
    h.biWidth = 4;
    h.biHeight = 4;
    for (std::uint16_t bits : {8, 16}) {
        h.biBitCount = bits;
        CDibSection src;
        ASSERT_TRUE(src.CreateFromInfo(nullptr, h));
        CDibSection target;
        ASSERT_TRUE(target.Create24(2, 2));
        EXPECT_FALSE(target.CreateScaled(src.GetSafeHandle(), 8, 8));
        // An unsupported depth empties the target although it held a picture, while the source
        // stays with its owner. The null source below behaves differently.
        EXPECT_EQ(target.GetSafeHandle(), nullptr);
        EXPECT_NE(src.GetSafeHandle(), nullptr);
    }
    CDibSection target;
    ASSERT_TRUE(target.Create24(2, 2));
    EXPECT_FALSE(target.CreateScaled(nullptr, 8, 8));
    EXPECT_NE(target.GetSafeHandle(), nullptr); // a null source leaves it alone
}

TEST(DibSection, ScalingItsOwnSectionWorks)
{
    CDibSection dib;
    ASSERT_TRUE(dib.Create24(8, 8));
    std::memset(dib.GetBits(), 60, dib.GetStride() * 8);
    // Source and target are the same object, so the old section has to remain readable until the
    // new one is filled.
    ASSERT_TRUE(dib.CreateScaled(dib.GetSafeHandle(), 3, 5));
    EXPECT_EQ(dib.GetWidth(), 3);
    EXPECT_EQ(static_cast<const std::uint8_t*>(dib.GetBits())[0], 60);
}

} // namespace
