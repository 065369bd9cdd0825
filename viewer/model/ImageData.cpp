#include "viewer/model/ImageData.h"

DibHandle CreateDibSection24(std::int32_t, std::int32_t, std::int32_t* stride, void** bits)
{
    if (stride)
        *stride = 0;
    if (bits)
        *bits = nullptr;
    return nullptr;
}

CImageData::CImageData() = default;

CImageData::CImageData(std::int32_t layout, std::int32_t height, std::int32_t width, bool* success)
{
    const bool ok = Create(layout, width, height);
    if (success)
        *success = ok;
}

CImageData::~CImageData() { Free(); }

void CImageData::Free() {}

bool CImageData::Fail(std::string reason)
{
    m_error = std::move(reason);
    return false;
}

bool CImageData::Create(std::int32_t, std::int32_t, std::int32_t) { return Fail("not yet"); }
bool CImageData::ReadTiff(TIFF*) { return Fail("not yet"); }
bool CImageData::ReadScanlines(TIFF*) { return false; }
bool CImageData::CreateFromBitmap(const ImageBitmapDesc&) { return false; }
std::uint8_t* CImageData::GetRow(std::int32_t) const { return nullptr; }
void CImageData::SetRow(std::int32_t, const void*) {}
void CImageData::SetDibRow(std::int32_t, std::int32_t, const void*) {}
DibHandle CImageData::GetDibHandle(std::int32_t) const { return nullptr; }
std::uint8_t* CImageData::GetDibBits(std::int32_t) const { return nullptr; }
bool CImageData::GetEngineFormat(std::int32_t*, std::uint32_t*, std::int32_t*) const { return false; }
