/*
 * Prints pages through CUPS or the virtual printer. A job runs ShowPrintDialog, StartDocument,
 * PrintPage, EndDocument; the dialog stores the setup that the later steps read, and the first
 * failure sets m_error, which makes further pages refuse and EndDocument cancel the CUPS job.
 * CPrintRGBImage sends a picture as PWG raster, and CPrintCMYKImage sends PostScript, which it can
 * make from a TIFF or from raw pixels and can also write to a capture file. The hooks and the
 * virtual printer's options are shared by all jobs and guarded by one mutex.
 */
#include "printer/print/PrintImage.h"

#include "input/imageformats/DibSection.h"
#include "input/imageformats/TiffImage.h"
#include "input/imageformats/TiffMessages.h"
#include "input/imageformats/TiffSave.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// Guards the two hooks and the options below, which any thread may set while another prints.
std::mutex g_hookMutex;
PrintDialogHook g_dialogHook;
PrintMessageHook g_messageHook;
VirtualPrinterOptions g_virtualOptions;

constexpr std::size_t kMaxNameBytes = 258;
// Send checks for a cancel before each block of this size; PrintPage reads the PostScript file in
// blocks of the same size.
constexpr std::size_t kRecordSize = 4096;
constexpr double kDefaultPaperWidth = 210, kDefaultPaperHeight = 297;
constexpr int kDefaultDpi = 600;

// Titles go into comments and job names: one line of printable text.
std::string OneLine(const std::string& text)
{
    // Control bytes become spaces one for one, as a line break in a title would end the %%Title
    // comment and put the rest into the PostScript. The cast matters where char is signed: bytes
    // from 0x80 up would otherwise count as below 0x20, and UTF-8 text would be lost.
    std::string out;
    for (char c : text)
        out += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? ' ' : c;
    return out;
}

// The writer passes user through untouched; CPrintRGBImage::PrintPage gives it the job.
bool RasterToJob(const void* data, std::size_t size, void* user)
{
    return static_cast<CCupsJob*>(user)->Write(data, size);
}

} // namespace

CPrintImage::CPrintImage() = default;
CPrintImage::~CPrintImage() = default;

void CPrintImage::SetDialogHook(PrintDialogHook hook)
{
    std::lock_guard<std::mutex> lock(g_hookMutex);
    g_dialogHook = std::move(hook);
}

void CPrintImage::SetMessageHook(PrintMessageHook hook)
{
    std::lock_guard<std::mutex> lock(g_hookMutex);
    g_messageHook = std::move(hook);
}

void CPrintImage::SetVirtualPrinterOptions(const VirtualPrinterOptions& options)
{
    std::lock_guard<std::mutex> lock(g_hookMutex);
    g_virtualOptions = options;
}

VirtualPrinterOptions CPrintImage::GetVirtualPrinterOptions()
{
    std::lock_guard<std::mutex> lock(g_hookMutex);
    return g_virtualOptions;
}

void CPrintImage::ShowMessage(int id)
{
    // The hook is copied under the lock and called without it, so a hook that sets a hook itself
    // does not deadlock on the non-recursive mutex.
    PrintMessageHook hook;
    {
        std::lock_guard<std::mutex> lock(g_hookMutex);
        hook = g_messageHook;
    }
    if (hook)
        hook(id);
}

// Returns false so that callers can return its result directly. The error stays set until the next
// StartDocument.
bool CPrintImage::Fail(const std::string& why)
{
    m_lastError = why;
    m_error = true;
    return false;
}

void CPrintImage::SetName(const std::string& name)
{
    // Cuts long names at 258 bytes without splitting a UTF-8 character. If a three-byte character
    // starts at byte 257, byte 258 is a continuation byte, so n steps back to 257 and the whole
    // character is dropped.
    std::size_t n = std::min(name.size(), kMaxNameBytes);
    while (n > 0 && n < name.size() && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80)
        --n;
    m_name = name.substr(0, n);
}

void CPrintImage::SetPageCount(int count) { m_pageCount = count; }

void CPrintImage::GetPageRange(int* first, int* last) const
{
    if (first)
        *first = m_firstPage;
    if (last)
        *last = m_lastPage;
}

// Gives 1 when a destination was accepted, 0 when there is none or it is unknown, and -1 when the
// hook returns a negative value. Until it gives 1, the stored setup and page range stay as they
// were.
int CPrintImage::ShowPrintDialog(PrintSetup* setup)
{
    m_started = false;
    PrintDialogRequest request;
    request.pageCount = m_pageCount;
    if (m_pageCount >= 1) {
        request.firstPage = 1;
        request.lastPage = m_pageCount;
    }
    if (setup)
        request.setup = *setup;
    PrintDialogHook hook;
    {
        std::lock_guard<std::mutex> lock(g_hookMutex);
        hook = g_dialogHook;
    }
    // Without windows the preset destination is taken as chosen.
    int result = hook ? hook(request) : (request.setup.destination.empty() ? 0 : 1);
    if (result != 1)
        return result < 0 ? -1 : 0;
    // The virtual printer is not a CUPS destination, so it skips the lookup. An unknown name sets
    // the error text but not m_error, as no job has started.
    if (request.setup.destination != kVirtualPrinterName && !FindCupsDestination(request.setup.destination, nullptr)) {
        m_lastError = "no printer named " + request.setup.destination;
        return 0;
    }
    if (m_pageCount >= 1) {
        // The last page is clamped against the already clamped first one, so the range is never
        // reversed: with 5 pages, a request for 7 to 3 becomes 5 to 5.
        m_firstPage = std::clamp(request.firstPage, 1, m_pageCount);
        m_lastPage = std::clamp(request.lastPage, m_firstPage, m_pageCount);
    } else {
        m_firstPage = m_lastPage = 0;
    }
    m_setup = request.setup;
    m_setup.copies = std::clamp(m_setup.copies, 1, 999);
    // The caller gets the setup as it will be used, with the copies already limited to 1 to 999.
    if (setup)
        *setup = m_setup;
    m_dialogDone = true;
    return 1;
}

// Takes the size from the setup, else the printer's own media, else A4. A setup with just one
// positive side counts as having no size.
void CPrintImage::PaperSize(double* width, double* height) const
{
    *width = m_setup.paperWidthMm;
    *height = m_setup.paperHeightMm;
    if (*width > 0 && *height > 0)
        return;
    PrintMedia media;
    if (!IsVirtualPrinter() && GetCupsMedia(m_setup.destination, &media)) {
        *width = media.width;
        *height = media.height;
        return;
    }
    *width = kDefaultPaperWidth;
    *height = kDefaultPaperHeight;
}

int CPrintImage::Resolution() const { return m_setup.dpi > 0 ? m_setup.dpi : kDefaultDpi; }

// Makes the virtual printer on first use and returns the same one for the rest of the job. It
// reads the shared options at that moment, so later changes apply to the next job. Null means that
// the start failed and Fail has recorded why.
CVirtualPrinter* CPrintImage::VirtualPrinter()
{
    if (!m_virtual) {
        m_virtual = std::make_unique<CVirtualPrinter>(GetVirtualPrinterOptions());
        std::string why;
        if (!m_virtual->StartJob(&why)) {
            m_virtual.reset();
            Fail(why);
        }
    }
    return m_virtual.get();
}

bool CPrintImage::StartDocument()
{
    m_error = false;
    m_lastError.clear();
    if (!m_dialogDone)
        return Fail("no printer was chosen");
    if (IsVirtualPrinter()) {
        // Drops a printer left from an earlier job and starts a new one at once, so a failure
        // shows here and not at the first page.
        m_virtual.reset();
        m_started = VirtualPrinter() != nullptr;
        return m_started;
    }
    m_job = std::make_unique<CCupsJob>();
    PrintOptions options = m_setup.options;
    // The copies from the setup go after the options chosen in the dialog.
    options.emplace_back("copies", std::to_string(m_setup.copies));
    if (!m_job->Create(m_setup.destination, OneLine(m_name), options)) {
        // Copied first, because the error text belongs to the job that the next line destroys.
        const std::string why = m_job->Error();
        m_job.reset();
        return Fail(why);
    }
    m_started = true;
    return true;
}

bool CPrintImage::PrintPage()
{
    // One empty page: nothing to send.
    return !m_error;
}

// A job with a recorded error is cancelled even when abort is false. A failing Close is kept by
// Fail and shows in the stored error, not in the return value. Clearing m_dialogDone means that
// the next document needs an accepted dialog again.
bool CPrintImage::EndDocument(bool abort)
{
    if (m_job) {
        if (abort || m_error)
            m_job->Cancel();
        else if (!m_job->Close())
            Fail(m_job->Error());
        m_job.reset();
    }
    m_virtual.reset();
    m_started = false;
    m_dialogDone = false;
    return true;
}

// --- RGB pictures on the raster path -------------------------------------

int CPrintRGBImage::ShowPrintDialog(PrintSetup* setup) { return CPrintImage::ShowPrintDialog(setup); }

// Keeps the pointer, not the pixels: the picture has to live until PrintPage is done.
bool CPrintRGBImage::SetImage(CDibSection* picture, int widthMm, int heightMm)
{
    m_picture = picture;
    m_widthMm = widthMm;
    m_heightMm = heightMm;
    return true;
}

bool CPrintRGBImage::PrintPage()
{
    if (m_error)
        return false;
    if (!m_picture || m_picture->GetBitsPerPixel() != 24 || m_widthMm <= 0 || m_heightMm <= 0)
        return Fail("there is no picture to print");
    // The section is a bottom-up BGR DIB; the page wants RGB rows top down.
    const int w = m_picture->GetWidth(), h = m_picture->GetHeight(), stride = m_picture->GetStride();
    const auto* bits = static_cast<const std::uint8_t*>(m_picture->GetBits());
    if (!bits || w <= 0 || h <= 0)
        return Fail("there is no picture to print");
    std::vector<std::uint8_t> rgb(std::size_t(w) * h * 3);
    for (int y = 0; y < h; ++y) {
        // Row 0 of the page is the last row in memory: with h = 10, y = 0 reads row 9. The source
        // steps by stride because DIB rows are padded to four bytes, while rgb is packed: 5 pixels
        // take 16 bytes there and 15 here.
        const std::uint8_t* row = bits + std::size_t(h - 1 - y) * stride;
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &rgb[(std::size_t(y) * w + x) * 3];
            p[0] = row[x * 3 + 2];
            p[1] = row[x * 3 + 1];
            p[2] = row[x * 3];
        }
    }
    double paperW, paperH;
    PaperSize(&paperW, &paperH);
    const RasterPicture picture {rgb.data(), std::uint32_t(w), std::uint32_t(h), std::size_t(w) * 3, double(m_widthMm),
                                 double(m_heightMm)};
    const RasterPage page {paperW, paperH, Resolution(), m_centreHorizontally, m_centreVertically};
    std::string why;
    if (IsVirtualPrinter()) {
        CVirtualPrinter* printer = VirtualPrinter();
        if (!printer)
            return false;
        std::uint32_t left, top, outW, outH;
        RasterPlacement(picture, page, &left, &top, &outW, &outH);
        // RasterPlacement gives pixels at the page's resolution and the virtual printer wants
        // millimetres: 300 pixels at 600 dpi are 300 * 25.4 / 600 = 12.7 mm.
        const SheetPlacement placement {paperW, paperH, left * 25.4 / page.dpi, top * 25.4 / page.dpi};
        if (!printer->PrintRgb(rgb.data(), std::uint32_t(w), std::uint32_t(h), std::size_t(w) * 3, m_widthMm,
                               m_heightMm, placement, &why))
            return Fail(why);
        return true;
    }
    if (!m_job || Cancelled())
        return Fail("the job was cancelled");
    if (!m_job->StartDocument(OneLine(m_name), CCupsJob::kPwgRaster, false))
        return Fail(m_job->Error());
    if (!WritePwgRasterPage(picture, page, RasterToJob, m_job.get(), &why)) {
        // The document was started, so it is finished even though its raster broke off. The
        // message joins the writer's reason with the job's, if there is one.
        m_job->FinishDocument();
        return Fail(why + (m_job->Error().empty() ? "" : ": " + m_job->Error()));
    }
    if (!m_job->FinishDocument())
        return Fail(m_job->Error());
    return true;
}

// --- CMYK pages as PostScript ---------------------------------------------

CPrintCMYKImage::~CPrintCMYKImage()
{
    DropPostScript();
    if (m_capture)
        std::fclose(m_capture);
}

// Removes the temporary files this object made and forgets the paths. A file named through
// SetPostScriptFile is forgotten but stays on disk.
void CPrintCMYKImage::DropPostScript()
{
    m_ownedPostScript.Remove();
    m_ownedTiff.Remove();
    m_ownsPostScript = false;
    m_postScriptPath.clear();
    m_tiffForVirtual.clear();
}

// Null text, empty text or length 0 clears the field, which still counts as success. A negative
// length takes the text up to its terminator; a positive one is an upper limit, so "abc" with
// length 10 gives three bytes. The text must be null-terminated in both cases.
bool CPrintCMYKImage::SetText(std::string& field, bool& has, const char* text, int length)
{
    field.clear();
    has = false;
    if (!text || !*text || length == 0)
        return true;
    if (length < 0)
        field = text;
    else
        field.assign(text, text + std::min<std::size_t>(std::size_t(length), std::strlen(text)));
    has = true;
    return true;
}

bool CPrintCMYKImage::SetPostScriptHeader(const char* text, int length) { return SetText(m_header, m_hasHeader, text, length); }
bool CPrintCMYKImage::SetPostScriptTrailer(const char* text, int length)
{
    return SetText(m_trailer, m_hasTrailer, text, length);
}

// The file stays the caller's and must exist until PrintPage has read it. No TIFF goes with it, so
// the virtual printer refuses such a page.
bool CPrintCMYKImage::SetPostScriptFile(const std::string& path)
{
    DropPostScript();
    m_postScriptPath = path;
    return true;
}

// Closes a capture that is under way; the new path is opened by the next StartDocument, and an
// empty one means no capture.
void CPrintCMYKImage::SetCaptureFile(const std::string& path, bool captureOnly)
{
    m_capturePath = path;
    if (m_capture) {
        std::fclose(m_capture);
        m_capture = nullptr;
    }
    m_captureOnly = captureOnly;
}

bool CPrintCMYKImage::StartDocument()
{
    // Capturing alone needs no printer: the dialog counts as done and no CUPS job is made, so
    // m_job must not be used in this mode.
    if (m_captureOnly) {
        m_started = false;
        m_error = false;
        m_dialogDone = true;
    } else if (!CPrintImage::StartDocument()) {
        return false;
    }
    if (!m_capturePath.empty()) {
        if (m_capture)
            std::fclose(m_capture);
        m_capture = std::fopen(m_capturePath.c_str(), "wb");
        // Outside capture-only mode the CUPS job exists by now; the error set here makes
        // EndDocument cancel it.
        if (!m_capture)
            return Fail("the capture file " + m_capturePath + " cannot be written");
    }
    return true;
}

bool CPrintCMYKImage::EndDocument(bool abort)
{
    // Closed before the base class ends the job: fclose writes out buffered data and can fail, and
    // the error must be set before the base decides between closing and cancelling.
    if (m_capture) {
        if (std::fclose(m_capture) != 0)
            Fail("the capture file " + m_capturePath + " could not be written");
        m_capture = nullptr;
    }
    CPrintImage::EndDocument(abort);
    DropPostScript();
    return true;
}

// Gives each block to the capture file first and then to the job, and looks for a cancel in
// between: 10000 bytes go as 4096, 4096 and 1808. Size 0 sends nothing and succeeds.
bool CPrintCMYKImage::Send(const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const char*>(data);
    for (std::size_t done = 0; done < size; done += kRecordSize) {
        if (Cancelled())
            return Fail("the job was cancelled");
        const std::size_t n = std::min(kRecordSize, size - done);
        if (m_capture && std::fwrite(bytes + done, 1, n, m_capture) != n)
            return Fail("the capture file could not be written");
        if (!m_captureOnly && !m_job->Write(bytes + done, n))
            return Fail(m_job->Error());
    }
    return true;
}

bool CPrintCMYKImage::PrintPage()
{
    if (m_error)
        return false;
    if (IsVirtualPrinter() && !m_captureOnly) {
        // The virtual printer takes the page before any PostScript.
        CVirtualPrinter* printer = VirtualPrinter();
        if (!printer)
            return false;
        if (m_tiffForVirtual.empty())
            return Fail("only TIFF pages can be printed on the virtual printer");
        double paperW, paperH;
        PaperSize(&paperW, &paperH);
        CTiffImage image;
        TiffMessageGuard quiet;
        double left = 0, top = 0;
        if (image.Open(m_tiffForVirtual.c_str()) == 0 && image.xResolution > 0) {
            // TIFF resolution unit 3 is pixels per centimetre; other values are taken as per inch.
            // At 300 per inch this is 11.81 pixels per mm, so 1181 pixels are 100 mm wide and
            // start at (210 - 100) / 2 = 55 mm on A4.
            const double perMm = image.xResolution / (image.resolutionUnit == 3 ? 10.0 : 25.4);
            // A page wider than the paper starts at the left edge instead of at a negative offset.
            left = std::max(0.0, (paperW - image.width / perMm) / 2);
            top = std::max(0.0, (paperH - image.height / perMm) / 2);
        }
        std::string why;
        if (!printer->PrintCmykTiff(m_tiffForVirtual, {paperW, paperH, left, top}, &why))
            return Fail(why);
        return true;
    }
    std::FILE* file = std::fopen(m_postScriptPath.c_str(), "rb");
    if (!file)
        return Fail("the page's PostScript cannot be read");
    if (!m_captureOnly) {
        PrintDestination destination;
        // Checked before the document is started, so a printer without PostScript gets nothing of
        // this page.
        if (!m_job || !FindCupsDestination(m_setup.destination, &destination) || !destination.takesPostScript) {
            std::fclose(file);
            ShowMessage(kIdsCmykNeedsPostScript);
            return Fail("the printer does not take PostScript");
        }
    }
    std::fseek(file, 0, SEEK_END);
    const long length = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    if (length <= 0) {
        std::fclose(file);
        return Fail("the page's PostScript is empty");
    }

    // One complete PostScript document per page, on the job's sheet.
    double paperW, paperH;
    PaperSize(&paperW, &paperH);
    // PostScript counts 72 points to the inch: A4 gives 595 by 842.
    const int w = static_cast<int>(std::lround(paperW * 72 / 25.4));
    const int h = static_cast<int>(std::lround(paperH * 72 / 25.4));
    char head[1024];
    // The title is cut to 200 bytes so that the whole header fits in head.
    std::snprintf(head, sizeof head,
                  "%%!PS-Adobe-3.0\n%%%%Creator: Quarel\n%%%%Title: %s\n%%%%Pages: 1\n%%%%BoundingBox: 0 0 %d %d\n"
                  "%%%%EndComments\n%%%%BeginSetup\n%%%%BeginFeature: *PageSize\n<< /PageSize [%d %d] >> setpagedevice\n"
                  "%%%%EndFeature\n%%%%EndSetup\n%%%%Page: 1 1\n",
                  OneLine(m_name).substr(0, 200).c_str(), w, h, w, h);
    // This is sent as it stands, not through printf, so two percent signs suffice where the
    // header's format needs four.
    static const char kTail[] = "\nshowpage\n%%EOF\n";
    if (!m_captureOnly && !m_job->StartDocument(OneLine(m_name), CCupsJob::kPostScript, false)) {
        std::fclose(file);
        return Fail(m_job->Error());
    }
    // The caller's header follows the setup and its trailer comes before showpage, so both can
    // still draw on the page.
    bool ok = Send(head, std::strlen(head)) && (!m_hasHeader || Send(m_header.data(), m_header.size()));
    char buffer[kRecordSize];
    for (long done = 0; ok && done < length;) {
        const std::size_t n = std::fread(buffer, 1, sizeof buffer, file);
        // The loop counts on the length measured above, so an early end is an error and not a
        // finished page.
        if (n == 0) {
            ShowMessage(kIdsCmykNeedsPostScript);
            ok = Fail("the page's PostScript could not be read to its end");
            break;
        }
        ok = Send(buffer, n);
        done += static_cast<long>(n);
    }
    ok = ok && (!m_hasTrailer || Send(m_trailer.data(), m_trailer.size())) && Send(kTail, std::strlen(kTail));
    std::fclose(file);
    // The document is finished after a failed Send too; ok then still makes the page fail.
    if (!m_captureOnly && !m_job->FinishDocument())
        return Fail(m_job->Error());
    return ok && !m_error;
}

// Takes the paper size at this moment, so a page loaded before the dialog is laid out for the
// setup of that time. A TIFF that is not CMYK gives false without setting m_error.
bool CPrintCMYKImage::ConvertTiffToPostScript(CTiffImage& image)
{
    DropPostScript();
    if (image.colourSpace != kColourSpaceCmyk)
        return false;
    std::string why;
    if (!m_ownedPostScript.Create("qps", &why))
        return Fail(why);
    double paperW, paperH;
    PaperSize(&paperW, &paperH);
    m_pageWidthIn = paperW / 25.4;
    m_pageHeightIn = paperH / 25.4;
    const int rc = image.WritePostScript(m_pageWidthIn, m_pageHeightIn, m_ownedPostScript.Stream(), nullptr, 1);
    // CloseStream has to succeed before the path is used, because PrintPage opens the file again
    // by name.
    if (rc != 0 || !m_ownedPostScript.CloseStream()) {
        m_ownedPostScript.Remove();
        return false;
    }
    m_postScriptPath = m_ownedPostScript.Path();
    m_ownsPostScript = true;
    return true;
}

bool CPrintCMYKImage::LoadTiffFile(const std::string& path)
{
    TiffMessageGuard quiet;
    CTiffImage image;
    image.SetAllowLzw(true);
    if (image.Open(path.c_str()) != 0)
        return false;
    if (!ConvertTiffToPostScript(image))
        return false;
    // Set after the conversion, which starts by clearing this path through DropPostScript.
    m_tiffForVirtual = path;
    return true;
}

bool CPrintCMYKImage::LoadTiffMemory(const void* data, std::size_t size)
{
    TiffMessageGuard quiet;
    CTiffImage image;
    image.SetAllowLzw(true);
    if (image.OpenMemory(data, size) != 0)
        return false;
    if (!ConvertTiffToPostScript(image))
        return false;
    // The virtual printer reads pages from files.
    if (m_ownedTiff.Create("qtif") && std::fwrite(data, 1, size, m_ownedTiff.Stream()) == size &&
        m_ownedTiff.CloseStream())
        m_tiffForVirtual = m_ownedTiff.Path();
    // The PostScript is complete at this point, so the load succeeds even if the TIFF copy does
    // not; m_tiffForVirtual is then empty.
    return true;
}

// Takes packed pixels of four bytes and sends them through a temporary TIFF, so they follow the
// same path as a loaded file.
bool CPrintCMYKImage::SetImageData(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
                                   double widthMm, double heightMm)
{
    DropPostScript();
    // Written as !(x > 0) so that a NaN size is refused as well.
    if (!pixels || width == 0 || height == 0 || !(widthMm > 0) || !(heightMm > 0))
        return false;
    CTempFile tiff;
    if (!tiff.Create("tif") || !tiff.CloseStream())
        return false;
    CTiffSave save;
    if (!save.SetImage(pixels, width, height, width * 4, 4))
        return false;
    // The resolution is given as fractions in pixels per inch. Both sides are scaled by ten so
    // that 25.4 becomes the whole number 254: 1000 pixels over 100 mm are 254000 / 1000 = 254 per
    // inch.
    save.SetResolution(2, width * 254, static_cast<std::uint32_t>(std::lround(widthMm * 10)), height * 254,
                       static_cast<std::uint32_t>(std::lround(heightMm * 10)));
    if (!save.WriteFile(tiff.Path().c_str()))
        return false;
    const bool ok = LoadTiffFile(tiff.Path());
    // The temporary TIFF lives only for this call; the virtual printer,
    // which reads pages from files, gets a copy the job keeps.
    m_tiffForVirtual.clear();
    // Made after LoadTiffFile, which removes an earlier m_ownedTiff. The destination counts as it
    // is now, so the virtual printer must be chosen before this call.
    if (ok && IsVirtualPrinter()) {
        if (!m_ownedTiff.Create("qtif") || !m_ownedTiff.CloseStream() || !save.WriteFile(m_ownedTiff.Path().c_str())) {
            m_ownedTiff.Remove();
            return false;
        }
        m_tiffForVirtual = m_ownedTiff.Path();
    }
    return ok;
}
