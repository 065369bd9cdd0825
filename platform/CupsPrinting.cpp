/*
 * Talks to the print server through libcups on its default connection, and renders pictures as PWG
 * raster pages. The lookups split a queue/instance name, ask CUPS for the destination and copy
 * what they need into plain structs before freeing the CUPS memory. A CCupsJob runs in order:
 * Create, then StartDocument, Write or WriteFile and FinishDocument per document, then Close if no
 * document was marked as the last. Its job id and flags decide what Close, Cancel and the
 * destructor still have to do. WritePwgRasterPage does not touch a job; it hands its bytes to the
 * caller's sink.
 */
#include "platform/CupsPrinting.h"

#include <cups/cups.h>
#include <cups/raster.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <tuple>

namespace {

// Splits at the first slash: "office/draft" gives queue "office" and instance "draft". Without a
// slash the instance is empty, which the lookups below pass to CUPS as null.
std::pair<std::string, std::string> SplitName(const std::string& name)
{
    const auto slash = name.find('/');
    if (slash == std::string::npos)
        return {name, {}};
    return {name.substr(0, slash), name.substr(slash + 1)};
}

std::string FullName(const cups_dest_t& d)
{
    return d.instance ? std::string(d.name) + "/" + d.instance : std::string(d.name);
}

// The result points into the destination's own option list and is null when the option is absent,
// so it has to be compared or copied before the destination is freed.
const char* Option(const cups_dest_t& d, const char* name)
{
    return cupsGetOption(name, d.num_options, d.options);
}

// A raw queue takes any bytes; otherwise the formats it lists must include
// PostScript, so that our device values are not converted on the way.
bool TakesPostScript(cups_dest_t* dest)
{
    const char* makeModel = Option(*dest, "printer-make-and-model");
    if (makeModel && !std::strcmp(makeModel, "Local Raw Printer"))
        return true;
    cups_dinfo_t* info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest);
    if (!info)
        return false;
    // The attribute belongs to info, so info may be freed only after the loop has read the
    // strings.
    ipp_attribute_t* formats = cupsFindDestSupported(CUPS_HTTP_DEFAULT, dest, info, "document-format");
    bool postscript = false;
    for (int i = 0; formats && i < ippGetCount(formats); ++i) {
        const char* f = ippGetString(formats, i, nullptr);
        // Every queue takes raw data when asked; only a listed PostScript
        // means the printer understands what we send.
        if (f && !std::strcmp(f, CCupsJob::kPostScript))
            postscript = true;
    }
    cupsFreeDestInfo(info);
    return postscript;
}

// Copies everything out of d, so the result outlives cupsFreeDests. The name is filled first
// because it stands in for a missing or empty printer-info.
PrintDestination Describe(cups_dest_t* d)
{
    PrintDestination out;
    out.name = FullName(*d);
    const char* info = Option(*d, "printer-info");
    out.info = info && *info ? info : out.name;
    out.isDefault = d->is_default != 0;
    out.takesPostScript = TakesPostScript(d);
    for (int i = 0; i < d->num_options; ++i)
        out.options.emplace_back(d->options[i].name, d->options[i].value ? d->options[i].value : "");
    return out;
}

// Appends the thread's latest CUPS error text, so it must run before another CUPS call replaces
// that text. With no text, what stands alone.
std::string LastError(const char* what)
{
    const char* text = cupsLastErrorString();
    return std::string(what) + (text && *text ? std::string(": ") + text : std::string());
}

} // namespace

std::vector<PrintDestination> ListCupsDestinations(std::string* why)
{
    cups_dest_t* dests = nullptr;
    const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    std::vector<PrintDestination> out;
    for (int i = 0; i < count; ++i)
        out.push_back(Describe(&dests[i]));
    cupsFreeDests(count, dests);
    // An empty list is an error only if CUPS also reports a status above the successful ones; a
    // server without printers leaves why empty. With a count of 0 no Describe has run, so the
    // status is still that of the listing.
    if (why)
        *why = count == 0 && cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE ? LastError("no print server") : "";
    return out;
}

bool FindCupsDestination(const std::string& name, PrintDestination* destination, std::string* why)
{
    const auto [queue, instance] = SplitName(name);
    // A null instance asks for the queue itself; an empty string would be taken as an instance
    // name.
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, queue.c_str(), instance.empty() ? nullptr : instance.c_str());
    if (!dest) {
        if (why)
            *why = LastError(("no printer named " + name).c_str());
        return false;
    }
    if (destination)
        *destination = Describe(dest);
    // A single named destination is freed as an array of one.
    cupsFreeDests(1, dest);
    return true;
}

// Asks for the media only after the destination and its info are at hand, and releases both on the
// way out. The caller's media is written only on success, and its dpi is left as it was; a null
// media just tests whether a default exists.
bool GetCupsMedia(const std::string& name, PrintMedia* media)
{
    const auto [queue, instance] = SplitName(name);
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, queue.c_str(), instance.empty() ? nullptr : instance.c_str());
    if (!dest)
        return false;
    bool found = false;
    if (cups_dinfo_t* info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest)) {
        cups_size_t size {};
        if (cupsGetDestMediaDefault(CUPS_HTTP_DEFAULT, dest, info, 0, &size) && size.width > 0 && size.length > 0) {
            found = true;
            if (media) {
                media->name = size.media;
                // CUPS gives sizes in hundredths of a millimetre: 21000 becomes 210.0 mm.
                media->width = size.width / 100.0;
                media->height = size.length / 100.0;
                media->left = size.left / 100.0;
                media->right = size.right / 100.0;
                media->top = size.top / 100.0;
                media->bottom = size.bottom / 100.0;
            }
        }
        cupsFreeDestInfo(info);
    }
    cupsFreeDests(1, dest);
    return found;
}

// m_jobId is 0 before Create and after Cancel, and m_finished is set once the last document or
// Close went through, so the cancel reaches only a job the server still holds open.
CCupsJob::~CCupsJob()
{
    if (m_jobId > 0 && !m_finished)
        Cancel();
}

// Returns false so that callers can fail in one statement. It picks up the CUPS error text, so
// failures that do not come from CUPS, such as an unreadable file, set m_error directly instead.
bool CCupsJob::Fail(const std::string& what)
{
    m_error = LastError(what.c_str());
    return false;
}

bool CCupsJob::Create(const std::string& destination, const std::string& title, const PrintOptions& options)
{
    std::tie(m_destination, m_instance) = SplitName(destination);
    cups_option_t* list = nullptr;
    int count = 0;
    // cupsAddOption may move the list and returns the new count, so both are carried from call to
    // call. It replaces an option of the same name, which is why cm-calibration comes after the
    // caller's options: it wins over theirs.
    for (const auto& [name, value] : options)
        count = cupsAddOption(name.c_str(), value.c_str(), count, &list);
    // The device values are the point of a target: no colour management.
    count = cupsAddOption("cm-calibration", "true", count, &list);
    m_jobId = cupsCreateJob(CUPS_HTTP_DEFAULT, m_destination.c_str(), title.c_str(), count, list);
    cupsFreeOptions(count, list);
    m_finished = false;
    // CUPS returns 0 for a job it could not create; storing 0 makes the later calls see that there
    // is no job.
    if (m_jobId <= 0) {
        m_jobId = 0;
        return Fail("the print job could not be created on " + destination);
    }
    return true;
}

bool CCupsJob::StartDocument(const std::string& name, const char* format, bool last)
{
    if (m_jobId <= 0)
        return Fail("no print job");
    const http_status_t status =
        cupsStartDocument(CUPS_HTTP_DEFAULT, m_destination.c_str(), m_jobId, name.c_str(), format, last ? 1 : 0);
    // CONTINUE means the server waits for document data; any other status leaves no document open,
    // and Write will refuse.
    if (status != HTTP_STATUS_CONTINUE)
        return Fail("the printer refused the document");
    m_documentOpen = true;
    m_lastDocument = last;
    return true;
}

// Sends in steps of at most kWriteSize: 10000 bytes go out as 4096, 4096 and 1808. A size of 0
// sends nothing and succeeds. After a failure the document still counts as open, so that Cancel
// can end the request.
bool CCupsJob::Write(const void* data, std::size_t size)
{
    if (!m_documentOpen)
        return Fail("no document open");
    const auto* bytes = static_cast<const char*>(data);
    for (std::size_t done = 0; done < size;) {
        const std::size_t n = std::min(kWriteSize, size - done);
        if (cupsWriteRequestData(CUPS_HTTP_DEFAULT, bytes + done, n) != HTTP_STATUS_CONTINUE)
            return Fail("sending to the printer failed");
        done += n;
    }
    return true;
}

// Reads and forwards one buffer at a time, so the file's size does not matter for memory. On
// failure or cancel the document stays open with part of the data sent; the caller then has to
// Cancel the job or let the destructor do it.
bool CCupsJob::WriteFile(const std::string& path, const std::atomic<bool>* cancel)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        m_error = "cannot read " + path;
        return false;
    }
    char buffer[kWriteSize];
    bool ok = true;
    for (;;) {
        // Looked at before each read, so a cancel takes effect after at most one more buffer.
        if (cancel && cancel->load()) {
            m_error = "cancelled";
            ok = false;
            break;
        }
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A signal interrupted the read before any data came; it is simply repeated.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            m_error = "cannot read " + path;
            ok = false;
            break;
        }
        if (n == 0)
            break;
        if (!Write(buffer, static_cast<std::size_t>(n))) {
            ok = false;
            break;
        }
    }
    ::close(fd);
    return ok;
}

bool CCupsJob::FinishDocument()
{
    if (!m_documentOpen)
        return Fail("no document open");
    // Cleared before the result is known, as the request is over either way and Cancel must not
    // finish it a second time.
    m_documentOpen = false;
    const ipp_status_t status = cupsFinishDocument(CUPS_HTTP_DEFAULT, m_destination.c_str());
    if (status > IPP_STATUS_OK_EVENTS_COMPLETE)
        return Fail("the printer did not take the document");
    // Finishing the last document completes the job, so Close has nothing left to do; after any
    // other document the job stays open.
    m_finished = m_lastDocument;
    return true;
}

// Succeeds at once without a job or when the last document already ended it. Otherwise the
// destination and its info are looked up again, because cupsCloseDestJob needs both and the job
// keeps only the names.
bool CCupsJob::Close()
{
    if (m_jobId <= 0 || m_finished)
        return true;
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, m_destination.c_str(),
                                         m_instance.empty() ? nullptr : m_instance.c_str());
    if (!dest)
        return Fail("the printer of the job has gone");
    cups_dinfo_t* info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest);
    const ipp_status_t status = info ? cupsCloseDestJob(CUPS_HTTP_DEFAULT, dest, info, m_jobId) : cupsLastError();
    if (info)
        cupsFreeDestInfo(info);
    cupsFreeDests(1, dest);
    if (status > IPP_STATUS_OK_EVENTS_COMPLETE)
        return Fail("the print job could not be closed");
    m_finished = true;
    return true;
}

// Works on m_jobId and not on m_finished, so a job that was sent completely can still be withdrawn
// while the server holds it.
bool CCupsJob::Cancel()
{
    if (m_jobId <= 0)
        return true;
    if (m_documentOpen) {
        // End the request so the connection can carry the cancel.
        cupsFinishDocument(CUPS_HTTP_DEFAULT, m_destination.c_str());
        m_documentOpen = false;
    }
    // The final 1 asks the server to purge the job as well.
    const ipp_status_t status = cupsCancelJob2(CUPS_HTTP_DEFAULT, m_destination.c_str(), m_jobId, 1);
    m_finished = true;
    const int id = m_jobId;
    // Forgotten even if the cancel fails, so the destructor does not try again; id keeps the
    // number for the message.
    m_jobId = 0;
    // A job that already finished cannot be cancelled, which is not a failure.
    if (status > IPP_STATUS_OK_EVENTS_COMPLETE && status != IPP_STATUS_ERROR_NOT_POSSIBLE)
        return Fail("job " + std::to_string(id) + " could not be cancelled");
    return true;
}

// Asks for the jobs of all users, not just the caller's. CUPS returns -1 on failure, which becomes
// 0 here, so 0 can also mean that the server gave no answer.
int CountActiveCupsJobs(const std::string& destination)
{
    cups_job_t* jobs = nullptr;
    const auto queue = SplitName(destination).first;
    const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_ACTIVE);
    cupsFreeJobs(count, jobs);
    return count < 0 ? 0 : count;
}

namespace {

struct SinkContext
{
    RasterSink sink;
    void* user;
    bool failed = false;
};

// Adapts the caller's sink to the CUPS write callback, where -1 means an error. failed is sticky:
// once the sink has refused, it is not called again, even if CUPS tries to write more.
ssize_t RasterWrite(void* ctx, unsigned char* data, size_t size)
{
    auto* c = static_cast<SinkContext*>(ctx);
    if (c->failed || !c->sink(data, size, c->user)) {
        c->failed = true;
        return -1;
    }
    return static_cast<ssize_t>(size);
}

// Pages larger than this are not a target sheet (2 m at 1200 dpi).
constexpr double kMaxRasterPixels = 100000;

} // namespace

// Sizes are truncated to whole pixels: at 600 dpi a 210 mm page is 4960 wide and a 100 mm picture
// 2362, so centring puts it at (4960 - 2362) / 2 = 1299. A picture wider or higher than the page
// starts at 0, which also keeps the unsigned subtraction from wrapping.
void RasterPlacement(const RasterPicture& picture, const RasterPage& page, std::uint32_t* left, std::uint32_t* top,
                     std::uint32_t* width, std::uint32_t* height)
{
    const auto pageW = static_cast<std::uint32_t>(page.paperWidthMm * page.dpi / 25.4);
    const auto pageH = static_cast<std::uint32_t>(page.paperHeightMm * page.dpi / 25.4);
    const auto w = static_cast<std::uint32_t>(picture.widthMm * page.dpi / 25.4);
    const auto h = static_cast<std::uint32_t>(picture.heightMm * page.dpi / 25.4);
    *width = w;
    *height = h;
    *left = page.centreHorizontally && pageW > w ? (pageW - w) / 2 : 0;
    *top = page.centreVertically && pageH > h ? (pageH - h) / 2 : 0;
}

bool WritePwgRasterPage(const RasterPicture& picture, const RasterPage& page, RasterSink sink, void* user,
                        std::string* why)
{
    auto fail = [&](const std::string& text) {
        if (why)
            *why = text;
        return false;
    };
    if (!picture.pixels || picture.width == 0 || picture.height == 0 || picture.stride < picture.width * 3u || !sink)
        return fail("there is no picture to print");
    // Written as !(x > 0) so that a NaN is refused too. These limits also keep the conversions to
    // 32-bit pixel counts in range, so they must come before RasterPlacement.
    if (page.dpi < 36 || page.dpi > 4800 || !(page.paperWidthMm > 0) || !(page.paperHeightMm > 0) ||
        !(picture.widthMm > 0) || !(picture.heightMm > 0) ||
        page.paperWidthMm * page.dpi / 25.4 > kMaxRasterPixels || page.paperHeightMm * page.dpi / 25.4 > kMaxRasterPixels ||
        picture.widthMm > page.paperWidthMm * 4 || picture.heightMm > page.paperHeightMm * 4)
        return fail("the page or picture size cannot be printed");
    std::uint32_t left, top, outW, outH;
    RasterPlacement(picture, page, &left, &top, &outW, &outH);
    const auto pageW = static_cast<std::uint32_t>(page.paperWidthMm * page.dpi / 25.4);
    const auto pageH = static_cast<std::uint32_t>(page.paperHeightMm * page.dpi / 25.4);

    // CUPS keeps the address of context for its callback, so it has to live until cupsRasterClose.
    SinkContext context {sink, user};
    cups_raster_t* raster = cupsRasterOpenIO(RasterWrite, &context, CUPS_RASTER_WRITE_PWG);
    if (!raster)
        return fail("the raster page cannot be started");
    cups_page_header2_t header {};
    pwg_media_t* media = pwgMediaForSize(static_cast<int>(page.paperWidthMm * 100), static_cast<int>(page.paperHeightMm * 100));
    if (!cupsRasterInitPWGHeader(&header, media, "srgb_8", page.dpi, page.dpi, "one-sided", nullptr)) {
        cupsRasterClose(raster);
        return fail("the raster page cannot be described");
    }
    // The sheet as given, even where it has no media name.
    header.cupsWidth = pageW;
    header.cupsHeight = pageH;
    // Has to agree with the length of line below, three bytes per pixel without padding.
    header.cupsBytesPerLine = pageW * 3;
    // Whole points here, rounded: 210 x 297 mm gives 595 x 842. cupsPageSize keeps the fractions,
    // 595.28 x 841.89.
    header.PageSize[0] = static_cast<unsigned>(page.paperWidthMm * 72 / 25.4 + 0.5);
    header.PageSize[1] = static_cast<unsigned>(page.paperHeightMm * 72 / 25.4 + 0.5);
    header.cupsPageSize[0] = float(page.paperWidthMm * 72 / 25.4);
    header.cupsPageSize[1] = float(page.paperHeightMm * 72 / 25.4);
    header.ImagingBoundingBox[2] = header.PageSize[0];
    header.ImagingBoundingBox[3] = header.PageSize[1];
    header.cupsInteger[3] = pageW; // PWG raster's total width and height
    header.cupsInteger[4] = pageH;
    header.cupsColorOrder = CUPS_ORDER_CHUNKED;
    if (!cupsRasterWriteHeader2(raster, &header)) {
        cupsRasterClose(raster);
        return fail("the raster page header could not be sent");
    }
    std::vector<std::uint8_t> line(std::size_t(pageW) * 3);
    // Source column of each output column: the nearest pixel, so patches stay solid.
    std::vector<std::uint32_t> sourceColumn(outW);
    // Multiplied in 64 bits, as x times width can pass 32 bits. A picture 100 wide on 250 columns
    // maps column 249 to 24900 / 250 = 99, its last pixel. With outW 0 the loop does not run, so
    // nothing is divided by zero.
    for (std::uint32_t x = 0; x < outW; ++x)
        sourceColumn[x] = static_cast<std::uint32_t>((std::uint64_t(x) * picture.width) / outW);
    // Writes every row of the page, blank ones too, since the header announced pageH rows.
    for (std::uint32_t y = 0; y < pageH && !context.failed; ++y) {
        // The buffer is reused, so it is whitened again before the picture's part is copied in.
        std::fill(line.begin(), line.end(), 0xFF);
        // y >= top is tested first because y - top is unsigned and would wrap.
        if (y >= top && y - top < outH) {
            const std::uint32_t sy = static_cast<std::uint32_t>((std::uint64_t(y - top) * picture.height) / outH);
            const std::uint8_t* row = picture.pixels + sy * picture.stride;
            // Columns past the right edge of the page are cut off.
            for (std::uint32_t x = 0; x < outW && left + x < pageW; ++x)
                std::memcpy(&line[(left + x) * 3u], row + std::size_t(sourceColumn[x]) * 3, 3);
        }
        if (cupsRasterWritePixels(raster, line.data(), static_cast<unsigned>(line.size())) != line.size())
            context.failed = true;
    }
    cupsRasterClose(raster);
    return context.failed ? fail("the raster page could not be sent") : true;
}
