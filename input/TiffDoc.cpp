/*
 * Opens a TIFF file and turns it into a picture in memory that views can draw. The work has two
 * stages: Serialize opens the file and records its path and size, and PrepareBitmap later decodes
 * the pixels and lets the TIFF go. So m_pImage and the display section take turns, and once
 * decoding was tried only the section can remain. A failure in either stage leaves no picture.
 */
#include "input/TiffDoc.h"
#include "input/InputMessageIds.h"

#include "core/wx/Messages.h"
#include "core/wx/ResourceModule.h"
#include "input/imageformats/TiffImage.h"
#include "input/imageformats/TiffMessages.h"

#include <wx/app.h>
#include <wx/utils.h>

#include <new>

namespace {

constexpr std::uint32_t kCacheBytes = 0x80000;
// 72 pixels per inch: 72 / 0.0254 is 2834.6, rounded up.
constexpr std::int32_t kPelsPerMeter = 2835;

} // namespace

CTiffDoc::CTiffDoc() = default;

CTiffDoc::~CTiffDoc() { ReleaseImage(); }

void CTiffDoc::ReleaseImage()
{
    m_pImage.reset();
    m_dib.Free();
    // Points into the section that m_dib has just freed, so it must not outlive it.
    m_pBits = nullptr;
}

// The old image is released before the new one is tried, so a failed open leaves none, with width
// and height 0.
bool CTiffDoc::Serialize(const wxString& path)
{
    ReleaseImage();
    m_nWidth = m_nHeight = 0;
    std::unique_ptr<TiffMessageGuard> quiet;
    if (m_bLibraryMessages == 0)
        quiet.reset(new TiffMessageGuard);
    std::unique_ptr<CTiffImage> image(new (std::nothrow) CTiffImage);
    if (!image)
        return false;
    image->SetAllowLzw(m_bAllowLzw != 0);
    const std::string utf8(path.utf8_str());
    const int code = image->Open(utf8.c_str());
    if (code != 0) {
        if (m_bLibraryMessages == 0) {
            // Corners and cells are kept in 16 bits: say why a larger image
            // cannot be used instead of only that it did not open.
            if (code == 23 && image->width > 0 && image->height > 0)
                ShowMessageId(IDS_TIFF_TOO_LARGE, utf8.c_str(), int(image->width), int(image->height));
            else
                ShowMessageId(IDS_TIFF_OPEN_FAILED, utf8.c_str());
        }
        return false;
    }
    image->SetCacheSize(kCacheBytes);
    m_nHeight = int(image->height);
    m_nWidth = int(image->width);
    m_strPathName = path;
    m_pImage = std::move(image);
    return true;
}

void CTiffDoc::PrepareBitmap(wxDC* dc)
{
    if (HasBitmap() || !m_pImage)
        return;
    LoadFromTiff(dc);
    // Dropped even if decoding failed, so a bad file is read and reported once and not at each
    // repaint.
    m_pImage.reset();
}

void CTiffDoc::LoadFromTiff(wxDC* dc)
{
    DibInfoHeader h;
    h.biWidth = m_nWidth;
    h.biHeight = m_nHeight;
    h.biBitCount = 24;
    h.biSizeImage = std::uint32_t(std::uint64_t(DibStride(m_nWidth, 24)) * std::uint64_t(m_nHeight));
    h.biXPelsPerMeter = h.biYPelsPerMeter = kPelsPerMeter;
    CDibSection section;
    const std::string utf8(m_strPathName.utf8_str());
    if (!section.CreateFromInfo(dc, h) || !section.GetBits()) {
        m_pBits = nullptr;
        if (m_bLibraryMessages == 0)
            ShowMessageId(IDS_TIFF_TOO_LARGE_TO_SHOW, utf8.c_str());
        return;
    }
    m_pBits = section.GetBits();
    const int stride = section.GetStride();
    // Detaching passes the section to m_dib; otherwise the local object would free it on return.
    DibHandle handle = section.Detach();
    m_dib.Attach(handle);

    wxBusyCursor wait;
    std::unique_ptr<TiffMessageGuard> quiet;
    if (m_bLibraryMessages == 0)
        quiet.reset(new TiffMessageGuard);
    TiffRect all;
    all.right = std::int16_t(m_nWidth);
    all.bottom = std::int16_t(m_nHeight);
    // The bottom row of this section comes first in memory, so the image's top row goes to the end
    // and the negative stride walks back. With 3 rows of 12 bytes, writing starts at byte 24, then
    // 12, then 0.
    auto* lastRow = static_cast<std::uint8_t*>(m_pBits) + std::ptrdiff_t(stride) * (m_nHeight - 1);
    // Cleared so that a text found after a failure belongs to this read.
    TiffMessageGuard::ClearLastError();
    const int code = m_pImage->ReadRgbRect(lastRow, all, 24, -std::ptrdiff_t(stride), all, all);
    if (code == 0)
        return;
    // A picture that could not be read whole is not shown at all: a black or
    // partly black one would pass for the image.
    m_dib.Free();
    m_pBits = nullptr;
    if (m_bLibraryMessages == 0) {
        std::string why = TiffMessageGuard::LastError();
        if (why.empty())
            why = std::string(LoadStringResource(IDS_TIFF_PIXELS_UNREADABLE).utf8_str());
        AppMessageBoxWithReason(wxTheApp ? wxTheApp->GetTopWindow() : nullptr, MB_OK, why, IDS_TIFF_READ_FAILED,
                                utf8.c_str());
    }
}
