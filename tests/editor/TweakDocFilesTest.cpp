// The editor document's files without a frame: images opened from TIFFs,
// the edited image saved as TIFF and as DCS separations (checked with
// libtiff, tiffinfo and lcms2), the profile bytes for embedding, and the
// edited profile saved under its file's title.

#include "editor/ProgressStack.h"
#include "editor/TweakDoc.h"
#include "editor/TweakEditor.h"
#include "editor/TweakImage.h"
#include "platform/AtomicFile.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/engine/EngineTestUtil.h"
#include "tests/support/ExternalTools.h"
#include "tests/support/LcmsTestProfiles.h"
#include "tests/support/SaveTargets.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <set>

// Named rather than anonymous: the test files are compiled together.
namespace tweakdocfiles {

using namespace editortest;
namespace fs = std::filesystem;
using enginetest::IccDir;
using enginetest::Query;
using enginetest::ReadTagBytes;

// The bytes 42 32 41 30 spell B2A0 in ASCII, the ICC signature of the first Lab-to-device table;
// the last test compares saved profiles by the bytes of this one tag.
constexpr std::uint32_t kB2A0 = 0x42324130;

// A printer profile of n inks (the made-up ink model of the engine tests)
// with all three forward and inverse tables and, when given, colourant names.
fs::path WriteInkProfile(const fs::path& path, int inks, cmsColorSpaceSignature space,
                         const std::vector<const char*>& names = {})
{
    using namespace quarel::test;
    // The placeholder starts empty, so class, colour space and PCS have to be set by hand. The
    // version matters too: below 4, lcms2 writes the tables and the description in the older tag
    // types.
    cmsHPROFILE h = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(h, 2.1);
    cmsSetDeviceClass(h, cmsSigOutputClass);
    cmsSetColorSpace(h, space);
    cmsSetPCS(h, cmsSigLabData);
    // The number of nodes grows as grid to the power of inks: 9^4 is 6561 and 5^6 is 15625, while
    // 9^6 would be 531441. The inverse tables have three inputs whatever the ink count, so they
    // keep 9.
    const int grid = inks <= 4 ? 9 : 5;
    for (int i = 0; i < 3; ++i) {
        // The middle table gets a different model parameter from the first and last, so the table
        // for intent 1 is sampled from another model than those for 0 and 2.
        const InkModel model{inks, i == 1 ? 1 : 0};
        cmsPipeline* a2b = SampledPipeline(inks, 3, grid, SampleInksToLab, model);
        // The three signatures end in the digits 0, 1 and 2, so adding i to the first gives the
        // tag for each intent. cmsWriteTag keeps a copy of its own, which is why the pipeline is
        // freed right after.
        cmsWriteTag(h, cmsTagSignature(cmsSigAToB0Tag + i), a2b);
        cmsPipelineFree(a2b);
        cmsPipeline* b2a = SampledPipeline(3, inks, 9, SampleLabToInks, model);
        cmsWriteTag(h, cmsTagSignature(cmsSigBToA0Tag + i), b2a);
        cmsPipelineFree(b2a);
    }
    cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(mlu, "en", "US", path.stem().string().c_str());
    cmsWriteTag(h, cmsSigProfileDescriptionTag, mlu);
    cmsWriteTag(h, cmsSigCopyrightTag, mlu);
    cmsMLUfree(mlu);
    cmsWriteTag(h, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    if (!names.empty()) {
        cmsNAMEDCOLORLIST* list = cmsAllocNamedColorList(nullptr, cmsUInt32Number(names.size()), 0, "", "");
        for (const char* n : names) {
            // The names are what the tests need from this list, so each colourant gets the same
            // mid-range PCS value and zeros for its device values.
            cmsUInt16Number pcs[3] = {32768, 32768, 32768}, device[cmsMAXCHANNELS] = {};
            cmsAppendNamedColor(list, n, pcs, device);
        }
        cmsWriteTag(h, cmsSigColorantTableTag, list);
        cmsFreeNamedColorList(list);
    }
    // An EXPECT rather than an ASSERT, because ASSERT macros return without a value and cannot be
    // used in a function that returns a path. The handle is closed even when the save failed.
    EXPECT_TRUE(cmsSaveProfileToFile(h, path.string().c_str()));
    cmsCloseProfile(h);
    return path;
}

// An opened profile whose bytes cannot be had: it refuses writable copies
// and answers everything else through the real one.
class CopyRefusingProfile final : public ICmsProfileObject
{
public:
    // The object starts with one reference, which belongs to whoever called new; that caller has
    // to Release it after handing it on.
    explicit CopyRefusingProfile(ICmsProfileObject* inner) : m_inner(CmsPtr<ICmsProfileObject>::Share(inner)) {}
    HRESULT QueryInterface(const IID& iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        // The identity interface and the profile interface both answer with this wrapper, so a
        // caller asking for either still meets the refusal below. Other interfaces are answered by
        // the inner object and lead past the wrapper.
        if (iid == IID_ICmsUnknown || iid == IID_ICmsProfileObject) {
            *out = static_cast<ICmsProfileObject*>(this);
            AddRef();
            return S_OK;
        }
        return m_inner->QueryInterface(iid, out);
    }
    std::uint32_t AddRef() override { return ++m_refs; }
    std::uint32_t Release() override
    {
        // The count is kept in a local because m_refs no longer exists once the object has deleted
        // itself.
        const std::uint32_t left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }
    // The one call that differs from the real profile. The out pointer is left untouched, so
    // callers must go by the result code.
    HRESULT GetEditableCopy(ICmsEditableProfile**) override { return E_FAIL; }
    HRESULT GetDescription(char16_t** t) override { return m_inner->GetDescription(t); }
    HRESULT ReadTag(std::uint32_t s, std::uint32_t* n, std::uint8_t** d) override { return m_inner->ReadTag(s, n, d); }
    HRESULT GetTagTable(std::int32_t* n, CmsTagEntry** e) override { return m_inner->GetTagTable(n, e); }
    HRESULT GetProfileHeader(IccProfileHeader* h) override { return m_inner->GetProfileHeader(h); }

private:
    // Private, so that the object can be neither placed on the stack nor deleted directly; its
    // life ends through Release.
    ~CopyRefusingProfile() = default;
    std::uint32_t m_refs = 1;
    CmsPtr<ICmsProfileObject> m_inner;
};

// Keeps every progress text in the order it arrived, so that a test can check the whole course of
// a save and not just its last state.
struct TextSink : IProgressWindow
{
    void SetProgressText(const std::string& text) override { texts.push_back(text); }
    std::vector<std::string> texts;
};

// Builds an expected message from a format with one %s for the path. The buffer holds 1023
// characters and a longer result is cut there, so paths have to stay well below that.
std::string Format(const char* format, const std::string& path)
{
    char text[1024];
    std::snprintf(text, sizeof text, format, path.c_str());
    return text;
}

// Gives each test a scratch folder, a private TMPDIR inside it, a current editor whose progress
// goes to sink, and two freshly written ink profiles. Tests then call NewDoc, usually GiveImage,
// and save; TearDown undoes the process-wide settings so that the next test starts from the same
// state.
class TweakDocFilesTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { UseProgramStrings(); }

    void SetUp() override
    {
        // Temporary files of this test go to a folder of its own.
        const char* tmp = std::getenv("TMPDIR");
        // The optional tells an unset variable from one set to an empty string, so TearDown can
        // restore either state exactly. The value is copied because setenv may invalidate the
        // pointer that getenv returned.
        m_oldTmp = tmp ? std::optional<std::string>(tmp) : std::nullopt;
        fs::create_directories(tmpDir);
        ::setenv("TMPDIR", tmpDir.c_str(), 1);
        editor = std::make_unique<CTweakEditor>();
        editor->m_pProgress = new CProgressStack;
        editor->m_pProgress->SetWindow(&sink, kProcessingFormat);
        // The editor is complete, progress window included, before it becomes the current one, and
        // it is current before a test creates its first document.
        SetCurrentTweakEditor(editor.get());
        cmyk = WriteInkProfile(dir.path / "cmyk.icc", 4, cmsSigCmykData);
        // Two of the names carry the ink set's word in different letter case, which lets the
        // separation test check that it is dropped whatever its case.
        six = WriteInkProfile(dir.path / "six.icc", 6, cmsSig6colorData,
                              {"Cyan", "Magenta", "Yellow", "Black", "Hexachrome Orange", "HEXACHROME Green"});
    }
    void TearDown() override
    {
        // A test that stops at a failed ASSERT never reaches its own reset, so the write fault is
        // cleared here too; otherwise it would make saves in later tests fail.
        SetAtomicFileFaultForTests(nullptr);
        // The document goes while its editor is still alive and current, then the editor is
        // unregistered, and only then destroyed.
        doc.reset();
        SetCurrentTweakEditor(nullptr);
        editor.reset();
        if (m_oldTmp)
            ::setenv("TMPDIR", m_oldTmp->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }

    // A document editing profile in mode, as the controller prepares it.
    CTweakDoc& NewDoc(const fs::path& profile, int mode = 0)
    {
        // The mode is set on the editor before the document exists, so that the profile is opened
        // under it.
        editor->SetEditMode(mode);
        // The fixture holds one document at a time: assigning the new one destroys the old one, so
        // a reference from an earlier NewDoc must not be used after this call.
        doc = std::make_unique<CTweakDoc>();
        EXPECT_EQ(S_OK, doc->SetMonitorProfile((IccDir() / "sRGB.icc").c_str()));
        EXPECT_EQ(S_OK, doc->SetLabProfile(""));
        // An empty path gives a document without a profile to edit, which the tests of refused
        // saves rely on.
        if (!profile.empty()) {
            EXPECT_EQ(S_OK, doc->OpenProfileToEdit(profile.c_str()));
        }
        return *doc;
    }

    // An RGB image of the size given, with its physical size, shown through sRGB.
    void GiveImage(CTweakDoc& d, int width, int height, double widthMm, double heightMm)
    {
        auto* image = new CTweakImage;
        // A failed ASSERT leaves this helper alone and not the calling test, which goes on with
        // whatever the document holds by then.
        ASSERT_EQ(1, image->Allocate(kTweakRgb8, width, height));
        // The fixed seed gives the same pixels on every run, so a colour difference found once can
        // be found again.
        std::mt19937 random(5);
        for (std::size_t i = 0; i < std::size_t(width) * std::size_t(height) * 3; ++i)
            image->pixels[i] = std::uint8_t(random());
        image->widthMm = widthMm;
        image->heightMm = heightMm;
        // The image goes in before its profile, since SetImageProfile is asked about the image the
        // document already holds. The pointer is not deleted here.
        d.SetImage(image);
        ASSERT_EQ(0, d.SetImageProfile((IccDir() / "sRGB.icc").c_str()));
    }

    // Counts what is left in this test's TMPDIR. Since the folder starts empty and belongs to one
    // test, 0 after a call means that its temporary files are gone.
    std::size_t TempFiles() const
    {
        std::size_t n = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(tmpDir))
            ++n;
        return n;
    }

    // Declared first because tmpDir and the profile paths lie inside it. Members are destroyed in
    // reverse order, so the folder outlives the document and the editor, and so do boxes and sink.
    quarel::test::ScopedTempDir dir{"tweakdoc_files"};
    fs::path tmpDir = dir.path / "tmp";
    fs::path cmyk, six;
    CaughtBoxes boxes;
    TextSink sink;
    std::unique_ptr<CTweakEditor> editor;
    std::unique_ptr<CTweakDoc> doc;

private:
    std::optional<std::string> m_oldTmp;
};

// What libtiff reads of a saved file.
struct TiffFacts
{
    // The zeros and empty vectors are also the answer for a file that libtiff cannot open, so the
    // checks on the caller's side fail instead of reading stale values.
    std::uint16_t photometric = 0, samples = 0, bits = 0, unit = 0;
    float xResolution = 0, yResolution = 0;
    std::vector<std::uint8_t> icc;
    std::vector<std::uint8_t> pixels;
};

TiffFacts ReadFacts(const fs::path& path)
{
    TiffFacts f;
    // Several-ink files are read as they are, without libtiff's remarks.
    const TIFFErrorHandler warnings = TIFFSetWarningHandler(nullptr);
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    // Handlers are global to libtiff, so the previous one is put back at once, before the early
    // return can be taken.
    TIFFSetWarningHandler(warnings);
    if (!tif)
        return f;
    std::uint32_t width = 0, height = 0, iccSize = 0;
    void* icc = nullptr;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &f.photometric);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &f.samples);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &f.bits);
    TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &f.unit);
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &f.xResolution);
    TIFFGetField(tif, TIFFTAG_YRESOLUTION, &f.yResolution);
    // The pointer leads into memory owned by the open TIFF, so the bytes are copied before
    // TIFFClose. A file without the tag leaves icc empty, which is how tests see that no profile
    // was embedded.
    if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &iccSize, &icc) == 1 && icc)
        f.icc.assign(static_cast<std::uint8_t*>(icc), static_cast<std::uint8_t*>(icc) + iccSize);
    // Bytes per row with all samples interleaved: 1000 pixels of four 8-bit inks make 4000, and
    // three such rows fill a pixel buffer of 12000 bytes.
    const tmsize_t row = TIFFScanlineSize(tif);
    f.pixels.resize(std::size_t(row) * height);
    for (std::uint32_t y = 0; y < height; ++y)
        if (TIFFReadScanline(tif, f.pixels.data() + std::size_t(row) * y, y, 0) < 0)
            f.pixels.clear();
    TIFFClose(tif);
    return f;
}

// lcms2's own conversion of the document's RGB image into the device space
// of the profile file, top row first.
std::vector<std::uint8_t> LcmsDeviceImage(const CTweakImage& image, const fs::path& profile, int channels)
{
    cmsHPROFILE srgb = cmsOpenProfileFromFile((IccDir() / "sRGB.icc").c_str(), "r");
    cmsHPROFILE device = cmsOpenProfileFromFile(profile.c_str(), "r");
    // Both layouts are 8 bits per ink, interleaved, as in the saved TIFF. Any channel count other
    // than 4 is taken as six, so a further ink count needs a case of its own here.
    const cmsUInt32Number out =
        channels == 4 ? TYPE_CMYK_8 : (COLORSPACE_SH(PT_MCH6) | CHANNELS_SH(6) | BYTES_SH(1));
    cmsHTRANSFORM xf =
        srgb && device ? cmsCreateTransform(srgb, TYPE_RGB_8, device, out, INTENT_PERCEPTUAL, 0) : nullptr;
    std::vector<std::uint8_t> pixels(std::size_t(image.width) * image.height * channels);
    // Rows are fetched one by one through GetRow, so the image's own row layout does not matter,
    // and are packed without gaps: with 1000 pixels and four inks, row 2 starts at byte 8000.
    if (xf)
        for (int y = 0; y < image.height; ++y)
            cmsDoTransform(xf, image.GetRow(y), pixels.data() + std::size_t(y) * image.width * channels,
                           cmsUInt32Number(image.width));
    else
        pixels.clear();
    if (xf)
        cmsDeleteTransform(xf);
    if (srgb)
        cmsCloseProfile(srgb);
    if (device)
        cmsCloseProfile(device);
    return pixels;
}

std::string Lower(std::string s)
{
    // The parameter is unsigned char because tolower is undefined for negative values, and the
    // texts passed in come from binary files with bytes above 127.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// ---- image in ----------------------------------------------------------------------------

TEST_F(TweakDocFilesTest, OpenImageTakesTiffsAndKeepsTheOldImageOtherwise)
{
    CTweakDoc& d = NewDoc(cmyk);
    const fs::path good = dir.path / "good.tif";
    ASSERT_TRUE(WriteTiff(good, TiffLayout{}));
    // Cleared first, so that the 1 seen afterwards must come from OpenImage.
    d.m_newImage = 0;
    ASSERT_TRUE(d.OpenImage(good.c_str()));
    EXPECT_EQ(d.m_newImage, 1);
    EXPECT_EQ(d.GetFilename().utf8_string(), good.string());
    CTweakImage* kept = d.GetImage();
    ASSERT_TRUE(kept);
    EXPECT_EQ(d.GetImageWidth(), 5);
    EXPECT_TRUE(boxes.texts.empty());

    const fs::path text = dir.path / "notes.tif";
    // The temporary stream is destroyed at the end of the statement, so the words are on disk
    // before the file is opened as an image.
    std::ofstream(text) << "not a picture at all, only words";
    const fs::path damaged = dir.path / "damaged.tif";
    {
        std::vector<std::uint8_t> bytes = FileBytes(good);
        // Twelve bytes keep the 8-byte TIFF header, so the file still looks like a TIFF, but the 4
        // bytes after it cannot hold even one directory entry.
        bytes.resize(12);
        std::ofstream(damaged, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), 12);
    }
    const fs::path missing = dir.path / "missing.tif";
    for (const fs::path& bad : {text, damaged, missing}) {
        // Both earlier values of the flag are tried, because a failed open must leave it as it
        // was, neither setting nor clearing it.
        for (BOOL wasNew : {0, 1}) {
            SCOPED_TRACE(bad.filename().string() + (wasNew ? " after a new image" : ""));
            // Emptied on each pass, so the comparison below proves exactly one message for each
            // failed open.
            boxes.texts.clear();
            d.m_newImage = wasNew;
            EXPECT_FALSE(d.OpenImage(bad.c_str()));
            EXPECT_EQ(d.m_newImage, wasNew);
            EXPECT_EQ(d.GetImage(), kept);
            EXPECT_EQ(d.GetImageWidth(), 5);
            EXPECT_EQ(d.GetFilename().utf8_string(), good.string());
            EXPECT_EQ(boxes.texts,
                      std::vector<std::string>{Format("Error: Failed opening tiff file, %s", bad.string())});
        }
    }
    EXPECT_EQ(editor->m_pProgress->top, -1);
}

// ---- image out ---------------------------------------------------------------------------

TEST_F(TweakDocFilesTest, DeviceTiffsCarryThePixelsResolutionAndOpenedProfile)
{
    const struct
    {
        const char* name;
        const fs::path* profile;
        int channels;
        const char* photometric;
    } cases[] = {
        {"CMYK", &cmyk, 4, "Photometric Interpretation: separated"},
        {"six colours", &six, 6, "Photometric Interpretation: separated"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CTweakDoc& d = NewDoc(*c.profile);
        GiveImage(d, 1000, 3, 84.7, 2.2);
        d.m_imageModified = 1;
        sink.texts.clear();
        const fs::path out = dir.path / (std::string(c.name) + ".tif");
        ASSERT_TRUE(d.SaveImageTiff(out.c_str(), TRUE));
        EXPECT_TRUE(boxes.texts.empty()) << boxes.texts.front();
        EXPECT_EQ(d.m_imageModified, 0);
        EXPECT_EQ(editor->m_pProgress->top, -1);
        EXPECT_EQ(TempFiles(), 0u);
        // The conversion fills the first half of the progress, the rows
        // written the second: the last of three rows starts at 83 %.
        ASSERT_FALSE(sink.texts.empty());
        // With three rows the last one starts after two, at 50 + 50 * 2 / 3 = 83.3, shown as 83.
        EXPECT_EQ(sink.texts.back(), "Processing 83% ");
        std::vector<int> percents;
        // Skips the fixed word and lets atoi stop at the percent sign, so "Processing 83% " gives
        // 83.
        for (const std::string& t : sink.texts)
            percents.push_back(std::atoi(t.c_str() + std::strlen("Processing ")));
        EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
        // The value 50 must turn up as such, since it marks the change from converting to writing.
        EXPECT_NE(std::find(percents.begin(), percents.end(), 50), percents.end());

        const TiffFacts f = ReadFacts(out);
        EXPECT_EQ(f.photometric, PHOTOMETRIC_SEPARATED);
        EXPECT_EQ(f.samples, c.channels);
        EXPECT_EQ(f.bits, 8);
        EXPECT_EQ(f.unit, RESUNIT_INCH);
        // 1000 px over 84.7 mm: 2540000 / 8400; 3 px over 2.2 mm: 7620 / 200.
        EXPECT_FLOAT_EQ(f.xResolution, float(2540000.0 / 8400.0));
        EXPECT_FLOAT_EQ(f.yResolution, float(7620.0 / 200.0));
        // The tool is optional: without it these text checks are skipped, and the libtiff checks
        // above still cover the same fields.
        if (quarel::test::HaveTool("tiffinfo")) {
            std::string info;
            ASSERT_EQ(quarel::test::RunTool({"tiffinfo", out.string()}, &info), 0);
            EXPECT_NE(info.find(c.photometric), std::string::npos) << info;
            EXPECT_NE(info.find("Samples/Pixel: " + std::to_string(c.channels)), std::string::npos) << info;
            EXPECT_NE(info.find("Resolution: 302.381, 38.1 pixels/inch"), std::string::npos) << info;
        }
        // The embedded profile is what the engine writes for slot 0, and
        // lcms2 reads it as the profile being edited.
        const fs::path slot0 = dir.path / (std::string(c.name) + "-slot0.icc");
        ASSERT_EQ(S_OK, enginetest::SaveAs(d.GetProfileSlot(CTweakDoc::kSlotOpened), slot0));
        EXPECT_EQ(f.icc, FileBytes(slot0));
        cmsHPROFILE embedded = cmsOpenProfileFromMem(f.icc.data(), cmsUInt32Number(f.icc.size()));
        ASSERT_TRUE(embedded);
        EXPECT_EQ(cmsGetColorSpace(embedded), c.channels == 4 ? cmsSigCmykData : cmsSig6colorData);
        cmsCloseProfile(embedded);
        // The pixels: the image through the profile for saving, as lcms2
        // converts it.
        const fs::path saved = dir.path / (std::string(c.name) + "-save.icc");
        ASSERT_EQ(S_OK, enginetest::SaveAs(d.GetProfile(CTweakDoc::kSlotSave), saved));
        const std::vector<std::uint8_t> expected = LcmsDeviceImage(*d.GetImage(), saved, c.channels);
        // This has to be an ASSERT, because the loop below indexes the file's pixels by the length
        // of the expected ones.
        ASSERT_EQ(f.pixels.size(), expected.size());
        int worst = 0;
        for (std::size_t i = 0; i < expected.size(); ++i)
            worst = std::max(worst, std::abs(int(f.pixels[i]) - int(expected[i])));
        // One level of 255 is allowed for rounding that differs between the two conversions; the
        // worst sample counts, not the average.
        EXPECT_LE(worst, 1);
    }
}

TEST_F(TweakDocFilesTest, SixColourSeparationsNamePlatesWithoutTheInkSetWord)
{
    CTweakDoc& d = NewDoc(six);
    GiveImage(d, 60, 40, 10.0, 7.0);
    d.m_imageModified = 1;
    const fs::path out = dir.path / "six.eps";
    sink.texts.clear();
    ASSERT_TRUE(d.SaveImageSeparations(out.c_str()));
    EXPECT_TRUE(boxes.texts.empty());
    EXPECT_EQ(d.m_imageModified, 0);
    EXPECT_EQ(editor->m_pProgress->top, -1);
    // The written set fills the progress to its end.
    ASSERT_FALSE(sink.texts.empty());
    EXPECT_EQ(sink.texts.back(), "Processing 100% ");
    EXPECT_EQ(TempFiles(), 0u);
    // The whole file is searched as text, binary parts included; std::string keeps zero bytes, so
    // the search does not end at the first of them.
    const std::vector<std::uint8_t> bytes = FileBytes(out);
    const std::string text(bytes.begin(), bytes.end());
    ASSERT_GT(text.size(), 4u);
    // 0xC5 is the first byte of the binary header that a DOS EPS file with a preview starts with;
    // a plain EPS would start with a percent sign.
    EXPECT_EQ(static_cast<unsigned char>(text[0]), 0xC5); // a preview leads
    // Lower-casing first catches both spellings used in the profile's colourant names.
    EXPECT_EQ(Lower(text).find("hexachrome"), std::string::npos);
    // The plates are listed in the profile's ink order, one to a line, with a bare carriage return
    // as line end. "Hexachrome Orange" has become Orange and "HEXACHROME Green" has become Green.
    EXPECT_NE(text.find("%%DocumentCustomColors: (Cyan)\r%%+ (Magenta)\r%%+ (Yellow)\r%%+ (Black)\r%%+ (Orange)"
                        "\r%%+ (Green)"),
              std::string::npos);
    EXPECT_NE(text.find(GetProductName().utf8_string()), std::string::npos);
    // A CMYK profile separates too; an RGB image without a profile to edit
    // has nothing to separate into.
    CTweakDoc& c = NewDoc(cmyk);
    GiveImage(c, 30, 20, 5.0, 3.0);
    EXPECT_TRUE(c.SaveImageSeparations((dir.path / "cmyk.eps").c_str()));
    CTweakDoc& none = NewDoc({});
    GiveImage(none, 30, 20, 5.0, 3.0);
    EXPECT_FALSE(none.SaveImageSeparations((dir.path / "none.eps").c_str()));
    EXPECT_FALSE(fs::exists(dir.path / "none.eps"));
    // The boxes were not cleared since the start of the test, so a single message also shows that
    // the CMYK save before it was silent.
    EXPECT_EQ(boxes.texts, std::vector<std::string>{"Error. Unable to save the modified image."});
    EXPECT_EQ(editor->m_pProgress->top, -1);
}

TEST_F(TweakDocFilesTest, ResolutionFromThePhysicalSize)
{
    const struct
    {
        int width, height;
        double widthMm, heightMm;
        double x, y; // pixels per inch
    } cases[] = {
        {1000, 3, 84.7, 2.2, 2540000.0 / 8400, 7620.0 / 200}, // whole millimetres, as the file format asks
        {10, 4, 0.5, 0.8, 508, 127},                          // below a millimetre: the size as it is
        {3, 1, 1.0, 0.004, 76.2, 6350},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.widthMm);
        CTweakDoc& d = NewDoc(cmyk);
        GiveImage(d, c.width, c.height, c.widthMm, c.heightMm);
        const fs::path out = dir.path / "resolution.tif";
        // Every case writes to the same path, so from the second one on this also replaces an
        // existing file.
        ASSERT_TRUE(d.SaveImageTiff(out.c_str(), FALSE));
        const TiffFacts f = ReadFacts(out);
        EXPECT_EQ(f.unit, RESUNIT_INCH);
        EXPECT_FLOAT_EQ(f.xResolution, float(c.x));
        EXPECT_FLOAT_EQ(f.yResolution, float(c.y));
        // FALSE asks for no embedded profile, so the tag has to be absent.
        EXPECT_TRUE(f.icc.empty());
    }
    EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(TweakDocFilesTest, EmbedFailureWarnsOnceAndStillWrites)
{
    // With forward tables edited the opened profile stands alone in slot 0,
    // so a stand-in there is only asked for its bytes.
    CTweakDoc& d = NewDoc(cmyk, 2);
    GiveImage(d, 20, 10, 5.0, 2.5);
    auto* refusing = new CopyRefusingProfile(d.GetProfileSlot(CTweakDoc::kSlotOpened));
    ASSERT_TRUE(d.SetProfile(CTweakDoc::kSlotOpened, refusing));
    // Drops the reference that came from new. The pointer is still used below, which works because
    // the document's slot keeps the object alive.
    refusing->Release();
    // Starts at a value other than 0, so that the check below proves the length was reset and not
    // merely left alone.
    std::uint32_t length = 7;
    EXPECT_EQ(d.GetProfileData(refusing, &length), nullptr);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(TempFiles(), 0u);

    const fs::path out = dir.path / "no-profile.tif";
    ASSERT_TRUE(d.SaveImageTiff(out.c_str(), TRUE));
    EXPECT_EQ(boxes.texts, std::vector<std::string>{"Warning: there was an error embedding the original profile in "
                                                    "the image.  The Image may not display correctly."});
    const TiffFacts f = ReadFacts(out);
    EXPECT_EQ(f.samples, 4);
    EXPECT_TRUE(f.icc.empty());
    // All 800 bytes, 20 by 10 pixels of four inks, are there: the missing profile costs the file
    // its tag and nothing else.
    EXPECT_EQ(f.pixels.size(), 20u * 10u * 4u);
    EXPECT_EQ(TempFiles(), 0u);
}

TEST_F(TweakDocFilesTest, ProfileBytesComeThroughATemporaryFileThatGoes)
{
    CTweakDoc& d = NewDoc(cmyk);
    ICmsProfileObject* opened = d.GetProfileSlot(CTweakDoc::kSlotOpened);
    std::uint32_t length = 0;
    const std::unique_ptr<std::uint8_t[]> bytes = d.GetProfileData(opened, &length);
    ASSERT_TRUE(bytes);
    const fs::path reference = dir.path / "reference.icc";
    ASSERT_EQ(S_OK, enginetest::SaveAs(opened, reference));
    // Comparing vectors checks the reported length along with the bytes.
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.get(), bytes.get() + length), FileBytes(reference));
    EXPECT_EQ(TempFiles(), 0u);
    // A temporary file the engine may not write fails and goes as well.
    SetAtomicFileFaultForTests([](AtomicFileStep) { return EACCES; });
    // The length still holds the size from the successful call, so the 0 expected next must be
    // written by the failing one.
    EXPECT_EQ(d.GetProfileData(opened, &length), nullptr);
    EXPECT_EQ(length, 0u);
    SetAtomicFileFaultForTests(nullptr);
    EXPECT_EQ(TempFiles(), 0u);
    EXPECT_EQ(d.GetProfileData(nullptr, &length), nullptr);
}

TEST_F(TweakDocFilesTest, UnconvertibleImagesAreReportedAndNothingIsWritten)
{
    const fs::path out = dir.path / "nothing.tif";
    // No profile to edit; no image.
    CTweakDoc& none = NewDoc({});
    GiveImage(none, 8, 8, 2.0, 2.0);
    EXPECT_FALSE(none.SaveImageTiff(out.c_str(), TRUE));
    // Replaces the document above. This one has a profile but no image, the other way to have
    // nothing to convert; both must give the same message.
    CTweakDoc& empty = NewDoc(cmyk);
    EXPECT_FALSE(empty.SaveImageTiff(out.c_str(), FALSE));
    EXPECT_EQ(boxes.texts, std::vector<std::string>(2, "Error. Unable to save the modified image."));
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(editor->m_pProgress->top, -1);
}

TEST_F(TweakDocFilesTest, UnwritableFolderKeepsTheOldFiles)
{
    CTweakDoc& d = NewDoc(cmyk);
    GiveImage(d, 16, 8, 4.0, 2.0);
    const fs::path image = dir.path / "kept.tif";
    const fs::path profile = dir.path / "kept.icc";
    const std::string old = "the user's earlier file";
    std::ofstream(image) << old;
    std::ofstream(profile) << old;
    // Both flags are raised first, because a failed save must leave the document marked as
    // changed, or the user's edits could be taken for saved.
    d.m_imageModified = 1;
    d.m_profileModified = 1;
    // As a folder we may not write answers.
    SetAtomicFileFaultForTests([](AtomicFileStep step) { return step == AtomicFileStep::CreateTemp ? EACCES : 0; });
    EXPECT_FALSE(d.SaveImageTiff(image.c_str(), FALSE));
    EXPECT_EQ(boxes.texts,
              std::vector<std::string>{Format("Unable to save the image to the file: %s.", image.string())});
    EXPECT_FALSE(d.SaveProfile(profile.c_str()));
    EXPECT_EQ(boxes.texts.size(), 1u); // the frame reports the profile
    SetAtomicFileFaultForTests(nullptr);
    EXPECT_EQ(quarel::test::ReadWholeFile(image), old);
    EXPECT_EQ(quarel::test::ReadWholeFile(profile), old);
    EXPECT_EQ(d.m_imageModified, 1);
    EXPECT_EQ(d.m_profileModified, 1);
    // An exact listing, so a partial or temporary file left beside the targets would fail it. The
    // entry tmp is the fixture's own TMPDIR folder.
    EXPECT_EQ(quarel::test::SaveTargetListing(dir.path),
              (std::set<std::string>{"kept.icc", "kept.tif", "tmp", "cmyk.icc", "six.icc"}));
    EXPECT_EQ(editor->m_pProgress->top, -1);

    // The usual targets: read-only, linked, long names.
    auto isTiff = [](const std::vector<std::uint8_t>& b) { return b.size() > 8 && b[0] == 'I' && b[1] == 'I'; };
    // An ICC profile starts with a 128-byte header that carries the signature acsp at offset 36;
    // the size is tested first so that memcmp stays inside the bytes.
    auto isProfile = [](const std::vector<std::uint8_t>& b) {
        return b.size() > 128 && std::memcmp(b.data() + 36, "acsp", 4) == 0;
    };
    auto isDcs = [](const std::vector<std::uint8_t>& b) { return b.size() > 4 && b[0] == 0xC5 && b[1] == 0xD0; };
    // Each call hands over a name, a way to save to a given path and a test for the resulting
    // bytes, so the three kinds of output go through the same set of targets. They share the
    // document above, whose image and profile survived the failed saves.
    quarel::test::CheckSaveTargets(
        {"editor image", [&](const fs::path& p) { return d.SaveImageTiff(p.c_str(), TRUE); }, isTiff});
    quarel::test::CheckSaveTargets(
        {"editor separations", [&](const fs::path& p) { return d.SaveImageSeparations(p.c_str()); }, isDcs});
    quarel::test::CheckSaveTargets(
        {"editor profile", [&](const fs::path& p) { return d.SaveProfile(p.c_str()); }, isProfile});
}

// ---- profile out -------------------------------------------------------------------------

TEST_F(TweakDocFilesTest, SavedProfileTakesTheFileTitleAndTheFormForSaving)
{
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        CTweakDoc& d = NewDoc(cmyk, mode);
        // Mode 0 edits the inverse tables alone and mode 1 both directions, and the curve
        // interface has to match the mode.
        auto curves =
            Query<ICmsCurveEdit>(d.GetEditObject(), mode == 0 ? IID_ICmsCurveEditInverse : IID_ICmsCurveEditBoth);
        ASSERT_TRUE(curves);
        // Three points as pairs of input and output: 0 to 0, 0.5 to 0.7 and 1 to 1. Hence the
        // count of 3 in the call and the six numbers compared after reopening.
        const double up[] = {0, 0, 0.5, 0.7, 1, 1};
        ASSERT_EQ(S_OK, curves->SetOutputCurve(d.GetRenderingIntent(), 0, 3, up));
        ASSERT_TRUE(d.BuildEditedProfile());
        d.m_profileModified = 1;
        d.m_imageModified = 1;
        // The names are "Press 2.icc" and "Press 2.v1.icc". The second shows that the title loses
        // just its last extension and that an earlier dot stays in it.
        const fs::path out = dir.path / ("Press 2" + std::string(mode ? ".v1" : "") + ".icc");
        ASSERT_TRUE(d.SaveProfile(out.c_str()));
        EXPECT_EQ(d.m_profileModified, 0);
        // Saving the profile must not clear the mark of the image, which has not been saved.
        EXPECT_EQ(d.m_imageModified, 1);
        cmsHPROFILE h = cmsOpenProfileFromFile(out.c_str(), "r");
        ASSERT_TRUE(h);
        char description[64] = {};
        cmsGetProfileInfoASCII(h, cmsInfoDescription, "en", "US", description, sizeof description);
        EXPECT_STREQ(description, mode ? "Press 2.v1" : "Press 2");
        cmsCloseProfile(h);
        // The file holds the edit object's form for saving: with both
        // tables edited its second form, else the edited profile itself.
        auto edit = Query<ICmsEditObject>(d.GetEditObject(), IID_ICmsEditObject);
        CmsPtr<ICmsProfileObject> form;
        ASSERT_EQ(S_OK, edit->GetEditedProfile(mode == 1 ? 1 : 0, form.Out()));
        auto loader = enginetest::NewLoader();
        auto reopened = enginetest::Open(loader.Get(), out);
        ASSERT_TRUE(reopened);
        EXPECT_EQ(ReadTagBytes(reopened.Get(), kB2A0), ReadTagBytes(form.Get(), kB2A0));
        if (mode == 1) {
            // Guards the choice of form: without this check a save that wrote the edited slot
            // itself could go unnoticed in mode 1.
            EXPECT_NE(ReadTagBytes(reopened.Get(), kB2A0),
                      ReadTagBytes(d.GetProfileSlot(CTweakDoc::kSlotEdited), kB2A0));
        }
        // The edits come back with the file, and a written white stays in it.
        const double paper[3] = {96, 0, -2};
        ASSERT_TRUE(d.SetWhitePoint(paper));
        ASSERT_TRUE(d.SaveProfile(out.c_str()));
        // Opening the saved file replaces the document that d refers to, so from here on the test
        // works with again.
        CTweakDoc& again = NewDoc(out, mode);
        int count = 0;
        double* points = nullptr;
        ASSERT_TRUE(again.GetOutputCurve(0, &count, &points));
        // Must stop the test on a mismatch, since the loop below reads two numbers for each of the
        // three points.
        ASSERT_EQ(count, 3);
        for (int i = 0; i < 6; ++i)
            EXPECT_NEAR(points[i], up[i], 1e-6) << i;
        // The points were allocated by the engine and go back through the document, not through
        // delete or free.
        again.FreeEngineMemory(points);
        double white[3] = {};
        ASSERT_TRUE(again.GetWhitePoint(white, TRUE));
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(white[i], paper[i], 0.05) << i;
    }
    EXPECT_TRUE(boxes.texts.empty());
    // With no profile to edit the save is refused before a file appears at the path.
    CTweakDoc& none = NewDoc({});
    EXPECT_FALSE(none.SaveProfile((dir.path / "none.icc").c_str()));
    EXPECT_FALSE(fs::exists(dir.path / "none.icc"));
}

} // namespace tweakdocfiles
