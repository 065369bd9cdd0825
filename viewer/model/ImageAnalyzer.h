#pragma once
// Turns one TIFF image into what the image inspector shows: the image on the
// display through its own profile, a soft proof through an output profile, a
// gamut warning, or a map of the colour difference the output introduces;
// and the values of one pixel in each of these modes. Renders into the
// image's second DIB section (the first is scratch) in chunks of at most
// 0x1FFFFF bytes, through transforms built once per change of settings.
// Engine objects come from the viewer's engine service (GetViewerEngine).

#include "engine/CmsInterfaces.h"
#include "viewer/model/ImageData.h"

#include <cstdint>
#include <memory>
#include <string>

namespace DisplayMode {
constexpr std::int32_t ImageProfile = 0;
constexpr std::int32_t SoftProof = 1;
constexpr std::int32_t GamutWarning = 2;
constexpr std::int32_t DeltaE = 3;
} // namespace DisplayMode

// Names of an output profile's channels for the readouts, from its 'ncl2'
// tag; the defaults are a numbered label (the format's "%d" is the index).
class ChannelLabelTable
{
public:
    static constexpr int kLabels = 8;

    ChannelLabelTable();
    // Labels back to the defaults; the count stays.
    void Reset();
    // Reset, then the names of the profile's 'ncl2' tag followed by ": ".
    // False when the tag cannot be read or its count is implausible.
    bool LoadFromProfile(ICmsProfileObject* profile);
    // The same from the tag's bytes (numbers in host order, as the engine
    // returns them); nothing is read outside size bytes.
    bool LoadFromTagData(const std::uint8_t* data, std::uint32_t size);
    // Label of channel index 0..7; empty outside.
    std::string GetLabel(int index) const;
    std::int32_t GetCount() const { return m_count; }
    // The default label's format (UTF-8, "%d" stands for the index); the
    // labels are reset to it.
    void SetDefaultFormat(const std::string& format);

private:
    std::int32_t m_count = 0;
    std::string m_labels[kLabels];
    std::string m_defaultFormat;
};

// The squared colour difference of two 8-bit Lab pixels as the gamut
// warning and the difference map measure it: da^2 + db^2 + dL^2 scaled by
// (100/255)^2 to L* units (integer parts).
std::uint32_t LabDistanceSquared(const std::uint8_t* lab1, const std::uint8_t* lab2);
// The grey of the difference map for a squared difference: 16 x its root,
// white from 16 up.
std::uint8_t DeltaEGrey(std::uint32_t distanceSquared);

// A profile opened read-only from path through session's loader, and the same
// through the earlier engine instance (null when it cannot be opened).
HRESULT OpenProfileReadOnly(ICmsUnknown* session, const std::string& path, CmsPtr<ICmsProfileObject>& out);
CmsPtr<ICmsProfileObject> OpenSessionProfile(const std::string& path);

class CLabMemo;

class CImageAnalizer
{
public:
    static constexpr int kTransformSlots = 9;
    // Largest chunk of source or target rows rendered in one engine call.
    static constexpr std::int64_t kChunkBytes = 0x1FFFFF;
    // Images of at least this many pixels render on the fast path: a
    // Lab-input pass translates each distinct 8-bit Lab value once (the
    // results are kept per slot until it is rebuilt) and large chunks are
    // shared among a few threads. The pixels are those of the direct path.
    static constexpr std::int64_t kFastPathMinPixels = std::int64_t(1) << 18;

    CImageAnalizer();
    virtual ~CImageAnalizer();
    CImageAnalizer(const CImageAnalizer&) = delete;
    CImageAnalizer& operator=(const CImageAnalizer&) = delete;

    // ---- the image
    // Reads the TIFF at path (UTF-8); on failure the previous image stays.
    bool LoadImage(const std::string& path);
    // The same from a TIFF held in memory (size bytes at data); nothing is
    // read outside them.
    bool LoadImageFromMemory(const void* data, std::size_t size);
    void ReleaseImage();
    bool HasImage() const;
    DibHandle GetDisplayBitmap() const;
    // Changes each time the display bitmap's pixels may have changed (a new
    // image, a rendering): what a picture made from it is keyed on.
    std::uint64_t GetDisplayGeneration() const { return m_displayGeneration; }
    std::int32_t GetWidth() const;
    std::int32_t GetHeight() const;
    // 24 RGB8/Lab8, 32 RGB4Byte/CMYK8, 48 RGB16, 64 CMYK16; 0 without image.
    std::int32_t GetBitsPerPixel() const;
    std::int32_t GetRowBytes() const;
    // The pixel block, bottom row first; null without image.
    const std::uint8_t* GetPixels() const;
    const CImageData* GetImage() const { return m_image; }
    // Why the last LoadImage failed.
    const std::string& GetLoadError() const { return m_loadError; }

    // ---- settings
    // Opens the display profile (older engine instance); no rebuild.
    void SetDisplayProfile(const std::string& path);
    // The engine loader's own RGB profile as the display's: the earlier
    // edition knows no display profile. No rebuild.
    void SetLoaderDisplayProfile();
    // The image's profile (a reference is kept); rebuilds and renders.
    void SetSourceProfile(ICmsProfileObject* profile);
    // The proofing profile (a reference is kept); reloads the channel labels;
    // rebuilds and renders when an image is loaded and profile is not null.
    void SetOutputProfile(ICmsProfileObject* profile);
    // 0 perceptual, 1 relative, 2 saturation, 3 absolute colorimetric.
    void SetIntent(std::int32_t intent, bool rebuild);
    std::int32_t GetIntent() const { return m_intent; }
    void SetMode(std::int32_t mode);
    std::int32_t GetMode() const { return m_mode; }
    // The default channel label's format (see ChannelLabelTable).
    void SetChannelLabelFormat(const std::string& format);

    // ---- processing
    // Builds the transforms the current mode needs; the engine's result.
    HRESULT BuildTransforms();
    // Renders the current mode into section 1 (flag 0) or 0; S_OK or E_FAIL.
    HRESULT Render(std::int32_t flag = 0);
    // The readout of pixel (x, y) (y = 0 is the top row) in the current mode.
    bool ReadPixel(std::int32_t x, std::int32_t y, ColorValue* value);
    // The earlier edition's conversion of one colour: through first into
    // temporary, that through second into result; afterwards the first
    // three 16-bit channels of temporary are cleared. False when a transform
    // is missing or fails.
    static bool TranslateColorTwice(ICmsTranslator* first, ICmsTranslator* second, const ColorValue& colour,
                                    ColorValue& temporary, ColorValue* result);
    std::string GetChannelLabel(std::int32_t index) const;

    // ---- builders of the transform slots
    HRESULT BuildImageToDisplay();  // 0
    HRESULT BuildImageToOutput();   // 1
    HRESULT BuildProofToDisplay();  // 2
    HRESULT BuildProofToLab();      // 3
    HRESULT BuildImageToLab();      // 4
    HRESULT BuildLabToDisplay();    // 5
    HRESULT BuildDisplayToLab();    // 6
    HRESULT BuildOutputRoundTrip(); // 7
    // A built transform (for the three-dimensional view and tests); null
    // when the slot is empty.
    ICmsTranslator* GetTransform(int slot) const;
    // Puts transform (a reference is kept) into a slot in place of the built
    // one, until the next build of that slot (tests watch the calls so).
    void SetTransform(int slot, ICmsTranslator* transform);
    // Moves the fast path's bound (tests force either path so).
    void SetFastPathMinPixels(std::int64_t pixels) { m_fastPathMinPixels = pixels; }

    // Written by the page: the colour that marks out-of-gamut pixels
    // (0x00BBGGRR) and the canvas's zoom factor.
    COLORREF m_warningColor = 255;
    double m_zoom = 1.0;

    // The profiles of a chain (the Lab profile is the default Lab profile).
    enum class Source { Image, Display, Output, Lab };

private:
    HRESULT BuildSlot(int slot);
    HRESULT BuildChain(int slot, const Source* sequence, const std::int32_t* intents, int count);
    bool NeedsV4Engine() const;
    std::int32_t ProofIntent() const { return m_intent == 3 ? 1 : m_intent; }
    bool SlotConverts(int slot, std::uint32_t from, std::uint32_t to) const;
    HRESULT RenderImageProfile(std::uint8_t* target);
    HRESULT RenderSoftProof(std::uint8_t* target, std::uint8_t* scratch);
    HRESULT RenderGamutWarning(std::uint8_t* target, std::uint8_t* scratch);
    HRESULT RenderDeltaE(std::uint8_t* target, std::uint8_t* scratch);
    bool PixelDifference(const std::uint8_t* pixel, ColorValue* value);
    bool FastPath() const;
    // The slot's memo on the fast path (made on first use), else null.
    CLabMemo* LabMemo(int slot, std::int32_t format);
    // The slot's memo forgets its results for a new transform; its memory
    // goes too unless keepMemory.
    void ForgetLabMemo(int slot, bool keepMemory);

    std::int32_t m_mode = DisplayMode::ImageProfile;
    ICmsProfileObject* m_displayProfile = nullptr;
    ICmsProfileObject* m_sourceProfile = nullptr;
    ICmsProfileObject* m_outputProfile = nullptr;
    std::int32_t m_intent = 1;
    ChannelLabelTable m_channelLabels;
    CImageData* m_image = nullptr;
    std::uint8_t m_warningLab[3] = {0, 128, 128};
    ICmsTranslator* m_transforms[kTransformSlots] = {};
    std::string m_loadError;
    std::int64_t m_fastPathMinPixels = kFastPathMinPixels;
    std::unique_ptr<CLabMemo> m_labMemos[kTransformSlots];
    std::uint64_t m_displayGeneration = 0;
};
