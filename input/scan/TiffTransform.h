#pragma once
// A TIFF image whose pixels are converted through a colour-engine transform
// to display RGB: preview pictures of target images and rendering of any
// rectangle of the image into a caller's buffer, scaled by picking pixels.
// Without a transform of its own it converts from the engine's default
// profile of the image's colour space to the display's profile.

#include "engine/CmsInterfaces.h"
#include "input/imageformats/TiffImage.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CDibSection;
class TiffMessageGuard;

// A rectangle of the image: left <= x < right, top <= y < bottom.
struct ImageRect
{
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
};

class CTiffTransform : public CTiffImage
{
public:
    // The display's profile file (UTF-8); empty when the display has none,
    // which makes the engine's default RGB profile stand in. The program
    // installs the monitor-profile lookup of its UI layer.
    using DisplayProfileProvider = std::function<std::string()>;
    static void SetDisplayProfileProvider(DisplayProfileProvider provider);

    CTiffTransform();
    ~CTiffTransform() override;

    // Silences libtiff's warning and error handlers (once) until restored.
    void SuppressTiffMessages();
    void RestoreTiffMessages();

    // Keeps a transform of the caller's (E_FAIL for none); its colour
    // spaces must answer.
    HRESULT SetTransform(ICmsTranslator* transform);
    // The kept transform when its input space is inputSpace, else one made
    // from the engine's default profile of that space to the display.
    HRESULT GetTransform(std::uint32_t inputSpace, ICmsTranslator** out);
    // A new 24-bit picture of width x height holding the source rectangle
    // (null: the whole image) scaled to it.
    HRESULT CreatePreviewDib(int width, int height, const ImageRect* source, CDibSection** out);
    // Renders and converts the source rectangle (null: the whole image) into
    // width x |height| pixels of the engine format; a negative height writes
    // the rows bottom-up.
    HRESULT RenderToBuffer(void* destination, int width, int height, int stride, std::int32_t format,
                           const ImageRect* source);
    // The engine pixel format of the open image; -1 when it has none.
    std::int32_t GetEngineFormat() const;

private:
    HRESULT RenderDirect(void* destination, int width, int height, int stride, const ImageRect* source);
    HRESULT EnsureProfileLoader();
    bool SourceRect(const ImageRect* given, ImageRect* out) const;
    void ResampleRow(const std::uint8_t* row, int left, int sourceWidth, int width, std::uint8_t* out) const;

    ICmsTranslator* m_pTransform = nullptr;
    std::uint32_t m_outputSpace = 0;
    ICmsProfile* m_pLoader = nullptr;
    std::unique_ptr<TiffMessageGuard> m_quiet;
};
