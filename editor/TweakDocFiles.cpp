// The editor document's files: the image read from a TIFF, the edited image
// written as a TIFF or as a DCS separation set, and the edited profile.

#include "editor/TweakDoc.h"

#include "core/wx/Messages.h"
#include "editor/HexachromePrefix.h"
#include "editor/ProgressStack.h"
#include "editor/SeparationWriter.h"
#include "editor/TweakImage.h"
#include "engine/CmsText.h"
#include "input/imageformats/TiffSave.h"
#include "platform/TempFile.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <new>
#include <numeric>

namespace {

// Deleter for the pixel blocks that ConvertImage allocates with std::malloc. They have to go back
// through std::free, because the default deleter of unique_ptr would use delete on memory that new
// did not supply.
struct FreeBlock
{
    void operator()(std::uint8_t* p) const { std::free(p); }
};
using PixelBlock = std::unique_ptr<std::uint8_t, FreeBlock>;

// A fraction that TIFF can hold (both parts 32 bits, the denominator not
// zero), as close to n / d as the bits allow.
void FitFraction(std::uint64_t n, std::uint64_t d, std::uint32_t* num, std::uint32_t* den)
{
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
    if (d == 0)
        d = 1;
    // The common factor is taken out only when a part is too large, so a fraction that already
    // fits is stored unreduced: 7620000 / 25400 stays as it is. The divisor cannot be 0, since d
    // is at least 1 here.
    if (n > kMax || d > kMax) {
        const std::uint64_t g = std::gcd(n, d);
        n /= g;
        d /= g;
    }
    // Both parts are halved together to keep their ratio, rounding up so that a part above 0
    // cannot reach 0. For example 10000000001 / 25400 becomes 5000000001 / 12700 and then
    // 2500000001 / 6350, which fits.
    while (n > kMax || d > kMax) {
        n = (n + 1) / 2;
        d = (d + 1) / 2;
    }
    *num = static_cast<std::uint32_t>(n);
    *den = static_cast<std::uint32_t>(std::max<std::uint64_t>(d, 1));
}

// Pixels per inch as a fraction: pixels x 2540 / (whole millimetres x 100).
// Below one millimetre the whole part is 0, so the fraction is taken from
// the millimetres as they are (in thousandths of a hundredth).
void ResolutionOf(std::int32_t pixels, double mm, std::uint32_t* num, std::uint32_t* den)
{
    // Sizes that give no usable resolution are written as 72 / 1. The upper limit keeps the
    // conversions to 64-bit integers below in range, and the test for a finite value catches NaN,
    // which would pass both comparisons.
    if (pixels <= 0 || !std::isfinite(mm) || mm <= 0.0 || mm * 100000.0 > 1e18) {
        *num = 72;
        *den = 1;
        return;
    }
    // The fractional millimetres are cut off before the division. 3000 pixels over 254.6 mm become
    // 7620000 / 25400, exactly 300 per inch, where the uncut size would give about 299.3.
    const double whole = std::trunc(mm);
    if (whole >= 1.0) {
        FitFraction(static_cast<std::uint64_t>(pixels) * 2540u, static_cast<std::uint64_t>(whole) * 100u, num, den);
        return;
    }
    // Scaling both parts up keeps the digits that truncation would lose: 100 pixels over 0.5 mm
    // give 254000000 / 50000, or 5080 per inch. A size so small that it rounds to 0 is caught by
    // FitFraction, which raises the denominator to 1.
    FitFraction(static_cast<std::uint64_t>(pixels) * 2540000u, static_cast<std::uint64_t>(std::llround(mm * 100000.0)),
                num, den);
}

// The editor's progress over one save: an outer range 0-100 whose first half
// is the conversion and second half the writing; every range taken is
// given back on every path.
class SaveProgress
{
public:
    // A null stack is accepted and turns every method into a no-op, so a save without a progress
    // display needs no separate path. ConvertImage pushes its own range on the same stack, on top
    // of the one opened here.
    explicit SaveProgress(CProgressStack* stack) : m_stack(stack)
    {
        if (m_stack) {
            m_outer = m_stack->Push(0, 100, 0);
            if (m_outer >= 0)
                m_stack->SetRange(0, 50, 0);
        }
    }
    // Runs on the early returns too, such as the one after a failed conversion, so the caller's
    // own level is on top again afterwards.
    ~SaveProgress()
    {
        if (m_stack && m_outer >= 0)
            m_stack->PopTo(m_outer);
    }
    // A copy would pop the same level a second time.
    SaveProgress(const SaveProgress&) = delete;
    SaveProgress& operator=(const SaveProgress&) = delete;

    // The writing half with an inner range 0..high; the level to give back.
    int BeginWriting(std::int32_t high)
    {
        // The -1 returned here is accepted by EndWriting, so callers can pair the two calls
        // without testing. The conversion must have popped its own level first, because SetRange
        // is meant for the outer range and Push then nests the writer's range in it.
        if (!m_stack || m_outer < 0)
            return -1;
        m_stack->SetRange(50, 100, 0);
        return m_stack->Push(0, high, 0);
    }
    void EndWriting(int level)
    {
        if (m_stack && level >= 0)
            m_stack->PopTo(level);
    }

private:
    CProgressStack* m_stack;
    int m_outer = -1;
};

std::u16string Wide(const std::string& text) { return cms::Utf8ToUtf16(text); }

} // namespace

// ---- image in ------------------------------------------------------------------------

void CTweakDoc::Serialize(const char* path)
{
    const char* name = path ? path : "";
    // libtiff's messages stay on the image's own handle while it loads.
    auto* image = new (std::nothrow) CTweakImage;
    if (!image) {
        ShowMessageId(IDS_TWEAK_TIFF_OUT_OF_MEMORY, name);
        return;
    }
    image->progress = Progress();
    // Until the load succeeds the image belongs to this method, so a failure deletes it and leaves
    // the document's current image, file name and m_newImage as they were.
    if (!image->LoadTiffFile(name)) {
        delete image;
        return;
    }
    SetImage(image);
    SetFilename(wxString::FromUTF8(name));
    // This flag is the only sign of success that OpenImage gets, and it also makes UpdatePreview
    // render the pictures again.
    m_newImage = 1;
}

// Serialize returns nothing, so the result is read from m_newImage: cleared before the call and
// tested after it. On failure the earlier value is put back, so that a render still pending for
// the previous image is not lost.
bool CTweakDoc::OpenImage(const char* path)
{
    const BOOL wasNew = m_newImage;
    m_newImage = 0;
    Serialize(path);
    if (m_newImage)
        return true;
    m_newImage = wasNew;
    return false;
}

// ---- image out -----------------------------------------------------------------------

std::uint8_t* CTweakDoc::ConvertImageForSave(std::int32_t* engineFormat, int* writerKind, int* channels, int* bits)
{
    std::int32_t format = 0;
    int kind = 0, count = 0;
    // Picks the pixel layout from the device colour space. The kind matters to both savers: 8
    // marks the spaces with five to eight channels and sends them to SetChannelImage, while 1 and
    // 4 are passed on to the writer as they are.
    switch (GetDeviceColorSpace()) {
    case CmsSignature::RGB:
        format = CmsPixelFormat::Rgb8, kind = 1, count = 3;
        break;
    case CmsSignature::CMYK:
        format = CmsPixelFormat::Cmyk8, kind = 4, count = 4;
        break;
    case CmsSignature::Clr5:
        format = CmsPixelFormat::Clr5_8, kind = 8, count = 5;
        break;
    case CmsSignature::Clr6:
        format = CmsPixelFormat::Clr6_8, kind = 8, count = 6;
        break;
    case CmsSignature::Clr7:
        format = CmsPixelFormat::Clr7_8, kind = 8, count = 7;
        break;
    case CmsSignature::Clr8:
        format = CmsPixelFormat::Clr8_8, kind = 8, count = 8;
        break;
    // Any other space leaves before the outputs are touched, and the savers report the null as a
    // failed conversion.
    default:
        return nullptr;
    }
    if (engineFormat)
        *engineFormat = format;
    if (writerKind)
        *writerKind = kind;
    if (channels)
        *channels = count;
    if (bits)
        *bits = 8;
    // Transform 7 is the chain that ends in the profile for saving. The block belongs to the
    // caller, who must release it with std::free. The outputs above are already filled in even
    // when this returns null.
    return ConvertImage(7, format);
}

// Both savers pass this overloaded name; the compiler picks the form that fits each writer's
// callback type. This one drops the middle argument and forwards the rest.
bool CTweakDoc::SaveProgressCallback(std::int32_t row, std::int32_t, std::intptr_t document)
{
    return SaveProgressCallback(row, document);
}

bool CTweakDoc::SaveProgressCallback(std::int32_t value, std::intptr_t document)
{
    // The savers pass their own this pointer as the integer, so the document must outlive the
    // write. The value lands on the range that BeginWriting pushed: 0 to the image height for a
    // TIFF, 0 to 100 for separations.
    const auto* doc = reinterpret_cast<const CTweakDoc*>(document);
    if (CProgressStack* progress = doc ? doc->Progress() : nullptr)
        progress->SetPosition(value);
    return true;
}

bool CTweakDoc::SaveImageTiff(const char* path, BOOL embed)
{
    const char* name = path ? path : "";
    const std::int32_t width = GetImageWidth(), height = GetImageHeight();
    double widthMm = 0, heightMm = 0;
    GetImagePhysicalSize(&widthMm, &heightMm);

    SaveProgress progress(Progress());
    std::int32_t format = 0;
    int kind = 0, channels = 0, bits = 0;
    // Declared before the writer, so the pixels are still there while the writer is used and until
    // it has been destroyed.
    const PixelBlock pixels(ConvertImageForSave(&format, &kind, &channels, &bits));
    if (!pixels) {
        ShowMessageIdType(MB_ICONWARNING | MB_OK, IDS_TWEAK_CONVERT_IMAGE_FAILED);
        return false;
    }

    CTiffSave writer;
    const auto w = static_cast<std::uint32_t>(width), h = static_cast<std::uint32_t>(height);
    bool ok = kind == 8 ? writer.SetChannelImage(pixels.get(), w, h, 0, channels, bits)
                        : writer.SetImage(pixels.get(), w, h, 0, kind);
    // Kept outside the block below so that the profile bytes stay valid through WriteFile and
    // DetachImage, whether or not the writer makes its own copy.
    std::unique_ptr<std::uint8_t[]> profileBytes;
    if (ok) {
        std::uint32_t xNum = 0, xDen = 0, yNum = 0, yDen = 0;
        ResolutionOf(width, widthMm, &xNum, &xDen);
        ResolutionOf(height, heightMm, &yNum, &yDen);
        writer.SetResolution(2, xNum, xDen, yNum, yDen);
        if (embed) {
            std::uint32_t length = 0;
            // A profile that cannot be read costs only the embedding: the user is warned and the
            // image is still written, without it.
            ICmsProfileObject* opened = GetProfileSlot(kSlotOpened);
            if (opened)
                profileBytes = GetProfileData(opened, &length);
            if (!profileBytes)
                ShowMessageIdType(MB_ICONWARNING | MB_OK, IDS_TWEAK_EMBED_PROFILE_FAILED);
            else
                writer.SetIccProfile(profileBytes.get(), length);
        }
        // Resolution, profile and callback are all set before WriteFile, which does the writing.
        // The inner range counts to the image height.
        writer.SetProgressCallback(&CTweakDoc::SaveProgressCallback, reinterpret_cast<std::intptr_t>(this));
        const int level = progress.BeginWriting(height);
        ok = writer.WriteFile(name);
        progress.EndWriting(level);
    }
    writer.DetachImage();
    if (!ok) {
        ShowMessageId(IDS_TWEAK_SAVE_IMAGE_FAILED, name);
        return false;
    }
    // Cleared only once the file is written, so a failed save leaves the document marked as
    // modified.
    m_imageModified = 0;
    return true;
}

bool CTweakDoc::SaveImageSeparations(const char* path)
{
    const char* name = path ? path : "";
    const std::int32_t width = GetImageWidth(), height = GetImageHeight();
    double widthMm = 0, heightMm = 0;
    GetImagePhysicalSize(&widthMm, &heightMm);

    SaveProgress progress(Progress());
    std::int32_t format = 0;
    int kind = 0, channels = 0, bits = 0;
    const PixelBlock pixels(ConvertImageForSave(&format, &kind, &channels, &bits));
    if (!pixels) {
        ShowMessageIdType(MB_ICONWARNING | MB_OK, IDS_TWEAK_CONVERT_IMAGE_FAILED);
        return false;
    }

    bool ok = false;
    {
        CSeparationWriter writer;
        CmsPtr<ICmsProfileObject> saved = CmsPtr<ICmsProfileObject>::Share(GetProfile(kSlotSave));
        CmsPtr<ICmsProfileObject> monitor = CmsPtr<ICmsProfileObject>::Share(GetProfileSlot(kSlotMonitor));
        CmsPtr<ICmsTranslator> preview;
        // Separations need a transform from the profile for saving to the monitor for their
        // preview. If either profile or the transform is missing, nothing is written and the save
        // fails with the message below.
        ok = saved && monitor && SUCCEEDED(CreateTransform(preview.Out(), saved.Get(), monitor.Get(), nullptr)) &&
             preview;
        if (ok) {
            writer.SetPreviewTransform(preview.Get());
            const auto w = static_cast<std::uint32_t>(width), h = static_cast<std::uint32_t>(height);
            if (kind == 8) {
                // Each plate gets its Lab colour and its name, with the prefix stripped, before
                // the image is handed over. The index i is the channel number in both the pixel
                // data and m_channelInfo.
                for (int i = 0; i < channels; ++i) {
                    double lab[3] = {};
                    m_channelInfo.GetChannelLab(i, lab);
                    writer.SetPlate(i, lab, StripHexachromePrefix(m_channelInfo.GetChannelName(i)).c_str());
                }
                ok = writer.SetChannelImage(pixels.get(), w, h, 0, channels, bits);
            } else {
                ok = writer.SetCmykImage(pixels.get(), w, h, 0, kind);
            }
        }
        if (ok) {
            std::uint32_t xNum = 0, xDen = 0, yNum = 0, yDen = 0;
            ResolutionOf(width, widthMm, &xNum, &xDen);
            ResolutionOf(height, heightMm, &yNum, &yDen);
            writer.SetResolution(2, xNum, xDen, yNum, yDen);
            const std::string creator = GetProductName().utf8_string();
            writer.SetCreatorAndTitle(creator.c_str(), nullptr);
            writer.SetProgressCallback(&CTweakDoc::SaveProgressCallback, reinterpret_cast<std::intptr_t>(this));
            const int level = progress.BeginWriting(100);
            // Only a return of exactly 1 counts as success here, unlike WriteFile in the TIFF
            // save, which yields a bool. The progress level is given back either way.
            ok = writer.Write(name) == 1;
            progress.EndWriting(level);
        }
    }
    if (!ok) {
        ShowMessageId(IDS_TWEAK_SAVE_IMAGE_FAILED, name);
        return false;
    }
    m_imageModified = 0;
    return true;
}

// ---- profile out ---------------------------------------------------------------------

std::unique_ptr<std::uint8_t[]> CTweakDoc::GetProfileData(ICmsProfileObject* profile, std::uint32_t* length)
{
    // Set to 0 first, so each return of null comes with a length of 0.
    if (length)
        *length = 0;
    if (!profile)
        return nullptr;
    // Removed when it goes, whichever way this returns.
    CTempFile temp;
    // The profile is turned into bytes by saving a copy to a temporary file and reading that back.
    // The stream is closed because Save opens the file by its path.
    if (!temp.Create("icm") || !temp.CloseStream())
        return nullptr;
    CmsPtr<ICmsEditableProfile> copy;
    CmsPtr<ICmsPersistFile> file;
    const std::u16string wide = Wide(temp.Path());
    if (FAILED(profile->GetEditableCopy(copy.Out())) || !copy ||
        FAILED(CmsQueryRequired(copy.Get(), IID_ICmsPersistFile, file)) || FAILED(file->Save(wide.c_str(), FALSE)))
        return nullptr;

    std::FILE* in = std::fopen(temp.Path().c_str(), "rb");
    if (!in)
        return nullptr;
    std::unique_ptr<std::uint8_t[]> block;
    long size = -1;
    if (std::fseek(in, 0, SEEK_END) == 0)
        size = std::ftell(in);
    // The size starts at -1 and stays there if the seek fails, so one test rejects a failed seek,
    // a failed ftell and an empty file. The upper limit lets the size fit the 32-bit length.
    if (size >= 1 && static_cast<unsigned long>(size) <= std::numeric_limits<std::uint32_t>::max() &&
        std::fseek(in, 0, SEEK_SET) == 0) {
        block.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(size)]);
        // A short read discards the whole block, so the caller gets the complete profile or null.
        if (block && std::fread(block.get(), 1, static_cast<std::size_t>(size), in) != static_cast<std::size_t>(size))
            block.reset();
    }
    std::fclose(in);
    if (block && length)
        *length = static_cast<std::uint32_t>(size);
    return block;
}

bool CTweakDoc::SaveProfile(const char* path)
{
    if (!path || !*path)
        return false;
    ICmsProfileObject* profile = GetProfile(kSlotSave);
    if (!profile)
        return false;
    // With one table edited the form for saving is the preview's, which
    // carries no record of the edits: the file gets the form that does, so
    // the edits come back when it is opened again, with a white written
    // into the profile for saving.
    CmsPtr<ICmsProfileObject> withEdits;
    // withEdits is declared outside this block because profile points into it until the save at
    // the end. A failure in here returns before anything is written to the path.
    if (m_editObject && GetEditType() != 1) {
        CmsPtr<ICmsEditObject> edit;
        if (FAILED(CmsQueryRequired(m_editObject, IID_ICmsEditObject, edit)) ||
            FAILED(edit->GetEditedProfile(1, withEdits.Out())) || !withEdits)
            return false;
        // The white is written only if it was set for the edit object now in use; one left from
        // another edit object is not carried over.
        if (m_whitePointOwner && m_whitePointOwner.Get() == m_editObject) {
            CmsPtr<ICmsEditableProfile> white;
            if (FAILED(CmsQueryRequired(withEdits.Get(), IID_ICmsEditableProfile, white)) ||
                FAILED(white->WriteTag(CmsSignature::WtptTag, sizeof m_whitePointTag, m_whitePointTag)))
                return false;
        }
        profile = withEdits.Get();
    }
    CmsPtr<ICmsEditableProfile> editable;
    CmsPtr<ICmsPersistFile> file;
    // The file's name without folder and extension becomes the profile description: a path ending
    // in Press Sheet.icm gives Press Sheet. It must be set before Save to be part of the file, and
    // it is set on the profile object itself, not on a copy.
    const std::u16string title = Wide(std::filesystem::path(path).stem().string());
    const std::u16string wide = Wide(path);
    if (FAILED(CmsQueryRequired(profile, IID_ICmsEditableProfile, editable)) ||
        FAILED(editable->SetProfileDescription(title.c_str())) ||
        FAILED(CmsQueryRequired(profile, IID_ICmsPersistFile, file)) || FAILED(file->Save(wide.c_str(), FALSE)))
        return false;
    m_profileModified = 0;
    return true;
}
