/*
 * Loads a TIFF, renders it for the screen in one of four modes (through its profile, as a soft
 * proof, with a gamut warning, or as grey colour differences) and answers readouts of single
 * pixels. Setting the source or output profile, the intent or the mode can rebuild the transforms
 * that mode needs, held in eight numbered slots, and then renders. A rendering walks the image in
 * chunks of rows, writing one of the image's two bitmap sections and using the other for
 * intermediate Lab. On large images the Lab-input slots go through a CLabMemo, which has to forget
 * its results whenever its slot gets another transform. Profiles and transforms are held as
 * counted references.
 */
#include "viewer/model/ImageAnalyzer.h"

#include "core/EngineClient.h"
#include "viewer/model/ViewerEdition.h"
#include "viewer/model/ViewerEngine.h"

#include <tiffio.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace {

constexpr std::uint32_t kSigNcl2 = CmsSig("ncl2");
// Scratch for the proofed Lab of one chunk in the gamut warning.
constexpr std::size_t kWarningBufferBytes = 0x200000;

// libtiff's own error and warning output is silenced while an image is read
// (the caller reports a refusal); both handlers come back afterwards.
class TiffQuiet
{
public:
    // The handlers belong to the whole process, so nested instances must end in the reverse order
    // of their making for the first handlers to come back.
    TiffQuiet() : m_error(TIFFSetErrorHandler(nullptr)), m_warning(TIFFSetWarningHandler(nullptr)) {}
    ~TiffQuiet()
    {
        TIFFSetErrorHandler(m_error);
        TIFFSetWarningHandler(m_warning);
    }
    TiffQuiet(const TiffQuiet&) = delete;
    TiffQuiet& operator=(const TiffQuiet&) = delete;

private:
    TIFFErrorHandler m_error;
    TIFFErrorHandler m_warning;
};


// Rows of one chunk: at most kChunkBytes of either stride, at least one.
std::int32_t ChunkRows(std::int64_t dibStride, std::int64_t rowBytes, std::int32_t height)
{
    const std::int64_t rows =
        std::min<std::int64_t>({CImageAnalizer::kChunkBytes / dibStride, CImageAnalizer::kChunkBytes / rowBytes,
                                std::int64_t(height)});
    // A row longer than a chunk divides to 0; at least one row keeps the chunk loops advancing.
    return std::int32_t(std::max<std::int64_t>(rows, 1));
}

} // namespace

HRESULT OpenProfileReadOnly(ICmsUnknown* session, const std::string& path, CmsPtr<ICmsProfileObject>& out)
{
    CmsPtr<ICmsProfile> loader;
    HRESULT hr = CmsQueryRequired(session, IID_ICmsProfile, loader);
    if (FAILED(hr))
        return hr;
    const std::u16string wide = AnsiToWide(path);
    hr = loader->OpenProfileEx(wide.c_str(), out.Out(), kCmsOpenReadOnly);
    // A success without an object becomes a failure, so callers may use out whenever the result
    // succeeds.
    if (SUCCEEDED(hr) && !out)
        hr = E_FAIL;
    return hr;
}

CmsPtr<ICmsProfileObject> OpenSessionProfile(const std::string& path)
{
    CmsPtr<ICmsProfileObject> profile;
    CViewerEngine* engine = GetViewerEngine();
    CmsPtr<ICmsUnknown> session;
    // The order matters: the engine is tested before it is asked for a session, and the session
    // exists before the profile is opened. A failure at any of these points gives an empty
    // pointer, without a reason.
    if (path.empty() || !engine || FAILED(engine->GetEngineSession(session.Out())) ||
        FAILED(OpenProfileReadOnly(session.Get(), path, profile)))
        return CmsPtr<ICmsProfileObject>();
    return profile;
}

std::uint32_t LabDistanceSquared(const std::uint8_t* a, const std::uint8_t* b)
{
    const int dl = int(a[0]) - int(b[0]);
    const int da = int(a[1]) - int(b[1]);
    const int db = int(a[2]) - int(b[2]);
    // A step of 8-bit L* is 100 / 255, and 10078 / 65536 is that factor squared, so the sum is the
    // squared distance in Lab units. Differences of 10, 3 and 4 give 9 + 16 + 15 = 40. The largest
    // product, 65025 x 10078, still fits in 32 bits.
    return std::uint32_t(da * da + db * db) + (std::uint32_t(dl * dl) * 10078u >> 16);
}

std::uint8_t DeltaEGrey(std::uint32_t distanceSquared)
{
    // Sixteen grey levels a unit of distance. 255 gives 16 x 15.97, rounded down to 255; 256 would
    // give 256 and wrap to 0 in a byte, hence the limit.
    return distanceSquared < 256 ? std::uint8_t(std::floor(16.0 * std::sqrt(double(distanceSquared)))) : 255;
}

// ---- channel labels ----------------------------------------------------------

ChannelLabelTable::ChannelLabelTable() : m_defaultFormat("Channel %d: ") { Reset(); }

void ChannelLabelTable::Reset()
{
    for (int i = 0; i < kLabels; ++i) {
        std::string label = m_defaultFormat;
        // The format is treated as text and not handed to printf: the first %d is replaced by the
        // index, counted from 0, and other percent signs stay as they are.
        const std::size_t at = label.find("%d");
        if (at != std::string::npos)
            label.replace(at, 2, std::to_string(i));
        m_labels[i] = std::move(label);
    }
}

void ChannelLabelTable::SetDefaultFormat(const std::string& format)
{
    // This rewrites the labels taken from a profile as well, so a format has to be set before the
    // names are loaded.
    m_defaultFormat = format;
    Reset();
}

bool ChannelLabelTable::LoadFromProfile(ICmsProfileObject* profile)
{
    Reset();
    if (!profile)
        return false;
    std::uint32_t size = 0;
    std::uint8_t* data = nullptr;
    // A success without data is treated as a missing tag. The buffer is the caller's to free, on
    // this path and after parsing.
    if (FAILED(profile->ReadTag(kSigNcl2, &size, &data)) || !data) {
        CmsTaskFree(data);
        return false;
    }
    const bool ok = LoadFromTagData(data, size);
    CmsTaskFree(data);
    return ok;
}

bool ChannelLabelTable::LoadFromTagData(const std::uint8_t* data, std::uint32_t size)
{
    Reset();
    // Signature, reserved, vendor flags, count, coordinates, prefix, suffix.
    constexpr std::uint32_t kFirstEntry = 84;
    constexpr std::uint32_t kNameBytes = 32;
    // The fixed part is five 4-byte fields and two 32-byte strings, 84 bytes in all; a shorter tag
    // cannot hold it.
    if (!data || size < kFirstEntry)
        return false;
    std::int32_t count = data[12];
    if (count > kLabels) {
        m_count = std::int32_t(std::uint32_t(data[12]) << 24 | std::uint32_t(data[13]) << 16 |
                               std::uint32_t(data[14]) << 8 | data[15]);
        return false;
    }
    const std::uint64_t entry = 38 + 2 * std::uint64_t(data[16]);
    // Every entry's name field lies inside the tag, or none is taken.
    if (count > 0 && kFirstEntry + std::uint64_t(count - 1) * entry + kNameBytes > size)
        return false;
    m_count = count;
    for (std::int32_t i = 0; i < count; ++i) {
        const auto* name = reinterpret_cast<const char*>(data + kFirstEntry + std::uint64_t(i) * entry);
        // A name that fills its 32 bytes has no terminator, so the search for one is bounded.
        m_labels[i] = std::string(name, strnlen(name, kNameBytes)) + ": ";
    }
    return true;
}

std::string ChannelLabelTable::GetLabel(int index) const
{
    return index >= 0 && index < kLabels ? m_labels[index] : std::string();
}

// ---- the fast path ------------------------------------------------------------------

namespace {

// Work below this many pixels a worker stays on the calling thread.
constexpr std::int64_t kMinPixelsPerWorker = std::int64_t(1) << 16;
constexpr unsigned kMaxWorkers = 4;

unsigned WorkersFor(std::int64_t pixels)
{
    // hardware_concurrency may return 0 when the count is unknown, which the lower bound turns
    // into 1.
    const unsigned cores = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxWorkers);
    // With four cores, 200,000 pixels get 3 workers; below 131,072 the work stays on the calling
    // thread.
    return unsigned(std::clamp<std::int64_t>(pixels / kMinPixelsPerWorker, 1, cores));
}

// Rows of a chunk split among workers: how many bands, where band i starts
// (band i ends where band i + 1 starts).
unsigned Bands(unsigned workers, std::int32_t rows)
{
    // Never more bands than rows, so no worker gets an empty band when there are rows to share.
    return std::clamp<unsigned>(workers, 1, unsigned(std::max(rows, 1)));
}
std::int32_t BandStart(std::int32_t rows, unsigned i, unsigned bands)
{
    // Ten rows in four bands start at 0, 2, 5 and 7, and the last band ends at 10. The product is
    // taken in 64 bits so that it cannot overflow.
    return std::int32_t(std::int64_t(rows) * i / bands);
}

// Runs part(0) .. part(parts - 1), part 0 on the calling thread and each of
// the others on a thread of its own (on the caller when no thread starts);
// the first failure. Memory running out in a part is its failure.
template <class Part> HRESULT RunParts(unsigned parts, const Part& part)
{
    // Sized before a thread starts; each part writes its own element, so no lock is needed.
    std::vector<HRESULT> results(parts, S_OK);
    auto run = [&results, &part](unsigned i) {
        // An exception that leaves a thread's function ends the process, so lack of memory has to
        // become a result here.
        try {
            results[i] = part(i);
        } catch (const std::bad_alloc&) {
            results[i] = E_OUTOFMEMORY;
        }
    };
    std::vector<std::thread> threads;
    // Reserved up front so the list does not have to grow while threads are already running.
    threads.reserve(parts);
    for (unsigned i = 1; i < parts; ++i) {
        try {
            threads.emplace_back(run, i);
        } catch (const std::system_error&) {
            run(i);
        }
    }
    if (parts > 0)
        run(0);
    // The threads refer to results and part by reference, so they must have ended before the
    // results are read and before this function returns.
    for (std::thread& t : threads)
        t.join();
    // First means the lowest part number, not the earliest in time.
    for (HRESULT hr : results)
        if (FAILED(hr))
            return hr;
    return S_OK;
}

std::uint32_t LabKey(const std::uint8_t* lab)
{
    // L* sits in the top byte: the pixel 80 7F 81 (hexadecimal) gives key 807F81. The key numbers
    // both the 3-byte result and the bit in the marks, where word key >> 6 holds bit key & 63.
    return std::uint32_t(lab[0]) << 16 | std::uint32_t(lab[1]) << 8 | lab[2];
}

} // namespace

// The 3-byte results of one Lab-input transform over the 2^24 8-bit Lab
// values, filled as they occur: 48 MiB of results and 2 x 2 MiB of marks,
// zeroed pages the system maps only when touched.
class CLabMemo
{
public:
    static constexpr std::size_t kValues = std::size_t(1) << 24;

    // calloc reports failure as null and does not throw, so the constructor always completes and
    // Ok() has to be asked before the memo is used.
    explicit CLabMemo(std::int32_t format)
        : m_format(format), m_results(static_cast<std::uint8_t*>(std::calloc(kValues, 3))),
          m_known(static_cast<std::uint64_t*>(std::calloc(kWords, sizeof(std::uint64_t)))),
          m_claimed(static_cast<std::uint64_t*>(std::calloc(kWords, sizeof(std::uint64_t))))
    {
    }
    ~CLabMemo()
    {
        std::free(m_results);
        std::free(m_known);
        std::free(m_claimed);
    }
    CLabMemo(const CLabMemo&) = delete;
    CLabMemo& operator=(const CLabMemo&) = delete;

    bool Ok() const { return m_results && m_known && m_claimed; }
    std::int32_t Format() const { return m_format; }

    // Forgets every result, for a new transform in the slot; the memory
    // stays, so a rebuild costs no fresh 48 MB block.
    void Forget()
    {
        // The result bytes can stay: a result is read only where its known bit is set or after it
        // has been written afresh.
        std::memset(m_known, 0, kWords * sizeof(std::uint64_t));
        std::memset(m_claimed, 0, kWords * sizeof(std::uint64_t));
    }

    // Rows of 8-bit Lab pixels through xf into 3-byte pixels of the format.
    // Bands of rows are shared among the workers: a pixel of a known value
    // is copied from the results at once; a new value is claimed by the
    // worker marking it first, and all claimed values go through xf once
    // (one call per worker) before the remaining pixels are copied.
    // A worker first readies its rows of the input through prepare (given
    // the band's first and end row), when there is one.
    HRESULT Translate(ICmsTranslator* xf, std::int32_t width, std::int32_t rows, const std::uint8_t* in,
                      std::int32_t inStride, std::uint8_t* out, std::int32_t outStride, unsigned workers,
                      const std::function<HRESULT(std::int32_t, std::int32_t)>& prepare = {})
    {
        // The same number of parts serves both passes, because part i of the second pass takes up
        // the list that part i of the first one left.
        const unsigned parts = Bands(workers, rows);
        m_bands.resize(parts);
        HRESULT hr = RunParts(parts, [&](unsigned i) {
            Band& band = m_bands[i];
            // Clearing keeps the capacity, so later chunks mostly reuse the memory of earlier
            // ones.
            band.claimed.clear();
            band.later.clear();
            const std::int32_t end = BandStart(rows, i + 1, parts);
            if (prepare) {
                const HRESULT ready = prepare(BandStart(rows, i, parts), end);
                if (FAILED(ready))
                    return ready;
            }
            for (std::int32_t r = BandStart(rows, i, parts); r < end; ++r) {
                const std::uint8_t* p = in + std::size_t(r) * std::size_t(inStride);
                std::uint8_t* q = out + std::size_t(r) * std::size_t(outStride);
                for (std::int32_t x = 0; x < width; ++x, p += 3, q += 3) {
                    const std::uint32_t key = LabKey(p);
                    const std::uint64_t bit = std::uint64_t(1) << (key & 63);
                    // m_known is not written during this pass, only after the workers have joined,
                    // so a plain read is enough.
                    if (m_known[key >> 6] & bit) {
                        std::memcpy(q, m_results + std::size_t(key) * 3, 3);
                        continue;
                    }
                    // Noted whether or not this worker wins the claim: if two workers meet the
                    // same new value, both need its pixels filled in, but just one hands it to the
                    // engine.
                    band.later.push_back({r, x});
                    // The bits of 64 neighbouring values share a word, so workers can touch the
                    // same word and need atomic access. The load avoids a write for values already
                    // claimed, and fetch_or returns the word as it was, so exactly one worker
                    // finds the bit clear. Relaxed order is enough because the results are handed
                    // over after the threads have joined.
                    std::atomic_ref<std::uint64_t> claim(m_claimed[key >> 6]);
                    if (!(claim.load(std::memory_order_relaxed) & bit) &&
                        !(claim.fetch_or(bit, std::memory_order_relaxed) & bit))
                        band.claimed.push_back(key);
                }
            }
            return S_OK;
        });
        m_pending.clear();
        bool later = false;
        for (const Band& band : m_bands) {
            // The claims of the bands are disjoint, so a value appears once in the joined list.
            m_pending.insert(m_pending.end(), band.claimed.begin(), band.claimed.end());
            later = later || !band.later.empty();
        }
        if (SUCCEEDED(hr) && !m_pending.empty())
            hr = TranslatePending(xf);
        if (FAILED(hr)) {
            // Nothing stays claimed without its result.
            std::memcpy(m_claimed, m_known, kWords * sizeof(std::uint64_t));
            return hr;
        }
        // Marked known only now, when the results are stored and no worker is running; marking
        // earlier would let a failed translation pass for a result.
        for (std::uint32_t key : m_pending)
            m_known[key >> 6] |= std::uint64_t(1) << (key & 63);
        if (!later)
            return S_OK;
        // The keys are read again from the input rows, so those rows must not change between the
        // passes, and the output must not overlap them.
        return RunParts(parts, [&](unsigned i) {
            for (const Pixel& at : m_bands[i].later) {
                const std::uint8_t* p = in + std::size_t(at.row) * std::size_t(inStride) + std::size_t(at.x) * 3;
                std::memcpy(out + std::size_t(at.row) * std::size_t(outStride) + std::size_t(at.x) * 3,
                            m_results + std::size_t(LabKey(p)) * 3, 3);
            }
            return S_OK;
        });
    }

private:
    // 262,144 words of 64 bits, one bit a value.
    static constexpr std::size_t kWords = kValues / 64;

    struct Pixel
    {
        std::int32_t row, x;
    };
    // One worker's rows, the values it claimed and its pixels of values
    // that were not known when it met them.
    struct Band
    {
        std::vector<std::uint32_t> claimed;
        std::vector<Pixel> later;
    };

    HRESULT TranslatePending(ICmsTranslator* xf)
    {
        // The keys are unpacked into a tight run of Lab pixels in the order of m_pending, so the
        // k-th translated pixel belongs to the k-th key.
        const std::size_t count = m_pending.size();
        m_lab.resize(count * 3);
        m_translated.resize(count * 3);
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint32_t key = m_pending[i];
            m_lab[3 * i] = std::uint8_t(key >> 16);
            m_lab[3 * i + 1] = std::uint8_t(key >> 8);
            m_lab[3 * i + 2] = std::uint8_t(key);
        }
        // The number of new values decides, not the size of the chunk: a large chunk with few new
        // colours is translated by one worker.
        const unsigned parts = WorkersFor(std::int64_t(count));
        return RunParts(parts, [&](unsigned i) {
            const std::size_t first = count * i / parts;
            const std::size_t end = count * (i + 1) / parts;
            // At most a chunk's bytes per engine call.
            constexpr std::size_t kCallPixels = std::size_t(CImageAnalizer::kChunkBytes) / 3;
            for (std::size_t at = first; at < end; at += kCallPixels) {
                const auto n = std::int32_t(std::min(kCallPixels, end - at));
                const auto bytes = std::uint32_t(n) * 3;
                // Each call passes the run as a bitmap one row high, so its stride is simply its
                // byte count.
                const HRESULT hr = xf->TranslateBitmap({CmsPixelFormat::Lab8, n, 1, std::int32_t(bytes)}, bytes,
                                                       &m_lab[3 * at], {m_format, n, 1, std::int32_t(bytes)},
                                                       bytes, &m_translated[3 * at], 0);
                if (FAILED(hr))
                    return hr;
            }
            // Keys are distinct, so the parts write separate entries of m_results without locking.
            for (std::size_t k = first; k < end; ++k)
                std::memcpy(m_results + std::size_t(m_pending[k]) * 3, &m_translated[3 * k], 3);
            return S_OK;
        });
    }

    // Fixed for the memo's lifetime, since the stored bytes are in this format; LabMemo makes a
    // new memo when another is asked for.
    std::int32_t m_format;
    std::uint8_t* m_results;
    // Values whose results are in; values a worker has taken on (changed
    // only while the workers scan).
    std::uint64_t* m_known;
    std::uint64_t* m_claimed;
    std::vector<Band> m_bands;
    std::vector<std::uint32_t> m_pending;
    // Members and not locals, so that their memory is reused from chunk to chunk.
    std::vector<std::uint8_t> m_lab, m_translated;
};

// ---- the analyser --------------------------------------------------------------

CImageAnalizer::CImageAnalizer() = default;

CImageAnalizer::~CImageAnalizer()
{
    ReleaseImage();
    for (ICmsTranslator*& slot : m_transforms)
        ReleaseInterfacePtr(slot);
    ReleaseInterfacePtr(m_displayProfile);
    ReleaseInterfacePtr(m_sourceProfile);
    ReleaseInterfacePtr(m_outputProfile);
}

bool CImageAnalizer::LoadImage(const std::string& path)
{
    m_loadError.clear();
    // Declared before the file is opened and still alive when it is closed, so libtiff stays
    // silent throughout.
    TiffQuiet quiet;
    TIFF* tif = TIFFOpen(path.c_str(), "ru");
    if (!tif) {
        m_loadError = "\"" + path + "\" cannot be opened as a TIFF";
        return false;
    }
    // Read into a new object, so a file that cannot be read leaves the current image in place with
    // m_loadError set.
    auto image = std::make_unique<CImageData>();
    const bool ok = image->ReadTiff(tif);
    TIFFClose(tif);
    if (!ok) {
        m_loadError = "\"" + path + "\": " + image->GetLastError();
        return false;
    }
    delete m_image;
    m_image = image.release();
    // The count goes up whenever the displayed bitmap may have changed: here, on release and in
    // Render. Loading does not itself build transforms or render.
    ++m_displayGeneration;
    return true;
}

namespace {

// A TIFF read from memory through libtiff's client procedures.
struct MemoryTiff
{
    // Borrowed from the caller of LoadImageFromMemory; it has to last until the TIFF is closed.
    const std::uint8_t* data;
    toff_t size;
    toff_t position;
};

tmsize_t MemoryRead(thandle_t h, void* out, tmsize_t n)
{
    auto* m = static_cast<MemoryTiff*>(h);
    // Reading at or past the end gives 0 bytes, and a request that crosses the end is cut short:
    // 20 bytes asked for at position 90 of 100 give 10.
    if (n < 0 || m->position >= m->size)
        return 0;
    const toff_t count = std::min<toff_t>(toff_t(n), m->size - m->position);
    std::memcpy(out, m->data + m->position, std::size_t(count));
    m->position += count;
    return tmsize_t(count);
}

// Reports that nothing was written; the data is const.
tmsize_t MemoryWrite(thandle_t, void*, tmsize_t) { return 0; }

toff_t MemorySeek(thandle_t h, toff_t offset, int whence)
{
    auto* m = static_cast<MemoryTiff*>(h);
    toff_t base = 0;
    if (whence == SEEK_CUR)
        base = m->position;
    else if (whence == SEEK_END)
        base = m->size;
    else if (whence != SEEK_SET)
        return toff_t(-1);
    // Written as a subtraction so that base + offset cannot overflow. Landing exactly on the end
    // is allowed. toff_t is unsigned, so a negative offset arrives as a huge value and is refused.
    if (offset > m->size || base > m->size - offset)
        return toff_t(-1);
    m->position = base + offset;
    return m->position;
}

// Nothing to free: the bytes belong to the caller and the MemoryTiff lives on the stack.
int MemoryClose(thandle_t) { return 0; }

toff_t MemorySize(thandle_t h) { return static_cast<MemoryTiff*>(h)->size; }

// 0 says that no mapping is offered, so libtiff fetches the data through MemoryRead.
int MemoryMap(thandle_t, void**, toff_t*) { return 0; }

void MemoryUnmap(thandle_t, void*, toff_t) {}

} // namespace

bool CImageAnalizer::LoadImageFromMemory(const void* data, std::size_t size)
{
    m_loadError.clear();
    if (!data || size == 0) {
        m_loadError = "no TIFF data";
        return false;
    }
    TiffQuiet quiet;
    MemoryTiff memory{static_cast<const std::uint8_t*>(data), toff_t(size), 0};
    // The m in the mode also asks libtiff not to map the file. memory is a local variable, so the
    // TIFF is closed before this function returns.
    TIFF* tif = TIFFClientOpen("memory", "rm", &memory, MemoryRead, MemoryWrite, MemorySeek, MemoryClose,
                               MemorySize, MemoryMap, MemoryUnmap);
    if (!tif) {
        m_loadError = "the data cannot be opened as a TIFF";
        return false;
    }
    auto image = std::make_unique<CImageData>();
    const bool ok = image->ReadTiff(tif);
    TIFFClose(tif);
    if (!ok) {
        m_loadError = image->GetLastError();
        return false;
    }
    delete m_image;
    m_image = image.release();
    ++m_displayGeneration;
    return true;
}

void CImageAnalizer::ReleaseImage()
{
    delete m_image;
    m_image = nullptr;
    ++m_displayGeneration;
}

bool CImageAnalizer::HasImage() const { return m_image && m_image->GetDibHandle(1); }

// Section 1 is the one that Render fills as its target when called with flag 0.
DibHandle CImageAnalizer::GetDisplayBitmap() const { return m_image ? m_image->GetDibHandle(1) : nullptr; }

std::int32_t CImageAnalizer::GetWidth() const { return m_image ? m_image->GetWidth() : 0; }

std::int32_t CImageAnalizer::GetHeight() const { return m_image ? m_image->GetHeight() : 0; }

std::int32_t CImageAnalizer::GetBitsPerPixel() const
{
    if (!m_image)
        return 0;
    // Bits as stored, so the four-byte RGB layout counts 32. An unlisted layout gives 0, and
    // GetRowBytes then gives 0 too.
    switch (m_image->GetLayout()) {
    case ImageLayout::RGB8:
    case ImageLayout::Lab8: return 24;
    case ImageLayout::RGB4Byte:
    case ImageLayout::CMYK8: return 32;
    case ImageLayout::RGB16: return 48;
    case ImageLayout::CMYK16: return 64;
    default: return 0;
    }
}

// The bytes of a row's pixels without padding, 3000 for 1000 pixels of 24 bits. The rows of the
// bitmap sections follow GetDibStride instead.
std::int32_t CImageAnalizer::GetRowBytes() const { return GetWidth() * GetBitsPerPixel() / 8; }

const std::uint8_t* CImageAnalizer::GetPixels() const { return m_image ? m_image->GetPixels() : nullptr; }

void CImageAnalizer::SetDisplayProfile(const std::string& path)
{
    // The old profile goes first, so a path that cannot be opened leaves no display profile.
    // Nothing is rebuilt here: transforms already in the slots go on using the earlier display
    // until the next build.
    ReleaseInterfacePtr(m_displayProfile);
    m_displayProfile = OpenSessionProfile(path).Detach();
}

void CImageAnalizer::SetLoaderDisplayProfile()
{
    ReleaseInterfacePtr(m_displayProfile);
    CViewerEngine* engine = GetViewerEngine();
    CmsPtr<ICmsUnknown> session;
    CmsPtr<ICmsProfile> loader;
    CmsPtr<ICmsProfileObject> rgb;
    // The steps depend on each other, and if one fails the display profile stays unset. As in
    // SetDisplayProfile, the transforms are not rebuilt.
    if (engine && SUCCEEDED(engine->GetEngineSession(session.Out())) &&
        SUCCEEDED(CmsQueryRequired(session.Get(), IID_ICmsProfile, loader)) &&
        SUCCEEDED(loader->GetDefaultProfile(CmsSignature::RGB, rgb.Out())))
        m_displayProfile = rgb.Detach();
}

void CImageAnalizer::SetSourceProfile(ICmsProfileObject* profile)
{
    // The new reference is taken before the old one is dropped; otherwise setting the profile
    // already held could destroy it in between.
    if (profile)
        profile->AddRef();
    ReleaseInterfacePtr(m_sourceProfile);
    m_sourceProfile = profile;
    // Without a source profile the first build of each mode fails, so nothing is rendered and the
    // bitmap keeps its last contents.
    if (SUCCEEDED(BuildTransforms()))
        Render(0);
}

void CImageAnalizer::SetOutputProfile(ICmsProfileObject* profile)
{
    if (profile)
        profile->AddRef();
    ReleaseInterfacePtr(m_outputProfile);
    m_outputProfile = profile;
    // The labels follow the output profile even when there is no image and no transform is built.
    m_channelLabels.LoadFromProfile(profile);
    if (m_image && profile && SUCCEEDED(BuildTransforms()))
        Render(0);
}

void CImageAnalizer::SetIntent(std::int32_t intent, bool rebuild)
{
    // The value takes effect only through a build. With rebuild false, the slots keep the earlier
    // intent until something else builds them.
    m_intent = intent;
    if (rebuild && SUCCEEDED(BuildTransforms()))
        Render(0);
}

void CImageAnalizer::SetMode(std::int32_t mode)
{
    // Kept even when it is an unknown mode; BuildTransforms then fails and the last rendering
    // stays.
    m_mode = mode;
    if (m_image && SUCCEEDED(BuildTransforms()))
        Render(0);
}

void CImageAnalizer::SetChannelLabelFormat(const std::string& format) { m_channelLabels.SetDefaultFormat(format); }

std::string CImageAnalizer::GetChannelLabel(std::int32_t index) const
{
    // The count can exceed the number of labels, since LoadFromTagData stores it before refusing
    // such a tag, so both limits are tested. Default labels beyond the count are not handed out.
    if (index < 0 || index >= m_channelLabels.GetCount() || index >= ChannelLabelTable::kLabels)
        return {};
    return m_channelLabels.GetLabel(index);
}

ICmsTranslator* CImageAnalizer::GetTransform(int slot) const
{
    // A borrowed pointer without a reference of its own: a caller that keeps it past the next
    // build or SetTransform must add one.
    return slot >= 0 && slot < kTransformSlots ? m_transforms[slot] : nullptr;
}

void CImageAnalizer::SetTransform(int slot, ICmsTranslator* transform)
{
    if (slot < 0 || slot >= kTransformSlots)
        return;
    // Counted before the old one is released, so that passing the slot's own transform does not
    // destroy it.
    if (transform)
        transform->AddRef();
    ReleaseInterfacePtr(m_transforms[slot]);
    // Results remembered from the old transform would be wrong for the new one. The memory is kept
    // when a transform follows and freed when the slot is emptied.
    ForgetLabMemo(slot, transform != nullptr);
    m_transforms[slot] = transform;
}

// ---- building transforms ---------------------------------------------------------

bool CImageAnalizer::NeedsV4Engine() const
{
    // The three profiles count even for a chain that does not use them, so the choice does not
    // depend on the slot and one run of BuildTransforms draws on one kind of session.
    if (IsV4Profile(m_sourceProfile) || IsV4Profile(m_outputProfile) || IsV4Profile(m_displayProfile))
        return true;
    CViewerEngine* engine = GetViewerEngine();
    if (!engine)
        return false;
    const std::string lab = engine->GetDefaultLabProfile();
    return !lab.empty() && IsV4ProfileFile(lab.c_str());
}

HRESULT CImageAnalizer::BuildChain(int slot, const Source* sequence, const std::int32_t* intents, int count)
{
    // Tested before the engine is asked for anything. Just the profiles this sequence names are
    // needed, so a mode without proofing builds without an output profile.
    for (int i = 0; i < count; ++i) {
        const bool missing = (sequence[i] == Source::Image && !m_sourceProfile) ||
                             (sequence[i] == Source::Display && !m_displayProfile) ||
                             (sequence[i] == Source::Output && !m_outputProfile);
        if (missing)
            return E_FAIL;
    }
    CViewerEngine* engine = GetViewerEngine();
    if (!engine)
        return E_FAIL;
    CmsPtr<ICmsUnknown> session;
    HRESULT hr = NeedsV4Engine() ? engine->GetV4EngineSession(session.Out()) : engine->GetEngineSession(session.Out());
    if (FAILED(hr))
        return hr;
    CmsPtr<ICmsProfileObject> lab;
    // Opened once even when the sequence names Lab twice, as the round trip in slot 7 does; both
    // places then share the same profile object.
    if (std::find(sequence, sequence + count, Source::Lab) != sequence + count) {
        const std::string path = engine->GetDefaultLabProfile();
        if (path.empty())
            return E_FAIL;
        if (FAILED(hr = OpenProfileReadOnly(session.Get(), path, lab)))
            return hr;
    }
    CmsPtr<ICmsTransformFactory> factory;
    if (FAILED(hr = CmsQueryRequired(session.Get(), IID_ICmsTransformFactory, factory)))
        return hr;
    CmsPtr<ICmsTransform> chain;
    if (FAILED(hr = CmsCreateRequired(CLSID_CmsTransform, IID_ICmsTransform, chain)))
        return hr;
    // Appended one by one, so the order of the chain is the order of the sequence, and with it the
    // direction of the conversion.
    for (int i = 0; i < count; ++i) {
        ICmsProfileObject* profile = sequence[i] == Source::Image     ? m_sourceProfile
                                     : sequence[i] == Source::Display ? m_displayProfile
                                     : sequence[i] == Source::Output  ? m_outputProfile
                                                                      : lab.Get();
        std::int32_t appended = 0;
        if (FAILED(hr = chain->AppendProfiles(1, &profile, &appended)))
            return hr;
    }
    std::int32_t length = 0;
    if (FAILED(hr = chain->GetProfileCount(&length)))
        return hr;
    // Failures up to this point leave the previous transform and its memo in place. From here on
    // the old one is gone, whether or not the new one can be created.
    ReleaseInterfacePtr(m_transforms[slot]);
    ForgetLabMemo(slot, true);
    // intents runs parallel to the chain, one entry a profile.
    return factory->CreateTransform(chain.Get(), length, intents, &m_transforms[slot]);
}

namespace {

// Which intent a profile of a chain takes.
enum class IntentOf { Relative, Absolute, Proof, Chosen };

struct SlotRecipe
{
    // Entries beyond count are filler and are not read.
    int count;
    CImageAnalizer::Source profiles[3];
    IntentOf intents[3];
};

} // namespace

HRESULT CImageAnalizer::BuildSlot(int slot)
{
    using S = Source;
    using I = IntentOf;
    // The row number is the slot number that the renderers, the readouts and BuildTransforms rely
    // on, so rows must not be reordered.
    static constexpr SlotRecipe kRecipes[8] = {
        {2, {S::Image, S::Display}, {I::Relative, I::Relative}},
        {2, {S::Image, S::Output}, {I::Proof, I::Proof}},
        {3, {S::Image, S::Output, S::Display}, {I::Proof, I::Proof, I::Relative}},
        {3, {S::Image, S::Output, S::Lab}, {I::Proof, I::Proof, I::Proof}},
        {2, {S::Image, S::Lab}, {I::Absolute, I::Absolute}},
        {2, {S::Lab, S::Display}, {I::Relative, I::Relative}},
        {2, {S::Display, S::Lab}, {I::Relative, I::Relative}},
        {3, {S::Lab, S::Output, S::Lab}, {I::Chosen, I::Chosen, I::Chosen}},
    };
    const SlotRecipe& recipe = kRecipes[slot];
    std::int32_t intents[3] = {};
    // 1 and 3 are the ICC numbers for relative and absolute colorimetric. The proof intent and
    // m_intent are read at build time, so a later change needs another build. The round trip alone
    // takes m_intent directly.
    for (int i = 0; i < recipe.count; ++i)
        intents[i] = recipe.intents[i] == I::Relative ? 1
                     : recipe.intents[i] == I::Absolute ? 3
                     : recipe.intents[i] == I::Proof    ? ProofIntent()
                                                        : m_intent;
    return BuildChain(slot, recipe.profiles, intents, recipe.count);
}

// The named builders give BuildTransforms something to list for each mode; their numbers must
// match the rows of kRecipes.
HRESULT CImageAnalizer::BuildImageToDisplay() { return BuildSlot(0); }
HRESULT CImageAnalizer::BuildImageToOutput() { return BuildSlot(1); }
HRESULT CImageAnalizer::BuildProofToDisplay() { return BuildSlot(2); }
HRESULT CImageAnalizer::BuildProofToLab() { return BuildSlot(3); }
HRESULT CImageAnalizer::BuildImageToLab() { return BuildSlot(4); }
HRESULT CImageAnalizer::BuildLabToDisplay() { return BuildSlot(5); }
HRESULT CImageAnalizer::BuildDisplayToLab() { return BuildSlot(6); }
HRESULT CImageAnalizer::BuildOutputRoundTrip() { return BuildSlot(7); }

HRESULT CImageAnalizer::BuildTransforms()
{
    using Builder = HRESULT (CImageAnalizer::*)();
    static constexpr Builder kImageProfile[] = {&CImageAnalizer::BuildImageToDisplay};
    // The rendering uses slots 3 and 5, by way of the proof's Lab; slot 1 is there for ReadPixel,
    // which reports output device values.
    static constexpr Builder kSoftProof[] = {&CImageAnalizer::BuildImageToOutput, &CImageAnalizer::BuildProofToLab,
                                             &CImageAnalizer::BuildLabToDisplay};
    // Slots 4 and 7 find the colours that change in a round trip, 3 and 5 draw the proof, and 6
    // turns the warning colour into Lab.
    static constexpr Builder kGamutWarning[] = {&CImageAnalizer::BuildImageToLab, &CImageAnalizer::BuildOutputRoundTrip,
                                                &CImageAnalizer::BuildProofToLab, &CImageAnalizer::BuildLabToDisplay,
                                                &CImageAnalizer::BuildDisplayToLab};
    static constexpr Builder kDeltaE[] = {&CImageAnalizer::BuildImageToLab, &CImageAnalizer::BuildOutputRoundTrip};
    const Builder* first = nullptr;
    std::size_t count = 0;
    switch (m_mode) {
    case DisplayMode::ImageProfile: first = kImageProfile, count = std::size(kImageProfile); break;
    case DisplayMode::SoftProof: first = kSoftProof, count = std::size(kSoftProof); break;
    case DisplayMode::GamutWarning: first = kGamutWarning, count = std::size(kGamutWarning); break;
    case DisplayMode::DeltaE: first = kDeltaE, count = std::size(kDeltaE); break;
    default: return E_FAIL;
    }
    // Stops at the first failure. Slots already rebuilt stay, and slots the mode does not use keep
    // what they held, so a filled slot does not prove that it matches the current profiles.
    for (std::size_t i = 0; i < count; ++i) {
        const HRESULT hr = (this->*first[i])();
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

// ---- rendering ----------------------------------------------------------------------

bool CImageAnalizer::FastPath() const
{
    // Multiplied in 64 bits, as the product of two 32-bit sizes may not fit in 32.
    return m_image && std::int64_t(m_image->GetWidth()) * m_image->GetHeight() >= m_fastPathMinPixels;
}

void CImageAnalizer::ForgetLabMemo(int slot, bool keepMemory)
{
    // keepMemory suits a slot about to be refilled: clearing the marks is cheaper than allocating
    // the large block again.
    if (keepMemory && m_labMemos[slot])
        m_labMemos[slot]->Forget();
    else
        m_labMemos[slot].reset();
}

CLabMemo* CImageAnalizer::LabMemo(int slot, std::int32_t format)
{
    // Null means that the caller takes the direct path; TranslateLab accepts that and gives the
    // same pixels through the engine alone.
    if (!FastPath())
        return nullptr;
    std::unique_ptr<CLabMemo>& memo = m_labMemos[slot];
    if (!memo || memo->Format() != format) {
        // The nothrow form covers the object itself, and Ok() the three blocks behind it.
        memo.reset(new (std::nothrow) CLabMemo(format));
        if (memo && !memo->Ok())
            memo.reset(); // the direct path needs no memory
    }
    return memo.get();
}

bool CImageAnalizer::SlotConverts(int slot, std::uint32_t from, std::uint32_t to) const
{
    // Keeps pixel rows from being sent to a transform with another input space, for instance when
    // an RGB image has been given a CMYK source profile.
    std::uint32_t in = 0, out = 0;
    return m_transforms[slot] && SUCCEEDED(m_transforms[slot]->GetColorSpaces(&in, &out)) && in == from &&
           out == to;
}

HRESULT CImageAnalizer::Render(std::int32_t flag)
{
    if (!m_image)
        return E_FAIL;
    // Either section may be written (the other is the scratch).
    ++m_displayGeneration;
    // Flag 0 draws into the displayed section. With another flag the target is section 0, but the
    // modes that take a scratch then write their intermediate Lab over the displayed section.
    std::uint8_t* target = m_image->GetDibBits(flag == 0 ? 1 : 0);
    std::uint8_t* scratch = m_image->GetDibBits(flag == 0 ? 0 : 1);
    if (!target || !scratch)
        return E_FAIL;
    switch (m_mode) {
    case DisplayMode::ImageProfile: return RenderImageProfile(target);
    case DisplayMode::SoftProof: return RenderSoftProof(target, scratch);
    case DisplayMode::GamutWarning: return RenderGamutWarning(target, scratch);
    case DisplayMode::DeltaE: return RenderDeltaE(target, scratch);
    default: return E_FAIL;
    }
}

namespace {

// The geometry every rendering walks: chunks of rows from the start of the
// pixel block (the bottom row), the same rows in the sections.
struct ChunkWalk
{
    std::int32_t format = 0, bytesPerPixel = 0;
    std::uint32_t colorSpace = 0;
    std::int32_t width = 0, height = 0, dibStride = 0, rowBytes = 0, chunkRows = 0, hint = 0;
    const std::uint8_t* pixels = nullptr;
    // Threads sharing one pass over a chunk (1 on the direct path).
    unsigned workers = 1;

    bool Init(const CImageData& image, bool fastPath)
    {
        if (!image.GetEngineFormat(&bytesPerPixel, &colorSpace, &format))
            return false;
        width = image.GetWidth();
        height = image.GetHeight();
        dibStride = image.GetDibStride();
        // Image rows are packed without padding, while section rows take dibStride bytes; the two
        // must not be mixed when stepping through rows.
        rowBytes = width * bytesPerPixel;
        chunkRows = ChunkRows(dibStride, rowBytes, height);
        hint = 100 / height;
        pixels = image.GetPixels();
        // Sized by one full chunk, not the whole image, because the workers share one chunk at a
        // time.
        if (fastPath)
            workers = WorkersFor(std::int64_t(chunkRows) * width);
        return pixels && dibStride > 0;
    }
    EngineBitmapDesc Image(std::int32_t rows) const { return {format, width, rows, rowBytes}; }
    EngineBitmapDesc Dib(std::int32_t fmt, std::int32_t rows) const { return {fmt, width, rows, dibStride}; }
    std::uint32_t ImageBytes(std::int32_t rows) const { return std::uint32_t(rows) * std::uint32_t(rowBytes); }
    std::uint32_t DibBytes(std::int32_t rows) const { return std::uint32_t(rows) * std::uint32_t(dibStride); }
    const std::uint8_t* ImageAt(std::int32_t row) const { return pixels + std::size_t(row) * std::size_t(rowBytes); }
};

// One bitmap translation from image rows or a section to a section.
HRESULT Translate(ICmsTranslator* xf, const ChunkWalk& w, EngineBitmapDesc in, std::uint32_t inBytes, const void* inBits,
                  std::int32_t outFormat, std::int32_t rows, void* outBits)
{
    return xf->TranslateBitmap(in, inBytes, inBits, w.Dib(outFormat, rows), w.DibBytes(rows), outBits, w.hint);
}

// Rows first to end of the chunk at row, from the image through xf into
// 8-bit Lab at out (a buffer of outBytes from the chunk's first row on).
HRESULT TranslateImageRows(ICmsTranslator* xf, const ChunkWalk& w, std::int32_t row, std::int32_t first,
                           std::int32_t end, std::uint8_t* out, std::uint32_t outBytes)
{
    const std::int32_t count = end - first;
    // first and end count from the chunk's first row, row from the image's. In a chunk at row 64,
    // a band from 10 to 20 reads image rows 74 to 83 and writes buffer rows 10 to 19, so workers
    // do not touch each other's rows.
    const std::size_t at = std::size_t(first) * std::size_t(w.dibStride);
    return xf->TranslateBitmap(w.Image(count), w.ImageBytes(count), w.ImageAt(row + first),
                               w.Dib(CmsPixelFormat::Lab8, count), std::uint32_t(outBytes - at), out + at, w.hint);
}

// A section's 8-bit Lab rows through a Lab-input transform into a section,
// through its memo when there is one.
HRESULT TranslateLab(ICmsTranslator* xf, CLabMemo* memo, const ChunkWalk& w, std::uint32_t inBytes,
                     const std::uint8_t* in, std::int32_t outFormat, std::int32_t rows, std::uint8_t* out,
                     const std::function<HRESULT(std::int32_t, std::int32_t)>& prepare = {})
{
    // prepare has to fill the input rows of its band before they are looked up. With a memo each
    // worker calls it for its own band; without one it runs once for the whole chunk, ahead of the
    // single engine call below.
    if (memo)
        return memo->Translate(xf, w.width, rows, in, w.dibStride, out, w.dibStride, w.workers, prepare);
    if (prepare && FAILED(prepare(0, rows)))
        return E_FAIL;
    return Translate(xf, w, w.Dib(CmsPixelFormat::Lab8, rows), inBytes, in, outFormat, rows, out);
}

// The chunk's source pixels as 8-bit Lab (into scratch, from its start) and
// that Lab after a round trip through the output (into out); on the fast
// path each worker translates its own rows of the source.
HRESULT LabAndRoundTrip(ICmsTranslator* toLab, ICmsTranslator* trip, CLabMemo* memo, const ChunkWalk& w,
                        std::int32_t row, std::int32_t rows, std::uint8_t* scratch, std::uint8_t* out)
{
    // The conversion to Lab is handed over as the prepare step, so a band is translated and looked
    // up by the same worker, and scratch holds the source Lab when this returns.
    return TranslateLab(trip, memo, w, w.DibBytes(rows), scratch, CmsPixelFormat::Lab8, rows, out,
                        [&](std::int32_t first, std::int32_t end) {
                            return TranslateImageRows(toLab, w, row, first, end, scratch, w.DibBytes(rows));
                        });
}

} // namespace

HRESULT CImageAnalizer::RenderImageProfile(std::uint8_t* target)
{
    ChunkWalk w;
    // The fast path is off because the input here is device values, and a memo is indexed by 8-bit
    // Lab.
    if (!w.Init(*m_image, false) || !SlotConverts(0, w.colorSpace, CmsSignature::RGB))
        return E_FAIL;
    for (std::int32_t row = 0; row < w.height; row += w.chunkRows) {
        // The last chunk may be shorter: 250 rows in chunks of 100 end with one of 50.
        const std::int32_t rows = std::min(w.chunkRows, w.height - row);
        if (FAILED(Translate(m_transforms[0], w, w.Image(rows), w.ImageBytes(rows), w.ImageAt(row),
                             CmsPixelFormat::Bgr8, rows, target + std::size_t(row) * w.dibStride)))
            return E_FAIL;
    }
    return S_OK;
}

HRESULT CImageAnalizer::RenderSoftProof(std::uint8_t* target, std::uint8_t* scratch)
{
    ChunkWalk w;
    // Slot 3 is checked against the image's colour space since it reads the image's own pixels;
    // slot 5 reads the Lab made here, so its presence is enough.
    if (!w.Init(*m_image, FastPath()) || !SlotConverts(3, w.colorSpace, CmsSignature::Lab) || !m_transforms[5])
        return E_FAIL;
    CLabMemo* display = LabMemo(5, CmsPixelFormat::Bgr8);
    for (std::int32_t row = 0; row < w.height; row += w.chunkRows) {
        const std::int32_t rows = std::min(w.chunkRows, w.height - row);
        // scratch is filled from its start for each chunk, so it holds the proof's Lab of the
        // current chunk only.
        auto proof = [&](std::int32_t first, std::int32_t end) {
            return TranslateImageRows(m_transforms[3], w, row, first, end, scratch, w.DibBytes(rows));
        };
        if (FAILED(TranslateLab(m_transforms[5], display, w, w.DibBytes(rows), scratch, CmsPixelFormat::Bgr8, rows,
                                target + std::size_t(row) * w.dibStride, proof)))
            return E_FAIL;
    }
    return S_OK;
}

HRESULT CImageAnalizer::RenderGamutWarning(std::uint8_t* target, std::uint8_t* scratch)
{
    // Each of slots 3 to 7 takes part below, so one that is missing refuses the rendering before a
    // pixel is written.
    for (int slot = 3; slot <= 7; ++slot)
        if (!m_transforms[slot])
            return E_FAIL;
    ChunkWalk w;
    if (!w.Init(*m_image, FastPath()))
        return E_FAIL;
    ColorValue warning{}, warningLab{};
    warning.kind = ColorKind::Rgb16;
    // Red is the low byte of the colour. Each byte moves to the high half of a 16-bit channel, so
    // 255 becomes 65280.
    const std::uint16_t rgb[3] = {std::uint16_t((m_warningColor & 0xFF) << 8),
                                  std::uint16_t((m_warningColor >> 8 & 0xFF) << 8),
                                  std::uint16_t((m_warningColor >> 16 & 0xFF) << 8)};
    std::memcpy(warning.channels, rgb, sizeof rgb);
    if (FAILED(m_transforms[6]->TranslateColors(&warning, 1, &warningLab, 0)))
        return E_FAIL;
    std::uint16_t lab[3];
    std::memcpy(lab, warningLab.channels, sizeof lab);
    // The high byte of a 16-bit Lab channel is its 8-bit value, the form in which the marks are
    // written over the proof.
    for (int i = 0; i < 3; ++i)
        m_warningLab[i] = std::uint8_t(lab[i] >> 8);
    if (!SlotConverts(4, w.colorSpace, CmsSignature::Lab))
        return E_FAIL;
    // The larger of the two, so that a single row longer than the usual buffer still fits.
    const std::size_t bufferBytes = std::max<std::size_t>(kWarningBufferBytes, std::size_t(w.dibStride));
    std::unique_ptr<std::uint8_t, decltype(&std::free)> proofed(static_cast<std::uint8_t*>(std::malloc(bufferBytes)),
                                                               &std::free);
    if (!proofed)
        return E_FAIL;
    // The memos differ in format: the round trip returns to Lab, the display step ends in the
    // bitmap's byte order.
    CLabMemo* tripMemo = LabMemo(7, CmsPixelFormat::Lab8);
    CLabMemo* displayMemo = LabMemo(5, CmsPixelFormat::Bgr8);
    for (std::int32_t row = 0; row < w.height; row += w.chunkRows) {
        const std::int32_t rows = std::min(w.chunkRows, w.height - row);
        // These rows serve twice: they first take the round trip's Lab, which mark compares with
        // the source, and then the final display bytes.
        std::uint8_t* out = target + std::size_t(row) * w.dibStride;
        // A worker translates its rows of the source to Lab and to the proof
        // before it looks up their round trips, then marks them before it
        // looks up their proof's display values.
        auto translate = [&](std::int32_t first, std::int32_t end) {
            if (FAILED(TranslateImageRows(m_transforms[4], w, row, first, end, scratch, w.DibBytes(rows))))
                return E_FAIL;
            return TranslateImageRows(m_transforms[3], w, row, first, end, proofed.get(),
                                      std::uint32_t(bufferBytes));
        };
        auto mark = [&](std::int32_t first, std::int32_t end) {
            for (std::int32_t r = first; r < end; ++r) {
                const std::uint8_t* source = scratch + std::size_t(r) * w.dibStride;
                const std::uint8_t* trip = out + std::size_t(r) * w.dibStride;
                std::uint8_t* marks = proofed.get() + std::size_t(r) * w.dibStride;
                // The limit is on the squared distance, so a pixel is marked when it moves by more
                // than 4 units: a* off by 4 gives 16 and stays, off by 5 gives 25 and is marked. x
                // counts bytes, three a pixel.
                for (std::int32_t x = 0; x < 3 * w.width; x += 3)
                    if (LabDistanceSquared(source + x, trip + x) > 16)
                        std::memcpy(marks + x, m_warningLab, 3);
            }
            return S_OK;
        };
        // The order is essential. The round trip of the whole chunk must be in out before marking
        // starts, and a worker marks its band before writing display bytes over that band. Both
        // calls split the rows alike, so no worker overwrites a round trip that another still has
        // to read.
        if (FAILED(TranslateLab(m_transforms[7], tripMemo, w, w.DibBytes(rows), scratch, CmsPixelFormat::Lab8, rows,
                                out, translate)) ||
            FAILED(TranslateLab(m_transforms[5], displayMemo, w, std::uint32_t(bufferBytes), proofed.get(),
                                CmsPixelFormat::Bgr8, rows, out, mark)))
            return E_FAIL;
    }
    return S_OK;
}

HRESULT CImageAnalizer::RenderDeltaE(std::uint8_t* target, std::uint8_t* scratch)
{
    ChunkWalk w;
    if (!w.Init(*m_image, FastPath()) || !SlotConverts(4, w.colorSpace, CmsSignature::Lab) || !m_transforms[7])
        return E_FAIL;
    CLabMemo* trip = LabMemo(7, CmsPixelFormat::Lab8);
    // The square root is taken 256 times for the table and not for each pixel; larger distances
    // are white, as in DeltaEGrey.
    std::uint8_t grey[256];
    for (std::uint32_t d2 = 0; d2 < 256; ++d2)
        grey[d2] = DeltaEGrey(d2);
    for (std::int32_t row = 0; row < w.height; row += w.chunkRows) {
        const std::int32_t rows = std::min(w.chunkRows, w.height - row);
        std::uint8_t* out = target + std::size_t(row) * w.dibStride;
        if (FAILED(LabAndRoundTrip(m_transforms[4], m_transforms[7], trip, w, row, rows, scratch, out)))
            return E_FAIL;
        for (std::int32_t r = 0; r < rows; ++r) {
            const std::uint8_t* source = scratch + std::size_t(r) * w.dibStride;
            std::uint8_t* p = out + std::size_t(r) * w.dibStride;
            for (std::int32_t x = 0; x < 3 * w.width; x += 3) {
                // p still holds the round trip's Lab here, so the distance must be taken before
                // the grey is written over it. A squared distance of 40 gives 16 x 6.32, so grey
                // 101.
                const std::uint32_t d2 = LabDistanceSquared(source + x, p + x);
                const std::uint8_t g = d2 < 256 ? grey[d2] : 255;
                p[x] = p[x + 1] = p[x + 2] = g;
            }
        }
    }
    return S_OK;
}

// ---- readouts ---------------------------------------------------------------------

bool CImageAnalizer::PixelDifference(const std::uint8_t* pixel, ColorValue* value)
{
    ICmsTranslator* toLab = m_transforms[4];
    ICmsTranslator* trip = m_transforms[7];
    std::int32_t bytesPerPixel = 0, format = 0;
    std::uint32_t space = 0;
    // m_image is not tested here; ReadPixel has done so before calling.
    if (!toLab || !trip || !m_image->GetEngineFormat(&bytesPerPixel, &space, &format))
        return false;
    std::uint8_t lab[3] = {}, back[3] = {};
    // A bitmap of one pixel takes the same 8-bit route as RenderDeltaE, so the readout and the
    // picture rest on the same two Lab values.
    const EngineBitmapDesc one{format, 1, 1, bytesPerPixel};
    const EngineBitmapDesc labOne{CmsPixelFormat::Lab8, 1, 1, 3};
    if (FAILED(toLab->TranslateBitmap(one, std::uint32_t(bytesPerPixel), pixel, labOne, 3, lab, 1)) ||
        FAILED(trip->TranslateBitmap(labOne, 3, lab, labOne, 3, back, 1)))
        return false;
    *value = ColorValue{};
    std::uint16_t d[3];
    // Differences without sign, in steps of 8-bit Lab and not in L* units: L* bytes of 128 and 118
    // give 10, which is about 3.9 in L*.
    for (int i = 0; i < 3; ++i)
        d[i] = std::uint16_t(std::abs(int(lab[i]) - int(back[i])));
    std::memcpy(value->channels, d, sizeof d);
    return true;
}

bool CImageAnalizer::ReadPixel(std::int32_t x, std::int32_t y, ColorValue* value)
{
    std::int32_t bytesPerPixel = 0, format = 0;
    std::uint32_t space = 0;
    if (!value || !m_image || x < 0 || x >= m_image->GetWidth() || y < 0 || y >= m_image->GetHeight() ||
        !m_image->GetEngineFormat(&bytesPerPixel, &space, &format))
        return false;
    const std::int32_t layout = m_image->GetLayout();
    // Lab images have no readout in any mode.
    if (layout == ImageLayout::Lab8)
        return false;
    const std::uint8_t* pixel = m_image->GetRow(y) + std::size_t(x) * std::size_t(bytesPerPixel);
    ColorValue colour{};
    const bool cmyk = layout == ImageLayout::CMYK8 || layout == ImageLayout::CMYK16;
    colour.kind = cmyk ? ColorKind::Cmyk16 : ColorKind::Rgb16;
    const int channels = cmyk ? 4 : 3;
    std::uint16_t words[4] = {};
    // 16-bit samples are copied as they are, bytewise, since the address need not be aligned.
    // 8-bit ones move to the high byte, so 255 reads as 65280 and not 65535.
    if (layout == ImageLayout::RGB16 || layout == ImageLayout::CMYK16)
        std::memcpy(words, pixel, std::size_t(channels) * 2);
    else
        for (int i = 0; i < channels; ++i)
            words[i] = std::uint16_t(pixel[i] << 8);
    std::memcpy(colour.channels, words, std::size_t(channels) * 2);

    switch (m_mode) {
    case DisplayMode::ImageProfile: *value = colour; return true;
    case DisplayMode::SoftProof:
        // Slot 1 leads to the output profile's device space, so the readout shows the amounts the
        // output would get, not Lab.
        return m_transforms[1] && SUCCEEDED(m_transforms[1]->TranslateColors(&colour, 1, value, 0));
    case DisplayMode::DeltaE:
        if (ViewerEdition().earlierPageLayouts) {
            // The earlier readout: the pixel's Lab after the round trip.
            ColorValue lab{};
            return TranslateColorTwice(m_transforms[4], m_transforms[7], colour, lab, value);
        }
        // The channels are differences between source and round trip, while the earlier readout
        // above gives a colour.
        return PixelDifference(pixel, value);
    // The gamut warning has no readout and ends here with unknown modes.
    default: return false;
    }
}

bool CImageAnalizer::TranslateColorTwice(ICmsTranslator* first, ICmsTranslator* second, const ColorValue& colour,
                                         ColorValue& temporary, ColorValue* result)
{
    if (!first || !second || !result)
        return false;
    // The second translation runs only after the first has succeeded, as it reads what that one
    // stored in temporary.
    const bool done = SUCCEEDED(first->TranslateColors(&colour, 1, &temporary, 0)) &&
                      SUCCEEDED(second->TranslateColors(&temporary, 1, result, 0));
    // Cleared on success and on failure alike, so the caller gets the first three channels of
    // temporary back as zero and must not look there for the intermediate colour.
    std::memset(temporary.channels, 0, 3 * sizeof(std::uint16_t));
    return done;
}
