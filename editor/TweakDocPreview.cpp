// The editor document's seventeen cached transforms, the preview update
// that renders the before and after bitmaps through them, and the
// conversions of single colours and of the whole image.

#include "editor/TweakDoc.h"

#include "core/ColorValue.h"
#include "core/wx/Messages.h"
#include "editor/ProgressStack.h"
#include "editor/TweakImage.h"
#include "editor/TweakWaitCursor.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// The slots whose change drops each transform (index = transform id).
constexpr std::uint32_t Slots(std::initializer_list<int> slots)
{
    // Builds one bit per slot: {1, 5, 6} gives 2 + 32 + 64 = 98. UpdatePreview compares these
    // masks with the mask of changed slots.
    std::uint32_t mask = 0;
    for (int s : slots)
        mask |= 1u << s;
    return mask;
}
// Entry 0 is a filler so that ids 1 to 17 index the table directly. When a chain in ChainOf gains
// a slot, add it here as well, or a change of that slot leaves the old transform in the cache.
constexpr std::uint32_t kDropSlots[CTweakDoc::kTransformCount + 1] = {
    0,
    Slots({1, 5, 6}),    // 1 before image
    Slots({5, 6, 8}),    // 2 before image of a link
    Slots({2, 3, 5, 6}), // 3 after image
    Slots({0, 5}),       // 4 image in the opened profile's device space
    Slots({2, 5}),       // 5 image in the edited device space
    Slots({5, 8}),       // 6 link output
    Slots({4, 5}),       // 7 image for saving
    Slots({0, 5, 7}),    // 8 image through the opened profile as Lab
    Slots({5, 7, 8}),    // 9 image as Lab (link)
    Slots({2, 5, 7}),    // 10 image through the edited profile as Lab
    Slots({5, 7}),       // 11 image as Lab
    Slots({0, 7}),       // 12 opened device values to Lab
    Slots({2, 7}),       // 13 Lab to edited device values
    Slots({0, 7}),       // 14 Lab to opened device values
    Slots({2, 6}),       // 15 edited device values to the display
    Slots({5, 6, 9}),    // 16 after image in colour-edit preview mode
    Slots({6, 7}),       // 17 Lab to the display
};

// Gives GetTransformChain something lasting to return by reference when the id is out of range.
const std::vector<int> kNoChain;

} // namespace

// ---- chains --------------------------------------------------------------------------

bool CTweakDoc::IsLabImage() const { return GetImageColorSpace() == CmsSignature::Lab; }

// Lists the profile slots for a transform in the order the colour passes through them. The result
// is a wish: BuildTransform leaves out negative entries and slots that hold no profile, and an
// empty list means there is no transform to build.
std::vector<int> CTweakDoc::ChainOf(int id)
{
    const bool hasImageProfile = m_profiles[kSlotImage].profile != nullptr;
    const bool link = m_isLink;
    const bool lab = IsLabImage();
    // With no profile to edit, only the display of the image (1 and 3) and the two Lab conversions
    // (11 and 17) can have a chain. The other ids yield an empty one.
    if (!HasEditProfile()) {
        switch (id) {
        case 1:
        case 3:
            return hasImageProfile ? std::vector<int>{5, 6} : std::vector<int>{};
        case 11:
            return lab ? std::vector<int>{} : std::vector<int>{hasImageProfile ? 5 : 0, 7};
        case 17:
            return {7, 6};
        default:
            return {};
        }
    }
    // The image's own profile, or the opened one for an image in its device
    // space (a link has no device space of its own to start from).
    const int source = hasImageProfile ? 5 : (link ? -1 : 0);
    // The edit type decides the middle slot of the after picture. With an image profile, type 0
    // gives {5, 3, 6} and other types {5, 2, 6}; without one, the chain starts at slot 0 instead
    // of 5.
    const int type = GetEditType();
    switch (id) {
    case 1:
        return {5, 1, 6};
    case 2:
        return {5, 8, 6};
    case 3:
        if (link)
            return {5, 2, 6};
        return {source, type == 0 ? 3 : 2, 6};
    case 4:
        return (hasImageProfile || link) ? std::vector<int>{5, 0} : std::vector<int>{};
    case 5:
        return {source, 2};
    case 6:
        return (link && hasImageProfile) ? std::vector<int>{5, 8} : std::vector<int>{};
    case 7:
        return {source, 4};
    case 8:
        return {5, 0, 7};
    case 9:
        // A Lab image enters a link through slot 7 rather than through an image profile. Without a
        // link a Lab image needs no conversion, so the chain is empty, and ConvertColor and
        // GetImageColor then hand the value back unchanged.
        if (link)
            return lab ? std::vector<int>{7, 8, 7} : std::vector<int>{5, 8, 7};
        return lab ? std::vector<int>{} : std::vector<int>{source, 7};
    case 10:
        return {source, 2, 7};
    case 11:
        return lab ? std::vector<int>{} : std::vector<int>{hasImageProfile ? 5 : 0, 7};
    case 12:
        return {0, 7};
    case 13:
        return {7, 2};
    case 14:
        return {7, 0};
    case 15:
        return {2, 6};
    case 16:
        return {source, 9, 6};
    case 17:
        return {7, 6};
    default:
        return {};
    }
}

// Shows the slots that the last build really used, not the ones asked for. The reference is to the
// live entry, so a later build of the same id changes what it shows.
const std::vector<int>& CTweakDoc::GetTransformChain(int id) const
{
    return id >= 1 && id <= kTransformCount ? m_chains[id] : kNoChain;
}

// Counts attempts, including builds that failed or found no profile.
int CTweakDoc::GetTransformBuildCount(int id) const
{
    return id >= 1 && id <= kTransformCount ? m_buildCount[id] : 0;
}

// ---- transforms ------------------------------------------------------------------------

HRESULT CTweakDoc::CreateTransform(ICmsTranslator** out, ICmsProfileObject* first, ICmsProfileObject* second,
                                   ICmsProfileObject* third)
{
    if (!out)
        return E_POINTER;
    // With no profiles at all this succeeds with a null transform, so callers have to test the
    // pointer as well as the result. The failure returns further down leave *out as it was, so
    // callers should set it to null beforehand.
    if (!first && !second && !third) {
        *out = nullptr;
        return S_OK;
    }
    CmsPtr<ICmsProfile> loader;
    HRESULT hr = GetProfileLoader(loader.Out(), m_useV4Cmm);
    if (FAILED(hr))
        return hr;
    CmsPtr<ICmsTransform> list;
    hr = CmsCreateRequired(CLSID_CmsTransform, IID_ICmsTransform, list);
    if (FAILED(hr))
        return hr;
    // Null entries are skipped and the others keep their order, which is the order the colour
    // passes through them.
    for (ICmsProfileObject* profile : {first, second, third}) {
        if (!profile)
            continue;
        std::int32_t appended = 0;
        hr = list->AppendProfiles(1, &profile, &appended);
        if (FAILED(hr))
            return hr;
    }
    CmsPtr<ICmsTransformFactory> factory;
    hr = CmsQueryRequired(loader.Get(), IID_ICmsTransformFactory, factory);
    if (FAILED(hr))
        return hr;
    std::int32_t count = 0;
    hr = list->GetProfileCount(&count);
    if (FAILED(hr))
        return hr;
    // At most three profiles are appended above, so three entries cover the list. The same intent
    // applies to every step.
    const std::int32_t intents[3] = {m_intent, m_intent, m_intent};
    CmsPtr<ICmsTranslator> transform;
    hr = factory->CreateTransform(list.Get(), count, intents, transform.Out());
    if (FAILED(hr))
        return hr;
    if (!transform)
        return E_FAIL;
    *out = transform.Detach();
    return S_OK;
}

// There is no range check here, so the id must be 1 to 17. m_transforms starts at 0, while
// m_chains and m_buildCount are indexed by the id itself.
void CTweakDoc::ReleaseTransform(int id) { ReleaseInterfacePtr(m_transforms[id - 1]); }

// The pointer is borrowed: the cache keeps the reference, and the pointer is good only until that
// transform is dropped or rebuilt. A failed build is not remembered, so the next call tries again.
// The quiet flag silences only the error message.
ICmsTranslator* CTweakDoc::GetTransform(int id, BOOL quiet)
{
    if (id < 1 || id > kTransformCount)
        return nullptr;
    if (m_transforms[id - 1])
        return m_transforms[id - 1];
    return BuildTransform(id, quiet);
}

ICmsTranslator* CTweakDoc::BuildTransform(int id, BOOL quiet)
{
    if (id < 1 || id > kTransformCount)
        return nullptr;
    // The old transform and chain go first, so a failed build leaves the entry empty instead of
    // stale.
    ReleaseTransform(id);
    ++m_buildCount[id];
    m_chains[id].clear();
    // Building 5 afresh replaces whatever the cache held for it. Entries 5 and 7 then hold the
    // same object, and the extra AddRef is needed because ReleaseTransform later gives up a
    // reference for each of them.
    if (id == 7 && HasEditProfile() && GetEditType() == 0) {
        // Saving inverse-table edits uses the edited profile itself: one
        // transform serves both.
        ICmsTranslator* shared = BuildTransform(5, quiet);
        m_chains[7] = m_chains[5];
        if (shared) {
            shared->AddRef();
            m_transforms[6] = shared;
        }
        return shared;
    }
    ICmsProfileObject* profiles[3] = {};
    int used = 0;
    std::vector<int> slots;
    // Gathers up to three profiles and records their slots. If slot 1 is empty, {5, 1, 6} shrinks
    // to {5, 6} and the picture is shown without that step.
    for (int slot : ChainOf(id)) {
        if (slot < 0)
            continue;
        // The profile for saving is asked for through GetProfile; the other slots are read
        // directly.
        ICmsProfileObject* p = slot == kSlotSave ? GetProfile(kSlotSave) : m_profiles[slot].profile;
        if (!p || used == 3)
            continue;
        profiles[used++] = p;
        slots.push_back(slot);
    }
    if (used == 0)
        return nullptr;
    ICmsTranslator* transform = nullptr;
    const HRESULT hr = CreateTransform(&transform, profiles[0], profiles[1], profiles[2]);
    if (FAILED(hr) || !transform) {
        if (FAILED(hr) && !quiet)
            ShowMessageIdType(MB_OK, IDS_TWEAK_TRANSFORM_ERROR);
        return nullptr;
    }
    // The before and after pictures are for the screen: 8-bit Lab images
    // may take the engine's Lab table, within a code of the exact chain.
    if (id == 1 || id == 2 || id == 3 || id == 16) {
        CmsPtr<ICmsTranslatorOptions> options;
        if (SUCCEEDED(CmsQueryRequired(transform, IID_ICmsTranslatorOptions, options)))
            options->SetLabTable(TRUE);
    }
    // The cache is filled only after success. The reference obtained from CreateTransform passes
    // to m_transforms, so nothing is released here.
    m_chains[id] = std::move(slots);
    m_transforms[id - 1] = transform;
    return transform;
}

// ---- preview -----------------------------------------------------------------------------

void CTweakDoc::UpdatePreview()
{
    // Turns the changed flags into a mask and drops the transforms that depend on them. A change
    // in slot 2 alone gives mask 4, which drops 3, 5, 10, 13 and 15. They are rebuilt when
    // GetTransform next asks for them.
    std::uint32_t changed = 0;
    for (int s = 0; s < kSlotCount; ++s)
        if (m_profiles[s].changed)
            changed |= 1u << s;
    for (int id = 1; id <= kTransformCount; ++id)
        if (kDropSlots[id] & changed)
            ReleaseTransform(id);
    auto was = [changed](int slot) { return (changed & (1u << slot)) != 0; };

    bool renderedBefore = false, renderedAfter = false;
    {
        CTweakWaitCursor wait;
        const bool image = m_image && m_image->pixels;
        ICmsTranslator* after = nullptr;
        ICmsTranslator* before = nullptr;
        if (image) {
            if (m_showAfter)
                after = GetTransform(m_colorEditPreview ? 16 : 3, FALSE);
            if (m_showBefore)
                before = GetTransform(m_isLink ? 2 : 1, FALSE);
        }
        // The before picture does not depend on the edited profile in slot 2, so an edit does not
        // redraw it. Slot 8 counts only for a link.
        if (image && m_showBefore &&
            (was(1) || was(5) || was(6) || m_newImage || (m_isLink && was(8)))) {
            ++m_renderCount[1];
            RenderImage(before, TRUE);
            renderedBefore = true;
        }
        // In colour-edit preview the picture goes through slot 9 instead of 2, so that slot's
        // change is the one that counts. Switching the mode forces a render, because the bitmap
        // still shows the other mode.
        const bool afterChanged = m_colorEditPreview
                                      ? (was(9) || was(5) || was(6) || m_newImage || m_previewModeChanged)
                                      : (was(2) || was(5) || was(6) || m_newImage || m_previewModeChanged);
        // With no profile to edit, a new image or a switch of mode is not enough by itself; slot 5
        // or 6 must have changed too.
        if ((HasEditProfile() || was(5) || was(6)) && afterChanged && m_showAfter && image) {
            ++m_renderCount[0];
            RenderImage(after, FALSE);
            renderedAfter = true;
        }
    }
    // The flags are cleared only after the mask has been used for both pictures. Clearing them
    // earlier would lose the change, and the bitmaps would keep their old contents.
    for (ProfileSlot& slot : m_profiles)
        slot.changed = 0;
    if (renderedBefore || renderedAfter)
        UpdateViews((m_newImage ? kHintNewImage : 0) | (renderedAfter ? kHintAfter : 0) |
                    (renderedBefore ? kHintBefore : 0));
    // Reset after the views have been told, since the hint above still reads it. It is cleared
    // even when nothing was rendered.
    m_newImage = 0;
    m_previewModeChanged = 0;
}

HRESULT CTweakDoc::RenderImage(ICmsTranslator* transform, BOOL before)
{
    if (!transform || !m_image || !m_image->pixels)
        return E_FAIL;
    std::int32_t bytesPerPixel = 0, format = 0;
    std::uint32_t imageSpace = 0;
    if (!m_image->GetPixelFormat(&bytesPerPixel, &imageSpace, &format))
        return E_FAIL;
    std::uint32_t in = 0, out = 0;
    // The rows are handed over as raw bytes, so the transform must expect the image's own space
    // and deliver RGB; otherwise the bytes would be read with the wrong meaning or channel count.
    if (FAILED(transform->GetColorSpaces(&in, &out)) || in != imageSpace || out != CmsSignature::RGB) {
        ShowMessageIdType(MB_OK, IDS_TWEAK_DISPLAY_ERROR);
        return E_FAIL;
    }
    const std::int32_t width = m_image->width;
    const std::int32_t height = m_image->height;
    const std::uint64_t rowBytes = std::uint64_t(width) * std::uint64_t(bytesPerPixel);
    const std::uint64_t stride = m_image->bitmapStride;
    std::uint8_t* target = before ? m_image->beforeBits : m_image->afterBits;
    if (!target || width <= 0 || height <= 0 || rowBytes == 0 || stride == 0)
        return E_FAIL;
    // Bands of at most kTweakBandBytes on either side; a row longer than
    // that still goes as a band of its own.
    std::uint64_t band = std::min<std::uint64_t>({kTweakBandBytes / stride, kTweakBandBytes / rowBytes,
                                                  std::uint64_t(height)});
    // A row longer than the band limit makes the division above give 0, and a band of 0 rows would
    // never advance the loop. The test that follows keeps the byte counts within the 32-bit
    // arguments of TranslateBitmap.
    band = std::max<std::uint64_t>(band, 1);
    if (rowBytes * band > std::numeric_limits<std::uint32_t>::max() ||
        stride * band > std::numeric_limits<std::uint32_t>::max())
        return E_FAIL;

    CProgressStack* progress = Progress();
    const int level = progress ? progress->Push(0, height, 0) : -1;
    const std::uint8_t* source = m_image->pixels.get();
    // The height is known to be above 0 here, so the division is defined.
    const std::int32_t hint = 100 / height;
    HRESULT result = S_OK;
    for (std::int32_t row = 0; row < height;) {
        // The last band takes what is left: 1000 rows in bands of 300 go as 300, 300, 300 and 100.
        const std::int32_t rows = std::int32_t(std::min<std::uint64_t>(band, std::uint64_t(height - row)));
        if (progress)
            progress->SetPosition(row);
        // Source rows lie directly one after another, while target rows are a full bitmap stride
        // apart. The two pointers therefore advance by different amounts after each band.
        const EngineBitmapDesc from{format, width, rows, std::int32_t(rowBytes)};
        const EngineBitmapDesc to{CmsPixelFormat::Bgr8, width, rows, std::int32_t(stride)};
        const HRESULT hr = transform->TranslateBitmap(from, std::uint32_t(rowBytes * std::uint64_t(rows)), source, to,
                                                      std::uint32_t(stride * std::uint64_t(rows)), target, hint);
        // Leaves the loop instead of returning, so that the progress level is still popped. Bands
        // already translated stay in the bitmap.
        if (FAILED(hr)) {
            result = E_FAIL;
            break;
        }
        source += rowBytes * std::uint64_t(rows);
        target += stride * std::uint64_t(rows);
        row += rows;
    }
    if (progress && level >= 0)
        progress->PopTo(level);
    return result;
}

// ---- conversions ---------------------------------------------------------------------------

std::uint8_t* CTweakDoc::ConvertImage(int id, std::int32_t pixelFormat)
{
    ICmsTranslator* transform = GetTransform(id, FALSE);
    if (!transform || !m_image || !m_image->pixels)
        return nullptr;
    std::int32_t channels = 0;
    std::uint32_t expected = 0;
    // Fixes the bytes per output pixel and the space the transform must deliver. The Kymc and Bgr
    // layouts have the same space and count as Cmyk and Rgb, so they share their cases.
    switch (pixelFormat) {
    case CmsPixelFormat::Cmyk8:
    case CmsPixelFormat::Kymc8:
        channels = 4;
        expected = CmsSignature::CMYK;
        break;
    case CmsPixelFormat::Rgb8:
    case CmsPixelFormat::Bgr8:
        channels = 3;
        expected = CmsSignature::RGB;
        break;
    case CmsPixelFormat::Clr5_8:
        channels = 5;
        expected = CmsSignature::Clr5;
        break;
    case CmsPixelFormat::Clr6_8:
        channels = 6;
        expected = CmsSignature::Clr6;
        break;
    case CmsPixelFormat::Clr7_8:
        channels = 7;
        expected = CmsSignature::Clr7;
        break;
    case CmsPixelFormat::Clr8_8:
        channels = 8;
        expected = CmsSignature::Clr8;
        break;
    default:
        return nullptr;
    }
    std::int32_t bytesPerPixel = 0, format = 0;
    std::uint32_t imageSpace = 0, in = 0, out = 0;
    if (!m_image->GetPixelFormat(&bytesPerPixel, &imageSpace, &format) ||
        FAILED(transform->GetColorSpaces(&in, &out)) || in != imageSpace || out != expected)
        return nullptr;
    const std::int32_t width = m_image->width;
    const std::int32_t height = m_image->height;
    const std::uint64_t rowOut = std::uint64_t(channels) * std::uint64_t(width);
    const std::uint64_t rowIn = std::uint64_t(bytesPerPixel) * std::uint64_t(width);
    const std::uint64_t total = rowOut * std::uint64_t(height);
    // Checked before allocating. The products are unsigned 64-bit values, so a negative width or
    // height makes them meaningless, but the first two tests reject it. The row limit is there
    // because the bitmap description holds it as a signed 32-bit number.
    if (width <= 0 || height <= 0 || total > kTweakImageMaxBytes * 2 || rowIn > std::numeric_limits<std::int32_t>::max())
        return nullptr;
    // Allocated with malloc, so whoever receives the block must release it with free.
    auto* block = static_cast<std::uint8_t*>(std::malloc(std::size_t(total)));
    if (!block)
        return nullptr;
    CProgressStack* progress = Progress();
    const int level = progress ? progress->Push(0, height, 0) : -1;
    for (std::int32_t row = 0; row < height; ++row) {
        CTweakWaitCursor wait;
        if (progress)
            progress->SetPosition(row);
        const EngineBitmapDesc from{format, width, 1, std::int32_t(rowIn)};
        const EngineBitmapDesc to{pixelFormat, width, 1, std::int32_t(rowOut)};
        // The product is formed in 64 bits, since row x 100 can exceed 32 bits in a very tall
        // image. Row 1500 of 3000 gives 50.
        const std::int32_t hint = std::int32_t(std::int64_t(row) * 100 / height);
        // One bad row gives up the whole image: the block is freed and the progress level popped,
        // so a partly converted picture is not returned.
        if (FAILED(transform->TranslateBitmap(from, std::uint32_t(rowIn), m_image->GetRow(row), to,
                                              std::uint32_t(rowOut), block + rowOut * std::uint64_t(row), hint))) {
            std::free(block);
            if (progress && level >= 0)
                progress->PopTo(level);
            return nullptr;
        }
    }
    if (progress && level >= 0)
        progress->PopTo(level);
    return block;
}

bool CTweakDoc::ConvertColor(ColorValue* out, const ColorValue* in, int id)
{
    if (!out || !in)
        return false;
    // Working on a copy lets the caller pass the same object as input and output.
    ColorValue copy = *in;
    ICmsTranslator* transform = GetTransform(id, FALSE);
    // Having no transform counts as success, with the value passed through in the kind it came in.
    // This covers an empty chain as well as a build that failed, and the return value does not
    // tell them apart.
    if (!transform) {
        *out = copy;
        return true;
    }
    // Lab held as doubles is brought to the 16-bit form before translating. It happens after the
    // test above, so a value passed through stays in doubles.
    if (copy.kind == ColorKind::LabDouble)
        LabToLab16(&copy, &copy);
    return SUCCEEDED(transform->TranslateColors(&copy, 1, out, 0));
}

bool CTweakDoc::GetImageColor(int x, int y, ColorValue* out, int id)
{
    if (!out || !m_image || !m_image->pixels || x < 0 || y < 0 || x >= m_image->width || y >= m_image->height)
        return false;
    const std::uint8_t* p = m_image->GetRow(y);
    if (!p)
        return false;
    p += std::size_t(x) * std::size_t(m_image->bytesPerPixel);
    ColorValue value{};
    std::uint16_t v[4] = {};
    int n = 0;
    // Widens the 8-bit samples to the 16-bit kinds. CMYK, RGB and the a and b channels are
    // multiplied by 256, so 255 becomes 65280 and 128 becomes 32768. L is multiplied by 257, so
    // 255 becomes 65535.
    switch (m_image->kind) {
    case kTweakCmyk8:
        value.kind = ColorKind::Cmyk16;
        n = 4;
        for (int i = 0; i < 4; ++i)
            v[i] = std::uint16_t(p[i] * 256);
        break;
    case kTweakRgb8:
        value.kind = ColorKind::Rgb16;
        n = 3;
        for (int i = 0; i < 3; ++i)
            v[i] = std::uint16_t(p[i] * 256);
        break;
    case kTweakLab8:
        value.kind = ColorKind::Lab16;
        n = 3;
        v[0] = std::uint16_t(p[0] * 257);
        v[1] = std::uint16_t(p[1] * 256);
        v[2] = std::uint16_t(p[2] * 256);
        break;
    default:
        return false;
    }
    // Copies only the channels in use; the rest stay zero from the initialisation of value.
    std::memcpy(value.channels, v, sizeof(std::uint16_t) * std::size_t(n));
    ICmsTranslator* transform = GetTransform(id, FALSE);
    if (!transform) {
        *out = value;
        return true;
    }
    std::uint32_t in = 0, outSpace = 0;
    // The sample is in the image's own space, so an id whose chain starts elsewhere, such as 13,
    // which starts from Lab, is refused unless the image is in that space.
    if (FAILED(transform->GetColorSpaces(&in, &outSpace)) || in != GetImageColorSpace())
        return false;
    return SUCCEEDED(transform->TranslateColors(&value, 1, out, 0));
}

COLORREF CTweakDoc::LabToDisplayRgb(const double* lab)
{
    if (!lab)
        return 0;
    // Written as !(v > 0) so that NaN also gives 0. Converting a double outside the range of the
    // 16-bit type would be undefined, hence both limits.
    auto clamp16 = [](double v) -> std::uint16_t {
        if (!(v > 0))
            return 0;
        return v >= 65535 ? 65535 : std::uint16_t(v);
    };
    ColorValue in{};
    in.kind = ColorKind::Lab16;
    // L runs from 0 to 100 and a and b are shifted by 128. L 50 gives 32767 after truncation, a
    // neutral a of 0 gives 32896, and 127 gives 65535.
    const std::uint16_t v[3] = {clamp16(lab[0] * 655.35), clamp16((lab[1] + 128) * 257), clamp16((lab[2] + 128) * 257)};
    std::memcpy(in.channels, v, sizeof v);
    ColorValue out{};
    if (!ConvertColor(&out, &in, 17))
        return 0;
    std::uint16_t rgb[3];
    std::memcpy(rgb, out.channels, sizeof rgb);
    // Scales 16 bits to 8 by dividing by 257 and dropping the fraction: 33000 gives 128. The bytes
    // are then packed as COLORREF expects, red lowest, so 255, 128, 0 becomes 0x000080FF.
    auto byte = [](std::uint16_t c) { return COLORREF(std::uint32_t(c * (1.0 / 257))); };
    return byte(rgb[0]) | byte(rgb[1]) << 8 | byte(rgb[2]) << 16;
}

// ---- zoom --------------------------------------------------------------------------------

void CTweakDoc::ZoomToFit()
{
    int takenWidth = 0, takenHeight = 0;
    for (wxView* view : GetViewsVector()) {
        wxSize size;
        // A view that can report its own area is preferred, then the client area of its frame. A
        // view with neither is passed over.
        if (auto* area = dynamic_cast<ITweakViewArea*>(view))
            size = area->GetViewClientSize();
        else if (wxWindow* frame = view->GetFrame())
            size = frame->GetClientSize();
        else
            continue;
        // Takes the widest view but treats widths one pixel apart as equal and settles on the
        // smaller, whatever their order: 800 then 801 keeps 800, and 801 then 800 moves to 800.
        // The height comes from the view whose width was taken.
        if (size.x > takenWidth + 1 || size.x == takenWidth - 1) {
            takenWidth = size.x;
            takenHeight = size.y;
        }
    }
    const int width = GetImageWidth(), height = GetImageHeight();
    if (takenWidth <= 0 || takenHeight <= 0 || width <= 0 || height <= 0)
        return;
    // The smaller ratio lets the whole image fit: 4000 x 2000 in an area of 800 x 600 gives 0.2
    // and 0.3, so 0.2 is used. There is no upper limit, so a small image is enlarged.
    m_zoom = std::min(double(takenWidth) / width, double(takenHeight) / height);
    UpdateViews(kHintZoom | kHintBefore | kHintAfter);
}
