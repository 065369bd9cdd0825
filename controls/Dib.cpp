#include "controls/Dib.h"

#include "core/wx/ResourceModule.h"

#include <wx/bitmap.h>
#include <wx/dc.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <vector>

namespace {

// The picture as a bottom-up 24-bit section, the layout Render reads.
DibHandle SectionFromImage(const wxImage& image)
{
    if (!image.IsOk())
        return nullptr;
    DibInfoHeader header;
    header.biWidth = image.GetWidth();
    header.biHeight = image.GetHeight();
    header.biBitCount = 24;
    void* bits = nullptr;
    DibHandle section = DibCreateSection(header, &bits);
    if (!section)
        return nullptr;
    const std::size_t stride = DibStride(header.biWidth, 24);
    const unsigned char* rgb = image.GetData();
    for (int y = 0; y < header.biHeight; ++y) {
        auto* row = static_cast<unsigned char*>(bits) + std::size_t(header.biHeight - 1 - y) * stride;
        for (int x = 0; x < header.biWidth; ++x, rgb += 3) {
            row[3 * x] = rgb[2];
            row[3 * x + 1] = rgb[1];
            row[3 * x + 2] = rgb[0];
        }
    }
    return section;
}

BOOL AttachBmp(CDib& dib, const std::uint8_t* data, std::size_t size)
{
    DibHandle section = SectionFromImage(ImageFromBmpBytes(data, size));
    if (!section)
        return FALSE;
    if (!dib.Attach(section)) {
        DibDeleteObject(section);
        return FALSE;
    }
    return TRUE;
}

} // namespace

CDib::~CDib() { Free(); }

BOOL CDib::LoadFromFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return FALSE;
    const std::streamoff size = in.tellg();
    // Pictures are at most 8192 pixels a side, 4 bytes a pixel, after their
    // headers and palette.
    constexpr std::uint64_t kMaxBmpBytes = 64 * 1024 + 8192ull * 8192 * 4;
    if (size <= 0 || std::uint64_t(size) > kMaxBmpBytes)
        return FALSE;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), size))
        return FALSE;
    return AttachBmp(*this, bytes.data(), bytes.size());
}

BOOL CDib::LoadFromResource(int id, const ResourceModule* module)
{
    if (!module)
        module = GetResourceModule();
    if (!module)
        return FALSE;
    for (std::size_t i = 0; i < module->count; ++i) {
        const ResourceBlock& block = module->blocks[i];
        if (block.id == id && std::strcmp(block.type, "BITMAP") == 0)
            return AttachBmp(*this, block.data, block.size);
    }
    return FALSE;
}

void CDib::Free()
{
    if (m_handle)
        DibDeleteObject(m_handle);
    m_handle = nullptr;
}

BOOL CDib::Attach(DibHandle bitmap)
{
    DibBitmapDesc desc;
    if (!bitmap || !DibGetBitmap(bitmap, &desc) || !desc.bits)
        return FALSE;
    Free();
    m_handle = bitmap;
    return TRUE;
}

DibHandle CDib::Detach()
{
    DibHandle h = m_handle;
    m_handle = nullptr;
    return h;
}

wxSize CDib::GetSize() const
{
    DibBitmapDesc desc;
    if (!m_handle || !DibGetBitmap(m_handle, &desc))
        return wxSize(0, 0);
    return wxSize(desc.width, desc.height);
}

wxImage CDib::Render(const wxRect& sourceIn, const wxSize& size, bool average) const
{
    DibBitmapDesc desc;
    if (!m_handle || !DibGetBitmap(m_handle, &desc) || !desc.bits || size.x <= 0 || size.y <= 0)
        return wxImage();
    const int bpp = desc.bitsPixel / 8;
    if (bpp != 3 && bpp != 4)
        return wxImage();
    const wxRect source = sourceIn.Intersect(wxRect(0, 0, desc.width, desc.height));
    if (source.IsEmpty())
        return wxImage();
    const bool bottomUp = m_handle->header.biHeight > 0;
    const auto* bits = static_cast<const unsigned char*>(desc.bits);
    const std::size_t stride = std::size_t(desc.widthBytes);
    auto rowOf = [&](int y) { return bits + std::size_t(bottomUp ? desc.height - 1 - y : y) * stride; };

    wxImage image(size.x, size.y, false);
    unsigned char* out = image.GetData();
    const double sx = double(source.width) / size.x, sy = double(source.height) / size.y;
    if (average && (sx > 1.0 || sy > 1.0)) {
        // Each output pixel is the mean of the source pixels it covers.
        std::vector<int> x0(std::size_t(size.x) + 1);
        for (int j = 0; j <= size.x; ++j)
            x0[std::size_t(j)] = source.x + std::min(source.width, int(double(j) * sx + 0.5));
        for (int i = 0; i < size.y; ++i) {
            int ya = source.y + int(double(i) * sy + 0.5), yb = source.y + int(double(i + 1) * sy + 0.5);
            yb = std::max(yb, ya + 1);
            yb = std::min(yb, source.y + source.height);
            ya = std::min(ya, yb - 1);
            for (int j = 0; j < size.x; ++j) {
                const int xa = std::min(x0[std::size_t(j)], source.x + source.width - 1);
                const int xb = std::max(x0[std::size_t(j) + 1], xa + 1);
                unsigned long sum[3] = {0, 0, 0};
                for (int y = ya; y < yb; ++y) {
                    const unsigned char* p = rowOf(y) + std::size_t(xa) * std::size_t(bpp);
                    for (int x = xa; x < xb; ++x, p += bpp) {
                        sum[0] += p[2];
                        sum[1] += p[1];
                        sum[2] += p[0];
                    }
                }
                const unsigned long n = (unsigned long)(yb - ya) * (unsigned long)(xb - xa);
                for (int k = 0; k < 3; ++k)
                    *out++ = (unsigned char)((sum[k] + n / 2) / n);
            }
        }
    } else {
        for (int i = 0; i < size.y; ++i) {
            const int y = source.y + std::min(source.height - 1, int(double(i) * sy));
            const unsigned char* row = rowOf(y);
            for (int j = 0; j < size.x; ++j) {
                const int x = source.x + std::min(source.width - 1, int(double(j) * sx));
                const unsigned char* p = row + std::size_t(x) * std::size_t(bpp);
                *out++ = p[2];
                *out++ = p[1];
                *out++ = p[0];
            }
        }
    }
    return image;
}

BOOL CDib::Draw(wxDC& dc, const wxRect* destination, const wxRect* source, BOOL useDrawDib, void*, BOOL)
{
    if (!m_handle)
        return FALSE;
    const wxSize size = GetSize();
    const wxRect src = source ? *source : wxRect(0, 0, size.x, size.y);
    const wxRect dst = destination ? *destination : src;
    if (dst.IsEmpty() || src.IsEmpty())
        return TRUE;
    const wxImage image = Render(src, dst.GetSize(), useDrawDib != FALSE);
    if (!image.IsOk())
        return FALSE;
    dc.DrawBitmap(wxBitmap(image), dst.GetPosition());
    return TRUE;
}

bool LoadGzipDibSection(int id, CDibSection& dib)
{
    const std::vector<std::uint8_t> bytes = LoadGzipResource(id);
    // A BMP file: the 14-byte file header, then the packed DIB.
    if (bytes.size() < 14 + sizeof(DibInfoHeader) || bytes[0] != 'B' || bytes[1] != 'M')
        return false;
    CDibSection made;
    if (!made.CreateFromBitmap(bytes.data() + 14, bytes.size() - 14))
        return false;
    DibHandle h = made.Detach();
    return dib.Attach(h, h->bits) != 0;
}
