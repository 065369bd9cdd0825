/*
 * Reads a TIFF into a bottom-up block of pixels and settles which colour profile applies to it.
 * Load checks the tags and sizes, copies the rows, then extracts an embedded profile into a
 * temporary file and makes it the source in force. GetProfilePath turns the current source into a
 * path, so the source and the colour space have to be set before it is called. Serialize stores
 * the same fields in a session archive and checks them against each other when reading them back.
 */
#include "viewer/model/DisplayImage.h"

#include "core/EngineClient.h"
#include "input/imageformats/TiffTagData.h"
#include "viewer/model/RunTempFolder.h"
#include "viewer/model/TiffProfile.h"
#include "viewer/model/ViewerArchive.h"
#include "viewer/model/ViewerEdition.h"
#include "viewer/model/ViewerEngine.h"
#include "viewer/model/ViewerHelpers.h"

#include <tiffio.h>

#include <climits>
#include <cstring>
#include <new>

#include <sys/stat.h>

namespace {

// The 'Lab ' signature. Images in this space are treated as having no embedded profile.
constexpr std::uint32_t kSigLab = 0x4C616220;
// The pixel block of one image may not exceed this (a 16-bit RGB image of
// 10000 x 10000 pixels needs 600 MB).
constexpr std::uint64_t kMaxPixelBytes = 1ull << 30;

} // namespace

CDisplayImage::~CDisplayImage() { JoinWorker(); }

int CDisplayImage::GetChannelCount(std::uint32_t colorSpace)
{
    switch (colorSpace) {
    case 0x47524159: // 'GRAY'
        return 1;
    case 0x32434C52: // '2CLR'
        return 2;
    case 0x33434C52: // '3CLR'
    case 0x434D5920: // 'CMY '
    case 0x484C5320: // 'HLS '
    case 0x48535620: // 'HSV '
    case 0x4C616220: // 'Lab '
    case 0x4C757620: // 'Luv '
    case 0x52474220: // 'RGB '
    case 0x58595A20: // 'XYZ '
    case 0x59436272: // 'YCbr'
    case 0x59787920: // 'Yxy '
        return 3;
    case 0x34434C52: // '4CLR'
    case 0x434D594B: // 'CMYK'
        return 4;
    default:
        break;
    }
    // '5CLR' .. '9CLR', 'ACLR' .. 'FCLR'
    if ((colorSpace & 0x00FFFFFFu) == 0x00434C52u) {
        // The top byte is the character that leads the signature: 0x37434C52 starts with '7' and
        // gives 7, 0x41434C52 starts with 'A' and gives 10.
        const char c = char(colorSpace >> 24);
        if (c >= '5' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
    }
    return -1;
}

HRESULT CDisplayImage::Load()
{
    m_description = FileNameFromPath(m_path);
    struct stat st{};
    if (::stat(m_path.c_str(), &st) != 0)
        return E_INVALIDARG;
    // The field has 32 bits, so a file of 3 GB is recorded as 2147483647 bytes.
    m_fileSize = st.st_size > INT32_MAX ? INT32_MAX : std::int32_t(st.st_size);

    std::uint32_t width = 0, height = 0, bits = 0;
    GetTiffTagData(m_path.c_str(), TIFFTAG_IMAGEWIDTH, &width);
    GetTiffTagData(m_path.c_str(), TIFFTAG_IMAGELENGTH, &height);
    GetTiffTagData(m_path.c_str(), TIFFTAG_BITSPERSAMPLE, &bits);
    std::uint32_t space = 0;
    if (!GetTiffColorSpace(m_path.c_str(), &space, nullptr))
        return E_INVALIDARG;
    const int channels = GetChannelCount(space);

    const TiffHandle t = OpenTiffQuietly(m_path.c_str());
    if (!t)
        return E_INVALIDARG;
    std::uint16_t planar = PLANARCONFIG_CONTIG, samples = 1;
    TIFFGetFieldDefaulted(t.get(), TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(t.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
    // Interleaved samples are required because the loop below takes one scanline as one complete
    // image row. The bounds on width and height keep the later casts to 32 bits exact, and a value
    // still at zero is refused here.
    if (planar != PLANARCONFIG_CONTIG || channels <= 0 || width == 0 || height == 0 || bits == 0 ||
        width > INT32_MAX || height > INT32_MAX)
        return E_INVALIDARG;
    // For 4000 pixels of 16-bit RGB this is 4000 * 16 * 3 / 8 = 24000 bytes.
    const std::uint64_t rowBytes = std::uint64_t(width) * bits * std::uint64_t(channels) / 8;
    // The row size is held to 31 bits before it is multiplied by the height, so the product cannot
    // wrap in 64 bits.
    if (rowBytes == 0 || rowBytes > INT32_MAX || rowBytes * height > kMaxPixelBytes)
        return E_INVALIDARG;
    // More samples than colour channels (alpha, extra inks): only whole 8- or
    // 16-bit samples can be picked out.
    const bool extra = samples > channels;
    if (extra && bits != 8 && bits != 16)
        return E_INVALIDARG;
    const std::uint64_t scanline = std::uint64_t(TIFFScanlineSize64(t.get()));
    const std::uint64_t needed = extra ? std::uint64_t(width) * samples * (bits / 8) : rowBytes;
    // The copies below read needed bytes from each scanline, and a shorter one would let them run
    // past the line buffer. For 100 pixels of 8-bit RGB with one alpha sample, needed is 400
    // although only 300 bytes are kept.
    if (scanline < needed || scanline > (1ull << 31))
        return E_INVALIDARG;

    std::unique_ptr<std::uint8_t[]> pixels(new (std::nothrow) std::uint8_t[rowBytes * height]);
    std::unique_ptr<std::uint8_t[]> line(new (std::nothrow) std::uint8_t[scanline]);
    if (!pixels || !line)
        return E_FAIL;
    const std::size_t sampleBytes = bits / 8;
    // A scanline of exactly one row goes straight to its place.
    const bool direct = !extra && scanline == rowBytes;
    for (std::uint32_t i = 0; i < height; ++i) {
        // The first row of the file goes to the end of the block: with a height of 3, rows 0, 1
        // and 2 land at positions 2, 1 and 0. The file is still read in rising order, which suits
        // libtiff's sequential decoding of compressed strips.
        std::uint8_t* row = pixels.get() + std::size_t(height - 1 - i) * rowBytes;
        if (TIFFReadScanline(t.get(), direct ? row : line.get(), i, 0) < 0)
            return E_FAIL;
        if (direct)
            continue;
        if (!extra) {
            std::memcpy(row, line.get(), rowBytes);
            continue;
        }
        // Colour samples lead each pixel and extra ones follow, so copying the front part drops
        // the extras. 16-bit CMYK with one extra sample keeps 8 bytes out of every 10.
        const std::size_t keep = std::size_t(channels) * sampleBytes;
        const std::size_t stride = std::size_t(samples) * sampleBytes;
        for (std::uint32_t x = 0; x < width; ++x)
            std::memcpy(row + x * keep, line.get() + x * stride, keep);
    }
    // Geometry and pixels are replaced only once all rows have been read, so a failed read leaves
    // the earlier ones in place and matching each other.
    m_width = std::int32_t(width);
    m_height = std::int32_t(height);
    m_bitsPerSample = std::int32_t(bits);
    m_bytesPerRow = std::int32_t(rowBytes);
    m_colorSpace = space;
    m_pixels = std::move(pixels);

    // The colour space assigned above is needed here, as HasEmbeddedProfile tests it.
    if (HasEmbeddedProfile()) {
        m_profileSource = EmbeddedProfile;
        GetEmbeddedProfilePath(m_embeddedProfilePath);
    }
    m_chosenProfilePath = GetProfilePath();
    return S_OK;
}

std::string CDisplayImage::GetIntentName() const { return GetViewerItemTexts().notApplicable; }

std::string CDisplayImage::GetClassName() const { return GetViewerItemTexts().image; }

void CDisplayImage::GetHeader(std::uint8_t header[128]) const
{
    // Without an embedded profile the caller gets a zeroed header, not an untouched buffer.
    if (m_pEmbedded)
        m_pEmbedded->GetHeader(header);
    else
        std::memset(header, 0, 128);
}

std::string CDisplayImage::GetDescription() const { return m_pEmbedded ? m_pEmbedded->GetDescription() : ""; }

std::string CDisplayImage::GetCprtText() const { return m_pEmbedded ? m_pEmbedded->GetCprtText() : ""; }

bool CDisplayImage::HasEmbeddedProfile()
{
    if (m_colorSpace == kSigLab)
        return false;
    std::uint32_t count = 0;
    return !GetTiffTagData(m_path.c_str(), 34675, &count).empty();
}

// Extraction succeeds at most once per item: the loaded profile is kept in m_pEmbedded, and later
// calls just return its path. The result is 1 with a path, 0 when there is no usable profile and
// E_FAIL when no temporary file could be named. E_FAIL is non-zero too, so callers have to compare
// with 1 to detect success.
int CDisplayImage::GetEmbeddedProfilePath(std::string& path)
{
    if (m_pEmbedded) {
        path = m_pEmbedded->GetPath();
        return 1;
    }
    path.clear();
    if (m_colorSpace == kSigLab)
        return 0;
    const std::string temp = MakeRunTempFile("PIN");
    if (temp.empty())
        return E_FAIL;
    const std::string format = GetViewerItemTexts().embeddedFormat;
    if (!ExtractTiffEmbeddedProfile(m_path.c_str(), temp.c_str(), format.c_str(), true)) {
        std::remove(temp.c_str());
        return 0;
    }
    auto embedded = std::make_unique<CDisplayEmbedded>(temp);
    if (FAILED(embedded->Load())) {
        std::remove(temp.c_str());
        return 0;
    }
    // From here on the temporary file has to stay, since the item and the returned path both refer
    // to it. The failure exits above remove it.
    m_pEmbedded = std::move(embedded);
    path = temp;
    return 1;
}

// Not const, because an embedded source may trigger the extraction. A missing engine or an unknown
// source value, which an archive can bring in, gives an empty path.
std::string CDisplayImage::GetProfilePath()
{
    switch (m_profileSource) {
    case DefaultProfile: {
        CViewerEngine* engine = GetViewerEngine();
        return engine ? engine->GetDefaultProfileFor(m_colorSpace) : std::string();
    }
    case EmbeddedProfile: {
        std::string path;
        GetEmbeddedProfilePath(path);
        return path;
    }
    case ChosenProfile:
        return m_chosenProfilePath;
    default:
        return {};
    }
}

std::string CDisplayImage::GetChosenProfileDescription() const
{
    std::string description;
    // An unreadable profile and one with an empty description both fall back to the file name, so
    // the user still sees which profile is meant.
    if (FAILED(GetProfileFileDescription(m_chosenProfilePath.c_str(), description)) || description.empty())
        return FileNameFromPath(m_chosenProfilePath);
    return description;
}

std::string CDisplayImage::GetDisplayName() const { return ShortenText(GetFileName(), 70); }

bool CDisplayImage::AddOfferedProfile(const std::string& path, const std::string& description)
{
    // A path already offered keeps its first description, and the result is then false.
    return m_offeredProfiles.emplace(path, description).second;
}

bool CDisplayImage::HasOfferedProfile(const std::string& path) const { return m_offeredProfiles.count(path) != 0; }

void CDisplayImage::RemoveOfferedProfile(const std::string& path)
{
    m_offeredProfiles.erase(path);
    // The earlier edition drops a chosen profile on any removal and flags
    // nothing.
    if (ViewerEdition().earlierItems) {
        if (m_profileSource == ChosenProfile) {
            m_profileSource = DefaultProfile;
            m_chosenProfilePath = GetProfilePath();
        }
        return;
    }
    if (m_profileSource == ChosenProfile && m_chosenProfilePath == path) {
        // The source has to change before the call: with ChosenProfile still set, GetProfilePath
        // would hand back the path just removed.
        m_profileSource = DefaultProfile;
        m_chosenProfilePath = GetProfilePath();
        m_profileReset = 1;
    }
}

// False for every source but ChosenProfile, even when the stored path would open. Serialize relies
// on this result for its fallback.
bool CDisplayImage::ChosenProfileOpens() const
{
    if (m_profileSource != ChosenProfile || m_chosenProfilePath.empty())
        return false;
    std::FILE* f = std::fopen(m_chosenProfilePath.c_str(), "rb");
    if (!f)
        return false;
    std::fclose(f);
    return true;
}

bool CDisplayImage::Serialize(CViewerArchive& ar)
{
    if (!CDisplayItem::Serialize(ar))
        return false;
    if (ar.IsStoring()) {
        ar.WriteInt32(m_fileSize);
        ar.WriteInt32(m_width);
        ar.WriteInt32(m_height);
        ar.WriteInt32(m_bitsPerSample);
        ar.WriteInt32(m_bytesPerRow);
        ar.WriteUInt32(m_colorSpace);
        ar.WriteInt32(m_profileSource);
        ar.WriteText(m_chosenProfilePath);
        // No length is stored with the pixels; the reader works it out from the bytes per row and
        // the height, so those have to be written first.
        if (m_pixels)
            ar.WriteBytes(m_pixels.get(), std::size_t(m_bytesPerRow) * std::size_t(m_height));
        return !ar.Failed();
    }
    // This class's fields go into locals first and reach the members only after the checks pass.
    // The base fields were already replaced by the call above.
    std::int32_t fileSize = 0, width = 0, height = 0, bits = 0, rowBytes = 0, source = 0;
    std::uint32_t space = 0;
    std::string chosen;
    if (!ar.ReadInt32(fileSize) || !ar.ReadInt32(width) || !ar.ReadInt32(height) || !ar.ReadInt32(bits) ||
        !ar.ReadInt32(rowBytes) || !ar.ReadUInt32(space) || !ar.ReadInt32(source) || !ar.ReadText(chosen))
        return false;
    const int channels = GetChannelCount(space);
    const bool bitsOk = bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 32;
    // An image never read holds no pixels and nothing to check them by.
    const bool empty = rowBytes == 0 && width >= 0 && height >= 0 && (width == 0 || height == 0);
    // The stored row size has to agree with the formula used in Load: 100 pixels of 8-bit RGB must
    // come with 300 bytes per row. This also rules out a negative row size before the unsigned
    // product below.
    if (!empty && (width < 0 || height < 0 || !bitsOk || channels <= 0 ||
                   std::int64_t(rowBytes) != std::int64_t(width) * bits * channels / 8))
        return ar.Fail("an image of " + std::to_string(width) + " x " + std::to_string(height) + " pixels, " +
                       std::to_string(bits) + " bits and " + std::to_string(rowBytes) + " bytes per row");
    const std::uint64_t blockBytes = std::uint64_t(rowBytes) * std::uint64_t(height);
    // Asked before allocating, so a size the archive refuses costs no memory.
    if (!ar.Need(blockBytes, "the image's pixels"))
        return false;
    std::unique_ptr<std::uint8_t[]> pixels;
    if (blockBytes) {
        pixels.reset(new (std::nothrow) std::uint8_t[blockBytes]);
        if (!pixels)
            return ar.Fail("no memory for the image's pixels");
        ar.ReadBytes(pixels.get(), blockBytes);
    }
    m_fileSize = fileSize;
    m_width = width;
    m_height = height;
    m_bitsPerSample = bits;
    m_bytesPerRow = rowBytes;
    m_colorSpace = space;
    m_profileSource = source;
    m_chosenProfilePath = chosen;
    m_pixels = std::move(pixels);

    // The earlier form keeps the stored profile source.
    if (ar.Form() != ViewerSessionForm::Tzpw && !ChosenProfileOpens()) {
        // Default and embedded sources come here as well, since ChosenProfileOpens is false for
        // them. The path is then looked up afresh from the engine and the stored one is dropped.
        m_profileSource = DefaultProfile;
        m_chosenProfilePath = GetProfilePath();
    }
    // The path of the extracted profile is not part of the archive, so it is obtained again from
    // the TIFF, provided that file still opens.
    if (FileExists() && HasEmbeddedProfile())
        GetEmbeddedProfilePath(m_embeddedProfilePath);
    return true;
}
