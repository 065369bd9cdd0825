// The editor's edit object: per-intent edits re-applied to the unedited
// tables, checked through lcms2 transforms of the profiles it gives.

#include "engine/CmsBuildMonitor.h"
#include "engine/CmsColorMath.h"
#include "engine/CmsEditObject.h"
#include "engine/CmsError.h"
#include "tests/engine/EngineTestUtil.h"
#include "tests/support/TimeBounds.h"

#include <lcms2.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <array>
#include <map>
#include <random>
#include <thread>

#include <pthread.h>
#include <time.h>
#include <unistd.h>

using namespace enginetest;

namespace {

// Tag signatures as four ASCII characters in one number. Adding 1 or 2 to the table signatures
// changes the last digit, so kB2A0 + 2 names the inverse table of intent 2; the tests rely on that
// to walk the intents.
constexpr std::uint32_t kA2B0 = 0x41324230, kB2A0 = 0x42324130, kEDTS = 0x45445453, kWtpt = 0x77747074;

// Test programs run side by side: each process has folders of its own.
fs::path TestDir(const std::string& name)
{
    const fs::path d = quarel::test::OutputDir() / ("edit-" + std::to_string(getpid())) / name;
    // A folder that already exists is accepted, so the fixtures can share one folder and a test
    // can be run again. The files are left there afterwards.
    fs::create_directories(d);
    return d;
}

// ---- ICC files at the byte level ---------------------------------------------

std::uint32_t BE32(const std::uint8_t* p)
{
    // Each byte is widened before it is shifted. A plain byte would be promoted to a signed int,
    // and shifting a value of 0x80 or more by 24 would run into the sign bit.
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

std::map<std::uint32_t, std::vector<std::uint8_t>> Tags(const std::vector<std::uint8_t>& image)
{
    // Gives the content of each tag by signature, so two profiles can be compared without regard
    // to their headers, the order of their tags or where the data lies. The table has its count at
    // byte 128 and 12-byte entries from byte 132: signature, offset, size.
    std::map<std::uint32_t, std::vector<std::uint8_t>> out;
    if (image.size() < 132)
        return out;
    const std::uint32_t n = BE32(image.data() + 128);
    // Stops at the end of the image even if the count claims more entries. Entry 0 starts at 132
    // and entry 1 at 144. An entry whose data would reach past the end is left out of the map, so
    // it shows up as a missing tag.
    for (std::uint32_t i = 0; i < n && 132 + 12 * (i + 1) <= image.size(); ++i) {
        const std::uint8_t* e = image.data() + 132 + 12 * i;
        const std::uint32_t off = BE32(e + 4), size = BE32(e + 8);
        if (off + size <= image.size())
            out[BE32(e)] = std::vector<std::uint8_t>(image.begin() + off, image.begin() + off + size);
    }
    return out;
}

// ---- fixtures -------------------------------------------------------------------

struct Fn
{
    // Takes device values from 0 to 1 and writes Lab in plain units. Sample does the encoding for
    // the profile, so a fixture's functions need not know its version.
    std::function<void(const double* dev, double* lab)> a2b;
    // The other direction. Results outside 0 to 1 are allowed, because Sample clamps them.
    std::function<void(const double* lab, double* dev)> b2a;
};

// Carries what Sample needs through the untyped pointer of lcms2. The functions are borrowed,
// which is enough because Table has finished sampling when it returns.
struct SampleCargo
{
    const Fn* fn;
    bool forward;
    bool v4;
    int channels;
};

// lcms2 calls this for every node of a grid, with the node's position as 16-bit numbers in and the
// table's entry out. One function serves both directions; the cargo says which side is Lab.
int Sample(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo)
{
    const auto& c = *static_cast<const SampleCargo*>(cargo);
    // The two profile versions encode Lab differently. In version 4, L* 100 is 65535 and a* 0 is
    // 128 * 257 = 32896. In version 2, L* 100 is 65280 and a* 0 is 128 * 256 = 32768. A wrong
    // scale would shift every colour of the fixture a little.
    const double lScale = c.v4 ? 655.35 : 652.80, abScale = c.v4 ? 257.0 : 256.0;
    if (c.forward) {
        double dev[8], lab[3];
        for (int k = 0; k < c.channels; ++k)
            dev[k] = in[k] / 65535.0;
        c.fn->a2b(dev, lab);
        // Clamping comes before the rounding and the cast, because a value outside 16 bits would
        // wrap round instead of stopping at the end of the range.
        out[0] = cmsUInt16Number(std::lround(std::clamp(lab[0], 0.0, 100.0) * lScale));
        for (int k = 1; k < 3; ++k)
            out[k] = cmsUInt16Number(std::lround(std::clamp(lab[k] + 128.0, 0.0, 255.0) * abScale));
    } else {
        // Undoes the encoding. With the version 2 scale the last node, 65535, decodes to L*
        // 100.39, so the function is also asked for colours slightly above white.
        const double lab[3] = {in[0] / lScale, in[1] / abScale - 128.0, in[2] / abScale - 128.0};
        double dev[8];
        c.fn->b2a(lab, dev);
        for (int k = 0; k < c.channels; ++k)
            out[k] = cmsUInt16Number(std::lround(std::clamp(dev[k], 0.0, 1.0) * 65535.0));
    }
    // A zero result would make lcms2 stop the sampling.
    return TRUE;
}

// Makes a pipeline of curves, grid and curves, the order in which a 16-bit table tag stores them.
// The curve stages get no curves and so are identities. The cargo is a copy that lives until the
// sampling in here is done.
cmsPipeline* Table(int in, int out, int grid, SampleCargo cargo)
{
    cmsPipeline* lut = cmsPipelineAlloc(nullptr, cmsUInt32Number(in), cmsUInt32Number(out));
    cmsStage* clut = cmsStageAllocCLut16bit(nullptr, cmsUInt32Number(grid), cmsUInt32Number(in),
                                            cmsUInt32Number(out), nullptr);
    // With flags 0 the results of Sample are written into the grid.
    cmsStageSampleCLut16bit(clut, Sample, &cargo, 0);
    cmsPipelineInsertStage(lut, cmsAT_BEGIN, cmsStageAllocToneCurves(nullptr, cmsUInt32Number(in), nullptr));
    cmsPipelineInsertStage(lut, cmsAT_END, clut);
    cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, cmsUInt32Number(out), nullptr));
    return lut;
}

// A printer profile written by lcms2 (no 'DEVS'): every intent's tables,
// the same for each, the forward ones on their own grid (0: grid's).
fs::path WriteLutProfile(const fs::path& path, cmsColorSpaceSignature space, int channels, int grid, bool v4,
                         const Fn& fn, int forwardGrid = 0)
{
    cmsHPROFILE h = cmsCreateProfilePlaceholder(nullptr);
    // Version, class and colour spaces are set before the tags. lcms2 chooses the stored type of a
    // table from the version at the moment the tag is written, so a later change would leave
    // tables of the wrong type.
    cmsSetProfileVersion(h, v4 ? 4.3 : 2.1);
    cmsSetDeviceClass(h, cmsSigOutputClass);
    cmsSetColorSpace(h, space);
    cmsSetPCS(h, cmsSigLabData);
    cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(mlu, "en", "US", "edit test");
    // cmsWriteTag keeps its own copy, so one text serves both tags and can be freed straight away.
    // The pipelines further down are handled in the same way.
    cmsWriteTag(h, cmsSigProfileDescriptionTag, mlu);
    cmsWriteTag(h, cmsSigCopyrightTag, mlu);
    cmsMLUfree(mlu);
    cmsWriteTag(h, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    // The forward table has one input per ink and three outputs, the inverse one the reverse. A
    // forwardGrid of 0 means the common grid.
    cmsPipeline* a = Table(channels, 3, forwardGrid ? forwardGrid : grid, {&fn, true, v4, channels});
    cmsPipeline* b = Table(3, channels, grid, {&fn, false, v4, channels});
    // Writes the same two tables for all three intents. A difference between intents in a later
    // file must then come from an edit and not from the fixture.
    for (int i = 0; i < 3; ++i) {
        cmsWriteTag(h, cmsTagSignature(kA2B0 + i), a);
        cmsWriteTag(h, cmsTagSignature(kB2A0 + i), b);
    }
    cmsPipelineFree(a);
    cmsPipelineFree(b);
    EXPECT_TRUE(cmsSaveProfileToFile(h, path.string().c_str()));
    cmsCloseProfile(h);
    return path;
}

// The reference CMYK printer: the free CMYK profile's tables.
struct Reference
{
    // Owns the two profiles and the two transforms between them. A single instance is shared by
    // the fixtures through Ref().
    cmsHPROFILE cmyk = nullptr, lab = nullptr;
    cmsHTRANSFORM toLab = nullptr, toCmyk = nullptr;
    Reference()
    {
        cmyk = cmsOpenProfileFromFile((IccDir() / "ghostscript" / "default_cmyk.icc").string().c_str(), "r");
        lab = cmsCreateLab4Profile(nullptr);
        // Without the one-pixel cache a transform keeps nothing from one call to the next.
        toLab = cmsCreateTransform(cmyk, TYPE_CMYK_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC,
                                   cmsFLAGS_NOCACHE);
        toCmyk = cmsCreateTransform(lab, TYPE_Lab_DBL, cmyk, TYPE_CMYK_DBL, INTENT_RELATIVE_COLORIMETRIC,
                                    cmsFLAGS_NOCACHE);
    }
    ~Reference()
    {
        // The transforms go before the profiles they were made from.
        cmsDeleteTransform(toLab);
        cmsDeleteTransform(toCmyk);
        cmsCloseProfile(lab);
        cmsCloseProfile(cmyk);
    }
};

Reference& Ref()
{
    // Made on first use and kept until the process ends, so the profile is opened once however
    // many grid nodes are sampled through it.
    static Reference r;
    return r;
}

Fn CmykFn()
{
    // lcms2 takes ink values as doubles in percent, while the fixture functions work from 0 to 1.
    // A cyan of 0.5 goes in as 50 here, and the inverse function divides by 100 again.
    return {[](const double* dev, double* lab) {
                double d[4] = {dev[0] * 100, dev[1] * 100, dev[2] * 100, dev[3] * 100};
                cmsDoTransform(Ref().toLab, d, lab, 1);
            },
            [](const double* lab, double* dev) {
                cmsDoTransform(Ref().toCmyk, lab, dev, 1);
                for (int k = 0; k < 4; ++k)
                    dev[k] /= 100;
            }};
}

// Six inks: CMYK plus orange and green that push a* and b*.
Fn SixFn()
{
    // The four-ink function reads and writes the first four values alone, so the extra inks can be
    // added on top. Full orange moves a* by 30, b* by 25 and L* by -10; full green moves a* by
    // -30, b* by 10 and L* by -10.
    return {[](const double* dev, double* lab) {
                CmykFn().a2b(dev, lab);
                lab[1] += 30 * dev[4] - 30 * dev[5];
                lab[2] += 25 * dev[4] + 10 * dev[5];
                lab[0] -= 10 * (dev[4] + dev[5]);
            },
            [](const double* lab, double* dev) {
                // The inverse leaves the two extra inks at zero, so its tables print with CMYK
                // alone.
                CmykFn().b2a(lab, dev);
                dev[4] = dev[5] = 0;
            }};
}

Fn RgbFn()
{
    // The handles are static, so the returned lambdas can use them without a capture and after
    // this function has returned. RGB doubles run from 0 to 1 in lcms2 and need no scaling.
    static cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    static cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    static cmsHTRANSFORM to = cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, 1, cmsFLAGS_NOCACHE);
    static cmsHTRANSFORM from = cmsCreateTransform(lab, TYPE_Lab_DBL, srgb, TYPE_RGB_DBL, 1, cmsFLAGS_NOCACHE);
    return {[](const double* dev, double* l) { cmsDoTransform(to, dev, l, 1); },
            [](const double* l, double* dev) { cmsDoTransform(from, l, dev, 1); }};
}

fs::path Cmyk17()
{
    // The file is written on the first call, and later calls just return its path. Tests share it,
    // so a test that needs a changed profile must save that under another name.
    static const fs::path p =
        WriteLutProfile(TestDir("fixtures") / "cmyk17.icc", cmsSigCmykData, 4, 17, false, CmykFn());
    return p;
}
// The full-size inverse tables; the forward ones need not be.
fs::path Cmyk33()
{
    // The inverse table has 33 * 33 * 33 = 35937 nodes. A forward table on that grid would need 33
    // to the fourth, about 1.19 million, while 17 steps need 83521.
    static const fs::path p =
        WriteLutProfile(TestDir("fixtures") / "cmyk33.icc", cmsSigCmykData, 4, 33, false, CmykFn(), 17);
    return p;
}
// Six inputs on a 9-grid would be 3 MB a forward table: 5 steps will do.
fs::path Six9()
{
    // The forward table has 5 to the sixth = 15625 nodes here, where 9 steps would need 531441.
    static const fs::path p =
        WriteLutProfile(TestDir("fixtures") / "six9.icc", cmsSig6colorData, 6, 9, true, SixFn(), 5);
    return p;
}
fs::path Rgb17()
{
    // A version 4 fixture with three channels, so the version 4 Lab encoding and the RGB side are
    // covered too.
    static const fs::path p = WriteLutProfile(TestDir("fixtures") / "rgb17.icc", cmsSigRgbData, 3, 17, true, RgbFn());
    return p;
}
fs::path GhostCmyk() { return IccDir() / "ghostscript" / "default_cmyk.icc"; }
fs::path GhostXyzCmyk() { return IccDir() / "ghostscript" / "ps_cmyk.icc"; }

// ---- the engine side ----------------------------------------------------------------

struct Session
{
    // The members are set up in this order, and both queries below need the instance. Each Session
    // has an engine instance of its own, which is how the tests stand in for closing and opening
    // again.
    CmsPtr<ICmsUnknown> instance = NewInstance();
    CmsPtr<ICmsProfile> loader = Query<ICmsProfile>(instance.Get(), IID_ICmsProfile);
    CmsPtr<ICmsProfileFile> file = Query<ICmsProfileFile>(instance.Get(), IID_ICmsProfileFile);

    // Opens the profile and asks for its edit object. Tests of a refusal pass the error they
    // expect and get an empty pointer back. The profile pointer ends with the call, so the edit
    // object has to hold on to whatever it needs from it.
    CmsPtr<ICmsUnknown> Edit(const fs::path& path, std::uint32_t option, HRESULT expect = S_OK)
    {
        auto profile = Open(loader.Get(), path);
        CmsPtr<ICmsUnknown> edit;
        EXPECT_EQ(expect, file->CreateEditObject(profile.Get(), option, edit.Out())) << path << " " << option;
        return edit;
    }
};

template <class T>
CmsPtr<T> As(ICmsUnknown* o, const IID& iid)
{
    return Query<T>(o, iid);
}

std::vector<std::uint8_t> FormBytes(ICmsUnknown* edit, int form, const fs::path& save)
{
    // Saves one of the two forms, 0 for the preview and 1 for the saved profile, and returns the
    // bytes of the file. The file stays, so a Proof can open it afterwards; the next call with the
    // same path replaces it. If no profile comes back the result is empty, and so is its tag map.
    auto e = As<ICmsEditObject>(edit, IID_ICmsEditObject);
    CmsPtr<ICmsProfileObject> p;
    EXPECT_EQ(S_OK, e->GetEditedProfile(form, p.Out()));
    if (!p)
        return {};
    EXPECT_EQ(S_OK, SaveAs(p.Get(), save));
    return ReadBytes(save);
}

// lcms2 on a saved file: Lab -> device (intent) and device -> Lab (relative).
struct Proof
{
    cmsHPROFILE h = nullptr, lab = cmsCreateLab4Profile(nullptr);
    // One transform into the device for each of the intents 0 to 2, and one back to Lab. The way
    // back is relative for all of them, so the intents are compared by what comes out on paper.
    cmsHTRANSFORM to[3] = {}, back = nullptr;
    int channels = 0;
    explicit Proof(const fs::path& p)
    {
        h = cmsOpenProfileFromFile(p.string().c_str(), "r");
        EXPECT_TRUE(h) << p;
        if (!h)
            return;
        channels = int(cmsChannelsOf(cmsGetColorSpace(h)));
        // The pixel format is put together from the profile's own colour space and channel count,
        // as 4-byte floats. lcms2 gives inks in this format in percent, which is why the tests
        // below speak of 50 and not of 0.5.
        const cmsUInt32Number dev = COLORSPACE_SH(_cmsLCMScolorSpace(cmsGetColorSpace(h))) |
                                    CHANNELS_SH(cmsUInt32Number(channels)) | BYTES_SH(4) | FLOAT_SH(1);
        for (int i = 0; i < 3; ++i)
            to[i] = cmsCreateTransform(lab, TYPE_Lab_DBL, h, dev, cmsUInt32Number(i), cmsFLAGS_NOCACHE);
        back = cmsCreateTransform(h, dev, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
    }
    ~Proof()
    {
        // After a failed open the constructor returns before any transform is made, so the handles
        // are checked here. The Lab profile is made by its member initializer and is closed
        // without a check.
        for (auto t : to)
            if (t)
                cmsDeleteTransform(t);
        if (back)
            cmsDeleteTransform(back);
        if (h)
            cmsCloseProfile(h);
        cmsCloseProfile(lab);
    }
    std::vector<float> Device(std::array<double, 3> l, int intent = 0) const
    {
        // Eight floats leave room for the fixture with the most channels; the vector is then cut
        // to the profile's count, so a loop over its size sees real channels alone.
        std::vector<float> d(8, 0.f);
        cmsDoTransform(to[intent], l.data(), d.data(), 1);
        d.resize(std::size_t(channels));
        return d;
    }
    std::array<double, 3> Lab(const std::vector<float>& d) const
    {
        std::array<double, 3> l{};
        cmsDoTransform(back, d.data(), l.data(), 1);
        return l;
    }
    // Sends a wanted colour through the inverse table of the intent and the resulting inks through
    // the forward table. The result is what the printer puts on paper for that colour, and most
    // effects of an edit are measured on it.
    std::array<double, 3> Printed(std::array<double, 3> l, int intent = 0) const { return Lab(Device(l, intent)); }
};

double DE(std::array<double, 3> a, std::array<double, 3> b) { return cms::DeltaE2000(a.data(), b.data()); }

ColorValue LabCV(double L, double a, double b)
{
    // Zeroing the whole value first matters, since some tests compare complete ColorValue objects
    // byte by byte. Kind 7 here carries three doubles, L*, a* and b*, at the start of the
    // channels.
    ColorValue v{};
    v.kind = 7;
    const double lab[3] = {L, a, b};
    std::memcpy(v.channels, lab, sizeof lab);
    return v;
}

ColorValue Cmyk16(const std::vector<float>& d)
{
    // Takes percentages and stores 16-bit numbers in host order, clamped so that the cast cannot
    // wrap. 50 becomes 32767.5 and is rounded to 32768. Unused bytes are zero, as in LabCV.
    ColorValue v{};
    v.kind = 2;
    for (int k = 0; k < 4; ++k) {
        const auto u = std::uint16_t(std::lround(std::clamp(double(d[std::size_t(k)]), 0.0, 100.0) / 100 * 65535));
        std::memcpy(v.channels + 2 * k, &u, 2);
    }
    return v;
}

double EditChannel16(const ColorValue& v, int k)
{
    // The channels are raw bytes, so the number is copied out rather than read through a cast
    // pointer. The result runs from 0 to 1, not in percent.
    std::uint16_t u;
    std::memcpy(&u, v.channels + 2 * k, 2);
    return u / 65535.0;
}

// Curves are flat lists of x, y pairs, and the count passed with them is the number of points.
// This one has four numbers and is passed as 2.
const double kIdentityCurve[] = {0, 0, 1, 1};
// Three points: the value at 0.5 rises to 0.6 while both ends stay. Its slope is 1.2 below the
// middle and 0.8 above it.
const double kCyanUp[] = {0, 0, 0.5, 0.6, 1, 1};

// Every table tag of two images, those listed must differ, the rest equal.
void ExpectTables(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b,
                  std::vector<std::uint32_t> changed, const std::string& what)
{
    // Looks at the six table tags alone. A table missing from both images reads as two empty
    // vectors and counts as equal; one that appears in just one image counts as changed.
    auto ta = Tags(a), tb = Tags(b);
    for (std::uint32_t base : {kA2B0, kB2A0})
        for (std::uint32_t i = 0; i < 3; ++i) {
            const std::uint32_t sig = base + i;
            const bool differs = ta[sig] != tb[sig];
            const bool expected = std::find(changed.begin(), changed.end(), sig) != changed.end();
            EXPECT_EQ(expected, differs) << what << ": tag " << std::hex << sig;
        }
}

} // namespace

// A new edit object gives both forms with every tag as in the source, and
// every family set and set back returns to that.
TEST(EditObject, UneditedFormsAndSetBackKeepEveryTag)
{
    Session s;
    const fs::path dir = TestDir("identity");
    struct Case
    {
        fs::path path;
        std::uint32_t option;
    };
    // The cases cover three, four and six channels, the three edit options, and both profiles
    // written here and ones from elsewhere.
    for (const Case& c : {Case{Cmyk17(), kCmsEditInverse}, Case{GhostCmyk(), kCmsEditBoth},
                          Case{GhostXyzCmyk(), kCmsEditForward}, Case{Six9(), kCmsEditInverse},
                          Case{Rgb17(), kCmsEditBoth}}) {
        SCOPED_TRACE(c.path.string() + " option " + std::to_string(c.option));
        // The comparison is by tag content, so a different header or another layout of the file
        // does not count as a change.
        const auto source = Tags(ReadBytes(c.path));
        auto edit = s.Edit(c.path, c.option);
        ASSERT_TRUE(edit);
        for (int form : {0, 1})
            EXPECT_EQ(source, Tags(FormBytes(edit.Get(), form, dir / "f.icc"))) << "form " << form;

        // The same interface id is used for every option in the list, so it has to answer in the
        // forward and both modes as well.
        auto curves = As<ICmsCurveEdit>(edit.Get(), IID_ICmsCurveEditInverse);
        auto tone = As<ICmsToneEdit>(edit.Get(), IID_ICmsToneEdit);
        auto balance = As<ICmsColorBalance>(edit.Get(), IID_ICmsColorBalance);
        auto colors = As<ICmsColorEdits>(edit.Get(), IID_ICmsColorEdits);
        auto selective = As<ICmsSelectiveEdits>(edit.Get(), IID_ICmsSelectiveEdits);
        auto gray = As<ICmsGrayRamp>(edit.Get(), IID_ICmsGrayRamp);
        ASSERT_TRUE(curves && tone && balance && colors && selective && gray);
        const double upTone[3] = {60, 40, 70}, midTone[3] = {50, 50, 50}, ab[2] = {3, -2}, zero[2] = {0, 0};
        // Sets one edit of every family and spreads them over the intents: output curve, colour
        // edit on 0, input curve, balance and selective edit on 1, tone and gray point on 2.
        ASSERT_EQ(S_OK, curves->SetOutputCurve(0, 0, 3, kCyanUp));
        ASSERT_EQ(S_OK, curves->SetInputCurve(1, 0, 3, kCyanUp));
        ASSERT_EQ(S_OK, tone->SetTone(3, 2, upTone));
        ASSERT_EQ(S_OK, balance->SetBalance(1, 0, ab));
        ColorValue target{};
        // Borrowing a gray point of the profile gives a target in its own colour space, so the
        // same code works for RGB, CMYK and six inks.
        ASSERT_EQ(S_OK, gray->GetGrayOriginal(0, 2, &target));
        const ColorValue source50 = LabCV(50, 20, 20);
        ASSERT_EQ(S_OK, colors->AddColorEdit(0, &source50, &target, 10, 10, u"x"));
        SelectiveEditEntry entry{LabCV(60, 10, 10), LabCV(62, 12, 10), 10, 10, u"s", {}};
        ASSERT_EQ(S_OK, selective->ReplaceAllSelective(1, 1, &entry, 2));
        ColorValue point = target;
        // Flipping one bit makes the point differ from the original whatever the channels hold.
        point.channels[1] ^= 0x40;
        ASSERT_EQ(S_OK, gray->SetGrayPoint(2, 3, &point));
        // Without this check the test would also pass if none of the edits had any effect.
        EXPECT_NE(source, Tags(FormBytes(edit.Get(), 1, dir / "f.icc")));

        // Each family has its own way back: the identity curve, tones of 50, a balance of 0, an
        // empty list, and a gray point equal to its original.
        ASSERT_EQ(S_OK, curves->SetOutputCurve(0, 0, 2, kIdentityCurve));
        ASSERT_EQ(S_OK, curves->SetInputCurve(1, 0, 2, kIdentityCurve));
        ASSERT_EQ(S_OK, tone->SetTone(3, 2, midTone));
        ASSERT_EQ(S_OK, balance->SetBalance(1, 0, zero));
        ASSERT_EQ(S_OK, colors->ClearColorEdits(0));
        // A count of 0 with no entries is allowed and empties the list. Null entries with a count
        // above 0 are refused, as BadInputIsRefused shows.
        ASSERT_EQ(S_OK, selective->ReplaceAllSelective(1, 0, nullptr, 2));
        ColorValue original{};
        // The original is read again here and not reused from before, because originals follow the
        // other edits. The tone of intent 2 has been set back by now, so this is the gray of the
        // unedited table.
        ASSERT_EQ(S_OK, gray->GetGrayOriginal(2, 3, &original));
        ASSERT_EQ(S_OK, gray->SetGrayPoint(2, 3, &original));
        for (int form : {0, 1})
            EXPECT_EQ(source, Tags(FormBytes(edit.Get(), form, dir / "f.icc"))) << "set back, form " << form;
    }
}

// An edit of one intent changes that intent's tables only; intent 3 is
// intent 1's set; a missing intent table is edited on intent 0's and then
// written as its own.
TEST(EditObject, EditsStayWithTheirIntent)
{
    Session s;
    const fs::path dir = TestDir("intents");
    const auto source = ReadBytes(Cmyk17());
    auto edit = s.Edit(Cmyk17(), kCmsEditInverse);
    auto curves = As<ICmsCurveEdit>(edit.Get(), IID_ICmsCurveEditInverse);
    ASSERT_EQ(S_OK, curves->SetOutputCurve(0, 0, 3, kCyanUp));
    ExpectTables(source, FormBytes(edit.Get(), 1, dir / "a.icc"), {kB2A0}, "intent 0");

    // Intent 0 is set back first, so that the next comparison with the source lists intent 1
    // alone.
    ASSERT_EQ(S_OK, curves->SetOutputCurve(0, 0, 2, kIdentityCurve));
    // Written through intent 3 and read back through intent 1 below, which shows that the two
    // share one set.
    ASSERT_EQ(S_OK, curves->SetOutputCurve(3, 1, 3, kCyanUp));
    std::int32_t n = 0;
    double* points = nullptr;
    ASSERT_EQ(S_OK, curves->GetOutputCurve(1, 1, &n, &points));
    TaskPtr<double> hold(points);
    // The count is in points, so the buffer holds 2 * n doubles. They must be equal to the last
    // bit.
    EXPECT_EQ(std::vector<double>(kCyanUp, kCyanUp + 6), std::vector<double>(points, points + 2 * n));
    ExpectTables(source, FormBytes(edit.Get(), 1, dir / "b.icc"), {kB2A0 + 1}, "intent 3");

    // ps_cmyk.icc has intent 0's tables only.
    const auto xyzSource = ReadBytes(GhostXyzCmyk());
    auto xyz = s.Edit(GhostXyzCmyk(), kCmsEditInverse);
    auto xyzCurves = As<ICmsCurveEdit>(xyz.Get(), IID_ICmsCurveEditInverse);
    ASSERT_EQ(S_OK, xyzCurves->SetOutputCurve(2, 3, 3, kCyanUp));
    const auto edited = Tags(FormBytes(xyz.Get(), 1, dir / "c.icc"));
    // The edited intent gets a table of its own. Intent 0's table, from which it was made, keeps
    // its bytes, and intent 1, which was not edited, stays missing.
    ASSERT_TRUE(edited.count(kB2A0 + 2));
    EXPECT_EQ(Tags(xyzSource)[kB2A0], edited.at(kB2A0));
    EXPECT_FALSE(edited.count(kB2A0 + 1));
    // The first four bytes of a tag name its type; 'mft2' is the 16-bit table.
    EXPECT_EQ(0, std::memcmp(edited.at(kB2A0 + 2).data(), "mft2", 4));
}

// Every Get gives what its Set wrote: curves exactly, values to 1e-9,
// names byte for byte; the colour-edit list behaves as a list.
TEST(EditObject, GetGivesWhatSetWrote)
{
    Session s;
    auto edit = s.Edit(Cmyk17(), kCmsEditBoth);
    auto curves = As<ICmsCurveEdit>(edit.Get(), IID_ICmsCurveEditBoth);
    auto tone = As<ICmsToneEdit>(edit.Get(), IID_ICmsToneEdit);
    auto forwardTone = As<ICmsToneEditForward>(edit.Get(), IID_ICmsToneEditForward);
    auto balance = As<ICmsColorBalance>(edit.Get(), IID_ICmsColorBalance);
    auto colors = As<ICmsColorEdits>(edit.Get(), IID_ICmsColorEdits);
    auto selective = As<ICmsSelectiveEdits>(edit.Get(), IID_ICmsSelectiveEdits);
    ASSERT_TRUE(curves && tone && forwardTone && balance && colors && selective);

    std::int32_t n = 0;
    double* points = nullptr;
    ASSERT_EQ(S_OK, curves->GetInputCurve(0, 1, &n, &points));
    // A curve that was not set reads as the identity with two points, not as an empty list.
    EXPECT_EQ(std::vector<double>({0, 0, 1, 1}), std::vector<double>(points, points + 2 * n));
    CmsTaskFree(points);
    // The ends lie at (0, 0.1) and (1, 0.9), off the corners, and one x has fifteen digits, so a
    // curve that was snapped to the corners or rounded would be noticed.
    const double odd[] = {0, 0.1, 0.123456789012345, 0.3, 0.7, 0.65, 1, 0.9};
    ASSERT_EQ(S_OK, curves->SetInputCurve(2, 0, 4, odd));
    ASSERT_EQ(S_OK, curves->GetInputCurve(2, 0, &n, &points));
    EXPECT_EQ(std::vector<double>(odd, odd + 8), std::vector<double>(points, points + 2 * n));
    CmsTaskFree(points);

    // The number of samples goes in as the wish and comes out as what was given. With 257 samples,
    // index 128 is x = 0.5, where the curve is 0.6 exactly; the loop after it checks that the
    // samples do not fall.
    std::int32_t samples = 257;
    double* values = nullptr;
    ASSERT_EQ(S_OK, curves->SampleCurve(kCyanUp, 3, &samples, &values));
    TaskPtr<double> holdValues(values);
    ASSERT_EQ(257, samples);
    EXPECT_DOUBLE_EQ(0.6, values[128]);
    for (int i = 1; i < samples; ++i)
        EXPECT_GE(values[i], values[i - 1]);

    const double t[3] = {12.5, 99.999999999, 0.000000001};
    double back[3] = {};
    // The second argument is the intent. The value is set for intent 1, then read through 3, and
    // read once more through the forward interface with intent 1, which must see the same tone.
    ASSERT_EQ(S_OK, tone->SetTone(3, 1, t));
    ASSERT_EQ(S_OK, tone->GetTone(3, back));
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(t[k], back[k], 1e-9);
    ASSERT_EQ(S_OK, forwardTone->GetForwardTone(1, back));
    EXPECT_NEAR(t[0], back[0], 1e-9);

    for (std::int32_t zone = 0; zone < 4; ++zone) {
        // Each zone gets its own pair, such as 2.25 and -2.5 for zone 2.
        const double ab[2] = {zone + 0.25, -zone - 0.5};
        double got[2] = {};
        ASSERT_EQ(S_OK, balance->SetBalance(zone, 2, ab));
        ASSERT_EQ(S_OK, balance->GetBalance(zone, 2, got));
        EXPECT_NEAR(ab[0], got[0], 1e-9);
        EXPECT_NEAR(ab[1], got[1], 1e-9);
    }

    // Colour-edit list: append, remove at a position, rename, rewrite.
    const std::u16string names[3] = {u"Sky\x1E 10, 20, 30, 0\x1F" u"1,2,3\x1F" u"4,5,6\x1F", u"\xD83D\xDE00 face",
                                     u""};
    ColorValue target = Cmyk16({10, 20, 30, 40});
    // The three edits differ in lightness and ranges: 40, 41, 42 with ranges 10 to 12 and 20 to
    // 22. Removing the middle one moves the third to index 1, so the values expected there are 42,
    // 12 and 22.
    for (int i = 0; i < 3; ++i) {
        const ColorValue src = LabCV(40 + i, 10, -10);
        ASSERT_EQ(S_OK, colors->AddColorEdit(0, &src, &target, 10 + i, 20 + i, names[i].c_str()));
    }
    ASSERT_EQ(S_OK, colors->RemoveColorEdit(0, 1));
    ASSERT_EQ(S_OK, colors->GetColorEditCount(0, &n));
    EXPECT_EQ(2, n);
    ASSERT_EQ(S_OK, colors->SetColorEditName(0, 1, names[1].c_str()));
    const std::u16string expect[2] = {names[0], names[1]};
    for (int i = 0; i < 2; ++i) {
        char16_t* name = nullptr;
        ASSERT_EQ(S_OK, colors->GetColorEditName(0, i, &name));
        TaskPtr<char16_t> holdName(name);
        EXPECT_EQ(expect[i], std::u16string(name));
    }
    ColorValue src{}, tgt{};
    double lr = 0, cr = 0;
    ASSERT_EQ(S_OK, colors->GetColorEditValues(0, 1, &src, &tgt, &lr, &cr));
    const ColorValue wantSource = LabCV(42, 10, -10);
    // Whole values are compared, including the bytes the colour does not use, so the object must
    // return them as they were passed in.
    EXPECT_EQ(0, std::memcmp(&src, &wantSource, sizeof src));
    EXPECT_EQ(0, std::memcmp(&tgt, &target, sizeof tgt));
    EXPECT_EQ(12, lr);
    EXPECT_EQ(22, cr);
    const ColorValue moved = LabCV(70, 0, 5);
    // Rewriting the values must leave the name alone, which is checked at the end of this block.
    // The read below also passes null for the target, an output that may be left out.
    ASSERT_EQ(S_OK, colors->SetColorEditValues(0, 0, &moved, &target, 33, 44));
    ASSERT_EQ(S_OK, colors->GetColorEditValues(0, 0, &src, nullptr, &lr, &cr));
    EXPECT_EQ(0, std::memcmp(&src, &moved, sizeof src));
    EXPECT_EQ(33, lr);
    char16_t* kept = nullptr;
    ASSERT_EQ(S_OK, colors->GetColorEditName(0, 0, &kept));
    TaskPtr<char16_t> holdKept(kept);
    EXPECT_EQ(names[0], std::u16string(kept));

    std::vector<SelectiveEditEntry> entries(5);
    for (int i = 0; i < 5; ++i)
        entries[std::size_t(i)] = {LabCV(50, i, 0), LabCV(52, i, 1), 9.5, 10.0 + i, i % 2 ? u"odd" : nullptr, {}};
    // Again written through intent 3 and read through 1. Every second name is null, which is
    // allowed. Entry 3 is the one looked at: desired a* 3, colour range 13 and the name "odd".
    ASSERT_EQ(S_OK, selective->ReplaceAllSelective(3, 5, entries.data(), 2));
    ASSERT_EQ(S_OK, selective->GetSelectiveCount(1, &n));
    EXPECT_EQ(5, n);
    ColorValue desired{}, printed{};
    ASSERT_EQ(S_OK, selective->GetSelectiveValues(1, 3, &desired, &printed, &lr, &cr));
    EXPECT_EQ(0, std::memcmp(&desired, &entries[3].desired, sizeof desired));
    EXPECT_EQ(0, std::memcmp(&printed, &entries[3].printed, sizeof printed));
    EXPECT_EQ(9.5, lr);
    EXPECT_EQ(13.0, cr);
    char16_t* name = nullptr;
    ASSERT_EQ(S_OK, selective->GetSelectiveName(1, 3, &name));
    TaskPtr<char16_t> holdName(name);
    EXPECT_EQ(u"odd", std::u16string(name));
    ASSERT_EQ(S_OK, selective->ClearSelective(3));
    ASSERT_EQ(S_OK, selective->GetSelectiveCount(1, &n));
    EXPECT_EQ(0, n);
}

// What each family does to the printed colours (mode 0, 16-bit CMYK table),
// through lcms2 transforms of the saved profile.
TEST(EditObject, EditsPrintWhatTheySay)
{
    Session s;
    const fs::path dir = TestDir("effects");
    const Proof before(Cmyk17());
    const std::array<double, 3> grey{50, 0, 0}, white{100, 0, 0}, black{0, 0, 0};

    struct Case
    {
        std::string name;
        // Puts one edit on a fresh object; check then receives the saved result opened by lcms2.
        std::function<void(ICmsUnknown*)> apply;
        std::function<void(const Proof& after)> check;
    };
    const std::vector<Case> cases = {
        {"output curve: cyan 50 % prints 60 %",
         [](ICmsUnknown* e) {
             ASSERT_EQ(S_OK, As<ICmsCurveEdit>(e, IID_ICmsCurveEditInverse)->SetOutputCurve(0, 0, 3, kCyanUp));
         },
         [&](const Proof& after) {
             // A colour whose cyan is near 50 %.
             std::array<double, 3> at{};
             double best = 1e9;
             // Looks through a small field of bluish colours for the one whose cyan is nearest to
             // 50 percent, since the curve moves the middle the most. The search must get within 2
             // percent or the check after it would mean little.
             for (double L = 30; L <= 80; L += 2.5)
                 for (double a = -40; a <= 0; a += 5) {
                     const double c = before.Device({L, a, -20})[0];
                     if (std::fabs(c - 50) < best)
                         best = std::fabs(c - 50), at = {L, a, -20};
                 }
             ASSERT_LT(best, 2.0);
             // At exactly 50 the curve adds 10. At a distance d from it the gain is smaller by 0.2
             // * d, as the slopes are 1.2 and 0.8 instead of 1, so the allowance grows with the
             // distance of the colour found.
             const double c0 = before.Device(at)[0], c1 = after.Device(at)[0];
             EXPECT_NEAR(c0 + 10, c1, 0.5 + 1.2 * best) << at[0] << " " << at[1];
         }},
        {"tone lightness +20",
         [](ICmsUnknown* e) {
             // A tone of 50 means no change, so 70 in the second place is lightness +20. White and
             // black must keep their places while the middle gets lighter.
             const double t[3] = {50, 70, 50};
             ASSERT_EQ(S_OK, As<ICmsToneEdit>(e, IID_ICmsToneEdit)->SetTone(3, 0, t));
         },
         [&](const Proof& after) {
             EXPECT_GT(after.Printed(grey)[0], before.Printed(grey)[0] + 3);
             EXPECT_LT(DE(after.Printed(white), before.Printed(white)), 0.5);
             EXPECT_LT(DE(after.Printed(black), before.Printed(black)), 0.5);
         }},
        {"tone saturation -50",
         [](ICmsUnknown* e) {
             // The third value is saturation. At 0 the chroma should be gone, so the printed a*
             // and b* are measured by their distance from the neutral axis.
             const double t[3] = {50, 50, 0};
             ASSERT_EQ(S_OK, As<ICmsToneEdit>(e, IID_ICmsToneEdit)->SetTone(3, 0, t));
         },
         [&](const Proof& after) {
             for (const auto& c : {std::array<double, 3>{60, 20, 30}, {40, -20, -20}, {70, -10, 40}}) {
                 const auto p = after.Printed(c);
                 EXPECT_LE(std::hypot(p[1], p[2]), 1.5) << c[0] << " " << c[1] << " " << c[2];
             }
         }},
        {"overall balance a* +5",
         [](ICmsUnknown* e) {
             // Zone 3 is the overall balance. The mid grey must take the shift, but paper white
             // must not gain more than half a percent of any ink.
             const double ab[2] = {5, 0};
             ASSERT_EQ(S_OK, As<ICmsColorBalance>(e, IID_ICmsColorBalance)->SetBalance(3, 0, ab));
         },
         [&](const Proof& after) {
             EXPECT_NEAR(before.Printed(grey)[1] + 5, after.Printed(grey)[1], 0.5);
             const auto paper0 = before.Device(white), paper1 = after.Device(white);
             for (std::size_t k = 0; k < paper0.size(); ++k)
                 EXPECT_LE(paper1[k], paper0[k] + 0.5) << k;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a new edit object, so the edits do not add up. The Proof is closed
        // at the end of the round, before the same file is written again.
        auto edit = s.Edit(Cmyk17(), kCmsEditInverse);
        c.apply(edit.Get());
        const fs::path saved = dir / "after.icc";
        FormBytes(edit.Get(), 1, saved);
        const Proof after(saved);
        c.check(after);
    }
}

// A colour edit prints its source as its target; colours beyond its
// ranges (and a grid step) do not move. Its preview shows its reach.
TEST(EditObject, ColorEditMovesItsColourOnly)
{
    Session s;
    const fs::path dir = TestDir("color-edit");
    const Proof before(Cmyk17());
    const std::array<double, 3> source{55, 30, 20};
    // The target is the ink mix with which the unedited profile prints a lighter, greyer colour.
    // After the edit the source must print as that mix did before, which is what the first
    // comparison measures.
    const std::vector<float> target = before.Device({60, 20, 10});
    auto edit = s.Edit(Cmyk17(), kCmsEditInverse);
    auto colors = As<ICmsColorEdits>(edit.Get(), IID_ICmsColorEdits);
    const ColorValue src = LabCV(source[0], source[1], source[2]);
    const ColorValue tgt = Cmyk16(target);
    ASSERT_EQ(S_OK, colors->AddColorEdit(0, &src, &tgt, 20, 25, u"edit"));
    FormBytes(edit.Get(), 1, dir / "after.icc");
    const Proof after(dir / "after.icc");
    const double moved = DE(after.Printed(source), before.Lab(target));
    EXPECT_LT(moved, 0.5);
    // Ranges plus a grid step (100/16 in L*, 255/16 in a*, b*).
    for (const auto& far : {std::array<double, 3>{55 + 27, 30, 20}, {55 - 27, 30, 20}, {55, 30 + 42, 20},
                            {55, 30, 20 - 42}, {50, -30, -30}}) {
        // The ranges are 20 and 25. With a grid step they reach 20 + 6.25 = 26.25 in L* and 25 +
        // 15.9 = 40.9 in a* and b*, so the probes at 27 and 42 lie just outside.
        EXPECT_LT(DE(after.Printed(far), before.Printed(far)), 0.5) << far[0] << " " << far[1] << " " << far[2];
    }
    RecordProperty("colorEditSourceDeltaE00", std::to_string(moved));

    // The reach preview: the source keeps its colour, unreached colours go grey.
    CmsPtr<ICmsProfileObject> preview;
    ASSERT_EQ(S_OK, colors->PreviewColorEdit(0, &src, 20, 25, preview.Out()));
    ASSERT_EQ(S_OK, SaveAs(preview.Get(), dir / "preview.icc"));
    const Proof mask(dir / "preview.icc");
    // The source must look in the preview as it does in the edited profile. For the others the
    // preview is compared with itself: a colour out of reach must equal the grey of the same
    // lightness.
    EXPECT_LT(DE(mask.Printed(source), after.Printed(source)), 0.5);
    for (const auto& far : {std::array<double, 3>{50, -30, -30}, {30, 40, -40}, {85, -40, 40}}) {
        EXPECT_LT(DE(mask.Printed(far), mask.Printed({far[0], 0, 0})), 0.5) << far[0] << " " << far[1] << " " << far[2];
    }
}

// A selective edit prints the desired colour as the printed one, leaves
// colours outside its reach, and never jumps along a lightness walk.
TEST(EditObject, SelectiveEditIsLocalAndSmooth)
{
    Session s;
    const fs::path dir = TestDir("selective");
    const Proof before(Cmyk17());
    const std::array<double, 3> desired{60, 20, 15}, printed{63, 27, 22};
    auto edit = s.Edit(Cmyk17(), kCmsEditInverse);
    auto selective = As<ICmsSelectiveEdits>(edit.Get(), IID_ICmsSelectiveEdits);
    // Lightness range 10, colour range 3: the range circle has a radius of
    // 21 a*b* units.
    SelectiveEditEntry e{LabCV(desired[0], desired[1], desired[2]), LabCV(printed[0], printed[1], printed[2]), 10,
                         3, u"skin", {}};
    ASSERT_EQ(S_OK, selective->ReplaceAllSelective(0, 1, &e, 2));
    FormBytes(edit.Get(), 1, dir / "after.icc");
    const Proof after(dir / "after.icc");
    // The inverse table is asked for the desired colour and must now give the inks it used to give
    // for the printed one.
    EXPECT_LT(DE(after.Printed(desired), before.Printed(printed)), 1.0);
    // The probes lie just beyond the reach: 11 away in L* where the range is 10, and 24 away in a*
    // or b* where the radius is 21.
    for (const auto& far : {std::array<double, 3>{71, 20, 15}, {49, 20, 15}, {60, 44, 15}, {60, 20, -9}})
        EXPECT_LT(DE(after.Printed(far), before.Printed(far)), 0.5) << far[0] << " " << far[1] << " " << far[2];
    double worst = 0;
    auto last = after.Printed({45, 20, 15});
    // Walks in steps of 0.1 from below the reach, which starts at 50, through the edit and out
    // again above 70. Both edges are crossed, where a sudden cut-off would show as a large step
    // between neighbours.
    for (double L = 45.1; L <= 75; L += 0.1) {
        const auto p = after.Printed({L, 20, 15});
        worst = std::max(worst, DE(p, last));
        last = p;
    }
    EXPECT_LE(worst, 0.5);
    RecordProperty("selectiveLargestStep", std::to_string(worst));
}

// The gray ramp has a point per grid step; originals are the table's
// neutral colours; a set point prints exactly and colourful colours do not move.
TEST(EditObject, GrayRampPointsPrintExactly)
{
    Session s;
    const fs::path dir = TestDir("gray");
    const Proof before(Cmyk33());
    auto edit = s.Edit(Cmyk33(), kCmsEditInverse);
    auto gray = As<ICmsGrayRamp>(edit.Get(), IID_ICmsGrayRamp);
    std::int32_t n = 0;
    ASSERT_EQ(S_OK, gray->GetGrayCount(0, &n));
    // One point for each of the table's 33 steps, so point i lies at L* = 100 * i / 32 and point
    // 16 at 50.
    ASSERT_EQ(33, n);
    for (std::int32_t i = 0; i < n; ++i) {
        ColorValue v{};
        ASSERT_EQ(S_OK, gray->GetGrayOriginal(0, i, &v));
        const auto d = before.Device({100.0 * i / 32, 0, 0});
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(d[std::size_t(k)] / 100.0, EditChannel16(v, k), 0.003) << i << " " << k;
    }
    // The points read follow a later edit of another kind, and come back
    // with it undone.
    {
        auto curves = As<ICmsCurveEdit>(edit.Get(), IID_ICmsCurveEditInverse);
        ColorValue first{}, curved{}, again{}, ramp{};
        ASSERT_EQ(S_OK, gray->GetGrayOriginal(0, 16, &first));
        ASSERT_EQ(S_OK, curves->SetOutputCurve(0, 0, 3, kCyanUp));
        ASSERT_EQ(S_OK, gray->GetGrayOriginal(0, 16, &curved));
        ASSERT_EQ(S_OK, gray->GetGrayPoint(0, 16, &ramp));
        // The originals are read from the table with the other edits applied, so the cyan curve
        // raises them.
        EXPECT_GT(EditChannel16(curved, 0), EditChannel16(first, 0) + 0.01);
        // As long as no point has been set, the ramp's point is the same as the original.
        EXPECT_EQ(0, std::memcmp(&ramp, &curved, sizeof ramp));
        ASSERT_EQ(S_OK, curves->SetOutputCurve(0, 0, 2, kIdentityCurve));
        ASSERT_EQ(S_OK, gray->GetGrayOriginal(0, 16, &again));
        EXPECT_EQ(0, std::memcmp(&again, &first, sizeof again));
    }
    ColorValue point{};
    ASSERT_EQ(S_OK, gray->GetGrayOriginal(0, 16, &point));
    // A mix unlike the profile's own grey, in percent, so that the change is easy to tell from the
    // tolerance below.
    const std::vector<float> set = {35, 28, 30, 12};
    point = Cmyk16(set);
    ASSERT_EQ(S_OK, gray->SetGrayPoint(0, 16, &point));
    ColorValue got{};
    ASSERT_EQ(S_OK, gray->GetGrayPoint(0, 16, &got));
    // What was set is returned byte for byte; the printed result further down may differ by half a
    // percent.
    EXPECT_EQ(0, std::memcmp(&got, &point, sizeof got));
    FormBytes(edit.Get(), 1, dir / "after.icc");
    const Proof after(dir / "after.icc");
    const auto d = after.Device({50, 0, 0});
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(set[std::size_t(k)], d[std::size_t(k)], 0.5) << k;
    // Colours of about the same lightness but with a chroma of 20 or more must keep what they
    // printed.
    for (const auto& c : {std::array<double, 3>{50, 20, 0}, {50, 0, -22}, {55, 15, 15}})
        EXPECT_LT(DE(after.Printed(c), before.Printed(c)), 0.5) << c[1] << " " << c[2];
}

// Mode 1: an edit says how the printer prints now. The preview form changes
// the forward tables only; the saved form also corrects the inverse tables,
// so its soft proof stays as it was.
TEST(EditObject, BothTablesModeKeepsTheSavedSoftProof)
{
    Session s;
    const fs::path dir = TestDir("both");
    const auto source = ReadBytes(Cmyk17());
    auto edit = s.Edit(Cmyk17(), kCmsEditBoth);
    auto curves = As<ICmsCurveEdit>(edit.Get(), IID_ICmsCurveEditBoth);
    auto tone = As<ICmsToneEdit>(edit.Get(), IID_ICmsToneEdit);
    // The curve is for intent 1 and channel 1. Together with the lightness tone below it gives
    // intent 1 both a device-side and a colour-side edit.
    ASSERT_EQ(S_OK, curves->SetOutputCurve(1, 1, 3, kCyanUp));
    const double t[3] = {50, 56, 50};
    ASSERT_EQ(S_OK, tone->SetTone(3, 1, t));
    const auto preview = FormBytes(edit.Get(), 0, dir / "preview.icc");
    // The first form changes the forward table alone and the second both, and in either case the
    // other two intents keep their bytes.
    ExpectTables(source, preview, {kA2B0 + 1}, "form 0");
    ExpectTables(source, FormBytes(edit.Get(), 1, dir / "saved.icc"), {kA2B0 + 1, kB2A0 + 1}, "form 1");

    const Proof before(Cmyk17()), saved(dir / "saved.icc"), shown(dir / "preview.icc");
    // The source's own round trip is not exact; the saved form may differ
    // from it by that much more.
    double worst = 0, shownMoves = 0, roundTrip = 0;
    // Goes through 5 * 3 * 3 = 45 colours near the neutral axis. For the saved form the edited
    // forward table and the corrected inverse one should cancel out, so a wanted colour prints as
    // before; for the preview form they should not.
    for (double L = 40; L <= 80; L += 10)
        for (double a = -15; a <= 15; a += 15)
            for (double b = -15; b <= 15; b += 15) {
                const std::array<double, 3> c{L, a, b};
                worst = std::max(worst, DE(saved.Printed(c, 1), before.Printed(c, 1)));
                roundTrip = std::max(roundTrip, DE(before.Printed(c, 1), c));
                shownMoves = std::max(shownMoves, DE(shown.Printed(c, 1), before.Printed(c, 1)));
            }
    // The inverse table is checked only as closely as the source's own tables agree with each
    // other, hence the added round trip error.
    EXPECT_LT(worst, 0.5 + roundTrip);
    // Shows that the edit is a visible one, so the small difference above is due to the correction
    // and not to an edit without effect.
    EXPECT_GT(shownMoves, 3.0);
    RecordProperty("softProofDeltaE00", std::to_string(worst));
    RecordProperty("sourceRoundTripDeltaE00", std::to_string(roundTrip));
}

// The edited profile's gamut: the boundary's invariants, the inside test
// agreeing with it, and the colour that prints for a desired one.
TEST(EditObject, GamutOfTheEditedProfile)
{
    Session s;
    auto edit = s.Edit(Cmyk17(), kCmsEditInverse);
    // A saturation of 35 where 50 is neutral, so that the mapping further down has something to
    // show.
    const double t[3] = {50, 50, 35};
    ASSERT_EQ(S_OK, As<ICmsToneEdit>(edit.Get(), IID_ICmsToneEdit)->SetTone(3, 0, t));
    auto gamut = As<ICmsProfileModel>(edit.Get(), IID_ICmsProfileModel);
    ASSERT_TRUE(gamut);
    double minL = 0, maxL = 0;
    std::int32_t count = 0;
    float* data = nullptr;
    ASSERT_EQ(S_OK, gamut->ComputeGamutBoundary(0, &minL, &maxL, &count, &data, 1));
    TaskPtr<float> hold(data);
    ASSERT_EQ(kCmsGamutFloats, count);
    EXPECT_LT(minL, 30);
    EXPECT_NEAR(100, maxL, 1.5);
    // The block's own invariants: each level at its lightness, hues where
    // they belong.
    for (int h = 0; h < 360; ++h)
        for (int l = 0; l < 256; ++l) {
            // The block holds three floats, L*, a* and b*, for each of 256 levels at each of 360
            // hues, with the levels of one hue side by side. Hue 7 at level 20 starts at 3 * (7 *
            // 256 + 20) = 5436.
            const float* p = data + 3 * (h * 256 + l);
            ASSERT_NEAR(minL + l * (maxL - minL) / 255.0, p[0], 0.5) << h << "," << l;
            const double c = std::hypot(p[1], p[2]);
            ASSERT_TRUE(std::isfinite(c));
            // Near the neutral axis the hue angle is mostly noise, so it is checked for a chroma
            // above 2 alone.
            if (c > 2) {
                // atan2 gives -180 to 180 while the hues run from 0 to 359. The remainder brings
                // the difference back to the nearest turn: for hue 350 the angle is -10, the
                // difference -360 and the remainder 0.
                ASSERT_LE(std::fabs(std::remainder(std::atan2(p[2], p[1]) * 180 / M_PI - h, 360.0)), 1.0)
                    << h << "," << l;
            }
        }
    int checked = 0;
    for (int h = 0; h < 360; h += 7)
        for (int l = 20; l < 236; l += 23) {
            const float* p = data + 3 * (h * 256 + l);
            const double cb = std::hypot(p[1], p[2]);
            // Five percent of a very small chroma would be less than the test can tell apart, so
            // these points are left out.
            if (cb < 5)
                continue;
            const double ca = std::cos(h * M_PI / 180), sa = std::sin(h * M_PI / 180);
            // The same hue and level are tested a little inside and a little outside the boundary,
            // at 95 and 105 percent of its chroma.
            for (const auto& [factor, want] : {std::pair{0.95, 1}, std::pair{1.05, 0}}) {
                const ColorValue c = LabCV(p[0], factor * cb * ca, factor * cb * sa);
                std::int32_t inside = -1;
                ASSERT_EQ(S_OK, gamut->IsPrintedInGamut(0, &c, &inside));
                EXPECT_EQ(want, inside) << h << " " << l << " " << factor;
                ++checked;
            }
        }
    // There are 52 hues and 10 levels, so up to 1040 tests. The count makes sure that the skipping
    // above did not leave almost nothing to check.
    EXPECT_GT(checked, 200);

    const Proof before(Cmyk17());
    const ColorValue in = LabCV(55, 10, 12);
    ColorValue printed{};
    std::int32_t flag = -1;
    ASSERT_EQ(S_OK, gamut->MapDesired(0, &in, &printed, &flag));
    EXPECT_EQ(1, flag);
    double got[3];
    std::memcpy(got, printed.channels, sizeof got);
    // Saturation 35 of 50 shrinks chroma to 70 %.
    EXPECT_LT(DE({got[0], got[1], got[2]}, {55, 7, 8.4}), 1.0);
    // Far outside, with the tone set back: on the boundary.
    const double none[3] = {50, 50, 50};
    // The tone goes back to neutral first, because a reduced saturation would pull the far colour
    // inwards before it is mapped.
    ASSERT_EQ(S_OK, As<ICmsToneEdit>(edit.Get(), IID_ICmsToneEdit)->SetTone(3, 0, none));
    const ColorValue far = LabCV(50, 120, 0);
    ASSERT_EQ(S_OK, gamut->MapDesired(0, &far, &printed, &flag));
    // A colour outside is still mapped and the call returns S_OK; the flag is what tells that it
    // could not be printed as asked.
    EXPECT_EQ(0, flag);
    std::memcpy(got, printed.channels, sizeof got);
    // On the boundary: between its chroma at that hue and lightness, within 2.
    const int h = int(std::lround(std::atan2(got[2], got[1]) * 180 / M_PI + 360)) % 360;
    // Turns the lightness back into a level, the reverse of the formula checked above, and clamps
    // it because rounding at the ends could leave the block.
    const int l = std::clamp(int(std::lround((got[0] - minL) / (maxL - minL) * 255)), 0, 255);
    const float* p = data + 3 * (h * 256 + l);
    EXPECT_NEAR(std::hypot(p[1], p[2]), std::hypot(got[1], got[2]), 2.0);
}

// A boundary computed on a worker stops within 300 ms of a cancel while the
// test thread keeps translating through snapshots taken earlier. The time is
// the worker's own processor time after the cancel: a loaded machine delays
// when the worker runs, not how much it does before it looks at the cancel.
TEST(EditObject, GamutCancelsPromptlyOnAWorker)
{
    Session s;
    auto edit = s.Edit(Cmyk17(), kCmsEditInverse);
    ASSERT_EQ(S_OK, As<ICmsCurveEdit>(edit.Get(), IID_ICmsCurveEditInverse)->SetOutputCurve(0, 3, 3, kCyanUp));
    CmsPtr<ICmsProfileObject> snapshot;
    // The snapshot is taken before the worker starts, and the translator below works on it and not
    // on the edit object that the worker uses.
    ASSERT_EQ(S_OK, As<ICmsEditObject>(edit.Get(), IID_ICmsEditObject)->GetEditedProfile(0, snapshot.Out()));
    auto gamut = As<ICmsProfileModel>(edit.Get(), IID_ICmsProfileModel);
    CmsPtr<IProfileBuilder> builder;
    ASSERT_EQ(S_OK, CmsCreateRequired(CLSID_ProfileBuilder, IID_IProfileBuilder, builder));
    struct Sink : ICmsProgressSink
    {
        // Written by the worker and read by the test thread, so it is atomic. -1 stands for no
        // report yet, since progress starts at 0.
        std::atomic<int> last{-1};
        void OnProgress(int p) override { last = p; }
        void OnText(const std::u16string&) override {}
    };
    auto sink = std::make_shared<Sink>();
    auto cancel = MakeCmsCancelToken();
    ASSERT_EQ(S_OK, builder->Attach(gamut.Get(), sink, cancel));
    // The result and the end mark are shared between running threads. The two end times are plain
    // variables, because they are read after the join.
    std::atomic<HRESULT> result{S_OK};
    std::atomic<bool> done{false};
    std::chrono::steady_clock::time_point finished;
    timespec finishedCpu{};
    std::thread worker([&] {
        double lo, hi;
        std::int32_t n = 0;
        float* block = nullptr;
        result = gamut->ComputeGamutBoundary(0, &lo, &hi, &n, &block, 1);
        // The processor time is read by the worker itself and right after the call returns, so
        // freeing the block is not counted.
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &finishedCpu);
        finished = std::chrono::steady_clock::now();
        CmsTaskFree(block);
        done = true;
    });
    // Translate through the snapshot until the worker has reported progress.
    CmsPtr<ICmsTransform> sequence;
    ASSERT_EQ(S_OK, CmsCreateRequired(CLSID_CmsTransform, IID_ICmsTransform, sequence));
    auto lab = Open(s.loader.Get(), IccDir() / "LCMSLABI.ICM");
    // The chain leads from Lab into the snapshot, so each translation really uses the edited
    // profile's tables.
    ICmsProfileObject* list[2] = {lab.Get(), snapshot.Get()};
    std::int32_t appended = 0;
    ASSERT_EQ(S_OK, sequence->AppendProfiles(2, list, &appended));
    auto factory = Query<ICmsTransformFactory>(s.instance.Get(), IID_ICmsTransformFactory);
    const std::int32_t intents[2] = {0, 0};
    CmsPtr<ICmsTranslator> translator;
    ASSERT_EQ(S_OK, factory->CreateTransform(sequence.Get(), 2, intents, translator.Out()));
    std::vector<ColorValue> in(64, LabCV(50, 10, 10)), out(64);
    // Also ends when the worker is done; otherwise a worker that finished without a report would
    // keep this loop running for ever.
    while (sink->last.load() < 0 && !done)
        ASSERT_EQ(S_OK, translator->TranslateColors(in.data(), 64, out.data(), 0));
    // Fails only when the worker has already ended: then nothing ran after the cancel.
    clockid_t workerClock{};
    timespec askedCpu{};
    // Reads the processor clock of the other thread. It is read before the cancel is set, so the
    // measured time can include a little work from before the cancel but misses none from after
    // it.
    const bool workerRunning = pthread_getcpuclockid(worker.native_handle(), &workerClock) == 0 &&
                               clock_gettime(workerClock, &askedCpu) == 0;
    const auto asked = std::chrono::steady_clock::now();
    cancel->store(true);
    while (!done)
        ASSERT_EQ(S_OK, translator->TranslateColors(in.data(), 64, out.data(), 0));
    // The join comes before Detach and before the end times are read, so the worker can no longer
    // use the builder or write them.
    worker.join();
    builder->Detach(gamut.Get());
    // Judged just when the work had begun and not reached 100, because a computation that was
    // complete before the cancel has nothing to abort.
    if (sink->last.load() >= 0 && sink->last.load() < 100) {
        EXPECT_EQ(E_ABORT, result.load());
        // The elapsed time is recorded but not tested; the limit below applies to the processor
        // time.
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(finished - asked).count();
        RecordProperty("gamutCancelMs", std::to_string(ms));
        if (workerRunning) {
            // Adds the seconds, turned into milliseconds, and the nanoseconds divided by a
            // million. The second part may be negative when the nanoseconds have wrapped, and the
            // sum is still right.
            const double cpuMs = (finishedCpu.tv_sec - askedCpu.tv_sec) * 1e3 +
                                 (finishedCpu.tv_nsec - askedCpu.tv_nsec) / 1e6;
            EXPECT_LT(cpuMs, quarel::test::TimeLimit(0.3) * 1000);
            RecordProperty("gamutCancelCpuMs", std::to_string(cpuMs));
        }
    }
}

// Saved edits come back in a fresh instance, and editing on gives the same
// bytes as editing on without closing; a changed table, another mode or a
// damaged tag gives the saved tables with empty lists.
TEST(EditObject, SavedEditsComeBack)
{
    const fs::path dir = TestDir("persist");
    Session first;
    auto edit = first.Edit(Cmyk17(), kCmsEditInverse);
    auto colors = As<ICmsColorEdits>(edit.Get(), IID_ICmsColorEdits);
    auto selective = As<ICmsSelectiveEdits>(edit.Get(), IID_ICmsSelectiveEdits);
    auto curves = As<ICmsCurveEdit>(edit.Get(), IID_ICmsCurveEditInverse);
    const ColorValue src = LabCV(55, 30, 20);
    const ColorValue tgt = Cmyk16({20, 40, 30, 5});
    // The literal is split after some escapes because a hex escape takes in every hex digit that
    // follows it: \x1F and 9 in one piece would be read as a single character. The name also ends
    // in a surrogate pair, so the saved form must keep UTF-16 units as they are.
    const std::u16string name = u"Rose\x1E 20, 40, 30, 5\x1F" u"9,8,7\x1F" u"6,5,4\x1F\xD83D\xDE00";
    ASSERT_EQ(S_OK, colors->AddColorEdit(2, &src, &tgt, 15, 20, name.c_str()));
    SelectiveEditEntry entry{LabCV(60, 20, 15), LabCV(63, 27, 22), 10, 3, u"skin", {}};
    ASSERT_EQ(S_OK, selective->ReplaceAllSelective(0, 1, &entry, 2));
    ASSERT_EQ(S_OK, curves->SetOutputCurve(0, 0, 3, kCyanUp));
    const auto saved = FormBytes(edit.Get(), 1, dir / "saved.icc");
    // The edits travel in a tag of their own beside the edited tables.
    ASSERT_TRUE(Tags(saved).count(kEDTS));
    RecordProperty("edtsBytes", std::to_string(Tags(saved)[kEDTS].size()));

    Session second;
    auto reopened = second.Edit(dir / "saved.icc", kCmsEditInverse);
    auto colors2 = As<ICmsColorEdits>(reopened.Get(), IID_ICmsColorEdits);
    std::int32_t n = 0;
    ASSERT_EQ(S_OK, colors2->GetColorEditCount(2, &n));
    ASSERT_EQ(1, n);
    char16_t* got = nullptr;
    ASSERT_EQ(S_OK, colors2->GetColorEditName(2, 0, &got));
    TaskPtr<char16_t> hold(got);
    EXPECT_EQ(name, std::u16string(got));
    ASSERT_EQ(S_OK, As<ICmsSelectiveEdits>(reopened.Get(), IID_ICmsSelectiveEdits)->GetSelectiveCount(0, &n));
    EXPECT_EQ(1, n);

    // Edit on in both.
    const double t[3] = {50, 60, 50};
    // The same steps are done on the object that stayed open and on the reopened one. If the saved
    // edits or the unedited tables had lost anything, the two results would part here.
    ASSERT_EQ(S_OK, As<ICmsToneEdit>(edit.Get(), IID_ICmsToneEdit)->SetTone(3, 1, t));
    ASSERT_EQ(S_OK, As<ICmsToneEdit>(reopened.Get(), IID_ICmsToneEdit)->SetTone(3, 1, t));
    ASSERT_EQ(S_OK, colors->RemoveColorEdit(2, 0));
    ASSERT_EQ(S_OK, colors2->RemoveColorEdit(2, 0));
    const auto a = Tags(FormBytes(edit.Get(), 1, dir / "a.icc"));
    const auto b = Tags(FormBytes(reopened.Get(), 1, dir / "b.icc"));
    EXPECT_EQ(a, b);
    // Intent 2 is unedited again: its table is the source's.
    EXPECT_EQ(Tags(ReadBytes(Cmyk17()))[kB2A0 + 2], b.at(kB2A0 + 2));

    // A node changed by lcms2 after saving.
    {
        // Makes a copy of the saved profile in which one table entry differs from what the edits
        // produced.
        cmsHPROFILE h = cmsOpenProfileFromFile((dir / "saved.icc").string().c_str(), "r");
        ASSERT_TRUE(h);
        auto* lut = static_cast<cmsPipeline*>(cmsReadTag(h, cmsSigBToA0Tag));
        ASSERT_TRUE(lut);
        // The pipeline read from a profile belongs to the profile, so the change is made on a
        // duplicate.
        cmsPipeline* changed = cmsPipelineDup(lut);
        // The grid is the second stage, after the input curves; the next line makes sure of it.
        cmsStage* clut = cmsStageNext(cmsPipelineGetPtrToFirstStage(changed));
        ASSERT_EQ(cmsSigCLutElemType, cmsStageType(clut));
        struct Bump
        {
            static int Sample(const cmsUInt16Number in[], cmsUInt16Number out[], void*)
            {
                // This is the middle node of the 17-step grid: 8 * 65535 / 16 rounds to 32768,
                // which is 0x8000. Flipping bit 0x100 changes the first ink by 256 of 65535, about
                // 0.4 percent, which is little to see but enough to make the table another one.
                if (in[0] == 0x8000 && in[1] == 0x8000 && in[2] == 0x8000)
                    out[0] = cmsUInt16Number(out[0] ^ 0x100);
                return TRUE;
            }
        };
        // The inspecting pass calls the sampler but writes nothing to the grid, so the bit is
        // flipped once, by the pass below. lcms2 hands the sampler the present entry in out, and
        // all other nodes are therefore written back unchanged.
        cmsStageSampleCLut16bit(clut, Bump::Sample, nullptr, SAMPLER_INSPECT);
        cmsStageSampleCLut16bit(clut, Bump::Sample, nullptr, 0);
        cmsWriteTag(h, cmsSigBToA0Tag, changed);
        cmsPipelineFree(changed);
        cmsSaveProfileToFile(h, (dir / "touched.icc").string().c_str());
        cmsCloseProfile(h);
    }
    struct Stale
    {
        fs::path path;
        std::uint32_t option;
    };
    // Two ways in which saved edits no longer fit: the table was changed after saving, or the
    // object is opened for another mode than the one they were made in.
    for (const Stale& c : {Stale{dir / "touched.icc", kCmsEditInverse}, Stale{dir / "saved.icc", kCmsEditForward}}) {
        SCOPED_TRACE(c.path.string());
        Session third;
        auto stale = third.Edit(c.path, c.option);
        ASSERT_TRUE(stale);
        ASSERT_EQ(S_OK, As<ICmsColorEdits>(stale.Get(), IID_ICmsColorEdits)->GetColorEditCount(2, &n));
        EXPECT_EQ(0, n);
        ASSERT_EQ(S_OK, As<ICmsSelectiveEdits>(stale.Get(), IID_ICmsSelectiveEdits)->GetSelectiveCount(0, &n));
        EXPECT_EQ(0, n);
        auto tags = Tags(ReadBytes(c.path));
        // The tables are expected just as they are in the file, but without the edits tag, since
        // the object has started with no edits.
        tags.erase(kEDTS);
        EXPECT_EQ(tags, Tags(FormBytes(stale.Get(), 1, dir / "stale.icc")));
    }
}

// A white point written into a snapshot is what its transforms and its
// saved file use.
TEST(EditObject, WrittenWhitePointIsSavedAndUsed)
{
    const fs::path dir = TestDir("wtpt");
    Session s;
    auto edit = s.Edit(Cmyk17(), kCmsEditInverse);
    CmsPtr<ICmsProfileObject> snapshot;
    ASSERT_EQ(S_OK, As<ICmsEditObject>(edit.Get(), IID_ICmsEditObject)->GetEditedProfile(1, snapshot.Out()));
    // A snapshot also offers the writing interface, and what is written goes into this profile
    // object.
    auto editable = Query<ICmsEditableProfile>(snapshot.Get(), IID_ICmsEditableProfile);
    ASSERT_TRUE(editable);
    // 'XYZ ' with host-order numbers: s15.16 X, Y, Z.
    const std::uint32_t tag[5] = {0x58595A20, 0, std::uint32_t(0.85 * 65536), std::uint32_t(0.88 * 65536),
                                  std::uint32_t(0.70 * 65536)};
    // The 20 bytes are the type signature, a reserved word and three numbers.
    ASSERT_EQ(S_OK, editable->WriteTag(kWtpt, sizeof tag, tag));
    ASSERT_EQ(S_OK, SaveAs(snapshot.Get(), dir / "white.icc"));
    cmsHPROFILE h = cmsOpenProfileFromFile((dir / "white.icc").string().c_str(), "r");
    ASSERT_TRUE(h);
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    // The absolute intent keeps the colour of the paper, so unprinted paper must come out as the
    // white just written. A relative one would show it as L* 100 whatever the tag says.
    cmsHTRANSFORM x = cmsCreateTransform(h, TYPE_CMYK_DBL, lab, TYPE_Lab_DBL, INTENT_ABSOLUTE_COLORIMETRIC, 0);
    const double paper[4] = {0, 0, 0, 0};
    double got[3];
    cmsDoTransform(x, paper, got, 1);
    cmsCIEXYZ w{};
    const auto* stored = static_cast<const cmsCIEXYZ*>(cmsReadTag(h, cmsSigMediaWhitePointTag));
    ASSERT_TRUE(stored);
    w = *stored;
    cmsCIELab want;
    // Lab of the stored white measured against D50, which is the expected colour of the paper.
    cmsXYZ2Lab(cmsD50_XYZ(), &want, &w);
    EXPECT_LT(DE({got[0], got[1], got[2]}, {want.L, want.a, want.b}), 0.5);
    EXPECT_NEAR(0.88, w.Y, 0.001);
    cmsDeleteTransform(x);
    cmsCloseProfile(lab);
    cmsCloseProfile(h);
}

// Bad input is refused with its reason, never a crash.
TEST(EditObject, BadInputIsRefused)
{
    Session s;
    auto profile = Open(s.loader.Get(), Cmyk17());
    CmsPtr<ICmsUnknown> none;
    EXPECT_EQ(E_POINTER, s.file->CreateEditObject(nullptr, kCmsEditInverse, none.Out()));
    // All three refusals use the same output pointer, which must still be empty after them.
    EXPECT_EQ(E_INVALIDARG, s.file->CreateEditObject(profile.Get(), 0x1234, none.Out()));
    auto srgb = Open(s.loader.Get(), IccDir() / "sRGB.icc");
    EXPECT_EQ(E_INVALIDARG, s.file->CreateEditObject(srgb.Get(), kCmsEditInverse, none.Out()));
    EXPECT_FALSE(none);
    EXPECT_FALSE(CmsLastError().empty());

    auto edit = s.Edit(Cmyk17(), kCmsEditInverse);
    auto curves = As<ICmsCurveEdit>(edit.Get(), IID_ICmsCurveEditInverse);
    auto tone = As<ICmsToneEdit>(edit.Get(), IID_ICmsToneEdit);
    auto balance = As<ICmsColorBalance>(edit.Get(), IID_ICmsColorBalance);
    auto colors = As<ICmsColorEdits>(edit.Get(), IID_ICmsColorEdits);
    auto selective = As<ICmsSelectiveEdits>(edit.Get(), IID_ICmsSelectiveEdits);
    auto gray = As<ICmsGrayRamp>(edit.Get(), IID_ICmsGrayRamp);
    const double nan = std::nan("");
    const double oneTooFew[] = {0, 0};
    const double backwards[] = {0, 0, 0.5, 0.5, 0.4, 0.6};
    const double outside[] = {0, 0, 1, 1.5};
    const double notFinite[] = {0, 0, 1, nan};
    std::vector<double> tooMany(2 * 256);
    // The points rise evenly from 0 to 1 and would make a proper curve, so the number of points is
    // the one thing wrong with them. The other bad inputs here are built alike, with one fault
    // each.
    for (int i = 0; i < 256; ++i)
        tooMany[std::size_t(2 * i)] = tooMany[std::size_t(2 * i + 1)] = i / 255.0;
    const double badTone[3] = {50, 101, 50}, nanTone[3] = {50, nan, 50};
    const double ab[2] = {1, 1}, nanAb[2] = {nan, 0};
    const ColorValue lab = LabCV(50, 0, 0), nanLab = LabCV(nan, 0, 0), cmyk = Cmyk16({1, 2, 3, 4});
    ColorValue rgb{};
    rgb.kind = 0;
    std::vector<std::u16string> longName(1, std::u16string(4097, u'x'));
    std::vector<SelectiveEditEntry> tooManySelective(1001, SelectiveEditEntry{lab, lab, 1, 1, nullptr, {}});
    SelectiveEditEntry wideRange{lab, lab, 1, 31, nullptr, {}};
    ColorValue out{};
    double values[3];
    // The calls are kept as functions so that each runs in the loop below, after the last error
    // has been cleared.
    struct Case
    {
        const char* what;
        HRESULT want;
        std::function<HRESULT()> call;
    };
    const std::vector<Case> cases = {
        {"intent -1", E_INVALIDARG, [&] { return curves->SetOutputCurve(-1, 0, 2, kIdentityCurve); }},
        {"intent 4", E_INVALIDARG, [&] { return tone->GetTone(4, values); }},
        {"channel 4 of CMYK", E_INVALIDARG, [&] { return curves->SetOutputCurve(0, 4, 2, kIdentityCurve); }},
        {"input curve 2", E_INVALIDARG, [&] { return curves->SetInputCurve(0, 2, 2, kIdentityCurve); }},
        {"one point", E_INVALIDARG, [&] { return curves->SetOutputCurve(0, 0, 1, oneTooFew); }},
        {"256 points", E_INVALIDARG, [&] { return curves->SetOutputCurve(0, 0, 256, tooMany.data()); }},
        {"x decreasing", E_INVALIDARG, [&] { return curves->SetOutputCurve(0, 0, 3, backwards); }},
        {"y above 1", E_INVALIDARG, [&] { return curves->SetOutputCurve(0, 0, 2, outside); }},
        {"NaN point", E_INVALIDARG, [&] { return curves->SetOutputCurve(0, 0, 2, notFinite); }},
        {"null points", E_POINTER, [&] { return curves->SetOutputCurve(0, 0, 2, nullptr); }},
        {"tone 101", E_INVALIDARG, [&] { return tone->SetTone(3, 0, badTone); }},
        {"tone NaN", E_INVALIDARG, [&] { return tone->SetTone(3, 0, nanTone); }},
        {"null tone", E_POINTER, [&] { return tone->SetTone(3, 0, nullptr); }},
        {"zone 4", E_INVALIDARG, [&] { return balance->SetBalance(4, 0, ab); }},
        {"balance NaN", E_INVALIDARG, [&] { return balance->SetBalance(0, 0, nanAb); }},
        {"gray index 17", E_INVALIDARG, [&] { return gray->GetGrayPoint(0, 17, &out); }},
        {"gray RGB colour", E_INVALIDARG, [&] { return gray->SetGrayPoint(0, 1, &rgb); }},
        {"colour edit Lab NaN", E_INVALIDARG, [&] { return colors->AddColorEdit(0, &nanLab, &cmyk, 1, 1, nullptr); }},
        {"colour edit source not Lab", E_INVALIDARG,
         [&] { return colors->AddColorEdit(0, &cmyk, &cmyk, 1, 1, nullptr); }},
        {"colour edit target RGB", E_INVALIDARG, [&] { return colors->AddColorEdit(0, &lab, &rgb, 1, 1, nullptr); }},
        {"colour range 101", E_INVALIDARG, [&] { return colors->AddColorEdit(0, &lab, &cmyk, 1, 101, nullptr); }},
        {"name of 4097", E_INVALIDARG,
         [&] { return colors->AddColorEdit(0, &lab, &cmyk, 1, 1, longName[0].c_str()); }},
        {"remove from empty", E_INVALIDARG, [&] { return colors->RemoveColorEdit(0, 0); }},
        {"null source", E_POINTER, [&] { return colors->AddColorEdit(0, nullptr, &cmyk, 1, 1, nullptr); }},
        {"1001 selective", E_INVALIDARG,
         [&] { return selective->ReplaceAllSelective(0, 1001, tooManySelective.data(), 2); }},
        {"selective range 31", E_INVALIDARG, [&] { return selective->ReplaceAllSelective(0, 1, &wideRange, 2); }},
        {"selective without entries", E_POINTER, [&] { return selective->ReplaceAllSelective(0, 2, nullptr, 2); }},
        {"form 2", E_INVALIDARG,
         [&] {
             CmsPtr<ICmsProfileObject> p;
             return As<ICmsEditObject>(edit.Get(), IID_ICmsEditObject)->GetEditedProfile(2, p.Out());
         }},
    };
    for (const Case& c : cases) {
        // Clearing the text first makes sure that the reason found afterwards comes from this
        // call.
        CmsClearLastError();
        EXPECT_EQ(c.want, c.call()) << c.what;
        // A text is asked for with E_INVALIDARG. For a null pointer the code alone is tested.
        if (c.want == E_INVALIDARG) {
            EXPECT_FALSE(CmsLastError().empty()) << c.what;
        }
    }
    // Nothing refused changed anything.
    EXPECT_EQ(Tags(ReadBytes(Cmyk17())), Tags(FormBytes(edit.Get(), 1, TestDir("bad") / "f.icc")));
}

// The saved edits' tag: read back as written; damaged copies are refused.
TEST(EditObject, EditsTagRoundTripsAndRefusesDamage)
{
    // Sets something of every kind, spread over the three intents, so that the encoding has to
    // keep the lists apart.
    cms::SavedEdits e;
    e.mode = 1;
    e.tableChecksum = 0xDEADBEEF;
    e.intents[1].input = {{{0, 0, 0.3, 0.4, 1, 1}}, {{0, 0, 1, 1}}};
    e.intents[1].tone[2] = 70;
    e.intents[2].colors.push_back({{50, 1, 2}, 2, {0.1, 0.2, 0.3, 0.4}, 10, 20, u"a\x1E\x1F\xD83D\xDE00"});
    e.intents[0].selective.push_back({{1, 2, 3}, {4, 5, 6}, 7, 8, u"s"});
    e.intents[0].gray.push_back({3, {0.5, 0.5, 0.5, 0.1}});
    // Two tables with equal content and one that is empty; all three must come back under their
    // own signatures.
    e.bases = {{kB2A0, {1, 2, 3, 4, 5}}, {kB2A0 + 1, {1, 2, 3, 4, 5}}, {kB2A0 + 2, {}}};
    const auto bytes = cms::EncodeEditsTag(e);
    cms::SavedEdits back;
    ASSERT_TRUE(cms::DecodeEditsTag(bytes.data(), bytes.size(), &back));
    // Encoding the decoded edits again and comparing the bytes covers all fields at once, without
    // a comparison for each of them.
    EXPECT_EQ(cms::EncodeEditsTag(back), bytes);
    EXPECT_EQ(e.intents[2].colors[0].name, back.intents[2].colors[0].name);
    EXPECT_EQ(e.bases, back.bases);
    // Cuts the data at every seventh length from 0 up. A shortened copy must be refused wherever
    // the cut falls, in a number, a name or a list.
    for (std::size_t cut = 0; cut < bytes.size(); cut += 7)
        EXPECT_FALSE(cms::DecodeEditsTag(bytes.data(), cut, &back)) << cut;
    auto newer = bytes;
    // One byte differs from a tag that was accepted above, and that is enough for a refusal.
    newer[11] = 2;
    EXPECT_FALSE(cms::DecodeEditsTag(newer.data(), newer.size(), &back));
}

// A printer profile whose inverse table is damaged is refused with a reason
// when the table is needed, never a crash.
TEST(EditObject, DamagedTablesAreRefused)
{
    const auto bytes = ReadBytes(Cmyk17());
    const fs::path dir = TestDir("damaged");
    // Where intent 0's inverse table starts in the file.
    std::size_t at = 0;
    // Reads the tag table directly: an entry's signature is at 132 + 12 * i and its offset four
    // bytes later. The offset is needed because the damage is done inside the tag's data.
    for (std::uint32_t i = 0; i < BE32(bytes.data() + 128); ++i)
        if (BE32(bytes.data() + 132 + 12 * i) == kB2A0)
            at = BE32(bytes.data() + 136 + 12 * i);
    ASSERT_GT(at, 0u);
    struct Damage
    {
        const char* what;
        std::size_t offset;
        std::uint8_t value;
    };
    Session s;
    // The offsets are those of a 16-bit table tag: the type in the first bytes, the number of
    // outputs at 9 and the grid size at 10. Each copy has one byte changed.
    for (const Damage& d : {Damage{"type", at, 'x'}, Damage{"grid of 0", at + 10, 0}, Damage{"grid of 255", at + 10, 255},
                            Damage{"9 outputs", at + 9, 9}}) {
        SCOPED_TRACE(d.what);
        auto damaged = bytes;
        damaged[d.offset] = d.value;
        const fs::path p = dir / "damaged.icc";
        WriteBytes(p, damaged);
        CmsPtr<ICmsProfileObject> profile;
        const std::u16string u = U16(p);
        CmsClearLastError();
        HRESULT hr = s.loader->OpenProfile(u.c_str(), profile.Out());
        CmsPtr<ICmsUnknown> edit;
        // The refusal may come from opening the profile, from making the edit object or from
        // building the edited tables. Each step is tried only if the one before it succeeded, and
        // the last result is what counts.
        if (SUCCEEDED(hr))
            hr = s.file->CreateEditObject(profile.Get(), kCmsEditInverse, edit.Out());
        if (SUCCEEDED(hr)) {
            // An edit makes the damaged table necessary; without one, the form could be given
            // without using it.
            ASSERT_EQ(S_OK, As<ICmsCurveEdit>(edit.Get(), IID_ICmsCurveEditInverse)->SetOutputCurve(0, 0, 3, kCyanUp));
            CmsPtr<ICmsProfileObject> out;
            CmsClearLastError();
            hr = As<ICmsEditObject>(edit.Get(), IID_ICmsEditObject)->GetEditedProfile(1, out.Out());
        }
        EXPECT_TRUE(FAILED(hr));
        EXPECT_FALSE(CmsLastError().empty());
    }
}

// ---- device links ----------------------------------------------------------------------

namespace {

// An engine-built device link into the 17-grid CMYK fixture.
fs::path EngineLink(const fs::path& source, const std::string& name, int grid)
{
    // The build runs in a Session of its own that ends with this function, so the tests work with
    // the saved file alone.
    Session s;
    CmsPtr<ICmsUnknown> link;
    EXPECT_EQ(S_OK, s.file->CreateLinkObject(link.Out()));
    auto ink = As<ICmsInkParams>(link.Get(), IID_ICmsInkParams);
    auto build = As<ICmsBuildParams>(link.Get(), IID_ICmsBuildParams);
    EXPECT_TRUE(ink && build);
    // These settings must be made before the build, which reads them from the link object.
    EXPECT_EQ(S_OK, ink->SetInkLimit(300));
    EXPECT_EQ(S_OK, build->SetLinkPreserveBlack(TRUE));
    EXPECT_EQ(S_OK, build->SetLinkPreservePaper(TRUE));
    EXPECT_EQ(S_OK, build->SetTableSize(grid));
    CmsPtr<IProfileBuilder> builder;
    EXPECT_EQ(S_OK, CmsCreateRequired(CLSID_ProfileBuilder, IID_IProfileBuilder, builder));
    auto src = Open(s.loader.Get(), source);
    auto dst = Open(s.loader.Get(), Cmyk17());
    CmsPtr<ICmsEditableProfile> out;
    EXPECT_EQ(S_OK, s.file->BuildDeviceLink(link.Get(), src.Get(), dst.Get(), builder.Get(), out.Out()))
        << CmsLastError();
    // The path is returned even if the build failed; the failed expectation above it then tells
    // why the file cannot be opened.
    const fs::path path = TestDir("fixtures") / (name + ".icc");
    if (out) {
        EXPECT_EQ(S_OK, SaveAs(out.Get(), path));
    }
    return path;
}
fs::path CmykLink()
{
    // Four inputs: the link's smallest grid keeps its ink solving short.
    static const fs::path p = EngineLink(GhostCmyk(), "cmyk-link", 9);
    return p;
}
fs::path RgbLink()
{
    // Three inputs on 17 steps are 4913 nodes, fewer than the 6561 of four inputs on 9 steps, so
    // the finer grid costs little here.
    static const fs::path p = EngineLink(IccDir() / "sRGB.icc", "rgb-link", 17);
    return p;
}

// A link file through lcms2 alone, per intent, device values 0..1.
struct LinkRun
{
    cmsHPROFILE h = nullptr;
    cmsHTRANSFORM x[3] = {};
    int inputs = 0;
    explicit LinkRun(const fs::path& p)
    {
        h = cmsOpenProfileFromFile(p.string().c_str(), "r");
        EXPECT_TRUE(h) << p;
        if (!h)
            return;
        inputs = int(cmsChannelsOf(cmsGetColorSpace(h)));
        // A link goes from device to device by itself, so there is no output profile. Without
        // optimization lcms2 uses the link's own table rather than one resampled from it, which
        // the exact comparisons below depend on.
        for (int i = 0; i < 3; ++i)
            x[i] = cmsCreateTransform(h, cmsFormatterForColorspaceOfProfile(h, 2, FALSE), nullptr, TYPE_CMYK_16,
                                      cmsUInt32Number(i), cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE);
    }
    ~LinkRun()
    {
        for (auto t : x)
            if (t)
                cmsDeleteTransform(t);
        if (h)
            cmsCloseProfile(h);
    }
    // Turns values from 0 to 1 into 16 bits and back. The result has four inks whatever the number
    // of inputs.
    std::vector<double> operator()(int intent, const std::vector<double>& in) const
    {
        std::uint16_t a[8] = {}, b[4] = {};
        for (std::size_t k = 0; k < in.size(); ++k)
            a[k] = std::uint16_t(std::lround(std::clamp(in[k], 0.0, 1.0) * 65535));
        cmsDoTransform(x[intent], a, b, 1);
        return {b[0] / 65535.0, b[1] / 65535.0, b[2] / 65535.0, b[3] / 65535.0};
    }
};

// What CMYK values print as on the link's destination (lcms2, relative).
std::array<double, 3> PrintedOnDestination(const std::vector<double>& cmyk)
{
    // The destination is opened once and kept. Proof takes inks in percent, hence the factor of
    // 100.
    static Proof destination(Cmyk17());
    return destination.Lab(
        {float(cmyk[0] * 100), float(cmyk[1] * 100), float(cmyk[2] * 100), float(cmyk[3] * 100)});
}

// A curve as the engine samples it, for comparing tables with it.
std::function<double(double)> Sampled(ICmsCurveEdit* curves, const double* points, int count)
{
    // The engine's own samples are used, so the table is compared with the curve as the engine
    // draws it and not with a second implementation of it.
    std::int32_t n = 4097;
    double* values = nullptr;
    EXPECT_EQ(S_OK, curves->SampleCurve(points, count, &n, &values));
    // The samples are copied and the buffer freed, since the returned function outlives this call.
    std::vector<double> v(values, values + n);
    CmsTaskFree(values);
    return [v](double x) {
        const double u = std::clamp(x, 0.0, 1.0) * double(v.size() - 1);
        // For x = 1 the position is 4096, past the start of the last interval. The index is held
        // at 4095 and the fraction becomes 1, which gives the last sample without reading beyond
        // it.
        const std::size_t i = std::min(v.size() - 2, std::size_t(u));
        return v[i] + (u - double(i)) * (v[i + 1] - v[i]);
    };
}

// The link's grid nodes, every fourth per axis.
std::vector<std::vector<double>> LinkNodes(int inputs)
{
    std::vector<std::vector<double>> out;
    std::size_t total = 1;
    // Five positions per axis, 0, 0.25, 0.5, 0.75 and 1, so 625 nodes for four inputs. These
    // positions are nodes of a 9-step and of a 17-step grid alike, so the link's table is read
    // there without interpolation.
    for (int k = 0; k < inputs; ++k)
        total *= 5;
    for (std::size_t n = 0; n < total; ++n) {
        std::vector<double> v(static_cast<std::size_t>(inputs));
        std::size_t rest = n;
        // Reads the counter as a number in base 5, one digit for each axis. For n = 7 the digits
        // are 2 and 1, so the node is 0.5, 0.25, and zero on the remaining axes.
        for (int k = 0; k < inputs; ++k, rest /= 5)
            v[std::size_t(k)] = double(4 * (rest % 5)) / 16.0;
        out.push_back(v);
    }
    return out;
}

} // namespace

// A device link's edits: input curves per input channel and output curves
// act on its values, balance in the Lab between its two profiles; each
// intent's table apart (a missing one written as its own), every other tag
// byte for byte.
TEST(EditObject, DeviceLinkEditsActOnTheirIntentAndKeepEveryOtherTag)
{
    Session s;
    const fs::path dir = TestDir("link");
    const auto source = ReadBytes(CmykLink());
    const auto sourceTags = Tags(source);
    // The link has a table for intent 0 alone, which the tests of the other intents below start
    // from.
    ASSERT_TRUE(sourceTags.count(kA2B0));
    ASSERT_FALSE(sourceTags.count(kA2B0 + 1));
    auto edit = s.Edit(CmykLink(), kCmsEditInverse);
    ASSERT_TRUE(edit);
    for (int form : {0, 1})
        EXPECT_EQ(sourceTags, Tags(FormBytes(edit.Get(), form, dir / "u.icc"))) << "form " << form;
    auto curves = As<ICmsCurveEdit>(edit.Get(), IID_ICmsCurveEditInverse);
    auto balance = As<ICmsColorBalance>(edit.Get(), IID_ICmsColorBalance);
    ASSERT_TRUE(curves && balance);
    std::int32_t n = 0;
    double* points = nullptr;
    EXPECT_EQ(S_OK, curves->GetInputCurve(0, 3, &n, &points));
    CmsTaskFree(points);
    // A link has one input curve per input channel, so 3 is valid for CMYK and 4 is not. A printer
    // profile refuses 2 already.
    EXPECT_EQ(E_INVALIDARG, curves->GetInputCurve(0, 4, &n, &points));
    EXPECT_EQ(E_INVALIDARG, curves->GetOutputCurve(0, 4, &n, &points));
    const auto curve = Sampled(curves.Get(), kCyanUp, 3);
    const LinkRun before(CmykLink());

    // Output curve on intent 0: the table's cyan goes through it.
    ASSERT_EQ(S_OK, curves->SetOutputCurve(0, 0, 3, kCyanUp));
    const auto outTags = Tags(FormBytes(edit.Get(), 0, dir / "out.icc"));
    {
        // With the edited table taken out of both maps, one comparison shows that every other tag
        // is the same and that none was added or lost.
        auto expect = sourceTags;
        expect.erase(kA2B0);
        auto got = outTags;
        got.erase(kA2B0);
        EXPECT_EQ(expect, got);
        EXPECT_NE(sourceTags.at(kA2B0), outTags.at(kA2B0));
        const LinkRun after(dir / "out.icc");
        double worst = 0;
        for (const auto& node : LinkNodes(4)) {
            const auto b = before(0, node), a = after(0, node);
            // The new cyan must be the curve applied to the old cyan, and the other three inks
            // must not move. The limit of 0.002 is about 131 steps of 65535.
            worst = std::max(worst, std::fabs(a[0] - curve(b[0])));
            for (int k = 1; k < 4; ++k)
                worst = std::max(worst, std::fabs(a[std::size_t(k)] - b[std::size_t(k)]));
        }
        EXPECT_LT(worst, 0.002);
    }
    ASSERT_EQ(S_OK, curves->SetOutputCurve(0, 0, 2, kIdentityCurve));
    EXPECT_EQ(sourceTags, Tags(FormBytes(edit.Get(), 0, dir / "u.icc")));

    // Input curve on intent 3 (intent 1's set): intent 1's table appears,
    // made from intent 0's, which stays as it was.
    ASSERT_EQ(S_OK, curves->SetInputCurve(3, 0, 3, kCyanUp));
    EXPECT_EQ(S_OK, curves->GetInputCurve(1, 0, &n, &points));
    EXPECT_EQ(3, n);
    CmsTaskFree(points);
    {
        const auto tags = Tags(FormBytes(edit.Get(), 0, dir / "in.icc"));
        ASSERT_TRUE(tags.count(kA2B0 + 1));
        EXPECT_EQ(sourceTags.at(kA2B0), tags.at(kA2B0));
        EXPECT_FALSE(tags.count(kA2B0 + 2));
        const LinkRun after(dir / "in.icc");
        double worst = 0, unchanged = 0;
        for (const auto& node : LinkNodes(4)) {
            auto moved = node;
            // An input curve acts before the table, so the edited link at a node must equal the
            // old link at the moved place: cyan 0.25 is looked up at 0.3.
            moved[0] = curve(node[0]);
            // Intent 1 of the edited link is compared with intent 0 of the source, the table it is
            // made from. Intent 0 of the edited link is compared as well and may not differ at
            // all.
            const auto want = before(0, moved), a = after(1, node), zero = after(0, node), b = before(0, node);
            for (int k = 0; k < 4; ++k) {
                worst = std::max(worst, std::fabs(a[std::size_t(k)] - want[std::size_t(k)]));
                unchanged = std::max(unchanged, std::fabs(zero[std::size_t(k)] - b[std::size_t(k)]));
            }
        }
        EXPECT_LT(worst, 0.002);
        EXPECT_EQ(0, unchanged);
    }

    // Overall balance (+5, 0) on intent 2: what the link prints moves by
    // a* +5; paper stays unprinted.
    const double ab[2] = {5, 0};
    ASSERT_EQ(S_OK, balance->SetBalance(3, 2, ab));
    {
        const auto tags = Tags(FormBytes(edit.Get(), 0, dir / "ab.icc"));
        ASSERT_TRUE(tags.count(kA2B0 + 2));
        EXPECT_EQ(sourceTags.at(kA2B0), tags.at(kA2B0));
        auto rest = tags, expect = sourceTags;
        // All three tables are taken out, as intent 1 still has its input curve from the step
        // before.
        for (std::uint32_t i = 0; i < 3; ++i) {
            rest.erase(kA2B0 + i);
            expect.erase(kA2B0 + i);
        }
        EXPECT_EQ(expect, rest);
        const LinkRun after(dir / "ab.icc");
        const std::vector<std::vector<double>> colours = {
            {0.3, 0.25, 0.25, 0}, {0.5, 0.4, 0.4, 0.1}, {0.4, 0.3, 0.3, 0.2}, {0.5, 0.1, 0.3, 0}, {0.1, 0.4, 0.2, 0.05}};
        for (const auto& c : colours) {
            // The source link has no table for intent 2, so lcms2 uses intent 0's for the values
            // before the edit. The balance works on what is printed, so both ink mixes are turned
            // into Lab on the destination before they are compared.
            const auto was = PrintedOnDestination(before(2, c)), now = PrintedOnDestination(after(2, c));
            SCOPED_TRACE(testing::Message() << "L* " << was[0]);
            EXPECT_NEAR(5, now[1] - was[1], 1.0);
            EXPECT_NEAR(0, now[0] - was[0], 1.0);
            EXPECT_NEAR(0, now[2] - was[2], 1.0);
        }
        // No ink in must give nearly no ink out, even though the balance shifts all other colours.
        for (double v : after(2, {0, 0, 0, 0}))
            EXPECT_LE(v, 0.005);
    }
}

// What a link cannot take is refused with a reason; its gray ramp is empty.
TEST(EditObject, DeviceLinkRefusals)
{
    Session s;
    const fs::path dir = TestDir("link-refusals");
    for (std::uint32_t option : {kCmsEditBoth, kCmsEditForward}) {
        CmsClearLastError();
        EXPECT_FALSE(s.Edit(CmykLink(), option, E_INVALIDARG));
        EXPECT_FALSE(CmsLastError().empty());
    }
    // Without 'SRCS', and with damaged 'SRCS'.
    {
        cmsHPROFILE src = cmsOpenProfileFromFile(GhostCmyk().string().c_str(), "r");
        cmsHPROFILE dst = cmsOpenProfileFromFile(Cmyk17().string().c_str(), "r");
        // lcms2 makes this link without the engine, so the record of the source profile that the
        // engine's links carry is not there.
        cmsHTRANSFORM x = cmsCreateTransform(src, TYPE_CMYK_16, dst, TYPE_CMYK_16, 1, 0);
        cmsHPROFILE link = cmsTransform2DeviceLink(x, 2.1, 0);
        ASSERT_TRUE(link);
        ASSERT_TRUE(cmsSaveProfileToFile(link, (dir / "plain.icc").string().c_str()));
        const char junk[] = "SRCS\0\0\0\0junk that is no record";
        // The plain file is saved before this tag is added to the same profile, so the two files
        // differ in the tag alone. sizeof takes in the zero bytes inside the text, where a string
        // length would stop.
        ASSERT_TRUE(cmsWriteRawTag(link, cmsTagSignature(0x53524353), junk, sizeof junk));
        ASSERT_TRUE(cmsSaveProfileToFile(link, (dir / "damaged.icc").string().c_str()));
        cmsCloseProfile(link);
        cmsDeleteTransform(x);
        cmsCloseProfile(src);
        cmsCloseProfile(dst);
    }
    for (const char* name : {"plain.icc", "damaged.icc"}) {
        CmsClearLastError();
        EXPECT_FALSE(s.Edit(dir / name, kCmsEditInverse, E_INVALIDARG)) << name;
        EXPECT_FALSE(CmsLastError().empty()) << name;
    }

    auto edit = s.Edit(CmykLink(), kCmsEditInverse);
    ASSERT_TRUE(edit);
    auto colors = As<ICmsColorEdits>(edit.Get(), IID_ICmsColorEdits);
    auto gray = As<ICmsGrayRamp>(edit.Get(), IID_ICmsGrayRamp);
    std::int32_t count = -1;
    // Counting works and gives 0, so a caller can see that there is no ramp before it asks for a
    // point.
    EXPECT_EQ(S_OK, gray->GetGrayCount(0, &count));
    EXPECT_EQ(0, count);
    ColorValue out{};
    const ColorValue lab = LabCV(50, 0, 0), cmyk = Cmyk16({10, 20, 30, 40});
    CmsPtr<ICmsProfileObject> preview;
    struct Case
    {
        const char* what;
        std::function<HRESULT()> call;
    };
    const std::vector<Case> cases = {
        {"gray point", [&] { return gray->GetGrayPoint(0, 0, &out); }},
        {"gray original", [&] { return gray->GetGrayOriginal(1, 0, &out); }},
        {"set gray point", [&] { return gray->SetGrayPoint(2, 0, &cmyk); }},
        {"gray ramp query", [&] { return gray->QueryGrayRamp(0, &out, &out); }},
        {"colour edit", [&] { return colors->AddColorEdit(0, &lab, &cmyk, 10, 10, u"x"); }},
        {"colour preview", [&] { return colors->PreviewColorEdit(0, &lab, 10, 10, preview.Out()); }},
    };
    for (const Case& c : cases) {
        CmsClearLastError();
        EXPECT_EQ(E_INVALIDARG, c.call()) << c.what;
        EXPECT_FALSE(CmsLastError().empty()) << c.what;
    }
    // The refused colour edit must not have left an entry behind, and the form below must have the
    // source's tags unchanged.
    EXPECT_EQ(S_OK, colors->GetColorEditCount(0, &count));
    EXPECT_EQ(0, count);
    EXPECT_EQ(Tags(ReadBytes(CmykLink())), Tags(FormBytes(edit.Get(), 1, dir / "f.icc")));

    // The link preview is a link's only.
    auto printer = s.Edit(Cmyk17(), kCmsEditInverse);
    // A printer profile's edit object has this interface as well, but its call is refused. The
    // null output is reported as such even here, so it is checked before the kind of profile.
    auto linkPreview = As<ICmsLinkPreview>(printer.Get(), IID_ICmsLinkPreview);
    ASSERT_TRUE(linkPreview);
    EXPECT_EQ(E_INVALIDARG, linkPreview->GetUneditedLink(nullptr, preview.Out()));
    EXPECT_EQ(E_POINTER, linkPreview->GetUneditedLink(nullptr, nullptr));
}

// A link's edits saved in it come back in a fresh instance, and editing on
// gives the same tables as editing on without closing.
TEST(EditObject, SavedLinkEditsComeBack)
{
    const fs::path dir = TestDir("link-saved");
    Session s;
    auto edit = s.Edit(RgbLink(), kCmsEditInverse);
    ASSERT_TRUE(edit);
    auto curves = As<ICmsCurveEdit>(edit.Get(), IID_ICmsCurveEditInverse);
    auto balance = As<ICmsColorBalance>(edit.Get(), IID_ICmsColorBalance);
    auto tone = As<ICmsToneEdit>(edit.Get(), IID_ICmsToneEdit);
    const double ab[2] = {3, -4}, lighter[3] = {50, 70, 50};
    // One edit for each of several kinds, on intents 0, 1's neighbour 2 and both sides of the
    // link's table: a balance, an input curve for the third channel and a tone.
    ASSERT_EQ(S_OK, balance->SetBalance(1, 0, ab));
    ASSERT_EQ(S_OK, curves->SetInputCurve(0, 2, 3, kCyanUp));
    ASSERT_EQ(S_OK, tone->SetTone(3, 2, lighter));
    const fs::path saved = dir / "saved.icc";
    const auto savedTags = Tags(FormBytes(edit.Get(), 1, saved));
    ASSERT_TRUE(savedTags.count(kEDTS));

    Session fresh;
    auto again = fresh.Edit(saved, kCmsEditInverse);
    ASSERT_TRUE(again);
    double got[2] = {};
    ASSERT_EQ(S_OK, As<ICmsColorBalance>(again.Get(), IID_ICmsColorBalance)->GetBalance(1, 0, got));
    // The numbers must be exactly equal, so they are saved without rounding.
    EXPECT_EQ(ab[0], got[0]);
    EXPECT_EQ(ab[1], got[1]);
    double toneGot[3] = {};
    ASSERT_EQ(S_OK, As<ICmsToneEdit>(again.Get(), IID_ICmsToneEdit)->GetTone(2, toneGot));
    EXPECT_EQ(70, toneGot[1]);
    // Saving again without a change must give the same tags, the saved edits among them.
    EXPECT_EQ(savedTags, Tags(FormBytes(again.Get(), 1, dir / "again.icc")));
    // Goes on with an intent that had no edit before, so the reopened object must be able to make
    // that table from the unedited link.
    for (ICmsUnknown* e : {edit.Get(), again.Get()})
        ASSERT_EQ(S_OK, As<ICmsCurveEdit>(e, IID_ICmsCurveEditInverse)->SetOutputCurve(1, 3, 3, kCyanUp));
    EXPECT_EQ(Tags(FormBytes(edit.Get(), 1, dir / "a.icc")), Tags(FormBytes(again.Get(), 1, dir / "b.icc")));
}

// The link preview: the unedited link as a profile of its input space,
// alone what the link prints on its destination, in the middle of a chain
// what the source profile and the link give; edits leave it as it was.
TEST(EditObject, LinkPreviewShowsTheUneditedLink)
{
    const fs::path dir = TestDir("link-preview");
    Session s;
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHPROFILE srgb = cmsOpenProfileFromFile((IccDir() / "sRGB.icc").string().c_str(), "r");
    cmsHPROFILE destination = cmsOpenProfileFromFile(Cmyk17().string().c_str(), "r");
    struct Case
    {
        fs::path link, source;
    };
    // One link has the same kind of colour space on both sides and one goes from RGB to CMYK, each
    // paired with the source profile it was built from.
    for (const Case& c : {Case{CmykLink(), GhostCmyk()}, Case{RgbLink(), IccDir() / "sRGB.icc"}}) {
        SCOPED_TRACE(c.link.string());
        auto edit = s.Edit(c.link, kCmsEditInverse);
        ASSERT_TRUE(edit);
        auto preview = As<ICmsLinkPreview>(edit.Get(), IID_ICmsLinkPreview);
        ASSERT_TRUE(preview);
        CmsPtr<ICmsProfileObject> p;
        ASSERT_EQ(S_OK, preview->GetUneditedLink(nullptr, p.Out()));
        const fs::path path = dir / "preview.icc";
        ASSERT_EQ(S_OK, SaveAs(p.Get(), path));
        const auto bytes = ReadBytes(path);

        cmsHPROFILE h = cmsOpenProfileFromFile(path.string().c_str(), "r");
        cmsHPROFILE link = cmsOpenProfileFromFile(c.link.string().c_str(), "r");
        cmsHPROFILE source = cmsOpenProfileFromFile(c.source.string().c_str(), "r");
        ASSERT_TRUE(h && link && source);
        // The preview belongs to the input space of the link, not to its destination.
        EXPECT_EQ(cmsGetColorSpace(link), cmsGetColorSpace(h));
        const cmsUInt32Number dev = cmsFormatterForColorspaceOfProfile(h, 2, FALSE);
        const int channels = int(cmsChannelsOf(cmsGetColorSpace(h)));
        // Alone: device values as the link prints them.
        cmsHPROFILE alone[2] = {h, lab}, printed[3] = {link, destination, lab};
        cmsHTRANSFORM a = cmsCreateMultiprofileTransform(alone, 2, dev, TYPE_Lab_DBL, 1, cmsFLAGS_NOCACHE);
        cmsHTRANSFORM b = cmsCreateMultiprofileTransform(printed, 3, dev, TYPE_Lab_DBL, 1, cmsFLAGS_NOCACHE);
        // In the middle (lcms2 lists it twice): sRGB colours through the
        // source profile and the link.
        cmsHPROFILE middle[4] = {srgb, h, h, lab}, chain[5] = {srgb, source, link, destination, lab};
        // The preview stands in the chain twice because lcms2 uses a profile in one direction per
        // place: first from Lab to the device values, then from these back to Lab. The reference
        // chain below does the same with the source profile, the link and its destination.
        cmsHTRANSFORM m = cmsCreateMultiprofileTransform(middle, 4, TYPE_RGB_16, TYPE_Lab_DBL, 1, cmsFLAGS_NOCACHE);
        cmsHTRANSFORM r = cmsCreateMultiprofileTransform(chain, 5, TYPE_RGB_16, TYPE_Lab_DBL, 1, cmsFLAGS_NOCACHE);
        ASSERT_TRUE(a);
        ASSERT_TRUE(b);
        ASSERT_TRUE(m);
        ASSERT_TRUE(r);
        // The fixed seed gives the same colours in every run, so a failure can be repeated.
        std::mt19937 random(46);
        std::uniform_int_distribution<int> value(0, 65535);
        double sumAlone = 0, sumMiddle = 0, worstAlone = 0, worstMiddle = 0;
        constexpr int kColours = 300;
        for (int i = 0; i < kColours; ++i) {
            std::uint16_t d[8] = {}, rgb[3] = {};
            // Only as many values as the link has inputs are drawn; the array has room for more.
            for (int k = 0; k < channels; ++k)
                d[k] = std::uint16_t(value(random));
            for (auto& v : rgb)
                v = std::uint16_t(value(random));
            std::array<double, 3> x{}, y{}, u{}, w{};
            cmsDoTransform(a, d, x.data(), 1);
            cmsDoTransform(b, d, y.data(), 1);
            cmsDoTransform(m, rgb, u.data(), 1);
            cmsDoTransform(r, rgb, w.data(), 1);
            sumAlone += DE(x, y);
            sumMiddle += DE(u, w);
            worstAlone = std::max(worstAlone, DE(x, y));
            worstMiddle = std::max(worstMiddle, DE(u, w));
        }
        RecordProperty("preview_alone_mean_de00", std::to_string(sumAlone / kColours));
        RecordProperty("preview_middle_mean_de00", std::to_string(sumMiddle / kColours));
        // The mean must be small, while single colours may differ by up to 3, as the preview's
        // tables are sampled from the chain they are compared with.
        EXPECT_LT(sumAlone / kColours, 0.5) << "worst " << worstAlone;
        EXPECT_LT(sumMiddle / kColours, 0.5) << "worst " << worstMiddle;
        EXPECT_LT(worstAlone, 3.0);
        EXPECT_LT(worstMiddle, 3.0);
        for (cmsHTRANSFORM t : {a, b, m, r})
            cmsDeleteTransform(t);
        for (cmsHPROFILE x : {h, link, source})
            cmsCloseProfile(x);

        // Edits do not touch it.
        const double ab[2] = {6, 6};
        // The edit is on intent 1, the one the transforms above use. Here the complete files are
        // compared, header included, and not just their tags.
        ASSERT_EQ(S_OK, As<ICmsColorBalance>(edit.Get(), IID_ICmsColorBalance)->SetBalance(3, 1, ab));
        CmsPtr<ICmsProfileObject> later;
        ASSERT_EQ(S_OK, preview->GetUneditedLink(nullptr, later.Out()));
        ASSERT_EQ(S_OK, SaveAs(later.Get(), dir / "later.icc"));
        EXPECT_EQ(bytes, ReadBytes(dir / "later.icc"));
    }
    cmsCloseProfile(destination);
    cmsCloseProfile(srgb);
    cmsCloseProfile(lab);
}

// The same edits give the same bytes, and the same gamut, whatever the
// number of threads that build them.
TEST(EditObject, SameEditsSameBytesForAnyThreadCount)
{
    const fs::path dir = TestDir("threads");
    struct Result
    {
        std::vector<std::uint8_t> printer, both, link;
        std::vector<float> gamut;
    };
    auto run = [&](int threads) {
        // The thread count is set before the session starts, so everything in this run is built
        // with it.
        cms::SetBuildThreads(threads);
        Session s;
        Result r;
        const double lighter[3] = {40, 65, 55}, ab[2] = {2, -3};
        // Both modes get the same set of edits, spread over the three intents. The second mode
        // also has to rebuild the forward tables.
        for (std::uint32_t option : {kCmsEditInverse, kCmsEditBoth}) {
            auto edit = s.Edit(Cmyk17(), option);
            EXPECT_EQ(S_OK, As<ICmsCurveEdit>(edit.Get(), IID_ICmsCurveEditInverse)->SetOutputCurve(0, 0, 3, kCyanUp));
            EXPECT_EQ(S_OK, As<ICmsToneEdit>(edit.Get(), IID_ICmsToneEdit)->SetTone(3, 1, lighter));
            EXPECT_EQ(S_OK, As<ICmsColorBalance>(edit.Get(), IID_ICmsColorBalance)->SetBalance(1, 2, ab));
            const ColorValue source = LabCV(55, 20, 10), target = Cmyk16({20, 40, 30, 5});
            EXPECT_EQ(S_OK, As<ICmsColorEdits>(edit.Get(), IID_ICmsColorEdits)
                                ->AddColorEdit(0, &source, &target, 10, 15, u"c"));
            SelectiveEditEntry entry{LabCV(60, 10, 10), LabCV(62, 14, 8), 10, 10, u"s", {}};
            EXPECT_EQ(S_OK, As<ICmsSelectiveEdits>(edit.Get(), IID_ICmsSelectiveEdits)
                                ->ReplaceAllSelective(1, 1, &entry, 2));
            // A reference, so the next line stores the file directly in the result for this mode.
            auto& bytes = option == kCmsEditInverse ? r.printer : r.both;
            bytes = FormBytes(edit.Get(), 1, dir / "f.icc");
            if (option == kCmsEditInverse) {
                auto gamut = As<ICmsProfileModel>(edit.Get(), IID_ICmsProfileModel);
                double minL = 0, maxL = 0;
                std::int32_t count = 0;
                float* data = nullptr;
                EXPECT_EQ(S_OK, gamut->ComputeGamutBoundary(1, &minL, &maxL, &count, &data, 1));
                // The data is copied with its full count before it is freed, since it is compared
                // with other runs later.
                r.gamut.assign(data, data + count);
                CmsTaskFree(data);
            }
        }
        auto link = s.Edit(CmykLink(), kCmsEditInverse);
        EXPECT_EQ(S_OK, As<ICmsToneEdit>(link.Get(), IID_ICmsToneEdit)->SetTone(3, 0, lighter));
        EXPECT_EQ(S_OK, As<ICmsCurveEdit>(link.Get(), IID_ICmsCurveEditInverse)->SetInputCurve(2, 1, 3, kCyanUp));
        r.link = FormBytes(link.Get(), 1, dir / "l.icc");
        return r;
    };
    struct Restore
    {
        // Runs however the test ends, so a chosen thread count does not reach the tests after this
        // one.
        ~Restore() { cms::SetBuildThreads(0); }
    } restore;
    // A single thread gives the reference for the others.
    const Result one = run(1);
    for (int threads : {3, 8}) {
        const Result many = run(threads);
        EXPECT_EQ(one.printer, many.printer) << threads << " threads";
        EXPECT_EQ(one.both, many.both) << threads << " threads";
        EXPECT_EQ(one.link, many.link) << threads << " threads";
        EXPECT_EQ(one.gamut, many.gamut) << threads << " threads";
    }
    // Two empty results would compare equal, so the reference is checked for content too.
    EXPECT_FALSE(one.printer.empty());
    EXPECT_FALSE(one.gamut.empty());
}

// A cancel stops the gamut while it still has the edited tables rebuilt;
// nothing half-built is kept.
TEST(EditObject, GamutCancelStopsTheTableRebuild)
{
    Session s;
    const fs::path dir = TestDir("cancel-tables");
    auto edit = s.Edit(Cmyk33(), kCmsEditInverse);
    ASSERT_EQ(S_OK, As<ICmsCurveEdit>(edit.Get(), IID_ICmsCurveEditInverse)->SetOutputCurve(0, 1, 3, kCyanUp));
    auto gamut = As<ICmsProfileModel>(edit.Get(), IID_ICmsProfileModel);
    CmsPtr<IProfileBuilder> builder;
    ASSERT_EQ(S_OK, CmsCreateRequired(CLSID_ProfileBuilder, IID_IProfileBuilder, builder));
    auto cancel = MakeCmsCancelToken();
    // The cancel is set before the work starts, so the first look at it must end the call, which
    // here is during the rebuilding of the 33-step tables. No progress sink is attached.
    cancel->store(true);
    ASSERT_EQ(S_OK, builder->Attach(gamut.Get(), nullptr, cancel));
    double lo = 0, hi = 0;
    std::int32_t n = 0;
    float* block = nullptr;
    EXPECT_EQ(E_ABORT, gamut->ComputeGamutBoundary(0, &lo, &hi, &n, &block, 1));
    // After an abort there is no block, so the caller has nothing to free.
    EXPECT_EQ(nullptr, block);
    builder->Detach(gamut.Get());
    // Asks the cancelled object for its tables and compares them with those of a second object
    // that was given the same edit and not cancelled. Leftovers of the stopped rebuild would make
    // the two differ.
    const auto once = FormBytes(edit.Get(), 0, dir / "a.icc");
    auto again = s.Edit(Cmyk33(), kCmsEditInverse);
    ASSERT_EQ(S_OK, As<ICmsCurveEdit>(again.Get(), IID_ICmsCurveEditInverse)->SetOutputCurve(0, 1, 3, kCyanUp));
    EXPECT_EQ(once, FormBytes(again.Get(), 0, dir / "b.icc"));
}

// A link's gamut is what it prints on its destination; a desired colour
// maps through the source profile, the edited link and the destination.
TEST(EditObject, DeviceLinkGamutAndMapping)
{
    Session s;
    auto edit = s.Edit(RgbLink(), kCmsEditInverse);
    ASSERT_TRUE(edit);
    auto gamut = As<ICmsProfileModel>(edit.Get(), IID_ICmsProfileModel);
    ASSERT_TRUE(gamut);
    const ColorValue grey = LabCV(55, 0, 0), far = LabCV(50, 120, -120);
    ColorValue printed{};
    std::int32_t inside = -1;
    // A mid grey can be printed, so it must be reported as inside and come back within 2 of
    // itself.
    ASSERT_EQ(S_OK, gamut->MapDesired(1, &grey, &printed, &inside));
    EXPECT_EQ(1, inside);
    double lab[3];
    std::memcpy(lab, printed.channels, sizeof lab);
    EXPECT_LT(DE({55, 0, 0}, {lab[0], lab[1], lab[2]}), 2.0);
    // The test for printed colours and the mapping must agree that this strong violet is out of
    // reach.
    ASSERT_EQ(S_OK, gamut->IsPrintedInGamut(1, &far, &inside));
    EXPECT_EQ(0, inside);
    ASSERT_EQ(S_OK, gamut->MapDesired(1, &far, &printed, &inside));
    EXPECT_EQ(0, inside);
}

// The saved form follows a renamed edit: a name is saved with the edits.
TEST(EditObject, RenamedEditIsSavedUnderItsNewName)
{
    const fs::path dir = TestDir("rename");
    Session s;
    auto edit = s.Edit(Cmyk17(), kCmsEditInverse);
    auto colors = As<ICmsColorEdits>(edit.Get(), IID_ICmsColorEdits);
    const ColorValue source = LabCV(60, 10, 10), target = Cmyk16({10, 20, 30, 0});
    ASSERT_EQ(S_OK, colors->AddColorEdit(1, &source, &target, 10, 10, u"before"));
    // Saves once under the old name, so that anything the object keeps from this save must be
    // renewed when the name changes.
    FormBytes(edit.Get(), 1, dir / "a.icc");
    ASSERT_EQ(S_OK, colors->SetColorEditName(1, 0, u"after\x1E" u"1"));
    FormBytes(edit.Get(), 1, dir / "b.icc");
    Session fresh;
    auto again = fresh.Edit(dir / "b.icc", kCmsEditInverse);
    char16_t* name = nullptr;
    ASSERT_EQ(S_OK, As<ICmsColorEdits>(again.Get(), IID_ICmsColorEdits)->GetColorEditName(1, 0, &name));
    TaskPtr<char16_t> hold(name);
    EXPECT_EQ(std::u16string(u"after\x1E" u"1"), std::u16string(name));
}

namespace {

// Points at 0.9 and 1.1 of a boundary's chroma at its own hues and levels,
// and a grey.
struct RingPoint
{
    // The place of the point and the answer expected for it, 1 for inside and 0 for outside.
    double lab[3];
    int inside;
};

std::vector<RingPoint> RingPoints(const std::vector<float>& block)
{
    // Starts with the grey, which must be inside. Eight hues and three levels then give up to 48
    // more points, in pairs on either side of the boundary.
    std::vector<RingPoint> points{{{50, 0, 0}, 1}};
    for (int h = 0; h < 360; h += 45)
        for (int level : {40, 128, 200}) {
            // The levels of one hue lie together, three floats each, so the hue is multiplied by
            // the number of levels.
            const float* b = block.data() + 3 * (std::size_t(h) * kCmsGamutLevels + std::size_t(level));
            const double cb = std::hypot(double(b[1]), double(b[2]));
            if (cb < 5)
                continue;
            for (double f : {0.9, 1.1}) {
                // The point is set on the hue's own direction at the lightness found in the block;
                // the chroma alone is scaled.
                const double c = f * cb, r = h * 3.14159265358979323846 / 180;
                points.push_back({{double(b[0]), c * std::cos(r), c * std::sin(r)}, f < 1 ? 1 : 0});
            }
        }
    return points;
}

std::vector<float> BoundaryBlock(ICmsProfileModel* model, std::int32_t intent)
{
    double minL = 0, maxL = 0;
    std::int32_t count = 0;
    float* data = nullptr;
    EXPECT_EQ(S_OK, model->ComputeGamutBoundary(intent, &minL, &maxL, &count, &data, 1));
    // Copies the block and frees the engine's buffer, so the caller has no memory to care for.
    std::vector<float> block(data, data + count);
    CmsTaskFree(data);
    return block;
}

} // namespace

// The gamut object of a plain profile or link tests and maps colours as the
// edit object does on the unedited profile, agrees with its own boundary,
// and maps through the profile's tables as lcms2 does.
TEST(EditObject, PlainGamutObjectTestsAndMapsAsTheEditObject)
{
    Session s;
    auto profile = Open(s.loader.Get(), Cmyk17());
    CmsPtr<ICmsUnknown> model;
    // The plain object comes straight from the profile, the other from an edit object without
    // edits, so the two should give the same answers.
    ASSERT_EQ(S_OK, s.file->GetProfileModel(profile.Get(), 0, model.Out()));
    auto plain = As<ICmsProfileModel>(model.Get(), IID_ICmsProfileModel);
    auto edit = s.Edit(Cmyk17(), kCmsEditInverse);
    auto edited = As<ICmsProfileModel>(edit.Get(), IID_ICmsProfileModel);
    ASSERT_TRUE(plain && edited);

    double minL = 0, maxL = 0;
    std::int32_t count = 0;
    float* data = nullptr;
    ASSERT_EQ(S_OK, plain->ComputeGamutBoundary(1, &minL, &maxL, &count, &data, 1));
    const std::vector<float> block(data, data + count);
    CmsTaskFree(data);

    cmsHPROFILE file = cmsOpenProfileFromFile(Cmyk17().string().c_str(), "r");
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    // The oracle uses the same intent as the calls below and works in doubles at both ends, so no
    // 16-bit rounding comes between the two.
    cmsHTRANSFORM to = cmsCreateTransform(lab, TYPE_Lab_DBL, file, TYPE_CMYK_DBL, 1, cmsFLAGS_NOCACHE);
    cmsHTRANSFORM back = cmsCreateTransform(file, TYPE_CMYK_DBL, lab, TYPE_Lab_DBL, 1, cmsFLAGS_NOCACHE);
    ASSERT_TRUE(to && back);

    const std::vector<RingPoint> points = RingPoints(block);
    // Makes sure that enough points were far enough from the neutral axis to be kept.
    ASSERT_GT(points.size(), 30u);
    for (const RingPoint& p : points) {
        const ColorValue v = LabCV(p.lab[0], p.lab[1], p.lab[2]);
        std::int32_t a = -1, b = -1, mapA = -1, mapB = -1;
        ColorValue printedA{}, printedB{};
        ASSERT_EQ(S_OK, plain->IsPrintedInGamut(1, &v, &a));
        ASSERT_EQ(S_OK, edited->IsPrintedInGamut(1, &v, &b));
        ASSERT_EQ(S_OK, plain->MapDesired(1, &v, &printedA, &mapA));
        ASSERT_EQ(S_OK, edited->MapDesired(1, &v, &printedB, &mapB));
        EXPECT_EQ(p.inside, a) << p.lab[0] << " " << p.lab[1] << " " << p.lab[2];
        EXPECT_EQ(a, b);
        // The flag from mapping a colour must be the same as the answer of the inside test, in
        // both objects.
        EXPECT_EQ(a, mapA);
        EXPECT_EQ(b, mapB);
        double x[3], y[3], device[4], oracle[3];
        std::memcpy(x, printedA.channels, sizeof x);
        std::memcpy(y, printedB.channels, sizeof y);
        cmsDoTransform(to, p.lab, device, 1);
        cmsDoTransform(back, device, oracle, 1);
        for (int k = 0; k < 3; ++k) {
            // The two objects are expected to compute the same way and may differ by 1e-9; lcms2
            // itself is allowed a little more.
            EXPECT_NEAR(x[k], y[k], 1e-9);
            EXPECT_NEAR(x[k], oracle[k], 1e-6);
        }
    }
    cmsDeleteTransform(to);
    cmsDeleteTransform(back);
    cmsCloseProfile(lab);
    cmsCloseProfile(file);

    // What is refused, with its reason.
    const ColorValue grey = LabCV(50, 0, 0), nan = LabCV(std::nan(""), 0, 0), device = Cmyk16({0, 0, 0, 0});
    ColorValue printed{};
    std::int32_t inside = 0;
    // Each call has one fault: a missing pointer, a colour that is no number or is not Lab, or an
    // intent outside 0 to 3.
    EXPECT_EQ(E_POINTER, plain->IsPrintedInGamut(1, nullptr, &inside));
    EXPECT_EQ(E_POINTER, plain->IsPrintedInGamut(1, &grey, nullptr));
    EXPECT_EQ(E_POINTER, plain->MapDesired(1, &grey, nullptr, &inside));
    EXPECT_EQ(E_INVALIDARG, plain->IsPrintedInGamut(1, &nan, &inside));
    EXPECT_EQ(E_INVALIDARG, plain->MapDesired(1, &device, &printed, &inside));
    EXPECT_EQ(E_INVALIDARG, plain->IsPrintedInGamut(4, &grey, &inside));
    EXPECT_EQ(E_INVALIDARG, plain->MapDesired(-1, &grey, &printed, &inside));

    // A link maps from its source through the link to its destination.
    auto link = Open(s.loader.Get(), RgbLink());
    CmsPtr<ICmsUnknown> linkModel;
    ASSERT_EQ(S_OK, s.file->GetLinkModel(link.Get(), 4096, linkModel.Out()));
    auto plainLink = As<ICmsProfileModel>(linkModel.Get(), IID_ICmsProfileModel);
    // The edit object's own pointer ends with this statement, so the queried interface alone keeps
    // the object alive.
    auto editLink = As<ICmsProfileModel>(s.Edit(RgbLink(), kCmsEditInverse).Get(), IID_ICmsProfileModel);
    ASSERT_TRUE(plainLink && editLink);
    for (const ColorValue& v : {grey, LabCV(60, 30, -20), LabCV(50, 120, -120)}) {
        ColorValue a{}, b{};
        std::int32_t inA = -1, inB = -1;
        ASSERT_EQ(S_OK, plainLink->MapDesired(1, &v, &a, &inA));
        ASSERT_EQ(S_OK, editLink->MapDesired(1, &v, &b, &inB));
        EXPECT_EQ(inA, inB);
        // For a link the three numbers must match to the last bit, the colour far outside
        // included.
        EXPECT_EQ(0, std::memcmp(a.channels, b.channels, 3 * sizeof(double)));
    }
}

// A tag written into a profile after its gamut object kept a boundary: the
// Lab test and the mapping follow the profile as it is now, as the
// boundary does.
TEST(EditObject, PlainGamutObjectFollowsWrittenTables)
{
    Session s;
    // The same printer printing half the chroma.
    static const fs::path faded = WriteLutProfile(
        TestDir("fixtures") / "cmyk17-faded.icc", cmsSigCmykData, 4, 17, false,
        {[](const double* dev, double* lab) {
             // Halving a* and b* after the normal forward function brings the whole gamut closer
             // to the neutral axis.
             CmykFn().a2b(dev, lab);
             lab[1] *= 0.5;
             lab[2] *= 0.5;
         },
         [](const double* lab, double* dev) {
             // The inverse asks for twice the chroma, which the forward function then halves
             // again. The two tables therefore still fit each other for colours the printer can
             // reach.
             const double wide[3] = {lab[0], lab[1] * 2, lab[2] * 2};
             CmykFn().b2a(wide, dev);
         }});
    auto profile = Open(s.loader.Get(), Cmyk17());
    CmsPtr<ICmsEditableProfile> editable;
    // Works on an editable copy, so the shared fixture keeps its tables. The model below is made
    // from this same copy, which is how a tag written later can reach it.
    ASSERT_EQ(S_OK, profile->GetEditableCopy(editable.Out()));
    auto object = Query<ICmsProfileObject>(editable.Get(), IID_ICmsProfileObject);
    CmsPtr<ICmsUnknown> unknown;
    ASSERT_EQ(S_OK, s.file->GetProfileModel(object.Get(), 0, unknown.Out()));
    auto model = As<ICmsProfileModel>(unknown.Get(), IID_ICmsProfileModel);
    ASSERT_TRUE(model);

    // Checks a ring of points against the answers they were made with, by the inside test and by
    // the mapping. It is used for the boundary before and after the tables are changed.
    auto answers = [&](const std::vector<RingPoint>& points, const char* what) {
        for (const RingPoint& p : points) {
            SCOPED_TRACE(testing::Message() << what << ": " << p.lab[0] << " " << p.lab[1] << " " << p.lab[2]);
            const ColorValue v = LabCV(p.lab[0], p.lab[1], p.lab[2]);
            std::int32_t inside = -1, mapped = -1;
            ColorValue printed{};
            ASSERT_EQ(S_OK, model->IsPrintedInGamut(1, &v, &inside));
            ASSERT_EQ(S_OK, model->MapDesired(1, &v, &printed, &mapped));
            EXPECT_EQ(p.inside, inside);
            EXPECT_EQ(p.inside, mapped);
        }
    };
    const auto wide = RingPoints(BoundaryBlock(model.Get(), 1));
    answers(wide, "as opened"); // the boundary is now kept

    const auto tags = Tags(ReadBytes(faded));
    // Writes both tables of intent 1, the one that all calls here use, taken from the faded
    // printer's file.
    for (std::uint32_t sig : {kA2B0 + 1, kB2A0 + 1})
        ASSERT_EQ(S_OK, editable->WriteTag(sig, std::uint32_t(tags.at(sig).size()), tags.at(sig).data()));
    // The same model object is asked again; a boundary kept from before would give the old, wider
    // ring.
    const auto narrow = RingPoints(BoundaryBlock(model.Get(), 1));
    answers(narrow, "tables written");
    // The colours just inside the old boundary are well outside the new one.
    std::size_t out = 0;
    for (const RingPoint& p : wide) {
        const ColorValue v = LabCV(p.lab[0], p.lab[1], p.lab[2]);
        std::int32_t inside = -1;
        ASSERT_EQ(S_OK, model->IsPrintedInGamut(1, &v, &inside));
        // Counts points that were inside with a chroma above 10, so not the grey, and that are
        // outside now.
        out += p.inside == 1 && std::hypot(p.lab[1], p.lab[2]) > 10 && inside == 0;
    }
    // About half of the points were made as inside ones, so a third of all means that around two
    // thirds of those have changed sides.
    EXPECT_GT(out, wide.size() / 3);
}
