#include "controls/GzipDibSection.h"

#include "core/GzipResource.h"
#include "core/wx/ResourceModule.h"

DibHandle LoadGzipDibSection(int id)
{
    std::uint32_t size = 0;
    const std::vector<std::uint8_t> bytes = LoadGzipResource(id, &size);
    if (bytes.empty())
        return nullptr;
    // The block is rounded up; the size field says how much is the file.
    const std::size_t fileSize = size > 0 && size <= bytes.size() ? size : bytes.size();
    BmpLayout layout;
    if (!ReadBmpLayout(bytes.data(), fileSize, layout) || layout.bitsOffset != layout.infoOffset + layout.infoSize)
        return nullptr; // pixels right behind the header, as a packed DIB has them
    CDibSection dib;
    if (!dib.CreateFromBitmap(bytes.data() + layout.infoOffset, fileSize - layout.infoOffset))
        return nullptr;
    return dib.Detach();
}
