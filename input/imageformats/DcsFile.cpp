/*
 * Turns a TIFF of four to eight 8-bit channels into one file with a master EPS and one EPS per
 * channel. WriteFromTiff drives the run: ReadSourceTiff loads the whole image, GetProcessPlates or
 * GetCustomPlates describes the plates, WritePreviewHeader puts an optional preview in front, and
 * master and plates then go out through one descriptor. Offsets and lengths known only after a
 * part is written are patched in later, so the order of the steps matters. WriteDcsBeside wraps
 * such a run in a temporary file and a rename.
 */
#include "input/imageformats/DcsFile.h"

#include "input/imageformats/TiffFormat.h"
#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <vector>

namespace {

struct DefaultPlate
{
    const char* name;
    double lab[3];
};

// The order matters: GetProcessPlates takes entries 0 to 3 as the cyan, magenta, yellow and black
// channels, and a custom set uses the entries from 0 up to its channel count.
constexpr DefaultPlate kDefaultPlates[CDCSFile::kMaxPlates] = {
    {"Cyan", {39.77, -23.43, -57.16}},  {"Magenta", {34.77, 62.82, 15.62}}, {"Yellow", {83.38, 7.11, 104.69}},
    {"Black", {3.33, 1.87, 0.37}},      {"Orange", {63.1, 60.04, 103.95}},  {"Green", {35.28, -62.74, 25.6}},
    {"Red", {43.82, 73.65, 17.53}},     {"Blue", {31.78, 56.83, -106.48}},
};

constexpr std::uint32_t kBytesPerCall = 10000;
constexpr std::uint32_t kDosHeaderSize = 30;

void PutLittle32(std::uint8_t* at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The detour through a signed integer is needed because converting a negative double straight to
// an unsigned type is undefined. 39.77 becomes 3977.
std::uint16_t Component(double v)
{
    // Lab components as signed hundredths, stored in 16 bits.
    return static_cast<std::uint16_t>(static_cast<std::int32_t>(v * 100.0 + 0.5));
}

} // namespace

CDCSFile::CDCSFile(const char* outputPath) : m_outputPath(outputPath ? outputPath : "")
{
    for (int i = 0; i < kMaxPlates; ++i) {
        std::copy(kDefaultPlates[i].lab, kDefaultPlates[i].lab + 3, m_plates[i].lab);
        CopyTextField(m_plates[i].name, kMaxName, kDefaultPlates[i].name);
    }
}

void CDCSFile::SetPlate(int index, const double lab[3], const char* name)
{
    if (index < 0 || index >= kMaxPlates || !lab)
        return;
    std::copy(lab, lab + 3, m_plates[index].lab);
    CopyTextField(m_plates[index].name, kMaxName, name);
}

void CDCSFile::SetCreator(const char* text) { CopyTextField(m_creator, kMaxName, text); }
void CDCSFile::SetCreatorSuffix(const char* text) { CopyTextField(m_creatorSuffix, kMaxName, text); }

// A path that is too long is refused before the copy, so the earlier preview path stays in force
// instead of a cut one naming another file.
bool CDCSFile::SetPreviewFile(const char* path)
{
    if (path && std::strlen(path) > kMaxPreviewPath)
        return false;
    CopyTextField(m_previewPath, kMaxPreviewPath, path);
    return true;
}

void CDCSFile::SetProgressCallback(Progress callback, void* userData)
{
    m_progress = callback;
    m_progressData = userData;
}

void CDCSFile::SetLabToCmykCallback(LabToCmyk callback, void* userData)
{
    m_labToCmyk = callback;
    m_labToCmykData = userData;
}

bool CDCSFile::ReportProgress(int percent) { return !m_progress || m_progress(percent, m_progressData) != 0; }

// Zeroed first, so that without a callback the result is 0, 0, 0, 0 and not stale memory.
void CDCSFile::ConvertLabToCmyk(const double lab[3], double cmyk[4])
{
    std::fill(cmyk, cmyk + 4, 0.0);
    if (m_labToCmyk)
        m_labToCmyk(lab, cmyk, m_labToCmykData);
}

void CDCSFile::FreeSourceImage(SourceImage& image)
{
    std::free(image.pixels);
    image = SourceImage {};
}

int CDCSFile::ReadSourceTiff(const char* path, SourceImage& image)
{
    // The old contents are overwritten without being freed, so pass an image that owns no pixels.
    image = SourceImage {};
    std::unique_ptr<TiffFormat> codec(new (std::nothrow) TiffFormat);
    if (!codec)
        return kNoMemory;
    // Opened for reading only: the source is never changed.
    if (int rc = codec->File().OpenPath(path, O_RDONLY))
        return rc;
    int rc = codec->ReadHeader();
    std::uint16_t samples = 0, bits = 0, unit = 0;
    std::uint32_t width = 0, length = 0, size = 0, numerator = 0, denominator = 0;
    if (!rc) {
        codec->GetSamplesPerPixel(&samples);
        codec->GetBitsPerSample(&bits);
        // Indexed by samples per pixel, with 0 meaning refused: 4 samples give kind 3 and 8 give
        // kind 7, while 0, 2 and more than 8 end as kUnsupported.
        static constexpr std::uint16_t kKinds[] = {0, 1, 0, 2, 3, 4, 5, 6, 7};
        if (samples >= std::size(kKinds) || kKinds[samples] == 0 || bits != 8)
            rc = kUnsupported;
        else
            image.kind = kKinds[samples];
    }
    if (!rc) {
        codec->GetImageSize(&size);
        codec->GetImageWidth(&width);
        codec->GetImageLength(&length);
        codec->GetResolutionUnit(&unit);
        codec->GetXResolution(&numerator, &denominator);
        // TIFF units 2 and 3 are inch and centimetre; any other unit gives no physical size.
        if ((unit != 2 && unit != 3) || numerator == 0 || denominator == 0)
            rc = kBadResolution;
    }
    if (!rc) {
        image.channels = samples;
        image.bitsPerSample = bits;
        image.xResolution = double(numerator) / double(denominator);
        image.yResolution = image.xResolution;
        image.rows = length;
        image.columns = width;
        image.resolutionUnit = unit;
        image.imageBytes = size;
        image.bytesPerRead = std::min(size, kBytesPerCall);
        // malloc may answer null for zero bytes, which would look like running out of memory, so
        // at least one byte is requested.
        image.pixels = static_cast<std::uint8_t*>(std::malloc(size ? size : 1));
        if (!image.pixels)
            rc = kNoMemory;
    }
    if (!rc)
        rc = codec->BeginRead(image.pixels, image.bytesPerRead);
    // Reading fills the first fifth of the progress scale: a codec at 50 percent is reported as
    // 10. The callback is asked before each chunk, so a stop takes effect between chunks.
    for (std::int16_t done = 0; !rc;) {
        if (!ReportProgress(static_cast<int>(codec->GetPercentDone() * 0.2))) {
            rc = kStopped;
            break;
        }
        rc = codec->ReadNext(&done);
        if (done)
            break;
    }
    codec->File().Close();
    if (rc)
        FreeSourceImage(image);
    return rc;
}

// Fills four entries, each plate pure in its own ink. The record's components run the other way
// from cmyk: plate 1 gets 65535, 0, 65535, 65535 there and 0, 1, 0, 0 in cmyk. strcpy fits because
// both name arrays hold kMaxName + 1 bytes.
void CDCSFile::GetProcessPlates(char names[][kMaxName + 1], PlateDisplayRecord* records, double cmyk[][4])
{
    for (int i = 0; i < 4; ++i) {
        std::strcpy(names[i], m_plates[i].name);
        PlateDisplayRecord r;
        r.colourSpace = 2;
        for (int c = 0; c < 4; ++c) {
            r.components[c] = c == i ? 0 : 65535;
            cmyk[i][c] = c == i ? 1.0 : 0.0;
        }
        r.opacity = 0;
        r.kind = 2;
        records[i] = r;
    }
}

void CDCSFile::GetCustomPlates(int count, char names[][kMaxName + 1], PlateDisplayRecord* records, double cmyk[][4])
{
    for (int i = 0; i < std::min(count, int(kMaxPlates)); ++i) {
        std::strcpy(names[i], m_plates[i].name);
        ConvertLabToCmyk(m_plates[i].lab, cmyk[i]);
        PlateDisplayRecord r;
        r.colourSpace = 7;
        r.components[0] = Component(m_plates[i].lab[0]);
        r.components[1] = Component(m_plates[i].lab[1]);
        r.components[2] = Component(m_plates[i].lab[2]);
        r.components[3] = 0;
        r.opacity = 1;
        r.kind = 2;
        records[i] = r;
    }
}

// Writes the 30-byte DOS EPS header and copies the preview right behind it. A preview of 1000
// bytes sits at offset 30 and the EPS part starts at 1030. The EPS length in bytes 8 to 11 stays
// zero here, since it is known only when the last plate is written.
int CDCSFile::WritePreviewHeader(epsFormat& master, const SourceImage&, const char* previewPath)
{
    FileHandle preview;
    if (preview.OpenPath(previewPath, O_RDONLY) != FileHandle::kOk)
        return kUnsupported;
    std::int64_t length = 0;
    // The header fields are 32 bits wide, so the offset behind the preview must fit as well as its
    // length.
    if (preview.GetLength(&length) != FileHandle::kOk || length <= 0 ||
        length > std::int64_t(0xFFFFFFFFu) - kDosHeaderSize) {
        preview.Close();
        return kUnsupported;
    }
    std::uint8_t header[kDosHeaderSize] = {0xC5, 0xD0, 0xD3, 0xC6};
    PutLittle32(header + 4, static_cast<std::uint32_t>(kDosHeaderSize + length));
    PutLittle32(header + 20, kDosHeaderSize);
    PutLittle32(header + 24, static_cast<std::uint32_t>(length));
    header[28] = header[29] = 0xFF;
    FileHandle& out = master.File();
    int rc = out.SeekTo(0) == FileHandle::kOk && out.Write(kDosHeaderSize, header) == FileHandle::kOk ? kOk
                                                                                                      : kWriteFailed;
    std::vector<std::uint8_t> piece;
    try {
        piece.resize(static_cast<std::size_t>(std::min<std::int64_t>(length + 1, 1 << 20)));
    } catch (const std::bad_alloc&) {
        rc = kNoMemory;
    }
    for (std::int64_t done = 0; !rc && done < length;) {
        const auto n = static_cast<std::uint32_t>(std::min<std::int64_t>(std::int64_t(piece.size()), length - done));
        // The position before and after the read shows how many bytes really came; a good status
        // alone is not taken as proof of a full read.
        std::int64_t before = 0;
        preview.Tell(&before);
        if (preview.Read(n, piece.data()) != FileHandle::kOk) {
            rc = kUnsupported;
            break;
        }
        std::int64_t after = 0;
        preview.Tell(&after);
        if (after - before != n) {
            rc = kUnsupported; // the preview shrank while we copied it
            break;
        }
        if (out.Write(n, piece.data()) != FileHandle::kOk)
            rc = kWriteFailed;
        done += n;
    }
    preview.Close();
    if (!rc)
        master.SetAppend(1);
    return rc;
}

// Progress is split by base: reading ends at 20, a preview adds 4, inverting the pixels takes 40
// percent of the rest, and the plates share 40 percent of what then remains. Once the writers are
// being created, errors collect in rc and later steps are skipped, so closing and freeing happen
// in one place at the end.
int CDCSFile::WriteFromTiff(const char* tiffPath, int)
{
    if (!ReportProgress(0))
        return kStopped;
    SourceImage image;
    if (int rc = ReadSourceTiff(tiffPath, image))
        return rc;
    int base = 20;
    if (!ReportProgress(20)) {
        FreeSourceImage(image);
        return kStopped;
    }
    char names[kMaxPlates][kMaxName + 1] = {};
    PlateDisplayRecord records[kMaxPlates];
    double cmyk[kMaxPlates][4] = {};
    std::uint16_t mode;
    if (image.kind == 3) {
        mode = 4;
        GetProcessPlates(names, records, cmyk);
    } else if (image.kind >= 4 && image.kind <= 7) {
        mode = 5;
        GetCustomPlates(image.channels, names, records, cmyk);
    } else {
        FreeSourceImage(image);
        return kGrayOrRgb;
    }
    if (!ReportProgress(20)) {
        FreeSourceImage(image);
        return kStopped;
    }

    const int channels = image.channels;
    auto master = std::unique_ptr<epsFormat>(new (std::nothrow) epsFormat);
    std::vector<std::unique_ptr<epscomFormat>> plates;
    int rc = master ? kOk : kNoMemory;
    // The writers are allocated before the old output is removed, so running out of memory here
    // leaves that file alone.
    for (int i = 0; i < channels && !rc; ++i) {
        plates.emplace_back(new (std::nothrow) epscomFormat);
        if (!plates.back())
            rc = kNoMemory;
    }
    bool opened = false;
    if (!rc && !ReportProgress(base))
        rc = kStopped;
    if (!rc) {
        if (FileHandle::Exists(m_outputPath.c_str()))
            ::unlink(m_outputPath.c_str());
        rc = master->File().OpenPath(m_outputPath.c_str(), O_RDWR | O_CREAT | O_TRUNC);
        opened = rc == kOk;
    }
    bool preview = false;
    if (!rc && m_previewPath[0]) {
        rc = WritePreviewHeader(*master, image, m_previewPath);
        preview = rc == kOk;
        base += 4;
    }

    const std::string title = m_title.empty() ? std::filesystem::path(m_outputPath).stem().string() : m_title;
    const std::uint16_t blockSize = static_cast<std::uint16_t>((8 * std::uint64_t(image.columns) + 7) / 8);
    auto configure = [&](epsFormat& w) {
        w.SetTitle(title.c_str());
        w.SetRows(image.rows);
        w.SetColumns(image.columns);
        w.SetBitsPerComponent(8);
        w.SetChannelCount(image.channels);
        w.SetPadChannels(0);
        w.SetBlockSize(blockSize);
        return w.SetResolution(image.resolutionUnit, image.xResolution, image.xResolution);
    };
    if (!rc) {
        const std::string creator = std::string(m_creator) + " " + m_creatorSuffix;
        master->SetCreator(creator.c_str());
        for (int i = 0; i < channels; ++i) {
            master->SetPlateName(i, names[i]);
            master->SetPlateDisplayRecord(i, records[i]);
            master->SetPlateCmyk(i, cmyk[i]);
        }
        master->SetSingleFile(1);
        master->SetImageDataMode(mode);
        rc = configure(*master);
        if (!rc)
            rc = master->WriteEps();
    }

    // Plates hold gray values in which 0 is full ink.
    if (!rc) {
        const int share = static_cast<int>((100 - base) * 0.4);
        const std::size_t rowBytes = std::size_t(image.columns) * image.channels;
        int reported = -1;
        for (std::uint32_t row = 0; row < image.rows && !rc; ++row) {
            // Inverted in place: a sample of 200 becomes 55. This must happen once, before the
            // first plate is written, as a second pass would undo it.
            std::uint8_t* p = image.pixels + row * rowBytes;
            for (std::size_t i = 0; i < rowBytes; ++i)
                p[i] = static_cast<std::uint8_t>(~p[i]);
            // Row 100 of 200 with a share of 32 and base 20 gives 32 * 50 / 100 + 20 = 36. The
            // callback is called again only when the whole percentage changes.
            const int percent = static_cast<int>(share * (std::uint64_t(row + 1) * 100 / image.rows) / 100) + base;
            if (percent != reported) {
                reported = percent;
                if (!ReportProgress(percent))
                    rc = kStopped;
            }
        }
        base += share;
    }

    const int plateShare = static_cast<int>((100 - base) * 0.4 / channels);
    for (int b = 0; b < channels && !rc; ++b) {
        epscomFormat& plate = *plates[b];
        char path[FileHandle::kMaxPath + 1];
        master->File().GetPath(path);
        // The plate borrows the master's path and open descriptor instead of opening the output
        // itself, so the parts land in one file.
        plate.File().SetPath(path);
        plate.File().SetDescriptor(master->File().GetDescriptor());
        // The file length before and after the plate gives its offset and size; the offset counts
        // any preview in front.
        std::int64_t start = 0, end = 0;
        if (master->File().GetLength(&start) != FileHandle::kOk) {
            rc = kWriteFailed;
            break;
        }
        plate.SetImageDataMode(1);
        plate.SetPlateIndex(static_cast<std::int16_t>(b));
        rc = configure(plate);
        if (!rc)
            rc = plate.WriteEps();
        if (!rc)
            rc = plate.BeginImage(image.pixels, static_cast<std::int32_t>(image.bytesPerRead));
        for (std::int16_t done = 0; !rc;) {
            rc = plate.WriteImageChunk(&done);
            if (rc || done)
                break;
            if (!ReportProgress(static_cast<int>(plate.GetPercentDone() * plateShare / 100) + base))
                rc = kStopped;
        }
        base += plateShare;
        if (!rc && master->File().GetLength(&end) != FileHandle::kOk)
            rc = kWriteFailed;
        // The master was written before any plate existed, so its entry for this plate is
        // completed now.
        if (!rc)
            rc = master->PatchPlateReference(b, start, end - start);
        plate.File().SetDescriptor(0); // the master owns the descriptor
    }

    // Completes the EPS length left open by WritePreviewHeader. It spans the master and all
    // plates: a file of 501030 bytes whose EPS part starts at 1030 gets 500000. Rewriting 28 bytes
    // leaves the two checksum bytes alone.
    if (!rc && preview) {
        std::int64_t length = 0;
        std::uint8_t header[28];
        FileHandle& out = master->File();
        if (out.GetLength(&length) != FileHandle::kOk || out.SeekTo(0) != FileHandle::kOk ||
            out.Read(28, header) != FileHandle::kOk) {
            rc = kWriteFailed;
        } else {
            std::uint32_t start = 0;
            for (int i = 0; i < 4; ++i)
                start |= std::uint32_t(header[4 + i]) << (8 * i);
            PutLittle32(header + 8, static_cast<std::uint32_t>(length - start));
            if (out.SeekTo(0) != FileHandle::kOk || out.Write(28, header) != FileHandle::kOk)
                rc = kWriteFailed;
        }
    }
    if (opened)
        master->File().Close();
    FreeSourceImage(image);
    return rc;
}

// Writes straight to outputPath, so a failure can leave a partial file there. With no Lab callback
// set, custom plates get a CMYK of zero.
int WriteDcsFromTiff(const char* tiffPath, const char* outputPath)
{
    CDCSFile writer(outputPath);
    return writer.WriteFromTiff(tiffPath);
}

int WriteDcsBeside(CDCSFile& writer, const char* tiffPath, const std::string& target)
{
    std::filesystem::path resolved;
    if (ResolveSaveTarget(target, &resolved) != 0 || CheckSaveTarget(resolved) != 0)
        return CDCSFile::kWriteFailed;
    // The temporary file sits in the target's own folder because rename cannot cross file systems.
    std::string pattern = (resolved.parent_path() / (std::string(CAtomicFile::kTempPrefix) + "XXXXXX")).string();
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        return CDCSFile::kWriteFailed;
    ::close(fd);
    // This is a copy, since GetOutputPath returns a reference to the string that SetOutputPath
    // changes. The title is taken from the real target, or the master would be named after the
    // temporary file.
    const std::string previous = writer.GetOutputPath();
    writer.SetOutputPath(pattern);
    writer.SetTitle(resolved.stem().string());
    int rc = writer.WriteFromTiff(tiffPath);
    writer.SetOutputPath(previous);
    writer.SetTitle({});
    if (rc == CDCSFile::kOk) {
        // A new file gets the usual permissions, not mkstemp's owner-only ones.
        struct stat st {};
        // The mask can be read only by setting it, so it is set and put straight back. A replaced
        // file passes on its mode bits; a new one gets 0644 under a mask of 022.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::chmod(pattern.c_str(), ::stat(resolved.c_str(), &st) == 0 ? (st.st_mode & 07777) : (0666 & ~mask));
        if (::rename(pattern.c_str(), resolved.c_str()) != 0)
            rc = CDCSFile::kWriteFailed;
    }
    // Also reached when the rename failed, so that the temporary file is removed then too.
    if (rc != CDCSFile::kOk)
        ::unlink(pattern.c_str());
    return rc;
}
