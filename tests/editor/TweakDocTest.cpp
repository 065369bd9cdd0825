// The editor document without a frame: its profile slots and edit object,
// the chains of its transforms, the preview update, and the rendered
// bitmaps checked against lcms2 running the same chain.

#include "core/EngineClient.h"
#include "core/wx/Messages.h"
#include "core/wx/MonitorProfile.h"
#include "core/wx/Preferences.h"
#include "editor/TweakBarLayout.h"
#include "core/wx/ResourceModule.h"
#include "editor/ProgressStack.h"
#include "editor/TweakDoc.h"
#include "editor/TweakEditor.h"
#include "editor/TweakImage.h"
#include "engine/CmsBuildMonitor.h"
#include "tests/engine/EngineTestUtil.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>

#include <unistd.h>

using namespace enginetest;

namespace {

// Each value is the tag's four ASCII characters packed big end first: 0x41324230 spells A2B0. The
// digit is the low byte, so adding 1 or 2 to kA2B0 or kB2A0 gives the tag for the next intent,
// which WritePrinterProfile relies on.
constexpr std::uint32_t kA2B0 = 0x41324230, kA2B1 = 0x41324231, kA2B2 = 0x41324232, kB2A0 = 0x42324130;

// The process id in the path keeps test processes running at the same time from overwriting each
// other's files. The directory is created on each call, so for a "missing file" case the folder
// exists and just the file in it does not.
fs::path Dir(const std::string& name)
{
    const fs::path d = quarel::test::OutputDir() / ("tweakdoc-" + std::to_string(getpid())) / name;
    fs::create_directories(d);
    return d;
}

// ---- profiles made for the tests ------------------------------------------------

using DeviceToLab = std::function<void(const double* device, int variant, double* lab)>;
using LabToDevice = std::function<void(const double* lab, double* device)>;

// What the lcms2 sampling callbacks get through their void pointer. The two function pointers are
// borrowed, so the functions must outlive the sampling. That holds because Table samples before it
// returns.
struct Cargo
{
    // Read by SampleForward alone; SampleInverse uses b2a. Both are filled in either way.
    const DeviceToLab* a2b;
    const LabToDevice* b2a;
    int channels;
    int variant;
    // Selects the 16-bit Lab encoding, which must agree with the version written in the profile
    // header or the table's colours are read back shifted.
    bool v4;
};

// Called by lcms2 once for each grid node with the node's device values as 16-bit numbers. It
// scales them to 0..1, asks the a2b function for Lab and encodes that for the profile version.
// Returning TRUE lets the sampling go on.
int SampleForward(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo)
{
    const auto& c = *static_cast<const Cargo*>(cargo);
    double dev[8], lab[3];
    for (int k = 0; k < c.channels; ++k)
        dev[k] = in[k] / 65535.0;
    (*c.a2b)(dev, c.variant, lab);
    // The two versions place the same Lab colour at different codes. L* 100 is 65280 in version 2
    // and 65535 in version 4; a* 0 is 128 * 256 = 32768 in version 2 and 128 * 257 = 32896 in
    // version 4.
    const double lScale = c.v4 ? 655.35 : 652.80, abScale = c.v4 ? 257.0 : 256.0;
    out[0] = cmsUInt16Number(std::lround(std::clamp(lab[0], 0.0, 100.0) * lScale));
    // Clamping after adding 128 limits a* and b* to -128..127, so the rounded product still fits
    // 16 bits: at most 255 * 257 = 65535.
    for (int k = 1; k < 3; ++k)
        out[k] = cmsUInt16Number(std::lround(std::clamp(lab[k] + 128.0, 0.0, 255.0) * abScale));
    return TRUE;
}

// The counterpart of SampleForward: the node's 16-bit Lab is decoded with the same scales, and the
// device values from b2a are clamped to 0..1 before they are stored.
int SampleInverse(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo)
{
    const auto& c = *static_cast<const Cargo*>(cargo);
    const double lScale = c.v4 ? 655.35 : 652.80, abScale = c.v4 ? 257.0 : 256.0;
    const double lab[3] = {in[0] / lScale, in[1] / abScale - 128.0, in[2] / abScale - 128.0};
    // Zeroed so that a channel the b2a function leaves alone is stored as no ink instead of as
    // stray memory.
    double dev[8] = {};
    (*c.b2a)(lab, dev);
    for (int k = 0; k < c.channels; ++k)
        out[k] = cmsUInt16Number(std::lround(std::clamp(dev[k], 0.0, 1.0) * 65535.0));
    return TRUE;
}

// Builds a pipeline of curves, grid table and curves, and gives it to the caller, who frees it
// with cmsPipelineFree. The stages put into the pipeline belong to it and go with it.
cmsPipeline* Table(int in, int out, int grid, cmsSAMPLER16 sampler, Cargo cargo)
{
    cmsPipeline* lut = cmsPipelineAlloc(nullptr, cmsUInt32Number(in), cmsUInt32Number(out));
    cmsStage* clut = cmsStageAllocCLut16bit(nullptr, cmsUInt32Number(grid), cmsUInt32Number(in),
                                            cmsUInt32Number(out), nullptr);
    // The grid is filled during this call, so pointing at the by-value parameter is enough: lcms2
    // has no use for the cargo afterwards.
    cmsStageSampleCLut16bit(clut, sampler, &cargo, 0);
    // A null curve list gives identity curves, so the values reach and leave the grid unchanged.
    // The order of the insertions matters: curves first, then the grid, then the curves for the
    // output channels.
    cmsPipelineInsertStage(lut, cmsAT_BEGIN, cmsStageAllocToneCurves(nullptr, cmsUInt32Number(in), nullptr));
    cmsPipelineInsertStage(lut, cmsAT_END, clut);
    cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, cmsUInt32Number(out), nullptr));
    return lut;
}

// A printer profile whose colorimetric forward table (A2B1) differs from the
// perceptual and saturation ones, so that proof copies show.
fs::path WritePrinterProfile(const fs::path& path, cmsColorSpaceSignature space, int channels, int grid,
                             int forwardGrid, bool v4, const DeviceToLab& a2b, const LabToDevice& b2a,
                             bool withInverse = true)
{
    cmsHPROFILE h = cmsCreateProfilePlaceholder(nullptr);
    // This number and the v4 flag passed to Table have to change together, since the samplers
    // encode Lab according to the flag.
    cmsSetProfileVersion(h, v4 ? 4.3 : 2.1);
    cmsSetDeviceClass(h, cmsSigOutputClass);
    cmsSetColorSpace(h, space);
    cmsSetPCS(h, cmsSigLabData);
    cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(mlu, "en", "US", path.stem().string().c_str());
    cmsWriteTag(h, cmsSigProfileDescriptionTag, mlu);
    cmsWriteTag(h, cmsSigCopyrightTag, mlu);
    cmsMLUfree(mlu);
    cmsWriteTag(h, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    // One round for each of the three table pairs. Just the round with i == 1 samples with variant
    // 1, so A2B1 differs from A2B0 and A2B2, while the three inverse tables come out the same.
    for (int i = 0; i < 3; ++i) {
        cmsPipeline* a = Table(channels, 3, forwardGrid, SampleForward, {&a2b, &b2a, channels, i == 1 ? 1 : 0, v4});
        cmsWriteTag(h, cmsTagSignature(kA2B0 + i), a);
        // cmsWriteTag keeps its own copy of a pipeline, so the one built here is freed right after
        // it is written.
        cmsPipelineFree(a);
        if (withInverse) {
            cmsPipeline* b = Table(3, channels, grid, SampleInverse, {&a2b, &b2a, channels, 0, v4});
            cmsWriteTag(h, cmsTagSignature(kB2A0 + i), b);
            cmsPipelineFree(b);
        }
    }
    // EXPECT, not ASSERT, because ASSERT needs a function that returns void. If saving fails the
    // path is still returned, and the test that opens it fails later as well.
    EXPECT_TRUE(cmsSaveProfileToFile(h, path.string().c_str()));
    cmsCloseProfile(h);
    return path;
}

// A simple ink model, good enough to give each ink its own hue. Paper (all 0) is Lab 95, 0, 0.
// Full cyan, magenta and yellow give L 95 - 60 = 35, a 5 and b 5. Full black alone gives L 95 *
// 0.2 = 19 with a and b at 0. Variant 1 lowers L by 4 and raises b by 5.
void CmykToLab(const double* d, int variant, double* lab)
{
    const double ink = (d[0] + d[1] + d[2]) / 3;
    lab[0] = (95 - 60 * ink) * (1 - 0.8 * d[3]) - 4 * variant;
    lab[1] = (55 * d[1] - 35 * d[0] - 15 * d[2]) * (1 - d[3]);
    lab[2] = (60 * d[2] - 35 * d[0] - 20 * d[1]) * (1 - d[3]) + 5 * variant;
}

// A rough inverse of CmykToLab, not an exact one, so a round trip through the profile moves
// colours. Lab 65, 0, 0 gives ink (95 - 65) / 60 = 0.5 in the three colours and no black. Black
// starts below L 40.
void LabToCmyk(const double* lab, double* d)
{
    const double ink = std::clamp((95 - lab[0]) / 60, 0.0, 1.0);
    d[0] = std::clamp(ink - lab[1] / 120 - lab[2] / 120, 0.0, 1.0);
    d[1] = std::clamp(ink + lab[1] / 80, 0.0, 1.0);
    d[2] = std::clamp(ink + lab[2] / 80, 0.0, 1.0);
    d[3] = std::clamp((40 - lab[0]) / 60, 0.0, 1.0);
}

// Takes the first four channels as CMYK and lets the two extra inks darken by up to 10 each and
// pull a and b their own way. The order matters, since CmykToLab sets lab and the rest adjusts it.
void SixToLab(const double* d, int variant, double* lab)
{
    CmykToLab(d, variant, lab);
    lab[0] -= 10 * (d[4] + d[5]);
    lab[1] += 30 * d[4] - 30 * d[5];
    lab[2] += 25 * d[4] + 10 * d[5];
}

// The inverse leaves the two extra inks at 0, so they show up in a separation only if something
// other than this table puts them there.
void LabToSix(const double* lab, double* d)
{
    LabToCmyk(lab, d);
    d[4] = d[5] = 0;
}

// The static makes the file on the first call and hands out the same path afterwards, so tests
// that share the profile must not write to it.
fs::path CmykProfile()
{
    static const fs::path p = WritePrinterProfile(Dir("fixtures") / "cmyk9.icc", cmsSigCmykData, 4, 9, 9, false,
                                                  CmykToLab, LabToCmyk);
    return p;
}

fs::path SixProfile()
{
    // The forward grid is 5 because it has six inputs: 5^6 is 15625 nodes, where 9 would need
    // 531441. The inverse table has just the three Lab inputs, so 9 is cheap there (729 nodes).
    // This is also the fixture with version 4 encoding.
    static const fs::path p =
        WritePrinterProfile(Dir("fixtures") / "six9.icc", cmsSig6colorData, 6, 9, 5, true, SixToLab, LabToSix);
    return p;
}

// Forward tables only: the engine makes no edit object for it.
fs::path NoInverseProfile()
{
    static const fs::path p = WritePrinterProfile(Dir("fixtures") / "no-inverse.icc", cmsSigCmykData, 4, 9, 9,
                                                  false, CmykToLab, LabToCmyk, false);
    return p;
}

// An engine-built RGB to CMYK device link.
fs::path LinkProfile()
{
    // The lambda runs once, at the first call, and its result becomes the static path. The engine
    // is driven through its interfaces: a link object with build parameters, the two opened
    // profiles and a builder go into BuildDeviceLink, which hands back the profile to save.
    static const fs::path p = [] {
        auto instance = NewInstance();
        auto loader = Query<ICmsProfile>(instance.Get(), IID_ICmsProfile);
        auto file = Query<ICmsProfileFile>(instance.Get(), IID_ICmsProfileFile);
        CmsPtr<ICmsUnknown> link;
        EXPECT_EQ(S_OK, file->CreateLinkObject(link.Out()));
        auto build = Query<ICmsBuildParams>(link.Get(), IID_ICmsBuildParams);
        EXPECT_TRUE(build);
        // EXPECT does not stop the function, so the pointer is checked again before use. The same
        // holds for the built link below; if it is missing, the path is returned without a file
        // behind it.
        if (build) {
            EXPECT_EQ(S_OK, build->SetTableSize(9));
        }
        CmsPtr<IProfileBuilder> builder;
        EXPECT_EQ(S_OK, CmsCreateRequired(CLSID_ProfileBuilder, IID_IProfileBuilder, builder));
        auto src = enginetest::Open(loader.Get(), IccDir() / "sRGB.icc");
        auto dst = enginetest::Open(loader.Get(), CmykProfile());
        CmsPtr<ICmsEditableProfile> out;
        EXPECT_EQ(S_OK, file->BuildDeviceLink(link.Get(), src.Get(), dst.Get(), builder.Get(), out.Out()));
        const fs::path path = Dir("fixtures") / "rgb-link.icc";
        if (out) {
            EXPECT_EQ(S_OK, SaveAs(out.Get(), path));
        }
        return path;
    }();
    return p;
}

fs::path SrgbProfile() { return IccDir() / "sRGB.icc"; }

// A null profile gives an empty vector instead of a crash. Two empty vectors compare equal, so a
// test comparing tags should first assert that one side has bytes.
std::vector<std::uint8_t> TagBytes(ICmsProfileObject* p, std::uint32_t sig)
{
    return p ? ReadTagBytes(p, sig) : std::vector<std::uint8_t>{};
}

// An empty slot reads as an empty path, which is what the cases expecting no image profile compare
// with.
std::string PathOf(ICmsProfileObject* p) { return p ? CurFile(p) : std::string(); }

// ---- the document's surroundings ---------------------------------------------------

// Answers every message box and remembers its text.
struct Messages
{
    // One entry for each box that was asked for. Tests check that this is empty to prove an
    // operation stayed silent.
    std::vector<std::string> texts;
    MessageBoxHook previous;
    Messages()
    {
        // The hook captures this object's address, so it must stay where it is until the
        // destructor has put the previous hook back. Answering IDOK at once keeps a test from
        // waiting on a dialog.
        previous = SetMessageBoxHook([this](const wxString& text, const wxString&, unsigned, wxWindow*) {
            texts.push_back(text.utf8_string());
            return IDOK;
        });
    }
    ~Messages() { SetMessageBoxHook(previous); }
};

// A view that records the hints it is sent and reports a client size.
class StubView : public wxView, public ITweakViewArea
{
public:
    explicit StubView(wxSize size = wxSize(0, 0)) : m_size(size) {}
    void OnDraw(wxDC*) override {}
    void OnUpdate(wxView*, wxObject* hint) override
    {
        // A missing hint or one of another type is recorded as -1, so an unexpected plain update
        // shows in the list instead of passing as a hint value.
        auto* h = dynamic_cast<CTweakUpdateHint*>(hint);
        hints.push_back(h ? h->m_hint : -1);
    }
    wxSize GetViewClientSize() const override { return m_size; }
    std::vector<long> hints;

private:
    wxSize m_size;
};

// Takes a view off a document without the class library's closing of a
// document that loses its last view.
void Detach(CTweakDoc& d, wxView* view)
{
    // Setting a null document clears the view's own pointer but leaves the view in the document's
    // list, so it is taken out by hand. The view itself is not deleted here; that stays with the
    // caller.
    view->SetDocument(nullptr);
    d.GetViews().DeleteObject(view);
}

// The fixture shared by the document tests. It provides a current editor, catches message boxes
// and builds documents in a chosen edit mode, so that a test needs no frame or window.
class TweakDocTest : public ::testing::Test
{
protected:
    // Loaded once for the whole suite, because some tests compare the exact wording of messages.
    // If the file cannot be read the assertion stops here with a clear cause.
    static void SetUpTestSuite()
    {
        std::ifstream in(fs::path(QUAREL_SOURCE_DIR) / "resources" / "QuarelProfiler" / "strings.en.txt");
        std::stringstream text;
        text << in.rdbuf();
        const std::string s = text.str();
        ASSERT_FALSE(s.empty());
        SetStringTableText(s.data(), s.size());
    }

    void SetUp() override
    {
        // The editor is made current before a test creates a document, and it gets a progress
        // stack, which the rendering tests check for being back at its empty level.
        editor = std::make_unique<CTweakEditor>();
        editor->m_pProgress = new CProgressStack;
        SetCurrentTweakEditor(editor.get());
    }
    void TearDown() override
    {
        // The document goes first so that it is destroyed while the current editor still exists.
        doc.reset();
        editor.reset();
    }

    // A document with monitor and Lab profiles, as the controller prepares it.
    CTweakDoc& NewDoc(int editMode, const fs::path& monitor = SrgbProfile())
    {
        // The mode is set before the document is made and its profiles are loaded, so the document
        // works in that mode from the start.
        editor->SetEditMode(editMode);
        // Replaces the document of an earlier call, so a reference kept from before dangles. Tests
        // that loop over cases take a new reference in each round.
        doc = std::make_unique<CTweakDoc>();
        EXPECT_EQ(S_OK, doc->SetMonitorProfile(monitor.string().c_str()));
        EXPECT_EQ(S_OK, doc->SetLabProfile(""));
        return *doc;
    }

    // Fills an image with noise that is the same on each run, because the output of mt19937 for a
    // given seed is fixed by the standard. Another seed gives another picture of the same size.
    // Callers hand the image to SetImage and do not delete it.
    static CTweakImage* MakeImage(std::int32_t kind, int width, int height, unsigned seed = 7)
    {
        auto* image = new CTweakImage;
        EXPECT_EQ(1, image->Allocate(kind, width, height));
        std::mt19937 random(seed);
        const std::size_t bytes = std::size_t(width) * std::size_t(height) * std::size_t(image->bytesPerPixel);
        for (std::size_t i = 0; i < bytes; ++i)
            image->pixels[i] = std::uint8_t(random());
        return image;
    }

    // Declared first and so destroyed last: the hook is still in place while the document and the
    // editor go.
    Messages messages;
    std::unique_ptr<CTweakEditor> editor;
    std::unique_ptr<CTweakDoc> doc;
};

// Turns the profile slots of a transform into text for readable failures: {5, 1, 6} becomes
// "5>1>6", a single slot stays "6", and no slots give "-".
std::string Chain(const std::vector<int>& slots)
{
    std::string s;
    for (int slot : slots)
        s += (s.empty() ? "" : ">") + std::to_string(slot);
    return s.empty() ? "-" : s;
}

} // namespace

// ---- profiles and the edit object ---------------------------------------------------------

TEST_F(TweakDocTest, ProofCopiesCarryTheColorimetricForwardTable)
{
    // The proof rule is checked per edit mode: mode 0 needs a copy in slot 1, while modes 1 and 2
    // show the opened profile itself there.
    for (int mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        CTweakDoc& d = NewDoc(mode);
        ASSERT_EQ(S_OK, d.OpenProfileToEdit(CmykProfile().string().c_str())) << GetLastEngineError();
        ICmsProfileObject* opened = d.GetProfileSlot(0);
        ASSERT_TRUE(opened && d.GetEditObject());
        EXPECT_FALSE(d.IsLink());
        const auto a2b1 = TagBytes(opened, kA2B1);
        ASSERT_FALSE(a2b1.empty());
        // Without this check the comparisons below would pass even if the document had copied no
        // table at all.
        ASSERT_NE(a2b1, TagBytes(opened, kA2B0)) << "the fixture's tables must differ";
        // Slot 1: a proof copy for inverse-table editing, else the profile.
        ICmsProfileObject* proof = d.GetProfileSlot(1);
        ASSERT_TRUE(proof);
        if (mode == 0) {
            EXPECT_NE(proof, opened);
            // All three forward tables of the proof hold the bytes of A2B1, so the way from the
            // proof to the screen is colorimetric whichever intent the transform uses.
            EXPECT_EQ(TagBytes(proof, kA2B0), a2b1);
            EXPECT_EQ(TagBytes(proof, kA2B2), a2b1);
            EXPECT_EQ(TagBytes(proof, kA2B1), a2b1);
        } else {
            EXPECT_EQ(proof, opened);
        }
        // Slot 3: the edited profile's proof copy whatever the mode.
        ICmsProfileObject* edited = d.GetProfileSlot(2);
        ICmsProfileObject* editedProof = d.GetProfileSlot(3);
        ASSERT_TRUE(edited && editedProof);
        const auto editedA2b1 = TagBytes(edited, kA2B1);
        EXPECT_EQ(TagBytes(editedProof, kA2B0), editedA2b1);
        EXPECT_EQ(TagBytes(editedProof, kA2B2), editedA2b1);
        // Slot 8 belongs to device links, so it stays empty for a printer profile.
        EXPECT_EQ(d.GetProfileSlot(8), nullptr);
        EXPECT_EQ(d.GetEditColorSpace(), CmsSignature::CMYK);
        EXPECT_TRUE(d.CheckPrinterProfile());
    }
    EXPECT_TRUE(messages.texts.empty());
}

TEST_F(TweakDocTest, DeviceLinkSlots)
{
    CTweakDoc& d = NewDoc(0);
    ASSERT_EQ(S_OK, d.OpenProfileToEdit(LinkProfile().string().c_str())) << GetLastEngineError();
    EXPECT_TRUE(d.IsLink());
    // A link needs no proof copies: slot 1 is the opened link itself and slot 3 stays empty. The
    // separate profile in slot 8 takes part in the preview instead.
    EXPECT_EQ(d.GetProfileSlot(1), d.GetProfileSlot(0));
    EXPECT_EQ(d.GetProfileSlot(3), nullptr);
    ASSERT_NE(d.GetProfileSlot(8), nullptr);
    EXPECT_NE(d.GetProfileSlot(8), d.GetProfileSlot(0));
    ASSERT_NE(d.GetProfileSlot(2), nullptr);
    // An image in the link's own space gets no image profile.
    d.SetImage(MakeImage(kTweakRgb8, 4, 3));
    // The result 1 says the document made the choice itself. The image is RGB and so is the link's
    // input, so its pixels can enter the link directly and slot 5 stays empty.
    EXPECT_EQ(1, d.SetImageProfile(nullptr));
    EXPECT_EQ(d.GetProfileSlot(5), nullptr);
    // Going back to a printer profile leaves no link preview behind.
    ASSERT_EQ(S_OK, d.OpenProfileToEdit(CmykProfile().string().c_str()));
    EXPECT_FALSE(d.IsLink());
    EXPECT_EQ(d.GetProfileSlot(8), nullptr);
    EXPECT_NE(d.GetProfileSlot(3), nullptr);
}

TEST_F(TweakDocTest, RefusedProfilesLeaveTheAttachedOneAlone)
{
    CTweakDoc& d = NewDoc(0);
    ASSERT_EQ(S_OK, d.OpenProfileToEdit(CmykProfile().string().c_str()));
    ICmsUnknown* edit = d.GetEditObject();
    ICmsProfileObject* opened = d.GetProfileSlot(0);
    ICmsProfileObject* edited = d.GetProfileSlot(2);
    const std::string space = d.GetChannelInfo().GetColorSpaceName();
    // Set beforehand so that the loop can tell whether a refused profile wrongly clears the flag.
    d.SetModified(1);
    struct Case
    {
        fs::path path;
        const char* why;
    } cases[] = {
        {SrgbProfile(), "a display profile"},
        {NoInverseProfile(), "no edit object for a profile without inverse tables"},
        {Dir("none") / "missing.icc", "no file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Failure codes are negative. The test asks for failure only, not for one particular code,
        // since the three cases fail for different reasons.
        EXPECT_LT(d.OpenProfileToEdit(c.path.string().c_str()), 0);
        // The pointers must be the same ones as before: a refused open may not even rebuild equal
        // objects, because other code may be holding them.
        EXPECT_EQ(d.GetEditObject(), edit);
        EXPECT_EQ(d.GetProfileSlot(0), opened);
        EXPECT_EQ(d.GetProfileSlot(2), edited);
        EXPECT_FALSE(d.IsLink());
        EXPECT_EQ(d.GetChannelInfo().GetColorSpaceName(), space);
        EXPECT_TRUE(d.m_profileModified);
    }
    // Detaching leaves no profile: the edit tools refuse with a message.
    ASSERT_EQ(S_OK, d.OpenProfileToEdit(nullptr));
    EXPECT_EQ(d.GetEditObject(), nullptr);
    EXPECT_EQ(d.GetProfileSlot(0), nullptr);
    EXPECT_EQ(d.GetProfileSlot(1), nullptr);
    EXPECT_EQ(d.GetProfileSlot(2), nullptr);
    EXPECT_EQ(d.GetProfileSlot(4), nullptr);
    EXPECT_EQ(d.GetEditColorSpace(), kNoColorSpace);
    // Checked just before CheckPrinterProfile, so that the single message found afterwards is
    // known to come from that call.
    EXPECT_TRUE(messages.texts.empty());
    EXPECT_FALSE(d.CheckPrinterProfile());
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_EQ(messages.texts[0], "This operation requires a 'Printer Profile.'  Please select one before continuing.");
    EXPECT_EQ(d.RevertProfile(), E_FAIL);
}

TEST_F(TweakDocTest, RevertMakesTheEditObjectAnew)
{
    CTweakDoc& d = NewDoc(0);
    ASSERT_EQ(S_OK, d.OpenProfileToEdit(CmykProfile().string().c_str()));
    ICmsUnknown* first = d.GetEditObject();
    // The flags are set first, because a fresh document would pass the checks below without the
    // revert doing anything.
    d.SetModified(1);
    d.m_gamutComputed = 1;
    ASSERT_EQ(S_OK, d.RevertProfile());
    EXPECT_NE(d.GetEditObject(), first);
    EXPECT_FALSE(d.m_profileModified);
    EXPECT_FALSE(d.m_imageModified);
    EXPECT_FALSE(d.m_gamutComputed);
    for (int i = 0; i < 4; ++i) {
        // After a revert these hold -1, not 0, for each of the four entries, so the two values
        // must not be treated alike.
        EXPECT_EQ(d.m_colorEditsPresent[i], -1);
        EXPECT_EQ(d.m_grayPointsPresent[i], -1);
    }
}

TEST_F(TweakDocTest, ImageProfileChoice)
{
    struct Case
    {
        const char* name;
        std::int32_t kind;
        std::function<fs::path()> edit; // empty: no profile
        std::function<std::string()> request; // "<null>" asks the document
        HRESULT result;
        std::function<std::string(CTweakDoc&)> slot5; // the path slot 5 then holds
    };
    const auto none = [](CTweakDoc&) { return std::string(); };
    // Result 0 means the request was followed and 1 that the document chose. Device space is taken
    // as asked for a CMYK image with a CMYK profile (0, slot 5 empty), but with no profile
    // attached an RGB image gets the default RGB profile (1). Naming the edited profile's own file
    // counts as asking for device space.
    const Case cases[] = {
        {"RGB image, sRGB asked", kTweakRgb8, CmykProfile, [] { return SrgbProfile().string(); }, 0,
         [](CTweakDoc&) { return SrgbProfile().string(); }},
        {"RGB image, CMYK profile asked: the default RGB profile", kTweakRgb8, CmykProfile,
         [] { return CmykProfile().string(); }, 1,
         [](CTweakDoc& d) {
             // The expected path comes from the loader that matches the document's current CMM
             // flag, so it follows the engine's default instead of a fixed file name.
             CmsPtr<ICmsProfile> loader;
             d.GetProfileLoader(loader.Out(), d.m_useV4Cmm);
             CmsPtr<ICmsProfileObject> def;
             loader->GetDefaultProfile(CmsSignature::RGB, def.Out());
             return PathOf(def.Get());
         }},
        {"CMYK image in the device space", kTweakCmyk8, CmykProfile, [] { return std::string(); }, 0, none},
        {"CMYK image, the edited profile by name", kTweakCmyk8, CmykProfile,
         [] { return CmykProfile().string(); }, 0, none},
        {"CMYK image, document chooses", kTweakCmyk8, CmykProfile, [] { return std::string("<null>"); }, 1,
         [](CTweakDoc& d) {
             CmsPtr<ICmsProfile> loader;
             d.GetProfileLoader(loader.Out(), d.m_useV4Cmm);
             CmsPtr<ICmsProfileObject> def;
             loader->GetDefaultProfile(CmsSignature::CMYK, def.Out());
             return PathOf(def.Get());
         }},
        {"Lab image: the Lab profile's file", kTweakLab8, CmykProfile, [] { return std::string("<null>"); }, 1,
         [](CTweakDoc& d) { return PathOf(d.GetProfileSlot(7)); }},
        {"no profile, RGB image asks for device space", kTweakRgb8, nullptr, [] { return std::string(); }, 1,
         [](CTweakDoc& d) {
             CmsPtr<ICmsProfile> loader;
             d.GetProfileLoader(loader.Out(), d.m_useV4Cmm);
             CmsPtr<ICmsProfileObject> def;
             loader->GetDefaultProfile(CmsSignature::RGB, def.Out());
             return PathOf(def.Get());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTweakDoc& d = NewDoc(0);
        if (c.edit) {
            ASSERT_EQ(S_OK, d.OpenProfileToEdit(c.edit().string().c_str()));
        }
        // An image must be set before its profile: the choice depends on the image's colour space.
        EXPECT_EQ(d.SetImageProfile(nullptr), E_FAIL) << "no image yet";
        d.SetImage(MakeImage(c.kind, 2, 2));
        const std::string request = c.request();
        EXPECT_EQ(d.SetImageProfile(request == "<null>" ? nullptr : request.c_str()), c.result);
        EXPECT_EQ(PathOf(d.GetProfileSlot(5)), c.slot5(d));
        // Asking again for the same changes nothing.
        BOOL changed = 0;
        // Updating the preview clears the change marks, so a mark on slot 5 after the repeated
        // request could come from that request alone.
        d.UpdatePreview();
        EXPECT_EQ(d.SetImageProfile(request == "<null>" ? nullptr : request.c_str()), c.result);
        d.GetProfileSlot(5, &changed);
        EXPECT_FALSE(changed);
    }
    EXPECT_TRUE(messages.texts.empty());
}

TEST_F(TweakDocTest, VersionFlagsChooseTheCmm)
{
    CTweakDoc& d = NewDoc(0);
    // The same profile marked as version 4.0.
    const fs::path v4File = Dir("versions") / "cmyk-v4.icc";
    {
        cmsHPROFILE h = cmsOpenProfileFromFile(CmykProfile().string().c_str(), "r");
        ASSERT_TRUE(h);
        // Just the version word in the header changes, so a different outcome for this file can be
        // put down to the version and not to its tables.
        cmsSetEncodedICCversion(h, 0x04000000);
        ASSERT_TRUE(cmsSaveProfileToFile(h, v4File.string().c_str()));
        cmsCloseProfile(h);
    }
    // Kept in named strings because the steps below store plain pointers into them.
    const std::string v2 = CmykProfile().string(), v4 = v4File.string(), link = LinkProfile().string();
    struct Step
    {
        const char* path; // null stays null
        int source;
        BOOL flag;
        BOOL useV4;
    };
    // The steps share one document, so the order matters: useV4 is the state after all steps so
    // far. The version 4 image turns it on and the version 2 image turns it off again. A null Lab
    // path counts as version 4, and so does a link opened for editing. In the last step -1 means
    // "whatever the link's header says".
    const Step steps[] = {
        {v2.c_str(), CTweakDoc::kSourceMonitor, 0, 0},  {v2.c_str(), CTweakDoc::kSourceLab, 0, 0},
        {v2.c_str(), CTweakDoc::kSourceEdit, 0, 0},     {v2.c_str(), CTweakDoc::kSourceImage, 0, 0},
        {v4.c_str(), CTweakDoc::kSourceImage, 1, 1},    {v2.c_str(), CTweakDoc::kSourceImage, 0, 0},
        {nullptr, CTweakDoc::kSourceLab, 1, 1},         {v2.c_str(), CTweakDoc::kSourceLab, 0, 0},
        {link.c_str(), CTweakDoc::kSourceEdit, 1, 1},   {v2.c_str(), 7, 0, 0},
        {link.c_str(), CTweakDoc::kSourceMonitor, -1, -1},
    };
    IccProfileHeader linkHeader{};
    ASSERT_EQ(S_OK, ReadProfileHeader(link.c_str(), &linkHeader));
    // Both 4.0 and 4.1 in the header count as version 4 here.
    const BOOL linkIsV4 = linkHeader.version == 0x04000000u || linkHeader.version == 0x04100000u;
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.path ? s.path : "(null)") + " as " + std::to_string(s.source));
        d.NoteProfileVersion(s.path, s.source);
        const BOOL flag = s.flag < 0 ? linkIsV4 : s.flag;
        const BOOL* flags[] = {&d.m_monitorIsV4, &d.m_labIsV4, &d.m_editIsV4, &d.m_imageIsV4};
        // Sources 1, 2 and 4 have their own flags and anything else falls to the edit flag. That
        // is why source 7 with a version 2 file clears the flag the link set one step earlier.
        const int index = s.source == 1 ? 0 : s.source == 2 ? 1 : s.source == 4 ? 3 : 2;
        EXPECT_EQ(*flags[index], flag);
        EXPECT_EQ(d.m_useV4Cmm, s.useV4 < 0 ? linkIsV4 : s.useV4);
    }
    // Each kind of CMM instance is made once and handed out with a reference.
    CmsPtr<ICmsUnknown> a, b, c;
    ASSERT_EQ(S_OK, d.GetCmm(a.Out(), FALSE));
    ASSERT_EQ(S_OK, d.GetCmm(b.Out(), FALSE));
    ASSERT_EQ(S_OK, d.GetCmm(c.Out(), TRUE));
    EXPECT_EQ(a.Get(), b.Get());
    EXPECT_NE(a.Get(), c.Get());
    EXPECT_TRUE(d.m_malloc);
}

TEST_F(TweakDocTest, RenderingIntentMarksEverySlot)
{
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        CTweakDoc& d = NewDoc(mode);
        ASSERT_EQ(S_OK, d.OpenProfileToEdit(CmykProfile().string().c_str()));
        // Clears the marks left by opening the profile, so those found below come from the change
        // of intent.
        d.UpdatePreview();
        d.SetRenderingIntent(2);
        EXPECT_EQ(d.GetRenderingIntent(), 2);
        for (int s = 0; s < CTweakDoc::kSlotCount; ++s) {
            BOOL changed = 0;
            d.GetProfileSlot(s, &changed);
            // Empty slots must report the change too: slot 8 holds nothing for a printer profile
            // and is still marked.
            EXPECT_TRUE(changed) << s;
        }
        // Just in mode 1 does a new intent count as a change to the profile and the image; in mode
        // 0 it affects the view alone.
        EXPECT_EQ(bool(d.m_profileModified), mode == 1);
        EXPECT_EQ(bool(d.m_imageModified), mode == 1);
    }
}

// With both tables edited the file and the print get the edit object's
// second form; the other modes save what they preview.
TEST_F(TweakDocTest, SaveFormFollowsTheEditMode)
{
    for (int mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        CTweakDoc& d = NewDoc(mode);
        ASSERT_EQ(S_OK, d.OpenProfileToEdit(CmykProfile().string().c_str()));
        // An output curve that moves cyan, in whichever table the mode edits.
        const IID& curveId = mode == 0 ? IID_ICmsCurveEditInverse
                             : mode == 1 ? IID_ICmsCurveEditBoth
                                         : IID_ICmsCurveEditForward;
        auto curves = Query<ICmsCurveEdit>(d.GetEditObject(), curveId);
        ASSERT_TRUE(curves);
        // Three points as x, y pairs: (0, 0), (0.5, 0.7) and (1, 1). The count passed below is
        // that of the points, not of the six numbers. Channel 0 is cyan, whose midtone rises from
        // 0.5 to 0.7.
        const double up[] = {0, 0, 0.5, 0.7, 1, 1};
        ASSERT_EQ(S_OK, curves->SetOutputCurve(d.GetRenderingIntent(), 0, 3, up));
        // The curve sits in the edit object until this builds the edited profile from it, so the
        // slots are read afterwards.
        ASSERT_TRUE(d.BuildEditedProfile());
        ICmsProfileObject* preview = d.GetProfileSlot(2);
        ASSERT_TRUE(preview);
        if (mode != 1) {
            EXPECT_EQ(d.GetProfileSlot(4), preview);
            continue;
        }
        // GetProfileSlot just looks, while GetProfile builds what is missing. The look has to come
        // first, since the call below fills slot 4.
        EXPECT_EQ(d.GetProfileSlot(4), nullptr);
        ICmsProfileObject* saved = d.GetProfile(4);
        ASSERT_TRUE(saved);
        EXPECT_NE(saved, preview);
        auto edit = Query<ICmsEditObject>(d.GetEditObject(), IID_ICmsEditObject);
        CmsPtr<ICmsProfileObject> second;
        // Form 1 is asked of the edit object directly, as an independent reference for what the
        // document put in slot 4.
        ASSERT_EQ(S_OK, edit->GetEditedProfile(1, second.Out()));
        EXPECT_EQ(TagBytes(saved, kB2A0), TagBytes(second.Get(), kB2A0));
        // Shows that the two forms really differ; otherwise the equality above would also hold for
        // a document that saved its preview.
        EXPECT_NE(TagBytes(saved, kB2A0), TagBytes(preview, kB2A0));
        // The saved file carries the second form's inverse table.
        const fs::path file = Dir("save-form") / "mode1.icc";
        ASSERT_EQ(S_OK, SaveAs(saved, file));
        auto loader = NewLoader();
        auto reopened = enginetest::Open(loader.Get(), file);
        EXPECT_EQ(TagBytes(reopened.Get(), kB2A0), TagBytes(second.Get(), kB2A0));
        // The image for saving goes through that form too.
        d.SetImage(MakeImage(kTweakCmyk8, 3, 2));
        ASSERT_TRUE(d.GetTransformQuiet(7));
        // Transform 7 starts at slot 0 because no image profile was set: the CMYK pixels are
        // already in the device space. It ends at the save form in slot 4 and not at the preview
        // in slot 2.
        EXPECT_EQ(Chain(d.GetTransformChain(7)), "0>4");
    }
}

TEST_F(TweakDocTest, DestructionReleasesEveryEngineObject)
{
    CTweakDoc& d = NewDoc(0);
    ASSERT_EQ(S_OK, d.OpenProfileToEdit(CmykProfile().string().c_str()));
    d.SetImage(MakeImage(kTweakRgb8, 8, 8));
    ASSERT_EQ(0, d.SetImageProfile(SrgbProfile().string().c_str()));
    d.UpdatePreview();
    // One reference of ours on every object the document holds, in the
    // order their holders go: transforms hold profiles, the edit object
    // holds the opened profile, instances hold what they cache.
    std::vector<ICmsUnknown*> order;
    // Counts our references for each object, since one object can sit in several slots: in mode 0
    // with a separate save form absent, slot 4 is the same profile as slot 2.
    std::map<ICmsUnknown*, int> ours;
    auto hold = [&](ICmsUnknown* object) {
        if (!object)
            return;
        object->AddRef();
        // An object enters the order at its first sighting only, while its count grows each time.
        if (ours[object]++ == 0)
            order.push_back(object);
    };
    for (int id = 1; id <= CTweakDoc::kTransformCount; ++id)
        hold(d.GetTransformQuiet(id));
    hold(d.GetEditObject());
    for (int s = 0; s < CTweakDoc::kSlotCount; ++s)
        hold(d.GetProfileSlot(s));
    for (BOOL v4 : {FALSE, TRUE}) {
        CmsPtr<ICmsUnknown> cmm;
        ASSERT_EQ(S_OK, d.GetCmm(cmm.Out(), v4));
        hold(cmm.Get());
    }
    // Guards against a hollow pass: if most lookups had returned null, there would be little left
    // to check.
    ASSERT_GT(order.size(), 20u);
    // After this the references taken above should be the last ones, apart from those the held
    // objects have on each other. The reference d must not be used any more.
    doc.reset();
    for (ICmsUnknown* object : order) {
        // Gives back all but one of our references; with a count of 3 that is two releases. The
        // last one is made inside the check and must bring the object to zero, or something still
        // holds it.
        for (int i = ours[object]; i > 1; --i)
            object->Release();
        EXPECT_EQ(object->Release(), 0u) << "object " << (&object - order.data());
    }
}

// ---- transforms and preview ------------------------------------------------------------------

namespace {

fs::path AdobeProfile() { return IccDir() / "compatibleWithAdobeRGB1998.icc"; }

// lcms2 alone on files: the engine's chain with the middle profile passed
// both ways, one intent for all, 8-bit pixels into BGR.
std::vector<std::uint8_t> LcmsRender(const std::vector<fs::path>& chain, int intent, cmsUInt32Number inFormat,
                                     const std::uint8_t* pixels, int width, int height, int stride,
                                     cmsUInt32Number flags = cmsFLAGS_NOCACHE)
{
    std::vector<cmsHPROFILE> handles;
    // A profile in the middle is entered twice in a row because lcms2 alternates direction: first
    // into the device space, then out of it. A chain of three, {image, proof, monitor}, becomes
    // four handles: image, proof, proof, monitor.
    for (std::size_t i = 0; i < chain.size(); ++i) {
        handles.push_back(cmsOpenProfileFromFile(chain[i].string().c_str(), "r"));
        if (i > 0 && i + 1 < chain.size())
            handles.push_back(handles.back());
    }
    // Black point compensation is off and the adaptation state is 1.0 for each step, which are the
    // settings the engine's result is compared under.
    std::vector<cmsBool> bpc(handles.size(), FALSE);
    std::vector<cmsUInt32Number> intents(handles.size(), cmsUInt32Number(intent));
    std::vector<cmsFloat64Number> adaptation(handles.size(), 1.0);
    cmsHTRANSFORM xf = cmsCreateExtendedTransform(nullptr, cmsUInt32Number(handles.size()), handles.data(), bpc.data(),
                                                  intents.data(), adaptation.data(), nullptr, 0, inFormat,
                                                  TYPE_BGR_8, flags);
    // Zero filled because comparisons take in whole strides: the padding behind each row must
    // match the bitmap's padding as well.
    std::vector<std::uint8_t> out(std::size_t(stride) * std::size_t(height), 0);
    EXPECT_TRUE(xf);
    if (xf) {
        // The source rows lie directly behind each other, while the target rows are a stride
        // apart. The rows are therefore converted one at a time. The channel count equals the byte
        // count because the formats are 8-bit.
        const std::size_t rowBytes = std::size_t(width) * T_CHANNELS(inFormat);
        for (int y = 0; y < height; ++y)
            cmsDoTransform(xf, pixels + rowBytes * std::size_t(y), out.data() + std::size_t(stride) * std::size_t(y),
                           cmsUInt32Number(width));
        cmsDeleteTransform(xf);
    }
    // Middle profiles are in the list twice but were opened once, so duplicates are removed before
    // closing; closing a handle twice would be an error.
    std::sort(handles.begin(), handles.end());
    handles.erase(std::unique(handles.begin(), handles.end()), handles.end());
    for (cmsHPROFILE h : handles)
        cmsCloseProfile(h);
    return out;
}

// Copies the whole bitmap with its row padding, so the result is a snapshot that later renders do
// not change. A missing bitmap gives an empty vector.
std::vector<std::uint8_t> Bits(CDibSection* dib)
{
    if (!dib)
        return {};
    const auto* bits = static_cast<const std::uint8_t*>(dib->GetBits());
    return std::vector<std::uint8_t>(bits, bits + std::size_t(dib->GetStride()) * std::size_t(dib->GetHeight()));
}

} // namespace

TEST_F(TweakDocTest, TransformChainsPerCondition)
{
    struct Condition
    {
        const char* name;
        int mode;
        std::function<fs::path()> edit; // null: no profile
        std::int32_t imageKind;
        const char* imageProfile; // null: the document chooses; "none": not asked
        // Entry 0 belongs to transform 1, as the transform ids start at 1.
        std::array<const char*, 17> chains;
    };
    // The numbers are profile slots: 0 opened profile, 1 its proof, 2 edited profile, 3 its proof,
    // 4 save form, 5 image, 6 monitor, 7 Lab, 8 link preview. So "5>1>6" takes the image through
    // the proof to the screen. With a Lab image, transforms 9 and 11 vanish, since 5>7 would go
    // from Lab to Lab.
    const Condition conditions[] = {
        {"no profile, no image profile", 0, nullptr, kTweakRgb8, "none",
         {"-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "7", "-", "-", "-", "-", "-", "7>6"}},
        {"no profile, image profile", 0, nullptr, kTweakRgb8, "srgb",
         {"5>6", "-", "5>6", "-", "-", "-", "-", "-", "-", "-", "5>7", "-", "-", "-", "-", "-", "7>6"}},
        {"edit type 0", 0, CmykProfile, kTweakRgb8, "srgb",
         {"5>1>6", "5>6", "5>3>6", "5>0", "5>2", "-", "5>2", "5>0>7", "5>7", "5>2>7", "5>7", "0>7", "7>2", "7>0",
          "2>6", "5>6", "7>6"}},
        {"edit type 1, image in device space", 1, CmykProfile, kTweakCmyk8, "",
         {"1>6", "6", "0>2>6", "-", "0>2", "-", "0>4", "0>7", "0>7", "0>2>7", "0>7", "0>7", "7>2", "7>0", "2>6",
          "0>6", "7>6"}},
        {"edit type 2", 2, CmykProfile, kTweakRgb8, "srgb",
         {"5>1>6", "5>6", "5>2>6", "5>0", "5>2", "-", "5>4", "5>0>7", "5>7", "5>2>7", "5>7", "0>7", "7>2", "7>0",
          "2>6", "5>6", "7>6"}},
        {"link with image profile", 0, LinkProfile, kTweakRgb8, "srgb",
         {"5>1>6", "5>8>6", "5>2>6", "5>0", "5>2", "5>8", "5>2", "5>0>7", "5>8>7", "5>2>7", "5>7", "0>7", "7>2",
          "7>0", "2>6", "5>6", "7>6"}},
        {"link without image profile", 0, LinkProfile, kTweakRgb8, nullptr,
         {"1>6", "8>6", "2>6", "0", "2", "-", "2", "0>7", "8>7", "2>7", "0>7", "0>7", "7>2", "7>0", "2>6", "6",
          "7>6"}},
        {"Lab image", 0, CmykProfile, kTweakLab8, nullptr,
         {"5>1>6", "5>6", "5>3>6", "5>0", "5>2", "-", "5>2", "5>0>7", "-", "5>2>7", "-", "0>7", "7>2", "7>0", "2>6",
          "5>6", "7>6"}},
    };
    for (const Condition& c : conditions) {
        SCOPED_TRACE(c.name);
        CTweakDoc& d = NewDoc(c.mode);
        if (c.edit) {
            ASSERT_EQ(S_OK, d.OpenProfileToEdit(c.edit().string().c_str()));
        }
        d.SetImage(MakeImage(c.imageKind, 6, 4));
        const std::string srgb = SrgbProfile().string();
        if (!c.imageProfile || std::strcmp(c.imageProfile, "none") != 0) {
            // Three ways to ask: null leaves the choice to the document, "srgb" names a file, and
            // an empty string asks for the device space. With "none" the call is skipped
            // altogether.
            const char* asked = !c.imageProfile ? nullptr : std::strcmp(c.imageProfile, "srgb") == 0 ? srgb.c_str() : "";
            EXPECT_GE(d.SetImageProfile(asked), 0);
        }
        for (int id = 1; id <= 17; ++id) {
            const std::string expected = c.chains[std::size_t(id - 1)];
            if (expected == "-") {
                // None, and without a message.
                EXPECT_EQ(d.GetTransform(id, FALSE), nullptr) << id;
            } else {
                // The transform is requested first so that the chain read below is that of the
                // current profiles. Whether it builds is checked separately for the ones the
                // preview needs.
                d.GetTransformQuiet(id);
            }
            EXPECT_EQ(Chain(d.GetTransformChain(id)), expected) << "transform " << id;
        }
        // The chains the preview uses build.
        if (c.edit || (c.imageProfile && std::strcmp(c.imageProfile, "srgb") == 0)) {
            // The before picture of a link uses transform 2, which goes through slot 8; for a
            // printer profile it is transform 1. The after picture is transform 3 in both cases.
            EXPECT_NE(d.GetTransformQuiet(d.IsLink() ? 2 : 1), nullptr);
            EXPECT_NE(d.GetTransformQuiet(3), nullptr);
        }
        EXPECT_NE(d.GetTransformQuiet(17), nullptr);
        EXPECT_TRUE(messages.texts.empty());
    }
}

TEST_F(TweakDocTest, PreviewRebuildsAndRendersOnlyWhatChanged)
{
    CTweakDoc& d = NewDoc(0);
    auto* view = new StubView;
    view->SetDocument(&d);
    // No image: nothing to build, render or tell.
    d.UpdatePreview();
    for (int id = 1; id <= 17; ++id)
        EXPECT_EQ(d.GetTransformBuildCount(id), 0) << id;
    EXPECT_TRUE(view->hints.empty());

    ASSERT_EQ(S_OK, d.OpenProfileToEdit(CmykProfile().string().c_str()));
    d.SetImage(MakeImage(kTweakRgb8, 16, 8));
    ASSERT_EQ(0, d.SetImageProfile(SrgbProfile().string().c_str()));
    d.UpdatePreview();
    // The hint is a set of bits: 1 for a new image, 4 for the before picture, 8 for the after
    // picture. The first preview sends all three in a single update.
    EXPECT_EQ(view->hints, (std::vector<long>{1 | 4 | 8}));
    EXPECT_EQ(d.GetRenderCount(TRUE), 1);
    EXPECT_EQ(d.GetRenderCount(FALSE), 1);
    // The preview does not need transforms 12 and 13, so they are built here by hand. Otherwise
    // the first step would count their first build as a rebuild.
    ASSERT_NE(d.GetTransformQuiet(12), nullptr);
    ASSERT_NE(d.GetTransformQuiet(13), nullptr);
    auto builds = [&d] {
        std::vector<int> n;
        for (int id = 1; id <= 17; ++id)
            n.push_back(d.GetTransformBuildCount(id));
        return n;
    };
    // Compares two snapshots of the build counts. Ids start at 1 while the vectors start at 0,
    // hence the - 1.
    auto rebuilt = [&](const std::vector<int>& before) {
        std::vector<int> ids;
        const auto now = builds();
        for (int id = 1; id <= 17; ++id)
            if (now[std::size_t(id - 1)] != before[std::size_t(id - 1)])
                ids.push_back(id);
        return ids;
    };
    // A stale transform is rebuilt when somebody asks for it, so each step asks for the four under
    // watch before the counts are compared.
    auto touchCached = [&d] {
        for (int id : {1, 3, 12, 13})
            d.GetTransformQuiet(id);
    };

    struct Step
    {
        const char* name;
        std::function<void()> change;
        std::vector<int> rebuilt; // of 1, 3, 12, 13
        long hint;                // 0: no update
    };
    // The expected rebuilds follow from the chains in mode 0: 1 is 5>1>6, 3 is 5>3>6, 12 is 0>7
    // and 13 is 7>2. A new monitor (slot 6) thus hits 1 and 3, and a new Lab profile (slot 7) hits
    // 12 and 13 without touching a picture. Setting the same file again still counts as a change.
    const Step steps[] = {
        {"nothing", [] {}, {}, 0},
        {"monitor", [&] { d.SetMonitorProfile(SrgbProfile().string().c_str()); }, {1, 3}, 4 | 8},
        {"edited profile", [&] { d.BuildEditedProfile(); }, {3, 13}, 8},
        {"Lab profile", [&] { d.SetLabProfile(""); }, {12, 13}, 0},
        {"image profile", [&] { d.SetProfile(5, d.GetProfileSlot(5)); }, {1, 3}, 4 | 8},
        {"new image", [&] { d.SetImage(MakeImage(kTweakRgb8, 16, 8, 9)); }, {}, 1 | 4 | 8},
        {"colour-edit preview", [&] { d.m_colorEditPreview = 1; d.m_previewModeChanged = 1; }, {}, 8},
        {"intent", [&] { d.SetRenderingIntent(1); }, {1, 3, 12, 13}, 4 | 8},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        view->hints.clear();
        const auto before = builds();
        // Index 0 holds the count for the after picture (FALSE) and index 1 that for the before
        // picture (TRUE), taken before the step makes its change.
        const int renders[2] = {d.GetRenderCount(FALSE), d.GetRenderCount(TRUE)};
        s.change();
        d.UpdatePreview();
        touchCached();
        std::vector<int> got;
        // Other transforms may be built along the way, so the comparison is limited to the four
        // that were built beforehand.
        for (int id : rebuilt(before))
            if (id == 1 || id == 3 || id == 12 || id == 13)
                got.push_back(id);
        EXPECT_EQ(got, s.rebuilt);
        // Exactly one update per step, or none at all for a step that leaves both pictures alone.
        EXPECT_EQ(view->hints, s.hint ? std::vector<long>{s.hint} : std::vector<long>{});
        EXPECT_EQ(d.GetRenderCount(TRUE) - renders[1], (s.hint & 4) ? 1 : 0);
        EXPECT_EQ(d.GetRenderCount(FALSE) - renders[0], (s.hint & 8) ? 1 : 0);
    }
    // The view has to leave the document before it is deleted, or the document would keep a
    // dangling pointer in its list.
    Detach(d, view);
    delete view;
    EXPECT_TRUE(messages.texts.empty());
}

TEST_F(TweakDocTest, RenderedImagesEqualLcms)
{
    for (int intent : {0, 1}) {
        SCOPED_TRACE(intent);
        // The monitor profile differs from the image's sRGB profile, so a chain with its ends
        // mixed up cannot give the same picture by chance.
        CTweakDoc& d = NewDoc(0, AdobeProfile());
        ASSERT_EQ(S_OK, d.OpenProfileToEdit(CmykProfile().string().c_str()));
        d.SetRenderingIntent(intent);
        // A row is 37 * 3 = 111 bytes, which is not a multiple of four, so the stride is read from
        // the bitmap and not worked out from the width.
        d.SetImage(MakeImage(kTweakRgb8, 37, 23));
        ASSERT_EQ(0, d.SetImageProfile(SrgbProfile().string().c_str()));
        d.UpdatePreview();
        const fs::path dir = Dir("lcms");
        const fs::path proof = dir / "proof.icc", editedProof = dir / "edited-proof.icc";
        // The proof copies are made by the document, so they are saved to files that lcms2 can
        // open by itself. The second intent overwrites the files of the first.
        ASSERT_EQ(S_OK, SaveAs(d.GetProfileSlot(1), proof));
        ASSERT_EQ(S_OK, SaveAs(d.GetProfileSlot(3), editedProof));
        CTweakImage* image = d.GetImage();
        const int stride = d.GetBeforeBitmap()->GetStride();
        EXPECT_EQ(Bits(d.GetBeforeBitmap()), LcmsRender({SrgbProfile(), proof, AdobeProfile()}, intent, TYPE_RGB_8,
                                                        image->pixels.get(), 37, 23, stride));
        EXPECT_EQ(Bits(d.GetAfterBitmap()), LcmsRender({SrgbProfile(), editedProof, AdobeProfile()}, intent,
                                                       TYPE_RGB_8, image->pixels.get(), 37, 23, stride));
    }
    EXPECT_TRUE(messages.texts.empty());
}

// Bands never change the picture; a row longer than a band still renders.
TEST_F(TweakDocTest, BandsRenderTheWholeImage)
{
    struct Case
    {
        // A band holds at most 0x1FFFFF = 2097151 source bytes. The first image has 9000-byte
        // rows, so 233 rows to a band and five bands. The second has a single row of 2100003
        // bytes, more than a band, and must still be rendered.
        int width, height;
    } cases[] = {{3000, 1000}, {700001, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        CTweakDoc& d = NewDoc(0);
        d.SetImage(MakeImage(kTweakRgb8, c.width, c.height));
        ASSERT_EQ(0, d.SetImageProfile(SrgbProfile().string().c_str()));
        ICmsTranslator* t = d.GetTransform(1, FALSE);
        ASSERT_TRUE(t);
        CTweakImage* image = d.GetImage();
        ASSERT_EQ(S_OK, d.RenderImage(t, TRUE));
        const std::uint32_t stride = image->bitmapStride;
        // The reference picture: the same transform run once over the entire image, without bands.
        std::vector<std::uint8_t> whole(std::size_t(stride) * std::size_t(c.height), 0);
        const EngineBitmapDesc from{CmsPixelFormat::Rgb8, c.width, c.height, c.width * 3};
        const EngineBitmapDesc to{CmsPixelFormat::Bgr8, c.width, c.height, std::int32_t(stride)};
        ASSERT_EQ(S_OK, t->TranslateBitmap(from, std::uint32_t(c.width) * 3u * std::uint32_t(c.height),
                                           image->pixels.get(), to, std::uint32_t(whole.size()), whole.data(), 1));
        // Compared inside EXPECT_TRUE so that a failure does not print millions of bytes.
        EXPECT_TRUE(Bits(d.GetBeforeBitmap()) == whole);
        // Nor does the number of threads the engine shares a band out to.
        for (const int threads : {1, 3}) {
            cms::SetBuildThreads(threads);
            // Wiped first, or the picture from the previous render would satisfy the check even if
            // nothing were drawn.
            std::memset(image->beforeBits, 0, whole.size());
            EXPECT_EQ(S_OK, d.RenderImage(t, TRUE));
            // Put back to 0 before the check, so the thread setting does not carry over into later
            // tests.
            cms::SetBuildThreads(0);
            EXPECT_TRUE(Bits(d.GetBeforeBitmap()) == whole) << threads << " threads";
        }
        // The progress stack is back where it was.
        EXPECT_EQ(editor->m_pProgress->top, -1);
    }
}

// A Lab image's pictures lie within a code of the directly evaluated chain
// (lcms2's own table for Lab input lies far off), whether the image goes in
// bands, in one call or row by row.
TEST_F(TweakDocTest, LabImagePicturesLieWithinACodeOfTheExactChain)
{
    CTweakDoc& d = NewDoc(0);
    ASSERT_EQ(S_OK, d.OpenProfileToEdit(CmykProfile().string().c_str()));
    const int width = 1000, height = 800; // two bands
    auto* image = new CTweakImage;
    ASSERT_EQ(1, image->Allocate(kTweakLab8, width, height));
    // Gentle ramps with a different slope per channel, plus a small ripple of 0 to 4, wrapped at
    // 256. At x 100, y 40, channel 0 gets 20 + 30 + 0 = 50. This covers much of the Lab range with
    // neighbouring pixels that differ slightly.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int k = 0; k < 3; ++k)
                image->pixels[(std::size_t(y) * width + std::size_t(x)) * 3 + std::size_t(k)] =
                    std::uint8_t((x * (k + 1) / 5 + y * (3 - k) / 4 + (x * 31 + y * 17 + k) % 5) & 0xFF);
    d.SetImage(image);
    ASSERT_GE(d.SetImageProfile(nullptr), 0);
    d.UpdatePreview();
    const fs::path dir = Dir("lab");
    const fs::path lab = dir / "lab.icc", proof = dir / "proof.icc", editedProof = dir / "edited-proof.icc";
    ASSERT_EQ(S_OK, SaveAs(d.GetProfileSlot(5), lab));
    ASSERT_EQ(S_OK, SaveAs(d.GetProfileSlot(1), proof));
    ASSERT_EQ(S_OK, SaveAs(d.GetProfileSlot(3), editedProof));
    const int stride = d.GetAfterBitmap()->GetStride();
    const std::uint8_t* pixels = image->pixels.get();
    // Without optimisation lcms2 evaluates each stage of the chain for each pixel instead of
    // merging them into one resampled table, which makes it the exact reference.
    constexpr cmsUInt32Number kExact = cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE;
    const std::vector<std::uint8_t> before = Bits(d.GetBeforeBitmap()), after = Bits(d.GetAfterBitmap());
    const std::vector<std::uint8_t> exactBefore =
        LcmsRender({lab, proof, SrgbProfile()}, 0, TYPE_Lab_8, pixels, width, height, stride, kExact);
    const std::vector<std::uint8_t> exactAfter =
        LcmsRender({lab, editedProof, SrgbProfile()}, 0, TYPE_Lab_8, pixels, width, height, stride, kExact);
    ASSERT_EQ(before.size(), exactBefore.size());
    ASSERT_EQ(after.size(), exactAfter.size());
    int worst = 0;
    // Keeps the largest difference over both pictures, so one number bounds them all. The sizes
    // were asserted above, so a single index can run through the four buffers.
    for (std::size_t i = 0; i < before.size(); ++i)
        worst = std::max({worst, std::abs(int(before[i]) - int(exactBefore[i])),
                          std::abs(int(after[i]) - int(exactAfter[i]))});
    EXPECT_LE(worst, 1);

    // The after picture's transform: the image in one call, then row by row.
    ICmsTranslator* t = d.GetTransform(3, FALSE);
    ASSERT_TRUE(t);
    std::vector<std::uint8_t> whole(after.size(), 0), rows(after.size(), 0);
    const EngineBitmapDesc from{CmsPixelFormat::Lab8, width, height, width * 3};
    const EngineBitmapDesc to{CmsPixelFormat::Bgr8, width, height, stride};
    ASSERT_EQ(S_OK, t->TranslateBitmap(from, std::uint32_t(width * 3 * height), pixels, to,
                                       std::uint32_t(whole.size()), whole.data(), 1));
    // Equality is exact here, unlike the one-code margin against lcms2: the same transform must
    // give the same bytes however the image is cut up.
    EXPECT_TRUE(whole == after);
    for (int y = 0; y < height; ++y) {
        const EngineBitmapDesc row{CmsPixelFormat::Lab8, width, 1, width * 3};
        const EngineBitmapDesc rowOut{CmsPixelFormat::Bgr8, width, 1, stride};
        ASSERT_EQ(S_OK, t->TranslateBitmap(row, std::uint32_t(width * 3), pixels + std::size_t(y) * width * 3, rowOut,
                                           std::uint32_t(stride), rows.data() + std::size_t(y) * stride, 1));
    }
    EXPECT_TRUE(rows == after);
    EXPECT_TRUE(messages.texts.empty());
}

TEST_F(TweakDocTest, ZoomFitsTheViews)
{
    struct Case
    {
        std::vector<int> widths;
        // Two widths one pixel apart count as equal and the smaller is used: 300 and 301 give 300
        // / 600. Otherwise the larger wins: 300 and 302 give 302 / 600. For 1 and 0 the smaller is
        // 0, so there is nothing to fit and the zoom stays 1.
        double zoom;
    } cases[] = {
        {{300, 301}, 300 / 600.0}, {{301, 300}, 300 / 600.0}, {{300, 302}, 302 / 600.0},
        {{302, 300}, 302 / 600.0}, {{1, 0}, 1.0},             {{0, 1200}, 1200 / 600.0},
    };
    for (const Case& c : cases) {
        // Packs both widths into one number for the failure text: 300 and 301 show as 3000301.
        SCOPED_TRACE(c.widths[0] * 10000 + c.widths[1]);
        CTweakDoc& d = NewDoc(0);
        d.SetImage(MakeImage(kTweakRgb8, 600, 100));
        std::vector<std::unique_ptr<StubView>> views;
        for (int w : c.widths) {
            views.push_back(std::make_unique<StubView>(wxSize(w, 1000)));
            views.back()->SetDocument(&d);
        }
        d.ZoomToFit();
        EXPECT_DOUBLE_EQ(d.m_zoom, c.zoom);
        const bool fitted = c.zoom != 1.0;
        // Hint 14 is sent just when a fit took place; with an unusable width the views hear
        // nothing.
        EXPECT_EQ(views[0]->hints, fitted ? std::vector<long>{14} : std::vector<long>{});
        for (auto& v : views)
            Detach(d, v.get());
    }
}

TEST_F(TweakDocTest, ConversionsOfColoursAndImage)
{
    CTweakDoc& d = NewDoc(0);
    ASSERT_EQ(S_OK, d.OpenProfileToEdit(SixProfile().string().c_str())) << GetLastEngineError();
    d.SetImage(MakeImage(kTweakRgb8, 5, 3));
    ASSERT_EQ(0, d.SetImageProfile(SrgbProfile().string().c_str()));
    // Transform 5 takes the image to the edited profile. The result is a malloc'd buffer with six
    // bytes per pixel and no row padding, which the caller has to release with std::free.
    std::uint8_t* six = d.ConvertImage(5, CmsPixelFormat::Clr6_8);
    ASSERT_TRUE(six);
    // Row by row from the top, as the pixels one by one (which go through
    // 16 bits instead of the 8-bit tables).
    for (int y : {0, 2})
        for (int x : {0, 4}) {
            ColorValue v{};
            ASSERT_TRUE(d.GetImageColor(x, y, &v, 5));
            ASSERT_EQ(v.kind, 13 + 1);
            // The corners are compared: for x 4, y 2 the offset is (2 * 5 + 4) * 6 = 84, the last
            // of the 15 pixels. A margin of 3 codes allows for the different precision of the two
            // paths.
            for (int k = 0; k < 6; ++k)
                EXPECT_NEAR(v.channels[k], six[(y * 5 + x) * 6 + k], 3) << x << "," << y << " " << k;
        }
    std::free(six);
    // The transform ends in a six-colour space, so asking for a four-channel pixel format is
    // refused with null.
    EXPECT_EQ(d.ConvertImage(5, CmsPixelFormat::Cmyk8), nullptr);
    ColorValue outside{};
    // With a width of 5 the last valid x is 4, so this is the first column outside the image.
    EXPECT_FALSE(d.GetImageColor(5, 0, &outside, 5));
    EXPECT_FALSE(d.GetImageColor(0, -1, &outside, 5));
    // A colour without a transform comes back as it went in.
    ColorValue lab{}, copy{};
    lab.kind = ColorKind::LabDouble;
    const double l[3] = {50, 10, -10};
    std::memcpy(lab.channels, l, sizeof l);
    EXPECT_TRUE(d.ConvertColor(&copy, &lab, 0));
    EXPECT_EQ(std::memcmp(&copy, &lab, sizeof lab), 0);
    // White shows as white on an sRGB monitor.
    const double white[3] = {100, 0, 0};
    // The mask keeps the high half of each of the three bytes, so each channel must be at least
    // 240. This leaves room for rounding and does not depend on the channel order.
    EXPECT_EQ(d.LabToDisplayRgb(white) & 0xF0F0F0u, 0xF0F0F0u);
    EXPECT_TRUE(messages.texts.empty());
}

// Without a path the monitor profile is the screen's, else the engine's RGB
// default; the Lab profile the engine's Lab default.
TEST_F(TweakDocTest, DefaultMonitorAndLabProfiles)
{
    ASSERT_TRUE(OpenAppProfile("TweakDocTest"));
    const wxString key = MonitorProfileSettingKey(0);
    // The recorded profile comes first. The second round writes an empty value over it, which
    // tests the fallback to the engine's RGB default.
    for (bool recorded : {true, false}) {
        SCOPED_TRACE(recorded);
        // No X server here: the recorded display profile is what the screen has.
        WriteProfileString(kPreferencesSection, key, recorded ? wxString(AdobeProfile().string()) : wxString());
        // Made directly and not through NewDoc, because that would set a monitor profile by name.
        doc = std::make_unique<CTweakDoc>();
        ASSERT_EQ(S_OK, doc->SetMonitorProfile(""));
        ASSERT_EQ(S_OK, doc->SetLabProfile(nullptr));
        CmsPtr<ICmsProfile> loader;
        ASSERT_EQ(S_OK, doc->GetProfileLoader(loader.Out(), doc->m_useV4Cmm));
        CmsPtr<ICmsProfileObject> rgb, lab;
        ASSERT_EQ(S_OK, loader->GetDefaultProfile(CmsSignature::RGB, rgb.Out()));
        ASSERT_EQ(S_OK, loader->GetDefaultProfile(CmsSignature::Lab, lab.Out()));
        EXPECT_EQ(PathOf(doc->GetProfileSlot(6)), recorded ? AdobeProfile().string() : PathOf(rgb.Get()));
        EXPECT_EQ(PathOf(doc->GetProfileSlot(7)), PathOf(lab.Get()));
        // A named file that does not open is refused.
        EXPECT_EQ(doc->SetMonitorProfile((Dir("none") / "gone.icc").string().c_str()), E_FAIL);
        EXPECT_EQ(doc->SetLabProfile((Dir("none") / "gone.icc").string().c_str()), E_FAIL);
    }
    // Emptied again so that the recorded profile does not affect a later run.
    WriteProfileString(kPreferencesSection, key, wxString());
    CloseAppProfile();
}

// Uses no fixture, so it controls by itself which editor is current.
TEST(TweakEditor, SettingsAndTheCurrentEditor)
{
    auto editor = std::make_unique<CTweakEditor>();
    EXPECT_EQ(editor->m_strSection, "QuarelTweak");
    EXPECT_EQ(editor->m_strImagePath, "Image.tif");
    EXPECT_EQ(editor->m_nFrameResId, 705);
    EXPECT_EQ(editor->m_nEditFlags, 0x1003u);
    ASSERT_TRUE(editor->m_pBarLayout);
    struct Mode
    {
        int mode;
        std::uint32_t flags;
    } modes[] = {{1, 0x2004}, {2, 0}, {0, 0x1003}, {7, 0x1003}, {-1, 0x1003}};
    for (const Mode& m : modes) {
        editor->SetEditMode(m.mode);
        EXPECT_EQ(editor->m_nEditMode, m.mode);
        EXPECT_EQ(editor->m_nEditFlags, m.flags) << m.mode;
    }
    int ids[12];
    for (int i = 0; i < 12; ++i)
        ids[i] = 100 + i;
    // Twelve panes are offered and ten are kept, so the last stored id is 100 + 9 = 109.
    editor->SetStatusPanes(12, ids);
    EXPECT_EQ(editor->m_nStatusPaneCount, 10);
    EXPECT_EQ(editor->m_anStatusPanes[9], 109);
    EXPECT_EQ(editor->MapResourceId(41566), 41566);
    ASSERT_TRUE(editor->SetToolBar(0, 705));
    EXPECT_EQ(editor->m_pBarLayout->GetSlot(0, false)->m_nResId, 705);
    EXPECT_EQ(editor->SetToolBar(7, 1), nullptr);

    // While a frame is open nothing is reset.
    editor->m_strImagePath = "other.tif";
    // Any non-null pointer will do to make the editor believe a frame is open. It has to be
    // cleared again before the editor is destroyed.
    wxFrame* const openFrame = reinterpret_cast<wxFrame*>(editor.get()); // never used as a window
    editor->m_pFrame = openFrame;
    EXPECT_EQ(editor->ResetSettings(), 0);
    EXPECT_EQ(editor->m_strImagePath, "other.tif");
    editor->m_pFrame = nullptr;
    EXPECT_EQ(editor->ResetSettings(), 1);
    EXPECT_EQ(editor->m_strImagePath, "Image.tif");
    // A reset leaves -1 and not 0 as the pane count, so code reading it must expect a negative
    // number.
    EXPECT_EQ(editor->m_nStatusPaneCount, -1);

    // A deleted editor stops being current.
    SetCurrentTweakEditor(editor.get());
    EXPECT_EQ(GetCurrentTweakEditor(), editor.get());
    editor.reset();
    EXPECT_EQ(GetCurrentTweakEditor(), nullptr);
}

namespace {

// A transform that fills each band it is given and fails from a chosen
// band on.
class BandCounter final : public ICmsTranslator
{
public:
    // The input space decides whether RenderImage accepts the transform for an image; failFrom
    // counts calls from 1, so 2 lets the first band through and fails the second.
    BandCounter(std::uint32_t input, int failFrom) : m_input(input), m_failFrom(failFrom) {}
    HRESULT QueryInterface(const IID&, void** out) override
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The object lives on the test's stack, so the counts are fixed numbers and Release never
    // deletes it.
    std::uint32_t AddRef() override { return 2; }
    std::uint32_t Release() override { return 1; }
    HRESULT Reserved3() override { return E_NOTIMPL; }
    HRESULT TranslateBitmap(EngineBitmapDesc source, std::uint32_t sourceBytes, const void*, EngineBitmapDesc target,
                            std::uint32_t targetBytes, void* targetBits, std::int32_t) override
    {
        // Noted before the failure check, so the band that fails is in the list as well.
        rows.push_back(source.height);
        // The source may be given short of a full last row, but the target size must be exactly
        // height times stride, since all of it is filled below.
        EXPECT_LE(sourceBytes, std::uint32_t(source.height * source.stride));
        EXPECT_EQ(targetBytes, std::uint32_t(target.height * target.stride));
        if (int(rows.size()) >= m_failFrom)
            return E_FAIL;
        // Marks the band, padding included, so a test can see from any byte whether it was drawn.
        std::memset(targetBits, 0x5A, targetBytes);
        return S_OK;
    }
    HRESULT GetColorSpaces(std::uint32_t* in, std::uint32_t* out) override
    {
        *in = m_input;
        *out = CmsSignature::RGB;
        return S_OK;
    }
    HRESULT TranslateColors(const ColorValue*, std::int32_t, ColorValue*, std::int32_t) override { return E_NOTIMPL; }
    std::vector<int> rows;

private:
    std::uint32_t m_input;
    int m_failFrom;
};

} // namespace

TEST_F(TweakDocTest, FailedRendersKeepWhatWasThere)
{
    CTweakDoc& d = NewDoc(0);
    // 1000 x 1000 RGB: a band holds 0x1FFFFF / 3000 = 699 rows.
    d.SetImage(MakeImage(kTweakRgb8, 1000, 1000));
    CDibSection* after = d.GetAfterBitmap();
    auto* bits = static_cast<std::uint8_t*>(after->GetBits());
    const std::size_t stride = std::size_t(after->GetStride());
    // A different marker from the one BandCounter writes, so drawn and untouched rows can be told
    // apart.
    std::memset(bits, 0x11, stride * 1000);

    BandCounter failsSecond(CmsSignature::RGB, 2);
    EXPECT_EQ(d.RenderImage(&failsSecond, FALSE), E_FAIL);
    // 699 + 301 = 1000 rows: the second, smaller band was tried, and no further call followed the
    // failure.
    EXPECT_EQ(failsSecond.rows, (std::vector<int>{699, 301}));
    EXPECT_EQ(bits[0], 0x5A);
    // Row 698 is the last of the first band and row 699 the first of the second, so these two
    // checks pin the border between new and old content.
    EXPECT_EQ(bits[stride * 698], 0x5A);
    EXPECT_EQ(bits[stride * 699], 0x11);
    EXPECT_EQ(bits[stride * 999], 0x11);
    EXPECT_EQ(editor->m_pProgress->top, -1);
    EXPECT_TRUE(messages.texts.empty());

    // A transform from another space is refused with the display message.
    BandCounter wrongSpace(CmsSignature::CMYK, 99);
    EXPECT_EQ(d.RenderImage(&wrongSpace, TRUE), E_FAIL);
    EXPECT_TRUE(wrongSpace.rows.empty());
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_EQ(messages.texts[0], "An unexpected display error occurred.  The image on the screen may not be correct.");
    EXPECT_EQ(d.RenderImage(nullptr, TRUE), E_FAIL);
}
