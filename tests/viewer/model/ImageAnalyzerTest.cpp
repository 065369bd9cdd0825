// The image analyser against lcms2 called directly on the same pixels: the
// four display modes, the chunking of the engine calls, the readouts and the
// channel labels of an output profile.

#include "core/EngineClient.h"
#include "tests/viewer/model/AnalyserFixture.h"
#include "tests/viewer/model/ModelTestUtil.h"
#include "viewer/model/ImageAnalyzer.h"

#include <algorithm>
#include <cstdarg>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <mutex>
#include <vector>

namespace image_analyzer_test {

using namespace modeltest;

const fs::path kSrgb = Icc("sRGB.icc");
const fs::path kDisplay = quarel::test::ColordDir() / "AdobeRGB1998.icc";
const fs::path kPrinter = Icc("ghostscript/default_cmyk.icc");
// With this profile first or last in a chain, 8-bit Lab becomes the transform's input or output,
// so the tests can look at the values between two passes.
const fs::path kLab = Icc("ghostscript/lab.icc");

// 16 levels of each RGB channel: 4096 colours, many outside a press gamut.
constexpr std::uint32_t kCubeWidth = 64, kCubeHeight = 64;

// The index counts through the cube with red fastest: i = r + 16 g + 256 b, and the factor 17
// spreads 0..15 over 0..255. For i = 291 that gives r = 3, g = 2, b = 1 and the pixel 51, 34, 17.
// The 64 x 64 pixels cover the 16 x 16 x 16 colours exactly once, so i / 256 never passes 15.
std::vector<std::uint8_t> CubePixels()
{
    std::vector<std::uint8_t> p(kCubeWidth * kCubeHeight * 3);
    for (std::uint32_t i = 0; i < kCubeWidth * kCubeHeight; ++i) {
        p[3 * i] = std::uint8_t((i % 16) * 17);
        p[3 * i + 1] = std::uint8_t((i / 16 % 16) * 17);
        p[3 * i + 2] = std::uint8_t((i / 256) * 17);
    }
    return p;
}

CmsPtr<ICmsProfileObject> OpenProfile(const fs::path& path) { return OpenEngineProfile(path); }

// An lcms2 transform over a chain with one intent per profile, a middle
// profile passed both ways, as the engine builds chains.
class Lcms
{
public:
    // Needs one intent per profile in the chain. The chain {sRGB, printer, Lab} becomes the four
    // entries sRGB, printer, printer, Lab: lcms2 takes the first printer entry from the connection
    // space to the device and the second one back. A failure leaves m_xf null, which Ok() reports.
    Lcms(const std::vector<fs::path>& chain, const std::vector<cmsUInt32Number>& intents, cmsUInt32Number in,
         cmsUInt32Number out, cmsUInt32Number flags = 0)
    {
        std::vector<cmsHPROFILE> handles;
        std::vector<cmsUInt32Number> expanded;
        for (std::size_t i = 0; i < chain.size(); ++i) {
            m_profiles.push_back(cmsOpenProfileFromFile(chain[i].c_str(), "r"));
            // Only a profile with a neighbour on both sides is doubled; a chain of two profiles
            // stays at two entries.
            const int times = i > 0 && i + 1 < chain.size() ? 2 : 1;
            for (int k = 0; k < times; ++k) {
                // The repeated entry reuses the same handle, and m_profiles holds it once, so the
                // destructor closes each profile a single time.
                handles.push_back(m_profiles.back());
                expanded.push_back(intents[i]);
            }
        }
        // lcms2 reads one black point flag and one adaptation state per entry, so both arrays are
        // sized by the expanded list and not by the chain.
        std::vector<cmsBool> bpc(handles.size(), FALSE);
        std::vector<cmsFloat64Number> adaptation(handles.size(), 1.0);
        m_xf = cmsCreateExtendedTransform(nullptr, cmsUInt32Number(handles.size()), handles.data(), bpc.data(),
                                          expanded.data(), adaptation.data(), nullptr, 0, in, out, flags);
    }
    // The transform is deleted before the profiles it was made from are closed, and is skipped if
    // its creation failed.
    ~Lcms()
    {
        if (m_xf)
            cmsDeleteTransform(m_xf);
        for (cmsHPROFILE h : m_profiles)
            cmsCloseProfile(h);
    }
    // A copy would delete the same transform and close the same profiles a second time.
    Lcms(const Lcms&) = delete;
    Lcms& operator=(const Lcms&) = delete;

    // outBytes is the size of one output pixel and must fit the output format given to the
    // constructor: 3 for Lab or BGR in 8 bits, 8 for CMYK in 16 bits. lcms2 writes by its format
    // alone, so too small a value would overrun the buffer. Callers check Ok() where a null
    // transform is possible.
    std::vector<std::uint8_t> Run(const std::vector<std::uint8_t>& in, std::size_t pixels, int outBytes) const
    {
        std::vector<std::uint8_t> out(pixels * std::size_t(outBytes));
        cmsDoTransform(m_xf, in.data(), out.data(), cmsUInt32Number(pixels));
        return out;
    }
    bool Ok() const { return m_xf != nullptr; }

private:
    std::vector<cmsHPROFILE> m_profiles;
    cmsHTRANSFORM m_xf = nullptr;
};

// Lab-input chains are evaluated without precalculated tables, as the
// engine does.
constexpr cmsUInt32Number kExact = cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE;

// The rendered section 1 as packed BGR pixels, top row first.
std::vector<std::uint8_t> Rendered(const CImageAnalizer& analyser)
{
    const CImageData* image = analyser.GetImage();
    std::vector<std::uint8_t> out;
    for (std::int32_t r = 0; r < image->GetHeight(); ++r) {
        // The bitmap keeps its bottom row first, so image row r lies at stored row height - 1 - r;
        // with height 4 the top row is stored row 3. Only 3 * width bytes of each row are taken,
        // which drops the padding up to the stride and lets the result be compared with tightly
        // packed lcms2 output.
        const std::uint8_t* row =
            image->GetDibBits(1) + std::size_t(image->GetHeight() - 1 - r) * std::size_t(image->GetDibStride());
        out.insert(out.end(), row, row + 3 * image->GetWidth());
    }
    return out;
}

int WorstDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b)
{
    // Buffers of different sizes start at 256, one more than two bytes can differ by, so a
    // comparison against a tolerance fails even where the common part is equal.
    int worst = a.size() == b.size() ? 0 : 256;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    return worst;
}

class Analyser : public AnalyserFixture
{
protected:
    Analyser() : AnalyserFixture("analyser", kDisplay) {}

    // Loads an RGB8 TIFF of the given pixels, with the display, image and
    // output profiles set.
    void Load(CImageAnalizer& analyser, std::uint32_t width, std::uint32_t height,
              const std::vector<std::uint8_t>& pixels)
    {
        TiffSpec s;
        s.width = width;
        s.height = height;
        s.pixels = pixels;
        // The size is part of the file name, so the different sizes one test loops over get
        // different names.
        LoadTiff(analyser, s, "image" + std::to_string(width) + "x" + std::to_string(height) + ".tif");
    }
};

TEST_F(Analyser, ImageProfileMatchesLcmsWithinOneCode)
{
    CImageAnalizer analyser;
    const std::vector<std::uint8_t> pixels = CubePixels();
    Load(analyser, kCubeWidth, kCubeHeight, pixels);
    ASSERT_TRUE(analyser.HasImage());
    ASSERT_EQ(S_OK, analyser.Render(0));
    // Intent 1 is relative colorimetric in lcms2. The output is BGR because Rendered() returns the
    // bitmap's own byte order.
    Lcms oracle({kSrgb, kDisplay}, {1, 1}, TYPE_RGB_8, TYPE_BGR_8);
    ASSERT_TRUE(oracle.Ok());
    EXPECT_LE(WorstDifference(oracle.Run(pixels, pixels.size() / 3, 3), Rendered(analyser)), 1);
}

// The proof uses relative colorimetric where colorimetric is chosen; the
// rendering goes through 8-bit Lab as the analyser's does.
TEST_F(Analyser, SoftProofMatchesTheLcmsProofChainWithinTwoCodes)
{
    // Intent 0 goes into the proof chain as it is, while 3, absolute colorimetric, is the one that
    // has to be replaced by 1.
    for (std::int32_t intent : {0, 3}) {
        CImageAnalizer analyser;
        const std::vector<std::uint8_t> pixels = CubePixels();
        Load(analyser, kCubeWidth, kCubeHeight, pixels);
        analyser.SetIntent(intent, false);
        // Nothing calls Render() after this: Rendered() reads the bitmap directly, so setting the
        // mode must itself produce the picture.
        analyser.SetMode(DisplayMode::SoftProof);
        const cmsUInt32Number proof = intent == 3 ? 1 : cmsUInt32Number(intent);
        Lcms toLab({kSrgb, kPrinter, kLab}, {proof, proof, proof}, TYPE_RGB_8, TYPE_Lab_8);
        Lcms toDisplay({kLab, kDisplay}, {1, 1}, TYPE_Lab_8, TYPE_BGR_8, kExact);
        ASSERT_TRUE(toLab.Ok() && toDisplay.Ok());
        const std::size_t n = pixels.size() / 3;
        // Two separate transforms are used so that Lab is rounded to 8 bits in between. One chain
        // from sRGB to the display would skip that rounding and differ from the analyser's result.
        const std::vector<std::uint8_t> expected = toDisplay.Run(toLab.Run(pixels, n, 3), n, 3);
        EXPECT_LE(WorstDifference(expected, Rendered(analyser)), 2) << intent;
        // The proof differs from the plain image rendering somewhere.
        Lcms plain({kSrgb, kDisplay}, {1, 1}, TYPE_RGB_8, TYPE_BGR_8);
        // This keeps the check above meaningful: an analyser that showed the plain rendering in
        // this mode would be more than 20 codes off somewhere and could not pass the tolerance of
        // 2.
        EXPECT_GT(WorstDifference(plain.Run(pixels, n, 3), expected), 20);
    }
}

// The three 8-bit Lab results for the same pixels, 3 bytes each and in the same order, so offset 3
// * i is the same pixel in all of them. The distance between source and trip decides gamut marks
// and greys; proofed is what unmarked pixels show.
struct LabPasses
{
    std::vector<std::uint8_t> source, trip, proofed;
};

// Computes with lcms2 what the analyser needs for the gamut warning and the difference map. The
// intent is used unchanged for the round trip, but 3 is replaced by 1 for the proof, and the
// source is converted with intent 3 whatever the argument.
LabPasses OracleLab(const std::vector<std::uint8_t>& pixels, cmsUInt32Number intent)
{
    const std::size_t n = pixels.size() / 3;
    const cmsUInt32Number proof = intent == 3 ? 1 : intent;
    Lcms toLab({kSrgb, kLab}, {3, 3}, TYPE_RGB_8, TYPE_Lab_8);
    Lcms trip({kLab, kPrinter, kLab}, {intent, intent, intent}, TYPE_Lab_8, TYPE_Lab_8, kExact);
    Lcms proofed({kSrgb, kPrinter, kLab}, {proof, proof, proof}, TYPE_RGB_8, TYPE_Lab_8);
    LabPasses out;
    out.source = toLab.Run(pixels, n, 3);
    // The round trip starts from the already rounded 8-bit Lab, not from the RGB pixels, so source
    // and trip differ only by what the printer profile and its rounding do.
    out.trip = trip.Run(out.source, n, 3);
    out.proofed = proofed.Run(pixels, n, 3);
    return out;
}

// Marked are exactly the pixels whose round trip through the output moves
// their Lab by d^2 > 16; they show the warning colour, the rest the proof.
TEST_F(Analyser, GamutWarningMarksExactlyThePixelsLcmsPutsOutOfGamut)
{
    CImageAnalizer analyser;
    const std::vector<std::uint8_t> pixels = CubePixels();
    Load(analyser, kCubeWidth, kCubeHeight, pixels);
    analyser.SetIntent(3, false); // as the page fixes it for this mode
    analyser.m_warningColor = 0x00FF00; // green
    analyser.SetMode(DisplayMode::GamutWarning);
    const std::vector<std::uint8_t> rendered = Rendered(analyser);

    const std::size_t n = pixels.size() / 3;
    const LabPasses lab = OracleLab(pixels, 3);
    Lcms toDisplay({kLab, kDisplay}, {1, 1}, TYPE_Lab_8, TYPE_BGR_8, kExact);
    const std::vector<std::uint8_t> proof = toDisplay.Run(lab.proofed, n, 3);
    std::vector<bool> marked(n);
    std::size_t count = 0;
    // The comparison is stored in marked[i] first and the stored value then added, so count grows
    // by one per marked pixel. A squared distance of exactly 16 is not marked.
    for (std::size_t i = 0; i < n; ++i)
        count += marked[i] = LabDistanceSquared(&lab.source[3 * i], &lab.trip[3 * i]) > 16;
    // A fair share of the cube lies outside the press gamut, not all of it.
    EXPECT_GT(count, n / 10);
    // Both bounds matter: with no pixel marked, or with all of them marked, one of the two
    // branches in the loop below would never be tested.
    EXPECT_LT(count, n * 9 / 10);
    // n stands for "no marked pixel seen yet"; the first marked one becomes the reference that
    // later marked pixels are compared with.
    std::size_t first = n;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* got = &rendered[3 * i];
        if (!marked[i]) {
            // Byte equality is asked for here, not a tolerance, because a marked pixel taken for
            // an unmarked one has to show up at its index.
            ASSERT_EQ(0, std::memcmp(&proof[3 * i], got, 3)) << "pixel " << i << " is marked";
            continue;
        }
        if (first == n)
            first = i;
        // Every marked pixel shows the one warning colour, a green.
        ASSERT_EQ(0, std::memcmp(&rendered[3 * first], got, 3)) << "pixel " << i << " is not marked";
    }
    // Without a marked pixel, first would still be n and the access below would lie past the end
    // of the rendering.
    ASSERT_LT(first, n);
    const std::uint8_t* warning = &rendered[3 * first];
    // The bounds ask for a colour clearly dominated by green, not for the exact bytes 0, 255, 0.
    EXPECT_GT(warning[1], 150); // B, G, R
    EXPECT_LT(warning[0], 100);
    EXPECT_LT(warning[2], 100);
}

TEST_F(Analyser, DeltaEShowsGreysOfSixteenTimesTheDifference)
{
    CImageAnalizer analyser;
    const std::vector<std::uint8_t> pixels = CubePixels();
    Load(analyser, kCubeWidth, kCubeHeight, pixels);
    analyser.SetIntent(0, false);
    analyser.SetMode(DisplayMode::DeltaE);
    const std::vector<std::uint8_t> rendered = Rendered(analyser);
    const LabPasses lab = OracleLab(pixels, 0);
    std::size_t mismatches = 0, greys = 0;
    for (std::size_t i = 0; i < pixels.size() / 3; ++i) {
        const std::uint32_t d2 = LabDistanceSquared(&lab.source[3 * i], &lab.trip[3 * i]);
        // The grey is 16 times the distance, rounded down: d2 = 17 gives 16 * 4.123 = 65.97, so
        // 65. At d2 = 256 the product is 256 and no longer fits a byte, hence the cap at 255; d2 =
        // 255 still gives 255.49, so 255.
        const std::uint8_t g = d2 < 256 ? std::uint8_t(std::floor(16 * std::sqrt(double(d2)))) : 255;
        // Counts only greys strictly between black and white, so that the final check proves real
        // gradation and not a picture of zeros and capped values.
        greys += g > 0 && g < 255;
        mismatches += rendered[3 * i] != g || rendered[3 * i + 1] != g || rendered[3 * i + 2] != g;
    }
    EXPECT_EQ(0u, mismatches);
    EXPECT_GT(greys, 100u);
}

TEST(AnalyserArithmetic, DistanceAndGrey)
{
    // The a and b differences count in full: 4 and 1 give 16 + 1 = 17. An L code is worth 100/255
    // of a unit, so a difference of 5 gives 1.96 squared = 3.84, cut to 3, and a grey of 16 *
    // 1.732 = 27. For the full L range of 255 the expected share is 9999, one below the exact
    // 10000.
    const struct
    {
        std::uint8_t a[3], b[3];
        std::uint32_t d2;
        bool marked;
        std::uint8_t grey;
    } cases[] = {
        {{100, 128, 128}, {105, 128, 128}, 3, false, 27},
        {{100, 128, 128}, {100, 132, 129}, 17, true, 65},
        {{100, 128, 128}, {100, 129, 128}, 1, false, 16},
        {{100, 128, 128}, {100, 144, 128}, 256, true, 255},
        {{0, 0, 0}, {255, 255, 255}, 65025 * 2 + 9999, true, 255},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.d2, LabDistanceSquared(c.a, c.b));
        // The components are unsigned bytes, so one of the two argument orders has negative
        // differences; both must give the same distance.
        EXPECT_EQ(c.d2, LabDistanceSquared(c.b, c.a));
        EXPECT_EQ(c.marked, c.d2 > 16);
        EXPECT_EQ(c.grey, DeltaEGrey(c.d2));
    }
}

// Watches the bitmap calls of a real transform.
class SpyTranslator final : public ICmsTranslator
{
public:
    // Takes its own reference, because putting the spy into the analyser's slot replaces the real
    // transform there, and the spy still has to forward to it. The destructor gives the reference
    // back.
    explicit SpyTranslator(ICmsTranslator* inner) : m_inner(inner) { m_inner->AddRef(); }
    HRESULT QueryInterface(const IID&, void**) override { return E_NOINTERFACE; }
    std::uint32_t AddRef() override { return ++m_refs; }
    std::uint32_t Release() override { return --m_refs; } // lives on the test's stack
    HRESULT Reserved3() override { return E_NOTIMPL; }
    HRESULT TranslateBitmap(EngineBitmapDesc source, std::uint32_t sourceBytes, const void* sourceBits,
                            EngineBitmapDesc target, std::uint32_t targetBytes, void* targetBits,
                            std::int32_t hint) override
    {
        {
            // The lock covers only the record and the failure counter. It is released before the
            // real call, so worker threads can still translate at the same time.
            std::lock_guard<std::mutex> lock(m_lock);
            calls.push_back({source, target, sourceBytes, targetBytes, hint});
            // An injected failure is recorded like any other call but never reaches the real
            // transform, and the target bits stay untouched.
            if (failures > 0) {
                --failures;
                return E_FAIL;
            }
        }
        return m_inner->TranslateBitmap(source, sourceBytes, sourceBits, target, targetBytes, targetBits, hint);
    }
    HRESULT GetColorSpaces(std::uint32_t* in, std::uint32_t* out) override { return m_inner->GetColorSpaces(in, out); }
    HRESULT TranslateColors(const ColorValue* s, std::int32_t n, ColorValue* t, std::int32_t hint) override
    {
        return m_inner->TranslateColors(s, n, t, hint);
    }
    ~SpyTranslator() override { m_inner->Release(); }

    struct Call
    {
        EngineBitmapDesc source, target;
        std::uint32_t sourceBytes, targetBytes;
        std::int32_t hint;
    };
    // In the order in which the calls took the lock. The tests read it only after Render() has
    // returned.
    std::vector<Call> calls;
    int failures = 0; // the next calls that fail

private:
    ICmsTranslator* m_inner;
    // Starts at one for the test that owns the object; reaching zero deletes nothing.
    std::uint32_t m_refs = 1;
    std::mutex m_lock;
};

TEST_F(Analyser, RendersInChunksOfAtMostTwoMegabytes)
{
    // The rows follow from the limit of 0x1FFFFF = 2097151 bytes per call: a row of 1000 pixels
    // takes 3000 bytes, so 699 rows fit, and 1500 = 699 + 699 + 102. The two small images pin down
    // where the hint changes: 1000 pixels still get 1, 1010 pixels get 0.
    const struct
    {
        std::uint32_t width, height;
        std::vector<std::int32_t> rows;
        std::int32_t hint;
    } cases[] = {
        {1000, 1500, {699, 699, 102}, 0},
        {10, 100, {100}, 1},
        {10, 101, {101}, 0},
    };
    for (const auto& c : cases) {
        CImageAnalizer analyser;
        Load(analyser, c.width, c.height, std::vector<std::uint8_t>(std::size_t(c.width) * c.height * 3, 90));
        ASSERT_EQ(S_OK, analyser.Render(0));
        const std::vector<std::uint8_t> whole = Rendered(analyser);
        // The spy is declared after the analyser and so is destroyed before it. The slot must
        // therefore be emptied at the end of each round.
        SpyTranslator spy(analyser.GetTransform(0));
        analyser.SetTransform(0, &spy);
        // Clearing the bitmap makes the comparison below prove that the second rendering wrote
        // every row again, including those at the chunk borders.
        std::memset(analyser.GetImage()->GetDibBits(1), 0, std::size_t(analyser.GetImage()->GetDibStride()) * c.height);
        ASSERT_EQ(S_OK, analyser.Render(0));
        EXPECT_EQ(whole, Rendered(analyser)) << c.width << " x " << c.height;
        // Checked before the loop, which indexes spy.calls by the expected number of chunks.
        ASSERT_EQ(c.rows.size(), spy.calls.size()) << c.width << " x " << c.height;
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            const SpyTranslator::Call& call = spy.calls[i];
            EXPECT_EQ(c.rows[i], call.source.height);
            EXPECT_EQ(c.rows[i], call.target.height);
            EXPECT_EQ(CmsPixelFormat::Rgb8, call.source.format);
            EXPECT_EQ(CmsPixelFormat::Bgr8, call.target.format);
            // The source rows are packed while the target rows have the bitmap's padding: at width
            // 10 that is 30 bytes against a stride rounded up to a multiple of 4.
            EXPECT_EQ(std::int32_t(c.width * 3), call.source.stride);
            EXPECT_EQ(analyser.GetImage()->GetDibStride(), call.target.stride);
            EXPECT_LE(call.sourceBytes, 0x1FFFFFu);
            EXPECT_LE(call.targetBytes, 0x1FFFFFu);
            EXPECT_EQ(c.hint, call.hint);
        }
        // Takes the spy out of the slot while it still exists.
        analyser.SetTransform(0, nullptr);
    }
}

// Smooth gradients with some texture over width x height pixels: many
// distinct colours, most of them many times, as in a photograph.
std::vector<std::uint8_t> PhotoPixels(std::uint32_t width, std::uint32_t height)
{
    // Width and height must be at least 2, since the gradients divide by width - 1 and height - 1.
    std::vector<std::uint8_t> p(std::size_t(width) * height * 3);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* q = &p[3 * (std::size_t(y) * width + x)];
            q[0] = std::uint8_t(x * 255 / (width - 1));
            q[1] = std::uint8_t(y * 255 / (height - 1));
            // The sum wraps at 256, which makes the texture: x = 100, y = 50 gives 1050 + 78 =
            // 1128, stored as 104. The shift applies to the whole product x * y.
            q[2] = std::uint8_t((x + y) * 7 + (x * y >> 6));
        }
    return p;
}

// One chunk of more pixels than the fast path's bound.
constexpr std::uint32_t kLargeWidth = 640, kLargeHeight = 480;
// Should the bound ever rise to 307200 pixels or more, the tests below would quietly run on the
// direct path; this stops the build instead.
static_assert(std::int64_t(kLargeWidth) * kLargeHeight > CImageAnalizer::kFastPathMinPixels);

// The fast path (memos of the Lab-input passes, worker threads) renders
// every mode byte for byte as the direct path does, on a first and a later
// rendering and after changes of settings that rebuild the transforms; so
// does a small image forced onto the fast path.
TEST_F(Analyser, TheFastPathRendersThePixelsOfTheDirectPath)
{
    const struct
    {
        std::uint32_t width, height;
        std::int64_t fastBound;
    } images[] = {
        {kLargeWidth, kLargeHeight, CImageAnalizer::kFastPathMinPixels},
        {96, 64, 0},
    };
    // Both analysers live through all steps, so anything remembered from one step can spoil the
    // next. The two neighbouring gamut warnings with intent 0 differ only in the warning colour,
    // which must not survive from the earlier rendering.
    const struct
    {
        std::int32_t mode, intent;
        COLORREF warning;
    } steps[] = {
        {DisplayMode::ImageProfile, 1, 255},   {DisplayMode::SoftProof, 1, 255},
        {DisplayMode::GamutWarning, 3, 255},   {DisplayMode::DeltaE, 3, 255},
        {DisplayMode::GamutWarning, 0, 255},   {DisplayMode::GamutWarning, 0, 0x00FF00},
        {DisplayMode::SoftProof, 2, 255},      {DisplayMode::DeltaE, 1, 255},
    };
    for (const auto& image : images) {
        const std::vector<std::uint8_t> pixels = PhotoPixels(image.width, image.height);
        CImageAnalizer fast, direct;
        Load(fast, image.width, image.height, pixels);
        Load(direct, image.width, image.height, pixels);
        fast.SetFastPathMinPixels(image.fastBound);
        // No image has this many pixels, so this analyser stays on the direct path in every step.
        direct.SetFastPathMinPixels(std::numeric_limits<std::int64_t>::max());
        for (const auto& step : steps) {
            const std::string what = std::to_string(image.width) + " x " + std::to_string(image.height) +
                                     ", mode " + std::to_string(step.mode) + ", intent " +
                                     std::to_string(step.intent);
            for (CImageAnalizer* a : {&fast, &direct}) {
                // The colour is a plain member and its assignment triggers nothing, so it has to
                // be set before the calls that build and render.
                a->m_warningColor = step.warning;
                a->SetIntent(step.intent, false);
                a->SetMode(step.mode); // builds and renders
            }
            const std::vector<std::uint8_t> expected = Rendered(direct);
            ASSERT_EQ(expected, Rendered(fast)) << what;
            // Only the fast analyser is cleared and rendered again. The expected pixels come from
            // the direct one, so a second rendering served from remembered values is still checked
            // against an independent result.
            std::memset(fast.GetImage()->GetDibBits(1), 0,
                        std::size_t(fast.GetImage()->GetDibStride()) * image.height);
            ASSERT_EQ(S_OK, fast.Render(0));
            ASSERT_EQ(expected, Rendered(fast)) << what << ", rendered again";
        }
    }
}

// On the fast path each distinct Lab value of a chunk goes through the
// engine once, and a later rendering asks the engine for nothing new; a new
// transform in the slot starts from nothing; the direct path translates
// the chunk's rows.
TEST_F(Analyser, TheFastPathTranslatesEachLabValueOnce)
{
    CImageAnalizer analyser;
    const std::vector<std::uint8_t> pixels = PhotoPixels(kLargeWidth, kLargeHeight);
    Load(analyser, kLargeWidth, kLargeHeight, pixels);
    analyser.SetIntent(0, false);
    analyser.SetMode(DisplayMode::DeltaE);
    const std::vector<std::uint8_t> source = OracleLab(pixels, 0).source;
    std::vector<std::uint32_t> keys;
    // Packs the three Lab bytes into one number, L in the highest place: 1, 2, 3 becomes 0x010203.
    // Equal colours get equal keys, so they can be counted after sorting.
    for (std::size_t i = 0; i < source.size(); i += 3)
        keys.push_back(std::uint32_t(source[i]) << 16 | std::uint32_t(source[i + 1]) << 8 | source[i + 2]);
    std::sort(keys.begin(), keys.end());
    // std::unique only drops equal neighbours, so the count of distinct values depends on the sort
    // above.
    const std::size_t distinct = std::size_t(std::unique(keys.begin(), keys.end()) - keys.begin());
    // If no colour repeated, translating every pixel and translating every distinct value would
    // give the same number and the test would prove nothing.
    ASSERT_LT(distinct, pixels.size() / 3); // values repeat

    // Adds up the pixels sent to the engine over all calls, since the fast path may split its
    // values over several. It also checks that the watched slot takes Lab to Lab.
    auto translated = [](const SpyTranslator& spy) {
        std::size_t n = 0;
        for (const SpyTranslator::Call& call : spy.calls) {
            EXPECT_EQ(CmsPixelFormat::Lab8, call.source.format);
            EXPECT_EQ(CmsPixelFormat::Lab8, call.target.format);
            n += std::size_t(call.source.width) * std::size_t(call.source.height);
        }
        return n;
    };
    for (int pass = 0; pass < 2; ++pass) { // the second transform starts from nothing
        // Slot 7 holds the Lab round trip through the output profile. Setting the mode has already
        // rendered once with the real transform, so the full count expected below shows that the
        // spy does not inherit those results.
        SpyTranslator spy(analyser.GetTransform(7));
        analyser.SetTransform(7, &spy);
        ASSERT_EQ(S_OK, analyser.Render(0));
        EXPECT_EQ(distinct, translated(spy)) << pass;
        // The distinct values are handed over as a list, one row high, and not as a piece of the
        // image.
        for (const SpyTranslator::Call& call : spy.calls)
            EXPECT_EQ(1, call.source.height);
        const std::size_t calls = spy.calls.size();
        ASSERT_EQ(S_OK, analyser.Render(0));
        EXPECT_EQ(calls, spy.calls.size()) << pass;
        analyser.SetTransform(7, nullptr);
        // The slot was just emptied; setting the mode again builds a real transform, which the
        // next spy needs as its inner one.
        analyser.SetMode(DisplayMode::DeltaE);
    }

    // A failed engine call fails the rendering and leaves no value marked
    // without its result.
    const std::vector<std::uint8_t> rendered = Rendered(analyser);
    {
        SpyTranslator failing(analyser.GetTransform(7));
        analyser.SetTransform(7, &failing);
        // Only the first call fails and uses up the counter, so the next rendering can succeed. It
        // must ask again for the values of the failed call to arrive at the same pixels.
        failing.failures = 1;
        EXPECT_EQ(E_FAIL, analyser.Render(0));
        ASSERT_EQ(S_OK, analyser.Render(0));
        EXPECT_EQ(rendered, Rendered(analyser));
        analyser.SetTransform(7, nullptr);
        analyser.SetMode(DisplayMode::DeltaE);
    }

    SpyTranslator spy(analyser.GetTransform(7));
    analyser.SetTransform(7, &spy);
    analyser.SetFastPathMinPixels(std::numeric_limits<std::int64_t>::max());
    ASSERT_EQ(S_OK, analyser.Render(0));
    // One call is enough on the direct path: 640 * 3 * 480 = 921600 bytes stay below the limit for
    // a chunk. Its pixel count is the whole image, repeated colours included.
    ASSERT_EQ(1u, spy.calls.size());
    EXPECT_EQ(std::int32_t(kLargeHeight), spy.calls[0].source.height);
    EXPECT_EQ(pixels.size() / 3, translated(spy));
    analyser.SetTransform(7, nullptr);
}

TEST_F(Analyser, ReadoutsByMode)
{
    CImageAnalizer analyser;
    std::vector<std::uint8_t> pixels = CubePixels();
    pixels[0] = 10, pixels[1] = 20, pixels[2] = 30; // top-left pixel
    Load(analyser, kCubeWidth, kCubeHeight, pixels);
    analyser.SetIntent(0, false);
    ColorValue v{};
    ASSERT_TRUE(analyser.ReadPixel(0, 0, &v));
    std::uint16_t w[4];
    // The channels are copied out as raw bytes and read as 16-bit words; 8 bytes are the four
    // words of the largest kind used here.
    std::memcpy(w, v.channels, 8);
    EXPECT_EQ(ColorKind::Rgb16, v.kind);
    // An 8-bit value v is read out as v * 256, not v * 257: 10 becomes 2560, and 255 would become
    // 65280.
    EXPECT_EQ(2560, w[0]);
    EXPECT_EQ(5120, w[1]);
    EXPECT_EQ(7680, w[2]);
    EXPECT_FALSE(analyser.ReadPixel(-1, 0, &v));
    // Rows count from 0, so the height itself is the first row outside the image.
    EXPECT_FALSE(analyser.ReadPixel(0, std::int32_t(kCubeHeight), &v));

    // Soft proof: the output profile's device values, as lcms2 gives them.
    analyser.SetMode(DisplayMode::SoftProof);
    // Byte offset of the pixel at x = 7, y = 5: 3 * (5 * 64 + 7) = 981. That is cube index 327,
    // the colour 119, 68, 17.
    const std::size_t at = 3 * (5 * kCubeWidth + 7);
    ASSERT_TRUE(analyser.ReadPixel(7, 5, &v));
    EXPECT_EQ(ColorKind::Cmyk16, v.kind);
    Lcms toPrinter({kSrgb, kPrinter}, {0, 0}, TYPE_RGB_16, TYPE_CMYK_16);
    std::vector<std::uint8_t> in(6);
    // Widened by 8 bits in the same way as the readout, so lcms2 starts from the same 16-bit
    // numbers.
    const std::uint16_t rgb[3] = {std::uint16_t(pixels[at] << 8), std::uint16_t(pixels[at + 1] << 8),
                                  std::uint16_t(pixels[at + 2] << 8)};
    std::memcpy(in.data(), rgb, 6);
    const std::vector<std::uint8_t> cmyk = toPrinter.Run(in, 1, 8);
    std::uint16_t expected[4];
    std::memcpy(expected, cmyk.data(), 8);
    std::memcpy(w, v.channels, 8);
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(expected[k], w[k], 2 * 257) << k;

    // Difference map: |dL|, |da|, |db| of the 8-bit Lab round trip.
    analyser.SetMode(DisplayMode::DeltaE);
    // The oracle is run on just this one pixel, so its results start at offset 0.
    const LabPasses lab = OracleLab(std::vector<std::uint8_t>(pixels.begin() + long(at), pixels.begin() + long(at) + 3), 0);
    ASSERT_TRUE(analyser.ReadPixel(7, 5, &v));
    std::memcpy(w, v.channels, 6);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(std::abs(int(lab.source[k]) - int(lab.trip[k])), w[k]) << k;

    analyser.SetMode(DisplayMode::GamutWarning);
    // This mode has no readout, even for a position inside the image.
    EXPECT_FALSE(analyser.ReadPixel(7, 5, &v));
}

// Transforms are built when a setting changes, never by a rendering; a
// transform of another mode stays until that mode is used again.
TEST_F(Analyser, TransformsAreBuiltOncePerChangeOfSettings)
{
    CImageAnalizer analyser;
    Load(analyser, 8, 4, std::vector<std::uint8_t>(8 * 4 * 3, 70));
    ICmsTranslator* toDisplay = analyser.GetTransform(0);
    ASSERT_NE(nullptr, toDisplay);
    ASSERT_EQ(S_OK, analyser.Render(0));
    EXPECT_EQ(toDisplay, analyser.GetTransform(0));
    analyser.SetIntent(2, false);
    // Slot 0 takes the image to the display and does not depend on the chosen intent, so changing
    // that intent must leave it alone.
    EXPECT_EQ(toDisplay, analyser.GetTransform(0));
    analyser.SetMode(DisplayMode::DeltaE);
    ICmsTranslator* trip = analyser.GetTransform(7);
    ASSERT_NE(nullptr, trip);
    EXPECT_EQ(toDisplay, analyser.GetTransform(0)); // kept for its mode
    EXPECT_EQ(nullptr, analyser.GetTransform(1));   // soft proof never asked for
    ASSERT_EQ(S_OK, analyser.Render(0));
    EXPECT_EQ(trip, analyser.GetTransform(7));
    analyser.SetIntent(0, true);
    // Only the presence of the transform is checked, since a change of intent may replace the
    // object in this slot.
    EXPECT_NE(nullptr, analyser.GetTransform(7));
    EXPECT_EQ(nullptr, analyser.GetTransform(8));
}

TEST_F(Analyser, CmykPixelsReadAsSixteenBitCmyk)
{
    TiffSpec s;
    s.width = 2;
    s.height = 1;
    s.samples = 4;
    s.photometric = PHOTOMETRIC_SEPARATED;
    // Two pixels of four bytes, so a row has 8 bytes. The values are chosen for the scaling by
    // 256: 128, 0, 255 and 1 read as 32768, 0, 65280 and 256.
    s.pixels = {128, 0, 255, 1, 0, 0, 0, 0};
    ASSERT_TRUE(WriteTiff(m_dir.path / "cmyk.tif", s));
    CImageAnalizer analyser;
    // No profile is set in this test: the readout of the stored pixel works from the image alone.
    ASSERT_TRUE(analyser.LoadImage((m_dir.path / "cmyk.tif").string()));
    EXPECT_EQ(32, analyser.GetBitsPerPixel());
    EXPECT_EQ(8, analyser.GetRowBytes());
    ColorValue v{};
    ASSERT_TRUE(analyser.ReadPixel(0, 0, &v));
    EXPECT_EQ(ColorKind::Cmyk16, v.kind);
    std::uint16_t w[4];
    std::memcpy(w, v.channels, 8);
    EXPECT_EQ(32768, w[0]);
    EXPECT_EQ(0, w[1]);
    EXPECT_EQ(65280, w[2]);
    EXPECT_EQ(256, w[3]);
}

TEST_F(Analyser, LabImagesGiveNoReadout)
{
    TiffSpec s;
    s.photometric = PHOTOMETRIC_CIELAB;
    ASSERT_TRUE(WriteTiff(m_dir.path / "lab.tif", s));
    CImageAnalizer analyser;
    ASSERT_TRUE(analyser.LoadImage((m_dir.path / "lab.tif").string()));
    ColorValue v{};
    // The image loads without error; it is the readout that is refused.
    EXPECT_FALSE(analyser.ReadPixel(0, 0, &v));
}

TEST_F(Analyser, AFailedLoadKeepsThePreviousImage)
{
    CImageAnalizer analyser;
    Load(analyser, 8, 4, std::vector<std::uint8_t>(8 * 4 * 3, 50));
    const CImageData* before = analyser.GetImage();
    // One grey channel is a format the loader refuses, so the loop covers both a readable file of
    // the wrong kind and a file that does not exist.
    TiffSpec grey;
    grey.samples = 1;
    grey.photometric = PHOTOMETRIC_MINISBLACK;
    ASSERT_TRUE(WriteTiff(m_dir.path / "grey.tif", grey));
    // libtiff's own messages are silenced for the load and come back after.
    static int messages = 0;
    const TIFFErrorHandler count = [](const char*, const char*, va_list) { ++messages; };
    const TIFFErrorHandler error = TIFFSetErrorHandler(count), warning = TIFFSetWarningHandler(count);
    for (const fs::path& p : {m_dir.path / "grey.tif", m_dir.path / "missing.tif"}) {
        EXPECT_FALSE(analyser.LoadImage(p.string()));
        // Setting a handler returns the one it replaces. Installing count again therefore checks
        // that the load put it back, and leaves it in place for the next round.
        EXPECT_EQ(count, TIFFSetErrorHandler(count));
        EXPECT_EQ(count, TIFFSetWarningHandler(count));
        EXPECT_NE(std::string::npos, analyser.GetLoadError().find(p.string())) << analyser.GetLoadError();
        EXPECT_EQ(before, analyser.GetImage());
        EXPECT_EQ(8, analyser.GetWidth());
    }
    // The handlers are global to the process, so the earlier ones must return before other tests
    // run.
    TIFFSetErrorHandler(error);
    TIFFSetWarningHandler(warning);
    EXPECT_EQ(0, messages);
    EXPECT_EQ(24, analyser.GetBitsPerPixel());
    // 8 pixels of 3 bytes; that this equals the 24 bits per pixel above is a coincidence of the
    // chosen width.
    EXPECT_EQ(24, analyser.GetRowBytes());
    analyser.ReleaseImage();
    EXPECT_FALSE(analyser.HasImage());
    EXPECT_EQ(nullptr, analyser.GetDisplayBitmap());
}

// A mode whose profiles are missing builds nothing and renders nothing.
TEST_F(Analyser, MissingProfilesBuildNothing)
{
    CImageAnalizer analyser;
    EXPECT_EQ(E_FAIL, analyser.BuildImageToDisplay());
    analyser.SetDisplayProfile(kDisplay.string());
    EXPECT_EQ(E_FAIL, analyser.BuildImageToDisplay()); // no image profile
    analyser.SetSourceProfile(m_source.Get());
    // The display and the image profile are enough for this transform; neither an output profile
    // nor a loaded image is needed.
    EXPECT_EQ(S_OK, analyser.BuildImageToDisplay());
    analyser.SetMode(DisplayMode::SoftProof);
    EXPECT_EQ(E_FAIL, analyser.BuildTransforms()); // no output profile
    EXPECT_EQ(nullptr, analyser.GetTransform(1));
    EXPECT_EQ(E_FAIL, analyser.Render(0));        // no image
}

// A CMYK printer profile with a five-colour 'ncl2' tag written by lcms2.
fs::path WriteNamedProfile(const fs::path& dir)
{
    // The changes are made to the profile in memory and saved under a new name, so the printer
    // profile the other tests use is not touched.
    cmsHPROFILE h = cmsOpenProfileFromFile(kPrinter.c_str(), "r");
    cmsNAMEDCOLORLIST* list = cmsAllocNamedColorList(nullptr, 5, 4, "", "");
    const char* names[] = {"Cyan", "Magenta", "Yellow", "Black", "Orange"};
    for (const char* name : names) {
        // Every colour gets the same values, because only the names matter for the labels.
        cmsUInt16Number pcs[3] = {0x8000, 0x8000, 0x8000}, device[cmsMAXCHANNELS] = {};
        cmsAppendNamedColor(list, name, pcs, device);
    }
    cmsWriteTag(h, cmsSigNamedColor2Tag, list);
    // lcms2 keeps its own copy of the list when the tag is written, so it can be freed before the
    // profile is saved.
    cmsFreeNamedColorList(list);
    const fs::path p = dir / "named.icc";
    cmsSaveProfileToFile(h, p.c_str());
    cmsCloseProfile(h);
    return p;
}

TEST_F(Analyser, ChannelNamesOfTheOutputProfile)
{
    CImageAnalizer analyser;
    const CmsPtr<ICmsProfileObject> named = OpenProfile(WriteNamedProfile(m_dir.path));
    ASSERT_TRUE(named);
    analyser.SetOutputProfile(named.Get());
    // The sixth entry lies past the five colours and takes the default label, which is still empty
    // because no format has been set at this point.
    const char* expected[] = {"Cyan: ", "Magenta: ", "Yellow: ", "Black: ", "Orange: ", ""};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(expected[i], analyser.GetChannelLabel(i)) << i;
    EXPECT_EQ("", analyser.GetChannelLabel(-1));
    // A profile without the tag leaves the default labels.
    analyser.SetChannelLabelFormat("Channel %d: ");
    // Also shows that the names of the profile before are dropped and do not linger beside the new
    // profile.
    analyser.SetOutputProfile(m_output.Get());
    EXPECT_EQ("Channel 0: ", analyser.GetChannelLabel(0));
}

// Tag bytes as the engine returns them (numbers in host order): 84 bytes of
// head, then entries of a 32-byte name, 3 PCS words and n device words.
std::vector<std::uint8_t> Ncl2(std::uint32_t count, std::uint32_t coordinates, std::size_t entries)
{
    // The size follows from entries, while the head states count and coordinates, so a caller can
    // make the head promise more than the data holds. With 4 coordinates an entry has 38 + 8 = 46
    // bytes, and three entries make 84 + 138 = 222.
    std::vector<std::uint8_t> t(84 + entries * (38 + 2 * coordinates), 0);
    std::memcpy(t.data(), "ncl2", 4);
    std::memcpy(t.data() + 12, &count, 4);
    std::memcpy(t.data() + 16, &coordinates, 4);
    for (std::size_t i = 0; i < entries; ++i) {
        const std::string name = "Ink" + std::to_string(i);
        // The name is copied without its terminator; the zero-filled buffer supplies it.
        std::memcpy(t.data() + 84 + i * (38 + 2 * coordinates), name.c_str(), name.size());
    }
    return t;
}

// Damaged tags never make the table read outside them (the sanitizer build
// checks that): each gives the default labels.
TEST(ChannelLabels, DamagedTagsGiveTheDefaults)
{
    ChannelLabelTable table;
    table.SetDefaultFormat("Ch %d: ");
    std::vector<std::uint8_t> good = Ncl2(3, 4, 3);
    ASSERT_TRUE(table.LoadFromTagData(good.data(), std::uint32_t(good.size())));
    EXPECT_EQ("Ink2: ", table.GetLabel(2));
    // Index 3 is past the tag's three names but still within the table, so it gets the default;
    // index 8 is outside the table and gives an empty string.
    EXPECT_EQ("Ch 3: ", table.GetLabel(3));
    EXPECT_EQ("", table.GetLabel(8));

    std::vector<std::uint8_t> unterminated = Ncl2(1, 0, 1);
    // Overwrites the whole 38-byte entry, PCS words included, so no zero byte ends the name. The
    // label has to stop at the 32 bytes of the name field.
    std::memset(unterminated.data() + 84, 'A', 38);
    ASSERT_TRUE(table.LoadFromTagData(unterminated.data(), std::uint32_t(unterminated.size())));
    EXPECT_EQ(std::string(32, 'A') + ": ", table.GetLabel(0));

    // Five entries of 46 bytes need 314 bytes where 222 are present; the cut name leaves 10 bytes
    // of the second entry. Nine entries are complete, so there the count alone is the reason to
    // refuse. With the huge count, 38 * 0x7FFFFFFF + 84 would wrap to 46 in 32 bits and seem to
    // fit the 122 bytes given.
    const struct
    {
        const char* name;
        std::vector<std::uint8_t> tag;
    } cases[] = {
        {"count past the end", Ncl2(5, 4, 3)},
        {"many coordinates", Ncl2(2, 255, 1)},
        {"head cut", [] { auto t = Ncl2(1, 0, 1); t.resize(40); return t; }()},
        {"name cut", [] { auto t = Ncl2(2, 0, 2); t.resize(t.size() - 38 + 10); return t; }()},
        {"count over eight", Ncl2(9, 0, 9)},
        {"huge count", Ncl2(0x7FFFFFFF, 0, 1)},
    };
    for (const auto& c : cases) {
        // Each case in a block of exactly its size, so reading past it shows.
        std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[c.tag.size()]);
        std::memcpy(exact.get(), c.tag.data(), c.tag.size());
        EXPECT_FALSE(table.LoadFromTagData(exact.get(), std::uint32_t(c.tag.size()))) << c.name;
        // Checks all the labels after each refusal, so neither names from the tags loaded earlier
        // nor part of the damaged one may remain.
        for (int i = 0; i < ChannelLabelTable::kLabels; ++i)
            EXPECT_EQ("Ch " + std::to_string(i) + ": ", table.GetLabel(i)) << c.name;
    }
    EXPECT_FALSE(table.LoadFromTagData(nullptr, 0));
}

// The same tags inside profiles, read through the engine.
TEST_F(Analyser, DamagedNcl2TagsInAProfileGiveTheDefaults)
{
    const std::vector<std::uint8_t> cut = Ncl2(5, 4, 3);
    cmsHPROFILE h = cmsOpenProfileFromFile(kPrinter.c_str(), "r");
    // Written raw, so lcms2 stores the bytes as they are and does not refuse the head that
    // promises five entries.
    ASSERT_TRUE(cmsWriteRawTag(h, cmsSigNamedColor2Tag, cut.data(), cmsUInt32Number(cut.size())));
    const fs::path p = m_dir.path / "damaged.icc";
    ASSERT_TRUE(cmsSaveProfileToFile(h, p.c_str()));
    cmsCloseProfile(h);
    CImageAnalizer analyser;
    analyser.SetChannelLabelFormat("Ch %d: ");
    const CmsPtr<ICmsProfileObject> damaged = OpenProfile(p);
    // Opening the damaged profile may fail or succeed; the test accepts both, as long as no name
    // from the tag appears in a label.
    if (damaged)
        analyser.SetOutputProfile(damaged.Get());
    for (int i = 0; i < ChannelLabelTable::kLabels; ++i) {
        const std::string label = analyser.GetChannelLabel(i);
        EXPECT_TRUE(label.empty() || label == "Ch " + std::to_string(i) + ": ") << label;
    }
}


TEST(AnalyserMemory, TiffFromMemoryReadsAsFromItsFile)
{
    quarel::test::ScopedTempDir dir("analyser-memory");
    TiffSpec spec;
    spec.width = 7;
    spec.height = 5;
    spec.samples = 4;
    spec.extraSamples = 1;
    spec.bigEndian = true;
    const fs::path path = dir.path / "rgba.tif";
    ASSERT_TRUE(WriteTiff(path, spec));
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator keep the line from being parsed as the
    // declaration of a function.
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty());

    CImageAnalizer fromFile, fromMemory;
    ASSERT_TRUE(fromFile.LoadImage(path.string()));
    ASSERT_TRUE(fromMemory.LoadImageFromMemory(bytes.data(), bytes.size())) << fromMemory.GetLoadError();
    EXPECT_EQ(32, fromMemory.GetBitsPerPixel());
    EXPECT_EQ(7, fromMemory.GetWidth());
    EXPECT_EQ(5, fromMemory.GetHeight());
    // Row bytes times the 5 rows of the image; the heights were compared before, so both buffers
    // hold at least this much.
    const std::size_t size = std::size_t(fromFile.GetRowBytes()) * 5;
    EXPECT_EQ(0, std::memcmp(fromFile.GetPixels(), fromMemory.GetPixels(), size));

    // Cut short or missing data: refused, the image held stays.
    for (std::size_t cut : {std::size_t(0), std::size_t(8), bytes.size() / 2, bytes.size() - 1}) {
        EXPECT_FALSE(fromMemory.LoadImageFromMemory(cut ? bytes.data() : nullptr, cut)) << cut;
        EXPECT_FALSE(fromMemory.GetLoadError().empty()) << cut;
        EXPECT_EQ(7, fromMemory.GetWidth()) << cut;
    }
}

} // namespace image_analyzer_test
